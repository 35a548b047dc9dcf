// TRDI0A: a connector whose relations the model code writes as inline statements.
#include "transmissioncheckonly.h"

extern "C" void trdi0a_check(const int*) {}
