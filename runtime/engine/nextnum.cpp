/*
 * Finds the neighbouring double by arithmetic alone: nextnum works on the magnitude of x, steps
 * slightly too far, then shrinkTowards bisects back to the adjacent value and the sign is
 * restored. The two gaps used for the step are measured by nextnuminit, which nextnum calls
 * itself.
 */
#include "engine/nextnum.h"

#include <cfloat>
#include <cmath>

namespace {

bool initialised = false;
double epsilon = 0.0;     // 2^-52: the gap above 1
double epsilonDown = 0.0; // 2^-53: the gap below 1
constexpr double kSmallestNormal = DBL_MIN;

// Moves y towards a while the midpoint still lies strictly between them.
double shrinkTowards(double a, double y) {
    // For a = 1.5 the first guess rounds to 1.5 + 2^-51; one halving gives 1.5 + 2^-52, and the
    // next midpoint rounds back to 1.5, which ends the loop.
    for (;;) {
        volatile double mid = (a + y) / 2.0;
        bool between = (a < y) ? (a < mid && mid < y) : (y < mid && mid < a);
        if (!between) return y;
        y = mid;
    }
}

} // namespace

extern "C" void nextnuminit(void) {
    if (initialised) return;
    volatile double e = 1.0;
    volatile double sum = 1.0 + e;
    while (sum > 1.0) {
        e = e / 2.0;
        sum = 1.0 + e;
    }
    // The loop stops at the first e lost in rounding, 2^-53, so doubling recovers the last one
    // that counted.
    epsilon = 2.0 * e;
    volatile double d = 1.0;
    volatile double difference = 1.0 - d;
    while (difference < 1.0) {
        d = d / 2.0;
        difference = 1.0 - d;
    }
    epsilonDown = 2.0 * d;
    initialised = true;
}

extern "C" double nextnum(double x, double target) {
    nextnuminit();
    if (std::isnan(x)) return x;
    double sign;
    bool upward;
    if (x > 0.0) {
        sign = 1.0;
        upward = target >= x;
    } else if (x == 0.0) {
        sign = target >= 0.0 ? 1.0 : -1.0;
        upward = true;
    } else {
        // Below zero, a smaller target means a larger magnitude.
        sign = -1.0;
        upward = target < x;
    }
    double a = std::fabs(x);
    if (std::isinf(a)) return upward ? x : sign * DBL_MAX;
    volatile double y;
    if (upward) {
        // The added term makes the step nonzero even when a is zero or subnormal.
        y = a * (1.0 + epsilon) + kSmallestNormal;
        for (int k = 2; y == a; ++k) y = (k * epsilon + 1.0) * a + k * kSmallestNormal;
    } else {
        y = a * (1.0 - epsilonDown) - kSmallestNormal;
        for (int k = 2; y == a; ++k) y = (1.0 - k * epsilonDown) * a - k * kSmallestNormal;
    }
    return sign * shrinkTowards(a, y);
}
