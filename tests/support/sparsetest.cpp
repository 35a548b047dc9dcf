/*
 * Builds and reads back sparse matrices through column-major arrays, and checks that misuse ends
 * the process with the expected message.
 */
#include "sparsetest.h"

#include "kvntest.h"

namespace kvntest {

MatrixPtr newMatrix(int ncols, int nrows, int kind) {
    return MatrixPtr(GetSparseMatrixPtr(ncols, nrows, kind));
}

MatrixPtr sparseFromDense(const std::vector<double>& dense, int ncols, int nrows) {
    MatrixPtr matrix = newMatrix(ncols, nrows);
    // Column j starts at j * nrows: with 3 rows, column 2 begins at dense[6].
    for (int j = 0; j < ncols; ++j)
        IncludeExpandedColumnToSparseMatrix(matrix.get(), dense.data() + j * nrows, j);
    return matrix;
}

std::vector<double> denseFromSparse(const SparseMatrix* matrix) {
    // Positions the matrix does not store keep this zero.
    std::vector<double> dense(static_cast<size_t>(matrix->ncols) * matrix->nrows, 0.0);
    for (int j = 0; j < matrix->ncols; ++j)
        for (int e = 0; e < matrix->colCount[j]; ++e)
            dense[matrix->colRows[j][e] + static_cast<size_t>(j) * matrix->nrows] =
                matrix->colValues[j][e];
    return dense;
}

void expectFatal(const std::vector<FatalCase>& cases) {
    for (const auto& c : cases) {
        // The body is expected to exit, so it runs in a child process and the suite survives.
        auto result = runInChild(c.body);
        EXPECT_EQ(result.exitCode, 1) << c.name;
        EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << c.name << ": " << result.err;
    }
}

} // namespace kvntest
