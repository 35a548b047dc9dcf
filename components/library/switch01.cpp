// SWITCH01: switch between two inputs. A control that is not a number counts as below the
// threshold.
#include "switch01.h"
#include "submodel.h"

extern "C" void switch01_check(const int* instance, double*, int*) {
    kvn::SubmodelCheck("SWITCH01", *instance).finish();
}

extern "C" void switch01_calc(const int*, double* output, const double* control,
                              const double* input1, const double* input2, const double* rp, int* is,
                              const int* flag) {
    const bool atOrAbove = *control >= rp[0];
    if (*flag == KVN_EVAL_INITIALISING) is[0] = atOrAbove ? -1 : 1;
    int crossed;
    if (is[0] == -1) {
        *output = *input1;
        crossed = !atOrAbove;
    } else {
        *output = *input2;
        crossed = atOrAbove;
    }
    RaiseDiscon(&crossed);
}
