// UD00: a signal of up to 8 linear stages (start value, end value, duration each) from the
// start time rp[0], once or repeated cyclically; stage k's values at rp[3k-2], rp[3k-1] and
// its duration at rp[3k]. ip: number of stages [1..8], cyclic [1..2] (2 cyclic). rs: the
// stage end times, rs[0] the start time. is: the current stage (0 before the start, count + 1
// after the last) and the cycle count.
#ifndef KVN_UD00_H
#define KVN_UD00_H

#ifdef __cplusplus
extern "C" {
#endif

void ud00_check(const int* instance, double* rp, int* ip, double* rs, int* is);
void ud00_calc(const int* instance, double* output, double* rp, int* ip, double* rs, int* is,
               const int* flag, const double* t);

#ifdef __cplusplus
}
#endif

#endif
