// DRVTC0A: pass-through of the drive family.
#ifndef KVN_DRVTC0A_H
#define KVN_DRVTC0A_H

#ifdef __cplusplus
extern "C" {
#endif

void drvtc0a_check(const int* instance);
void drvtc0a_calc(const int* instance, const double* input, double* output);

#ifdef __cplusplus
}
#endif

#endif
