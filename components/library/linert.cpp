/*
 * Computes the acceleration of a body under a force with viscous, windage and dry friction.
 * Without dry friction it is a direct formula. Otherwise *motion (1, -1 or 0 for rest) selects the
 * friction's direction; it changes only in initialising evaluations, and in between raise signals
 * when velocity or force no longer fits the held state.
 */
#include "linert.h"

#include "kvnutils.h"

namespace {

void raise(bool condition) {
    int changed = condition ? 1 : 0;
    RaiseDiscon(&changed);
}

} // namespace

extern "C" void linert(const double* mass, const double* force, const double* viscous,
                       const double* coulomb, double* stiction, const double* windage,
                       double* positionDerivative, double* velocity, double* acceleration,
                       int* motion) {
    const int phase = GetDisconPhase();
    const double m = *mass, f = *force, cv = *viscous, cw = *windage;
    double& v = *velocity;
    if (*coulomb == 0.0 && *stiction == 0.0) {
        double acc = f - cv * v;
        // v * v loses the sign of v, so the windage term is given the sign that opposes the
        // motion.
        acc += v >= 0.0 ? -cw * v * v : cw * v * v;
        *acceleration = m != 0.0 ? acc / m : acc;
        *positionDerivative = v;
        return;
    }
    // A reversal found at a restart stops the body, so that the next state starts at rest.
    if (phase == KVN_EVAL_INITIALISING && !isfirstcall()) {
        // With zero mass, stiction is raised to the force, so the strict test below finds no
        // breakaway and the body stays at rest.
        if (*motion == 1 && v < 0.0) {
            v = 0.0;
            if (m == 0.0 && f > *stiction) *stiction = f;
        } else if (*motion == -1 && v > 0.0) {
            v = 0.0;
            if (m == 0.0 && -f > *stiction) *stiction = -f;
        }
    }
    // At rest the force must exceed stiction: a force of exactly 5 against a stiction of 5 does
    // not move the body.
    const bool forward = v > 0.0 || (v == 0.0 && f > *stiction);
    const bool backward = v < 0.0 || (v == 0.0 && -f > *stiction);
    if (phase == KVN_EVAL_INITIALISING) *motion = forward ? 1 : backward ? -1 : 0;
    double acc = 0.0;
    switch (*motion) {
    case 1:
        acc = f - *coulomb - cv * v - cw * v * v;
        raise(!forward);
        break;
    case -1:
        acc = f + *coulomb - cv * v + cw * v * v;
        raise(!backward);
        break;
    default:
        raise(forward || backward);
        break;
    }
    // With zero mass the net force is left undivided.
    if (*motion != 0 && m != 0.0) acc /= m;
    *acceleration = acc;
    *positionDerivative = v;
}
