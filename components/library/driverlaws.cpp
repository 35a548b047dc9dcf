/*
 * Four driver laws turn a velocity error into accelerator and brake commands through one shared
 * routine, drive. Each law only prepares its feed-forward terms, brake gate, tolerance, limiting
 * and fade, then hands them over with pointers to the caller's variables. drive settles the mode
 * in initialising evaluations, computes both loops from the mode held, and reports when that mode
 * no longer suits the inputs. Nothing is kept here between calls: modes and integrals live with
 * the caller, who must pass the same variables each time. The second-order filter stands apart and
 * shares none of this.
 */
#include "driverlaws.h"

#include "kvnutils.h"

#include <cmath>

namespace {

// The overspeed (or, at a standing target, the speed error) below which the driver neither
// enters nor stays in the braking mode.
constexpr double kTolerance = 1e-6;
// Used by law 4 only, a thousand times wider than the tolerance of the other laws.
constexpr double kCoarseTolerance = 0.001;

// The first three gains serve the acceleration loop, the three ending in b the braking loop.
struct Gains {
    double ka, kp, ki, kab, kpb, kib;
};

// What a law feeds forward: the target acceleration of the braking loop and its gate, and
// the accelerator's term.
struct FeedForward {
    // Not yet multiplied by a gain: drive applies -kab, so a negative target acceleration raises
    // the brake command.
    double braking;
    // Multiplies the whole brake command, but not the derivative of the braking integral, which
    // goes on integrating while the gate is 0.
    double gate;
    // Already multiplied by ka in the law, unlike the braking term.
    double accelerator;
};

struct LawOptions {
    double tolerance;
    bool limited; // both commands limited to [0, 1]
    double fade;  // the accelerator and its integral's derivative are multiplied by this
};

// Pointers to the caller's variables. The laws fill this by position, and neighbours share a type,
// so the compiler would not catch two swapped entries.
struct Loops {
    double* accelerationIntegralDerivative;
    double* accelerationIntegral;
    double* brakingIntegralDerivative;
    double* brakingIntegral;
    int* mode;
    int* heldAcceleration;
    int* brakeLimiter;
    int* acceleratorLimiter;
    double* accelerator;
    double* brake;
};

Gains gainsOf(const double* ka, const double* kp, const double* ki, const double* kab,
              const double* kpb, const double* kib) {
    return {*ka, *kp, *ki, *kab, *kpb, *kib};
}

// 1 when the target decelerates, or when it stands and so does the vehicle ahead.
double brakingGate(double slope, double ahead) {
    return slope < 0.0 || (slope == 0.0 && ahead == 0.0) ? 1.0 : 0.0;
}

// The mode is settled first, since both loops, the crossing tests and the held flag depend on it.
// The fade comes before the limits, so the limiter sees the final accelerator value.
void drive(double error, double target, const Gains& g, const FeedForward& forward,
           const LawOptions& options, double bandRatio, double enable, const Loops& out) {
    const double overspeed = -error;
    const double measured = target + overspeed;
    // About +1 when moving forwards and -1 backwards, so that the brake command follows the
    // direction of motion. The small offsets avoid 0/0 and give exactly +1 at standstill.
    const double sign = (measured + 1e-10) / (std::fabs(measured) + 1e-10);
    const double tol = options.tolerance;
    // Entering the braking mode needs an overspeed beyond the band; staying in it needs only
    // the tolerance.
    auto braking = [&](int mode) {
        // With a target of 20, a band ratio of 0.1 and a tolerance of 1e-6, braking starts above
        // an overspeed of 2.000001 but then holds down to 0.000001. A negative target never
        // brakes.
        return (overspeed > tol && (overspeed > tol + bandRatio * target || mode == 1) &&
                target > 0.0) ||
               (std::fabs(overspeed) > tol && target == 0.0);
    };
    // The mode is the memory of the hysteresis, so it must be cleared before the first test reads
    // it.
    if (isfirstcall()) *out.mode = 0;
    if (GetDisconPhase() == KVN_EVAL_INITIALISING) {
        *out.mode = braking(*out.mode) ? 1 : 0;
        *out.heldAcceleration = enable == 0.0 || *out.mode == 1 ? 1 : 0;
    }
    bool brakingCrossed, accelerationCrossed;
    // Outside braking the integral is held at zero, so the next braking starts without a leftover
    // from the last one.
    if (*out.mode == 0) {
        *out.brakingIntegralDerivative = 0.0;
        *out.brakingIntegral = 0.0;
        *out.brake = 0.0;
        brakingCrossed = braking(0);
    } else {
        *out.brakingIntegralDerivative = g.kib * overspeed;
        *out.brake = (-g.kab * forward.braking + g.kpb * overspeed + *out.brakingIntegral) * sign *
                     forward.gate;
        brakingCrossed = std::fabs(overspeed) <= tol;
    }
    // A disabled loop freezes its integral instead of clearing it, and asks for no discontinuity.
    if (enable == 0.0) {
        *out.accelerationIntegralDerivative = 0.0;
        *out.accelerator = 0.0;
        accelerationCrossed = false;
    } else {
        // A held loop loses only its integral: feed-forward and proportional action still reach
        // the accelerator, even while braking.
        if (*out.heldAcceleration == 1) {
            *out.accelerationIntegralDerivative = 0.0;
            *out.accelerationIntegral = 0.0;
            // Held without braking means enable was 0 at the last initialising evaluation and is
            // not now, so a discontinuity is requested to release the loop.
            accelerationCrossed = *out.mode != 1;
        } else {
            *out.accelerationIntegralDerivative = g.ki * error;
            accelerationCrossed = *out.mode == 1;
        }
        // No proportional action on a standing target.
        const double proportional = target != 0.0 ? g.kp * error : 0.0;
        *out.accelerator = forward.accelerator + proportional + *out.accelerationIntegral;
    }
    *out.accelerator *= options.fade;
    *out.accelerationIntegralDerivative *= options.fade;
    // Without limiting, the two limiter states are never touched, which is why laws 3 and 4 can
    // pass their unused arguments.
    if (options.limited) {
        const double low = 0.0, high = 1.0;
        *out.brake = dlimit(out.brake, &low, &high, out.brakeLimiter);
        *out.accelerator = dlimit(out.accelerator, &low, &high, out.acceleratorLimiter);
    }
    // The flag is passed on at every evaluation, including when it is 0.
    int crossed = brakingCrossed || accelerationCrossed ? 1 : 0;
    RaiseDiscon(&crossed);
}

// The accelerator of law 3 fades out as both target decelerations grow from 0.3 to 0.35 per
// second.
double fadeOf(double targetAcceleration, double horizonSlope) {
    // The fade starts only when both slopes are below -0.3. Slopes of -0.34 and -0.33 give 0.2 +
    // 0.4 = 0.6; a slope at or below -0.35 adds nothing, so two of them give 0. The sum is capped
    // at 1.
    if (!(targetAcceleration < -0.3 && horizonSlope < -0.3)) return 1.0;
    double fade = 0.0;
    if (targetAcceleration > -0.35) fade += 20.0 * targetAcceleration + 7.0;
    if (horizonSlope > -0.35) fade += 20.0 * horizonSlope + 7.0;
    return fade < 1.0 ? fade : 1.0;
}

} // namespace

// The gate is fixed at 1, so in braking mode the brake acts whatever the target's slope.
extern "C" void driver_law_1(const double* error, const double* target,
                             const double* targetAcceleration, const double* ka, const double* kp,
                             const double* ki, const double* kab, const double* kpb,
                             const double* kib, const double* bandRatio, const double* enable,
                             double* accelerationIntegralDerivative, double* accelerationIntegral,
                             double* brakingIntegralDerivative, double* brakingIntegral, int* mode,
                             int* heldAcceleration, int* brakeLimiter, int* acceleratorLimiter,
                             double* accelerator, double* brake) {
    const Gains g = gainsOf(ka, kp, ki, kab, kpb, kib);
    const double a = *targetAcceleration;
    drive(*error, *target, g, {a, 1.0, g.ka * a}, {kTolerance, true, 1.0}, *bandRatio, *enable,
          {accelerationIntegralDerivative, accelerationIntegral, brakingIntegralDerivative,
           brakingIntegral, mode, heldAcceleration, brakeLimiter, acceleratorLimiter, accelerator,
           brake});
}

extern "C" void driver_law_2(const double* error, const double* target, const double* ahead,
                             const double* targetAcceleration, const double* ka, const double* kp,
                             const double* ki, const double* kab, const double* kpb,
                             const double* kib, const double* bandRatio, const double* enable,
                             double* accelerationIntegralDerivative, double* accelerationIntegral,
                             double* brakingIntegralDerivative, double* brakingIntegral, int* mode,
                             int* heldAcceleration, int* brakeLimiter, int* acceleratorLimiter,
                             double* accelerator, double* brake) {
    const Gains g = gainsOf(ka, kp, ki, kab, kpb, kib);
    const double a = *targetAcceleration;
    // The accelerator's feed-forward is kept whole for a rising target and cut to a fifth
    // otherwise: with ka = 0.5, an acceleration of 1 gives 0.5 and one of -1 gives -0.1.
    const double accelerating = a > 0.0 ? 1.0 : 0.0;
    drive(*error, *target, g, {a, brakingGate(a, *ahead), g.ka * a * (0.2 + 0.8 * accelerating)},
          {kTolerance, true, 1.0}, *bandRatio, *enable,
          {accelerationIntegralDerivative, accelerationIntegral, brakingIntegralDerivative,
           brakingIntegral, mode, heldAcceleration, brakeLimiter, acceleratorLimiter, accelerator,
           brake});
}

// The horizon slope drives the braking term and the gate. The target acceleration serves only the
// fade.
extern "C" void driver_law_3(const double* error, const double* target, const double* ahead,
                             const double* targetAcceleration, const double* halfHorizonSlope,
                             const double* horizonSlope, const double* ka, const double* kp,
                             const double* ki, const double* kab, const double* kpb,
                             const double* kib, const double* bandRatio, const double* enable,
                             double* accelerationIntegralDerivative, double* accelerationIntegral,
                             double* brakingIntegralDerivative, double* brakingIntegral, int* mode,
                             int* heldAcceleration, int* unused1, int* unused2, double* accelerator,
                             double* brake) {
    const Gains g = gainsOf(ka, kp, ki, kab, kpb, kib);
    const double slope = *horizonSlope;
    // While the target falls over the full horizon, the accelerator follows the nearer
    // half-horizon slope instead.
    const double forward = slope < 0.0 ? g.ka * *halfHorizonSlope : g.ka * slope;
    drive(*error, *target, g, {slope, brakingGate(slope, *ahead), forward},
          {kTolerance, false, fadeOf(*targetAcceleration, slope)}, *bandRatio, *enable,
          {accelerationIntegralDerivative, accelerationIntegral, brakingIntegralDerivative,
           brakingIntegral, mode, heldAcceleration, unused1, unused2, accelerator, brake});
}

// The target acceleration and half-horizon slope are ignored. A falling target gives the
// accelerator no feed-forward, and there is no fade.
extern "C" void driver_law_4(const double* error, const double* target, const double* ahead,
                             const double*, const double*, const double* horizonSlope,
                             const double* ka, const double* kp, const double* ki,
                             const double* kab, const double* kpb, const double* kib,
                             const double* bandRatio, const double* enable,
                             double* accelerationIntegralDerivative, double* accelerationIntegral,
                             double* brakingIntegralDerivative, double* brakingIntegral, int* mode,
                             int* heldAcceleration, int* unused1, int* unused2, double* accelerator,
                             double* brake) {
    const Gains g = gainsOf(ka, kp, ki, kab, kpb, kib);
    const double slope = *horizonSlope;
    const double forward = slope < 0.0 ? 0.0 : g.ka * slope;
    drive(*error, *target, g, {slope, brakingGate(slope, *ahead), forward},
          {kCoarseTolerance, false, 1.0}, *bandRatio, *enable,
          {accelerationIntegralDerivative, accelerationIntegral, brakingIntegralDerivative,
           brakingIntegral, mode, heldAcceleration, unused1, unused2, accelerator, brake});
}

// Computes derivatives only; the caller integrates rate and output. At rest the output settles at
// gain times u. With u = 3, gain 2, w = 10 and both states at 0, the rate derivative is 6 * 10 *
// 10 = 600.
extern "C" void second_order_filter(const double* u, const double* w, const double* gain,
                                    const double* damping, double* rateDerivative,
                                    const double* rate, double* outputDerivative,
                                    const double* output) {
    *rateDerivative = ((*gain * *u - *output) * *w - 2.0 * *damping * *rate) * *w;
    *outputDerivative = *rate;
}
