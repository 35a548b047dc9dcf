/*
 * Keeps one compiled expression per block: the check turns the text into a handle in is[0], and
 * each evaluation works from that handle, so the check has to run first.
 */
#include "expressionblock.h"
#include "submodel.h"

namespace kvn {

void compileBlockExpression(const char* type, int instance, const char* text, int count,
                            const char* const* names, int* is) {
    SubmodelCheck check(type, instance);
    is[0] = expinit(text, count, names);
    // The handle -1 marks a text that did not compile.
    if (is[0] == -1) check.fail("Cannot interpret expression '%s'\n", text);
    check.finish();
}

void evaluateBlockExpression(const char* type, int instance, const char* text, const int* is,
                             const double* values, double* result) {
    if (!expeval(&is[0], values, result))
        evaluationFailed(type, instance, expgetquieteval(), "Please check expression '%s'\n", text);
}

} // namespace kvn
