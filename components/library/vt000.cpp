// VT000: velocity transducer (rp: offset and gain). Its equation is written into the model code.
#include "checkonly.h"

extern "C" void vt000_check(const int*, double*) {}
