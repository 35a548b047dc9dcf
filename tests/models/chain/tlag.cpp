/*
 * Rejects a lag whose input kind is not step and computes the lag's derivative.
 */
#include "tlag.h"

#include "kvnutils.h"

#include <cstring>

extern "C" void tlag_check(const int* instance, char** tp) {
    if (tp && std::strcmp(tp[0], "step") != 0)
        kvn::fatalf("\nThe input of TLAG instance %d is '%s'; only step is known.\n"
                    "\nFatal error in TLAG instance %d.\n",
                    *instance, tp[0], *instance);
}

// With a null input, rp[0] is read instead; rate and dx receive the same value.
extern "C" void tlag_calc(const int*, const double* input, const double* x, double* rate,
                          double* dx, const double* rp) {
    *rate = (input ? *input : rp[0]) - *x;
    *dx = *rate;
}
