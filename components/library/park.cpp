// The transforms keep the power: va ia + vb ib + vc ic = vd id + vq iq + v0 i0, so the d-q
// quantities have sqrt(3) times the magnitude of the phase RMS value.
#include "park.h"

#include "edrive.h"

#include <cmath>

using kvn::kThirdOfTurn;

extern "C" void park_direct(const double* angle, const double* a, const double* b, const double* c,
                            double* d, double* q, double* zero) {
    const double k = std::sqrt(2.0 / 3.0);
    const double z = std::sqrt(1.0 / 3.0);
    const double th = *angle;
    *d = k *
         (*a * std::cos(th) + *b * std::cos(th - kThirdOfTurn) + *c * std::cos(th + kThirdOfTurn));
    *q = k *
         (-*a * std::sin(th) - *b * std::sin(th - kThirdOfTurn) - *c * std::sin(th + kThirdOfTurn));
    *zero = z * (*a + *b + *c);
}

extern "C" void park_reverse(const double* angle, double* a, double* b, double* c, const double* d,
                             const double* q, const double* zero) {
    const double k = std::sqrt(2.0 / 3.0);
    const double h = std::sqrt(1.0 / 2.0);
    const double th = *angle;
    *a = k * (*d * std::cos(th) - *q * std::sin(th) + h * *zero);
    *b = k * (*d * std::cos(th - kThirdOfTurn) - *q * std::sin(th - kThirdOfTurn) + h * *zero);
    *c = k * (*d * std::cos(th + kThirdOfTurn) - *q * std::sin(th + kThirdOfTurn) + h * *zero);
}

extern "C" double* percent_difference(const double* a, const double* b, double* result) {
    *result = (*a - *b) / *a * 100.0;
    return result;
}
