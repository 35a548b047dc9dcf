// One integration by the DASSL-type integrator, with the options the integration driver
// gives it unless a test changes them before the first call, on the problem bound with
// bindDaeProblem.
#ifndef KVN_TESTS_DASSLSOLVER_H
#define KVN_TESTS_DASSLSOLVER_H

#include "kvnutils.h"

#include <vector>

namespace kvntest {

struct DasslSolver {
    int neq;
    std::vector<double> y, yp;
    std::vector<int> algebraic;
    double rtol, atol;
    double t = 0.0;
    int info[20] = {};
    int idid = 0;
    std::vector<double> rwork;
    std::vector<int> iwork;
    int lrw, liw;
    double minStep = 1e30, maxStep = -1e30;
    int bdf[5] = {};
    double stopTime = 0.0;
    std::vector<double> yBefore, ypBefore;
    SparseMatrix* matrix;

    DasslSolver(std::vector<double> y0, std::vector<double> yp0, std::vector<int> algebraicFlags,
                double relative, double absolute);
    ~DasslSolver();
    DasslSolver(const DasslSolver&) = delete;
    DasslSolver& operator=(const DasslSolver&) = delete;

    // One call towards tout; a successful first call makes the next one a continuation.
    int call(double tout);
    // The first step is h (rwork(3) with info(8)) and each call returns after one step.
    void stepByStep(double h);

    int steps() const { return iwork[10]; }
    int errorTestFailures() const { return iwork[13]; }
    int convergenceFailures() const { return iwork[14]; }
    int order() const { return iwork[7]; } // of the last step
    double lastStep() const { return rwork[6]; }
    double nextStep() const { return rwork[2]; }
};

} // namespace kvntest

#endif
