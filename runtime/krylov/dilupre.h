// The incomplete-LU preconditioner of the Krylov DAE solver: a finite-difference iteration
// matrix dF/dy + cj dF/dy' in compressed rows, scaled, reordered and factorised
// incompletely, and the solve with its factors. Options come from ipar and rpar at every
// call (positions from 1):
//   ipar(1), ipar(2)  lower and upper bandwidth of the Jacobian
//   ipar(3), ipar(4)  storage per equation for the Jacobian and the extra for the factors
//   ipar(5)           method: 1 ILUT, 2 ILUTP
//   ipar(6)           fill-in limit per row
//   ipar(7)           1: reverse breadth-first reordering
//   ipar(8), ipar(9)  1: row scaling, with norm type 0 maximum, 1 sum, 2 Euclidean
//   ipar(10)          1: Jacobian output (never asked for by the run-time)
//   ipar(11)          1: column scaling by the error weights
//   rpar(1), rpar(2)  drop tolerance and ILUTP permutation tolerance
// ipar(20) is the solver's evaluation flag word, ipar(21) the column group being perturbed,
// ipar(21..26) the positions of the factors after a set-up, ipar(30) the residual
// evaluations spent on preconditioner Jacobians.
#ifndef KVN_KRYLOV_DILUPRE_H
#define KVN_KRYLOV_DILUPRE_H

#ifdef __cplusplus
extern "C" {
#endif

// The residual interface of the solver: delta = F(t, y, y'); ires < 0 reports a failure.
typedef void (*KrylovResidual)(double* t, double* y, double* yprime, double* cj, double* delta,
                               int* ires, double* rpar, int* ipar);

// IER values of the set-up besides 0, a zero row's number and the factorisation's codes.
enum {
    KVN_ILU_STORAGE_OR_OUTPUT = 1, // Jacobian storage exhausted, or Jacobian output asked for
    KVN_ILU_INVALID_QUOTIENT = -6  // a difference quotient that is not a finite number
};

// Builds the preconditioner from the residual routine res (the solver's column residual);
// y and y' are perturbed one column group at a time and restored. ier = 0 on success;
// ires = -2 on unrecoverable failures. Options that dspsetup_ rejects give ier = its code
// with ires = -2.
void djacilu_(KrylovResidual res, int* ires, const int* neq, double* t, double* y, double* yprime,
              const double* rewt, double* savr, double* wk, const double* h, double* cj, double* wp,
              int* iwp, int* ier, double* rpar, int* ipar);
// Applies the preconditioner of the last successful set-up to b in place; wght are the
// reciprocal error weights divided by sqrt(neq). ier is always 0.
void dpsolilu_(const int* neq, const double* t, const double* y, const double* yprime,
               const double* savr, double* wk, const double* cj, const double* wght,
               const double* wp, int* iwp, double* b, const double* eplin, int* ier,
               const double* rpar, const int* ipar);
// Checks the options (ierr = the first failing test's code, 0 when all pass) and gives the
// minimum lengths of the real and integer work arrays.
void dspsetup_(const int* neq, const int* lwp, const int* liwp, const double* rpar, const int* ipar,
               int* ierr, int* lwpMin, int* liwpMin);

// Fixed-length strings: compare as if the shorter were padded with blanks, and copy with
// blank padding.
int s_cmp(const char* a, const char* b, int la, int lb);
void s_copy(char* a, const char* b, int la, int lb);

#ifdef __cplusplus
}
#endif

#endif
