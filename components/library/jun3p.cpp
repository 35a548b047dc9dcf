// JUN3P: signal junction, output = input 1 + input 2. Its equations are written into the model
// code.
#include "checkonly.h"

extern "C" void jun3p_check(const int*) {}
