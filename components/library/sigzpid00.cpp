// SIGZPID00: sampled PID controller on the zero-order hold. The sum is not recomputed after
// the anti-windup correction of the integral term: the correction acts from the next sample.
#include "sigzpid00.h"
#include "submodel.h"
#include "zohold.h"

namespace {

enum ControllerType { kPID = 1, kPI = 2, kPD = 3, kP = 4 };
enum IntegrationMethod { kPreviousSample = 1, kCurrentSample = 2, kTrapezoidal = 3 };
enum AntiWindup { kUndoWhenLimited = 1, kUndoInLimitedDirection = 2, kBackCalculation = 3 };
constexpr int kLimitOutput = 2;

bool hasIntegral(int type) {
    return type == kPID || type == kPI;
}

bool hasDerivative(int type) {
    return type == kPID || type == kPD;
}

struct Gains {
    double kp, ki, kd, kaw, period, minimum, maximum;
};

// The values are matched by position, so the member order of Gains must stay that of rp.
Gains gainsOf(const double* rp) {
    return {rp[0], rp[1], rp[2], rp[3], rp[4], rp[5], rp[6]};
}

// The integral step of one sample by the integration method.
double integralStep(const Gains& g, int method, double current, double previous) {
    // With ki 2, period 0.1, previous 1 and current 3, the methods add 0.2, 0.6 and 0.4 in the
    // order of the enumeration.
    const double c = g.ki * g.period;
    if (method == kPreviousSample) return c * previous;
    if (method == kCurrentSample) return c * current;
    return c * 0.5 * (current + previous);
}

// Needs the unlimited sum u and an integral that already contains step, because undoing means
// subtracting that step again.
void antiWindup(const Gains& g, int method, double u, double step, double* integral,
                int* lastSide) {
    if (method == kUndoWhenLimited) {
        if (u > g.maximum || u < g.minimum) *integral -= step;
    } else if (method == kUndoInLimitedDirection) {
        // The step is undone when u is outside the limits now, or when the last sample was outside
        // and the step still pushes that way. lastSide must be read here before the line below
        // replaces it.
        if (u > g.maximum || (*lastSide == 1 && step > 0.0) || u < g.minimum ||
            (*lastSide == -1 && step < 0.0))
            *integral -= step;
        *lastSide = u > g.maximum ? 1 : u >= g.minimum ? 0 : -1;
    } else {
        // With maximum 10, u 12 and kaw 0.5 the integral drops by 1; the excess is not multiplied
        // by the period.
        if (u > g.maximum) *integral -= (u - g.maximum) * g.kaw;
        if (u < g.minimum) *integral -= (u - g.minimum) * g.kaw;
    }
}

} // namespace

extern "C" void sigzpid00_check(const int* instance, double* rp, int* ip, int* is, double*, double*,
                                double*, double*) {
    kvn::SubmodelCheck check("SIGZPID00", *instance);
    const Gains g = gainsOf(rp);
    const int type = ip[0];
    // A zero period would register the same sample for ever and divide the derivative by 0.
    if (!(g.period > 0.0)) check.fail("\nSample period (%le) cannot be negative.", g.period);
    // The negated comparison also refuses a NaN, which a test for kp < 0 would let through.
    if (!(g.kp >= 0.0)) check.fail("Proportional gain (%le) must not be negative.\n", g.kp);
    if (hasIntegral(type) && !(g.ki >= 0.0))
        check.fail("Integral gain (%le) must not be negative.\n", g.ki);
    if (hasDerivative(type) && !(g.kd >= 0.0))
        check.fail("Derivative gain (%le) must not be negative.\n", g.kd);
    // The limits matter only when limiting is on, so an unlimited controller may leave them in any
    // order.
    if (ip[2] == kLimitOutput && !(g.minimum < g.maximum))
        check.fail("Minimum permitted output value (%le) must be lower than maximum permitted "
                   "output value (%le).\n",
                   g.minimum, g.maximum);
    check.range(type, 1, 4, "controller type");
    check.range(ip[1], 1, 3, "integration method");
    check.range(ip[2], 1, 2, "limit output");
    check.range(ip[3], 1, 3, "anti windup method");
    check.finish();
    // Clearing the flag makes the first registered sample of the run take the start-up branch in
    // the calculation.
    is[0] = 0;
}

extern "C" void sigzpid00_calc(const int*, double* output, const double* error, double* integral,
                               double* proportional, double* derivative, double* nextSample,
                               double* currentSample, double* previousSample, const double* rp,
                               const int* ip, int* is, const int*, const double* t) {
    const Gains g = gainsOf(rp);
    const int type = ip[0];
    const double offset = 0.0;
    double sample = *currentSample;
    // Without a new sample the function leaves here, which is what holds the output and the three
    // terms between instants.
    if (!zohold_sample(error, &g.period, &offset, t, nextSample, &sample)) return;
    *previousSample = *currentSample;
    *currentSample = sample;
    *proportional = g.kp * *currentSample;
    *derivative = hasDerivative(type) ? (*currentSample - *previousSample) * g.kd / g.period : 0.0;
    // The first sample has no real predecessor: the derivative is dropped to avoid a kick, and a
    // previous value of 0 means the previous-sample method adds nothing while the trapezoidal one
    // adds half a step.
    if (is[0] == 0 && initnec()) {
        is[0] = 1;
        *derivative = 0.0;
        *previousSample = 0.0;
    }
    double step = 0.0;
    if (hasIntegral(type)) {
        step = integralStep(g, ip[1], *currentSample, *previousSample);
        *integral += step;
    } else {
        *integral = 0.0;
    }
    double u = *proportional + *integral + *derivative;
    if (ip[2] == kLimitOutput) {
        // This must precede the clamping, since a u already cut to its limit would show no excess
        // to correct.
        if (hasIntegral(type)) antiWindup(g, ip[3], u, step, integral, &is[1]);
        if (u > g.maximum) u = g.maximum;
        if (u < g.minimum) u = g.minimum;
    }
    *output = u;
}
