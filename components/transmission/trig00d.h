// TRIG00D: the idle gear of TRIG00B on a gear that is also the partner of a second mesh:
// its check publishes its own gear data and its calculation takes that mesh's force.
#ifndef KVN_TRIG00D_H
#define KVN_TRIG00D_H

#ifdef __cplusplus
extern "C" {
#endif

// gearData: the first of the seven slots this gear publishes to its second mesh.
void trig00d_check(const int* instance, double* rp, int* ip, char** tp, double* rs, int* is,
                   double* gearData, double* angles, double* x, double* speed, double* angle,
                   double* rolling, double* paddlingGear);
void trig00d_calc(const int* instance, const double* secondForce, const double* shaftTorqueIn,
                  double* force, const double* velocity, const double* gearData, double* portSpeed,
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
double trig00d_outputs(const int* instance, const double* velocity, double* speed, double* rp,
                       int* ip, char** tp, double* rs, int* is, const int* flag);

#ifdef __cplusplus
}
#endif

#endif
