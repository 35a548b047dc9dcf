// Test model with a steady state: x' = 2 - x, w' = x - w from x = w = 0; the steady state
// is x = w = 2, and with x locked at its start value w settles at that value.
// Variables: 0 x, 1 x', 2 w, 3 w'.
#include "testmodel.h"

namespace {

constexpr int kStates = 2;
constexpr int kVars = 4;

double vars[kVars];
double y[kStates], yp[kStates], delta[kStates], scratch[kStates];
const int stateSlots[kStates] = {0, 2};
int algebraic[kStates] = {0, 0};
const int perturbList[] = {0};
KvnRunVariables run;

void TLAG(const double* input, const double* x, double* dx) {
    *dx = *input - *x;
}

} // namespace

extern "C" const KvnGeneratedModel kvnGeneratedModel = {
    kStates, 2,          kVars,   0,       vars,      y,           yp,   delta,
    scratch, stateSlots, nullptr, nullptr, algebraic, perturbList, &run, 0};

namespace {
const double source = 2.0;
}

extern "C" void model_equations(double t, double* states, double* derivatives, double* residuals,
                                int* flag) {
    kvn::ModelEvaluation ev(kvnGeneratedModel, t, states, derivatives, residuals, flag);
    ev.before();
    TLAG(&source, &vars[0], &vars[1]);
    ev.after("TLAG", 1);
    ev.before();
    TLAG(&vars[0], &vars[2], &vars[3]);
    ev.after("TLAG", 2);
    ev.derivatives()[0] = vars[1];
    ev.derivatives()[1] = vars[3];
    ev.finish();
}

extern "C" void model_jacobian_column(double t, double* states, double* derivatives,
                                      double* residuals, int column) {
    kvn::ColumnEvaluation ev(kvnGeneratedModel, t, states, column);
    if (column == 0) {
        TLAG(&source, &vars[0], &vars[1]);
        residuals[0] = vars[1] - derivatives[0];
    }
    TLAG(&vars[0], &vars[2], &vars[3]);
    residuals[1] = vars[3] - derivatives[1];
    ev.finish();
}

TESTMODEL_READER_AND_INIT(run, 0.5, 0.0)
