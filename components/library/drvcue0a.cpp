// DRVCUE0A real parameters: the factor of the friction-brake output, the braking torque
// demanded at a full brake command, the ratio of demanded braking torque to regenerative
// torque, the sample period (s); ip[0] discontinuity handling (1 active, 0 inactive); tp[0]
// and tp[1] the maximum and minimum torque against supply voltage and speed (rev/min). rs[1]
// the next sample time, rs[2] and rs[3] the held torque and friction-brake commands; is[0..2]
// the maximum table's point counts and spline, is[3..5] the minimum table's; is[6] the sense
// in which a positive torque command turns the machine, the only sense a braking may
// regenerate in: 0 before the run's first sample; 4 once no sense is known; +1 or -1 the sign
// of the speed in that sense, the held torque no regenerative one; +2 or -2 the same, the held
// torque a regenerative torque set at a speed in that sense.
//
// The unit reads no sense of rotation into its speed input: models feed it the speed in
// either sign convention, so every decision below depends on |speed| and on the speed's sign
// against a sign the speed had before, never on the sign itself.
#include "drvcue0a.h"

#include "submodel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The speed of the envelope lookups, in rev/min, is the speed in rad/s over this shorter
// factor.
constexpr double kEnvelopeRpm = 0.1047;
// Below this speed (rev/min) the machine does not regenerate.
constexpr double kRegenerationSpeed = 50.0;

// is[6] before the run's first sample; once no sense is known; and the factor that marks the
// held torque as regenerative.
constexpr int kRunStart = 0;
constexpr int kNoSense = 4;
constexpr int kRegenerating = 2;

enum Envelope { kMaximum, kMinimum };

// Reads one envelope file and builds its spline, holding the end values beyond the table;
// counts and handle go to is[0..2] (maximum) or is[3..5] (minimum).
void readEnvelope(kvn::SubmodelCheck& check, const char* file, Envelope envelope, int* is) {
    int* slots = envelope == kMaximum ? &is[0] : &is[3];
    slots[2] = -1;
    int nx = -1, ny = -1;
    double *x = nullptr, *y = nullptr, *z = nullptr;
    rtable2d(file, &nx, &ny, &x, &y, &z);
    if (nx == -1) {
        check.fail("%s", "");
    } else {
        const long values = static_cast<long>(nx) * ny;
        for (long k = 0; k < values; ++k) {
            if (envelope == kMaximum && !(z[k] >= 0.0))
                check.fail("\nA negative value of maximum torque has been detected during the "
                           "datafile reading. All values must be positive.\n");
            if (envelope == kMinimum && !(z[k] <= 0.0))
                check.fail("\nA positive value of minimum torque has been detected during the "
                           "datafile reading. All values must be negative.\n");
        }
    }
    if (check.level() != 2) {
        const int hold = 2;
        slots[0] = nx;
        slots[1] = ny;
        slots[2] = lsplinit2_(&nx, &ny, x, y, z, &hold, &hold, &hold, &hold);
        if (slots[2] < 0)
            check.fail(envelope == kMaximum ? "\nCheck maximum torque data.\n"
                                            : "\nCheck minimum torque data.\n");
    }
    std::free(x);
    std::free(y);
    std::free(z);
}

int signOf(double speed) {
    return (speed > 0.0) - (speed < 0.0);
}

// The sign of the speed in traction's sense, or 0 while none is known.
int tractionSense(int senseStore) {
    const int magnitude = std::abs(senseStore);
    return magnitude == 1 || magnitude == kRegenerating ? senseStore / magnitude : 0;
}

// One sample of the commands from the pedals at the machine's speed (rad/s) and supply
// voltage.
void sample(const double* rp, const int* ip, int* is, double accelerator, double brake,
            double speed, double voltage, double& torqueCommand, double& frictionBrake) {
    int& senseStore = is[6];
    const double n = std::fabs(speed) / kEnvelopeRpm;
    const bool turning = n > kRegenerationSpeed;
    // The sense a positive torque command turns the machine in is the model's wiring, the
    // same all through the run: the unit learns it from traction at speed, or from the run's
    // first sample when the machine turns there, and keeps it through creeping traction,
    // stops and brakings.
    if (senseStore == kRunStart) senseStore = turning ? signOf(speed) : kNoSense;
    const double minimum = getlspl2_(&is[5], &voltage, &n, &ip[0]);
    const double maximum = getlspl2_(&is[2], &voltage, &n, &ip[0]);
    const double demand = maximum * accelerator - brake * rp[1];
    int sense = tractionSense(senseStore);
    if (demand > 0.0) {
        torqueCommand = std::min(demand, maximum);
        frictionBrake = 0.0;
        if (turning) sense = signOf(speed);
        senseStore = sense != 0 ? sense : kNoSense;
        return;
    }
    // The envelope's regenerative torque brakes a machine turning in traction's sense and
    // drives one turning the other way further that way (a car rolling back on a hill that
    // traction could not hold): only the first is regenerated, the friction brake takes the
    // whole demand of the other, and of every braking while no sense is known.
    torqueCommand = 0.0;
    const bool regenerating = turning && sense != 0 && signOf(speed) == sense;
    if (regenerating) torqueCommand = std::max(demand / rp[2], minimum);
    frictionBrake = (rp[2] * torqueCommand - demand) * rp[0] / rp[1];
    senseStore = sense == 0 ? kNoSense : regenerating ? kRegenerating * sense : sense;
}

// A regenerative torque held from its sample has outlived the rotation it brakes once the
// speed's sign differs from traction's sense.
bool rotationStopped(double heldTorque, int senseStore, double speed) {
    const bool regenerative = heldTorque != 0.0 && std::abs(senseStore) == kRegenerating;
    return regenerative && signOf(speed) != tractionSense(senseStore);
}

} // namespace

extern "C" void drvcue0a_check(const int* instance, double* rp, int* ip, char** tp, double* rs,
                               int* is) {
    kvn::SubmodelCheck check("DRVCUE0A", *instance);
    readEnvelope(check, tp[0], kMaximum, is);
    readEnvelope(check, tp[1], kMinimum, is);
    check.range(ip[0], 0, 1, "discontinuity handling 1 active 0 inactive");
    // A period that is not positive would register one sample instant for ever; the other
    // two divide every braking sample.
    if (!(rp[3] > 0.0)) check.fail("\nsample period must be positive.\n");
    if (rp[1] == 0.0 || std::isnan(rp[1]))
        check.fail("\nbraking torque for a brake command of 1 must not be zero.\n");
    if (rp[2] == 0.0 || std::isnan(rp[2]))
        check.fail("\nratio between braking torque and regenerative torque must not be zero.\n");
    check.finish();
    rs[1] = 0.0;
    rs[2] = 0.0;
    rs[3] = 0.0;
    is[6] = kRunStart;
}

extern "C" void drvcue0a_calc(const int*, double* torqueCommand, double* frictionBrake,
                              const double* accelerator, const double* brake, const double* speed,
                              double* auxiliary, const double* potential1, const double* potential2,
                              double* rp, int* ip, char**, double* rs, int* is, const int* flag,
                              const double* t) {
    const double omega = *speed * kvn::kRpmToRadPerSecond;
    if (*flag == KVN_EVAL_INITIALISING) {
        if (isfirstcall()) rs[1] = *t;
        if (*t >= rs[1]) {
            sample(rp, ip, is, *accelerator, *brake, omega, *potential1 - *potential2, rs[2],
                   rs[3]);
            rs[1] += rp[3];
        }
        // A regenerative torque held until the next sample would, once the rotation it brakes
        // has stopped, drive the machine the other way: it ends there, and the friction brake
        // keeps its own command.
        if (rotationStopped(rs[2], is[6], omega)) rs[2] = 0.0;
    }
    const int stopped = rotationStopped(rs[2], is[6], omega);
    RaiseDiscon(&stopped);
    *torqueCommand = rs[2];
    *frictionBrake = rs[3];
    *auxiliary = 0.0;
    RegisterTimeDiscon(&rs[1]);
}
