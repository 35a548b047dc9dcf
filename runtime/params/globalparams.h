// The global parameters: named real, integer and text values shared by every submodel
// parameter of a model, read once, on first need, from the declared master file, the
// model's .gp file and its .gp2 file (the first definition of a name wins).
#ifndef KVN_GLOBALPARAMS_H
#define KVN_GLOBALPARAMS_H

#ifdef __cplusplus
extern "C" {
#endif

// The real and integer parameters (integers stored as doubles, unrounded), in the order of
// their definition; valid until the table next changes.
const double* GetGlobalParamValues(int* count);
const char* const* GetGlobalParamNames(int* count);
int GetNumberOfGlobalParams(void);
// The value of the text parameter of exactly that name, or null.
const char* GetTextGlobalParamValue(const char* name);

// Compiles the text over the real and integer parameters and evaluates it once: 1 with the
// value, or 0 after a message (nothing printed for no text).
int EvalGlobalParamExpression(const char* text, double* value);

int CopyGlobalParamValues(const double* values, int n);
int ChangeOrAddRealGlobalParamValue(const char* name, double value, int add);
int ChangeOrAddIntegerGlobalParamValue(const char* name, int value, int add);
int ChangeOrAddTextGlobalParamValue(const char* name, const char* value, int add);
void DeclareMasterGPsToBeRead(const char* name, const char* suffix);
int kvnReadGlobalParamsFromCharArrays(const char* const* first, int firstCount,
                                      const char* const* second, int secondCount);
// Releases the table now; the next need loads it again.
void FreeGlobalParams(void);

#ifdef __cplusplus
}

#include "params/binarytree.h"

namespace kvn {

// The lookup the expression compiler asks for the real and integer parameters.
GlobalConstants globalParameterConstants();

// EvalGlobalParamExpression; a secret text (a deciphered value) is compiled and evaluated
// without messages that would show it.
int evalGlobalParamExpression(const char* text, double* value, bool secret);

} // namespace kvn
#endif

#endif
