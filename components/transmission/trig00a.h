// TRIG00A: the idle gear of TRIG00B with its ports in another order and the speed of the
// gear relative to its shaft counted the other way.
#ifndef KVN_TRIG00A_H
#define KVN_TRIG00A_H

#ifdef __cplusplus
extern "C" {
#endif

// Takes its arguments in the same order as trig00b_check; only the calculation differs in its port
// order.
void trig00a_check(const int* instance, double* rp, int* ip, char** tp, double* rs, int* is,
                   double* angles, double* x, double* speed, double* angle, double* rolling,
                   double* paddlingGear);
// Compared with trig00b_calc, shaftTorqueOut and shaftSpeed move to the front and shaftTorqueIn
// follows gearTorque; from bearingTorque on the two lists agree. Nearly all arguments are double
// pointers, so a call written in the other type's order can compile and still mix up the ports.
void trig00a_calc(const int* instance, double* shaftTorqueOut, double* shaftSpeed, double* force,
                  const double* velocity, const double* gearData, double* portSpeed,
                  const double* gearTorque, const double* shaftTorqueIn, double* bearingTorque,
                  double* ringTorque, double* side1Torque, double* side2Torque, double* notUsed1,
                  double* notUsed2, double* reynoldsGear, double* froudeGear, double* reynoldsTeeth,
                  double* froudeTeeth, double* bearingPower, double* ringPower, double* side1Power,
                  double* side2Power, double* paddlingGear, double* paddlingTeeth,
                  double* totalLoss, double* efficiency, double* normalForce, double* load,
                  double* slipping, double* rolling, double* x, double* dx, double* speed,
                  double* dspeed, double* angle, double* dangle, double* stiffness,
                  double* dampingPower, double* dissipation, double* potential, double* kinetic,
                  double* contactSide, double* pairs, double* rp, int* ip, char** tp, double* rs,
                  int* is, const int* flag);
// Returns the value for the portSpeed slot, which trig00a_calc leaves alone, so a caller has to
// store the result there itself.
double trig00a_outputs(const int* instance, const double* velocity, double* speed, double* rp,
                       int* ip, char** tp, double* rs, int* is, const int* flag);

#ifdef __cplusplus
}
#endif

#endif
