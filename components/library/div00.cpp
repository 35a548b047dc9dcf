// DIV00: signal divider. A zero denominator (or one that is not a number) gives the largest
// value the library uses, signed by the numerator, after the reaction of the evaluation-error
// level read at the check.
#include "div00.h"
#include "submodel.h"

#include <cmath>

namespace {

constexpr double kDivisionByZero = 1.7976931348623156e+305;

} // namespace

extern "C" void div00_check(const int* instance, int* is) {
    kvn::SubmodelCheck check("DIV00", *instance);
    is[0] = expgetquieteval();
    check.finish();
}

extern "C" void div00_calc(const int* instance, const double* denominator, double* output,
                           const double* numerator, const int* is) {
    if (*denominator != 0.0 && !std::isnan(*denominator)) {
        *output = *numerator / *denominator;
        return;
    }
    kvn::evaluationFailed("DIV00", *instance, is[0],
                          "\n\nEvaluation error : attempt to divide by zero.\n");
    *output = *numerator > 0.0 ? kDivisionByZero : -kDivisionByZero;
}
