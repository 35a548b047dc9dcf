// DRVN0A: a connector whose relations the model code writes as inline statements.
#include "transmissioncheckonly.h"

extern "C" void drvn0a_check(const int*) {}
