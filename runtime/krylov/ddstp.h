// One BDF step of the iterative DAE solver, with the run-time's additions after every
// accepted step (statistics, the check evaluation, sample times, linear analyses and the
// location of a discontinuity), and the interpolation of its solution history.
#ifndef KVN_KRYLOV_DDSTP_H
#define KVN_KRYLOV_DDSTP_H

#include "krylov/dnedk.h"

#ifdef __cplusplus
extern "C" {
#endif

// idid: 1 step accepted, 4 stopped at a located discontinuity (tdisc the time after it,
// timeBefore and the before vectors the point before it), negative on failure.
void ddstp_(double* x, double* y, double* yprime, const int* neq, KrylovRoutine jac,
            KrylovRoutine psol, double* h, double* wt, double* vt, int* jstart, int* idid,
            double* rpar, int* ipar, double* phi, double* savr, double* delta, double* e,
            double* wm, int* iwm, double* alpha, double* beta, double* gamma, double* psi,
            double* sigma, double* cj, double* cjold, double* hold, double* s, double* hmin,
            double* uround, double* epli, double* sqrtn, double* rsqrtn, double* epcon, int* iphase,
            int* jcalc, int* jflg, int* k, int* kold, int* ns, int* nonneg, int* ntype,
            KrylovNonlinearSolver nls, double* tdisc, double* smallestStep, double* largestStep,
            int* stepsPerOrder, double* tout, double* timeBefore, double* yBefore, double* ypBefore,
            int* frozen);

// y and y' at xout from the divided differences phi of the last step, which ended at x.
void ddatrp_(const double* x, const double* xout, double* yout, double* ypout, const int* neq,
             const int* kold, const double* phi, const double* psi);

#ifdef __cplusplus
}
#endif

#endif
