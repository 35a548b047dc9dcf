// GA00: gain (rp: gain). Its equation is written into the model code.
#include "checkonly.h"

extern "C" void ga00_check(const int*, double*) {}
