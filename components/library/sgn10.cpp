// SGN10: sign change. Its equations are written into the model code.
#include "checkonly.h"

extern "C" void sgn10_check(const int*) {}
