/*
 * Computes converter voltages, energies and space-vector sectors from the arguments alone, keeping
 * no state between calls. The drop voltage and the switching energy share one characteristic
 * lookup, which takes the current without its sign, and pass its failure on as 0.
 */
#include "sconv.h"

#include "kvnutils.h"

#include <cmath>

namespace {

// The characteristic of the temperature and the current's magnitude.
bool characteristicAt(const int* handle, double temperature, double current, double* result) {
    const double inputs[2] = {temperature, std::fabs(current)};
    return streval(handle, inputs, result) != 0;
}

} // namespace

extern "C" int sconv_drop_voltage(const int* option, const double* V0, const double* R,
                                  const double* Temp, const double* i, const int* handle,
                                  double* result) {
    if (*option == 1) {
        *result = std::fabs(*i) * *R + *V0;
        return 1;
    }
    if (*option == 2) return characteristicAt(handle, *Temp, *i, result) ? 1 : 0;
    // Another option reports success without writing result, so the caller's old value stays.
    return 1;
}

extern "C" int sconv_switching_energy(const int* option, const double* E, const double* Vref,
                                      const double* Iref, const double* U1, const double* U2,
                                      const double* Temp, const double* i, const int* handle,
                                      double* result) {
    // With E 0.01, Vref 500, Iref 100, U1 - U2 = 250 and i = -50, both ratios are one half and the
    // result is 0.0025.
    if (*option == 1) {
        *result = std::fabs(*i) * ((*U1 - *U2) * *E / *Vref) / *Iref;
        return 1;
    }
    if (*option == 2) {
        // Scaling must wait for a successful lookup, since result then holds the unscaled energy.
        if (!characteristicAt(handle, *Temp, *i, result)) return 0;
        *result = (*U1 - *U2) * *result / *Vref;
        return 1;
    }
    return 1;
}

extern "C" void sconv_svm_sector(const double* a, const double* b, const double* c, double* alpha,
                                 double* beta, double* first, double* second, int* sector) {
    const double s = std::sqrt(3.0);
    // No 2/3 factor is applied: the balanced set (1, -0.5, -0.5) gives alpha 1.5 and beta 0.
    const double al = -0.5 * *b + *a + -0.5 * *c;
    const double be = (s / 2.0) * *b - (s / 2.0) * *c;
    *alpha = al;
    *beta = be;
    // The origin also meets the first region's conditions, so without this exit it would be
    // reported as sector 1.
    if (al == 0.0 && be == 0.0) {
        *sector = 0;
        *first = 0.0;
        *second = 0.0;
        return;
    }
    // Twelve regions of 30 degrees, the first that holds wins (edges belong to both sides).
    struct Region {
        bool holds;
        double first, second;
    };
    // Neighbouring rows pair up into 60 degree sectors with the same two formulas. For alpha 1 and
    // beta 1 the first row fails, as 1.73 > 1, and the second holds: sector 2, components 0.423
    // and 1.155.
    const Region regions[12] = {
        {al >= 0 && be >= 0 && s * be <= al, al - be / s, 2 * be / s},
        {al >= 0 && be >= 0 && s * be >= al && s * al >= be, al - be / s, 2 * be / s},
        {al >= 0 && be >= 0 && s * al <= be, -al + be / s, be / s + al},
        {al <= 0 && be >= 0 && -al * s <= be, -al + be / s, be / s + al},
        {al <= 0 && be >= 0 && s * be >= -al && -al * s >= be, 2 * be / s, -al - be / s},
        {al <= 0 && be >= 0 && s * be <= -al, 2 * be / s, -al - be / s},
        {al <= 0 && be <= 0 && -be * s <= -al, -2 * be / s, -al + be / s},
        {al <= 0 && be <= 0 && -be * s >= -al && -al * s >= -be, -2 * be / s, -al + be / s},
        {al <= 0 && be <= 0 && -al * s <= -be, -al - be / s, al - be / s},
        {al >= 0 && be <= 0 && s * al <= -be, -al - be / s, al - be / s},
        {al >= 0 && be <= 0 && -be * s >= al && s * al >= -be, be / s + al, -2 * be / s},
        {al >= 0 && be <= 0 && -be * s <= al, be / s + al, -2 * be / s},
    };
    // A NaN component fails every row, and the loop then ends without writing sector, first or
    // second.
    for (int k = 0; k < 12; ++k) {
        if (!regions[k].holds) continue;
        *sector = k + 1;
        *first = regions[k].first;
        *second = regions[k].second;
        return;
    }
}
