/*
 * Turns a text into something that can be evaluated: it is tried as an expression first and then
 * as the name of a table file, from which a spline or response surface is built. Each success is
 * stored as a record in one vector, and its position is the index the caller keeps. The evaluators
 * look the index up and choose the library by the record's kind, its reduced flag and its format,
 * in that order. strinitu and InterpretExpression use different spline libraries for 1-D and 2-D
 * tables, so a record's flag must match its maker.
 */
#include "params/interpret.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "engine/memoryerror.h"
#include "engine/revision.h"
#include "interp/lsplines.h"
#include "interp/lsplines2d.h"
#include "interp/msplines.h"
#include "interp/ndsplines.h"
#include "interp/rsm.h"
#include "interp/rtable.h"
#include "params/binarytree.h"
#include "params/binarytreerecord.h"

#include <cstdarg>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <vector>

namespace {

constexpr int kMaxExpressionVariables = 512;

struct ExpressionStructure {
    // A handle in the registry of whichever library made the object. Equal numbers can occur in
    // different registries, so the handle means nothing without kind, format and reduced.
    int underlying = -1;
    int kind = KVN_STRUCTURE_EXPRESSION;
    // Also tells strevalv and strevalvd how many input pointers to take from their argument list
    // before the output pointers begin.
    int inputs = 0;
    int outputs = 1;
    int format = KVN_TABLE_UNKNOWN;
    // Passed by address as the last argument of the linear and multiple spline evaluators. The n-D
    // splines receive it when gridSpline creates them, so spleval is called without it.
    int extra = 0;
    // Made by InterpretExpression: its 1-D and 2-D tables are linear splines of their own
    // registries, not n-D splines.
    bool reduced = false;
};

// An append may reallocate the vector, so a pointer obtained from structureOf must not be kept
// across one.
std::vector<ExpressionStructure> structures;
bool cleanupRegistered = false;
// The inputs of the pointer-argument evaluators.
std::vector<double> scratchInputs;

void freeAtEnd(int, void*) {
    FreeExpressionStructures();
}

// Lets a null text go through the compiler and the %s of messages as an empty string.
const char* shown(const char* text) {
    return text ? text : "";
}

// Compiles the text over the names, the parser's messages printed or not.
int compile(const char* text, int nvars, const char* const* names, bool quiet) {
    int previous = expgetquietparse();
    // A false quiet keeps the caller's setting rather than forcing messages on, so a parser that
    // was silenced before the call stays silent.
    expsetquietparse(quiet ? 1 : previous);
    int index = expinit(shown(text), nvars, names);
    expsetquietparse(previous);
    return index;
}

// A second compile with the parser's messages, so that they tell why the text is no
// expression.
void explainParse(const char* text, int nvars, const char* const* names) {
    // Called after the text has failed to compile, so a valid index is not expected; should there
    // be one, it is freed because just the messages are wanted.
    int again = compile(text, nvars, names, false);
    if (again >= 0) expfree(&again);
}

// A text InterpretExpression can make nothing of: what it could not read it as, the
// parser's messages, and why it gives up.
int refuseReduced(const char* text, int inputs, const char* const* names, const char* layout,
                  const char* reason) {
    // The order of the messages follows the attempts: the file, the parser's complaints, then the
    // conclusion. The -1 is returned so that callers can return this call directly.
    msgerr("\nError in InterpretExpression: unable to read '%s' as %s data file.\n", shown(text),
           layout);
    explainParse(text, inputs, names);
    msgerr("\nError in InterpretExpression: unable to interpret the string %s as an expression%s\n",
           shown(text), reason);
    return -1;
}

ExpressionStructure* structureOf(const int* index) {
    // The sign is tested before the cast, since a negative index would become a huge size_t. The
    // pointer itself must not be null.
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

// For a failure that has printed its message: strinitu then returns -1 at once, whereas a default
// TableObject, kNothing, makes it print the closing messages as well.
TableObject failed() {
    return TableObject{Outcome::kFailed};
}

// A table whose evaluation would read more inputs than the caller has.
bool tooManyInputs(const char* text, int needed, int nvars) {
    // More variables than needed are accepted: a table of 2 inputs with nvars 3 passes, its record
    // holds 2, and strevalv then reads two input pointers.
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
    // Evaluation later asks rsmeval for kAllResponses and hands it a single double, so the model
    // must have exactly one response.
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
    // Reached on each path after a successful read, which is why the branches above set made
    // instead of returning. The sizes must still be those of the read, as they tell how much to
    // free.
    rsmfreemats(&type, &factors, &responses, matrices);
    freeTexts(factorNames, factors);
    freeTexts(responseNames, responses);
    return made;
}

// Frees the arrays a reader handed out when the scope ends.
class ReadArrays {
  public:
    ReadArrays() = default;
    ReadArrays(const ReadArrays&) = delete;
    ReadArrays& operator=(const ReadArrays&) = delete;
    ~ReadArrays() {
        // free ignores null, so arrays that a reader left unset may be in the list.
        for (void* p : arrays_) std::free(p);
    }
    // Stores the pointers' present values, not their addresses, so it has to be called after the
    // reader has filled them in.
    void own(std::initializer_list<void*> arrays) { arrays_.insert(arrays_.end(), arrays); }

  private:
    std::vector<void*> arrays_;
};

// Holds the pointers given to strinitu without copying what they point to, for the length of that
// one call. units is null when the call came through strinit.
struct Settings {
    const int* interpolation;
    const int* indicators;
    const int* extrapolationModes;
    const double* endSlopes;
    const int* extra;
    char** units;
};

// Interpolation types 1 and 2 both count as not cubic, so a multiple spline gets linear members
// for either of them.
bool cubic(const Settings& settings) {
    return *settings.interpolation == 3;
}

TableObject gridSpline(const char* text, int format, const int* dimension, int nvars,
                       const Settings& settings) {
    // rtablendu receives d by address, and its value after the call is what counts as the number
    // of inputs; a null dimension starts it at 0.
    int d = dimension ? *dimension : 0;
    int* points = nullptr;
    double* axes = nullptr;
    double* values = nullptr;
    int read = rtablendu(text, &d, &points, &axes, &values, settings.units);
    ReadArrays arrays;
    // Handed over before the result is tested, so that a failed read also frees whatever was
    // allocated.
    arrays.own({points, axes, values});
    if (!read) return TableObject{};
    if (tooManyInputs(text, d, nvars)) return failed();
    std::vector<const double*> axisList;
    // The axes lie one after another in a single array. With points {3, 4}, axis 0 starts at axes
    // + 0 and axis 1 at axes + 3.
    const double* axis = axes;
    for (int k = 0; k < d; ++k) {
        axisList.push_back(axis);
        axis += points[k];
    }
    int handle;
    // Type 3 is the one that takes end slopes and extrapolation modes. All three creators return
    // handles that spleval evaluates, so the type need not be recorded.
    switch (*settings.interpolation) {
    case 1:
        handle =
            csplinitnd(&d, points, axisList.data(), values, settings.indicators, settings.extra);
        break;
    case 2:
        handle =
            lsplinitnd(&d, points, axisList.data(), values, settings.indicators, settings.extra);
        break;
    case 3:
        handle = splinitnd(&d, points, axisList.data(), values, settings.indicators,
                           settings.endSlopes, settings.extrapolationModes, settings.extra);
        break;
    default:
        msgerr("\nAllowed values for interpolation type are %d,%d or %d.\n", 1, 2, 3);
        return TableObject{};
    }
    if (handle < 0) {
        msgerr("\nError in strinit: unable to create spline.\n");
        msgerr("\nPlease check data from file '%s'\n", text);
        return failed();
    }
    return TableObject{Outcome::kMade, handle, KVN_STRUCTURE_SPLINE, d, format};
}

// The member settings of multiple splines: the top and bottom modes are the third and fourth
// indicators, the members' end conditions and slopes the first two, and their out-of-range
// modes the first two indicators (linear members) or extrapolation modes (cubic members).
struct MemberSettings {
    const int* top;
    const int* bottom;
    const int* outOfRange;
    int type;
};

MemberSettings memberSettings(const Settings& settings) {
    // For T1D and T3D files the caller's indicators must therefore hold at least four values and
    // endSlopes two; extrapolationModes needs two when the members are cubic.
    return MemberSettings{settings.indicators + 2, settings.indicators + 3,
                          cubic(settings) ? settings.extrapolationModes : settings.indicators,
                          cubic(settings) ? 1 : 0};
}

TableObject multiSpline(const char* text, int nvars, const Settings& settings) {
    int* points = nullptr;
    double *x = nullptr, *curveValues = nullptr, *values = nullptr;
    int curves = rtablet1du(text, &points, &x, &curveValues, &values, settings.units);
    ReadArrays arrays;
    arrays.own({points, x, curveValues, values});
    // Failure is a negative count here, unlike rtablendu, whose result is zero when nothing was
    // read.
    if (curves < 0) return TableObject{};
    // A T1D table takes two inputs, the position along a curve and the value that selects between
    // curves, although its file holds 1-D curves.
    if (tooManyInputs(text, 2, nvars)) return failed();
    MemberSettings m = memberSettings(settings);
    int handle = msplinit_(&curves, points, x, curveValues, values, m.top, m.bottom,
                           settings.indicators, settings.endSlopes, settings.indicators + 1,
                           settings.endSlopes + 1, m.outOfRange, m.outOfRange + 1, &m.type);
    if (handle < 0) {
        msgerr("\nError in strinit: unable to create multi 1D spline.\n");
        return failed();
    }
    return TableObject{Outcome::kMade, handle, KVN_STRUCTURE_SPLINE, 2, KVN_TABLE_T1D};
}

TableObject multiSpline3d(const char* text, int nvars, const Settings& settings) {
    int groups = 0;
    int *points = nullptr, *curvesPerGroup = nullptr;
    double *x = nullptr, *curveValues = nullptr, *groupValues = nullptr, *values = nullptr;
    int curves = rtablet3du(text, &groups, &points, &curvesPerGroup, &x, &curveValues, &groupValues,
                            &values, settings.units);
    ReadArrays arrays;
    arrays.own({points, curvesPerGroup, x, curveValues, groupValues, values});
    if (curves < 0) return TableObject{};
    // One input more than a T1D table, for the value that belongs to each group of curves.
    if (tooManyInputs(text, 3, nvars)) return failed();
    MemberSettings m = memberSettings(settings);
    int handle = m3dsplinit_(&groups, &curves, points, curvesPerGroup, x, curveValues, groupValues,
                             values, m.top, m.bottom, settings.indicators, settings.endSlopes,
                             settings.indicators + 1, settings.endSlopes + 1, m.outOfRange,
                             m.outOfRange + 1, &m.type);
    if (handle < 0) {
        msgerr("\nError in strinit: unable to create 3D multi 1D spline.\n");
        return failed();
    }
    return TableObject{Outcome::kMade, handle, KVN_STRUCTURE_SPLINE, 3, KVN_TABLE_T3D};
}

TableObject tableObject(const char* text, const int* dimension, int nvars,
                        const Settings& settings) {
    // The file itself decides the format; the caller's dimension is consulted only if the file
    // leaves it unknown and the dimension is positive.
    int format = GetTableFormat(text);
    if (format == KVN_TABLE_UNKNOWN && dimension && *dimension > 0)
        format = GetTableFormatFromDim(dimension);
    // Relies on the constants from KVN_TABLE_1D to KVN_TABLE_8D being consecutive, with no other
    // format between them.
    if (format >= KVN_TABLE_1D && format <= KVN_TABLE_8D)
        return gridSpline(text, format, dimension, nvars, settings);
    switch (format) {
    case KVN_TABLE_T1D:
        return multiSpline(text, nvars, settings);
    case KVN_TABLE_T3D:
        return multiSpline3d(text, nvars, settings);
    case KVN_TABLE_RSM:
        return responseSurface(text, nvars);
    case KVN_TABLE_XY:
        // Just the message depends on the revision; the result is kNothing in both cases.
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

// The list is taken by reference so that the caller's own copy moves past the inputs, and
// resultToPointers can go on with the outputs.
double* inputsFromPointers(int count, va_list& args) {
    try {
        // The buffer grows but does not shrink, and all pointer-argument calls share it, so the
        // returned pointer holds good until the next such call.
        if (scratchInputs.size() < static_cast<size_t>(count))
            scratchInputs.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        memoryerror("strevalv");
    }
    for (int i = 0; i < count; ++i) scratchInputs[static_cast<size_t>(i)] = *va_arg(args, double*);
    return scratchInputs.data();
}

// Each output pointer gets the same value. Records made from a text have one output; ExpressInit
// can set another number.
void resultToPointers(int outputs, double result, va_list& args) {
    for (int i = 0; i < outputs; ++i) *va_arg(args, double*) = result;
}

constexpr int kAllResponses = -1;

// Gives a failed evaluation a defined result of 0.0 along with the status 0.
int nothing(double* result) {
    *result = 0.0;
    return 0;
}

int append(const ExpressionStructure& record) {
    try {
        structures.push_back(record);
    } catch (const std::bad_alloc&) {
        memoryerror("ExpressInit");
    }
    // FreeExpressionStructures clears the flag, so the first record made after it registers the
    // cleanup again.
    if (!cleanupRegistered) {
        cleanupRegistered = true;
        KvncallAtEnd(freeAtEnd, nullptr);
    }
    return static_cast<int>(structures.size() - 1);
}

// Assumes a record that was already looked up. The spline functions that return the value directly
// have no status to pass on, so their branches report 1.
int valueOf(ExpressionStructure& s, const double* inputs, double* result) {
    const int* h = &s.underlying;
    const int* check = &s.extra;
    switch (s.kind) {
    case KVN_STRUCTURE_EXPRESSION:
        return expeval(h, inputs, result);
    case KVN_STRUCTURE_RSM:
        return rsmeval(h, &kAllResponses, inputs, result);
    default:
        break;
    }
    // Must come before the switch, whose default would pass the handle to spleval, a different
    // registry. A 1-D table from InterpretExpression is evaluated here, and one from strinit
    // reaches spleval.
    if (s.reduced && s.format == KVN_TABLE_1D) {
        *result = getlspl_(h, &inputs[0], check);
        return 1;
    }
    if (s.reduced && s.format == KVN_TABLE_2D) {
        *result = getlspl2_(h, &inputs[0], &inputs[1], check);
        return 1;
    }
    switch (s.format) {
    case KVN_TABLE_T1D:
        *result = getmspl_(h, &inputs[0], &inputs[1], check);
        return 1;
    case KVN_TABLE_T3D:
        *result = getm3dspl_(h, &inputs[0], &inputs[1], &inputs[2], check);
        return 1;
    default:
        return spleval(h, inputs, result);
    }
}

} // namespace

// Wraps a handle the caller already has, without checking it. reduced is false, so a 1-D or 2-D
// spline given here must be an n-D one.
extern "C" int ExpressInit(int underlying, int kind, int inputs, int outputs, int format,
                           int extra) {
    return append(ExpressionStructure{underlying, kind, inputs, outputs, format, extra, false});
}

extern "C" void FreeExpressionStructures(void) {
    // Swapping with an empty vector releases the memory, which clear would keep. Only the records
    // go, not the expressions and splines behind them; earlier indexes become invalid and new ones
    // start at 0.
    std::vector<ExpressionStructure>().swap(structures);
    std::vector<double>().swap(scratchInputs);
    cleanupRegistered = false;
}

extern "C" int strinitu(const char* text, const int* dimension, const char* const* names,
                        const int* nvars, const int* interpolation, const int* indicators,
                        const int* extrapolationModes, const double* endSlopes, const int* extra,
                        char** units) {
    const char* name = shown(text);
    int n = nvars ? *nvars : 0;
    // Quiet, because a file name usually fails to parse and that is no error yet. A text that
    // compiles is not tried as a file, so a file named like one of the variables cannot be reached
    // by that bare name.
    int expression = compile(name, n, names, true);
    if (expression >= 0) {
        if (n > kMaxExpressionVariables) {
            msgerr("\nError in strinit: the number of variables in the expression is limited to "
                   "%d.\n",
                   kMaxExpressionVariables);
            // The expression is already compiled at this point, so it has to be freed before
            // giving up. Table files are not subject to this limit.
            expfree(&expression);
            return -1;
        }
        // extra is read for an expression too and so must not be null, while interpolation,
        // indicators and the other settings are used for files alone.
        return ExpressInit(expression, KVN_STRUCTURE_EXPRESSION, n, 1, KVN_TABLE_UNKNOWN, *extra);
    }
    msgout("\nTry to read the file %s\n", name);
    Settings settings{interpolation, indicators, extrapolationModes, endSlopes, extra, units};
    TableObject made = tableObject(name, dimension, n, settings);
    if (made.outcome == Outcome::kFailed) return -1;
    // Neither reading worked, so the parser's messages held back above are produced now by a
    // second compile.
    if (made.outcome == Outcome::kNothing) {
        msgerr("\nError in strinit: unable to read '%s'.\n", name);
        explainParse(name, n, names);
        msgerr("\nError in strinit: unable to interpret the string '%s' as an expression or a "
               "filename.\n",
               name);
        return -1;
    }
    // The record gets the table's own number of inputs, which may be smaller than the number of
    // variables offered.
    return ExpressInit(made.underlying, made.kind, made.inputs, 1, made.format, *extra);
}

extern "C" int strinit(const char* text, const int* dimension, const char* const* names,
                       const int* nvars, const int* interpolation, const int* indicators,
                       const int* extrapolationModes, const double* endSlopes, const int* extra) {
    return strinitu(text, dimension, names, nvars, interpolation, indicators, extrapolationModes,
                    endSlopes, extra, nullptr);
}

// An unknown index prints a message, sets the result to 0.0 and returns 0.
extern "C" int streval(const int* index, const double* inputs, double* result) {
    ExpressionStructure* s = validStructure("streval", index);
    if (!s) return nothing(result);
    return valueOf(*s, inputs, result);
}

extern "C" int strevald(const int* index, const int* direction, const double* inputs,
                        double* result) {
    ExpressionStructure* s = validStructure("strevald", index);
    if (!s) return nothing(result);
    const int* h = &s->underlying;
    const int* check = &s->extra;
    // Directions count from 1. For the linear and multiple splines one outside the table's inputs
    // gives 0.0 and status 0 without a message; the other evaluators receive it unchecked.
    int d = *direction;
    switch (s->kind) {
    case KVN_STRUCTURE_EXPRESSION:
        if (kvnEarlierRevision()) {
            msgerr("Derivating expressions is not implemented yet.\n");
            return nothing(result);
        }
        return expevald(h, direction, inputs, result);
    case KVN_STRUCTURE_RSM:
        return rsmevald(h, &kAllResponses, direction, inputs, result);
    default:
        break;
    }
    // Follows the same order of tests as valueOf, so that the derivative comes from the library
    // that gives the value.
    if (s->reduced && s->format == KVN_TABLE_1D) {
        if (d != 1) return nothing(result);
        *result = getlspd_(h, &inputs[0], check);
        return 1;
    }
    if (s->reduced && s->format == KVN_TABLE_2D) {
        if (d != 1 && d != 2) return nothing(result);
        *result = d == 1 ? getlspdx_(h, &inputs[0], &inputs[1], check)
                         : getlsp2d_(h, &inputs[0], &inputs[1], check);
        return 1;
    }
    switch (s->format) {
    case KVN_TABLE_T1D:
        if (d != 1 && d != 2) return nothing(result);
        *result = d == 1 ? getmspdx_(h, &inputs[0], &inputs[1], check)
                         : getmspdy_(h, &inputs[0], &inputs[1], check);
        return 1;
    case KVN_TABLE_T3D:
        if (d < 1 || d > 3) return nothing(result);
        *result = d == 1   ? getm3dspdx_(h, &inputs[0], &inputs[1], &inputs[2], check)
                  : d == 2 ? getm3dspdy_(h, &inputs[0], &inputs[1], &inputs[2], check)
                           : getmspdz_(h, &inputs[0], &inputs[1], &inputs[2], check);
        return 1;
    default:
        return splevald(h, direction, inputs, result);
    }
}

extern "C" int strevald2(const int* index, const int* directions, const double* inputs,
                         double* result) {
    ExpressionStructure* s = validStructure("strevald2", index);
    if (!s) return nothing(result);
    const int* h = &s->underlying;
    switch (s->kind) {
    case KVN_STRUCTURE_EXPRESSION:
        return expevald2(h, directions, inputs, result);
    case KVN_STRUCTURE_RSM:
        return rsmevald2(h, &kAllResponses, directions, inputs, result);
    default:
        break;
    }
    // Second derivatives come from expressions, response surfaces and n-D splines. The linear and
    // multiple splines answer with a message, 0.0 and status 0.
    if (s->reduced && s->format == KVN_TABLE_1D) {
        msgerr("Second derivative not implemented for 1D table.\n");
        return nothing(result);
    }
    if (s->reduced && s->format == KVN_TABLE_2D) {
        msgerr("Second derivative not implemented for 2D table.\n");
        return nothing(result);
    }
    switch (s->format) {
    case KVN_TABLE_T1D:
        msgerr("Second derivative not implemented for T1D table.\n");
        return nothing(result);
    case KVN_TABLE_T3D:
        msgerr("Second derivative not implemented for T3D table.\n");
        return nothing(result);
    default:
        return splevald2(h, directions, inputs, result);
    }
}

// Expects one double pointer per input, then one per output: for a record of two inputs and one
// output the call is strevalv(&index, &x, &y, &result).
extern "C" int strevalv(const int* index, ...) {
    ExpressionStructure* s = validStructure("strevalv", index);
    // Without a record the number of inputs is unknown, so the output pointers cannot be found in
    // the list and are left unwritten.
    if (!s) return 0;
    va_list args;
    va_start(args, index);
    const double* inputs = inputsFromPointers(s->inputs, args);
    // Read before the evaluation, because s points into structures and would dangle if a record
    // were appended meanwhile.
    int outputs = s->outputs;
    double result = 0.0;
    int success = streval(index, inputs, &result);
    // Written also when the evaluation failed, so the status must be checked before the outputs
    // are used.
    resultToPointers(outputs, result, args);
    va_end(args);
    return success;
}

extern "C" int strevalvd(const int* index, const int* direction, ...) {
    ExpressionStructure* s = validStructure("strevalvd", index);
    if (!s) return 0;
    va_list args;
    // direction is the last named parameter, so the list starts after it; otherwise the arguments
    // follow the order strevalv uses.
    va_start(args, direction);
    const double* inputs = inputsFromPointers(s->inputs, args);
    int outputs = s->outputs;
    double result = 0.0;
    int success = strevald(index, direction, inputs, &result);
    resultToPointers(outputs, result, args);
    va_end(args);
    return success;
}

extern "C" int InterpretExpression(const char* text, int inputs, const char* const* names,
                                   int left1, int right1, int left2, int right2) {
    if (inputs != 1 && inputs != 2) {
        msgerr("\nCall to InterpretExpression with invalid dimension %d", inputs);
        msgerr("\nThe dimension is limited to 1 or 2.\n");
        return -1;
    }
    int expression = compile(text, inputs, names, true);
    // Calls append directly rather than ExpressInit, which would set reduced to false. For an
    // expression the flag has no effect, as kind is tested first.
    if (expression >= 0)
        return append(ExpressionStructure{expression, KVN_STRUCTURE_EXPRESSION, inputs, 1,
                                          KVN_TABLE_UNKNOWN, 1, true});
    const char* name = shown(text);
    msgout("\nInterpretExpression> Try to read the file %s\n", name);
    ReadArrays arrays;
    if (inputs == 1) {
        // The reader's return value is not used; the count tells whether it worked, and the preset
        // of -1 makes an untouched count a failure.
        int n = -1;
        double *x = nullptr, *y = nullptr;
        rtable1d(name, &n, &x, &y);
        arrays.own({x, y});
        if (n < 1) {
            return refuseReduced(text, inputs, names, "1D",
                                 " and it does not exist or has no read permission as a file.");
        }
        msgout("InterpretExpression> read %d value-pairs from 1D file %s\n", n, name);
        // x and y are freed when the function returns, so the spline must not depend on them
        // afterwards.
        int handle = lsplinit_(&n, x, y, &left1, &right1);
        if (handle < 0) {
            msgerr("\nError in InterpretExpression: unable to create 1D spline.\n");
            return -1;
        }
        return append(
            ExpressionStructure{handle, KVN_STRUCTURE_SPLINE, 1, 1, KVN_TABLE_1D, 1, true});
    }
    int format = GetTableFormat(name);
    // An unknown format is also tried as a 2-D table, and the counts then decide. Formats other
    // than these and T1D go straight to the refusal at the end.
    if (format == KVN_TABLE_2D || format == KVN_TABLE_UNKNOWN) {
        int nx = -1, ny = -1;
        double *x = nullptr, *y = nullptr, *z = nullptr;
        rtable2d(name, &nx, &ny, &x, &y, &z);
        arrays.own({x, y, z});
        if (nx >= 1 && ny >= 1) {
            msgout("InterpretExpression> read %d x %d values from 2D file %s\n", nx, ny, name);
            int handle = lsplinit2_(&nx, &ny, x, y, z, &left1, &right1, &left2, &right2);
            if (handle < 0) {
                msgerr("\nError in InterpretExpression: unable to create 2D spline.\n");
                return -1;
            }
            return append(
                ExpressionStructure{handle, KVN_STRUCTURE_SPLINE, 2, 1, KVN_TABLE_2D, 1, true});
        }
    } else if (format == KVN_TABLE_T1D) {
        int* points = nullptr;
        double *x = nullptr, *curveValues = nullptr, *values = nullptr;
        int curves = rtablet1du(name, &points, &x, &curveValues, &values, nullptr);
        arrays.own({points, x, curveValues, values});
        if (curves >= 0) {
            msgout("InterpretExpression> read %d tables from multi 1D file %s\n", curves, name);
            const double slope = 0.0;
            const int linear = 0;
            // The arguments line up with those in multiSpline: left2 and right2 are the top and
            // bottom modes, while left1 and right1 serve both as the members' end conditions and
            // as their out-of-range modes, with zero slopes.
            int handle = msplinit_(&curves, points, x, curveValues, values, &left2, &right2, &left1,
                                   &slope, &right1, &slope, &left1, &right1, &linear);
            if (handle < 0) {
                msgerr("\nError in InterpretExpression: unable to create multi 1D spline.\n");
                return -1;
            }
            // reduced is set here too, but valueOf tests it only with the 1-D and 2-D formats, so
            // this handle is evaluated like a T1D spline from strinit.
            return append(
                ExpressionStructure{handle, KVN_STRUCTURE_SPLINE, 2, 1, KVN_TABLE_T1D, 1, true});
        }
    }
    return refuseReduced(text, inputs, names, "2D", " or a filename.");
}

// Returns the bare value with no status, so an index or object it cannot handle ends the run. For
// an object of one input y is ignored.
extern "C" double ComputeExpression(int index, double x, double y) {
    ExpressionStructure* s = structureOf(&index);
    if (!s) {
        msgerr("Call to ComputeExpression with an invalid index %d\n", index);
        msgerr("No expression structure or spline has been created with this index\n");
        msgerr("Terminating program\n");
        terminaterun(1);
    }
    const double inputs[] = {x, y};
    if (s->kind == KVN_STRUCTURE_EXPRESSION) return EvaluateExpression(s->underlying, inputs);
    if (s->kind != KVN_STRUCTURE_SPLINE) {
        msgerr("Call to ComputeExpression with unknown object type (%d).\n", s->kind);
        terminaterun(1);
    }
    // The local array holds two values, and a T3D or larger grid spline would read beyond it.
    if (s->inputs > 2) {
        msgerr("Call to ComputeExpression with an object of %d inputs.\n", s->inputs);
        terminaterun(1);
    }
    double value = 0.0;
    valueOf(*s, inputs, &value);
    return value;
}
