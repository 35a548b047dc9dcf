// TRIG0: hysteresis trigger.
#include "trig0.h"
#include "submodel.h"

extern "C" void trig0_check(const int* instance, double* rp, int* ip, double* output) {
    kvn::SubmodelCheck check("TRIG0", *instance);
    if (!(rp[0] < rp[1]))
        check.fail("\nThe low input threshold value must be "
                   "less than the high input threshold value\n");
    check.range(ip[0], 1, 2, "intitial output value");
    check.finish();
    *output = ip[0] == 1 ? rp[2] : rp[3];
}

extern "C" void trig0_calc(const int*, double* output, const double* input, const double* rp,
                           const int*, const int* flag) {
    if (*flag == KVN_EVAL_INITIALISING) {
        if (*input >= rp[1]) *output = rp[3];
        if (*input <= rp[0]) *output = rp[2];
    }
    // With equal outputs there is nothing to switch: a crossing would only stall the run.
    int crossed = 0;
    if (rp[2] != rp[3]) crossed = *output != rp[3] ? *input >= rp[1] : *input <= rp[0];
    RaiseDiscon(&crossed);
}
