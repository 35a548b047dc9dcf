// EBVT01: electrical voltage sensor between potentials a and b.
#ifndef KVN_EBVT01_H
#define KVN_EBVT01_H

#ifdef __cplusplus
extern "C" {
#endif

// rp: offset, gain. The three slots are the model's and are not read.
void ebvt01_check(const int* instance, double* rp, double* slot1, double* slot2, double* slot3);
void ebvt01_calc(const int* instance, const double* potentialB, double* measured,
                 const double* potentialA, double* voltage, const double* rp);

#ifdef __cplusplus
}
#endif

#endif
