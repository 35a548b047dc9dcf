// DRVN0C: drive-library node. Its equations are written into the model code.
#include "checkonly.h"

extern "C" void drvn0c_check(const int*) {}
