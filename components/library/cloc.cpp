// CLOC: clock.
#include "cloc.h"

extern "C" void cloc_check(const int*) {}

// The output depends on time alone, so no state is kept.
extern "C" void cloc_calc(const int*, double* output, const double* t) {
    *output = *t;
}
