// Direct linear algebra on sparse-kind matrices: LU with partial pivoting in place on the
// column lists, its solve, the reciprocal condition estimate, and the numerical rank by
// elimination that falls back to full pivoting.
#ifndef KVN_DSPARSE_H
#define KVN_DSPARSE_H

#include "engine/sparse.h"

#ifdef __cplusplus
extern "C" {
#endif

// info 0, or the 1-based elimination step that found no usable pivot.
void SparseLUFactor(SparseMatrix* matrix, int* info);
// Solves A x = b in place with the factors of SparseLUFactor.
void SparseLUSolve(const SparseMatrix* matrix, double* b);
// Factors the matrix and estimates its reciprocal 1-norm condition number; z receives the
// approximate null vector (n doubles). rcond is 0 when the factorisation fails.
void SparseConditionEstimate(SparseMatrix* matrix, double* rcond, double* z, int* info);
// The numerical rank; the matrix is left eliminated and its pivots hold the column
// permutation.
int SparseFullPivoting(SparseMatrix* matrix);
// Finds the largest entry of the trailing part of a from step k on and brings it to (k, k),
// interchanging rows in the optional companions b (a's column count) and c, d, e, f (c's
// column count) as well.
void FindFullPivot(int k, double* max, SparseMatrix* a, SparseMatrix* b, SparseMatrix* c,
                   SparseMatrix* d, SparseMatrix* e, SparseMatrix* f);
int IndexOfInt(int value, int count, const int* array);

// The reduction of a linearised implicit system on sparse-kind matrices, the twin of
// ReduceImplicitSystem: E x' = A x + B u becomes x' = A x + B u plus terms in the first three
// derivatives of u. 1 reduced, 0 failed.
int SparseReduceImplicitSystem(int* pass, SparseMatrix* e, SparseMatrix* a, SparseMatrix* b,
                               SparseMatrix* c, SparseMatrix* d, SparseMatrix* g, SparseMatrix** b1,
                               SparseMatrix** b2, SparseMatrix** b3, SparseMatrix** d1,
                               SparseMatrix** d2, SparseMatrix** d3);
// The observer terms of x' in the reduced system: C += G A, D += G B, Dk += G Bk, each when
// its matrices exist.
void SparseMatrixProducts(const SparseMatrix* g, const SparseMatrix* a, const SparseMatrix* b,
                          const SparseMatrix* b1, const SparseMatrix* b2, const SparseMatrix* b3,
                          SparseMatrix* c, SparseMatrix* d, SparseMatrix* d1, SparseMatrix* d2,
                          SparseMatrix* d3);

#ifdef __cplusplus
}
#endif

#endif
