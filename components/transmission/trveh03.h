// TRVEH03: the vehicle body, one translating mass driven by four driveline forces, held back
// by viscous friction and aerodynamic drag in a wind, and pushed by the road slope.
#ifndef KVN_TRVEH03_H
#define KVN_TRVEH03_H

#ifdef __cplusplus
extern "C" {
#endif

// rp: mass, viscous coefficient, drag coefficient, frontal area, air density, wind speed.
// rs[0] the drag factor; is[0], is[1] the activity indices.
void trveh03_check(const int* instance, double* rp, double* rs, int* is, double* velocity,
                   double* distance);
void trveh03_calc(const int* instance, const double* slope, const double* velocity,
                  double* acceleration, const double* force1, const double* force2,
                  const double* force3, const double* force4, double* portVelocity,
                  const double* distance, double* distanceDerivative, double* portAcceleration,
                  double* dragForce, double* slopeForce, double* inertiaForce, double* forceSumA,
                  double* forceSumB, double* dissipation, double* kinetic, double* rp, double* rs,
                  int* is);

#ifdef __cplusplus
}
#endif

#endif
