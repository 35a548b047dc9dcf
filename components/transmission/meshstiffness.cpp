/*
 * Computes the stiffness of a tooth mesh from one or two parabolic pair profiles, with its mean in
 * closed form; the caller keeps the zone between calls, so the branch stays fixed until an
 * initialising evaluation.
 */
#include "meshstiffness.h"

#include "kvnutils.h"

#include <cmath>

extern "C" double mesh_stiffness_profile(const double* x, const double* k1, const double* k2,
                                         const double* eps) {
    const double s = 2.0 * *x / *eps - 1.0;
    return (*k2 - *k1) * s * s + *k1;
}

extern "C" double mesh_stiffness(const double* p, const double* k1, const double* k2,
                                 const double* eps, const double* phi, int* zone) {
    const double f = std::fmod(*p, 1.0);
    // With eps 1.6, two pairs carry below f = 0.6, one at f and the other a pitch further on.
    const double twoPairsBelow = *eps - 1.0;
    if (GetDisconPhase() == KVN_EVAL_INITIALISING) *zone = f < twoPairsBelow ? 1 : 0;
    double k;
    int crossed;
    if (*zone == 1) {
        const double second = f + 1.0;
        k = (mesh_stiffness_profile(&f, k1, k2, eps) +
             mesh_stiffness_profile(&second, k1, k2, eps)) *
            *phi;
        crossed = f >= twoPairsBelow;
    } else {
        k = mesh_stiffness_profile(&f, k1, k2, eps);
        crossed = f < twoPairsBelow;
    }
    RaiseDiscon(&crossed);
    return k;
}

extern "C" double mesh_stiffness_mean(const double* k1, const double* k2, const double* eps,
                                      const double* phi) {
    const double e = *eps, f = *phi;
    // Profile coordinate at x = 1, where single-pair contact ends; its cube comes from integrating
    // s squared.
    const double s = 2.0 / e - 1.0;
    return (2.0 * f * (e - 1.0) + 2.0 - e) * *k1 +
           (*k2 - *k1) * ((1.0 - f) * s * s * s + f) * e / 3.0;
}
