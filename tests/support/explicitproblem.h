// Small explicit problems bound to the LSODA integrator as an explicit model program binds
// its generated code, and a driver that integrates them the way the explicit integration
// driver does: calls towards each communication time, outputs, restarts after every
// discontinuity with the hold flags set again and an initialising evaluation.
#ifndef KVN_TESTS_EXPLICITPROBLEM_H
#define KVN_TESTS_EXPLICITPROBLEM_H

#include "kvnutils.h"

#include <functional>
#include <vector>

namespace kvntest {

struct ExplicitProblem {
    std::function<void(double t, const double* y, double* dy)> derivatives;
    // Rewrites only the derivatives that depend on state column; none: full evaluations.
    std::function<void(double t, const double* y, double* dy, int column)> column;
    // Runs in every evaluation after the derivatives with the entry flag, as a submodel that
    // raises discontinuities, registers time events or asks for panic reductions.
    std::function<void(double t, double* y, double* dy, int flag)> submodel;
};

struct OutputRecord {
    double t;
    std::vector<double> y;
    int flag;
};

// One evaluation seen by the model, for tests that follow the location of a discontinuity.
struct EvaluationRecord {
    double t;
    int flagIn;
    int flagOut;
};

class ExplicitRun {
  public:
    ExplicitRun(ExplicitProblem problem, std::vector<double> y0, double tfinal, double tinc,
                double tolerance, int matrixKind = 0);
    ~ExplicitRun();
    ExplicitRun(const ExplicitRun&) = delete;
    ExplicitRun& operator=(const ExplicitRun&) = delete;

    // One lsoda call towards tout; returns istate.
    int call();
    // Integrates to the final time like the explicit driver; true when every call succeeded.
    bool integrate();
    // Starts afresh at t after a discontinuity.
    void restart();

    int adamsSteps() const;
    int bdfSteps() const;

    ExplicitProblem problem;
    int n;
    std::vector<double> y, yh, scratch, acor, ewt, savf, rtol, atol;
    std::vector<int> hold;
    int adams[12] = {};
    int bdf[5] = {};
    int steps = 0;
    double smallest = 1e30, largest = -1e30;
    double t = 0.0, tout = 0.0, tfinal, tresume, tinc, hmax = 1e30;
    int istate = 1, event = 1, itol = 2, outdiscon = 0, copyeval = 0;
    int methodrequest = 0, spare = 0, stopflag = 0;
    double tstop = 0.0;
    SparseMatrix* matrix = nullptr;
    int restarts = 0;
    long evaluations = 0, columnEvaluations = 0;
    std::vector<OutputRecord> outputs;
    std::vector<EvaluationRecord> trace; // kept while tracing is on
    bool tracing = false;
};

} // namespace kvntest

#endif
