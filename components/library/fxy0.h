// FXY0: z = f(x, y), f an expression of "x" and "y" (and the global parameters) given as a
// text parameter.
#ifndef KVN_FXY0_H
#define KVN_FXY0_H

#ifdef __cplusplus
extern "C" {
#endif

// tp[0]: the expression; is[0] receives its handle.
void fxy0_check(const int* instance, char** tp, int* is);
void fxy0_calc(const int* instance, const double* y, double* z, const double* x, char** tp,
               const int* is);

#ifdef __cplusplus
}
#endif

#endif
