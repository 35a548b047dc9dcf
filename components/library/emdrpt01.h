// EMDRPT01: reverse Park transform of d, q and zero components into three phase values.
#ifndef KVN_EMDRPT01_H
#define KVN_EMDRPT01_H

#ifdef __cplusplus
extern "C" {
#endif

void emdrpt01_check(const int* instance);
// angle in degrees (electrical), held in degrees again after the call.
void emdrpt01_calc(const int* instance, const double* angle, double* c, double* b, double* a,
                   const double* d, const double* q, const double* zero);

#ifdef __cplusplus
}
#endif

#endif
