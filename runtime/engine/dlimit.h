#ifndef KVN_DLIMIT_H
#define KVN_DLIMIT_H

#ifdef __cplusplus
extern "C" {
#endif

// x limited to [lower, upper]; state is -1 at the lower limit, 0 between, 1 at the upper
// limit, chosen in an initialising evaluation and held (with changes reported) otherwise.
double dlimit(const double* x, const double* lower, const double* upper, int* state);

#ifdef __cplusplus
}
#endif

#endif
