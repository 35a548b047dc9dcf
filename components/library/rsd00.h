// RSD00: a rotary spring and viscous damper between two shafts; its state is the twist angle.
// Ports in rev/min and degree.
#ifndef KVN_RSD00_H
#define KVN_RSD00_H

#ifdef __cplusplus
extern "C" {
#endif

void rsd00_check(const int* instance, double* rp, int* is, double* twist);
void rsd00_calc(const int* instance, double* torque, const double* speed1, const double* speed2,
                const double* twist, double* twistDerivative, double* stored, double* dissipation,
                double* rp, int* is);

#ifdef __cplusplus
}
#endif

#endif
