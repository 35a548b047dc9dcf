/*
 * Computes z from the incoming derivatives before overwriting them, so the order of the
 * assignments matters.
 */
#include "tdiff.h"

extern "C" void tdiff_check(const int*) {}

extern "C" void tdiff_calc(const int*, double* dx0, double* dx1, const double* x0, const double* x1,
                           const double* x2, const double* a, const double* b, double* z) {
    *z = (*a * *dx0 - *b * *dx1) + *x2;
    *dx0 = -*x0;
    *dx1 = -*x1;
}
