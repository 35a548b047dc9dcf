// SAT0: saturation. The limiter decides its branch by the evaluation phase itself, so the
// flag is not read.
#include "sat0.h"
#include "submodel.h"

extern "C" void sat0_check(const int* instance, double* rp, int*) {
    kvn::SubmodelCheck check("SAT0", *instance);
    checkvalue(rp[1] - rp[0], 1e-30, 1e30, "SAT0", *instance,
               "Maximum value - Minimum value must be +ve", 1);
    check.finish();
}

extern "C" void sat0_calc(const int*, double* output, const double* input, const double* rp,
                          int* is, int*) {
    *output = dlimit(input, &rp[0], &rp[1], &is[0]);
}
