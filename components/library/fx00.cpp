// FX00: expression block y = f(x).
#include "fx00.h"
#include "expressionblock.h"

namespace {

// With a single variable, fx00_calc can pass its pointer x straight on as the array of values.
const char* const kNames[] = {"x"};

} // namespace

extern "C" void fx00_check(const int* instance, char** tp, int* is) {
    kvn::compileBlockExpression("FX00", *instance, tp[0], 1, kNames, is);
}

extern "C" void fx00_calc(const int* instance, double* y, const double* x, char** tp,
                          const int* is) {
    kvn::evaluateBlockExpression("FX00", *instance, tp[0], is, x, y);
}
