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

extern "C" void rsd00_calc(const int* instance, double* torque, double* speed1, double* speed2,
                           double* twist, double* twistDerivative, double* stored,
                           double* dissipation, double* rp, int* is) {
    *speed1 *= kvn::kRpmToRadPerSecond;
    *speed2 *= kvn::kRpmToRadPerSecond;
    *twist *= kvn::kDegreeToRadian;
    *twistDerivative = *speed1 + *speed2;
    *torque = rp[0] * *twist + rp[1] * *twistDerivative;
    if (activitywanted()) {
        const double spring = rp[0] * *twist * *twistDerivative;
        const double damper = rp[1] * *twistDerivative * *twistDerivative;
        setactivity(&is[0], stored, &spring, "RSD00", instance, "mechanical", "C");
        setactivity(&is[1], dissipation, &damper, "RSD00", instance, "mechanical", "R");
    }
    *speed1 /= kvn::kRpmToRadPerSecond;
    *speed2 /= kvn::kRpmToRadPerSecond;
    *twist /= kvn::kDegreeToRadian;
    *twistDerivative /= kvn::kDegreeToRadian;
}
