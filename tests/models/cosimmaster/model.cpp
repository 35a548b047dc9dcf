// Test model coupled to a slave program named by the environment variable KVNTEST_SLAVE.
// The coupling submodel hands the slave two real parameters (gain 3, offset 0.5) and one
// integer parameter (7), sends it the time t and the state x at every evaluation and gets
// back a step u that goes from 0 to 1 once t passes 0.53 (a discontinuity the slave
// reports), g = gain t + offset and h = 7 x. One explicit state: x' = u, x(0) = 0.
// Variables: 0 x, 1 x', 2 t sent, 3 u, 4 g, 5 h.
#include "testmodel.h"

namespace {

constexpr int kStates = 1;
constexpr int kVars = 6;

double vars[kVars];
double y[kStates], yp[kStates], delta[kStates], scratch[kStates];
const int stateSlots[kStates] = {0};
int algebraic[kStates] = {0};
const int perturbList[] = {0};
KvnRunVariables run;

const int kInstance = 1;
int handles[4];
const double reals[2] = {3.0, 0.5};
const int ints[1] = {7};

void TCOSIM(double t, const double* x, double* sent, double* outputs) {
    double inputs[2] = {t, *x};
    int flag = GetDisconPhase();
    masterstep("TCOSIM", &kInstance, handles, 2, inputs, 3, outputs, &flag);
    *sent = t;
}

} // namespace

extern "C" const KvnGeneratedModel kvnGeneratedModel = {
    kStates, 1,          kVars,   0,       vars,      y,           yp,   delta,
    scratch, stateSlots, nullptr, nullptr, algebraic, perturbList, &run, 0};

extern "C" void model_equations(double t, double* states, double* derivatives, double* residuals,
                                int* flag) {
    kvn::ModelEvaluation ev(kvnGeneratedModel, t, states, derivatives, residuals, flag);
    ev.before();
    TCOSIM(ev.time(), &vars[0], &vars[2], &vars[3]);
    ev.after("TCOSIM", kInstance);
    vars[1] = vars[3];
    ev.derivatives()[0] = vars[1];
    ev.finish();
}

// u depends on t alone, so the column of x needs no exchange with the slave.
extern "C" void model_jacobian_column(double t, double* states, double* derivatives,
                                      double* residuals, int column) {
    kvn::ColumnEvaluation ev(kvnGeneratedModel, t, states, column);
    residuals[0] = vars[3] - derivatives[0];
    ev.finish();
}

TESTMODEL_READER(run, 0.0)

extern "C" void model_init_submodels(int, double*) {
    masterstart("TCOSIM", &kInstance, "$KVNTEST_SLAVE", handles, 2, reals, 1, ints, 2, 3);
}
