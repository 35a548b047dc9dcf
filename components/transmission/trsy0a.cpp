// TRSY0A: cone synchroniser, slip w1 + w2.
#include "trsy0a.h"

#include "submodel.h"
#include "synchroniser.h"

namespace {

// Gives the positions in rp that coneTorque and the check read: mean radius at 2, stick velocity
// threshold at 1.
constexpr kvn::ConeLayout kLayout{2, 1};

} // namespace

extern "C" void trsy0a_check(const int* instance, double* rp, int*) {
    kvn::checkSynchroniser("TRSY0A", *instance, rp, kLayout);
}

extern "C" void trsy0a_calc(const int* instance, const double* force, double* torqueOut,
                            const double* speed1, const double* speed2, const double* torqueIn,
                            double* dissipation, double* rp, int* is) {
    // Converted to rad/s so that friction times slip is a power in watts. Port speeds of 100 and
    // -100 rev/min give zero slip.
    const double slip = *speed1 * kvn::kRpmToRadPerSecond + *speed2 * kvn::kRpmToRadPerSecond;
    const double friction = kvn::coneTorque(rp, kLayout, *force, slip);
    *torqueOut = friction + *torqueIn;
    if (activitywanted()) {
        const double power = friction * slip;
        setactivity(&is[0], dissipation, &power, "TRSY0A", instance, "mechanical", "R");
    }
}
