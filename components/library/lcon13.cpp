// LCON13: linear node. Its equations are written into the model code.
#include "checkonly.h"

extern "C" void lcon13_check(const int*) {}
