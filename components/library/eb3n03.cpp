// EB3N03: three-port electrical node. Its equations are written into the model code.
#include "checkonly.h"

extern "C" void eb3n03_check(const int*) {}
