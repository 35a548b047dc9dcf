/*
 * Computes a step, a limited value and a sampled value, keeping what must last between evaluations
 * in doubles that the caller passes in.
 */
#include "testmodel.h"

namespace testmodel {

void stepInput(double* u, double* passed, double t, double stepTime) {
    // A time equal to stepTime already counts as passed.
    if (GetDisconPhase() == KVN_EVAL_INITIALISING) *passed = t >= stepTime ? 1.0 : 0.0;
    if (*passed == 0.0) RegisterTimeDiscon(&stepTime);
    *u = *passed;
}

void limiter(const double* x, double* limited, double* state, double lower, double upper) {
    int held = static_cast<int>(*state);
    *limited = dlimit(x, &lower, &upper, &held);
    *state = held;
}

void hold(const double* x, double* held, double* next, double t, double period) {
    if (CheckSampleTime(next)) {
        *held = *x;
        *next = t + period;
    }
}

} // namespace testmodel
