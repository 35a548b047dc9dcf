#include "eb4n04.h"

// Nothing to test.
extern "C" void eb4n04_check(const int*) {}

extern "C" void eb4n04_calc(const int*, double*, double*, double*, double*) {}
