// RCON00: rotary node. Its equations are written into the model code.
#include "checkonly.h"

extern "C" void rcon00_check(const int*) {}
