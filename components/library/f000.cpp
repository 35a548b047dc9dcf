// F000: force source. Its value is read straight into its slot.
#include "checkonly.h"

extern "C" void f000_check(const int*, double*) {}
