// Test model whose submodel sets the discontinuity flag to the invalid value 9 once the
// time reaches 0.5. Variables: 0 x, 1 x'.
#include "testmodel.h"

namespace {

constexpr int kStates = 1;
constexpr int kVars = 2;

double vars[kVars];
double y[kStates], yp[kStates], delta[kStates], scratch[kStates];
const int stateSlots[kStates] = {0};
int algebraic[kStates] = {0};
const int perturbList[] = {0};
KvnRunVariables run;
// Null until the first TBAD call fetches the pointer; later calls reuse it.
int* flagWord = nullptr;

void TBAD(double* dx, double t) {
    if (!flagWord) {
        int* phase;
        GetDisconWordPtrs(&phase, &flagWord);
    }
    *dx = 1.0;
    // The bound is inclusive: t = 0.49 leaves the word alone, t = 0.5 writes 9. Nothing here
    // resets it, and each later evaluation writes it again.
    if (t >= 0.5) *flagWord = 9;
}

} // namespace

extern "C" const KvnGeneratedModel kvnGeneratedModel = {
    kStates, 1,          kVars,   0,       vars,      y,           yp,   delta,
    scratch, stateSlots, nullptr, nullptr, algebraic, perturbList, &run, 0};

extern "C" void model_equations(double t, double* states, double* derivatives, double* residuals,
                                int* flag) {
    kvn::ModelEvaluation ev(kvnGeneratedModel, t, states, derivatives, residuals, flag);
    ev.before();
    TBAD(&vars[1], ev.time());
    ev.after("TBAD", 1);
    ev.derivatives()[0] = vars[1];
    ev.finish();
}

extern "C" void model_jacobian_column(double t, double* states, double*, double* residuals,
                                      int column) {
    kvn::ColumnEvaluation ev(kvnGeneratedModel, t, states, column);
    // TBAD is not called for a column: its slope is 1 whatever x is, so the slot filled by an
    // evaluation still holds, and the flag word is not written from here.
    residuals[0] = vars[1];
    ev.finish();
}

TESTMODEL_READER_AND_INIT(run, 0.0)
