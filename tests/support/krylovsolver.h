// One integration by the iterative DAE solver, with the options the integration driver
// gives it unless a test changes them before the first call.
#ifndef KVN_TESTS_KRYLOVSOLVER_H
#define KVN_TESTS_KRYLOVSOLVER_H

#include "kvnutils.h"

#include <vector>

namespace kvntest {

struct KrylovSolver {
    int neq;
    std::vector<double> y, yp;
    double rtol, atol;
    double t = 0.0;
    int info[20] = {};
    int idid = 0;
    std::vector<double> rwork;
    std::vector<int> iwork;
    int lrw = 0, liw = 0;
    double rpar[4] = {};
    int ipar[30] = {};
    KrylovRoutine jac;
    KrylovRootFunctions roots = nullptr;
    int nrt = 0;
    std::vector<int> jroot{0};
    double smallest = 1e30, largest = -1e30;
    int perOrder[5] = {};
    double timeBefore = 0.0;
    std::vector<double> yBefore, ypBefore;

    // The algebraic flags decide the ID vector alone (no explicit states are counted).
    KrylovSolver(std::vector<double> y0, std::vector<double> yp0, std::vector<int> algebraic,
                 double relative, double absolute);

    // The direct method, dense or banded; the work arrays grow to what it needs at most.
    void useDirect(int ml = -1, int mu = -1);
    // Root functions need 3 nrt more reals.
    void useRoots(int count, KrylovRootFunctions functions);

    int call(double tout);
    // As the integration driver calls it: on after a step limit, afresh after a stop.
    int to(double tout);

    int steps() const { return iwork[10]; }
    int preconditionerBuilds() const { return iwork[12]; }
    int newtonIterations() const { return iwork[18]; }
    int linearIterations() const { return iwork[19]; }
    int preconditionerSolves() const { return iwork[20]; }
};

} // namespace kvntest

#endif
