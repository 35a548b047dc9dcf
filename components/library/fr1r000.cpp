// FR1R000 real parameters: Coulomb torque (friction model 1), Coulomb coefficient and
// diameter in mm (friction model 2), stick velocity threshold (rev/min in the data file);
// ip[0] the friction model, ip[1] what a command out of range does (2 ends the run, else it
// is limited). rs[0] and rs[1] are the command limits, rs[2] the radius in m; is[0] the
// limiter branch, is[1] the activity index.
#include "fr1r000.h"

#include "submodel.h"

#include <cmath>

namespace {

constexpr int kTorqueFraction = 1;
constexpr int kNormalForce = 2;
constexpr int kEndTheRun = 2;

} // namespace

extern "C" void fr1r000_check(const int* instance, double* rp, int* ip, double* rs, int*) {
    kvn::SubmodelCheck check("FR1R000", *instance);
    if (ip[0] == kTorqueFraction)
        check.nonNegative(rp[0], "\nCoulomb friction torque (dynamic) must be >= 0");
    if (ip[0] == kNormalForce) {
        check.nonNegative(rp[1], "\nCoulomb friction coefficient (dynamic) must be >= 0");
        check.positive(rp[2], "\nDiameter must be > 0");
    }
    check.positive(rp[3], "\nStick velocity threshold must be > 0");
    check.finish();
    rp[2] *= kvn::kMillimetreToMetre;
    rp[3] *= kvn::kRpmToRadPerSecond;
    rs[0] = -1e-10;
    rs[1] = ip[0] == kTorqueFraction ? 1.0 - rs[0] : 1e30;
    rs[2] = 0.5 * rp[2];
}

extern "C" void fr1r000_calc(const int* instance, double* torque, const double* speed,
                             const double* command, double* dissipation, double* rp, int* ip,
                             double* rs, int* is) {
    const double w = *speed * kvn::kRpmToRadPerSecond;
    const double c = dlimit(command, &rs[0], &rs[1], &is[0]);
    if (is[0] != 0 && ip[1] == kEndTheRun) {
        msgprint(stderr, ip[0] == kTorqueFraction ? "\nCommand signal should be between 0 and 1."
                                                  : "\nCommand signal should not be negative.");
        msgprint(stderr, "\nFR1R000 instance %d terminating program.\n", *instance);
        terminaterun(1);
    }
    double capacity = c;
    if (ip[0] == kTorqueFraction)
        capacity = c * rp[0];
    else if (ip[0] == kNormalForce)
        capacity = c * rp[1] * rs[2];
    *torque = std::tanh(2.0 * w / rp[3]) * capacity;
    if (activitywanted()) {
        const double power = *torque * w;
        setactivity(&is[1], dissipation, &power, "FR1R000", instance, "mechanical", "R");
    }
}
