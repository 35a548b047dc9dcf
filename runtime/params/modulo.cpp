/*
 * Wraps a shifted value into a half-open range by subtracting a whole number of ranges. The count
 * lives in the caller's counter, so the result stays continuous between initialising evaluations;
 * modulo turns a refusal into a message and a value outside the range into a raised discontinuity.
 */
#include "params/modulo.h"

#include "engine/discon.h"
#include "engine/dmessage.h"

#include <cmath>

kvn::ModuloResult kvn::wrapModulo(double x, double offset, double low, double high, double& counter,
                                  int phase, bool firstCall) {
    const ModuloResult refused{x, false, true};
    double range = high - low;
    double shifted = x + offset;
    if (!std::isfinite(shifted) || !std::isfinite(low) || !std::isfinite(range)) return refused;
    if (!(range > 0.0)) return {x, false, false};
    // Work goes on in a copy, so that a refusal leaves the counter as it was.
    double held = counter;
    if (firstCall) held = std::trunc(shifted / range);
    if (phase == 0) {
        // One division finds the count; rounding can leave the value one range off.
        held = std::floor((shifted - low) / range);
        if (!std::isfinite(held)) return refused;
        if (shifted - range * held >= high)
            held += 1.0;
        else if (shifted - range * held < low)
            held -= 1.0;
    }
    if (!std::isfinite(held)) return refused;
    counter = held;
    // For [0, 360), x = 370 in phase 0 gives count 1 and value 10. If x then falls to 350 with the
    // count held, the value is -10 and outside is set.
    double y = shifted - range * held;
    return {y, !(y >= low && y < high), false};
}

extern "C" double modulo(const double* x, const double* offset, const double* low,
                         const double* high, double* counter) {
    kvn::ModuloResult result =
        kvn::wrapModulo(*x, *offset, *low, *high, *counter, GetDisconPhase(), isfirstcall() != 0);
    if (result.refused) {
        msgerr("\nmodulo : unable to wrap %g with offset %g into [%g, %g).\n", *x, *offset, *low,
               *high);
        return result.value;
    }
    int changed = result.outside ? 1 : 0;
    RaiseDiscon(&changed);
    return result.value;
}
