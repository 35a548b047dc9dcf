// Tridiagonal solvers of the cubic splines. a, b, c are the sub-diagonal, diagonal and
// super-diagonal, r the right-hand side and u the solution, n entries each.
#ifndef KVN_THOMAS_H
#define KVN_THOMAS_H

#ifdef __cplusplus
extern "C" {
#endif

// Thomas algorithm without pivoting; b and r are overwritten, a[0] and c[n-1] not read.
void thomas(const int* n, const double* a, double* b, const double* c, double* r, double* u);

// Periodic systems whose rows 0 and n-1 couple through c[n-2] (row 0 with u[n-2]) and a[1]
// (row n-1 with u[1]): a fixed number of tridiagonal sweeps with the corner terms moved to
// the right-hand side, the first sweep taking them from a[0] and c[n-1]. Inputs unchanged.
void modthomas(const int* n, const double* a, const double* b, const double* c, const double* r,
               double* u);

#ifdef __cplusplus
}
#endif

#endif
