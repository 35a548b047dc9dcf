// EBZV01: zero-voltage source. Its value is read straight into its slot.
#include "checkonly.h"

extern "C" void ebzv01_check(const int*, double*) {}
