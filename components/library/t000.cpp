// T000: torque source. Its value is read straight into its slot.
#include "checkonly.h"

extern "C" void t000_check(const int*, double*) {}
