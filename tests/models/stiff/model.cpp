// Test model: the stiff linear system y' = A y with A = Q diag(-1, -1e2, -1e4) Q, where
// Q = I - (2/3) 11' is a symmetric reflection, from y = (1, 0, 0): y(t) = Q diag(e^(l t)) Q y0.
// Variables: 0..2 y, 3..5 y'.
#include "testmodel.h"

namespace {

constexpr int kStates = 3;
constexpr int kVars = 6;

double vars[kVars];
double y[kStates], yp[kStates], delta[kStates], scratch[kStates];
const int stateSlots[kStates] = {0, 1, 2};
int algebraic[kStates] = {0, 0, 0};
const int perturbList[] = {0};
KvnRunVariables run;

void TLINEAR(const double* x, double* dx) {
    const double eigenvalues[kStates] = {-1.0, -1e2, -1e4};
    double sum = x[0] + x[1] + x[2];
    double qx[kStates];
    for (int i = 0; i < kStates; ++i) qx[i] = eigenvalues[i] * (x[i] - 2.0 * sum / 3.0);
    double qsum = qx[0] + qx[1] + qx[2];
    for (int i = 0; i < kStates; ++i) dx[i] = qx[i] - 2.0 * qsum / 3.0;
}

} // namespace

extern "C" const KvnGeneratedModel kvnGeneratedModel = {
    kStates, kStates,    kVars,   0,       vars,      y,           yp,   delta,
    scratch, stateSlots, nullptr, nullptr, algebraic, perturbList, &run, 0};

extern "C" void model_equations(double t, double* states, double* derivatives, double* residuals,
                                int* flag) {
    kvn::ModelEvaluation ev(kvnGeneratedModel, t, states, derivatives, residuals, flag);
    ev.before();
    TLINEAR(&vars[0], &vars[3]);
    ev.after("TLINEAR", 1);
    for (int i = 0; i < kStates; ++i) ev.derivatives()[i] = vars[3 + i];
    ev.finish();
}

extern "C" void model_jacobian_column(double t, double* states, double* derivatives,
                                      double* residuals, int column) {
    kvn::ColumnEvaluation ev(kvnGeneratedModel, t, states, column);
    TLINEAR(&vars[0], &vars[3]);
    for (int i = 0; i < kStates; ++i) residuals[i] = vars[3 + i] - derivatives[i];
    ev.finish();
}

TESTMODEL_READER_AND_INIT(run, 1.0, 0.0, 0.0)
