// The exact solution of the explicit test model tchain_ (tests/models/chain): four lags in a
// chain driven by a unit input from zero.
#ifndef KVN_TESTS_CHAINMODEL_H
#define KVN_TESTS_CHAINMODEL_H

#include <cmath>

namespace kvntest {

constexpr int kChainVars = 8;

// Its data file: the input level 1 of the first lag and the kind of its input, then the
// initial value 0 of each lag.
constexpr const char* kChainData = "1\nstep\n0\n0\n0\n0\n";

// State k (0..3) at time t: 1 - e^-t (1 + t + ... + t^k / k!).
inline double exactChain(int k, double t) {
    double sum = 0.0, term = 1.0;
    for (int j = 0; j <= k; ++j) {
        sum += term;
        term *= t / (j + 1);
    }
    return 1.0 - std::exp(-t) * sum;
}

} // namespace kvntest

#endif
