#include "engine/pow_dd.h"

#include <cmath>

namespace {

// x^n for n >= 0 by repeated squaring: the largest power of two k <= n first, then the
// rest. Unsigned so that the magnitude of INT_MIN is representable.
double powerOf(double x, unsigned int n) {
    if (n == 0) return 1.0;
    double value = x;
    unsigned int k = 1;
    while (k <= n / 2) {
        value *= value;
        k *= 2;
    }
    return k < n ? value * powerOf(x, n - k) : value;
}

} // namespace

extern "C" double pow_dd(const double* a, const double* b) {
    if (*a == 0.0 && *b > 0.0) return 0.0;
    return std::pow(*a, *b);
}

extern "C" double pow_di(const double* x, const int* n) {
    if (*n >= 0) return powerOf(*x, static_cast<unsigned int>(*n));
    unsigned int magnitude = 0u - static_cast<unsigned int>(*n);
    return 1.0 / powerOf(*x, magnitude);
}
