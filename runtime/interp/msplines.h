// Multiple splines: 1-D member splines y(x), linear or cubic, each given at one value of a
// second input z and blended linearly across z; 3-D multiple splines blend multiple splines
// across a third input in the same way. Top and bottom modes on the blended input: 1
// extrapolate through the end pair, 2 take the end member, 3 (top) cyclic. A watching
// evaluation (check flag 1) keeps its z interval while the integrator's branches are locked
// and reports a change.
#ifndef KVN_MSPLINES_H
#define KVN_MSPLINES_H

#ifdef __cplusplus
extern "C" {
#endif

// counts[i] points of member i are concatenated in x and y; type 0 linear members (the
// indicators are their out-of-range modes), 1 cubic members (end conditions and slopes
// shared, the indicators their extrapolation modes). The new handle, or -1 after a message.
int msplinit_(const int* n, const int* counts, const double* x, const double* z, const double* y,
              const int* top, const int* bottom, const int* leftCondition, const double* leftSlope,
              const int* rightCondition, const double* rightSlope, const int* left,
              const int* right, const int* type);

double getmspl_(const int* handle, const double* x, const double* z, const int* check);
double getmspdx_(const int* handle, const double* x, const double* z, const int* check);
// The slope across the members, in z.
double getmspdy_(const int* handle, const double* x, const double* z, const int* check);

// n groups of curves: group g has curvesPerGroup[g] curves at the curve values (one per curve),
// curve c pointsPerCurve[c] points, all concatenated in x and y. totalCurves is not read.
int m3dsplinit_(const int* n, const int* totalCurves, const int* pointsPerCurve,
                const int* curvesPerGroup, const double* x, const double* curveValues,
                const double* groupValues, const double* y, const int* top, const int* bottom,
                const int* leftCondition, const double* leftSlope, const int* rightCondition,
                const double* rightSlope, const int* left, const int* right, const int* type);

double getm3dspl_(const int* handle, const double* x, const double* y, const double* z,
                  const int* check);
double getm3dspdx_(const int* handle, const double* x, const double* y, const double* z,
                   const int* check);
// The slope across the curves of a group (in y), and across the groups (in z).
double getm3dspdy_(const int* handle, const double* x, const double* y, const double* z,
                   const int* check);
double getmspdz_(const int* handle, const double* x, const double* y, const double* z,
                 const int* check);

void FreeAllMultiSplines(void);
void FreeAllMultiSplines3d(void);

#ifdef __cplusplus
}
#endif

#endif
