/*
 * Turns penetration and velocity into a contact force, choosing the force law by a held contact
 * state rather than by the current sign of the penetration.
 */
#include "endst1hertz.h"

#include "kvnutils.h"

#include <cmath>

extern "C" void endst1hertz(const double* x, const double* v, const double* k, const double* c,
                            const double* x0, const double* E, const double* nu, const double* R,
                            const int* hertz, double* F, double* kH, int* state) {
    const double penetration = *x;
    if (GetDisconPhase() == KVN_EVAL_INITIALISING) *state = penetration >= 0.0 ? 0 : -1;
    int crossed;
    if (*state == -1) {
        *F = 0.0;
        *kH = 0.0;
        crossed = penetration >= 0.0;
    } else {
        // The factor starts at 0, so a fast impact causes no force step, and reaches 0.63 at
        // penetration x0.
        const double damping =
            penetration >= 0.0 ? (1.0 - std::exp(-penetration / *x0)) * *c * *v : 0.0;
        if (*hertz == 0) {
            *F = *k * penetration + damping;
            *kH = 0.0;
        } else {
            // Equal materials halve the modulus term and equal spheres halve R in the Hertz
            // formula.
            const double reduced = *E / (2.0 * (1.0 - *nu * *nu));
            const double magnitude = std::fabs(penetration);
            *kH = 4.0 / 3.0 * reduced * std::sqrt(*R / 2.0) * std::sqrt(magnitude);
            // Two springs of no stiffness in series have none.
            const double sum = *k + *kH;
            const double series = sum != 0.0 ? *k * *kH / sum : 0.0;
            *F = series * magnitude + damping;
        }
        crossed = penetration < 0.0;
    }
    RaiseDiscon(&crossed);
}
