// Zero-order hold. A stabilising or consistent-starting-values run takes no samples and
// registers no event: it only keeps the held value up to date when time reaches the next
// sample.
#include "zohold.h"
#include "submodel.h"

#include "engine/dmessage.h"
#include "engine/sampleclocks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr const char* kHold = "a zero-order hold";

// An instant within this of t is t itself: the grid's instants are sums of periods, and an
// instant written as a decimal (13.01 s of a 0.005 s clock) may fall a rounding after it. One
// more than half a period on is the next instant, however coarsely the time resolves it.
double rounding(double t, double instant, double period) {
    return std::min(4.0 * std::numeric_limits<double>::epsilon() *
                        (std::abs(t) + std::abs(instant)),
                    0.5 * period);
}

[[noreturn]] void sampleClockStalled(double period, double t, const double* next,
                                     const char* block) {
    const std::string owner = kvn::sampleClockOwner(next, block);
    msgprint(stderr, "\n\nThe sample period %g of %s no longer moves the sample time %g.\n\n",
             period, owner.c_str(), t);
    terminaterun(1);
}

} // namespace

namespace kvn {

// Never within rounding of t, where a second sample would follow the first at once; a period
// the time cannot resolve ends the run rather than stall the clock.
double sampleInstantAfter(double t, double period, double due, const double* next,
                          const char* block) {
    while (due - t <= rounding(t, due, period)) {
        const double later = due + period;
        if (!(later > due)) sampleClockStalled(period, t, next, block);
        due = later;
    }
    return due;
}

} // namespace kvn

namespace {

// The first sample instant when a stabilising run precedes the dynamic run at the same start.
double firstStabilisingSample(double t, double period, double offset) {
    if (offset <= 0.0) return t;
    return offset <= period ? t + offset - period : t + offset;
}

double firstSample(double t, double period, double offset, const double* next) {
    return kvn::sampleInstantAfter(t, period, offset <= 0.0 ? t + period : t + offset, next, kHold);
}

// The next sample after the one taken at t. A clock found more than a period behind the time
// moves at once to the first instant of its grid after t, where one period per sample would
// take a sample at every restart until it caught up; one so far behind that the catch-up
// overflows cannot go on.
void advance(double t, double period, double* next) {
    double due = *next + period;
    if (due <= t) {
        const double periods = std::ceil((t - due) / period);
        if (!std::isfinite(periods)) sampleClockStalled(period, t, next, kHold);
        due += periods * period;
    }
    *next = kvn::sampleInstantAfter(t, period, due, next, kHold);
}

} // namespace

extern "C" int zohold_sample(const double* input, const double* period, const double* offset,
                             const double* t, double* next, double* held) {
    // A run from old final values away from its record's time starts its clock here, but
    // keeps the record's held value until its first sample.
    if (isfirstcall() && kvnClocksStartAtStart()) {
        if (initnec()) *held = *input;
        if (staborcs()) {
            *next = firstStabilisingSample(*t, *period, *offset);
            return 0;
        }
        int sampled = 0;
        if (getprerunphase() == 0) {
            *next = firstSample(*t, *period, *offset, next);
            *held = *input;
            sampled = 1;
        }
        RegisterTimeDiscon(next);
        return sampled;
    }
    if (staborcs() && *t >= *next) {
        if (initnec()) *held = *input;
        return 0;
    }
    int sampled = 0;
    if (GetDisconPhase() == KVN_EVAL_INITIALISING && *t >= *next) {
        advance(*t, *period, next);
        *held = *input;
        sampled = 1;
    }
    RegisterTimeDiscon(next);
    return sampled;
}

extern "C" double zohold_hold(const double* input, const double* period, const double* offset,
                              const double* t, double* next, double* held) {
    if (isfirstcall()) {
        *held = *input;
        if (staborcs()) {
            *next = *offset <= 0.0 ? *t : *t + *offset - *period;
            return *held;
        }
        *next = firstSample(*t, *period, *offset, next);
    } else if (staborcs() && *t >= *next) {
        *held = *input;
        return *held;
    } else if (GetDisconPhase() == KVN_EVAL_INITIALISING && *t >= *next) {
        advance(*t, *period, next);
        *held = *input;
    }
    RegisterTimeDiscon(next);
    return *held;
}
