// MUL00: signal product. Its equations are written into the model code.
#include "checkonly.h"

extern "C" void mul00_check(const int*) {}
