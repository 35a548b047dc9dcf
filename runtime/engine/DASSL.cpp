/*
 * Integrates an implicit system of differential-algebraic equations with backward differentiation
 * formulas of variable step and order, one to five. ddassl checks the request, sizes the first
 * step and repeats ddastp, which predicts from the differences in phi, corrects by Newton
 * iterations through ddajac and ddaslv, tests the error and chooses the next step and order. An
 * accepted step then goes through the sample times, linear analyses and discontinuity search,
 * which read it by interpolation. The vectors, the bound model and the interpolation centre are
 * shared by the whole unit, so one integration runs at a time, after kvnBindDaeModel. The
 * coefficients and counters live in the caller's rwork and iwork, which must stay untouched
 * between calls.
 */
#include "engine/DASSL.h"

#include "engine/LAfuncs.h"
#include "engine/daestep.h"
#include "engine/dsparse.h"
#include "engine/kvnmodel.h"
#include "engine/linpack.h"
#include "kvnutils.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

// Must be bound before the first evaluation: kvnDaeResidual stops with a fatal message while this
// is null.
KvnResidualFunction residualFunction = nullptr;
// May stay null; the matrix is then built from full residual evaluations.
KvnColumnFunction columnFunction = nullptr;

// Does nothing when the size already matches, so the contents survive from call to call. A change
// of size fills the whole vector anew and may move it, so pointers from data() must be taken
// afterwards.
template <typename T> void ensureSize(std::vector<T>& v, int n, const char* who, T fill = T()) {
    if (static_cast<int>(v.size()) == n) return;
    try {
        v.assign(static_cast<size_t>(n), fill);
    } catch (const std::bad_alloc&) {
        memoryerror(who);
    }
}

// ---------------------------------------------------------------------------------------
// evalfunc: the step's model evaluations, optionally on a copy of the states.

int evalOption = 0;
// The length evalfunc copies. It is set together with the option and is not compared with the neq
// of the step, so the two have to agree.
int evalNeq = 0;
std::vector<double> evalCopy;

// ---------------------------------------------------------------------------------------
// The iteration matrix.

// Evaluations of this unit pass the model a flag of their own, fresh for each evaluation.
void fullEvaluation(double t, double* y, double* yp, double* delta) {
    // The flag is local, so an answer the model writes into it during a perturbed evaluation is
    // dropped.
    int flag = KVN_EVAL_NORMAL;
    kvnDaeResidual(t, y, yp, delta, &flag);
}

// The choice is made at the first question and kept until another model is bound. A later change
// of neq or of the getfullresjac setting has no effect before that.
bool columnEvaluationDecided = false;
bool useColumnEvaluation = false;

bool columnEvaluations(int neq) {
    if (!columnEvaluationDecided) {
        // Columns are used from four states upwards; a system of three is differenced with full
        // evaluations even if a column function is bound.
        useColumnEvaluation = neq >= 4 && !getfullresjac() && columnFunction != nullptr;
        columnEvaluationDecided = true;
    }
    return useColumnEvaluation;
}

// Holds first the perturbed residual and then the difference quotients of one column of the
// matrix.
std::vector<double> jacobianColumn;
// Passed by ddaini to ddajac as its workspace, which the banded branch fills with perturbed
// residuals.
std::vector<double> ddainiError;

// Factors in place: afterwards the matrix holds its factors and serves ddaslv, not further
// assembly. A nonzero ier tells the caller that the factorisation failed.
void factor(SparseMatrix* matrix, int neq, int* ier) {
    *ier = 0;
    if (matrix->kind == 1)
        SparseLUFactor(matrix, ier);
    else
        dgefa(matrix->dense, &neq, matrix->pivots, ier);
}

// ---------------------------------------------------------------------------------------
// The integrator's own state and vectors, kept between calls.

constexpr double kNoDiscontinuity = 1e30;
// Counted for each call of ddassl, as the steps taken since the call began, not over the run.
constexpr int kStepLimit = 5000000;
// phi needs one column more than this, and the coefficient blocks in rwork have room for six
// entries each.
constexpr int kMaxOrder = 5;

// The values that outlive a call of ddassl. tn and h are also copied to rwork on the way out and
// read back from there by a continuation call.
struct Integrator {
    // The time the last accepted step reached. It can lie beyond the time returned to the caller,
    // who then receives interpolated values.
    double tn = 0.0;
    // The step to try next, not the one last taken; that one is kept in the coefficient hold.
    double h = 0.0;
    double uround = 0.0;
    double hmin = 0.0;
    // The time just after a located discontinuity. It may lie beyond tout and then waits for a
    // later call.
    double tdisc = kNoDiscontinuity;
    // The error weights rtol |y| + atol. The norms divide by them, so each entry must be positive.
    std::vector<double> wt;
    // The weights for the corrector's convergence, which correctorScale makes tighter than the
    // error weights when the tolerances are loose.
    std::vector<double> scale;
    // The scaled differences, stored by columns of neq entries. Column 0 is the solution at tn,
    // and column 1 starts as h times y'.
    std::vector<double> phi;
    // 1 while the state's residual has been exactly zero at each corrector iteration since the
    // start or the last discontinuity. Its corrections are suppressed until a nonzero residual
    // clears the mark.
    std::vector<int> frozen;
};
Integrator dassl;

struct StepVectors {
    std::vector<double> delta;
    std::vector<double> e;
    kvn::RestartCounts restarts;
};
StepVectors stepVectors;

// Where the divided differences of the last step are centred: the end of that step.
double interpolationBase = 0.0;

int sampleOutputFlag = KVN_EVAL_NORMAL;

void allocateIntegrator(int neq) {
    // The size of wt stands for all four vectors, which are resized together here and nowhere
    // else.
    if (static_cast<int>(dassl.wt.size()) == neq) return;
    ensureSize(dassl.wt, neq, "ddassl");
    ensureSize(dassl.scale, neq, "ddassl");
    // Room for the highest order is taken even if the caller limits the order, so a changed limit
    // needs no new allocation.
    ensureSize(dassl.phi, neq * (kMaxOrder + 1), "ddassl");
    ensureSize(dassl.frozen, neq, "ddassl", 1);
}

// The coefficient blocks of the step live in rwork (1-based positions 5..40).
struct Coefficients {
    // The factor by which a change of y enters y' in the formula. The iteration matrix is the
    // derivative by y plus cj times the derivative by y'.
    double& cj;
    // The cj for which the present matrix was factored; its ratio to cj decides whether the matrix
    // may be used again.
    double& cjold;
    // The size of the last accepted step, 0 before the first one. A difference from h restarts the
    // count of constant steps.
    double& hold;
    // The corrector's estimate rate / (1 - rate) of the error left after an iteration. The value
    // 100 means that no rate is known yet.
    double& s;
    double* alpha;
    // The factors that rescale the columns of phi when the step size changes; at constant step
    // they are 1.
    double* beta;
    // The weights with which the columns of phi make up the predicted y'.
    double* gamma;
    // The sums of the latest step sizes: the present one, the last two, the last three and so on.
    double* psi;
    // The factors that turn the norm of the correction into error estimates at the neighbouring
    // orders.
    double* sigma;
    // Binds references and pointers into rwork, so what a step writes here is still there on the
    // next call. The five blocks take six entries each, from index 10 to 39, and the banded matrix
    // begins at 40.
    explicit Coefficients(double* rwork)
        : cj(rwork[4]), cjold(rwork[5]), hold(rwork[6]), s(rwork[7]), alpha(rwork + 10),
          beta(rwork + 16), gamma(rwork + 22), psi(rwork + 28), sigma(rwork + 34) {}
};

// iwork positions, stored from index 0: iwork(1) is iwork[0].
enum {
    kMl = 0,
    kMu = 1,
    kMaxOrd = 2,
    // 2 is a differenced matrix, dense or sparse, and 5 a differenced banded one. ddaslv treats 1
    // like 2 and 4 like 5.
    kMatrixType = 3,
    // -1 asks for a new matrix, 0 says it was made in this attempt, and 1 that it dates from an
    // earlier one. The corrector gives up at once with 0 but tries a new matrix with 1.
    kJacobianCurrent = 4,
    // 0 during the start, when each accepted step raises the order and doubles the step; 1 for
    // good once a step fails, the order drops or the highest order is reached.
    kPhase = 5,
    kOrder = 6,
    kOldOrder = 7,
    // The number of steps taken with the same size and order, which tells how many coefficients
    // are still valid.
    kConstantSteps = 8,
    kStepsAtCallStart = 9,
    kSteps = 10,
    kResiduals = 11,
    kJacobians = 12,
    kErrorTestFailures = 13,
    kConvergenceFailures = 14,
    // The length of the matrix within the band workspace; the two save areas of the banded
    // differencing begin right after it.
    kMatrixPart = 15,
    // The pivots of the banded factorisation start here and take neq entries.
    kPivots = 20
};

double weightedNorm(int neq, const double* v, const double* w) {
    return ddanrm(&neq, v, w);
}

void interpolate(double x, double xout, double* y, double* yp, int neq, int kold, const double* phi,
                 const double* psi) {
    ddatrp(&x, &xout, y, yp, &neq, &kold, phi, psi);
}

// ---------------------------------------------------------------------------------------
// One BDF step.

struct StepArguments {
    SparseMatrix* matrix;
    double* x;
    double* tdisc;
    double* y;
    double* yp;
    int neq;
    // On entry the step to try; on return the step for the next call, whether this one succeeded
    // or not.
    double* h;
    double* wt;
    // Points to info[0]. A zero makes ddastp set up a first step of order one, and ddastp then
    // sets it to 1.
    int* start;
    int* idid;
    double* phi;
    double* bandWork;
    int* iwork;
    Coefficients* c;
    double hmin;
    double uround;
    int nonneg;
    double* minimumStepUsed;
    double* maximumStepUsed;
    int* bdfCounts;
    const double* scale;
    // Nonzero for algebraic variables, which the error norms leave out. A null pointer makes them
    // count all the variables.
    const int* algebraic;
    int* frozen;
    // Receives the time just before a discontinuity, with the two vectors below for the values
    // there; tdisc receives the time just after it.
    double* stopTime;
    double* yBeforeStop;
    double* ypBeforeStop;
    double* tout;
};

// The handling after an accepted step: statistics, the check evaluation, sample times,
// linear analyses and discontinuities.
void afterAcceptedStep(StepArguments& a, double xold, int kold, double hold, int correctorFlag) {
    // Element 0 counts the steps of order one.
    a.bdfCounts[kold - 1] += 1;
    int total = 0;
    for (int k = 0; k < 5; ++k) total += a.bdfCounts[k];
    // Written after the first step and then after each further thousand: at totals of 1, 1001,
    // 2001 and so on.
    if ((total - 1) % 1000 == 0) writeerrcounts(0);
    if (hold < *a.minimumStepUsed) *a.minimumStepUsed = hold;
    if (hold > *a.maximumStepUsed) *a.maximumStepUsed = hold;
    setlaststep(hold);

    double* delta = stepVectors.delta.data();
    int answer = correctorFlag;
    // On the first step after a restart no check is due, and the answer of the last corrector
    // evaluation is used instead.
    if (kvn::checkIsDue(stepVectors.restarts)) {
        answer = KVN_EVAL_CHECK;
        evalfunc(*a.x, a.y, a.yp, delta, &answer);
        kvn::countRestart(stepVectors.restarts, answer);
    }
    kvnHonourStop();
    const kvn::AcceptedStep step{xold, *a.x, a.neq, kold, a.phi, a.c->psi};
    if (answer <= KVN_EVAL_CHECK) {
        // The before-stop vectors serve as scratch here, so that y and y' keep the values at the
        // end of the step.
        kvn::processStepEvents(step, a.yBeforeStop, a.ypBeforeStop, delta, a.tout);
        *a.idid = 1;
        return;
    }
    // With the copying option the model is evaluated once more at the start of the step before the
    // search goes back into it. This overwrites y and y', which the search fills again at the end.
    if (evalOption) {
        interpolate(*a.x, xold, a.y, a.yp, a.neq, kold, a.phi, a.c->psi);
        int flag = KVN_EVAL_INITIALISING;
        kvnDaeResidual(xold, a.y, a.yp, delta, &flag);
    }
    // Goes straight to the model, past evalfunc and its copy, and returns the answer the model
    // left in the flag. delta is overwritten each time.
    auto check = [delta](double t, double* y, double* yp) {
        int flag = KVN_EVAL_CHECK;
        kvnDaeResidual(t, y, yp, delta, &flag);
        return flag;
    };
    const kvn::DiscontinuityStop stop = kvn::stopAtDiscontinuity(
        step, answer, check, a.y, a.yp, a.yBeforeStop, a.ypBeforeStop, delta, a.tout);
    *a.stopTime = stop.lower;
    *a.tdisc = stop.upper;
    *a.idid = 4;
}

// Takes one step. Failed error tests and singular matrices are retried here with a smaller step,
// while a corrector that does not converge returns at once with h reduced and x unchanged. idid is
// 1 for that return and for an accepted step, 4 at a discontinuity, and -6, -7 or -8 on failure.
void ddastp(StepArguments& a) {
    const int neq = a.neq;
    int* iwork = a.iwork;
    Coefficients& c = *a.c;
    double* phi = a.phi;
    double* y = a.y;
    double* yp = a.yp;
    double& x = *a.x;
    double& h = *a.h;
    ensureSize(stepVectors.delta, neq, "ddastp");
    ensureSize(stepVectors.e, neq, "ddastp");
    double* delta = stepVectors.delta.data();
    double* e = stepVectors.e.data();
    // Until the step is accepted, phi still describes the solution around the old time.
    interpolationBase = x;
    auto column = [&](int j) { return phi + static_cast<size_t>(j) * neq; }; // 0-based

    // These are references into iwork, so order, phase and matrix status carry over to the next
    // step by themselves.
    int& k = iwork[kOrder];
    int& kold = iwork[kOldOrder];
    int& ns = iwork[kConstantSteps];
    int& jcalc = iwork[kJacobianCurrent];
    int& iphase = iwork[kPhase];
    const int maxord = iwork[kMaxOrd];

    *a.idid = 1;
    double xold = x;
    int nsf = 0, nef = 0;
    SetStepStart(x);
    // A first step, also after a discontinuity, forgets the history: it starts at order one and
    // asks for a new matrix.
    if (*a.start == 0) {
        iwork[kErrorTestFailures] = 0;
        iwork[kConvergenceFailures] = 0;
        k = 1;
        kold = 0;
        c.hold = 0.0;
        *a.start = 1;
        c.psi[0] = h;
        c.cjold = 1.0 / h;
        c.cj = c.cjold;
        c.s = 100.0;
        jcalc = -1;
        iphase = 0;
        ns = 0;
    }

    for (;;) { // block 2: the coefficients of this attempt
        const int kp1 = k + 1;
        const int kp2 = k + 2;
        const int km1 = k - 1;
        xold = x;
        // A new size or order invalidates the coefficients, so the count starts again and becomes
        // 1 on the next line.
        if (h != c.hold || k != kold) ns = 0;
        ns = std::min(ns + 1, kold + 2);
        const int nsp1 = ns + 1;
        // Entries below ns stay valid at constant step, and when ns exceeds k + 1 nothing has to
        // be recomputed.
        if (kp1 >= ns) {
            c.beta[0] = 1.0;
            c.alpha[0] = 1.0;
            double temp1 = h;
            c.gamma[0] = 0.0;
            c.sigma[0] = 1.0;
            for (int i = 2; i <= kp1; ++i) {
                // The old psi entry has to be read before it is overwritten, since beta is the new
                // sum over the old one. After a step of 0.1, a step of 0.2 at order one gives psi
                // 0.2 and 0.3, beta[1] = 0.2 / 0.1 = 2 and alpha[1] = 0.2 / 0.3.
                double temp2 = c.psi[i - 2];
                c.psi[i - 2] = temp1;
                c.beta[i - 1] = c.beta[i - 2] * c.psi[i - 2] / temp2;
                temp1 = temp2 + h;
                c.alpha[i - 1] = h / temp1;
                c.sigma[i - 1] = (i - 1) * c.sigma[i - 2] * c.alpha[i - 1];
                c.gamma[i - 1] = c.gamma[i - 2] + c.alpha[i - 2] / h;
            }
            c.psi[kp1 - 1] = temp1;
        }
        double alphas = 0.0, alpha0 = 0.0;
        for (int i = 1; i <= k; ++i) {
            // Sums -1/i over the order: at order two alphas is -1.5, which makes cj = 1.5 / h.
            alphas -= 1.0 / i;
            alpha0 -= c.alpha[i - 1];
        }
        double cjlast = c.cj;
        c.cj = -alphas / h;
        // The error constant of the formula with unequal steps, held at no less than alpha[k]. At
        // order one with constant step it is 0.5.
        double ck = std::fabs(c.alpha[kp1 - 1] + alphas - alpha0);
        ck = std::max(ck, c.alpha[kp1 - 1]);
        const double xrate = 0.25;
        double lowRatio = (1.0 - xrate) / (1.0 + xrate);
        double highRatio = 1.0 / lowRatio;
        // The limits are 0.75 / 1.25 = 0.6 and its inverse 1.67. Within them an old matrix is kept
        // and the corrector scales its result; outside them a new one is made.
        if (c.cj / c.cjold < lowRatio || c.cj / c.cjold > highRatio) jcalc = -1;
        // The convergence rate was measured with another cj and no longer applies.
        if (c.cj != cjlast) c.s = 100.0;
        // Brings the older columns of phi to the new step size. A failed step must undo exactly
        // this, with the same beta, before it tries again.
        if (kp1 >= nsp1) {
            for (int j = nsp1; j <= kp1; ++j) {
                double* col = column(j - 1);
                for (int i = 0; i < neq; ++i) col[i] *= c.beta[j - 1];
            }
        }
        x = x + h;

        bool convergedOk = false;
        bool singular = false;
        int ier = 0;
        int correctorFlag = KVN_EVAL_NORMAL;
        double erkm1 = 0.0, terkm1 = 0.0, terk = 0.0, est = 0.0;
        int knew = k;
        double err = 0.0;
        bool retryPrediction;
        // Runs a second time at most: a repeat sets jcalc to -1, the new matrix sets it to 0, and
        // with 0 a lack of convergence counts as a failure.
        do { // blocks 3 and 4: predict and correct
            retryPrediction = false;
            // The prediction extrapolates the polynomial through the past values: y is the plain
            // sum of the columns, y' their sum weighted by gamma.
            for (int i = 0; i < neq; ++i) {
                y[i] = phi[i];
                yp[i] = 0.0;
            }
            for (int j = 2; j <= kp1; ++j) {
                const double* col = column(j - 1);
                for (int i = 0; i < neq; ++i) {
                    y[i] += col[i];
                    yp[i] += c.gamma[j - 1] * col[i];
                }
            }
            // The size of the predicted solution, against which a correction at round-off level is
            // recognised.
            double pnorm = weightedNorm(neq, y, a.scale);
            iwork[kResiduals] += 1;
            // The model may write an answer into the flag, so it is set afresh before each
            // evaluation.
            correctorFlag = KVN_EVAL_NORMAL;
            SetEvalTime(x);
            setjacobianeval();
            // This residual starts the corrector and is also the base from which ddajac takes its
            // differences.
            evalfunc(x, y, yp, delta, &correctorFlag);
            clearjacobianeval();
            bool failed = false;
            if (jcalc == -1) {
                iwork[kJacobians] += 1;
                jcalc = 0;
                ddajac(a.matrix, &a.neq, x, y, yp, delta, c.cj, h, &ier, a.wt, e, a.bandWork, iwork,
                       a.uround);
                c.cjold = c.cj;
                c.s = 100.0;
                // A singular matrix skips the corrector. The step is then tried again at a quarter
                // of its size, which also changes cj and so the matrix.
                if (ier != 0) {
                    failed = true;
                    singular = true;
                } else {
                    nsf = 0;
                }
            }
            if (!failed) {
                // Gathers the whole correction, the difference between the accepted solution and
                // the prediction, on which the error test rests.
                for (int i = 0; i < neq; ++i) e[i] = 0.0;
                int m = 0;
                double oldnrm = 0.0;
                for (;;) {
                    // Makes up for a matrix built with another cj: for cj / cjold = 1.5 the
                    // residual is scaled by 2 / 2.5 = 0.8. With a new matrix the factor is 1.
                    double factor = 2.0 / (1.0 + c.cj / c.cjold);
                    for (int i = 0; i < neq; ++i) {
                        // The test precedes the solve, because the solve overwrites the residual
                        // in delta with the correction.
                        if (a.frozen[i] && delta[i] != 0.0) a.frozen[i] = 0;
                        delta[i] *= factor;
                    }
                    ddaslv(a.matrix, &a.neq, delta, iwork, a.bandWork);
                    // A number that is not finite would spread into y and phi, so the step is
                    // given up before the correction is applied.
                    if (anybadnum(neq, delta) || badnum(c.cj)) {
                        failed = true;
                        break;
                    }
                    for (int i = 0; i < neq; ++i) {
                        if (a.frozen[i]) delta[i] = 0.0;
                        y[i] -= delta[i];
                        e[i] -= delta[i];
                        // Keeps y' tied to y by the formula: a change of y by -delta changes y' by
                        // -cj delta.
                        yp[i] -= c.cj * delta[i];
                    }
                    double delnrm = weightedNorm(neq, delta, a.scale);
                    // A correction this small is round-off, from which no meaningful rate could be
                    // taken.
                    if (delnrm <= 100.0 * a.uround * pnorm) {
                        convergedOk = true;
                        break;
                    }
                    bool diverging = false;
                    if (m > 0) {
                        // The mean reduction per iteration since the first correction. A fall from
                        // 1 to 0.04 over two iterations gives 0.2 and s = 0.2 / 0.8 = 0.25; a rate
                        // above 0.9 is treated as divergence.
                        double rate = std::pow(delnrm / oldnrm, 1.0 / m);
                        if (rate > 0.9)
                            diverging = true;
                        else
                            c.s = rate / (1.0 - rate);
                    } else {
                        oldnrm = delnrm;
                    }
                    // s times the last correction estimates the error still left. With s at 100 a
                    // first correction passes only up to 0.0033.
                    if (!diverging && c.s * delnrm <= 0.33) {
                        convergedOk = true;
                        break;
                    }
                    if (!diverging) {
                        m += 1;
                        // Allows four iterations in all before the step counts as not converged.
                        if (m < 4) {
                            iwork[kResiduals] += 1;
                            correctorFlag = KVN_EVAL_NORMAL;
                            SetEvalTime(x);
                            evalfunc(x, y, yp, delta, &correctorFlag);
                            continue;
                        }
                    }
                    // Not converged: a fresh matrix is tried once.
                    if (jcalc == 0) {
                        failed = true;
                    } else {
                        jcalc = -1;
                        retryPrediction = true;
                    }
                    break;
                }
            }
            // In a do-while loop this jumps to the condition at the end, which is true here, so
            // the prediction is made again from phi.
            if (retryPrediction) continue;
            // A request for a smaller step from the model overrides convergence, and the step is
            // then handled like a convergence failure.
            if (convergedOk && takepanicrequest()) convergedOk = false;
            // Small negative values are taken off the correction, so that the accepted solution in
            // phi becomes zero there. If their norm exceeds 0.33 the step is refused instead.
            if (convergedOk && a.nonneg) {
                for (int i = 0; i < neq; ++i) delta[i] = std::min(y[i], 0.0);
                double delnrm = weightedNorm(neq, delta, a.scale);
                if (delnrm > 0.33)
                    convergedOk = false;
                else
                    for (int i = 0; i < neq; ++i) e[i] -= delta[i];
            }
        } while (retryPrediction);
        // From here on the matrix counts as old, so the next step may reuse it but can ask for a
        // new one if it does not converge.
        jcalc = 1;

        if (convergedOk) { // block 5: the error tests
            int n = neq;
            // Algebraic variables are left out of this norm and so cannot make the step fail the
            // error test.
            double enorm = ddanrm_diff(&n, e, a.wt, a.algebraic);
            double erk = c.sigma[k] * enorm;
            terk = (k + 1) * erk;
            est = erk;
            knew = k;
            // Estimates the error that a lower order would have made, by adding the highest
            // columns of phi to the correction.
            if (k > 1) {
                for (int i = 0; i < neq; ++i) delta[i] = column(kp1 - 1)[i] + e[i];
                erkm1 = c.sigma[k - 1] * ddanrm_diff(&n, delta, a.wt, a.algebraic);
                terkm1 = k * erkm1;
                bool lower;
                // From order three the order drops if neither lower estimate exceeds the present
                // one. At order two there is one lower estimate, which must be at most half the
                // present one.
                if (k > 2) {
                    for (int i = 0; i < neq; ++i) delta[i] = column(k - 1)[i] + delta[i];
                    double erkm2 = c.sigma[k - 2] * ddanrm_diff(&n, delta, a.wt, a.algebraic);
                    double terkm2 = (k - 1) * erkm2;
                    lower = std::max(terkm1, terkm2) <= terk;
                } else {
                    lower = terkm1 <= 0.5 * terk;
                }
                if (lower) {
                    knew = k - 1;
                    est = erkm1;
                }
            }
            // The test weighs the correction with the constant of this formula; est, taken from
            // sigma, serves for choosing the next step.
            err = ck * enorm;
            // wt holds the error weights rtol |y| + atol, where the iterative solver passes
            // their reciprocals: the state named is the one of largest |delta * wt|.
            int largest = 1;
            LargestErrorIndex(&n, delta, a.wt, &largest);
            addcontrolledstep(largest);
            if (err <= 1.0) { // block 6: the step is accepted
                *a.idid = 1;
                iwork[kSteps] += 1;
                // 1 if the order was just raised; another raise is then not considered.
                int kdiff = k - kold;
                kold = k;
                c.hold = h;
                double erkp1 = 0.0, terkp1 = 0.0;
                bool adjustStep = true;
                // Ends the starting phase, after which the error estimates decide the order and
                // the step.
                if (knew == km1 || k == maxord) iphase = 1;
                // In the starting phase the steps grow as h, 2h, 4h at orders one, two, three,
                // without a look at the estimates.
                if (iphase == 0) {
                    k = kp1;
                    h = h * 2.0;
                    adjustStep = false;
                } else if (knew == km1) {
                    k = km1;
                    est = erkm1;
                } else if (k != maxord && kp1 < ns && kdiff != 1) {
                    // A higher order is judged after enough steps of constant size. Column k + 2
                    // then holds the correction of the previous step, saved below, and the
                    // difference of the two corrections gives the next higher difference.
                    for (int i = 0; i < neq; ++i) delta[i] = e[i] - column(kp2 - 1)[i];
                    erkp1 = (1.0 / (k + 2)) * ddanrm_diff(&n, delta, a.wt, a.algebraic);
                    terkp1 = (k + 2) * erkp1;
                    if (k > 1) {
                        // Goes down if the lower estimate is no worse than either other one, and
                        // up if the higher one is better than the present one. At order one the
                        // higher estimate must be below half of the present one.
                        if (terkm1 <= std::min(terk, terkp1)) {
                            k = km1;
                            est = erkm1;
                        } else if (!(terkp1 >= terk || k == maxord)) {
                            k = kp1;
                            est = erkp1;
                        }
                    } else if (!(terkp1 >= 0.5 * terk)) {
                        k = kp1;
                        est = erkp1;
                    }
                }
                if (adjustStep) {
                    double hnew = h;
                    // k is already the new order here. At order one est = 0.02 gives about 5 and
                    // the step doubles, est = 0.25 gives 1.41 and it stays, and est = 0.5 gives
                    // just under 1 and it shrinks to 0.9 of its size.
                    double r = std::pow(2.0 * est + 0.0001, -1.0 / (k + 1));
                    if (r >= 2.0) {
                        hnew = 2.0 * h;
                    } else if (r <= 1.0) {
                        // A reduction after an accepted step stays between one half and nine
                        // tenths.
                        r = std::max(0.5, std::min(0.9, r));
                        hnew = h * r;
                    }
                    h = hnew;
                }
                // Keeps the correction for judging a higher order at the next step. At order five
                // this column would lie past the end of phi.
                if (kold != maxord) {
                    double* target = column(kp2 - 1);
                    for (int i = 0; i < neq; ++i) target[i] = e[i];
                }
                // The correction is added to the top column and then summed downwards, which
                // leaves the solution at the new time in column 0. kp1 and kp2 belong to the step
                // just taken, although k may have changed above.
                double* top = column(kp1 - 1);
                for (int i = 0; i < neq; ++i) top[i] += e[i];
                for (int j1 = 2; j1 <= kp1; ++j1) {
                    int j = kp1 - j1 + 1;
                    double* col = column(j - 1);
                    const double* next = column(j);
                    for (int i = 0; i < neq; ++i) col[i] += next[i];
                }
                // Comes after the update of phi, since the sample times and the discontinuity
                // search interpolate with it. c.hold is the step taken; h is already the next one.
                afterAcceptedStep(a, xold, kold, c.hold, correctorFlag);
                return;
            }
        }

        // Block 7: the step failed; restore x, phi and psi.
        iphase = 1;
        x = xold;
        // Undoes the scaling at the top of the attempt; ns and beta still have the values used
        // there.
        if (kp1 >= nsp1) {
            for (int j = nsp1; j <= kp1; ++j) {
                double temp = 1.0 / c.beta[j - 1];
                double* col = column(j - 1);
                for (int i = 0; i < neq; ++i) col[i] *= temp;
            }
        }
        // Reverses the running sums and needs the h of the failed attempt, so it stands before
        // each reduction of h. With h = 0.2, the sums 0.2 and 0.3 give back 0.3 - 0.2 = 0.1.
        for (int i = 2; i <= kp1; ++i) c.psi[i - 2] = c.psi[i - 1] - h;
        // A first step is tried again as a first step of the new size, not as a step after
        // one of the old size: its coefficients, and so its error estimate, depend on it.
        auto retryFrom = [&](double r) {
            // kold is zero until a step has been accepted. Column 1 is then h times y' and has to
            // shrink by the same factor as h.
            if (kold != 0) return;
            c.psi[0] = h;
            double* derivative = column(1);
            for (int i = 0; i < neq; ++i) derivative[i] *= r;
        };
        if (!convergedOk) {
            iwork[kConvergenceFailures] += 1;
            if (!singular) {
                // The caller tries again with the smaller step after its own tests.
                h = h / 10.0;
                // True for a step that has shrunk to zero and for one that is not a number.
                if (!(h > 0.0)) *a.idid = -7;
                retryFrom(0.1);
                // Replaces the failed iterate in y and y' by the values at the unchanged time.
                interpolate(x, x, y, yp, neq, kold, phi, c.psi);
                return;
            }
            nsf += 1;
            h = h * 0.25;
            retryFrom(0.25);
            // Gives up after three singular matrices in a row or below the smallest step. A matrix
            // that factors sets nsf back to zero.
            if (nsf < 3 && std::fabs(h) >= a.hmin) continue;
            *a.idid = -8;
            interpolate(x, x, y, yp, neq, kold, phi, c.psi);
            return;
        }
        nef += 1;
        iwork[kErrorTestFailures] += 1;
        double r = 0.25;
        // The first failure takes the order and step the estimates suggest, the second keeps that
        // order rule but quarters the step, and later ones fall back to order one.
        if (nef == 1) {
            k = knew;
            // Limited to between 0.25 and 0.9: at order one est = 2 gives 0.9 / 2 = 0.45.
            r = 0.9 * std::pow(2.0 * est + 0.0001, -1.0 / (k + 1));
            r = std::max(0.25, std::min(0.9, r));
        } else {
            k = nef == 2 ? knew : 1;
        }
        h = h * r;
        retryFrom(r);
        if (std::fabs(h) >= a.hmin) continue;
        *a.idid = -6;
        interpolate(x, x, y, yp, neq, kold, phi, c.psi);
        return;
    }
}

// ---------------------------------------------------------------------------------------
// ddassl helpers

// The weighted RMS norm of the rates over all the variables, an algebraic one's taken as zero.
double rateNorm(int neq, const double* yp, const double* wt, const int* algebraic) {
    double sum = 0.0;
    for (int i = 0; i < neq; ++i) {
        if (algebraic && algebraic[i]) continue;
        double r = yp[i] / wt[i];
        sum += r * r;
    }
    // Divides by all the variables, where ddanrm_diff divides by those it counted. With four
    // variables, two of them algebraic and the others at ratio 2, this gives 1.41 and not 2.
    return std::sqrt(sum / neq);
}

// A pending panic request replaces the text for -7. A code without a text of its own ends the run
// here.
void errorMessage(int idid, double tn, double h, double tout) {
    if (idid == -7 && kvn::reportPanicRequest(tn, h)) return;
    switch (idid) {
    case -1:
        msgprint(stderr, "\n\nError detected in DASSL\n\n");
        // The text keeps its figure whatever the limit is.
        msgprint(stderr, "At t=%g 500000 steps taken without reaching %g.\n\n", tn, tout);
        return;
    case -2:
        msgprint(stderr, "\n\nError detected in DASSL\n\n");
        msgprint(stderr, "Too much accuracy requested for precision of machine.\n\n");
        msgprint(stderr, "Try again with a increased tolerance.\n\n");
        return;
    case -3:
        msgprint(stderr, "\n\nError detected in DASSL\n\n");
        msgprint(stderr, "At t=%g an invalid number has been generated.\n", tn);
        msgprint(stderr, "This is usually the result of an invalid operation like a division "
                         "by zero.\n\n");
        return;
    case -6:
        msgprint(stderr, "\n\nError detected in DASSL\n\n");
        msgprint(stderr, "At t=%g and step size h=%g the error test has failed repeatedly.\n", tn,
                 h);
        msgprint(stderr, "You could try a continuation run with a increased tolerance.\n\n");
        return;
    case -7:
        msgprint(stderr, "\n\nError detected in DASSL\n\n");
        msgprint(stderr,
                 "At t=%g and step size h=%g the corrector has failed to converge "
                 "repeatedly.\n\n",
                 tn, h);
        return;
    case -8:
        msgprint(stderr, "\n\nError detected in DASSL\n\n");
        msgprint(stderr, "At t=%g and step size h=%g the Jacobian matrix is repeatedly singular\n",
                 tn, h);
        kvn::reportBadlyConditioned();
        return;
    case -11:
        msgprint(stderr, "\n\nError detected in DASSL\n\n");
        msgprint(stderr, "At t=%g and step size h=%g the step is\n", tn, h);
        msgprint(stderr, " unacceptable small.\n\n");
        return;
    default:
        msgprint(stderr, "\n\nIllegal value of itemp=%d\n\n", idid < 0 ? -idid : idid);
        terminaterun(1);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------

extern "C" void kvnBindDaeModel(KvnResidualFunction residual, KvnColumnFunction column) {
    // Another model may differ in size and in its column function, so the choice between columns
    // and full evaluations is made again.
    residualFunction = residual;
    columnFunction = column;
    columnEvaluationDecided = false;
}

extern "C" void kvnDaeResidual(double t, double* y, double* yp, double* delta, int* flag) {
    if (!residualFunction) msgfatal("\n\nNo model is bound to the DAE integrator.");
    residualFunction(t, y, yp, delta, flag);
}

// The column is counted from zero. Without a column function the whole residual is computed, so a
// caller gets valid entries either way.
extern "C" void kvnDaeColumn(double t, double* y, double* yp, double* delta, int column) {
    if (columnFunction)
        columnFunction(t, y, yp, delta, column);
    else
        fullEvaluation(t, y, yp, delta);
}

extern "C" int kvnDaeColumnsInUse(int neq) {
    return columnEvaluations(neq) ? 1 : 0;
}

extern "C" void kvnSetEvalfuncOption(int option, int neq) {
    evalOption = option;
    evalNeq = neq;
}

extern "C" int kvnGetEvalfuncOption(void) {
    return evalOption;
}

// With the option set, the model works on a copy, so that what it changes in the states does not
// reach the integrator's y. y' is not copied. Initialising and perturbation evaluations use the
// states directly.
extern "C" void evalfunc(double t, double* y, double* yp, double* delta, int* flag) {
    if (!evalOption || *flag == KVN_EVAL_INITIALISING || *flag == KVN_EVAL_PERTURBATION) {
        kvnDaeResidual(t, y, yp, delta, flag);
        return;
    }
    ensureSize(evalCopy, evalNeq, "evalfunc");
    std::copy(y, y + evalNeq, evalCopy.begin());
    // Cleared first, so that a reset found below comes from this evaluation.
    clearresetflag();
    int own = *flag;
    kvnDaeResidual(t, evalCopy.data(), yp, delta, &own);
    // A state reset during a check is reported as a discontinuity, which makes the integration
    // restart. Otherwise the model's own answer is passed on.
    if (getresetflag() && *flag == KVN_EVAL_CHECK)
        *flag = KVN_DISCON;
    else
        *flag = own;
}

extern "C" void ddawts(const int* neq, const double* rtol, const double* atol, const double* v,
                       double* wt) {
    // A weight is zero if atol is zero and the value is zero; ddassl tests for this before the
    // norms divide by the weights.
    for (int i = 0; i < *neq; ++i) wt[i] = *rtol * std::fabs(v[i]) + *atol;
}

// The root of the mean square of v / wt, so a result of 1 means that the entries are typically as
// large as their weights. neq must be positive.
extern "C" double ddanrm(const int* neq, const double* v, const double* wt) {
    double sum = 0.0;
    for (int i = 0; i < *neq; ++i) {
        double r = v[i] / wt[i];
        sum += r * r;
    }
    return std::sqrt(sum / *neq);
}

extern "C" double ddanrm_diff(const int* neq, const double* v, const double* wt, const int* flags) {
    double sum = 0.0;
    int m = 0;
    for (int i = 0; i < *neq; ++i) {
        if (flags && flags[i]) continue;
        double r = v[i] / wt[i];
        sum += r * r;
        ++m;
    }
    // With nothing to weigh the norm is zero, so a system of algebraic variables alone passes the
    // error test.
    return m == 0 ? 0.0 : std::sqrt(sum / m);
}

extern "C" void ddatrp(const double* x, const double* xout, double* yout, double* ypout,
                       const int* neq, const int* kold, const double* phi, const double* psi) {
    const int n = *neq;
    // The distance from the centre of the differences, negative when looking back into the last
    // step. The polynomial has degree kold and is meant for times near that step.
    double temp1 = *xout - *x;
    for (int i = 0; i < n; ++i) {
        yout[i] = phi[i];
        ypout[i] = 0.0;
    }
    double c = 1.0, d = 0.0;
    double gamma = temp1 / psi[0];
    for (int j = 2; j <= *kold + 1; ++j) {
        // c is the running product of the polynomial and d its derivative by the product rule, so
        // d must be updated first, with the old c.
        d = d * gamma + c / psi[j - 2];
        c = c * gamma;
        gamma = (temp1 + psi[j - 2]) / psi[j - 1];
        const double* col = phi + static_cast<size_t>(j - 1) * n;
        for (int i = 0; i < n; ++i) {
            yout[i] += c * col[i];
            ypout[i] += d * col[i];
        }
    }
}

// The index counts from one. Equal sizes keep the first, and a vector of zeros gives 1.
extern "C" void LargestErrorIndex(const int* neq, const double* v, const double* w, int* index) {
    double largest = 0.0;
    *index = 1;
    for (int i = 0; i < *neq; ++i) {
        double size = std::fabs(v[i] * w[i]);
        if (size > largest) {
            largest = size;
            *index = i + 1;
        }
    }
}

// Interpolates at each due time and overwrites y and y', so callers pass scratch vectors.
// interpolationBase must already be the centre of phi, and the loop ends once the next time lies
// beyond endTime.
extern "C" void DoDueLinearAnalyses(double endTime, double* y, double* yp, int neq, int kold,
                                    const double* phi, const double* psi) {
    const double x = interpolationBase;
    for (;;) {
        double due = NextLinearAnalysisTime(endTime);
        if (!(due <= endTime)) return;
        interpolate(x, due, y, yp, neq, kold, phi, psi);
        WriteLinearAnalysis(neq, due, y, yp);
    }
}

extern "C" void ProcessSampleTimes(double baseTime, double endTime, int neq, int kold,
                                   double* yScratch, double* ypScratch, double* residual,
                                   const double* phi, const double* psi, double* tout) {
    double last = baseTime;
    const double x = interpolationBase;
    // Samples after the final time do not belong to the run, and no record is written past
    // it: the driver writes the one at the final time. The step still ends where it ends.
    const double finalTime = getfinaltime();
    const double lastSample = std::min(endTime, finalTime);
    // A sample exactly at the end of the range is not taken here. Starting the next search at the
    // last sample keeps one from being handled twice.
    while (SampleTimeIn(last, lastSample) && GetNextSampleTime() < lastSample) {
        BeginSample();
        double ts = GetNextSampleTime();
        // The records due before the sample are written first, so that the output stays in order
        // of time. The margin, 2e-12 at t = 2, keeps a record that coincides with the sample but
        // for round-off from being written ahead of it.
        while (*tout < ts - 1e-12 * std::fabs(ts) && *tout < finalTime) {
            interpolate(x, *tout, yScratch, ypScratch, neq, kold, phi, psi);
            outputresults(*tout, yScratch, ypScratch, &sampleOutputFlag);
            double interval = getcomminterval();
            *tout += interval;
            // A record that would fall just short of the end is moved onto it: with an interval of
            // 0.1, anything within 1e-5 of the final time.
            if (*tout > finalTime || finalTime - *tout < 1e-4 * interval) *tout = finalTime;
        }
        if (LinearAnalysisActive())
            DoDueLinearAnalyses(ts, yScratch, ypScratch, neq, kold, phi, psi);
        // The sampled evaluation sees the states at the sample time itself, not those at the end
        // of the step.
        interpolate(x, ts, yScratch, ypScratch, neq, kold, phi, psi);
        int flag = KVN_EVAL_NORMAL;
        kvnDaeResidual(ts, yScratch, ypScratch, residual, &flag);
        EndSample();
        // The model is then brought back to the end of the step with a check evaluation, whose
        // answer goes to the test for a discontinuity that the sample brought about.
        interpolate(x, endTime, yScratch, ypScratch, neq, kold, phi, psi);
        flag = KVN_EVAL_CHECK;
        kvnDaeResidual(endTime, yScratch, ypScratch, residual, &flag);
        kvnCheckLateDiscontinuity(flag, endTime, ts);
        last = ts;
    }
}

// ---------------------------------------------------------------------------------------
// The handling after an accepted step, shared with the iterative solver.

bool kvn::checkIsDue(RestartCounts& counts) {
    // Changes the count, so it must be called once for each accepted step. The answer is false on
    // the first step after a restart and true from the second.
    counts.stepsSinceRestart += 1;
    return counts.stepsSinceRestart >= 2;
}

void kvn::countRestart(RestartCounts& counts, int answer) {
    // Time events and plain answers leave both counts as they are.
    if (answer != KVN_DISCON && answer != KVN_DISCON_SOFT) return;
    // Two steps is the earliest a check can find a discontinuity, so a restart at this count
    // follows directly on the one before. The second in a row forces a reset, the twentieth ends
    // the run, and a longer gap begins the series anew.
    if (counts.stepsSinceRestart == 2) {
        counts.consecutiveRestarts += 1;
        if (counts.consecutiveRestarts == 2) forcereset();
        if (counts.consecutiveRestarts == 20) {
            msgprint(stderr, "\n\nThere have been 20 consecutive restarts.\n");
            printdiscmsgs(1);
            terminaterun(1);
        }
    } else {
        unforcereset();
        counts.consecutiveRestarts = 0;
    }
    counts.stepsSinceRestart = 0;
}

void kvn::processStepEvents(const AcceptedStep& step, double* yScratch, double* ypScratch,
                            double* residual, double* tout) {
    // The update of phi has moved the centre of the differences from the start of the step to its
    // end.
    interpolationBase = step.x;
    if (SampleTimeIn(step.xold, step.x) && GetNextSampleTime() < step.x)
        ProcessSampleTimes(step.xold, step.x, step.neq, step.kold, yScratch, ypScratch, residual,
                           step.phi, step.psi, tout);
    if (LinearAnalysisActive())
        DoDueLinearAnalyses(step.x, yScratch, ypScratch, step.neq, step.kold, step.phi, step.psi);
}

// Narrows the step down to a pair of times around the discontinuity and returns them. yBefore and
// ypBefore get the values at the lower time, y and y' those at the upper one, all interpolated
// from the step. A time event normally needs no search and a soft discontinuity none at all.
kvn::DiscontinuityStop kvn::stopAtDiscontinuity(const AcceptedStep& step, int answer,
                                                CheckEvaluation check, double* y, double* yp,
                                                double* yBefore, double* ypBefore, double* residual,
                                                double* tout) {
    interpolationBase = step.x;
    const double x = step.x;
    auto at = [&step](double t, double* yOut, double* ypOut) {
        interpolate(step.x, t, yOut, ypOut, step.neq, step.kold, step.phi, step.psi);
    };
    double lower = step.xold;
    double upper = x;
    bool bisect = true;
    if (answer == KVN_DISCON_TIME || answer == KVN_DISCON_SMOOTH_TIME) {
        double td = answer == KVN_DISCON_TIME ? GetTimeDiscon() : GetTimeSmoothDiscon();
        at(td, y, yp);
        double tb = nextnum(td, -2.0 * std::fabs(x) - 0.1);
        SetEvalTime(tb);
        int flag = check(tb, y, yp);
        // The event time is used directly if the model reports no discontinuity just before it.
        // Otherwise something else changed earlier in the step, and the whole step is searched.
        if (flag < KVN_DISCON && flag != KVN_DISCON_TIME) {
            lower = td;
            upper = nextnum(td, 2.0 * std::fabs(x) + 0.1);
            bisect = false;
        }
    } else if (answer == KVN_DISCON_SOFT) {
        // A soft discontinuity is placed at the end of the step, so the values before and after it
        // are the same.
        lower = upper = x;
        bisect = false;
    }
    while (bisect) {
        // The midpoint lies slightly above the half, at 0.5000025 for a range from 0 to 1. The
        // search ends when no number is left between the two bounds.
        double mid = lower + (upper - lower) / 1.99999;
        if (mid <= lower || mid >= upper) break;
        at(mid, y, yp);
        int flag = check(mid, y, yp);
        // A soft discontinuity ends the search early, with the lower bound still at the last time
        // that showed none.
        if (flag == KVN_DISCON_SOFT) {
            upper = mid;
            break;
        }
        // Just this answer means that nothing changed up to mid; any other moves the upper bound.
        if (flag == KVN_EVAL_CHECK) {
            lower = mid;
            undropdiscmsg();
        } else {
            upper = mid;
        }
    }
    // What falls due after the discontinuity is handled after the restart. y and y' serve
    // as scratch until they take the values after the stop.
    if (SampleTimeIn(step.xold, lower) && GetNextSampleTime() < lower)
        ProcessSampleTimes(step.xold, lower, step.neq, step.kold, yBefore, ypBefore, residual,
                           step.phi, step.psi, tout);
    if (LinearAnalysisActive())
        DoDueLinearAnalyses(lower, y, yp, step.neq, step.kold, step.phi, step.psi);
    at(lower, yBefore, ypBefore);
    at(upper, y, yp);
    return {lower, upper};
}

void kvn::reportBadlyConditioned() {
    msgprint(stderr, "This means the equations being solved are badly conditioned.\n");
    msgprint(stderr, "A system of differential algebraic equations is being solved\n");
    msgprint(stderr, "and such systems do not always have a solution.\n");
    msgprint(stderr, "Check the parameters of the submodels.\n");
    msgprint(stderr, "If you have just added a new submodel, check the code.\n\n");
}

// Returns false without printing when nothing is pending, and the caller then gives its own
// message.
bool kvn::reportPanicRequest(double t, double h) {
    if (!takepanicrequest()) return false;
    printlastdiscmsg(stderr);
    msgprint(stderr, "at t=%g.\nThe integrator indicates that there is a ", t);
    msgprint(stderr, "problem with panic step reductions.\n\n");
    msgprint(stderr, "With Korvan submodels, this normally means that ");
    msgprint(stderr, "a value (such as a pressure or temperature) has ");
    msgprint(stderr, "reached a physically impossible value.\n\n");
    msgprint(stderr, "Try the Cautious option and/or a severe reduction ");
    msgprint(stderr, "in the maximum step size. Currently the step size ");
    msgprint(stderr, "used is %g.\n\n", h);
    return true;
}

// ---------------------------------------------------------------------------------------
// The iteration matrix and the initial derivatives.

extern "C" void ddajac(SparseMatrix* matrix, const int* neq, double x, double* y, double* yp,
                       const double* delta, double cj, double h, int* ier, const double* wt,
                       double* e, double* bandWork, int* iwork, double uround) {
    const int n = *neq;
    // The relative size of the increments, about 1.5e-8 for a unit round-off of 2.2e-16. It
    // balances the rounding error of the difference against its truncation error.
    const double squr = std::sqrt(uround);
    *ier = 0;
    switch (iwork[kMatrixType]) {
    case 2: {
        ZeroSparseMatrix(matrix);
        countjacobian();
        ensureSize(jacobianColumn, n, "ddajac");
        double* work = jacobianColumn.data();
        const bool byColumn = columnEvaluations(n);
        kvn::ColumnBase base(byColumn ? kvn::boundModel() : nullptr);
        for (int i = 0; i < n; ++i) {
            // The weight keeps the increment from vanishing for a state at zero, since the
            // quotient below divides by it.
            double del = squr * std::max({std::fabs(y[i]), std::fabs(h * yp[i]), std::fabs(wt[i])});
            double sign = h * yp[i];
            // The increment follows the direction in which the state is moving.
            del = d_sign(&del, &sign);
            // Adding and subtracting leaves the increment that y really receives after rounding,
            // so the quotient divides by the true change.
            del = (y[i] + del) - y[i];
            double ysave = y[i], ypsave = yp[i];
            y[i] += del;
            // Moving y' along with y gives both parts of the iteration matrix in one evaluation
            // per column.
            yp[i] += cj * del;
            // Starting from the base residual, entries that an evaluation leaves alone give a
            // difference of zero.
            std::copy(delta, delta + n, work);
            if (byColumn)
                columnFunction(x, y, yp, work, i);
            else
                fullEvaluation(x, y, yp, work);
            for (int l = 0; l < n; ++l) work[l] = (work[l] - delta[l]) / del;
            if (matrix->kind == 1)
                IncludeExpandedColumnToSparseMatrix(matrix, work, i);
            else
                std::copy(work, work + n, matrix->dense + static_cast<size_t>(i) * n);
            // Restores the saved values rather than subtracting the increment, which could leave a
            // rounding error behind.
            y[i] = ysave;
            yp[i] = ypsave;
        }
        factor(matrix, n, ier);
        // If the factorisation fails, the matrix is built a second time from two separate
        // Jacobians, and ier then tells how that one fared.
        if (*ier != 0) NumericalIterationMatrix(matrix, x, n, cj, y, yp, ier);
        return;
    }
    case 3:
        return;
    case 5: {
        const int ml = iwork[kMl], mu = iwork[kMu];
        // States this far apart share no equation, so they are perturbed together. With ml = mu =
        // 1 three evaluations give the whole matrix, whatever neq is.
        const int mband = ml + mu + 1;
        const int mba = std::min(mband, n);
        // The ml extra rows hold the fill-in that the row exchanges of the factorisation produce.
        int meband = mband + ml;
        const int meb1 = meband - 1;
        const int msave = n / mband + 1;
        double* band = bandWork;
        // The saved values lie behind the matrix, one for each state perturbed at once, first
        // those of y and then those of y'.
        double* saveY = bandWork + iwork[kMatrixPart];
        double* saveYp = saveY + msave;
        countjacobian();
        for (size_t k = 0; k < static_cast<size_t>(iwork[kMatrixPart]); ++k) band[k] = 0.0;
        auto increment = [&](int m) {
            double del = squr * std::max({std::fabs(y[m]), std::fabs(h * yp[m]), std::fabs(wt[m])});
            double sign = h * yp[m];
            del = d_sign(&del, &sign);
            return (y[m] + del) - y[m];
        };
        for (int j = 1; j <= mba; ++j) {
            for (int m = j; m <= n; m += mband) {
                int k = (m - j) / mband;
                saveY[k] = y[m - 1];
                saveYp[k] = yp[m - 1];
                double del = increment(m - 1);
                y[m - 1] += del;
                yp[m - 1] += cj * del;
            }
            fullEvaluation(x, y, yp, e);
            for (int m = j; m <= n; m += mband) {
                int k = (m - j) / mband;
                // The values go back before the increment is computed again, so that it equals the
                // one applied above.
                y[m - 1] = saveY[k];
                yp[m - 1] = saveYp[k];
                double del = increment(m - 1);
                double delinv = 1.0 / del;
                int i1 = std::max(1, m - mu);
                int i2 = std::min(n, m + ml);
                // Offset of column m in banded storage. For ml = mu = 1 and m = 2 it is 2 * 3 - 1
                // = 5, so the diagonal entry i = 2 goes to index 6, the third place of the second
                // column of four.
                int ii = m * meb1 - ml;
                for (int i = i1; i <= i2; ++i)
                    band[ii + i - 1] = (e[i - 1] - delta[i - 1]) * delinv;
            }
        }
        int nn = n, lml = ml, lmu = mu;
        dgbfa(band, &meband, &nn, &lml, &lmu, iwork + kPivots, ier);
        return;
    }
    default:
        terminaterun(1);
    }
}

extern "C" void ddaslv(SparseMatrix* matrix, const int* neq, double* b, const int* iwork,
                       const double* bandWork) {
    // The solution replaces the right-hand side in b, and the matrix must already be factored by
    // ddajac.
    switch (iwork[kMatrixType]) {
    case 1:
    case 2:
        if (matrix->kind == 1)
            SparseLUSolve(matrix, b);
        else
            dgesl(matrix->dense, neq, matrix->pivots, b);
        return;
    case 4:
    case 5: {
        int ml = iwork[kMl], mu = iwork[kMu];
        // Must equal the column length with which ddajac stored the band.
        int meband = 2 * ml + mu + 1;
        int job = 0;
        dgbsl(bandWork, &meband, neq, &ml, &mu, iwork + kPivots, b, &job);
        return;
    }
    default:
        return;
    }
}

extern "C" void NumericalIterationMatrix(SparseMatrix* matrix, double x, int neq, double cj,
                                         double* y, double* yp, int* ier) {
    // A temporary matrix of the same kind for the part belonging to y'. It is freed below; the
    // caller keeps its own.
    SparseMatrix* t = GetSparseMatrixPtr(matrix->ncols, matrix->nrows, matrix->kind);
    ZeroSparseMatrix(matrix);
    bool done;
    {
        // The second try after a matrix by columns that would not factor does not lean on the
        // columns again.
        kvn::FullEvaluationBlocks full;
        // The first Jacobian goes to the temporary and the second to the caller's matrix; if the
        // first fails the second is not attempted.
        done = JacobianWrtStateDerivatives(neq, neq, x, y, yp, 1, t) &&
               JacobianWrtStates(neq, neq, x, y, yp, 1, matrix);
    }
    if (!done) {
        // Clears whatever a failed attempt left, so that no partly filled matrix is factored.
        ZeroSparseMatrix(matrix);
    } else if (matrix->kind == 1) {
        for (int j = 0; j < neq; ++j)
            if (t->colCount[j] > 0)
                AddSparseColumns(t->colValues[j], t->colRows[j], t->colCount[j], matrix, j, -cj, 0);
    } else {
        size_t count = static_cast<size_t>(neq) * neq;
        // Combines the two parts with the cj of the formula, as the sparse branch does column by
        // column.
        for (size_t k = 0; k < count; ++k) matrix->dense[k] -= cj * t->dense[k];
    }
    FreeSparseMatrix(t);
    factor(matrix, neq, ier);
    countjacobian();
}

extern "C" void ddaini(SparseMatrix* matrix, double* x, double* y, double* yp, double* ynew,
                       double* ypnew, const int* neq, double* h, double* wt, int* idid,
                       double* delta, double* bandWork, int* iwork, double hmin, double uround,
                       int nonneg, double rtol, double atol) {
    // Finds starting values that satisfy the equations by taking one small step of order one. The
    // result is in ynew and ypnew at x + h, while y, yp and x stay as given; h may come back
    // smaller. idid is 1 on success and -12 otherwise.
    const int n = *neq;
    ensureSize(ddainiError, n, "ddaini");
    int ires = KVN_EVAL_NORMAL;
    *idid = 1;
    int nsf = 0;
    std::copy(y, y + n, ynew);
    std::copy(yp, yp + n, ypnew);
    for (;;) { // one attempt with the step h
        int ier = 0;
        double cj = 1.0 / *h;
        double xnew = *x + *h;
        // Predicts along the given derivatives before the equations correct the result.
        for (int i = 0; i < n; ++i) ynew[i] += *h * ypnew[i];
        bool stale = true;
        int m = 0;
        // So large that the first correction cannot pass for one that has stopped falling.
        double previous = 1e60;
        bool singular = false;
        bool converged = false;
        for (;;) {
            kvnDaeResidual(xnew, ynew, ypnew, delta, &ires);
            ires = KVN_EVAL_NORMAL;
            if (takepanicrequest()) break;
            // The weights follow the iterate, since the starting values may be far from the
            // solution.
            for (int i = 0; i < n; ++i) wt[i] = std::fabs(ynew[i]) * rtol + atol;
            if (stale) {
                iwork[kJacobians] += 1;
                ddajac(matrix, neq, xnew, ynew, ypnew, delta, cj, *h, &ier, wt, ddainiError.data(),
                       bandWork, iwork, uround);
                stale = false;
                if (ier != 0) {
                    singular = true;
                    break;
                }
                nsf = 0;
            }
            // Damps each correction to three quarters, which gives up speed to converge from
            // poorer starting values.
            for (int i = 0; i < n; ++i) delta[i] *= 0.75;
            ddaslv(matrix, neq, delta, iwork, bandWork);
            if (anybadnum(n, delta) || badnum(cj)) break;
            for (int i = 0; i < n; ++i) {
                ynew[i] -= delta[i];
                ypnew[i] -= cj * delta[i];
            }
            double ynorm = ddanrm(neq, ynew, wt);
            double correction = ddanrm(neq, delta, wt);
            // Goes on until the correction is at round-off level and no longer shrinks, which is
            // much stricter than the corrector of a normal step.
            if (correction <= 100.0 * uround * ynorm && correction >= previous) {
                converged = true;
                break;
            }
            previous = correction;
            m += 1;
            if (m >= 100) break;
            // The matrix is renewed after each five iterations, and after a hundred iterations the
            // attempt ends.
            if (m % 5 == 0) stale = true;
        }
        if (converged && nonneg) {
            for (int i = 0; i < n; ++i) delta[i] = std::min(ynew[i], 0.0);
            if (ddanrm(neq, delta, wt) > 0.33) {
                converged = false;
            } else {
                // Small negative values are raised to zero, and y' moves with them so that both
                // still satisfy the formula.
                for (int i = 0; i < n; ++i) {
                    ynew[i] -= delta[i];
                    ypnew[i] -= cj * delta[i];
                }
            }
        }
        if (converged) return;
        // Goes back to the given values, so that a further attempt does not build on a failed
        // iterate.
        std::copy(y, y + n, ynew);
        std::copy(yp, yp + n, ypnew);
        // Halving the step is tried for a singular matrix alone, because it changes cj and so the
        // matrix. Other failures end with -12 at once.
        if (singular) {
            nsf += 1;
            *h = *h / 2.0;
            if (nsf < 3 && std::fabs(*h) >= hmin) continue;
        }
        *idid = -12;
        return;
    }
}

// ---------------------------------------------------------------------------------------
// The entry.

namespace {

// Bundles the arguments of ddassl for the helpers below; the pointers are the caller's, so what a
// helper writes reaches the caller.
struct EntryState {
    SparseMatrix* matrix;
    int neq;
    double* t;
    double* y;
    double* yp;
    double* tout;
    int* info;
    double* rtol;
    double* atol;
    int* idid;
    double* rwork;
    int* iwork;
    // The last element of iwork marks a discontinuity that was located beyond tout and has yet to
    // be returned.
    int liw;
};

void inputError(EntryState& s) {
    *s.idid = -33;
    // A caller that does not reset info[0] has the run ended at its next call.
    s.info[0] = -1;
}

// A continuation call reads the time and the next step back from these two places.
void storeState(EntryState& s) {
    s.rwork[3] = dassl.tn;
    s.rwork[2] = dassl.h;
}

void errorExit(EntryState& s) {
    errorMessage(*s.idid, dassl.tn, dassl.h, *s.tout);
    s.info[0] = -1;
    *s.t = dassl.tn;
    storeState(s);
}

void limitByHmax(EntryState& s) {
    if (s.info[6] != 1) return;
    // Scales h down to the limit and keeps its sign: h = 0.5 with a limit of 0.2 gives a ratio of
    // 2.5 and so 0.2.
    double rh = std::fabs(dassl.h) / s.rwork[1];
    if (rh > 1.0) dassl.h /= rh;
}

void interpolateAt(EntryState& s, double at) {
    Coefficients c(s.rwork);
    interpolate(dassl.tn, at, s.y, s.yp, s.neq, s.iwork[kOldOrder], dassl.phi.data(), c.psi);
}

// Tells ddassl whether to give control back, take another step or report bad input.
enum class Handling { Return, Step, Error };

// The tout and tstop tests of the published entry, for forward integration; before a step
// (stepped false) or after one.
Handling outputHandling(EntryState& s, bool stepped) {
    const double tn = dassl.tn;
    const double tout = *s.tout;
    // info[3] says that rwork[0] holds a time not to be passed, and info[2] that control goes back
    // after each step and not just at tout.
    if (s.info[3] == 0) {
        if (s.info[2] == 0) {
            // Steps run past tout freely, and the values there come from interpolation. idid 3
            // means tout was reached this way, 1 an intermediate step and 2 the stop time.
            if (tn >= tout) {
                interpolateAt(s, tout);
                *s.t = tout;
                *s.idid = 3;
                return Handling::Return;
            }
            return Handling::Step;
        }
        // Before a step, a tn beyond the caller's time means that an earlier step has not been
        // returned yet.
        if (!stepped && !(tn > *s.t)) return Handling::Step;
        if (tn >= tout) {
            interpolateAt(s, tout);
            *s.t = tout;
            *s.idid = 3;
        } else {
            interpolateAt(s, tn);
            *s.t = tn;
            *s.idid = 1;
        }
        return Handling::Return;
    }
    double tstop = s.rwork[0];
    if (tn > tstop || tstop < tout) {
        msgprint(stderr, "\n\nThe value of info[3]=1 and tstop=%g is less than t=%g\n\n", tstop,
                 tstop < tout ? tout : tn);
        return Handling::Error;
    }
    if (s.info[2] == 1 && (stepped || tn > *s.t)) {
        if (tn >= tout) {
            interpolateAt(s, tout);
            *s.t = tout;
            *s.idid = 3;
        } else {
            interpolateAt(s, tn);
            *s.t = tn;
            *s.idid = 1;
        }
        return Handling::Return;
    }
    if (s.info[2] == 0 && tn >= tout) {
        interpolateAt(s, tout);
        *s.t = tout;
        *s.idid = 3;
        return Handling::Return;
    }
    // A gap of a few round-off units counts as having arrived; stepping over it would need a step
    // too small for the time to resolve.
    if (std::fabs(tn - tstop) <= 100.0 * dassl.uround * (std::fabs(tn) + std::fabs(dassl.h))) {
        interpolateAt(s, tstop);
        *s.t = tstop;
        *s.idid = 2;
        return Handling::Return;
    }
    // Shortens the next step to end on the stop time: from 0.9 with h = 0.3 and a stop at 1, h
    // becomes 0.1.
    if (tn + dassl.h > tstop) {
        dassl.h = tstop - tn;
        s.rwork[2] = dassl.h;
    }
    return Handling::Step;
}

bool firstCallChecks(EntryState& s, const int* lrw) {
    // A new start drops a discontinuity left pending by an earlier integration.
    s.iwork[s.liw - 1] = 0;
    dassl.tdisc = kNoDiscontinuity;
    for (int i = 1; i <= 10; ++i) {
        if (s.info[i] != 0 && s.info[i] != 1) {
            msgprint(stderr, "\n\nSome element of the info vector is 0\n\n");
            return false;
        }
    }
    if (s.neq < 1) {
        msgprint(stderr, "\n\nIllegal value of neq %d\n\n", s.neq);
        return false;
    }
    int maxord = kMaxOrder;
    // The caller may lower the highest order through iwork; otherwise five is written there, and
    // ddastp reads it from there in both cases.
    if (s.info[8] == 1) {
        maxord = s.iwork[kMaxOrd];
        if (maxord < 1 || maxord > kMaxOrder) {
            msgprint(stderr, "\n\nIllegal value of maximum order %d\n\n", maxord);
            return false;
        }
    }
    s.iwork[kMaxOrd] = maxord;
    // The sizes are worked out in 64 bits, since the square of neq can exceed an int: 50000 states
    // give 2.5e9.
    const long long n = s.neq;
    long long part;
    long long needed;
    if (s.info[5] == 0) {
        part = n * n;
        // With ten states and order five this asks for 40 + 90 + 100 = 230 elements.
        needed = 40 + (maxord + 4) * n + part;
        s.iwork[kMatrixType] = s.info[4] == 0 ? 2 : 1;
    } else {
        int ml = s.iwork[kMl], mu = s.iwork[kMu];
        if (ml < 0 || ml >= s.neq) {
            msgprint(stderr, "\n\nThe value of ml=%d should be between 0 and %d inclusive\n\n", ml,
                     s.neq);
            return false;
        }
        if (mu < 0 || mu >= s.neq) {
            msgprint(stderr, "\n\nThe value of mj=%d should be between 0 and %d inclusive\n\n", mu,
                     s.neq);
            return false;
        }
        part = (2LL * ml + mu + 1) * n;
        needed = 40 + (maxord + 4) * n + part;
        if (s.info[4] == 0) {
            s.iwork[kMatrixType] = 5;
            // Room for the two areas in which the banded differencing saves the perturbed values.
            needed += 2 * (n / (ml + mu + 1) + 1);
        } else {
            s.iwork[kMatrixType] = 4;
        }
    }
    // Kept for ddajac, which clears this many elements and places its save areas behind them.
    s.iwork[kMatrixPart] = static_cast<int>(part);
    if (*lrw < needed) {
        msgprint(stderr, "\n\nNot enough real storage space\n\n");
        return false;
    }
    if (s.liw < s.neq + 20) {
        msgprint(stderr, "\n\nNot enough integer storage space\n\n");
        return false;
    }
    return true;
}

bool toleranceChecks(EntryState& s) {
    if (*s.rtol < 0.0) {
        msgprint(stderr, "Value of rtol -ve\n\n");
        return false;
    }
    if (*s.atol < 0.0) {
        msgprint(stderr, "Value of atol -ve\n\n");
        return false;
    }
    // One of the two has to be positive, or all the weights would be zero. The negated form also
    // refuses tolerances that are not numbers.
    if (!(*s.rtol > 0.0) && !(*s.atol > 0.0)) {
        msgprint(stderr, "Values of rtol and atol zero\n\n");
        return false;
    }
    return true;
}

void correctorScale(EntryState& s, const double* v) {
    // Loose error tolerances do not loosen the corrector. With both at 1e-3 and a value of 1 the
    // error weight is 2e-3, but the corrector is judged on 2e-5.
    if (*s.atol > 1e-5 || *s.rtol > 1e-5) {
        for (int i = 0; i < s.neq; ++i) dassl.scale[i] = (std::fabs(v[i]) + 1.0) * 1e-5;
    } else {
        for (int i = 0; i < s.neq; ++i) dassl.scale[i] = dassl.wt[i];
    }
}

bool positiveWeights(int neq) {
    for (int i = 0; i < neq; ++i)
        if (!(dassl.wt[i] > 0.0)) return false;
    return true;
}

} // namespace

// Advances the solution to tout, to a stop time or to a discontinuity, whichever comes first.
// info[0] is 0 for a start, 1 for a continuation and -1 after an error, when a further call ends
// the run. idid tells why control came back, and negative values are failures.
extern "C" void ddassl(SparseMatrix* matrix, const int* neq, double* t, double* y, double* yp,
                       double* tout, int* info, double* rtol, double* atol, int* idid,
                       double* rwork, const int* lrw, int* iwork, const int* liw,
                       double* minimumStepUsed, double* maximumStepUsed, int* bdfCounts,
                       const int* algebraic, double* stopTime, double* yBeforeStop,
                       double* ypBeforeStop) {
    EntryState s{matrix, *neq, t, y, yp, tout, info, rtol, atol, idid, rwork, iwork, *liw};
    if (info[0] == -1) {
        if (*idid == -33) {
            msgprint(stderr, "\n\nRepeated illegal input values.\n");
            terminaterun(1);
        }
        msgprint(stderr, "\n\nError detected in DASSL\n\n");
        msgprint(stderr, "The last step terminated with idid = %d\n", *idid);
        msgprint(stderr, "\nRun terminating\n\n");
        terminaterun(1);
    }
    if (info[0] != 0 && info[0] != 1) {
        msgprint(stderr, "\n\nSome element of the info vector is 0\n\n");
        return inputError(s);
    }
    const bool first = info[0] == 0;
    if (first) {
        if (!firstCallChecks(s, lrw)) return inputError(s);
        // Nothing to integrate; info[0] stays 0, so the next call is still a first one.
        if (*tout == *t) {
            *idid = 3;
            return;
        }
        if (info[6] == 1 && !(rwork[1] > 0.0)) {
            msgprint(stderr, "\n\nThe value of hmax (%g) is -ve\n\n", rwork[1]);
            return inputError(s);
        }
        // Clears the counts of steps at the start of the call, steps, residuals and Jacobians. The
        // two failure counts are cleared by the first step.
        iwork[9] = iwork[10] = iwork[11] = iwork[12] = 0;
        *idid = 1;
    }
    if (!toleranceChecks(s)) return inputError(s);
    allocateIntegrator(s.neq);
    double* phi = dassl.phi.data();
    const size_t n = static_cast<size_t>(s.neq);

    if (first) {
        if (*tout < *t) {
            msgprint(stderr, "\n\nThe value of tout=%g is less than t=%g\n\n", *tout, *t);
            return inputError(s);
        }
        dassl.tn = *t;
        ddawts(neq, rtol, atol, y, dassl.wt.data());
        if (!positiveWeights(s.neq)) {
            msgprint(stderr, "\n\nSome value of the wt array is zero\n\n");
            return inputError(s);
        }
        correctorScale(s, y);
        dassl.uround = dmacheps();
        rwork[8] = dassl.uround;
        // Four round-off units at the larger of the two times; a smaller step would hardly move
        // the time.
        dassl.hmin = 4.0 * dassl.uround * std::max(std::fabs(*t), std::fabs(*tout));
        double span = *tout - *t;
        if (std::fabs(span) < dassl.hmin) {
            *idid = 3;
            return;
        }
        double h0;
        if (info[7] == 0) {
            h0 = 0.001 * std::fabs(span);
            // The first step is sized by the rates of the variables the error test weighs; an
            // algebraic variable's counts as zero. Its derivative enters no equation: after a
            // restart it is the slope of the last step's interpolant, which carries any jump the
            // variable made to become consistent (5 A over a step of 2.5e-9 s reads as 2e9 A/s)
            // and would size the step below what the time can resolve.
            double ypnorm = rateNorm(s.neq, yp, dassl.wt.data(), algebraic);
            // Limits the first step so that the solution moves by about half a weight. With a span
            // of 10 and a rate norm of 1000, 0.01 becomes 0.0005.
            if (ypnorm > 0.5 / h0) h0 = 0.5 / ypnorm;
            h0 = d_sign(&h0, &span);
            // A first step the time cannot resolve would end the integration as unacceptably
            // small: a span of less than a thousand smallest steps, as from a restart just
            // short of the final time, is taken in one step.
            if (1e-3 * std::fabs(span) < 4.0 * dassl.uround * std::fabs(*t)) h0 = span;
        } else {
            h0 = rwork[2];
            if (!(h0 > 0.0)) {
                msgprint(stderr, "\n\nThe value of info[7]=1 and ho=0\n\n");
                return inputError(s);
            }
        }
        dassl.h = h0;
        limitByHmax(s);
        if (info[3] == 1) {
            double tstop = rwork[0];
            if (tstop < *t) {
                msgprint(stderr, "\n\nThe value of info[3]=1 and tstop=%g is less than t=%g\n\n",
                         tstop, *t);
                return inputError(s);
            }
            // Done after the other limits and before phi is filled, because column 1 contains the
            // final h.
            if (*t + dassl.h > tstop) dassl.h = tstop - *t;
        }
        rwork[2] = dassl.h;
        for (size_t i = 0; i < n; ++i) {
            phi[i] = y[i];
            phi[n + i] = dassl.h * yp[i];
        }
        // At a start all the states count as settled until their residual says otherwise.
        std::fill(dassl.frozen.begin(), dassl.frozen.end(), 1);
    } else {
        iwork[kStepsAtCallStart] = iwork[kSteps];
        dassl.uround = rwork[8];
        dassl.tn = rwork[3];
        dassl.h = rwork[2];
        limitByHmax(s);
        // An earlier step found a discontinuity beyond its tout, and this tout now reaches it. The
        // values on both sides come from the stored step, without a new one.
        if (iwork[s.liw - 1] == 1 && dassl.tdisc <= *tout) {
            interpolateAt(s, dassl.tdisc);
            Coefficients c(rwork);
            // Needs the old tn as the centre of the differences, so tn may be moved to the
            // discontinuity only afterwards.
            interpolate(dassl.tn, *stopTime, yBeforeStop, ypBeforeStop, s.neq, iwork[kOldOrder],
                        phi, c.psi);
            *t = dassl.tdisc;
            dassl.tn = dassl.tdisc;
            *idid = 4;
            return storeState(s);
        }
        if (*t == *tout) {
            *idid = 3;
            return storeState(s);
        }
        if (*t > *tout) {
            msgprint(stderr, "\n\nThe value of tout=%g is less than t=%g\n\n", *tout, *t);
            return inputError(s);
        }
        // The last step may already cover the new tout, in which case no further step is taken.
        switch (outputHandling(s, false)) {
        case Handling::Return:
            return storeState(s);
        case Handling::Error:
            return inputError(s);
        case Handling::Step:
            break;
        }
    }

    Coefficients coefficients(rwork);
    for (;;) {
        if (iwork[kSteps] - iwork[kStepsAtCallStart] >= kStepLimit) {
            *idid = -1;
            return errorExit(s);
        }
        // Column 0 of phi is the solution at tn, whereas y may hold values interpolated for the
        // caller.
        ddawts(neq, rtol, atol, phi, dassl.wt.data());
        if (!positiveWeights(s.neq)) {
            *idid = -3;
            return errorExit(s);
        }
        correctorScale(s, phi);
        // Above 1 the tolerances ask for more digits than the numbers carry. They are raised by
        // this factor for the caller, and the call ends with -2.
        double r = ddanrm(neq, phi, dassl.wt.data()) * 100.0 * dassl.uround;
        if (r > 1.0) {
            *rtol *= r;
            *atol *= r;
            *idid = -2;
            return errorExit(s);
        }
        dassl.hmin = 4.0 * dassl.uround * std::max(std::fabs(dassl.tn), std::fabs(*tout));
        limitByHmax(s);
        StepArguments step{matrix,
                           &dassl.tn,
                           &dassl.tdisc,
                           y,
                           yp,
                           s.neq,
                           &dassl.h,
                           dassl.wt.data(),
                           &info[0],
                           idid,
                           phi,
                           rwork + 40,
                           iwork,
                           &coefficients,
                           dassl.hmin,
                           dassl.uround,
                           info[9],
                           minimumStepUsed,
                           maximumStepUsed,
                           bdfCounts,
                           dassl.scale.data(),
                           algebraic,
                           dassl.frozen.data(),
                           stopTime,
                           yBeforeStop,
                           ypBeforeStop,
                           tout};
        ddastp(step);
        // A step below the smallest the error test accepts ends the integration after a
        // convergence failure too: steps that move the time by a few units in its last place,
        // or not at all, would otherwise creep on for ever, since the driver calls again
        // after each step limit.
        volatile double moved = dassl.tn + 1000.0 * dassl.h;
        // At t = 1 the limit is about 9e-16. This result replaces whatever ddastp reported.
        if (moved == dassl.tn || std::fabs(dassl.h) < 4.0 * dassl.uround * std::fabs(dassl.tn))
            *idid = -11;
        if (*idid < 0) return errorExit(s);
        // The step ran into a discontinuity, and ddastp has left the times before and after it.
        if (*idid == 4) {
            std::fill(dassl.frozen.begin(), dassl.frozen.end(), 1);
            // If tout comes first, tn stays at the end of the step so that interpolation remains
            // valid, and the discontinuity is marked for a later call.
            if (dassl.tdisc <= *tout) {
                dassl.tn = dassl.tdisc;
                *t = dassl.tdisc;
                return storeState(s);
            }
            iwork[s.liw - 1] = 1;
        }
        switch (outputHandling(s, true)) {
        case Handling::Return:
            return storeState(s);
        case Handling::Error:
            return inputError(s);
        case Handling::Step:
            break;
        }
    }
}
