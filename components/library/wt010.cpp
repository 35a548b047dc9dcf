// WT010: angular-velocity transducer (rp: offset and gain). Its equation is written into the model
// code.
#include "checkonly.h"

extern "C" void wt010_check(const int*, double*) {}
