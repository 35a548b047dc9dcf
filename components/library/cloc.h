// CLOC: clock, output = the evaluation time.
#ifndef KVN_CLOC_H
#define KVN_CLOC_H

#ifdef __cplusplus
extern "C" {
#endif

void cloc_check(const int* instance);
void cloc_calc(const int* instance, double* output, const double* t);

#ifdef __cplusplus
}
#endif

#endif
