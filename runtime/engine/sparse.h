// The one matrix type of the run engine: column lists (sparse kind) or one column-major
// array (dense kind), with room for the pivots and diagonal positions of an LU done in
// place. Rows and columns count from 0. The element and column operations take the sparse
// kind only; callers that handle both kinds test `kind` and index `dense` themselves.
#ifndef KVN_SPARSE_H
#define KVN_SPARSE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SparseMatrix {
    int kind;           /* 1 sparse (column lists), 0 dense */
    double** colValues; /* sparse: stored values of each column, null until first entry */
    int** colRows;      /* sparse: their rows, strictly ascending */
    int* colDiag;       /* sparse: position of the diagonal in each column after an LU */
    int* colCount;      /* sparse: stored entries per column */
    int* colCapacity;   /* sparse: allocated length of both lists of a column */
    double* dense;      /* dense: element (i, j) at i + j * nrows */
    int ncols;
    int nrows;
    int* pivots; /* pivot row of each elimination step, or a column permutation */
} SparseMatrix;

void SetUseSparse(const int* value);
int UseSparse(void);

SparseMatrix* GetSparseMatrixPtr(int ncols, int nrows, int kind);
void FreeSparseMatrix(SparseMatrix* matrix);
void ZeroSparseMatrix(SparseMatrix* matrix);

double GetSparseElement(const SparseMatrix* matrix, int row, int col);
int SetSparseElement(SparseMatrix* matrix, int row, int col, double value);
double SparseColumnSwapRows(SparseMatrix* matrix, int col, int a, int b);
void AddSparseColumns(const double* values, const int* rows, int count, SparseMatrix* matrix,
                      int col, double factor, int startRow);
void SubtractSparseColumns(const double* values, const int* rows, int count, SparseMatrix* matrix,
                           int col, double factor, int startRow);
void SparseMultiplyAdd(const SparseMatrix* a, const SparseMatrix* b, SparseMatrix* c);
double MatrixNorm(const SparseMatrix* matrix, const double* weights);
void IncludeExpandedColumnToSparseMatrix(SparseMatrix* matrix, const double* column, int col);

double DifferenceOrZero(double a, double b);
double UlpTolerance(double a, double b);

// Diagnostics: the number of elements of a sparse n x n matrix that differ from the dense
// column-major array (each one reported), and whether every column's rows ascend.
int CompareSparseWithDense(const SparseMatrix* matrix, const double* dense);
int SparseRowsAscending(const SparseMatrix* matrix);

#ifdef __cplusplus
}

#include <vector>

namespace kvn {

// Ends the run unless the matrix is of the sparse kind (and square when asked).
void checkSparseMatrix(const char* who, const SparseMatrix* matrix, bool square);

// Position of the first stored row >= row in a column (the count when there is none).
int sparseLowerBound(const SparseMatrix* matrix, int col, int row);

// The unchecked cores of the public operations, for the factorisations. The merge reports
// each row it newly stores in the column through newRows when that is given.
double sparseElement(const SparseMatrix* matrix, int row, int col);
double sparseSwapRows(SparseMatrix* matrix, int col, int a, int b);
void sparseAddColumn(const double* values, const int* rows, int count, SparseMatrix* matrix,
                     int col, double factor, int startRow, std::vector<int>* newRows);

} // namespace kvn
#endif

#endif
