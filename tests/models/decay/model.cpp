// Test model: x' = -k x, one explicit state; the data file gives k, then x(0) (2 and 1 in the
// tests' usual data file).
// Variables: 0 x, 1 x', 2 k, 3 the time the submodel saw.
#include "testmodel.h"

namespace {

constexpr int kStates = 1;
constexpr int kVars = 4;

double vars[kVars];
double y[kStates], yp[kStates], delta[kStates], scratch[kStates];
const int stateSlots[kStates] = {0};
int algebraic[kStates] = {0};
const int perturbList[] = {0};
KvnRunVariables run;
// Filled by the reader through the instance table below, so k is there only once
// model_read_parameters has run.
double decayReals[1];
const int decayStates[] = {0};
const kvn::InstanceValues instances[] = {
    {"TDECAY", 1, decayReals, 1, nullptr, 0, nullptr, 0, decayStates, 1, nullptr, 0}};

void TDECAY(const double* x, double* dx, const double* k, double* seen, double t) {
    *dx = -*k * *x;
    *seen = t;
}

} // namespace

extern "C" const KvnGeneratedModel kvnGeneratedModel = {
    kStates, 1,          kVars,   0,       vars,      y,           yp,   delta,
    scratch, stateSlots, nullptr, nullptr, algebraic, perturbList, &run, 0};

extern "C" void model_equations(double t, double* states, double* derivatives, double* residuals,
                                int* flag) {
    kvn::ModelEvaluation ev(kvnGeneratedModel, t, states, derivatives, residuals, flag);
    ev.before();
    // k has to be copied from the parameter block into its slot before TDECAY reads it there; with
    // k = 2 and x = 1 the derivative becomes -2.
    vars[2] = decayReals[0];
    TDECAY(&vars[0], &vars[1], &vars[2], &vars[3], ev.time());
    ev.after("TDECAY", 1);
    ev.derivatives()[0] = vars[1];
    ev.finish();
}

extern "C" void model_jacobian_column(double t, double* states, double* derivatives,
                                      double* residuals, int column) {
    kvn::ColumnEvaluation ev(kvnGeneratedModel, t, states, column);
    // The one state feeds the one submodel, so a column repeats the whole calculation and there is
    // no part to leave out.
    vars[2] = decayReals[0];
    TDECAY(&vars[0], &vars[1], &vars[2], &vars[3], ev.time());
    // The residual is formed here, whereas model_equations only hands over the derivative: with k
    // = 2 and x = 1 it is -2 - x', which is zero at x' = -2.
    residuals[0] = vars[1] - derivatives[0];
    ev.finish();
}

TESTMODEL_DATA_READER(run, instances)
TESTMODEL_INIT_SUBMODELS
