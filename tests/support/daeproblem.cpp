/*
 * Adapts a problem to the residual function bound to the DAE solvers, holding the one current
 * problem in a file-wide variable.
 */
#include "daeproblem.h"

#include "kvnutils.h"

#include <utility>

namespace kvntest {

namespace {

DaeProblem bound;

void boundResidual(double t, double* y, double* yp, double* delta, int* flag) {
    int *phase, *word;
    GetDisconWordPtrs(&phase, &word);
    *phase = *flag;
    *word = *flag;
    SetEvalTime(t);
    bound(t, y, yp, delta, *flag);
    // A perturbation evaluation keeps its entry flag.
    if (*word != *flag && *flag != KVN_EVAL_PERTURBATION) *flag = *word;
}

} // namespace

void bindDaeProblem(DaeProblem problem) {
    bound = std::move(problem);
    kvnBindDaeModel(boundResidual, nullptr);
}

} // namespace kvntest
