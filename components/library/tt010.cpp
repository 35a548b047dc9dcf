// TT010: torque transducer (rp: offset and gain). Its equation is written into the model code.
#include "checkonly.h"

extern "C" void tt010_check(const int*, double*) {}
