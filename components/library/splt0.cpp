// SPLT0: signal split. Its equations are written into the model code.
#include "checkonly.h"

extern "C" void splt0_check(const int*) {}
