// Root finding of the iterative DAE solver: checks of the root functions before and after
// steps, and the search for the first root inside an interval.
#ifndef KVN_KRYLOV_DRCHEK_H
#define KVN_KRYLOV_DRCHEK_H

#include "krylov/DASKR.h"

#ifdef __cplusplus
extern "C" {
#endif

// job 1 at the initial point, 2 before a continuation's first step, 3 after a step. irt: 0 no
// root, 1 a root at rwork(51) (y and y' there), -1 or -2 zeros at two very close times.
void drchek_(const int* job, KrylovRootFunctions rt, const int* nrt, const int* neq, double* tn,
             double* tout, double* y, double* yp, double* phi, double* psi, int* kold, double* r0,
             double* r1, double* rx, int* jroot, int* irt, double* uround, int* info3,
             double* rwork, int* iwork, double* rpar, int* ipar);
// Reverse communication: jflag 0 starts, 1 after rx was evaluated at x; on return 1 asks
// for rx at x, 2 root at x, 3 zero at x1 without a sign change, 4 no root in (x0, x1].
void droots_(const int* nrt, const double* hmin, int* jflag, double* x0, double* x1, double* r0,
             double* r1, double* rx, double* x, int* jroot);

#ifdef __cplusplus
}
#endif

#endif
