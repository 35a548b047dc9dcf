// 1-D interpolating cubic splines y(x) in moment form, addressed by integer handles. End
// conditions: 1 natural, 2 given slope, 3 cyclic (left indicator only). Extrapolation beyond
// each end: 1 linear with the end slope, anything else the end cubic continued.
#ifndef KVN_CSPLINES_H
#define KVN_CSPLINES_H

#ifdef __cplusplus
extern "C" {
#endif

// The new handle, or -1 after a message. The slopes are read only for end condition 2.
int splinit_(const int* n, const double* x, const double* y, const int* leftCondition,
             const double* leftSlope, const int* rightCondition, const double* rightSlope,
             const int* leftMode, const int* rightMode);

double getspl(const int* handle, const double* x);
double getspd(const int* handle, const double* x);
// The second derivative on an interval that the caller holds: chosen in an initialising
// evaluation, kept (a change reported in the check) otherwise.
double getsp2(const int* handle, const double* x, int* interval);

void freespl(const int* handle);
void FreeAllCubicSplines(void);

#ifdef __cplusplus
}
#endif

#endif
