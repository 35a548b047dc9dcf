// SPLT1: a connector whose relations the model code writes as inline statements.
#include "transmissioncheckonly.h"

extern "C" void splt1_check(const int*) {}
