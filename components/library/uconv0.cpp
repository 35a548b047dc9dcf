// UCONV0: unit conversion of a signal. Its check asks the units service for the factor and
// offset from the first text parameter's unit to the second's; the model code then computes
// output = input * rs[0] + rs[1].
#include "checkonly.h"
#include "submodel.h"

extern "C" void uconv0_check(const int* instance, char** tp, double* rs) {
    kvn::SubmodelCheck check("UCONV0", *instance);
    // The service has printed why it cannot convert.
    if (!GetConvFactUnitToUnit(tp[0], tp[1], &rs[0], &rs[1])) check.fail("%s", "");
    check.finish();
}
