// FORC: force from a signal. Its equations are written into the model code.
#include "checkonly.h"

extern "C" void forc_check(const int*) {}
