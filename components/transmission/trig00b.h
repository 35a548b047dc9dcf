// TRIG00B: an idle gear on its shaft, meshing with a partner whose gear data it reads, with
// the drag of its bearing, side-limit films and synchroniser-ring film on the shaft. Speeds
// in rev/min, angles in degree, the relative displacement in mm; SI units otherwise.
#ifndef KVN_TRIG00B_H
#define KVN_TRIG00B_H

#ifdef __cplusplus
extern "C" {
#endif

// angles receives the pressure and helix angles (degree); x, speed and angle are the states
// of a compliant contact (null when the model has none); rolling and paddlingGear the
// calculation's rolling-loss and gear paddling outputs (null when unconnected).
void trig00b_check(const int* instance, double* rp, int* ip, char** tp, double* rs, int* is,
                   double* angles, double* x, double* speed, double* angle, double* rolling,
                   double* paddlingGear);
void trig00b_calc(const int* instance, const double* shaftTorqueIn, double* force,
                  const double* velocity, const double* gearData, double* portSpeed,
                  const double* gearTorque, double* shaftTorqueOut, double* shaftSpeed,
                  double* bearingTorque, double* ringTorque, double* side1Torque,
                  double* side2Torque, double* notUsed1, double* notUsed2, double* reynoldsGear,
                  double* froudeGear, double* reynoldsTeeth, double* froudeTeeth,
                  double* bearingPower, double* ringPower, double* side1Power, double* side2Power,
                  double* paddlingGear, double* paddlingTeeth, double* totalLoss,
                  double* efficiency, double* normalForce, double* load, double* slipping,
                  double* rolling, double* x, double* dx, double* speed, double* dspeed,
                  double* angle, double* dangle, double* stiffness, double* dampingPower,
                  double* dissipation, double* potential, double* kinetic, double* contactSide,
                  double* pairs, double* rp, int* ip, char** tp, double* rs, int* is,
                  const int* flag);
// The gear speed (rev/min) for the port-speed slot.
double trig00b_outputs(const int* instance, const double* velocity, double* speed, double* rp,
                       int* ip, char** tp, double* rs, int* is, const int* flag);

#ifdef __cplusplus
}
#endif

#endif
