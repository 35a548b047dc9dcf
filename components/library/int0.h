// INT0: integrator, state derivative = gain x input.
#ifndef KVN_INT0_H
#define KVN_INT0_H

#ifdef __cplusplus
extern "C" {
#endif

// rp[0]: gain. The state's initial value comes from the data file.
void int0_check(const int* instance, double* rp, double* state);
void int0_calc(const int* instance, const double* state, double* derivative, const double* input,
               const double* rp);

#ifdef __cplusplus
}
#endif

#endif
