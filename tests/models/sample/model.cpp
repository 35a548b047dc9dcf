// Test model with a sampled submodel: x' = 1 from 0, and a zero-order hold s that takes the
// value of x every 0.33 s. Variables: 0 x, 1 x', 2 s, 3 the next sample time (s and the
// next sample time are discrete states).
#include "testmodel.h"

namespace {

constexpr int kStates = 1;
constexpr int kVars = 4;
constexpr double kPeriod = 0.33;

double vars[kVars];
double y[kStates], yp[kStates], delta[kStates], scratch[kStates];
const int stateSlots[kStates] = {0};
double discrete[2];
const int discreteSlots[2] = {2, 3};
int algebraic[kStates] = {0};
const int perturbList[] = {0};
KvnRunVariables run;

} // namespace

extern "C" const KvnGeneratedModel kvnGeneratedModel = {
    kStates,    1,        kVars,         2,         vars,        y,    yp, delta, scratch,
    stateSlots, discrete, discreteSlots, algebraic, perturbList, &run, 0};

extern "C" void model_equations(double t, double* states, double* derivatives, double* residuals,
                                int* flag) {
    kvn::ModelEvaluation ev(kvnGeneratedModel, t, states, derivatives, residuals, flag);
    vars[1] = 1.0;
    ev.before();
    testmodel::hold(&vars[0], &vars[2], &vars[3], ev.time(), kPeriod);
    ev.after("TZOH", 1);
    ev.derivatives()[0] = vars[1];
    ev.finish();
}

extern "C" void model_jacobian_column(double t, double* states, double* derivatives,
                                      double* residuals, int column) {
    kvn::ColumnEvaluation ev(kvnGeneratedModel, t, states, column);
    residuals[0] = vars[1] - derivatives[0];
    ev.finish();
}

TESTMODEL_READER_AND_INIT(run, 0.0)
