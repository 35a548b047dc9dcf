// FXY0: expression block z = f(x, y).
#include "fxy0.h"
#include "expressionblock.h"

namespace {

// The order matters: fxy0_calc must fill its values as x, then y, although y comes first in its
// own parameter list.
const char* const kNames[] = {"x", "y"};

} // namespace

extern "C" void fxy0_check(const int* instance, char** tp, int* is) {
    kvn::compileBlockExpression("FXY0", *instance, tp[0], 2, kNames, is);
}

extern "C" void fxy0_calc(const int* instance, const double* y, double* z, const double* x,
                          char** tp, const int* is) {
    const double values[] = {*x, *y};
    kvn::evaluateBlockExpression("FXY0", *instance, tp[0], is, values, z);
}
