// GT00: comparator, 1 while input a is strictly greater than input b, else 0; the result is
// held between discontinuities.
#ifndef KVN_GT00_H
#define KVN_GT00_H

#ifdef __cplusplus
extern "C" {
#endif

// is[0]: the held result, 0 or 1 (set by the first initialising evaluation).
void gt00_check(const int* instance, int* is);
void gt00_calc(const int* instance, const double* inputB, double* output, const double* inputA,
               int* is, const int* flag);

#ifdef __cplusplus
}
#endif

#endif
