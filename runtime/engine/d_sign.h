#ifndef KVN_D_SIGN_H
#define KVN_D_SIGN_H

#ifdef __cplusplus
extern "C" {
#endif

// |a| with the sign of b; a NaN b counts as negative, -0 as non-negative.
double d_sign(const double* a, const double* b);

#ifdef __cplusplus
}
#endif

#endif
