// TDIFF: z = (a x0' - b x1') + x2 from the derivatives as the model function hands them over
// (the state derivatives), then the derivatives x0' = -x0 and x1' = -x1.
#ifndef KVN_TESTS_TDIFF_H
#define KVN_TESTS_TDIFF_H

#ifdef __cplusplus
extern "C" {
#endif

void tdiff_check(const int* instance);
void tdiff_calc(const int* instance, double* dx0, double* dx1, const double* x0, const double* x1,
                const double* x2, const double* a, const double* b, double* z);

#ifdef __cplusplus
}
#endif

#endif
