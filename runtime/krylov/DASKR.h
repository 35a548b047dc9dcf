// The iterative DAE solver: a variable-order BDF integrator of F(t, y, y') = 0 that solves
// its corrector equations by Newton iterations with preconditioned, restarted GMRES (or on
// a dense or banded difference-quotient iteration matrix), finds roots of given functions
// and can compute consistent initial values. Every argument is passed by address, and the
// option and work vectors keep the published layout counted from 1 (info[0] is info(1)).
// Model evaluations go to the bound DAE model through EvalRes and EvalResCol.
#ifndef KVN_KRYLOV_DASKR_H
#define KVN_KRYLOV_DASKR_H

#include "krylov/dilupre.h"

#ifdef __cplusplus
extern "C" {
#endif

// A routine that the solver hands on without calling it as such: the user matrix routine
// of the direct method (a KrylovMatrixRoutine) or a preconditioner routine, which the
// Krylov method calls by name.
typedef void (*KrylovRoutine)(void);
// pd = dF/dy + cj dF/dy', dense or in band storage, for the direct method's user matrix.
typedef void (*KrylovMatrixRoutine)(double* t, double* y, double* yprime, double* pd, double* cj,
                                    double* rpar, int* ipar);
// The preconditioner solve, in the form of dpsolilu_.
typedef void (*KrylovPreconditionerSolve)(const int* neq, const double* t, const double* y,
                                          const double* yprime, const double* savr, double* wk,
                                          const double* cj, const double* wght, const double* wp,
                                          int* iwp, double* b, const double* eplin, int* ier,
                                          const double* rpar, const int* ipar);
// r = the nrt root functions at (t, y, y').
typedef void (*KrylovRootFunctions)(const int* neq, const double* t, const double* y,
                                    const double* yprime, const int* nrt, double* r, double* rpar,
                                    int* ipar);

// One call advances the solution from t towards tout; idid says how it ended. res is not
// called (every residual goes to EvalRes); the six arguments after jroot are the run-time's
// statistics and the point before a located discontinuity.
void DASKR(KrylovResidual res, const int* neq, double* t, double* y, double* yprime, double* tout,
           int* info, double* rtol, double* atol, int* idid, double* rwork, const int* lrw,
           int* iwork, const int* liw, double* rpar, int* ipar, KrylovRoutine jac,
           KrylovRoutine psol, KrylovRootFunctions rt, const int* nrt, int* jroot,
           double* smallestStep, double* largestStep, int* stepsPerOrder, double* timeBefore,
           double* yBefore, double* ypBefore);

// The options the run-time gives the solver, and the exact work lengths they need.
void initkrylovoptions(int* ipar, double* rpar, int* info, int* iwork, double* rwork, int* lrw,
                       int* liw, int neq);
// The ID vector, the Krylov parameters and the maximum step, once the work arrays have their
// lengths.
void setkrylovwork(int* iwork, double* rwork, const int* info, const int* algebraic, int neq,
                   int nexplicit);

// The residual interface of the solver: the model's residual with ipar(20) as its flag word,
// and with a flag word of its own for the difference-quotient Jacobians. ires is always 0.
void EvalRes(double* t, double* y, double* yprime, double* cj, double* delta, int* ires,
             double* rpar, int* ipar);
void EvalResCol(double* t, double* y, double* yprime, double* cj, double* delta, int* ires,
                double* rpar, int* ipar);

// Weighted root-mean-square norm with reciprocal weights, scaled by the largest element.
double ddwnrm_(const int* neq, const double* v, const double* rwt, const double* rpar,
               const int* ipar);
// wt(i) = rtol abs(y(i)) + atol, with vector tolerances when iwt = 1.
void ddawts_(const int* neq, const int* iwt, const double* rtol, const double* atol,
             const double* y, double* wt, const double* rpar, const int* ipar);
// Inverts the weights; ier = the first that is not positive (nothing inverted then), else 0.
void dinvwt_(const int* neq, double* wt, int* ier);
// iret = the first component violating its constraint (2: y > 0, 1: y >= 0, -1: y <= 0,
// -2: y < 0), else 0.
void dcnst0_(const int* neq, const double* y, const int* icnstr, int* iret);

#ifdef __cplusplus
}

namespace kvn::daskr {

// Positions in iwork (from 1).
enum IworkPosition : int {
    kMl = 1,
    kMu = 2,
    kMaxOrder = 3,
    kMatrixType = 4,
    kJcalc = 5,
    kPhase = 6,
    kOrder = 7,
    kOldOrder = 8,
    kConstantSteps = 9,
    kStepsAtCallStart = 10,
    kSteps = 11,
    kResiduals = 12,
    kJacobians = 13,
    kErrorTestFailures = 14,
    kConvergenceFailures = 15,
    kLinearFailures = 16,
    kNeededLiw = 17,
    kNeededLrw = 18,
    kNewtonIterations = 19,
    kLinearIterations = 20,
    kPreconditionerSolves = 21,
    kMatrixLength = 22,
    kMethod = 23,
    kMaxl = 24,
    kKmp = 25,
    kNrmax = 26,
    kPreconditionerRealLength = 27,
    kPreconditionerIntegerLength = 28,
    kPreconditionerReal = 29,
    kPreconditionerInteger = 30,
    kPrintLevel = 31,
    kMxnit = 32,
    kMxnj = 33,
    kMxnh = 34,
    kLineSearchOff = 35,
    kRootEvaluations = 36,
    kRootFound = 37,
    kVectors = 41
};

// Positions in rwork (from 1).
enum RworkPosition : int {
    kTstop = 1,
    kHmax = 2,
    kH = 3,
    kTn = 4,
    kCj = 5,
    kCjold = 6,
    kHold = 7,
    kS = 8,
    kRound = 9,
    kEpli = 10,
    kSqrtN = 11,
    kRsqrtN = 12,
    kEpcon = 13,
    kStptol = 14,
    kEpinit = 15,
    kAlpha = 21,
    kBeta = 27,
    kGamma = 33,
    kPsi = 39,
    kSigma = 45,
    kT0 = 51,
    kTlast = 52,
    kDelta = 61
};

} // namespace kvn::daskr
#endif

#endif
