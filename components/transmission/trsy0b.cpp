// TRSY0B: cone synchroniser, slip w1 - w2.
#include "trsy0b.h"

#include "submodel.h"
#include "synchroniser.h"

namespace {

// The mean radius is at rp[1] and the stick velocity threshold at rp[2], the reverse of TRSY0A, so
// the two layouts cannot be exchanged.
constexpr kvn::ConeLayout kLayout{1, 2};

} // namespace

extern "C" void trsy0b_check(const int* instance, double* rp, int*) {
    kvn::checkSynchroniser("TRSY0B", *instance, rp, kLayout);
}

extern "C" void trsy0b_calc(const int* instance, const double* force, const double* torqueIn,
                            const double* speed1, double* torqueOut, const double* speed2,
                            double* dissipation, double* rp, int* is) {
    // In rad/s, so that friction times slip is in watts. Equal port speeds give zero slip.
    const double slip = *speed1 * kvn::kRpmToRadPerSecond - *speed2 * kvn::kRpmToRadPerSecond;
    const double friction = kvn::coneTorque(rp, kLayout, *force, slip);
    *torqueOut = *torqueIn - friction;
    if (activitywanted()) {
        const double power = friction * slip;
        setactivity(&is[0], dissipation, &power, "TRSY0B", instance, "mechanical", "R");
    }
}
