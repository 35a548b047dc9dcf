/*
 * Converts the angle to radians in a local copy, leaving the caller's value in degrees, and passes
 * it to park_direct.
 */
#include "emddpt01.h"

#include "park.h"
#include "submodel.h"

// Nothing to test.
extern "C" void emddpt01_check(const int*) {}

extern "C" void emddpt01_calc(const int*, const double* angle, double* zero, double* q, double* d,
                              const double* a, const double* b, const double* c) {
    const double theta = *angle * kvn::kDegreeToRadian;
    park_direct(&theta, a, b, c, d, q, zero);
}
