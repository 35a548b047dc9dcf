/*
 * Limits a value on a branch picked at initialisation and then held, so later crossings are
 * reported without switching branch.
 */
#include "engine/dlimit.h"

#include "engine/discon.h"

namespace {

void report(bool changed) {
    int flag = changed ? 1 : 0;
    RaiseDiscon(&flag);
}

} // namespace

extern "C" double dlimit(const double* x, const double* lower, const double* upper, int* state) {
    if (GetDisconPhase() == KVN_EVAL_INITIALISING) {
        if (*x >= *upper) {
            *state = 1;
            return *upper;
        }
        if (*x > *lower) {
            *state = 0;
            return *x;
        }
        *state = -1;
        return *lower;
    }
    switch (*state) {
    case 1:
        report(*x < *upper);
        return *upper;
    case 0:
        report(*x >= *upper || *x <= *lower);
        // Deliberately unclipped: with limits 0 and 1, x = 1.2 reports a change yet returns 1.2
        // until an initialising call sets state to 1.
        return *x;
    default:
        report(*x > *lower);
        return *lower;
    }
}
