// FXA01: y = f(x) from a table file, interpolated linearly or by a cubic spline, as the value
// or its first or second derivative; the spline can be published under three names.
#ifndef KVN_FXA01_H
#define KVN_FXA01_H

#ifdef __cplusplus
extern "C" {
#endif

// rp and ip as UDA01's, but ip[0] the spline type: 1 linear, 2 cubic, 3 linear and published,
// 4 cubic and published. tp: the table file, then the names under which types 3 and 4 publish
// the spline handle, the spline kind (0 linear, 1 cubic) and the discontinuity flag.
// is: the spline handle, the interval the evaluations hold.
void fxa01_check(const int* instance, double* rp, int* ip, char** tp, int* is);
void fxa01_calc(const int* instance, double* y, const double* x, const double* rp, const int* ip,
                char** tp, int* is);

#ifdef __cplusplus
}
#endif

#endif
