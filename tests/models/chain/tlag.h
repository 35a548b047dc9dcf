// TLAG: a first-order lag x' = input - x, whose input is a slot or, when none is connected,
// its real parameter 0. Its text parameter names the kind of its input.
#ifndef KVN_TESTS_TLAG_H
#define KVN_TESTS_TLAG_H

#ifdef __cplusplus
extern "C" {
#endif

void tlag_check(const int* instance, char** tp);
void tlag_calc(const int* instance, const double* input, const double* x, double* rate, double* dx,
               const double* rp);

#ifdef __cplusplus
}
#endif

#endif
