// TORQC: a connector whose relations the model code writes as inline statements.
#include "transmissioncheckonly.h"

extern "C" void torqc_check(const int*) {}
