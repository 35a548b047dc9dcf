// SSINK: signal sink. Its equations are written into the model code.
#include "checkonly.h"

extern "C" void ssink_check(const int*) {}
