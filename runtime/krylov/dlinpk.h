// Dense and banded LU and the level-1 vector routines of the iterative DAE solver, with its
// unit roundoff and message settings. They keep the published LINPACK and BLAS argument
// lists: everything by address, matrices column-major with a leading dimension, vectors
// with a stride, indices from 1. They are a set apart from the DAE side's own routines.
#ifndef KVN_KRYLOV_DLINPK_H
#define KVN_KRYLOV_DLINPK_H

#ifdef __cplusplus
extern "C" {
#endif

// LU with partial pivoting in place; info is 0 or the last column with an exact zero pivot.
void dgefa_(double* a, const int* lda, const int* n, int* ipvt, int* info);
// Solves A x = b (job 0) or A' x = b (any other job) with the factors of dgefa_.
void dgesl_(const double* a, const int* lda, const int* n, const int* ipvt, double* b,
            const int* job);
// Banded LU in band storage (2 ml + mu + 1 rows, the first ml rows for the fill-in).
void dgbfa_(double* abd, const int* lda, const int* n, const int* ml, const int* mu, int* ipvt,
            int* info);
void dgbsl_(const double* abd, const int* lda, const int* n, const int* ml, const int* mu,
            const int* ipvt, double* b, const int* job);

void daxpy_(const int* n, const double* da, const double* dx, const int* incx, double* dy,
            const int* incy);
void dcopy_(const int* n, const double* dx, const int* incx, double* dy, const int* incy);
// Scales nothing for a stride below 1.
void dscal_(const int* n, const double* da, double* dx, const int* incx);
double ddot_(const int* n, const double* dx, const int* incx, const double* dy, const int* incy);
// Euclidean norm scaled against overflow and underflow; 0 for n < 1 or a stride below 1.
double dnrm2_(const int* n, const double* dx, const int* incx);
// First index of largest magnitude: 0 for n < 1, 1 for n = 1, 0 for a stride below 1.
int idamax_(const int* n, const double* dx, const int* incx);

// Unit roundoff, found by halving; the argument is not used.
double d1mach_(const int* i);
void dumsum_(const double* a, const double* b, double* c);

// Message unit and print flag. Nothing in the solver consults them.
void xsetf_(const int* mflag);
void xsetun_(const int* lun);
int ixsav_(const int* ipar, const int* ivalue, const int* iset);

#ifdef __cplusplus
}
#endif

#endif
