// W000: angular-velocity source. Its two values are read straight into their slots.
#include "checkonly.h"

extern "C" void w000_check(const int*, double*, double*) {}
