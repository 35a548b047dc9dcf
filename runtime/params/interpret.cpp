#include "params/interpret.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "engine/memoryerror.h"
#include "engine/revision.h"
#include "interp/rsm.h"
#include "interp/rtable.h"
#include "params/binarytree.h"
#include "params/binarytreerecord.h"

#include <cstdarg>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

constexpr int kMaxExpressionVariables = 512;

struct ExpressionStructure {
    int underlying = -1;
    int kind = KVN_STRUCTURE_EXPRESSION;
    int inputs = 0;
    int outputs = 1;
    int format = KVN_TABLE_UNKNOWN;
    int extra = 0;
};

std::vector<ExpressionStructure> structures;
bool cleanupRegistered = false;
// The inputs of the pointer-argument evaluators.
std::vector<double> scratchInputs;

void freeAtEnd(int, void*) {
    FreeExpressionStructures();
}

const char* shown(const char* text) {
    return text ? text : "";
}

// Compiles the text over the names, the parser's messages printed or not.
int compile(const char* text, int nvars, const char* const* names, bool quiet) {
    expsetquietparse(quiet ? 1 : 0);
    int index = expinit(shown(text), nvars, names);
    expsetquietparse(0);
    return index;
}

ExpressionStructure* structureOf(const int* index) {
    if (*index < 0 || static_cast<size_t>(*index) >= structures.size()) return nullptr;
    return &structures[static_cast<size_t>(*index)];
}

ExpressionStructure* validStructure(const char* caller, const int* index) {
    ExpressionStructure* s = structureOf(index);
    if (!s) {
        msgerr("Call to %s with an invalid index %d\n", caller, *index);
        msgerr("No expression structure or spline has been created with this index\n");
    }
    return s;
}

// What a table file became: an object, nothing (the closing messages follow), or a failure
// that has said why.
enum class Outcome { kMade, kNothing, kFailed };

struct TableObject {
    Outcome outcome = Outcome::kNothing;
    int underlying = -1;
    int kind = KVN_STRUCTURE_SPLINE;
    int inputs = 0;
    int format = KVN_TABLE_UNKNOWN;
};

TableObject failed() {
    return TableObject{Outcome::kFailed};
}

// A table whose evaluation would read more inputs than the caller has.
bool tooManyInputs(const char* text, int needed, int nvars) {
    if (needed <= nvars) return false;
    msgerr("\nError in strinit: the data of '%s' need %d inputs and %d are given.\n", text, needed,
           nvars);
    return true;
}

void freeTexts(char** texts, int count) {
    if (!texts) return;
    for (int i = 0; i < count; ++i) std::free(texts[i]);
    std::free(texts);
}

TableObject responseSurface(const char* text, int nvars) {
    int factors = 0, responses = 0, type = -1;
    char** factorNames = nullptr;
    char** responseNames = nullptr;
    double*** matrices = nullptr;
    if (!rsmread(text, &factors, &responses, &factorNames, &responseNames, &matrices, nullptr,
                 nullptr, &type))
        return TableObject{};
    TableObject made{Outcome::kMade, -1, KVN_STRUCTURE_RSM, factors, KVN_TABLE_RSM};
    if (responses != 1) {
        msgerr("\nError in strinit: the response surface model of '%s' has %d responses; a "
               "parameter string takes one.\n",
               text, responses);
        made = failed();
    } else if (tooManyInputs(text, factors, nvars)) {
        made = failed();
    } else {
        made.underlying =
            rsminit(&type, &factors, &responses, matrices, factorNames, responseNames);
        if (made.underlying < 0) {
            msgerr("\nError in strinit: unable to create response surface model.\n");
            msgerr("\nPlease check data from file '%s'\n", text);
            made = failed();
        }
    }
    rsmfreemats(&type, &factors, &responses, matrices);
    freeTexts(factorNames, factors);
    freeTexts(responseNames, responses);
    return made;
}

TableObject tableObject(const char* text, const int* dimension, int nvars) {
    int format = GetTableFormat(text);
    if (format == KVN_TABLE_UNKNOWN && dimension && *dimension > 0)
        format = GetTableFormatFromDim(dimension);
    switch (format) {
    case KVN_TABLE_RSM:
        return responseSurface(text, nvars);
    case KVN_TABLE_XY:
        if (!kvnEarlierRevision()) msgerr("\nError in strinit: XY table format not handled yet.\n");
        break;
    case KVN_TABLE_UNKNOWN:
        msgerr("\nError in strinit: unable to determine table format.\n");
        break;
    case KVN_TABLE_MISSING:
        msgerr("\nError in strinit: unable to open file.\n");
        break;
    default:
        break;
    }
    return TableObject{};
}

double* inputsFromPointers(int count, va_list& args) {
    try {
        if (scratchInputs.size() < static_cast<size_t>(count))
            scratchInputs.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        memoryerror("strevalv");
    }
    for (int i = 0; i < count; ++i) scratchInputs[static_cast<size_t>(i)] = *va_arg(args, double*);
    return scratchInputs.data();
}

void resultToPointers(int outputs, double result, va_list& args) {
    for (int i = 0; i < outputs; ++i) *va_arg(args, double*) = result;
}

} // namespace

extern "C" int ExpressInit(int underlying, int kind, int inputs, int outputs, int format,
                           int extra) {
    try {
        structures.push_back(ExpressionStructure{underlying, kind, inputs, outputs, format, extra});
    } catch (const std::bad_alloc&) {
        memoryerror("ExpressInit");
    }
    if (!cleanupRegistered) {
        cleanupRegistered = true;
        KvncallAtEnd(freeAtEnd, nullptr);
    }
    return static_cast<int>(structures.size() - 1);
}

extern "C" void FreeExpressionStructures(void) {
    std::vector<ExpressionStructure>().swap(structures);
    std::vector<double>().swap(scratchInputs);
    cleanupRegistered = false;
}

extern "C" int strinitu(const char* text, const int* dimension, const char* const* names,
                        const int* nvars, const int* interpolation, const int* indicators,
                        const int* extrapolationModes, const double* endSlopes, const int* extra,
                        char** units) {
    (void)interpolation;
    (void)indicators;
    (void)extrapolationModes;
    (void)endSlopes;
    (void)units;
    int n = nvars ? *nvars : 0;
    int expression = compile(text, n, names, true);
    if (expression >= 0) {
        if (n > kMaxExpressionVariables) {
            msgerr("\nError in strinit: the number of variables in the expression is limited to "
                   "%d.\n",
                   kMaxExpressionVariables);
            expfree(&expression);
            return -1;
        }
        return ExpressInit(expression, KVN_STRUCTURE_EXPRESSION, n, 1, KVN_TABLE_UNKNOWN, *extra);
    }
    msgout("\nTry to read the file %s\n", shown(text));
    TableObject made = tableObject(text, dimension, n);
    if (made.outcome == Outcome::kFailed) return -1;
    if (made.outcome == Outcome::kNothing) {
        msgerr("\nError in strinit: unable to read '%s'.\n", shown(text));
        int again = compile(text, n, names, false);
        if (again >= 0) expfree(&again);
        msgerr("\nError in strinit: unable to interpret the string '%s' as an expression or a "
               "filename.\n",
               shown(text));
        return -1;
    }
    return ExpressInit(made.underlying, made.kind, made.inputs, 1, made.format, *extra);
}

extern "C" int strinit(const char* text, const int* dimension, const char* const* names,
                       const int* nvars, const int* interpolation, const int* indicators,
                       const int* extrapolationModes, const double* endSlopes, const int* extra) {
    return strinitu(text, dimension, names, nvars, interpolation, indicators, extrapolationModes,
                    endSlopes, extra, nullptr);
}

extern "C" int streval(const int* index, const double* inputs, double* result) {
    ExpressionStructure* s = validStructure("streval", index);
    if (!s) {
        *result = 0.0;
        return 0;
    }
    static const int kAllResponses = -1;
    switch (s->kind) {
    case KVN_STRUCTURE_EXPRESSION:
        return expeval(&s->underlying, inputs, result);
    case KVN_STRUCTURE_RSM:
        return rsmeval(&s->underlying, &kAllResponses, inputs, result);
    default:
        return 0;
    }
}

extern "C" int strevald(const int* index, const int* direction, const double* inputs,
                        double* result) {
    ExpressionStructure* s = validStructure("strevald", index);
    if (!s) {
        *result = 0.0;
        return 0;
    }
    static const int kAllResponses = -1;
    switch (s->kind) {
    case KVN_STRUCTURE_EXPRESSION:
        if (kvnEarlierRevision()) {
            msgerr("Derivating expressions is not implemented yet.\n");
            *result = 0.0;
            return 0;
        }
        return expevald(&s->underlying, direction, inputs, result);
    case KVN_STRUCTURE_RSM:
        return rsmevald(&s->underlying, &kAllResponses, direction, inputs, result);
    default:
        return 0;
    }
}

extern "C" int strevald2(const int* index, const int* directions, const double* inputs,
                         double* result) {
    ExpressionStructure* s = validStructure("strevald2", index);
    if (!s) {
        *result = 0.0;
        return 0;
    }
    static const int kAllResponses = -1;
    switch (s->kind) {
    case KVN_STRUCTURE_EXPRESSION:
        return expevald2(&s->underlying, directions, inputs, result);
    case KVN_STRUCTURE_RSM:
        return rsmevald2(&s->underlying, &kAllResponses, directions, inputs, result);
    default:
        return 0;
    }
}

extern "C" int strevalv(const int* index, ...) {
    ExpressionStructure* s = validStructure("strevalv", index);
    if (!s) return 0;
    va_list args;
    va_start(args, index);
    const double* inputs = inputsFromPointers(s->inputs, args);
    int outputs = s->outputs;
    double result = 0.0;
    int success = streval(index, inputs, &result);
    resultToPointers(outputs, result, args);
    va_end(args);
    return success;
}

extern "C" int strevalvd(const int* index, const int* direction, ...) {
    ExpressionStructure* s = validStructure("strevalvd", index);
    if (!s) return 0;
    va_list args;
    va_start(args, direction);
    const double* inputs = inputsFromPointers(s->inputs, args);
    int outputs = s->outputs;
    double result = 0.0;
    int success = strevald(index, direction, inputs, &result);
    resultToPointers(outputs, result, args);
    va_end(args);
    return success;
}
