// SAT0: saturation of a signal between a minimum and a maximum, the branch held between
// discontinuities.
#ifndef KVN_SAT0_H
#define KVN_SAT0_H

#ifdef __cplusplus
extern "C" {
#endif

// rp: minimum, maximum; is[0] the limiter branch.
void sat0_check(const int* instance, double* rp, int* is);
void sat0_calc(const int* instance, double* output, const double* input, const double* rp, int* is,
               int* flag);

#ifdef __cplusplus
}
#endif

#endif
