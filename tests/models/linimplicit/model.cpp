// Test model for the reduction of an implicit system: x1' = -x1 + w, x2' = x1 - 2 x2 + u2
// and the algebraic 0 = x1 + 2 u1 - w, with the inputs u1 = cos t (from a source submodel)
// and u2 = 0.5 (a store value listed for direct perturbation) and the output z = x2 + w + 3 u1.
// Differentiating the algebraic equation once gives w' = -x1 + w + 2 u1': index 1.
// Built a second time with TLINIMPLICIT_PADDING further states p_k' = 0.1 x1 - (1 + k/10) p_k
// that nothing else reads, placed after x2.
// Variables: x1, x2, p, w; x1', x2', p'; u1, u2, the loop value x1 + 2 u1, z.
#include "testmodel.h"

#include <cmath>

#ifndef TLINIMPLICIT_PADDING
#define TLINIMPLICIT_PADDING 0
#endif

namespace {

constexpr int kPadding = TLINIMPLICIT_PADDING;
constexpr int kExplicit = 2 + kPadding;
constexpr int kStates = kExplicit + 1;
constexpr int kW = kExplicit;
constexpr int kDerivatives = kStates;
constexpr int kU1 = kDerivatives + kExplicit;
constexpr int kU2 = kU1 + 1;
constexpr int kLoop = kU1 + 2;
constexpr int kZ = kU1 + 3;
constexpr int kVars = kZ + 1;

double vars[kVars];
double y[kStates], yp[kStates], delta[kStates], scratch[kStates];
int stateSlots[kStates];
int algebraic[kStates];
const int perturbList[] = {1, kU2};
KvnRunVariables run;

struct Layout {
    Layout() {
        for (int i = 0; i < kStates; ++i) stateSlots[i] = i;
        algebraic[kW] = 1;
        vars[kU2] = 0.5;
    }
} layout;

void TSOURCE(double t, double* u) {
    *u = std::cos(t);
}
void TLOOP(const double* x1, const double* u1, double* loop) {
    *loop = *x1 + 2.0 * *u1;
}
void TDYN(const double* x, const double* w, const double* u2, double* dx) {
    dx[0] = -x[0] + *w;
    dx[1] = x[0] - 2.0 * x[1] + *u2;
    for (int k = 0; k < kPadding; ++k) dx[2 + k] = 0.1 * x[0] - (1.0 + k / 10.0) * x[2 + k];
}
void TOBS(const double* x2, const double* w, const double* u1, double* z) {
    *z = *x2 + *w + 3.0 * *u1;
}

} // namespace

extern "C" const KvnGeneratedModel kvnGeneratedModel = {
    kStates, kExplicit,  kVars,   0,       vars,      y,           yp,   delta,
    scratch, stateSlots, nullptr, nullptr, algebraic, perturbList, &run, 0};

extern "C" void model_equations(double t, double* states, double* derivatives, double* residuals,
                                int* flag) {
    kvn::ModelEvaluation ev(kvnGeneratedModel, t, states, derivatives, residuals, flag);
    ev.before();
    TSOURCE(ev.time(), &vars[kU1]);
    ev.after("TSOURCE", 1);
    ev.before();
    TLOOP(&vars[0], &vars[kU1], &vars[kLoop]);
    ev.after("TLOOP", 1);
    residuals[kW] = vars[kLoop] - states[kW];
    ev.before();
    TDYN(&vars[0], &vars[kW], &vars[kU2], &vars[kDerivatives]);
    ev.after("TDYN", 1);
    ev.before();
    TOBS(&vars[1], &vars[kW], &vars[kU1], &vars[kZ]);
    ev.after("TOBS", 1);
    for (int i = 0; i < kExplicit; ++i) ev.derivatives()[i] = vars[kDerivatives + i];
    ev.finish();
}

extern "C" void model_jacobian_column(double t, double* states, double* derivatives,
                                      double* residuals, int column) {
    kvn::ColumnEvaluation ev(kvnGeneratedModel, t, states, column);
    TLOOP(&vars[0], &vars[kU1], &vars[kLoop]);
    residuals[kW] = vars[kLoop] - states[kW];
    TDYN(&vars[0], &vars[kW], &vars[kU2], &vars[kDerivatives]);
    for (int i = 0; i < kExplicit; ++i) residuals[i] = vars[kDerivatives + i] - derivatives[i];
    ev.finish();
}

TESTMODEL_READER_AND_INIT(run, 1.0, 0.0)
