// Gearbox transfer routines of the drive library: the torques a gearbox stage passes between
// its input and output shafts through one engaged ratio (or through every ratio at once). The
// coupling is a stiff link of limited torque at the relative speed w_out - w_in / r, either
// smooth (capacity x tanh(2 u / w_th)) or the stick-slip clutch_friction. Losses act on the
// power in the direction it flows: the efficiency factor is 1/eta when torque and speed at the
// output have the same sign (power flowing from the output into the stage) and eta when they
// have opposite signs, blended through zero torque and speed by tanh(T / T_s) and
// tanh(w / w_s). The input-shaft torque is -T_out / factor / r. Ratio numbers count from 1; 0
// or less is neutral.
#ifndef KVN_GEARTRANSFER_H
#define KVN_GEARTRANSFER_H

#ifdef __cplusplus
extern "C" {
#endif

// One engaged ratio with a smooth coupling. eta of 1 or more is used as it stands; the
// efficiency reported is at most 1.
void gear_transfer(const double* ratio, const double* eta, const int* engaged,
                   const double* capacity, const double* speedThreshold,
                   const double* torqueSmoothing, const double* speedSmoothing,
                   const double* inputSpeed, const double* outputSpeed, double* inputTorque,
                   double* outputTorque, double* efficiency);

// Every ratio i (from 1) whose band i - 0.5 < command <= i + 0.5 holds the command couples at
// once; no efficiency output.
void gear_transfer_multi(const double* ratios, const double* etas, const double* command,
                         const int* count, const double* capacity, const double* speedThreshold,
                         const double* torqueSmoothing, const double* speedSmoothing,
                         const double* inputSpeed, const double* outputSpeed, double* inputTorque,
                         double* outputTorque);

// As gear_transfer, the efficiency read from a 3-D linear spline at (-T_out, w_out, the third
// input) and used as at most 1.
void gear_transfer_map(const double* ratio, const int* efficiencyMap, const int* engaged,
                       const double* capacity, const double* speedThreshold,
                       const double* torqueSmoothing, const double* speedSmoothing,
                       const double* inputSpeed, const double* outputSpeed,
                       const double* thirdInput, const int* mapCheck, double* inputTorque,
                       double* outputTorque, double* efficiency);

// The clutch forms: clutch_friction at the relative speed takes the place of the smooth
// coupling; its inputs (static and Coulomb capacity, decay option and speed, maximum
// deflection, damping) and its states and outputs (deflection and its derivative, torque,
// limiter branch, engaged and sliding states) stand where the coupling's do. The clutch
// _multi and _map forms number the decay option from 1 (clutch_friction counts it from 0); in
// neutral the friction torque and the deflection's derivative are 0.
void gear_transfer_clutch(const double* ratio, const double* eta, const int* engaged,
                          double* staticCapacity, const double* coulombCapacity, const int* decay,
                          const double* decaySpeed, const double* maximumDeflection,
                          const double* damping, const double* torqueSmoothing,
                          const double* speedSmoothing, const double* inputSpeed,
                          const double* outputSpeed, double* inputTorque, double* deflection,
                          double* deflectionDerivative, double* torque, int* limiterBranch,
                          int* clutchEngaged, int* sliding, double* efficiency);

// The last ratio whose band holds the command, ratio 1 when none does.
void gear_transfer_clutch_multi(const double* ratios, const double* etas, const double* command,
                                const int* count, double* staticCapacity,
                                const double* coulombCapacity, const int* decay,
                                const double* decaySpeed, const double* maximumDeflection,
                                const double* damping, const double* torqueSmoothing,
                                const double* speedSmoothing, const double* inputSpeed,
                                const double* outputSpeed, double* inputTorque, double* deflection,
                                double* deflectionDerivative, double* torque, int* limiterBranch,
                                int* clutchEngaged, int* sliding);

void gear_transfer_clutch_map(const double* ratio, const int* efficiencyMap, const int* engaged,
                              double* staticCapacity, const double* coulombCapacity,
                              const int* decay, const double* decaySpeed,
                              const double* maximumDeflection, const double* damping,
                              const double* torqueSmoothing, const double* speedSmoothing,
                              const double* inputSpeed, const double* outputSpeed,
                              const double* thirdInput, const int* mapCheck, double* inputTorque,
                              double* deflection, double* deflectionDerivative, double* torque,
                              int* limiterBranch, int* clutchEngaged, int* sliding,
                              double* efficiency);

#ifdef __cplusplus
}

namespace kvn {

// The efficiency factor of the power flow at a shaft: 1/eta while torque and speed have the
// same sign, eta while they have opposite signs, blended through zero by tanh(T / T_s) and
// tanh(w / w_s).
double powerFlowFactor(double eta, double torque, double speed, double torqueSmoothing,
                       double speedSmoothing);

} // namespace kvn
#endif

#endif
