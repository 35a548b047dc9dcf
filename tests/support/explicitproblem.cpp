/*
 * Runs an explicit problem under lsoda. The constructor binds free functions to the integrator,
 * and these reach the run through current, so only the newest run can be evaluated. integrate
 * calls lsoda towards tout, requests outputs through outputresults and restarts after an event of
 * 4, while the evaluation functions fill the run's counters and records.
 */
#include "explicitproblem.h"

#include <algorithm>
#include <utility>

namespace kvntest {

namespace {

ExplicitRun* current = nullptr;

// The evaluation protocol of a generated explicit model function, for one submodel.
void equations(double* dy, double* y, double t, int* flag) {
    ExplicitRun& run = *current;
    int *phase, *word;
    GetDisconWordPtrs(&phase, &word);
    takepanicrequest();
    const int entry = *flag;
    if (entry == KVN_EVAL_CHECK) dropdiscmsgs(t);
    SetEvalTime(t);
    *phase = entry;
    *word = entry;
    run.problem.derivatives(t, y, dy);
    if (run.problem.submodel) run.problem.submodel(t, y, dy, entry);
    // A raised flag is merged into the caller's only here; a perturbation evaluation leaves the
    // caller's flag as it came.
    if (entry != KVN_EVAL_PERTURBATION) {
        int raised = GetDisconFlag();
        int panicDone = 0;
        checkdisconflag(flag, &raised, &entry, "TSUB", 1, &panicDone);
    }
    ++run.evaluations;
    if (run.tracing) run.trace.push_back({t, entry, *flag});
    countfunction();
    kvnSetFirstCall(0);
}

void column(double* dy, double* y, double t, int c) {
    ExplicitRun& run = *current;
    SetEvalTime(t);
    run.problem.column(t, y, dy, c);
    ++run.columnEvaluations;
    countfunction();
}

void outputEvaluation(double t, double* y, double* dy, double*, int* flag) {
    int entry = *flag;
    equations(dy, y, t, flag);
    // The states are copied, as y goes on changing; entry is the flag from before equations could
    // merge into it.
    current->outputs.push_back({t, std::vector<double>(y, y + current->n), entry});
}

} // namespace

ExplicitRun::ExplicitRun(ExplicitProblem p, std::vector<double> y0, double final, double interval,
                         double tolerance, int matrixKind)
    : problem(std::move(p)), n(static_cast<int>(y0.size())), y(std::move(y0)), tfinal(final),
      tresume(final), tinc(interval) {
    yh.assign(13 * static_cast<size_t>(n) + 1, 0.0);
    scratch.assign(n, 0.0);
    acor.assign(n, 0.0);
    ewt.assign(n, 0.0);
    savf.assign(n, 0.0);
    rtol.assign(n, tolerance);
    atol.assign(n, tolerance);
    hold.assign(n, 1);
    matrix = GetSparseMatrixPtr(n, n, matrixKind);
    current = this;
    kvnBindExplicitModel(equations, problem.column ? column : nullptr);
    KvnModelArrays arrays{};
    arrays.nstates = n;
    arrays.nexplicit = n;
    arrays.states = y.data();
    arrays.evaluate = outputEvaluation;
    kvnBindModelArrays(&arrays);
    tout = std::min(t + tinc, tfinal);
}

ExplicitRun::~ExplicitRun() {
    FreeSparseMatrix(matrix);
    // A newer run may have replaced this one already and must stay current.
    if (current == this) current = nullptr;
}

int ExplicitRun::call() {
    event = 1;
    lsoda(matrix, &n, y.data(), &t, &tout, &tfinal, &tresume, &itol, rtol.data(), atol.data(),
          &istate, yh.data(), scratch.data(), acor.data(), ewt.data(), savf.data(), adams, bdf,
          &steps, &smallest, &largest, &event, &tinc, &outdiscon, &hmax, &methodrequest,
          hold.data(), &spare, copyeval, &stopflag, &tstop);
    return istate;
}

void ExplicitRun::restart() {
    // An istate of 1 makes lsoda begin a new integration, without the history from before the
    // discontinuity.
    istate = 1;
    ++restarts;
    // This evaluation's derivatives go to scratch, which the output below passes on.
    int flag = KVN_EVAL_INITIALISING;
    equations(scratch.data(), y.data(), t, &flag);
    std::fill(hold.begin(), hold.end(), 1);
    if (outdiscon) {
        int one = KVN_EVAL_NORMAL;
        outputresults(t, y.data(), scratch.data(), &one);
    }
    // After an event exactly at tout the target moves on one interval, since the next call needs a
    // distance to go.
    if (!(tout > t)) tout += tinc;
}

bool ExplicitRun::integrate() {
    while (t < tfinal) {
        // The last interval is cut to end at tfinal.
        tout = std::min(tout, tfinal);
        if (call() < 0) return false;
        if (t >= tout) {
            int flag = event == 4 ? KVN_EVAL_INITIALISING : KVN_EVAL_NORMAL;
            outputresults(t, y.data(), scratch.data(), &flag);
        }
        if (event == 4 && t < tfinal) {
            // With tinc = 0.1 and tout = 0.3, an event at 0.25 keeps 0.3, while one at 0.3 leaves
            // restart's 0.4.
            double remembered = tout;
            restart();
            if (t < remembered) tout = remembered;
        } else {
            tout += tinc;
        }
    }
    return true;
}

int ExplicitRun::adamsSteps() const {
    int total = 0;
    for (int count : adams) total += count;
    return total;
}

int ExplicitRun::bdfSteps() const {
    int total = 0;
    for (int count : bdf) total += count;
    return total;
}

} // namespace kvntest
