// Test model with a sampled controller's time events: x' = 1 from 0, a hold s that takes x
// at every sample instant, and v' = s. The sample instants are summed period by period, as
// sampled submodels do, so that they drift a few units in the last place from the multiples
// of the period; a final time on a multiple may fall just before or after a sample, or on it.
// Variables: 0 x, 1 v, 2 x', 3 v', 4 s, 5 the next sample instant (s and the next sample
// instant are discrete states).
#include "testmodel.h"

namespace {

constexpr int kStates = 2;
constexpr int kVars = 6;
constexpr double kPeriod = 0.1;

double vars[kVars];
double y[kStates], yp[kStates], scratch[kStates];
#ifndef KVN_EXPLICIT_MODEL
double delta[kStates];
#endif
const int stateSlots[kStates] = {0, 1};
double discrete[2];
const int discreteSlots[2] = {4, 5};
int algebraic[kStates] = {0, 0};
const int perturbList[] = {0};
KvnRunVariables run;

// Samples in an initialising evaluation at or after the sample instant; the next instant is a
// time event.
void TSAMPLE(const double* x, double* held, double* next, double t) {
    if (GetDisconPhase() == KVN_EVAL_INITIALISING && t >= *next) {
        *held = *x;
        *next += kPeriod;
    }
    RegisterTimeDiscon(next);
}

} // namespace

#ifdef KVN_EXPLICIT_MODEL
extern "C" const KvnGeneratedModel kvnGeneratedModel = {
    kStates,    kStates,  kVars,         2,         vars,        y,    yp, nullptr, scratch,
    stateSlots, discrete, discreteSlots, algebraic, perturbList, &run, 0};

extern "C" void model_equations(double* derivatives, double* states, double t, int* flag) {
    kvn::ModelEvaluation ev(kvnGeneratedModel, derivatives, states, t, flag);
    ev.before();
    TSAMPLE(&vars[0], &vars[4], &vars[5], ev.time());
    ev.after("TSAMPLE", 1);
    derivatives[0] = vars[2] = 1.0;
    derivatives[1] = vars[3] = vars[4];
    ev.finish();
}

extern "C" void model_jacobian_column(double* derivatives, double* states, double t, int column) {
    kvn::ColumnEvaluation ev(kvnGeneratedModel, t, states, column, true);
    derivatives[0] = 1.0;
    derivatives[1] = vars[4];
    ev.finish();
}
#else
extern "C" const KvnGeneratedModel kvnGeneratedModel = {
    kStates,    kStates,  kVars,         2,         vars,        y,    yp, delta, scratch,
    stateSlots, discrete, discreteSlots, algebraic, perturbList, &run, 0};

extern "C" void model_equations(double t, double* states, double* derivatives, double* residuals,
                                int* flag) {
    kvn::ModelEvaluation ev(kvnGeneratedModel, t, states, derivatives, residuals, flag);
    ev.before();
    TSAMPLE(&vars[0], &vars[4], &vars[5], ev.time());
    ev.after("TSAMPLE", 1);
    ev.derivatives()[0] = vars[2] = 1.0;
    ev.derivatives()[1] = vars[3] = vars[4];
    ev.finish();
}

extern "C" void model_jacobian_column(double t, double* states, double* derivatives,
                                      double* residuals, int column) {
    kvn::ColumnEvaluation ev(kvnGeneratedModel, t, states, column);
    residuals[0] = 1.0 - derivatives[0];
    residuals[1] = vars[4] - derivatives[1];
    ev.finish();
}
#endif

TESTMODEL_READER_AND_INIT(run, 0.0, 0.0)
