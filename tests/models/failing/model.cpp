// Test model whose algebraic equation loses its solution at t = 0.5: x' = -x with
// 0 = c - z^2, c = 1 before and -1 after. Variables: 0 x, 1 x', 2 z, 3 c.
#include "testmodel.h"

namespace {

constexpr int kStates = 2;
constexpr int kVars = 4;

double vars[kVars];
double y[kStates], yp[kStates], delta[kStates], scratch[kStates];
// The second state, z, sits in slot 2, since slot 1 holds x', which is no state: states[1] belongs
// to vars[2], not to vars[1].
const int stateSlots[kStates] = {0, 2};
int algebraic[kStates] = {0, 1};
const int perturbList[] = {0};
KvnRunVariables run;

// The comparison is strict, so c is already -1 at exactly t = 0.5.
void TBREAK(const double* x, double* dx, double* c, double t) {
    *dx = -*x;
    *c = t < 0.5 ? 1.0 : -1.0;
}

} // namespace

extern "C" const KvnGeneratedModel kvnGeneratedModel = {
    kStates, 1,          kVars,   0,       vars,      y,           yp,   delta,
    scratch, stateSlots, nullptr, nullptr, algebraic, perturbList, &run, 0};

extern "C" void model_equations(double t, double* states, double* derivatives, double* residuals,
                                int* flag) {
    kvn::ModelEvaluation ev(kvnGeneratedModel, t, states, derivatives, residuals, flag);
    ev.before();
    TBREAK(&vars[0], &vars[1], &vars[3], ev.time());
    ev.after("TBREAK", 1);
    // With c = 1 this is zero at z = 1 or z = -1. With c = -1 it is -1 - z^2, never above -1, so
    // no real z solves it.
    residuals[1] = vars[3] - states[1] * states[1];
    ev.derivatives()[0] = vars[1];
    ev.finish();
}

extern "C" void model_jacobian_column(double t, double* states, double* derivatives,
                                      double* residuals, int column) {
    kvn::ColumnEvaluation ev(kvnGeneratedModel, t, states, column);
    TBREAK(&vars[0], &vars[1], &vars[3], ev.time());
    // Needs the TBREAK call above, which refreshes x' and c. Row 1 subtracts no derivative because
    // z is algebraic.
    residuals[0] = vars[1] - derivatives[0];
    residuals[1] = vars[3] - states[1] * states[1];
    ev.finish();
}

TESTMODEL_READER_AND_INIT(run, 1.0, 1.0)
