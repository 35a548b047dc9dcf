/*
 * Evaluates a signed square root that is linear near 0, and a rounding that sends halves upward.
 * The root's zone lives in the caller's region word: phase 0 chooses it, other phases keep using
 * its formula even after x has left it, and lsqrta passes that departure on through RaiseDiscon.
 */
#include "params/lsqrta.h"

#include "engine/discon.h"
#include "engine/dmessage.h"
#include "engine/kvnatexit.h"

#include <cmath>

namespace {

int zoneOf(double x, double xcrit) {
    if (x >= xcrit) return 1;
    if (x >= -xcrit) return 0;
    return -1;
}

} // namespace

double kvn::signedRootInPhase(double x, double xcrit, int& region, int phase, bool& changed) {
    if (!(xcrit > 0.0)) {
        msgerr("\nThe value of xcrit must be strictly positive\n");
        msgerr("xcrit = %g", xcrit);
        msgerr("\nTerminating program.\n");
        terminaterun(1);
    }
    // A zone word that names no zone is chosen afresh, as in an initialising evaluation.
    if (phase == 0 || region < -1 || region > 1) region = zoneOf(x, xcrit);
    switch (region) {
    case 1:
        changed = x < xcrit;
        // The absolute value keeps a held zone computable past 0: region 1 with x = -4 gives 2 and
        // sets changed.
        return std::sqrt(std::fabs(x));
    case 0:
        changed = !(x >= -xcrit && x < xcrit);
        return x / std::sqrt(xcrit);
    default:
        changed = x >= -xcrit;
        return -std::sqrt(std::fabs(x));
    }
}

extern "C" double lsqrta(const double* x, const double* xcrit, int* region) {
    bool changed = false;
    double value = kvn::signedRootInPhase(*x, *xcrit, *region, GetDisconPhase(), changed);
    // RaiseDiscon is called on every evaluation, with 0 while the zone still holds.
    int raised = changed ? 1 : 0;
    RaiseDiscon(&raised);
    return value;
}

extern "C" double roundhalfup(const double* x) {
    double up = std::ceil(*x);
    return up - *x <= 0.5 ? up : std::floor(*x);
}
