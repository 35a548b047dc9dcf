// A small DAE bound to the DAE solvers in place of a generated model: each evaluation
// publishes its flag in the discontinuity words, as a generated model does, and hands back
// what the problem's code raised there.
#ifndef KVN_TESTS_DAEPROBLEM_H
#define KVN_TESTS_DAEPROBLEM_H

#include <functional>

namespace kvntest {

using DaeProblem =
    std::function<void(double t, const double* y, const double* yp, double* delta, int flag)>;

// The problem that the solvers evaluate from now on (no column function is bound).
void bindDaeProblem(DaeProblem problem);

} // namespace kvntest

#endif
