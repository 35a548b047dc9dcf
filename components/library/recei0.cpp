// RECEI0: signal receiver. Its equations are written into the model code.
#include "checkonly.h"

extern "C" void recei0_check(const int*) {}
