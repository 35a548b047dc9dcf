// EBR01: linear resistor driven by the voltages of its two ports.
#ifndef KVN_EBR01_H
#define KVN_EBR01_H

#ifdef __cplusplus
extern "C" {
#endif

void ebr01_check(const int* instance, double* rp, int* ip, double* rs, int* is);
void ebr01_calc(const int* instance, double* i, const double* ua, const double* ub,
                double* activity, double* du, double* iOther, const double* rp, const int* ip,
                const double* rs, int* is);

#ifdef __cplusplus
}
#endif

#endif
