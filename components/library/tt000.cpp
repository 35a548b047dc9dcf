// TT000: torque transducer (rp: offset and gain). Its equation is written into the model code.
#include "checkonly.h"

extern "C" void tt000_check(const int*, double*) {}
