// EBVS01: ideal voltage source whose voltage is an input signal.
#ifndef KVN_EBVS01_H
#define KVN_EBVS01_H

#ifdef __cplusplus
extern "C" {
#endif

void ebvs01_check(const int* instance);
// otherVoltage is received and not read.
void ebvs01_calc(const int* instance, const double* otherVoltage, const double* portCurrent,
                 const double* signal, double* portVoltage, double* outputCurrent);

#ifdef __cplusplus
}
#endif

#endif
