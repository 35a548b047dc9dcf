// RSD00 real parameters: rotary stiffness (per degree in the data file) and damping (per
// rev/min in the data file); is[0] and is[1] the activity indices of the "C" and "R" entries.
#include "rsd00.h"

#include "submodel.h"

extern "C" void rsd00_check(const int* instance, double* rp, int*, double*) {
    kvn::SubmodelCheck check("RSD00", *instance);
    check.positive(rp[0], "\nRotary stiffness must be > 0");
    check.nonNegative(rp[1], "\nRotary damping must be >= 0");
    check.finish();
    rp[0] *= kvn::kPerDegreeToPerRadian;
    rp[1] *= kvn::kPerRpmToPerRadPerSecond;
}

extern "C" void rsd00_calc(const int* instance, double* torque, const double* speed1,
                           const double* speed2, const double* twist, double* twistDerivative,
                           double* stored, double* dissipation, double* rp, int* is) {
    const double w1 = *speed1 * kvn::kRpmToRadPerSecond;
    const double w2 = *speed2 * kvn::kRpmToRadPerSecond;
    const double angle = *twist * kvn::kDegreeToRadian;
    const double rate = w1 + w2;
    *torque = rp[0] * angle + rp[1] * rate;
    if (activitywanted()) {
        const double spring = rp[0] * angle * rate;
        const double damper = rp[1] * rate * rate;
        setactivity(&is[0], stored, &spring, "RSD00", instance, "mechanical", "C");
        setactivity(&is[1], dissipation, &damper, "RSD00", instance, "mechanical", "R");
    }
    *twistDerivative = rate / kvn::kDegreeToRadian;
}
