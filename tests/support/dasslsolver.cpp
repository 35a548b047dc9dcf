/*
 * Owns the arrays, options and matrix of one ddassl integration and passes them all again at each
 * call, so that the integration's state lives here between calls.
 */
#include "dasslsolver.h"

#include "engine/DASSL.h"

#include <utility>

namespace kvntest {

DasslSolver::DasslSolver(std::vector<double> y0, std::vector<double> yp0,
                         std::vector<int> algebraicFlags, double relative, double absolute)
    : neq(static_cast<int>(y0.size())), y(std::move(y0)), yp(std::move(yp0)),
      algebraic(std::move(algebraicFlags)), rtol(relative), atol(absolute),
      lrw(40 + 9 * neq + neq * neq), liw(21 + neq), yBefore(static_cast<size_t>(neq)),
      ypBefore(static_cast<size_t>(neq)), matrix(GetSparseMatrixPtr(neq, neq, 0)) {
    // Both arrays start at zero; a neq of 3 gives 40 + 27 + 9 = 76 and 24 elements.
    rwork.assign(static_cast<size_t>(lrw), 0.0);
    iwork.assign(static_cast<size_t>(liw), 0);
}

DasslSolver::~DasslSolver() {
    FreeSparseMatrix(matrix);
}

int DasslSolver::call(double tout) {
    ddassl(matrix, &neq, &t, y.data(), yp.data(), &tout, info, &rtol, &atol, &idid, rwork.data(),
           &lrw, iwork.data(), &liw, &minStep, &maxStep, bdf, algebraic.data(), &stopTime,
           yBefore.data(), ypBefore.data());
    // A first call without a positive idid is not marked as a continuation.
    if (info[0] == 0 && idid > 0) info[0] = 1;
    return idid;
}

void DasslSolver::stepByStep(double h) {
    info[2] = 1;
    info[7] = 1;
    rwork[2] = h;
}

} // namespace kvntest
