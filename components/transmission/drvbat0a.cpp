// DRVBAT0A: the terminal voltage of a battery, a value of the data file that copies pass on.
#include "submodel.h"
#include "transmissioncheckonly.h"

extern "C" void drvbat0a_check(const int* instance, double*, double* voltage, double*, double*) {
    kvn::SubmodelCheck check("DRVBAT0A", *instance);
    if (!(*voltage >= 1.0e-6 && *voltage <= 1.0e6))
        check.fail("%s", "\nBattery terminal voltage (+) must be in range [1.0e-6, 1.0e6].\n");
    check.finish();
}
