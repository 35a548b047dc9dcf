// SWITCH01: passes input 1 while the control signal is at or above the threshold, else
// input 2; the choice is held between discontinuities.
#ifndef KVN_SWITCH01_H
#define KVN_SWITCH01_H

#ifdef __cplusplus
extern "C" {
#endif

// rp[0]: threshold; is[0]: the held choice, -1 input 1, 1 input 2 (0 before the first
// decision).
void switch01_check(const int* instance, double* rp, int* is);
void switch01_calc(const int* instance, double* output, const double* control, const double* input1,
                   const double* input2, const double* rp, int* is, const int* flag);

#ifdef __cplusplus
}
#endif

#endif
