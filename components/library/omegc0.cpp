// OMEGC0: angular-velocity node. Its equations are written into the model code.
#include "checkonly.h"

extern "C" void omegc0_check(const int*) {}
