// Explicit test model with a known linear model y' = A y + B (u, w), (z1, z2) = C y + D (u, w):
//   y0' = -y0 + 0.5 y1 + u           z1 = y0 + 3 y3 + 0.5 u
//   y1' = -2 y1 + y2                  z2 = 2 y1 - w
//   y2' = -3 y2 + 0.2 y3 + 0.7 w
//   y3' = 0.1 y0 - 4 y3 + 2 u
// u (slot 8) comes straight from the data (a perturbable variable); w (slot 11) is written
// by a submodel, so linear analysis perturbs it through the model function's hook.
// Variables: 0..3 states, 4..7 derivatives, 8 u, 9 z1, 10 z2, 11 w.
#include "testmodel.h"

namespace {

constexpr int kStates = 4;
constexpr int kVars = 12;

double vars[kVars];
double y[kStates], dy[kStates], scratch[kStates];
const int stateSlots[kStates] = {0, 1, 2, 3};
int algebraic[kStates] = {0, 0, 0, 0};
const int perturbList[] = {1, 8};
KvnRunVariables run;

void TSOURCE(double* w) {
    *w = 0.25;
}

void TLINEAR(const double* v, double* d, double* z1, double* z2) {
    const double u = v[8], w = v[11];
    d[0] = -v[0] + 0.5 * v[1] + u;
    d[1] = -2.0 * v[1] + v[2];
    d[2] = -3.0 * v[2] + 0.2 * v[3] + 0.7 * w;
    d[3] = 0.1 * v[0] - 4.0 * v[3] + 2.0 * u;
    *z1 = v[0] + 3.0 * v[3] + 0.5 * u;
    *z2 = 2.0 * v[1] - w;
}

} // namespace

extern "C" const KvnGeneratedModel kvnGeneratedModel = {
    kStates, kStates,    kVars,   0,       vars,      y,           dy,   nullptr,
    scratch, stateSlots, nullptr, nullptr, algebraic, perturbList, &run, 0};

extern "C" void model_equations(double* derivatives, double* states, double t, int* flag) {
    kvn::ModelEvaluation ev(kvnGeneratedModel, derivatives, states, t, flag);
    ev.before();
    TSOURCE(&vars[11]);
    ev.after("TSOURCE", 1);
    ev.before();
    TLINEAR(vars, &vars[4], &vars[9], &vars[10]);
    ev.after("TLINEAR", 1);
    for (int k = 0; k < kStates; ++k) derivatives[k] = vars[4 + k];
    ev.finish();
}

extern "C" void model_jacobian_column(double* derivatives, double* states, double t, int column) {
    kvn::ColumnEvaluation ev(kvnGeneratedModel, t, states, column, true);
    TLINEAR(vars, &vars[4], &vars[9], &vars[10]);
    for (int k = 0; k < kStates; ++k) derivatives[k] = vars[4 + k];
    ev.finish();
}

extern "C" void model_read_parameters(double* states, double* absoluteTolerance,
                                      double* relativeTolerance, double* startTime,
                                      double* finalTime, double* interval,
                                      int* outputAtDiscontinuities, int* statistics, int* unused,
                                      double* maximumStep) {
    for (int k = 0; k < kStates; ++k) states[k] = 1.0;
    vars[8] = 0.5; // u
    kvn::readSimulationParameters(run, absoluteTolerance, relativeTolerance, startTime, finalTime,
                                  interval, outputAtDiscontinuities, statistics, unused,
                                  maximumStep, true);
}

TESTMODEL_INIT_SUBMODELS
