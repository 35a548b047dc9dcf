// Linear interpolation services of the spline family: the interpolation and slope formulas
// and the gathering of cell corners of the n-D splines, linear interpolation on intervals
// that the caller holds between evaluations (a change of interval in a locked evaluation is
// reported as a discontinuity), and a stick-slip friction law.
#ifndef KVN_LINTER_H
#define KVN_LINTER_H

#ifdef __cplusplus
extern "C" {
#endif

double LinearInterp(double x, double a, double b, double ya, double yb);
double SegmentSlope(double a, double b, double ya, double yb);

// output[c], c < 2^(level+1): the table value at start + sum over m of
// (intervals[axes[m]] + bit m of c) * strides[axes[m]]; axes[0] is the lowest bit.
void GatherCorners(int level, const int* axes, const int* strides, const int* intervals, int start,
                   const double* table, double* output);
// output[c], c < 2^(level+1): the corners of the cell at indices[0..level] of a grid with
// counts[0..level] points per axis, the first axis fastest; bit b of c steps along axis b.
void GatherCellCorners(int level, const int* counts, const int* indices, const double* table,
                       double* output);

// extrapolate 1 extends the end segments, any other value holds the end values.
double LinearInterpHeld(const double* x, const double* knots, const double* values, const int* n,
                        int* held, const int* extrapolate);
double LinearSlopeHeld(const double* x, const double* knots, const double* values, const int* n,
                       int* held, const int* extrapolate);
// values[i1 + n1 * i2], the first axis fastest.
double BilinearInterpHeld(const double* x1, const double* x2, const int* n1, const double* knots1,
                          const int* n2, const double* knots2, const double* values, int* held1,
                          int* held2, const int* extrapolate);
// 1 when the held interval changed or had to be clamped; a lost point is found again by
// bisection.
int GetIntervalRebisect(const double* x, const double* knots, const int* n, int* held);

// Output is an acceleration, or a force when the inertia J is 0; the velocity w and the
// sticking state (1 forward, -1 backward, 0 stuck) are updated, and so is the breakaway
// level Fs of a massless element in an initialising evaluation.
void StickSlipFriction(const double* J, const double* k1, const double* T, const double* k2,
                       const double* Fc, double* Fs, const double* kq, double* w, double* output,
                       int* state);

#ifdef __cplusplus
}
#endif

#endif
