// Test model: the Robertson chemical kinetics problem as a DAE,
//   y1' = -0.04 y1 + 1e4 y2 y3, y2' = 0.04 y1 - 1e4 y2 y3 - 3e7 y2^2, 0 = y1 + y2 + y3 - 1,
// from (1, 0, 0). Variables: 0 y1, 1 y2, 2 y3, 3 y1', 4 y2', 5 the loop value 1 - y1 - y2.
#include "testmodel.h"

namespace {

constexpr int kStates = 3;
constexpr int kVars = 6;

double vars[kVars];
double y[kStates], yp[kStates], delta[kStates], scratch[kStates];
const int stateSlots[kStates] = {0, 1, 2};
int algebraic[kStates] = {0, 0, 1};
const int perturbList[] = {0};
KvnRunVariables run;

void TREACT(const double* v, double* d1, double* d2, double* loop) {
    *d1 = -0.04 * v[0] + 1e4 * v[1] * v[2];
    *d2 = 0.04 * v[0] - 1e4 * v[1] * v[2] - 3e7 * v[1] * v[1];
    *loop = 1.0 - v[0] - v[1];
}

} // namespace

extern "C" const KvnGeneratedModel kvnGeneratedModel = {
    kStates, 2,          kVars,   0,       vars,      y,           yp,   delta,
    scratch, stateSlots, nullptr, nullptr, algebraic, perturbList, &run, 0};

extern "C" void model_equations(double t, double* states, double* derivatives, double* residuals,
                                int* flag) {
    kvn::ModelEvaluation ev(kvnGeneratedModel, t, states, derivatives, residuals, flag);
    ev.before();
    TREACT(vars, &vars[3], &vars[4], &vars[5]);
    ev.after("TREACT", 1);
    residuals[2] = vars[5] - states[2];
    ev.derivatives()[0] = vars[3];
    ev.derivatives()[1] = vars[4];
    ev.finish();
}

extern "C" void model_jacobian_column(double t, double* states, double* derivatives,
                                      double* residuals, int column) {
    kvn::ColumnEvaluation ev(kvnGeneratedModel, t, states, column);
    TREACT(vars, &vars[3], &vars[4], &vars[5]);
    residuals[0] = vars[3] - derivatives[0];
    residuals[1] = vars[4] - derivatives[1];
    residuals[2] = vars[5] - states[2];
    ev.finish();
}

TESTMODEL_READER_AND_INIT(run, 1.0, 0.0, 0.0)
