// The consistent-initialisation and stabilising run: a damped pseudo-transient Newton
// iteration that brings the states and state derivatives to a consistent point before the
// integration and after every discontinuity.
#ifndef KVN_MYAINI_H
#define KVN_MYAINI_H

#include "engine/sparse.h"

#ifdef __cplusplus
extern "C" {
#endif

// Counts and tolerances arrive as const pointers, whereas t, y and yp are writable, so a caller
// must take its time and states afresh afterwards; there is no return value to test.
void myaini(SparseMatrix* matrix, const int* nexplicit, double* t, double* y, double* yp,
            const int* neq, double* rwork, int* iwork, const double* epsilon, const double* rtol,
            const double* atol, const double* timeSpan, int* bdfCounts, const int* algebraic,
            int* rejected, int* discontinuities, const int* optionWord, int* result,
            const int* evalOption, int firstRun);

// Takes h by pointer, whereas AddDiagonalShift, NumericalJacobians and CombineIterationMatrix take
// it by value, so of these four only this one can change the caller's step.
int PrepareInitIteration(SparseMatrix* matrix, int neq, int nexplicit, double t, double* y,
                         double* yp, double* residual, double* z, int* status, double* shift,
                         const int* algebraic, double* h, int* jcalc);
void AddDiagonalShift(int n, int* status, double h, SparseMatrix* matrix, double* shift);
// With no arguments and no result, it can act only through state held outside the call, so its
// place in the call order matters.
void SetDampingFromCondition(void);
int JacobianRank(SparseMatrix* matrix);
void DoColumnOps(int n, double* dense, int k, double* largest, int* permutation);
void ReportRankDeficiency(int n, int rank, int* status, double h, double* shift,
                          SparseMatrix* matrix, SparseMatrix* a, SparseMatrix* b);
// Takes a and b apart from matrix; CombineIterationMatrix takes the same pair together with h and
// shift.
int NumericalJacobians(int neq, double t, double* y, double* yp, int* status, double h,
                       SparseMatrix* matrix, double* shift, SparseMatrix* a, SparseMatrix* b);
void CombineIterationMatrix(int neq, int* status, double h, double* shift, SparseMatrix* matrix,
                            SparseMatrix* a, SparseMatrix* b);
// Handles one column per call; base is read-only, but y and yp are not const, so don't assume they
// stay untouched.
int GetColumnOfJac(int n, int column, double h, double t, double* y, double* yp, const double* base,
                   double* out);
double myanrm(int neq, const double* v, const double* w);
void LocateDiscontinuity(int n, double t, double* y, double* yp, double* x0, double* residual,
                         int* flag);
void EndInitRun(double t, double* y, double* yp, double* residual);

#ifdef __cplusplus
}
#endif

#endif
