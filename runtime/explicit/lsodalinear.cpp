/*
 * Handles what happens at times inside an accepted step of the explicit integrator: sample times
 * and linear analyses. ProcessSampleTimesLsoda interpolates the states from the history, brings
 * outputs and analyses up to the sample, runs the sample and then checks the end of the step
 * again. WriteLinearAnalysisLsoda builds up to four matrices by perturbing free states or control
 * variables and differencing the derivatives or observers, and writes them to a new file. Fixed
 * states are left out of the matrices, so a row or column number is a position among the free
 * states, not a state index.
 */
#include "explicit/lsodalinear.h"

#include "explicit/explicitmodel.h"
#include "explicit/stoda.h"
#include "kvnutils.h"
#include "platform/filewrite.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// The time must lie within the last step, the range described by yh.
void interpolate(int n, double* yh, double at, double* into) {
    int k = 0, iflag = 0;
    intdy(n, &at, &k, yh, into, &iflag);
}

// Maps a matrix position to a state index: with four states of which state 1 is fixed the result
// is 0, 2, 3, so column 1 belongs to state 2.
std::vector<int> freeStates(int n) {
    std::vector<int> rows;
    for (int i = 0; i < n; ++i)
        if (IsFreeState(i)) rows.push_back(i);
    return rows;
}

// The values are those left by the latest evaluation of the model, so an evaluation at the wanted
// point must come directly before.
void readObservers(int nobservers, double* values) {
    for (int r = 0; r < nobservers; ++r) values[r] = getvar(ObserverVariableIndex(r));
}

// The derivatives (or the observers) of one evaluation at y with the given flag.
void evaluate(double t, double* y, double* dy, int flag) {
    kvnExplicitEquations(dy, y, t, &flag);
}

// Builds A or C one free state at a time. nrows is the number of observers, or else the number of
// free states, which must agree with freeStates since it bounds the index into rows. Returns 0
// when the work arrays cannot be allocated.
int stateBlock(int n, int nrows, double t, double* y, SparseMatrix* matrix, bool observers) {
    kvn::LinearAnalysisWork work;
    if (!kvn::AllocLinearAnalysisWork(work, true, nrows, n)) return 0;
    // Index -1 selects no control variable, so only the state offset acts in the evaluations
    // below.
    kvn::controlPerturbation().variable = -1;
    const std::vector<int> rows = freeStates(n);
    int col = 0;
    for (int j : rows) {
        kvn::differenceColumn(y[j], nrows, 1.0, work, [&](double offset, double* values) {
            // y is the caller's array: the state is put back straight after each evaluation, so
            // that the next column starts from the undisturbed point.
            double y0 = y[j];
            y[j] = y0 + offset;
            evaluate(t, y, work.residual.data(), KVN_EVAL_NORMAL);
            y[j] = y0;
            if (observers)
                readObservers(nrows, values);
            else
                for (int r = 0; r < nrows; ++r) values[r] = work.residual[rows[r]];
        });
        // col counts free states only, which closes the gaps that fixed states would leave in the
        // matrix.
        kvn::storeColumn(matrix, work.result.data(), col++);
    }
    return 1;
}

// Builds B or D, one column for each control variable. The states stay at y; the offset goes
// through ControlColumn, and the evaluation carries the perturbation flag.
int controlBlock(int n, int nrows, int ncontrols, double t, double* y, SparseMatrix* matrix,
                 bool observers) {
    kvn::LinearAnalysisWork work;
    if (!kvn::AllocLinearAnalysisWork(work, true, nrows, n)) return 0;
    const std::vector<int> rows = freeStates(n);
    for (int col = 0; col < ncontrols; ++col) {
        // The previous column ended with a perturbed evaluation. A normal one at y brings the
        // model back before the value of the next control variable is taken.
        evaluate(t, y, work.residual.data(), KVN_EVAL_NORMAL);
        kvn::ControlColumn control(ControlVariableIndex(col));
        kvn::differenceColumn(control.value(), nrows, 1.0, work,
                              [&](double offset, double* values) {
                                  control.evaluate(offset, [&] {
                                      evaluate(t, y, work.residual.data(), KVN_EVAL_PERTURBATION);
                                      if (observers)
                                          readObservers(nrows, values);
                                      else
                                          for (int r = 0; r < nrows; ++r)
                                              values[r] = work.residual[rows[r]];
                                  });
                              });
        kvn::storeColumn(matrix, work.result.data(), col);
    }
    return 1;
}

// Null stands for an empty block, which the callers skip. GetSparseMatrixPtr takes the columns
// first, the reverse of this function's order.
SparseMatrix* block(int rows, int cols, int kind) {
    return rows > 0 && cols > 0 ? GetSparseMatrixPtr(cols, rows, kind) : nullptr;
}

// An empty block passes. Kind 1 keeps a separate value list for each column, so just the stored
// entries are examined; the other kind is one array of ncols * nrows values.
bool allFinite(const SparseMatrix* m) {
    if (!m) return true;
    if (m->kind == 1) {
        for (int c = 0; c < m->ncols; ++c)
            if (anybadnum(m->colCount[c], m->colValues[c])) return false;
        return true;
    }
    return !anybadnum(m->ncols * m->nrows, m->dense);
}

} // namespace

// Works through the samples between the last one and t. The body runs before the condition is
// tested, so the caller must know that a sample is due. scratch and dout are overwritten, and tout
// moves forward past the outputs written here.
extern "C" void ProcessSampleTimesLsoda(int n, double* yh, double* scratch, double t, double* dout,
                                        double* tout, double tinc, double tfinal) {
    double ts = 0.0;
    do {
        BeginSample();
        ts = GetNextSampleTime();
        // Analyses and outputs due before the sample must be written first, while the model still
        // holds its values from before the sample.
        while (LinearAnalysisActive()) {
            double due = NextLinearAnalysisTime(ts);
            if (!(due <= ts)) break;
            interpolate(n, yh, due, scratch);
            WriteLinearAnalysisLsoda(n, due, scratch);
        }
        // An output time equal to the sample within rounding is left for later. With ts = 0.5,
        // tout = 0.3 and tinc = 0.1, and tfinal further on, 0.3 and 0.4 are written and tout stays
        // at 0.5.
        while (*tout < ts - 1e-12 * std::fabs(ts)) {
            interpolate(n, yh, *tout, scratch);
            int one = KVN_EVAL_NORMAL;
            outputresults(*tout, scratch, dout, &one);
            if (*tout + tinc > tfinal) break;
            *tout += tinc;
        }
        // The sample needs the model evaluated at its own time, and the evaluation has to fall
        // between BeginSample and EndSample.
        interpolate(n, yh, ts, scratch);
        int flag = KVN_EVAL_NORMAL;
        kvn::lsoda::evalfunc(dout, scratch, ts, &flag);
        EndSample();
        // The sample may have changed the model, so the end of the step is evaluated again in
        // check mode; a discontinuity that shows up only now is passed on with the sample's time.
        interpolate(n, yh, t, scratch);
        flag = KVN_EVAL_CHECK;
        kvn::lsoda::evalfunc(dout, scratch, t, &flag);
        kvnCheckLateDiscontinuity(flag, t, ts);
    } while (SampleTimeIn(ts, t) && GetNextSampleTime() < t);
}

extern "C" int JacobianWrtStatesLsoda(int n, int nfree, double t, double* y, SparseMatrix* a) {
    return stateBlock(n, nfree, t, y, a, false);
}

extern "C" int JacobianWrtControlsLsoda(int n, int nfree, int ncontrols, double t, double* y,
                                        SparseMatrix* b) {
    return controlBlock(n, nfree, ncontrols, t, y, b, false);
}

// The unnamed argument is the number of free states; stateBlock works it out itself from n.
extern "C" int ObserverJacobianWrtStatesLsoda(int n, int nobservers, int, double t, double* y,
                                              SparseMatrix* c) {
    return stateBlock(n, nobservers, t, y, c, true);
}

extern "C" int ObserverJacobianWrtControlsLsoda(int n, int nobservers, int ncontrols, double t,
                                                double* y, SparseMatrix* d) {
    return controlBlock(n, nobservers, ncontrols, t, y, d, true);
}

extern "C" void PerturbControlVariableLsoda(int* flag) {
    PerturbControlVariable(flag);
}

// Takes over the matrices and the file: none of them may be used after this call.
extern "C" void CloseLinearAnalysisLsoda(FILE* file, SparseMatrix* a, SparseMatrix* b,
                                         SparseMatrix* c, SparseMatrix* d) {
    for (SparseMatrix* m : {a, b, c, d}) FreeSparseMatrix(m);
    if (file) std::fclose(file);
}

// Writes one analysis at time t: a line with the sizes and the time, the blocks that are not empty
// in the order A, B, C, D, then the free state values. Without a file it returns before anything
// is allocated or switched.
extern "C" void WriteLinearAnalysisLsoda(int n, double t, double* y) {
    int nfixed = 0, ncontrols = 0, nobservers = 0, nexplicit = 0;
    double rtol = 0, atol = 0, span = 0;
    GetLinearAnalysisSettings(&nfixed, &ncontrols, &nobservers, &nexplicit, &rtol, &atol, &span);
    const int nfree = kvn::freeStateCount(n);
    std::string name = kvn::nextLinearAnalysisFileName();
    FILE* file = name.empty() ? nullptr : kvnCreateFreshFile(name.c_str(), "w");
    if (!file) {
        msgprint(stderr, "\n\nUnable to open file for linear analysis results.\n\n");
        return;
    }
    std::fprintf(file, "%d %d %d %25.14e\n", nfree, ncontrols, nobservers, t);
    // Up to 50 free states the blocks are dense; from 51 they are stored by column. The choice
    // holds for all four, whatever their own size.
    const int kind = nfree > 50 ? 1 : 0;
    // A block without rows or columns is neither built nor written.
    SparseMatrix* a = block(nfree, nfree, kind);
    SparseMatrix* b = block(nfree, ncontrols, kind);
    SparseMatrix* c = block(nobservers, nfree, kind);
    SparseMatrix* d = block(nobservers, ncontrols, kind);
    // Must be switched off again on both ways out below, or the rest of the run would go on as if
    // linearising.
    setlinearising(1);
    // An empty block counts as done, and the first failure skips the blocks after it.
    bool ok = (!a || JacobianWrtStatesLsoda(n, nfree, t, y, a)) &&
              (!b || JacobianWrtControlsLsoda(n, nfree, ncontrols, t, y, b)) &&
              (!c || ObserverJacobianWrtStatesLsoda(n, nobservers, nfree, t, y, c)) &&
              (!d || ObserverJacobianWrtControlsLsoda(n, nobservers, ncontrols, t, y, d));
    ok = ok && allFinite(a) && allFinite(b) && allFinite(c) && allFinite(d);
    if (!ok) {
        // Values that are not finite end up here as well, so no matrix is printed unless all the
        // blocks are usable.
        LinearizationFailed(file, t, name.c_str(), nullptr, a, b, c, d, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr);
        setlinearising(0);
        return;
    }
    for (const SparseMatrix* m : {a, b, c, d})
        if (m) PrintMatrix(file, m);
    PrintFreeStateValues(file, n, nfree, y);
    CloseLinearAnalysisLsoda(file, a, b, c, d);
    setlinearising(0);
}
