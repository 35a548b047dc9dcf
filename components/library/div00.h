// DIV00: signal divider, output = numerator / denominator, with a large finite stand-in for a
// division by zero.
#ifndef KVN_DIV00_H
#define KVN_DIV00_H

#ifdef __cplusplus
extern "C" {
#endif

// is[0] receives the evaluation-error level that the calculation reacts with.
void div00_check(const int* instance, int* is);
void div00_calc(const int* instance, const double* denominator, double* output,
                const double* numerator, const int* is);

#ifdef __cplusplus
}
#endif

#endif
