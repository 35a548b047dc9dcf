// INT0: integrator of a signal.
#include "int0.h"

extern "C" void int0_check(const int*, double*, double*) {}

// The state itself plays no part: gain 2 and input 3 give a derivative of 6 at any state.
extern "C" void int0_calc(const int*, const double*, double* derivative, const double* input,
                          const double* rp) {
    *derivative = rp[0] * *input;
}
