// EBR02: linear resistor driven by its current and the voltage of its second port.
#ifndef KVN_EBR02_H
#define KVN_EBR02_H

#ifdef __cplusplus
extern "C" {
#endif

void ebr02_check(const int* instance, double* rp, int* ip, double* rs, int* is);
void ebr02_calc(const int* instance, double* ua, const double* i, const double* ub,
                double* activity, double* drop, double* iOther, const double* rp, const int* ip,
                const double* rs, int* is);

#ifdef __cplusplus
}
#endif

#endif
