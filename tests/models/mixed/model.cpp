// Test model with a time event, a switch and a sample time: a step input u from 0 to 1 at
// t = 1, x' = u, a limiter y = dlimit(x, -1, 0.5) that switches when x reaches 0.5 (t = 1.5)
// with the algebraic 0 = y - z, and a hold s that takes x every 0.35 s.
// Variables: 0 x, 1 x', 2 u, 3 y, 4 z, then the discrete states 5 s, 6 the next sample time,
// 7 the limiter state, 8 step passed.
#include "testmodel.h"

namespace {

constexpr int kStates = 2;
constexpr int kVars = 9;
constexpr double kPeriod = 0.35;

double vars[kVars];
double y[kStates], yp[kStates], delta[kStates], scratch[kStates];
const int stateSlots[kStates] = {0, 4};
double discrete[4];
const int discreteSlots[4] = {5, 6, 7, 8};
int algebraic[kStates] = {0, 1};
const int perturbList[] = {0};
KvnRunVariables run;

} // namespace

extern "C" const KvnGeneratedModel kvnGeneratedModel = {
    kStates,    1,        kVars,         4,         vars,        y,    yp, delta, scratch,
    stateSlots, discrete, discreteSlots, algebraic, perturbList, &run, 0};

extern "C" void model_equations(double t, double* states, double* derivatives, double* residuals,
                                int* flag) {
    kvn::ModelEvaluation ev(kvnGeneratedModel, t, states, derivatives, residuals, flag);
    ev.before();
    testmodel::stepInput(&vars[2], &vars[8], ev.time(), 1.0);
    ev.after("TSTEP", 1);
    vars[1] = vars[2];
    ev.before();
    testmodel::limiter(&vars[0], &vars[3], &vars[7], -1.0, 0.5);
    ev.after("TLIMIT", 1);
    residuals[1] = vars[3] - states[1];
    ev.before();
    testmodel::hold(&vars[0], &vars[5], &vars[6], ev.time(), kPeriod);
    ev.after("TZOH", 1);
    ev.derivatives()[0] = vars[1];
    ev.finish();
}

extern "C" void model_jacobian_column(double t, double* states, double* derivatives,
                                      double* residuals, int column) {
    kvn::ColumnEvaluation ev(kvnGeneratedModel, t, states, column);
    if (column == 0) testmodel::limiter(&vars[0], &vars[3], &vars[7], -1.0, 0.5);
    residuals[1] = vars[3] - states[1];
    (void)derivatives;
    ev.finish();
}

TESTMODEL_READER_AND_INIT(run, 0.0, 0.0)
