// RSD00: a rotary spring and viscous damper between two shafts; its state is the twist angle.
// Ports in rev/min and degree.
#ifndef KVN_RSD00_H
#define KVN_RSD00_H

#ifdef __cplusplus
extern "C" {
#endif

void rsd00_check(const int* instance, double* rp, int* is, double* twist);
void rsd00_calc(const int* instance, double* torque, double* speed1, double* speed2, double* twist,
                double* twistDerivative, double* stored, double* dissipation, double* rp, int* is);

#ifdef __cplusplus
}
#endif

#endif
