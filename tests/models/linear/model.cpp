// Test model with a known linear model: y' = A y + B u, z = C y + D u, three states, two
// inputs and two outputs. The input u1 = 1 + sin t comes from a source submodel; u2 = 2 is
// a store value that no submodel writes (listed for direct perturbation).
// Variables: 0-2 y, 3-5 y', 6 u1, 7 u2, 8-9 z.
#include "testmodel.h"

#include <cmath>

namespace {

constexpr int kStates = 3;
constexpr int kVars = 10;

constexpr double kA[3][3] = {{-1.0, 0.5, 0.0}, {0.2, -2.0, 0.3}, {0.0, 0.4, -3.0}};
constexpr double kB[3][2] = {{1.0, 0.0}, {0.0, 2.0}, {0.5, -1.0}};
constexpr double kC[2][3] = {{1.0, 0.0, 2.0}, {0.0, -1.0, 1.0}};
constexpr double kD[2][2] = {{0.5, 0.0}, {0.0, 1.5}};

double vars[kVars] = {0, 0, 0, 0, 0, 0, 0, 2.0, 0, 0};
double y[kStates], yp[kStates], delta[kStates], scratch[kStates];
const int stateSlots[kStates] = {0, 1, 2};
int algebraic[kStates] = {0, 0, 0};
const int perturbList[] = {1, 7};
KvnRunVariables run;

void TSOURCE(double t, double* u) {
    *u = 1.0 + std::sin(t);
}

// out = M x + N u for the rows of M and N.
template <int R>
void TLINEAR(const double (&m)[R][3], const double (&n)[R][2], const double* x, const double* u,
             double* out) {
    for (int i = 0; i < R; ++i)
        out[i] = m[i][0] * x[0] + m[i][1] * x[1] + m[i][2] * x[2] + n[i][0] * u[0] + n[i][1] * u[1];
}

} // namespace

extern "C" const KvnGeneratedModel kvnGeneratedModel = {
    kStates, kStates,    kVars,   0,       vars,      y,           yp,   delta,
    scratch, stateSlots, nullptr, nullptr, algebraic, perturbList, &run, 0};

extern "C" void model_equations(double t, double* states, double* derivatives, double* residuals,
                                int* flag) {
    kvn::ModelEvaluation ev(kvnGeneratedModel, t, states, derivatives, residuals, flag);
    ev.before();
    TSOURCE(ev.time(), &vars[6]);
    ev.after("TSOURCE", 1);
    ev.before();
    TLINEAR(kA, kB, &vars[0], &vars[6], &vars[3]);
    ev.after("TLINEAR", 1);
    ev.before();
    TLINEAR(kC, kD, &vars[0], &vars[6], &vars[8]);
    ev.after("TLINEAR", 2);
    for (int i = 0; i < kStates; ++i) ev.derivatives()[i] = vars[3 + i];
    ev.finish();
}

extern "C" void model_jacobian_column(double t, double* states, double* derivatives,
                                      double* residuals, int column) {
    kvn::ColumnEvaluation ev(kvnGeneratedModel, t, states, column);
    TLINEAR(kA, kB, &vars[0], &vars[6], &vars[3]);
    for (int i = 0; i < kStates; ++i) residuals[i] = vars[3 + i] - derivatives[i];
    ev.finish();
}

TESTMODEL_READER_AND_INIT(run, 1.0, 0.0, -1.0)
