// Zero-order hold. A stabilising or consistent-starting-values run takes no samples and
// registers no event: it only keeps the held value up to date when time reaches the next
// sample.
#include "zohold.h"
#include "submodel.h"

namespace {

// The first sample instant when a stabilising run precedes the dynamic run at the same start.
double firstStabilisingSample(double t, double period, double offset) {
    if (offset <= 0.0) return t;
    return offset <= period ? t + offset - period : t + offset;
}

double firstSample(double t, double period, double offset) {
    return offset <= 0.0 ? t + period : t + offset;
}

} // namespace

extern "C" int zohold_sample(const double* input, const double* period, const double* offset,
                             const double* t, double* next, double* held) {
    if (isfirstcall() && initnec()) {
        *held = *input;
        if (staborcs()) {
            *next = firstStabilisingSample(*t, *period, *offset);
            return 0;
        }
        int sampled = 0;
        if (getprerunphase() == 0) {
            *next = firstSample(*t, *period, *offset);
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
        *next += *period;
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
        *next += *period;
        *held = *input;
    }
    RegisterTimeDiscon(next);
    return *held;
}
