// 1-D linear splines y(x) addressed by integer handles: value, slope, integral from x = 0
// and the integral of 1/y from the first knot. Out-of-range modes per side: 1 extend the end
// segment, 2 hold the end value, 3 (left side) cyclic. A watching evaluation (check flag 1)
// keeps its interval while the integrator's branches are locked and reports a change of
// interval, as a time event when x is the simulation time.
#ifndef KVN_LSPLINES_H
#define KVN_LSPLINES_H

#ifdef __cplusplus
extern "C" {
#endif

// The new handle, or -1 after a message.
int lsplinit_(const int* n, const double* x, const double* y, const int* left, const int* right);

double getlspl_(const int* handle, const double* x, const int* check);
double getlspd_(const int* handle, const double* x, const int* check);
double getlspi_(const int* handle, const double* x, const int* check);

// As the three above, on an interval that the caller holds (start it at -2), so that one
// spline can be watched at several places of a model.
double getlsplh_(const int* handle, const double* x, const int* check, int* interval);
double getlspdh_(const int* handle, const double* x, const int* check, int* interval);
double getlspih_(const int* handle, const double* x, const int* check, int* interval);

double intinvbm(const int* handle, const double* x);

// A non-zero flag makes x the simulation time (refused for a cyclic spline); 0 clears it.
void lsplxtime_(const int* handle, const int* flag);

void freelsp(const int* handle);
void FreeAllLinearSplines(void);

#ifdef __cplusplus
}
#endif

#endif
