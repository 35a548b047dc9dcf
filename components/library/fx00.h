// FX00: y = f(x), f an expression of "x" (and the global parameters) given as a text
// parameter.
#ifndef KVN_FX00_H
#define KVN_FX00_H

#ifdef __cplusplus
extern "C" {
#endif

// tp[0]: the expression; is[0] receives its handle.
void fx00_check(const int* instance, char** tp, int* is);
void fx00_calc(const int* instance, double* y, const double* x, char** tp, const int* is);

#ifdef __cplusplus
}
#endif

#endif
