// DRVDRVA0A: a driver that follows a target velocity with an acceleration loop and a braking
// loop (driver_law_1) and gives an accelerator and a brake command, each in [0, 1]. Its states
// are the filtered target velocity and the two loops' integral terms.
#ifndef KVN_DRVDRVA0A_H
#define KVN_DRVDRVA0A_H

#ifdef __cplusplus
extern "C" {
#endif

void drvdrva0a_check(const int* instance, double* rp, double* rs, int* is, double* filteredTarget,
                     double* accelerationIntegral, double* brakingIntegral);
void drvdrva0a_calc(const int* instance, double* accelerator, double* brake, const double* target,
                    const double* measured, double* error, double* filteredTarget,
                    double* filteredTargetDerivative, double* targetAcceleration,
                    double* accelerationIntegral, double* accelerationIntegralDerivative,
                    double* brakingIntegral, double* brakingIntegralDerivative, double* rp,
                    double* rs, int* is, const int* flag, const double* t);

#ifdef __cplusplus
}
#endif

#endif
