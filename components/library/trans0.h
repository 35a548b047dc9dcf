// TRANS0: signal transmitter; the receivers RECEI0 linked to it copy its output.
#ifndef KVN_TRANS0_H
#define KVN_TRANS0_H

#ifdef __cplusplus
extern "C" {
#endif

void trans0_check(const int* instance);
void trans0_calc(const int* instance, double* output, const double* input);

#ifdef __cplusplus
}
#endif

#endif
