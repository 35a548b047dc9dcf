#include "emdrpt01.h"

#include "park.h"
#include "submodel.h"

// Nothing to test.
extern "C" void emdrpt01_check(const int*) {}

extern "C" void emdrpt01_calc(const int*, double* angle, double* c, double* b, double* a,
                              const double* d, const double* q, const double* zero) {
    *angle *= kvn::kDegreeToRadian;
    park_reverse(angle, a, b, c, d, q, zero);
    *angle /= kvn::kDegreeToRadian;
}
