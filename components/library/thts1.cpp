// THTS1: temperature source. Its value is read straight into its slot; a temperature at or
// below absolute zero cannot be.
#include "checkonly.h"
#include "submodel.h"

extern "C" void thts1_check(const int* instance, double* temperature) {
    kvn::SubmodelCheck check("THTS1", *instance);
    if (!(*temperature > -273.15)) check.fail("\ntemperature port 1 below absolute zero !\n");
    check.finish();
}
