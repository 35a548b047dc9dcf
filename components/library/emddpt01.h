// EMDDPT01: direct Park transform of three phase values into d, q and zero components.
#ifndef KVN_EMDDPT01_H
#define KVN_EMDDPT01_H

#ifdef __cplusplus
extern "C" {
#endif

void emddpt01_check(const int* instance);
// angle in degrees (electrical), held in degrees again after the call.
void emddpt01_calc(const int* instance, const double* angle, double* zero, double* q, double* d,
                   const double* a, const double* b, const double* c);

#ifdef __cplusplus
}
#endif

#endif
