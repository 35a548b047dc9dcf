// DRVMG2A: a manual gearbox with a powered axle. A primary shaft (inertia and viscous friction)
// under the input torque couples through the commanded ratio (0 neutral) to the output shaft
// with a smooth coupling of limited torque; each ratio has its efficiency as a table or an
// expression of the gearbox torque, and the final axle ratio its own efficiency, both acting
// on the power in the direction it flows. Speeds in rev/min.
#ifndef KVN_DRVMG2A_H
#define KVN_DRVMG2A_H

#ifdef __cplusplus
extern "C" {
#endif

void drvmg2a_check(const int* instance, double* rp, int* ip, char** tp, int* is,
                   double* primarySpeed);
void drvmg2a_calc(const int* instance, const double* ratioCommand, double* axleTorque,
                  const double* axleSpeed, const double* inputTorque, double* lostPower,
                  const double* efficiencyInput, const double* primarySpeed,
                  double* primarySpeedDerivative, double* outputSpeed, double* couplingTorque,
                  double* efficiency, double* rp, int* ip, char** tp, int* is, const int* flag);

#ifdef __cplusplus
}
#endif

#endif
