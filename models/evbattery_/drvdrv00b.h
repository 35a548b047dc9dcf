// DRVDRV00B: the driver of the battery electric vehicle. It follows the cycle's velocity file
// (named by the mission profile) with an acceleration loop and a braking loop (driver_law_3),
// gives the cycle's gearbox-ratio command, schedules the gear changes and the starts from
// standstill as time events, holds the vehicle with a small brake command while it waits to
// start and opens the driveline when the vehicle comes to a stop.
#ifndef KVN_DRVDRV00B_H
#define KVN_DRVDRV00B_H

#ifdef __cplusplus
extern "C" {
#endif

void drvdrv00b_check(const int* instance, double* rp, int* ip, double* rs, int* is,
                     double* filteredVelocity, double* filteredTarget, double* accelerationIntegral,
                     double* brakingIntegral);
// The shaft speed port (rev/min) is not read.
void drvdrv00b_calc(const int* instance, double* ratioCommand, double* accelerator, double* brake,
                    const double* measured, const double* shaftSpeed, double* error,
                    double* filteredVelocity, double* filteredVelocityDerivative,
                    double* acceleration, double* filteredTarget, double* filteredTargetDerivative,
                    double* targetAcceleration, double* accelerationIntegral,
                    double* accelerationIntegralDerivative, double* brakingIntegral,
                    double* brakingIntegralDerivative, double* target, double* rp, int* ip,
                    double* rs, int* is, const int* flag, const double* t);

#ifdef __cplusplus
}
#endif

#endif
