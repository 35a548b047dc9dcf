// EBVT01: electrical voltage sensor, measured = (a - b - offset) x gain.
#include "ebvt01.h"
#include "submodel.h"

extern "C" void ebvt01_check(const int* instance, double*, double*, double*, double*) {
    kvn::SubmodelCheck("EBVT01", *instance).finish();
}

extern "C" void ebvt01_calc(const int*, const double* potentialB, double* measured,
                            const double* potentialA, double* voltage, const double* rp) {
    *voltage = *potentialA - *potentialB;
    *measured = (*voltage - rp[0]) * rp[1];
}
