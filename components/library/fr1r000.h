// FR1R000: a rotary friction element (clutch or brake) driven by a command signal, either as
// a fraction of a Coulomb torque or as a normal force on a friction radius, vanishing
// smoothly near zero relative speed. The relative speed port is in rev/min.
#ifndef KVN_FR1R000_H
#define KVN_FR1R000_H

#ifdef __cplusplus
extern "C" {
#endif

void fr1r000_check(const int* instance, double* rp, int* ip, double* rs, int* is);
void fr1r000_calc(const int* instance, double* torque, const double* speed, const double* command,
                  double* dissipation, double* rp, int* ip, double* rs, int* is);

#ifdef __cplusplus
}
#endif

#endif
