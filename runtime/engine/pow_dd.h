/*
 * Raises a double to a double or int power, operands passed by pointer.
 */
#ifndef KVN_POW_DD_H
#define KVN_POW_DD_H

#ifdef __cplusplus
extern "C" {
#endif

double pow_dd(const double* a, const double* b);
double pow_di(const double* x, const int* n);

#ifdef __cplusplus
}
#endif

#endif
