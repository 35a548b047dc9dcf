/*
 * Gives one number's magnitude the sign of another by comparing with zero.
 */
#include "engine/d_sign.h"

#include <cmath>

extern "C" double d_sign(const double* a, const double* b) {
    double magnitude = std::fabs(*a);
    return *b >= 0.0 ? magnitude : -magnitude;
}
