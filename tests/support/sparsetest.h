// Matrices for the sparse-matrix suites: owned records and conversions between the sparse
// kind and column-major dense arrays.
#ifndef KVN_TESTS_SPARSETEST_H
#define KVN_TESTS_SPARSETEST_H

#include "engine/sparse.h"

#include <functional>
#include <memory>
#include <vector>

namespace kvntest {

struct FreeMatrix {
    void operator()(SparseMatrix* matrix) const { FreeSparseMatrix(matrix); }
};
using MatrixPtr = std::unique_ptr<SparseMatrix, FreeMatrix>;

MatrixPtr newMatrix(int ncols, int nrows, int kind = 1);

// A sparse-kind matrix holding the non-zeros of a column-major dense array.
MatrixPtr sparseFromDense(const std::vector<double>& dense, int ncols, int nrows);

// The column-major dense array of a sparse-kind matrix.
std::vector<double> denseFromSparse(const SparseMatrix* matrix);

// A misuse that must end the run with exit code 1 and the message at the start of
// standard error.
struct FatalCase {
    const char* name;
    std::function<void()> body;
    const char* message;
};
void expectFatal(const std::vector<FatalCase>& cases);

} // namespace kvntest

#endif
