// EBES11: electrical basic element. Its equations are written into the model code.
#include "checkonly.h"

extern "C" void ebes11_check(const int*) {}
