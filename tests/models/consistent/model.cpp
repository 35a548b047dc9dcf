// Test model: x' = -x + z with the algebraic 0 = 2x - z, x(0) = 1 and the inconsistent
// z(0) = 0. Consistent start: z = 2, x' = 1; then x = e^t, z = 2 e^t.
// Variables: 0 x, 1 x', 2 z, 3 the loop value 2x.
#include "testmodel.h"

namespace {

constexpr int kStates = 2;
constexpr int kVars = 4;

double vars[kVars];
double y[kStates], yp[kStates], delta[kStates], scratch[kStates];
// State 1, which is z, lives in slot 2 because slot 1 holds x', so state numbers and slot numbers
// differ.
const int stateSlots[kStates] = {0, 2};
int algebraic[kStates] = {0, 1};
const int perturbList[] = {0};
KvnRunVariables run;

void TGAIN(const double* x, double* loop) {
    *loop = 2.0 * *x;
}
void TSUM(const double* x, const double* z, double* dx) {
    *dx = -*x + *z;
}

} // namespace

extern "C" const KvnGeneratedModel kvnGeneratedModel = {
    kStates, 1,          kVars,   0,       vars,      y,           yp,   delta,
    scratch, stateSlots, nullptr, nullptr, algebraic, perturbList, &run, 0};

extern "C" void model_equations(double t, double* states, double* derivatives, double* residuals,
                                int* flag) {
    kvn::ModelEvaluation ev(kvnGeneratedModel, t, states, derivatives, residuals, flag);
    ev.before();
    TGAIN(&vars[0], &vars[3]);
    ev.after("TGAIN", 1);
    // The algebraic row has no derivative in it: its residual is 2x - z itself, so the start x =
    // 1, z = 0 gives 2, and with x kept at 1 only z = 2 brings it to 0.
    residuals[1] = vars[3] - states[1];
    ev.before();
    TSUM(&vars[0], &vars[2], &vars[1]);
    ev.after("TSUM", 1);
    ev.derivatives()[0] = vars[1];
    ev.finish();
}

extern "C" void model_jacobian_column(double t, double* states, double* derivatives,
                                      double* residuals, int column) {
    kvn::ColumnEvaluation ev(kvnGeneratedModel, t, states, column);
    if (column == 0) {
        TGAIN(&vars[0], &vars[3]);
        residuals[1] = vars[3] - states[1];
    } else {
        // TGAIN does not read z, so this column reuses the loop value in vars[3], which must still
        // belong to the current x.
        residuals[1] = vars[3] - states[1];
    }
    // TSUM reads both x and z, so it runs for either column.
    TSUM(&vars[0], &vars[2], &vars[1]);
    residuals[0] = vars[1] - derivatives[0];
    ev.finish();
}

TESTMODEL_READER_AND_INIT(run, 1.0, 0.0)
