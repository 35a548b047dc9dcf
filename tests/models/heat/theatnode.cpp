/*
 * Computes the start value and the rate of a single heat equation node, with the neighbours'
 * values passed in by pointer.
 */
#include "theatnode.h"

#include "testmodel.h"

#include <cmath>

namespace {

double spacing(int nodes) {
    return 1.0 / (nodes + 1);
}

} // namespace

extern "C" void theatnode_check(const int* instance, const int* nodes, double* u) {
    const double pi = std::acos(-1.0);
    *u = std::sin(pi * *instance * spacing(*nodes));
    // Only instance 1 makes this choice, so it is not repeated for every node.
    if (*instance == 1 && KVN_TEST_ITERATIVE) setiterativesolver(1);
}

extern "C" void theatnode_calc(const int*, const int* nodes, const double* left, const double* u,
                               const double* right, double* rate, double* du) {
    const double dx = spacing(*nodes);
    double sideLeft = left ? *left : 0.0;
    double sideRight = right ? *right : 0.0;
    *rate = (sideLeft - 2.0 * *u + sideRight) / (dx * dx);
    *du = *rate;
}
