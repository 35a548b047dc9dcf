// Eigenvalues of a small dense real matrix, for tests that compare linear models: balancing,
// reduction to upper Hessenberg form by stabilised elimination, then the shifted QR
// algorithm with implicit double shifts.
#ifndef KVN_TESTS_EIGENVALUES_H
#define KVN_TESTS_EIGENVALUES_H

#include <complex>
#include <vector>

namespace kvntest {

// The eigenvalues of the n x n matrix a (row-major), sorted by real part, then imaginary
// part; empty when the iteration does not converge.
std::vector<std::complex<double>> eigenvalues(std::vector<double> a, int n);

} // namespace kvntest

#endif
