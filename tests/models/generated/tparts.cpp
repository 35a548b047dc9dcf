/*
 * Small submodels that pair a check of parameters or start values with a calculation on values
 * reached through pointers. No state is kept here between calls: what must last, such as the
 * latch's level and call count, lies in the caller's memory. The vector types loop over the
 * caller's element count, which their checks test against the range 1 to 4.
 */
#include "tparts.h"

#include "kvnutils.h"
#include "submodel.h"

extern "C" void trate_check(const int* instance, double* rp) {
    kvn::SubmodelCheck check("TRATE", *instance);
    check.positive(rp[0], "\nThe rate constant must be positive\n");
    check.finish();
}

extern "C" void trate_calc(const int*, const double* u, const double* x, double* rate, double* dx,
                           const double* rp) {
    *rate = *u - rp[0] * *x;
    *dx = *rate;
}

extern "C" void tfan_check(const int* instance, const int* n, double*) {
    kvn::SubmodelCheck check("TFAN", *instance);
    check.range(*n, 1, 4, "number of elements");
    check.finish();
}

extern "C" void tfan_calc(const int*, const int* n, const double* x, double* vector,
                          const double* rp) {
    for (int i = 0; i < *n; ++i) vector[i] = rp[i] * *x;
}

extern "C" void tsum_check(const int* instance, const int* n) {
    kvn::SubmodelCheck check("TSUM", *instance);
    check.range(*n, 1, 4, "number of elements");
    check.finish();
}

extern "C" void tsum_calc(const int*, const int* n, const double* vector, const double* offset,
                          double* sum) {
    // A null offset means that none is connected and counts as 0. With elements 1.5 and 0.5 and no
    // offset the sum is 1.5 + 2 * 0.5 = 2.5.
    double total = offset ? *offset : 0.0;
    for (int i = 0; i < *n; ++i) total += (i + 1) * vector[i];
    *sum = total;
}

extern "C" void tgain_check(const int*, double*) {}

extern "C" double tgain_outputs(const int* instance, const double* input, const double* rp,
                                int* zero) {
    if (*zero != 0)
        kvn::fatalf("\nTGAIN instance %d was called with zero = %d.\n", *instance, *zero);
    // Left changed, so that a caller that does not reset it is found on the next call.
    *zero = 1;
    return rp[0] * *input;
}

extern "C" void tdouble_check(const int*) {}

extern "C" void tdouble_calc(const int*, const double* x, double* z) {
    *z = 2.0 * *x;
}

extern "C" void tint_check(const int*) {}

extern "C" void tint_calc(const int*, const double* z, double* dw) {
    *dw = *z;
}

extern "C" void tlatch_check(const int*, double*, int* is, double* level) {
    // Clears the call count and brings the start level to exactly 0 or 1, so 0.3 becomes 1.
    is[0] = 0;
    *level = *level != 0.0 ? 1.0 : 0.0;
}

extern "C" void tlatch_calc(const int*, const double* x, double* level, const double* rp, int* is,
                            int* flag) {
    ++is[0];
    int above = *x > rp[0] ? 1 : 0;
    if (*flag == KVN_EVAL_INITIALISING) {
        *level = above;
        return;
    }
    // The level is left alone here and changes only in an initialising evaluation. With threshold
    // 1, level 0 and x = 1.5, crossed is 1 on every such call until then; x equal to the threshold
    // counts as below.
    int crossed = above != (*level != 0.0) ? 1 : 0;
    RaiseDiscon(&crossed);
}
