// CONS0: constant. Its value is read straight into its slot.
#include "checkonly.h"

extern "C" void cons0_check(const int*, double*) {}
