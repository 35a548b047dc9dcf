// JUN3M: signal junction, output = input 1 - input 2. Its equations are written into the model
// code.
#include "checkonly.h"

extern "C" void jun3m_check(const int*) {}
