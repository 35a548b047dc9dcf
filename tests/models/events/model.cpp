// Test model with both kinds of discontinuity: a step input u that goes from 0 to 1 at
// t = 1 through a time event, and x' = u with a limiter y = dlimit(x, -1, 0.5) whose switch
// is a state event. One explicit state x, one implicit variable z with 0 = y - z.
// Variables: 0 x, 1 x', 2 u, 3 y, 4 z, 5 limiter state, 6 step passed (both discrete).
#include "testmodel.h"

namespace {

constexpr int kStates = 2;
constexpr int kVars = 7;

double vars[kVars];
double y[kStates], yp[kStates], delta[kStates], scratch[kStates];
const int stateSlots[kStates] = {0, 4};
double discrete[2];
const int discreteSlots[2] = {5, 6};
int algebraic[kStates] = {0, 1};
const int perturbList[] = {0};
KvnRunVariables run;

} // namespace

extern "C" const KvnGeneratedModel kvnGeneratedModel = {
    kStates,    1,        kVars,         1,         vars,        y,    yp, delta, scratch,
    stateSlots, discrete, discreteSlots, algebraic, perturbList, &run, 0};

extern "C" void model_equations(double t, double* states, double* derivatives, double* residuals,
                                int* flag) {
    kvn::ModelEvaluation ev(kvnGeneratedModel, t, states, derivatives, residuals, flag);
    ev.before();
    testmodel::stepInput(&vars[2], &vars[6], ev.time(), 1.0);
    ev.after("TSTEP", 1);
    vars[1] = vars[2];
    ev.before();
    testmodel::limiter(&vars[0], &vars[3], &vars[5], -1.0, 0.5);
    ev.after("TLIMIT", 1);
    residuals[1] = vars[3] - states[1];
    ev.derivatives()[0] = vars[1];
    ev.finish();
}

extern "C" void model_jacobian_column(double t, double* states, double* derivatives,
                                      double* residuals, int column) {
    kvn::ColumnEvaluation ev(kvnGeneratedModel, t, states, column);
    if (column == 0) {
        testmodel::limiter(&vars[0], &vars[3], &vars[5], -1.0, 0.5);
        residuals[1] = vars[3] - states[1];
    } else {
        residuals[1] = vars[3] - states[1];
    }
    (void)derivatives;
    ev.finish();
}

TESTMODEL_READER_AND_INIT(run, 0.0, 0.0)
