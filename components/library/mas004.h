// MAS004: a linear mass on an inclined road, with viscous, windage, Coulomb and stiction
// friction, driven by the forces at its two ports. Ports in SI units.
#ifndef KVN_MAS004_H
#define KVN_MAS004_H

#ifdef __cplusplus
extern "C" {
#endif

void mas004_check(const int* instance, double* rp, double* rs, int* is, double* velocity,
                  double* position);
void mas004_calc(const int* instance, double* velocity, double* velocityDerivative,
                 double* position, double* positionDerivative, double* acceleration,
                 const double* force1, const double* force2, double* dissipation, double* kinetic,
                 double* rp, double* rs, int* is);

#ifdef __cplusplus
}
#endif

#endif
