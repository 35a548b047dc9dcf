// The expression registry: compiled expressions addressed by their index, evaluated with
// their first and second partial derivatives (built on first use), and released.
#ifndef KVN_BINARYTREERECORD_H
#define KVN_BINARYTREERECORD_H

#ifdef __cplusplus
extern "C" {
#endif

// Compiles the text over the n named variables (names checked when checkNames is set) into
// a new entry; the entry's index, or -1 after the compiler's message.
int CheckExpression(const char* text, int n, const char* const* names, int checkNames);

int expinit(const char* text, int n, const char* const* names);
// As expinit, the tree then replaced by its partial derivatives in the count 1-based
// directions, one after the other.
int expinitd(const char* text, int n, const char* const* names, const int* count,
             const int* directions);

// The value at the variable values (one per name, in the order given at compile time). A
// held branch that no longer fits its operands is raised as a discontinuity; the first
// evaluation of a tree (a new expression or derivative, a one-shot evaluation) chooses its
// branches whatever the phase. An invalid or released index ends the run.
double EvaluateExpression(int index, const double* values);
// 1 with the value in result, or 0 when a substitute stood in (the variable values are
// listed then, unless the quiet level is 2) or the index is invalid.
int expeval(const int* index, const double* values, double* result);
// The partial derivative in the 1-based direction, and the second one in two directions.
int expevald(const int* index, const int* direction, const double* values, double* result);
int expevald2(const int* index, const int* directions, const double* values, double* result);

// Quiet level of the evaluation messages, 0 to 2: 2 prints none and no variable listing;
// submodels choose their reaction to a failed evaluation from it.
int expsetquieteval(const int* level);
int expgetquieteval(void);

// Releases the entry for reuse; 0 for an invalid or released index.
int expfree(const int* index);
void FreeAllBinaryTrees(void);

#ifdef __cplusplus
}
#endif

#endif
