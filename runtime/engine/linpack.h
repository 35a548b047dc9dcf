// Dense and banded LU and the level-1 vector routines of the DAE integrator, its iteration
// matrices and the initialisation run. Scalars and integers by address unless the argument
// says otherwise; vectors start at index 0 in storage while the indices that the routines
// return count from 1; matrices are column-major.
#ifndef KVN_LINPACK_H
#define KVN_LINPACK_H

#ifdef __cplusplus
extern "C" {
#endif

int idamax(const int* n, const double* x, const int* incx);
void dscal(const int* n, const double* a, double* x, const int* incx);
void daxpy(const int* n, const double* a, const double* x, const int* incx, double* y,
           const int* incy);
double ddot(const int* n, const double* x, const int* incx, const double* y, const int* incy);
double dasum(int n, const double* x);

// LU with partial pivoting of the n x n matrix a (leading dimension n).
void dgefa(double* a, const int* n, int* ipvt, int* info);
// Solves A x = b in place with the factors of dgefa.
void dgesl(const double* a, const int* n, const int* ipvt, double* b);
// dgefa plus an estimate of the reciprocal 1-norm condition number; info 1 when the
// estimate is negligible against 1.
void dgeco(double* a, int n, int* ipvt, double* rcond, double* z, int* info);

void dgbfa(double* abd, const int* lda, const int* n, const int* ml, const int* mu, int* ipvt,
           int* info);
void dgbsl(const double* abd, const int* lda, const int* n, const int* ml, const int* mu,
           const int* ipvt, double* b, const int* job);

double dmacheps(void);

#ifdef __cplusplus
}

namespace kvn {

// Values k+1 .. n-1 of one row of U, `stride` doubles apart.
struct StridedRow {
    const double* values;
    int stride;
};

// The LU factors in the layout of dgefa (multipliers stored negated below the diagonal),
// whatever the storage, as the condition estimate reads them. Indices from 0.
class LuFactorsView {
  public:
    virtual double diagonal(int k) = 0;
    virtual StridedRow upperRow(int k) = 0;
    // Sum of the stored multipliers of column k times z below row k.
    virtual double lowerDot(int k, const double* z) = 0;
    // z below row k += t times the stored multipliers of column k.
    virtual void lowerAxpy(int k, double t, double* z) = 0;
    // z above row k += t times column k of U above the diagonal.
    virtual void upperAxpy(int k, double t, double* z) = 0;
    virtual int pivotRow(int k) = 0;

  protected:
    ~LuFactorsView() = default;
};

// The condition estimate of dgeco on factors already computed: returns rcond and leaves
// the approximate null vector in z (n doubles).
double estimateReciprocalCondition(int n, double anorm, LuFactorsView& factors, double* z);

} // namespace kvn
#endif

#endif
