// Explicit test model: a chain of four first-order lags driven by a unit input,
//   a' = 1 - a, b' = a - b, c' = b - c, d' = c - d, from 0,
// with a = 1 - e^-t, b = 1 - e^-t (1 + t), c = 1 - e^-t (1 + t + t^2/2),
// d = 1 - e^-t (1 + t + t^2/2 + t^3/6), and the steady state 1, 1, 1, 1.
// Variables: 0..3 the states, 4..7 their derivatives.
#include "testmodel.h"

namespace {

constexpr int kStates = 4;
constexpr int kVars = 8;

double vars[kVars];
double y[kStates], dy[kStates], scratch[kStates];
const int stateSlots[kStates] = {0, 1, 2, 3};
int algebraic[kStates] = {0, 0, 0, 0};
const int perturbList[] = {0};
KvnRunVariables run;
const double unitInput = 1.0;

void TLAG(const double* input, const double* x, double* dx) {
    *dx = *input - *x;
}

} // namespace

extern "C" const KvnGeneratedModel kvnGeneratedModel = {
    kStates, kStates,    kVars,   0,       vars,      y,           dy,  nullptr,
    scratch, stateSlots, nullptr, nullptr, algebraic, perturbList, &run};

extern "C" void model_equations(double* derivatives, double* states, double t, int* flag) {
    kvn::ModelEvaluation ev(kvnGeneratedModel, derivatives, states, t, flag);
    const double* inputs[kStates] = {&unitInput, &vars[0], &vars[1], &vars[2]};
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
    const double* inputs[kStates] = {&unitInput, &vars[0], &vars[1], &vars[2]};
    // Column c moves lag c and the one it drives.
    for (int k = column; k >= 0 && k < kStates && k <= column + 1; ++k) {
        TLAG(inputs[k], &vars[k], &vars[4 + k]);
        derivatives[k] = vars[4 + k];
    }
    ev.finish();
}

TESTMODEL_READER_AND_INIT(run, 0.0, 0.0, 0.0, 0.0)
