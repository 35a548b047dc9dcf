// Explicit test model: a chain of four first-order lags driven by a unit input,
//   a' = 1 - a, b' = a - b, c' = b - c, d' = c - d, from 0,
// with a = 1 - e^-t, b = 1 - e^-t (1 + t), c = 1 - e^-t (1 + t + t^2/2),
// d = 1 - e^-t (1 + t + t^2/2 + t^3/6), and the steady state 1, 1, 1, 1. The data file gives
// the input level of the first lag (1) and the kind of its input (step, the only kind), then
// the initial value of each lag (0).
// Variables: 0..3 the states, 4..7 their derivatives.
#include "testmodel.h"

#include <cstring>

namespace {

constexpr int kStates = 4;
constexpr int kVars = 8;

double vars[kVars];
double y[kStates], dy[kStates], scratch[kStates];
const int stateSlots[kStates] = {0, 1, 2, 3};
int algebraic[kStates] = {0, 0, 0, 0};
const int perturbList[] = {0};
KvnRunVariables run;
double inputLevel[1];
char* inputKind[1];
const int lagStates[kStates] = {0, 1, 2, 3};
const kvn::InstanceValues instances[] = {
    {"TLAG", 1, inputLevel, 1, nullptr, 0, inputKind, 1, &lagStates[0], 1, nullptr, 0},
    {"TLAG", 2, nullptr, 0, nullptr, 0, nullptr, 0, &lagStates[1], 1, nullptr, 0},
    {"TLAG", 3, nullptr, 0, nullptr, 0, nullptr, 0, &lagStates[2], 1, nullptr, 0},
    {"TLAG", 4, nullptr, 0, nullptr, 0, nullptr, 0, &lagStates[3], 1, nullptr, 0}};

void TLAG(const double* input, const double* x, double* dx) {
    *dx = *input - *x;
}

void TLAGINIT(int instance, const char* kind) {
    if (std::strcmp(kind, "step") != 0)
        kvn::fatalf("\nThe input of TLAG instance %d is '%s'; only step is known.\n"
                    "\nFatal error in TLAG instance %d.\n",
                    instance, kind, instance);
}

} // namespace

extern "C" const KvnGeneratedModel kvnGeneratedModel = {
    kStates, kStates,    kVars,   0,       vars,      y,           dy,  nullptr,
    scratch, stateSlots, nullptr, nullptr, algebraic, perturbList, &run};

extern "C" void model_equations(double* derivatives, double* states, double t, int* flag) {
    kvn::ModelEvaluation ev(kvnGeneratedModel, derivatives, states, t, flag);
    const double* inputs[kStates] = {&inputLevel[0], &vars[0], &vars[1], &vars[2]};
    for (int k = 0; k < kStates; ++k) {
        ev.before();
        TLAG(inputs[k], &vars[k], &vars[4 + k]);
        ev.after("TLAG", k + 1);
        derivatives[k] = vars[4 + k];
    }
    ev.finish();
}

extern "C" void model_jacobian_column(double* derivatives, double* states, double t, int column) {
    kvn::ColumnEvaluation ev(kvnGeneratedModel, t, states, column, true);
    const double* inputs[kStates] = {&inputLevel[0], &vars[0], &vars[1], &vars[2]};
    // Column c moves lag c and the one it drives.
    for (int k = column; k >= 0 && k < kStates && k <= column + 1; ++k) {
        TLAG(inputs[k], &vars[k], &vars[4 + k]);
        derivatives[k] = vars[4 + k];
    }
    ev.finish();
}

TESTMODEL_DATA_READER(run, instances)

#ifdef KVN_EARLIER_REVISION
extern "C" void model_init_submodels(double*) {
#else
extern "C" void model_init_submodels(int, double*) {
#endif
    TLAGINIT(1, inputKind[0]);
}
