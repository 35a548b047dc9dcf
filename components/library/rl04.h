// RL04: a rotary load (inertia with viscous, Coulomb and stiction friction) between two
// torques, whose angle can be wrapped into one or two revolutions. Ports in rev/min and
// degree; the acceleration output in rad/s^2.
#ifndef KVN_RL04_H
#define KVN_RL04_H

#ifdef __cplusplus
extern "C" {
#endif

void rl04_check(const int* instance, double* rp, int* ip, double* rs, int* is, double* speed,
                double* angle);
void rl04_calc(const int* instance, const double* torque1, double* speed, double* speedDerivative,
               const double* angle, double* angleDerivative, const double* torque2,
               double* acceleration, double* relativeAngle, double* revolutions,
               double* dissipation, double* kinetic, double* rp, int* ip, double* rs, int* is);

#ifdef __cplusplus
}
#endif

#endif
