/*
 * Converts the angle to radians in a local copy, leaving the caller's value in degrees, and passes
 * it to park_reverse.
 */
#include "emdrpt01.h"

#include "park.h"
#include "submodel.h"

// Nothing to test.
extern "C" void emdrpt01_check(const int*) {}

extern "C" void emdrpt01_calc(const int*, const double* angle, double* c, double* b, double* a,
                              const double* d, const double* q, const double* zero) {
    const double theta = *angle * kvn::kDegreeToRadian;
    park_reverse(&theta, a, b, c, d, q, zero);
}
