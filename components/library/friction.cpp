/*
 * Computes the torque of a contact that sticks like a damped spring and slips at its capacity, in
 * two variants. The caller integrates the deflection x from the derivative returned here and also
 * keeps the discrete states between calls. Each call compares x with its limit, works out the
 * torque for the state it holds and raises a discontinuity when that state no longer fits. Apart
 * from start values on the first call, states change only in an initialising evaluation, so the
 * equations do not switch in between.
 */
#include "friction.h"

#include "kvnutils.h"

#include <cmath>

namespace {

constexpr double kEps = 1e-10;

enum { kFree = 0, kStuck = 1, kSliding = 2 };
// The clutch numbers its states differently: 1 is sliding here but stuck in the set above, so the
// two must not be mixed.
enum { kClutchSliding = 1, kClutchStuck = 2 };

// The sliding capacity: the Coulomb value, or with the decay on a blend that falls from the
// static value at rest to the Coulomb value at speed.
double capacity(double ts, double tc, int decay, double wd, double w) {
    // A decay speed of 0 would divide by zero below, so it counts as no decay.
    if (decay == 0 || wd == 0.0) return tc;
    // At w = wd about 5 % of the excess is left: ts 10 and tc 6 give about 6.2.
    return tc + (ts - tc) * std::exp(-3.0 * std::fabs(w) / wd);
}

double withSignOf(double magnitude, double x) {
    return x >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

// Past the limit in the direction of motion (or no static capacity at all).
bool pastLimit(double x, double limit, double w, double ts) {
    // Both x and w must point the same way, so a reversal of w ends the sliding even while x still
    // lies beyond the limit.
    return (x > limit && w > 0.0) || (x < -limit && w < 0.0) || ts == 0.0;
}

void raise(bool condition) {
    int changed = condition ? 1 : 0;
    RaiseDiscon(&changed);
}

double limited(double t, double bound, int* branch) {
    const double lower = -bound;
    return dlimit(&t, &lower, &bound, branch);
}

} // namespace

extern "C" void clutch_friction(double* staticCapacity, const double* coulombCapacity,
                                const int* decay, const double* decaySpeed,
                                const double* maximumDeflection, const double* damping,
                                const double* speed, double* deflection,
                                double* deflectionDerivative, double* torque, int* limiterBranch,
                                int* engaged, int* sliding) {
    const int phase = GetDisconPhase();
    // pastLimit takes a static capacity of exactly 0 as past the limit whatever x is, so with 0
    // the contact could not stick.
    if (*staticCapacity == 0.0 && *coulombCapacity != 0.0) *staticCapacity = kEps;
    const double ts = *staticCapacity, tc = *coulombCapacity, xmax = *maximumDeflection;
    const double c = *damping, w = *speed;
    double& x = *deflection;
    if (isfirstcall()) {
        if (w == 0.0 || (ts <= kEps && tc == kEps))
            x = 0.0;
        else
            x = withSignOf(xmax + 1e-15, w);
    }
    const bool past = pastLimit(x, xmax, w, ts);
    const bool noCapacity = ts <= kEps && tc <= kEps;
    if (phase == KVN_EVAL_INITIALISING) {
        *engaged = !noCapacity ? 1 : 0;
        if (*engaged) *sliding = past ? kClutchSliding : kClutchStuck;
    }
    bool changeEngagement = false, changeSliding = false;
    if (*engaged) {
        const double C = capacity(ts, tc, *decay, *decaySpeed, w);
        const double k = C / xmax;
        // While sliding, x stands still near plus or minus xmax, so k * x gives the capacity with
        // the sign of the motion that led there.
        if (*sliding == kClutchSliding) {
            *deflectionDerivative = 0.0;
            *torque = k * x;
            changeSliding = !past;
        } else {
            *deflectionDerivative = w;
            // Without decay k is tc / xmax, and the factor turns it into ts / xmax: ts 12, tc 10
            // and xmax 0.1 give 1.2 * 100 = 120. The second form avoids dividing by a tc of 0.
            if (*decay == 0) {
                const double t =
                    tc != 0.0 ? (1.0 + (ts - tc) / tc) * k * x + c * w : ts / xmax * x + c * w;
                *torque = limited(t, ts, limiterBranch);
            } else {
                *torque = limited(k * x + c * w, C, limiterBranch);
            }
            changeSliding = past;
        }
        changeEngagement = noCapacity;
    } else {
        *deflectionDerivative = 0.0;
        *torque = 0.0;
        changeEngagement = !noCapacity;
    }
    // In an initialising evaluation both flags are false, since the states were just set from the
    // same conditions; only evaluations that hold the states can raise one.
    raise(changeEngagement);
    raise(changeSliding);
}

extern "C" void elastic_friction(const double* staticCapacity, const double* coulombCapacity,
                                 const int* decay, const double* decaySpeed,
                                 const int* stiffnessOption, double* stiffness, double* threshold,
                                 const double* damping, const double* speed, double* deflection,
                                 double* deflectionDerivative, double* torque, int* limiterBranch,
                                 int* state) {
    const int phase = GetDisconPhase();
    const double ts = *staticCapacity, tc = *coulombCapacity, c = *damping, w = *speed;
    const double C = capacity(ts, tc, *decay, *decaySpeed, w);
    double& x = *deflection;
    double& k = *stiffness;
    double& xth = *threshold;
    double kd, xlim;
    if (*stiffnessOption == 1) {
        // With ts 10 and k 1000 the threshold is 0.01 and the sliding limit 0.0101. The stiffness
        // kd makes the spring reach C, not ts, at the threshold.
        xth = ts / k;
        kd = ts != 0.0 ? C * k / ts : k;
        // The sliding limit lies a little beyond the threshold, so that a re-stuck contact
        // put back on the threshold does not slide again at once.
        xlim = 1.0 / k <= 1.01 * xth ? 1.01 * xth : 1.0 / k;
    } else {
        k = ts / xth;
        kd = C / xth;
        xlim = xth;
    }
    const bool pastThreshold = pastLimit(x, xth, w, ts);
    const bool pastSlidingLimit = pastLimit(x, xlim, w, ts);
    // After the first call, capacities above 0 but not above 1e-10 neither free a held contact nor
    // engage a free one.
    const bool anyCapacity = ts > 0.0 || tc > 0.0;
    const bool engages = ts > kEps || tc > kEps;
    if (isfirstcall()) *state = anyCapacity ? kStuck : kFree;
    const bool engage = engages && *state == kFree;
    const bool startSliding = pastSlidingLimit && *state == kStuck;
    const bool stick = !pastThreshold && *state == kSliding;
    const bool freeFromSliding = !anyCapacity && *state == kSliding;
    const bool freeFromStuck = !anyCapacity && *state == kStuck;
    if (phase == KVN_EVAL_INITIALISING) {
        // Lost capacity goes first: a static capacity of 0 also counts as past the limit, and a
        // stuck contact would otherwise start sliding.
        if (freeFromStuck || freeFromSliding) {
            *state = kFree;
        } else if (engage || stick) {
            *state = kStuck;
            if (stick) x = withSignOf(xth, x);
        } else if (startSliding) {
            *state = kSliding;
        }
    }
    // The flags still describe the state on entry, so a transition made just above is not reported
    // again as a change.
    bool changed = false;
    switch (*state) {
    case kStuck:
        *deflectionDerivative = w;
        if (*decay == 0)
            *torque = limited(k * x + c * w, ts, limiterBranch);
        else
            *torque = limited(kd * x + c * w, C, limiterBranch);
        changed = freeFromStuck || startSliding;
        break;
    case kSliding:
        *deflectionDerivative = 0.0;
        *torque = withSignOf(C, x);
        changed = stick || freeFromSliding;
        break;
    default:
        *torque = 0.0;
        *deflectionDerivative = 0.0;
        changed = engage;
        break;
    }
    raise(changed);
}
