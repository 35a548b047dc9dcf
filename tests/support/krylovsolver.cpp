/*
 * Sets up and runs one DASKR integration whose state, options and work arrays live in the object.
 * The constructor fills in the options, useDirect and useRoots adjust them before the first call,
 * and call leaves its outcome in t, y, yp and idid.
 */
#include "krylovsolver.h"

#include <algorithm>
#include <utility>

namespace kvntest {

KrylovSolver::KrylovSolver(std::vector<double> y0, std::vector<double> yp0,
                           std::vector<int> algebraic, double relative, double absolute)
    : neq(static_cast<int>(y0.size())), y(std::move(y0)), yp(std::move(yp0)), rtol(relative),
      atol(absolute), rwork(40), iwork(40), jac(reinterpret_cast<KrylovRoutine>(djacilu_)),
      yBefore(static_cast<size_t>(neq)), ypBefore(static_cast<size_t>(neq)) {
    // The options are written before the lengths are known, so both arrays start with 40 entries;
    // resizing keeps those entries.
    initkrylovoptions(ipar, rpar, info, iwork.data(), rwork.data(), &lrw, &liw, neq);
    rwork.resize(static_cast<size_t>(lrw));
    iwork.resize(static_cast<size_t>(liw));
    setkrylovwork(iwork.data(), rwork.data(), info, algebraic.data(), neq, 0);
}

void KrylovSolver::useDirect(int ml, int mu) {
    info[11] = 0;
    if (ml >= 0) {
        info[5] = 1;
        iwork[0] = ml;
        iwork[1] = mu;
    }
    // Never shrinks the array: with neq 2 and no roots the reals need at least 60 + 24 + 14 + 2 =
    // 100.
    lrw = std::max(lrw, 60 + 12 * neq + (3 * neq + 1) * neq + 3 * nrt + 2);
    liw = std::max(liw, 40 + 3 * neq);
    rwork.resize(static_cast<size_t>(lrw));
    iwork.resize(static_cast<size_t>(liw));
}

void KrylovSolver::useRoots(int count, KrylovRootFunctions functions) {
    nrt = count;
    roots = functions;
    jroot.assign(static_cast<size_t>(count), 0);
    lrw += 3 * count;
    rwork.resize(static_cast<size_t>(lrw));
}

int KrylovSolver::call(double tout) {
    DASKR(nullptr, &neq, &t, y.data(), yp.data(), &tout, info, &rtol, &atol, &idid, rwork.data(),
          &lrw, iwork.data(), &liw, rpar, ipar, jac, reinterpret_cast<KrylovRoutine>(dpsolilu_),
          roots, &nrt, jroot.data(), &smallest, &largest, perOrder, &timeBefore, yBefore.data(),
          ypBefore.data());
    return idid;
}

int KrylovSolver::to(double tout) {
    do {
        call(tout);
        // -1 goes on towards the same tout; after 4 the following call starts afresh.
        info[0] = idid == 4 ? 0 : 1;
    } while (idid == -1);
    return idid;
}

} // namespace kvntest
