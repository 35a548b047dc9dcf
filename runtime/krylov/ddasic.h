// The direct method's pieces of a step of the iterative DAE solver (difference-quotient
// iteration matrix, its solve, the Newton iteration) and the initial-condition calculation
// with its direct Newton iteration, line search, new values and constraint check.
#ifndef KVN_KRYLOV_DDASIC_H
#define KVN_KRYLOV_DDASIC_H

#include "krylov/DASKR.h"

#ifdef __cplusplus
extern "C" {
#endif

// The factored iteration matrix dF/dy + cj dF/dy' in wm by the matrix type iwm(4); ier the
// factorisation's zero pivot; ires < 0 handed up. jacd is the user matrix routine (types 1
// and 4).
void dmatd_(const int* neq, double* x, double* y, double* yprime, double* delta, double* cj,
            double* h, int* ier, double* ewt, double* e, double* wm, int* iwm, int* ires,
            double* uround, KrylovRoutine jacd, double* rpar, int* ipar);
void dslvd_(const int* neq, double* delta, double* wm, int* iwm);
// The direct method's Newton iteration; iernew: 0 converged, 1 recoverable, -1 not.
void dnsd_(double* x, double* y, double* yprime, const int* neq, KrylovRoutine psol, double* wt,
           double* rpar, int* ipar, double* dumsvr, double* delta, double* e, double* wm, int* iwm,
           double* cj, double* dums, double* dumr, double* dume, double* epcon, double* s,
           double* confac, double* tolnew, int* muldel, int* maxit, int* ires, int* idum,
           int* iernew, int* frozen);

// The initial-condition solver of one method; iernls: 0, 1 (try a smaller h with the
// values reached), 2 (with the values restored), -1 unrecoverable.
typedef void (*KrylovInitialConditionSolver)(
    double* x, double* y, double* yprime, const int* neq, int* icopt, int* id, KrylovRoutine jac,
    KrylovRoutine psol, double* h, double* tscale, double* wt, int* jskip, double* rpar, int* ipar,
    double* savr, double* delta, double* r, double* yic, double* ypic, double* pwk, double* wm,
    int* iwm, double* cj, double* uround, double* epli, double* sqrtn, double* rsqrtn,
    double* epcon, double* ratemx, double* stptol, int* jflg, int* icnflg, int* icnstr,
    int* iernls);

// Consistent initial values: icopt 1 computes the algebraic y and the differential y',
// icopt 2 computes y from y'. idid 1, or -12 on failure.
void ddasic_(double* x, double* y, double* yprime, const int* neq, int* icopt, int* id,
             KrylovRoutine jac, KrylovRoutine psol, double* h, double* tscale, double* wt, int* nic,
             int* idid, double* rpar, int* ipar, double* phi, double* savr, double* delta,
             double* e, double* yic, double* ypic, double* pwk, double* wm, int* iwm,
             double* uround, double* epli, double* sqrtn, double* rsqrtn, double* epconi,
             double* stptol, int* jflg, int* icnflg, int* icnstr,
             KrylovInitialConditionSolver nlsic);
void ddasid_(double* x, double* y, double* yprime, const int* neq, int* icopt, int* id,
             KrylovRoutine jac, KrylovRoutine psol, double* h, double* tscale, double* wt,
             int* jskip, double* rpar, int* ipar, double* savr, double* delta, double* r,
             double* yic, double* ypic, double* pwk, double* wm, int* iwm, double* cj,
             double* uround, double* epli, double* sqrtn, double* rsqrtn, double* epcon,
             double* ratemx, double* stptol, int* jflg, int* icnflg, int* icnstr, int* iernls);
// iernew: 0, 1 slow but converging, 2 not converging, 3 line search failed, -1.
void dnsid_(double* x, double* y, double* yprime, const int* neq, int* icopt, int* id, double* wt,
            double* rpar, int* ipar, double* delta, double* r, double* yic, double* ypic,
            double* wm, int* iwm, double* cj, double* tscale, double* epcon, double* ratemx,
            int* maxit, double* stptol, int* icnflg, int* icnstr, int* iernew);
// iret: 0 accepted (y, y' and fnrm replaced), 1 no acceptable step, 2 residual failure.
void dlinsd_(const int* neq, double* y, double* t, double* yprime, double* cj, double* tscale,
             double* p, double* pnrm, double* wt, int* lsoff, double* stptol, int* iret, int* ires,
             double* wm, int* iwm, double* fnrm, int* icopt, int* id, double* r, double* ynew,
             double* ypnew, int* icnflg, int* icnstr, double* rlx, double* rpar, int* ipar);
void dfnrmd_(const int* neq, double* y, double* t, double* yprime, double* r, double* cj,
             double* tscale, double* wt, int* ires, double* fnorm, double* wm, int* iwm,
             double* rpar, int* ipar);
void dyypnw_(const int* neq, const double* y, const double* yprime, const double* cj,
             const double* rl, const double* p, const int* icopt, const int* id, double* ynew,
             double* ypnew);
// iret 1 and a smaller tau when ynew breaks a constraint or moves too far from y.
void dcnstr_(const int* neq, const double* y, const double* ynew, const int* icnstr, double* tau,
             const double* rlx, int* iret, int* ivar);

#ifdef __cplusplus
}

#include "engine/daestep.h"

namespace kvn {

// The Newton iteration of a BDF step, shared by both methods; solve() turns the residual in
// delta into the correction and answers false when it failed.
struct NewtonIteration {
    double* x;
    double* y;
    double* yprime;
    int neq;
    double* wt;
    double* rpar;
    int* ipar;
    double* delta;
    double* e;
    int* iwm;
    double cj;
    double epcon;
    double* s;
    double confac;
    double tolnew;
    int muldel;
    int maxit;
    int* ires;
    int* frozen;
};
// True when the iteration converged.
bool newtonIteration(const NewtonIteration& a, FunctionRef<bool()> solve);

// The line search of the initial-condition calculation, shared by both methods.
// normAtNew() evaluates the scaled residual norm at ynew, ypnew into its argument and
// answers false when the residual or the preconditioner failed.
struct LineSearch {
    int neq;
    double* y;
    double* yprime;
    double cj;
    double* p;
    double* pnrm;
    int lsoff;
    double stptol;
    int* iret;
    double* fnrm;
    int icopt;
    const int* id;
    double* ynew;
    double* ypnew;
    int icnflg;
    const int* icnstr;
    double rlx;
    int printLevel;
};
void lineSearch(const LineSearch& a, FunctionRef<bool(double* norm)> normAtNew);

} // namespace kvn
#endif

#endif
