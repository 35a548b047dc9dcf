// The corrector equations of the iterative DAE solver: the Krylov method's Newton iteration
// with preconditioned, restarted GMRES and a matrix-free Jacobian product, the direct
// method's step driver, and the Krylov branch of the initial-condition calculation.
#ifndef KVN_KRYLOV_DNEDK_H
#define KVN_KRYLOV_DNEDK_H

#include "krylov/DASKR.h"

#ifdef __cplusplus
extern "C" {
#endif

// A step driver: predicts the step from phi and gamma and corrects it. iernls: 0 converged,
// 1 recoverable failure, -1 unrecoverable (idid then says why).
typedef void (*KrylovNonlinearSolver)(double* x, double* y, double* yprime, const int* neq,
                                      KrylovRoutine jac, KrylovRoutine psol, double* h, double* wt,
                                      int* jstart, int* idid, double* rpar, int* ipar, double* phi,
                                      double* gamma, double* savr, double* delta, double* e,
                                      double* wm, int* iwm, double* cj, double* cjold,
                                      double* cjlast, double* s, double* uround, double* epli,
                                      double* sqrtn, double* rsqrtn, double* epcon, int* jcalc,
                                      int* jflg, int* kp1, int* nonneg, int* ntype, int* iernls,
                                      int* frozen);

void dnedk_(double* x, double* y, double* yprime, const int* neq, KrylovRoutine jac,
            KrylovRoutine psol, double* h, double* wt, int* jstart, int* idid, double* rpar,
            int* ipar, double* phi, double* gamma, double* savr, double* delta, double* e,
            double* wm, int* iwm, double* cj, double* cjold, double* cjlast, double* s,
            double* uround, double* epli, double* sqrtn, double* rsqrtn, double* epcon, int* jcalc,
            int* jflg, int* kp1, int* nonneg, int* ntype, int* iernls, int* frozen);
void dnedd_(double* x, double* y, double* yprime, const int* neq, KrylovRoutine jac,
            KrylovRoutine psol, double* h, double* wt, int* jstart, int* idid, double* rpar,
            int* ipar, double* phi, double* gamma, double* savr, double* delta, double* e,
            double* wm, int* iwm, double* cj, double* cjold, double* cjlast, double* s,
            double* uround, double* epli, double* sqrtn, double* rsqrtn, double* epcon, int* jcalc,
            int* jflg, int* kp1, int* nonneg, int* ntype, int* iernls, int* frozen);

// The Krylov method's Newton iteration; iernew as iernls. psol is not called.
void dnsk_(double* x, double* y, double* yprime, const int* neq, KrylovRoutine psol, double* wt,
           double* rpar, int* ipar, double* savr, double* delta, double* e, double* wm, int* iwm,
           double* cj, double* sqrtn, double* rsqrtn, double* eplin, double* epcon, double* s,
           double* confac, double* tolnew, int* muldel, int* maxit, int* ires, int* iersl,
           int* iernew, int* frozen);
// Restarted GMRES for the correction: x holds the right-hand side on entry and the
// solution on return. iersl: 0, 1 not converged, -1 preconditioner failure.
void dslvk_(const int* neq, double* y, double* tn, double* yprime, double* savr, double* x,
            double* ewt, double* wm, int* iwm, int* ires, KrylovRoutine psol, int* iersl,
            double* cj, double* eplin, double* sqrtn, double* rsqrtn, double* rhok, double* rpar,
            int* ipar);
// One GMRES cycle of at most maxl vectors; iflag: 0 converged, 1 restart possible, 2 no
// progress, 3 recoverable and -1 unrecoverable preconditioner failure.
void dspigm_(const int* neq, double* tn, double* y, double* yprime, double* savr, double* r,
             double* wght, const int* maxl, const int* kmp, double* eplin, double* cj, int* ires,
             int* nre, KrylovRoutine psol, int* npsl, double* z, double* v, double* hes, double* q,
             int* lgmr, double* wp, int* iwp, double* wk, double* dl, double* rhok, int* iflag,
             const int* irst, const int* nrsts, double* rpar, int* ipar);
// z = the scaled, preconditioned Jacobian times v, by one residual difference.
void datv_(const int* neq, double* y, double* tn, double* yprime, double* savr, double* v,
           double* wght, double* yptem, int* ires, KrylovRoutine psol, double* z, double* vtem,
           double* wp, int* iwp, double* cj, double* eplin, int* ier, int* nre, int* npsl,
           double* rpar, int* ipar);
// Orthogonalises vnew against the last kmp of the ll basis vectors into column ll of hes.
void dorth_(double* vnew, const double* v, double* hes, const int* n, const int* ll,
            const int* ldhes, const int* kmp, double* snormw);
// QR factorisation of the upper Hessenberg matrix by Givens rotations (ijob 1), or its
// update by a new last column; info = the last zero diagonal of R, else 0.
void dheqr_(double* a, const int* lda, const int* n, double* q, int* info, const int* ijob);
// The least-squares solution of the factored Hessenberg system, into b.
void dhels_(const double* a, const int* lda, const int* n, const double* q, double* b);

// The Krylov initial-condition calculation, its Newton iteration, line search and
// preconditioned residual norm.
void ddasik_(double* x, double* y, double* yprime, const int* neq, int* icopt, int* id,
             KrylovRoutine jac, KrylovRoutine psol, double* h, double* tscale, double* wt,
             int* jskip, double* rpar, int* ipar, double* savr, double* delta, double* r,
             double* yic, double* ypic, double* pwk, double* wm, int* iwm, double* cj,
             double* uround, double* epli, double* sqrtn, double* rsqrtn, double* epcon,
             double* ratemx, double* stptol, int* jflg, int* icnflg, int* icnstr, int* iernls);
void dnsik_(double* x, double* y, double* yprime, const int* neq, int* icopt, int* id,
            KrylovPreconditionerSolve psol, double* wt, double* rpar, int* ipar, double* savr,
            double* delta, double* r, double* yic, double* ypic, double* pwk, double* wm, int* iwm,
            double* cj, double* tscale, double* sqrtn, double* rsqrtn, double* eplin, double* epcon,
            double* ratemx, int* maxit, double* stptol, int* icnflg, int* icnstr, int* iernew);
void dlinsk_(const int* neq, double* y, double* t, double* yprime, double* savr, double* cj,
             double* tscale, double* p, double* pnrm, double* wt, double* sqrtn, double* rsqrtn,
             int* lsoff, double* stptol, int* iret, int* ires, KrylovPreconditionerSolve psol,
             double* wm, int* iwm, double* rhok, double* fnrm, int* icopt, int* id, double* wp,
             int* iwp, double* r, double* eplin, double* ynew, double* ypnew, double* pwk,
             int* icnflg, int* icnstr, double* rlx, double* rpar, int* ipar);
void dfnrmk_(const int* neq, double* y, double* t, double* yprime, double* savr, double* r,
             double* cj, double* tscale, double* wt, double* sqrtn, double* rsqrtn, int* ires,
             KrylovPreconditionerSolve psol, const int* irin, int* ier, double* fnorm,
             double* eplin, double* wp, int* iwp, double* pwk, double* rpar, int* ipar);

#ifdef __cplusplus
}

namespace kvn {

// A new integration starts without a preconditioner: the factors of an earlier one belong
// to other work arrays.
void forgetPreconditioner();

} // namespace kvn
#endif

#endif
