// EB4N04: four-port electrical node. The model code writes its relations (one voltage for
// the four ports, the current of one port the sum of the other three).
#ifndef KVN_EB4N04_H
#define KVN_EB4N04_H

#ifdef __cplusplus
extern "C" {
#endif

void eb4n04_check(const int* instance);
void eb4n04_calc(const int* instance, double* port1, double* port2, double* port3, double* port4);

#ifdef __cplusplus
}
#endif

#endif
