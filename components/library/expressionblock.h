// What the expression blocks FX00 and FXY0 share: the expression compiled once by the check,
// and the reaction to an evaluation that fails.
#ifndef KVN_EXPRESSIONBLOCK_H
#define KVN_EXPRESSIONBLOCK_H

namespace kvn {

// Compiles text over the named variables into is[0]; a text that does not compile ends the
// run with the type's fatal line.
void compileBlockExpression(const char* type, int instance, const char* text, int count,
                            const char* const* names, int* is);
// Evaluates is[0] at the values into result.
void evaluateBlockExpression(const char* type, int instance, const char* text, const int* is,
                             const double* values, double* result);

} // namespace kvn

#endif
