// TRANS0: signal transmitter.
#include "trans0.h"
#include "submodel.h"

// There are no parameters to test, so the check only runs its closing step.
extern "C" void trans0_check(const int* instance) {
    kvn::SubmodelCheck("TRANS0", *instance).finish();
}

extern "C" void trans0_calc(const int*, double* output, const double* input) {
    *output = *input;
}
