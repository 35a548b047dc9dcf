// DRVTC0A: pass-through of the drive family.
#include "drvtc0a.h"
#include "submodel.h"

extern "C" void drvtc0a_check(const int* instance) {
    kvn::SubmodelCheck("DRVTC0A", *instance).finish();
}

extern "C" void drvtc0a_calc(const int*, const double* input, double* output) {
    *output = *input;
}
