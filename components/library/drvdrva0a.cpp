// DRVDRVA0A real parameters: the anticipative, proportional and integral gains of the
// acceleration loop, then those of the braking loop. is[0] the braking mode, is[1] its copy,
// is[2] and is[3] the states of the brake and accelerator limits.
#include "drvdrva0a.h"

#include "driverlaws.h"
#include "submodel.h"

namespace {

// The time constant (s) of the filter whose rate estimates the target acceleration.
constexpr double kTargetFilter = 0.01;
// Entering the braking mode takes an overspeed of 2 % of the target.
constexpr double kBrakingBand = 0.02;

const char* const kGainMessages[6] = {
    "\nanticipative gain for acceleration control loop unsuitable.\n",
    "\nproportional gain for acceleration control loop unsuitable.\n",
    "\nintegral gain for acceleration control loop unsuitable.\n",
    "\nanticipative gain for braking control loop unsuitable.\n",
    "\nproportional gain for braking control loop unsuitable.\n",
    "\nintegral gain for braking control loop unsuitable.\n",
};

} // namespace

extern "C" void drvdrva0a_check(const int* instance, double* rp, double*, int*, double*, double*,
                                double*) {
    for (int k = 0; k < 6; ++k)
        checkvalue(rp[k], 0.0, 1e6, "DRVDRVA0A", *instance, kGainMessages[k], 1);
}

extern "C" void drvdrva0a_calc(const int*, double* accelerator, double* brake, const double* target,
                               const double* measured, double* error, double* filteredTarget,
                               double* filteredTargetDerivative, double* targetAcceleration,
                               double* accelerationIntegral, double* accelerationIntegralDerivative,
                               double* brakingIntegral, double* brakingIntegralDerivative,
                               double* rp, double*, int* is, const int*, const double*) {
    if (isfirstcall()) *filteredTarget = *target;
    *error = *target - *measured;
    *filteredTargetDerivative = (*target - *filteredTarget) / kTargetFilter;
    *targetAcceleration = *filteredTargetDerivative;
    const double enabled = 1.0;
    driver_law_1(error, target, targetAcceleration, &rp[0], &rp[1], &rp[2], &rp[3], &rp[4], &rp[5],
                 &kBrakingBand, &enabled, accelerationIntegralDerivative, accelerationIntegral,
                 brakingIntegralDerivative, brakingIntegral, &is[0], &is[1], &is[2], &is[3],
                 accelerator, brake);
}
