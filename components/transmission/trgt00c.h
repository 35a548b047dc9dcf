// TRGT00C: the mesh side of a gear pair on a shaft between torques T_a and T_b, meshing with
// a partner whose gear data it reads: rigid or compliant contact (constant, Hertz or
// varying mesh stiffness, optional backlash), efficiency or slipping and rolling losses,
// paddling and viscous friction. Speeds in rev/min, angles in degree, the relative
// displacement in mm; forces, torques and powers in SI units.
#ifndef KVN_TRGT00C_H
#define KVN_TRGT00C_H

#ifdef __cplusplus
extern "C" {
#endif

// angles receives the pressure and helix angles (degree). x, speed and angle are the states
// of a compliant contact (null when the model has none); x's initial value is tested against
// the backlash gap. rolling and paddlingGear are the calculation's rolling-loss and gear
// paddling outputs (null when the model leaves them unconnected).
void trgt00c_check(const int* instance, double* rp, int* ip, char** tp, double* rs, int* is,
                   double* angles, double* x, double* speed, double* angle, double* rolling,
                   double* paddlingGear);
void trgt00c_calc(const int* instance, double* force, const double* velocity,
                  const double* gearData, double* portSpeed, const double* torqueA,
                  const double* torqueB, double* efficiency, double* normalForce, double* load,
                  double* reynoldsGear, double* froudeGear, double* reynoldsTeeth,
                  double* froudeTeeth, double* slipping, double* rolling, double* paddlingGear,
                  double* paddlingTeeth, double* totalLoss, double* x, double* dx, double* speed,
                  double* dspeed, double* angle, double* dangle, double* stiffness,
                  double* dampingPower, double* dissipation, double* kinetic, double* potential,
                  double* contactSide, double* pairs, double* rp, int* ip, char** tp, double* rs,
                  int* is);
// The gear speed (rev/min) for the port-speed slot.
double trgt00c_outputs(const int* instance, const double* velocity, double* speed, double* rp,
                       int* ip, char** tp, double* rs, int* is, const int* flag);

#ifdef __cplusplus
}
#endif

#endif
