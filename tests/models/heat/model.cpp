// Test model: the heat equation u_t = u_xx on (0, 1) with u = 0 at both ends, by lines on 60
// interior nodes x_i = i dx, from u_i = sin(pi x_i). Its semi-discrete solution is
// u_i(t) = sin(pi x_i) e^(-lambda t) with lambda = (4 / dx^2) sin^2(pi dx / 2).
// Variables: 0..59 u, 60..119 u'.
#include "testmodel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kNodes = 60;
constexpr int kVars = 2 * kNodes;
// Sixty interior nodes leave 61 intervals, so the spacing is 1/61, not 1/60.
constexpr double kDx = 1.0 / (kNodes + 1);

double vars[kVars];
double y[kNodes], yp[kNodes], delta[kNodes], scratch[kNodes];
int stateSlots[kNodes];
int algebraic[kNodes];
const int perturbList[] = {0};
KvnRunVariables run;

// Central second difference at node i. The missing neighbours of the two end nodes are the zero
// boundary values, so with every u at 1 node 0 gives (0 - 2 + 1) / dx^2 = -1 / dx^2 and node 1
// gives 0.
double second(const double* u, int i) {
    double left = i > 0 ? u[i - 1] : 0.0;
    double right = i < kNodes - 1 ? u[i + 1] : 0.0;
    return (left - 2.0 * u[i] + right) / (kDx * kDx);
}

void THEAT(const double* u, double* du) {
    for (int i = 0; i < kNodes; ++i) du[i] = second(u, i);
}

// The constructor fills the slot table during static initialisation. The model description holds
// only the array's address, so it needs no update afterwards.
struct Slots {
    Slots() {
        for (int i = 0; i < kNodes; ++i) stateSlots[i] = i;
    }
} slots;

} // namespace

extern "C" const KvnGeneratedModel kvnGeneratedModel = {
    kNodes,  kNodes,     kVars,   0,       vars,      y,           yp,  delta,
    scratch, stateSlots, nullptr, nullptr, algebraic, perturbList, &run};

extern "C" void model_equations(double t, double* states, double* derivatives, double* residuals,
                                int* flag) {
    kvn::ModelEvaluation ev(kvnGeneratedModel, t, states, derivatives, residuals, flag);
    ev.before();
    THEAT(&vars[0], &vars[kNodes]);
    ev.after("THEAT", 1);
    for (int i = 0; i < kNodes; ++i) ev.derivatives()[i] = vars[kNodes + i];
    ev.finish();
}

extern "C" void model_jacobian_column(double t, double* states, double* derivatives,
                                      double* residuals, int column) {
    kvn::ColumnEvaluation ev(kvnGeneratedModel, t, states, column);
    // Row i reads only nodes i - 1 to i + 1, so one state reaches at most three rows: column 0
    // writes rows 0 and 1, column 30 rows 29 to 31, column 59 rows 58 and 59. This loop leaves the
    // other residuals as they were.
    for (int i = std::max(0, column - 1); i <= std::min(kNodes - 1, column + 1); ++i)
        residuals[i] = second(&vars[0], i) - derivatives[i];
    ev.finish();
}

extern "C" void model_read_parameters(double* states, double* absoluteTolerance,
                                      double* relativeTolerance, double* startTime,
                                      double* finalTime, double* interval,
                                      int* outputAtDiscontinuities, int* statistics, int* unused,
                                      double* maximumStep) {
    const double pi = std::acos(-1.0);
    // Index 0 is the first interior node, at x = dx and not at the boundary, hence i + 1.
    for (int i = 0; i < kNodes; ++i) states[i] = std::sin(pi * (i + 1) * kDx);
    kvn::readSimulationParameters(run, absoluteTolerance, relativeTolerance, startTime, finalTime,
                                  interval, outputAtDiscontinuities, statistics, unused,
                                  maximumStep);
}

extern "C" void model_init_submodels(int, double*) {
    if (KVN_TEST_ITERATIVE) setiterativesolver(1);
}
