// Zero-order hold. A stabilising or consistent-starting-values run takes no samples and
// registers no event: it only keeps the held value up to date when time reaches the next
// sample.
#include "zohold.h"
#include "submodel.h"

#include <cmath>

namespace {

// The first sample instant when a stabilising run precedes the dynamic run at the same start.
double firstStabilisingSample(double t, double period, double offset) {
    if (offset <= 0.0) return t;
    return offset <= period ? t + offset - period : t + offset;
}

double firstSample(double t, double period, double offset) {
    return offset <= 0.0 ? t + period : t + offset;
}

// The next sample after the one taken at t. A clock found more than a period behind the time
// moves at once to the first instant of its grid after t, where one period per sample would
// take a sample at every restart until it caught up.
void advance(double t, double period, double* next) {
    *next += period;
    if (*next > t) return;
    *next += std::ceil((t - *next) / period) * period;
    if (*next <= t) *next += period;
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
            *next = firstSample(*t, *period, *offset);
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
        *next = firstSample(*t, *period, *offset);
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
