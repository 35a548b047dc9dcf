#include "emddpt01.h"

#include "park.h"
#include "submodel.h"

// Nothing to test.
extern "C" void emddpt01_check(const int*) {}

extern "C" void emddpt01_calc(const int*, double* angle, double* zero, double* q, double* d,
                              const double* a, const double* b, const double* c) {
    *angle *= kvn::kDegreeToRadian;
    park_direct(angle, a, b, c, d, q, zero);
    *angle /= kvn::kDegreeToRadian;
}
