// AT001: acceleration transducer (rp: offset and gain). Its equation is written into the model
// code.
#include "checkonly.h"

extern "C" void at001_check(const int*, double*) {}
