// EBCT00: electrical current sensor.
#include "ebct00.h"
#include "submodel.h"

extern "C" void ebct00_check(const int* instance, double*, double*) {
    kvn::SubmodelCheck("EBCT00", *instance).finish();
}

// The current leaves with the opposite sign, 5 A in giving -5 A out, and the gain plays no part.
extern "C" void ebct00_calc(const int*, const double*, const double* currentIn, double* currentOut,
                            const double*) {
    *currentOut = -*currentIn;
}
