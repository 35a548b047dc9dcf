// Test model with a sampled command that an algebraic variable follows: x' = 1 from 0, a hold
// s that takes x every 0.25 s as the library's zero-order hold does (no samples in a
// stabilising or consistent-values run), and the algebraic 0 = s - z. Each sample instant
// is a time event; the restart there must find z consistent with the new sample.
// Variables: 0 x, 1 x', 2 z, 3 s, 4 the next sample instant (s and the next sample instant
// are discrete states).
#include "testmodel.h"

namespace {

constexpr int kStates = 2;
constexpr int kVars = 5;
constexpr double kPeriod = 0.25;

double vars[kVars];
double y[kStates], yp[kStates], delta[kStates], scratch[kStates];
const int stateSlots[kStates] = {0, 2};
double discrete[2];
const int discreteSlots[2] = {3, 4};
int algebraic[kStates] = {0, 1};
const int perturbList[] = {0};
KvnRunVariables run;

void TZOH(const double* x, double* held, double* next, double t) {
    if (isfirstcall()) {
        *held = *x;
        *next = t + kPeriod;
    } else if (!staborcs() && GetDisconPhase() == KVN_EVAL_INITIALISING && t >= *next) {
        *held = *x;
        *next += kPeriod;
    }
    RegisterTimeDiscon(next);
}

} // namespace

extern "C" const KvnGeneratedModel kvnGeneratedModel = {
    kStates,    1,        kVars,         2,         vars,        y,    yp, delta, scratch,
    stateSlots, discrete, discreteSlots, algebraic, perturbList, &run, 0};

extern "C" void model_equations(double t, double* states, double* derivatives, double* residuals,
                                int* flag) {
    kvn::ModelEvaluation ev(kvnGeneratedModel, t, states, derivatives, residuals, flag);
    vars[1] = 1.0;
    ev.before();
    TZOH(&vars[0], &vars[3], &vars[4], ev.time());
    ev.after("TZOH", 1);
    ev.derivatives()[0] = vars[1];
    residuals[1] = vars[3] - states[1];
    ev.finish();
}

extern "C" void model_jacobian_column(double t, double* states, double* derivatives,
                                      double* residuals, int column) {
    kvn::ColumnEvaluation ev(kvnGeneratedModel, t, states, column);
    residuals[0] = vars[1] - derivatives[0];
    residuals[1] = vars[3] - states[1];
    ev.finish();
}

TESTMODEL_READER_AND_INIT(run, 0.0, 0.0)
