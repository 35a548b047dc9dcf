/*
 * Builds, factors and applies the Newton iteration matrix of the direct method, and computes
 * consistent initial values by a damped Newton iteration. In a time step, dnsd_ runs
 * newtonIteration with dslvd_ as its linear solve. For initial values, ddasic_ retries its
 * nonlinear solver with smaller h; ddasid_ evaluates the residual, has dmatd_ factor the matrix,
 * and dnsid_ then takes steps through dlinsd_ and lineSearch. The factors live in wm, their pivots
 * and all counters in iwm, so dmatd_ must have succeeded before dslvd_ is called.
 */
#include "krylov/ddasic.h"

#include "kvnutils.h"

#include <algorithm>
#include <cmath>

using kvn::from1;
using namespace kvn::daskr;

namespace {

constexpr int kNoTranspose = 0;
// The initial-condition calculation: step reduction after a failure, and the largest
// Newton rate that still counts as converging.
constexpr double kStepCut = 0.1;
constexpr double kMaximumRate = 0.8;
// Passed to dcnstr_ as the limit on relative change: a component that must stay strictly positive
// or negative may move by less than 40 percent in one step.
constexpr double kRelaxation = 0.4;

// The difference-quotient increment of component i, rounded to a representable step.
double increment(double y, double yp, double h, double ewt, double squr) {
    // ewt holds reciprocal weights, so 1/ewt keeps the increment away from zero when y and h*yp
    // both vanish. The sign follows h*yp, so the perturbation points the way the solution is
    // moving.
    double del = squr * std::max({std::fabs(y), std::fabs(h * yp), std::fabs(1.0 / ewt)});
    double hyp = h * yp;
    del = d_sign(&del, &hyp);
    return (y + del) - y;
}

// The leading dimension has ml rows more than the band itself, room for the fill-in that row
// exchanges create: ml = 1 and mu = 2 give 5 rows.
void factorBand(double* wm, int* iwm, const int* neq, int* ier) {
    auto iw = from1(iwm);
    int meband = 2 * iw(kMl) + iw(kMu) + 1;
    dgbfa_(wm, &meband, neq, iw.at(kMl), iw.at(kMu), iw.at(iw(kPreconditionerInteger)), ier);
}

// The format must hold exactly one conversion, for a double.
void lineSearchMessage(const char* heading, const char* format, double value) {
    msgprint(stderr, "%s", heading);
    msgprint(stderr, format, value);
}

constexpr char kInLineSearch[] = "\n\nIn Linesearch algorithm for IC calculation\n\n";

} // namespace

// Leaves the factors of dF/dy + cj dF/dy' in wm. Types 1 and 4 take the matrix from the user
// routine, 2 and 5 from residual differences, for which delta must hold the residual at the
// unperturbed point. A nonzero ier comes from the factorization and means a zero pivot.
extern "C" void dmatd_(const int* neq, double* x, double* y, double* yprime, double* delta,
                       double* cj, double* h, int* ier, double* ewt, double* e, double* wm,
                       int* iwm, int* ires, double* uround, KrylovRoutine jacd, double* rpar,
                       int* ipar) {
    auto iw = from1(iwm);
    auto ip = from1(ipar);
    const int n = *neq;
    const double squr = std::sqrt(*uround);
    int* pivots = iw.at(iw(kPreconditionerInteger));
    *ier = 0;
    switch (iw(kMatrixType)) {
    case 1:
    case 4: {
        // Clearing first lets the user routine set just the nonzero elements.
        std::fill(wm, wm + iw(kMatrixLength), 0.0);
        reinterpret_cast<KrylovMatrixRoutine>(jacd)(x, y, yprime, wm, cj, rpar, ipar);
        if (iw(kMatrixType) == 1)
            dgefa_(wm, neq, neq, pivots, ier);
        else
            factorBand(wm, iwm, neq, ier);
        return;
    }
    case 2: {
        *ires = 0;
        for (int i = 0; i < n; ++i) {
            const double del = increment(y[i], yprime[i], *h, ewt[i], squr);
            const double ysave = y[i], ypsave = yprime[i];
            y[i] += del;
            // In the BDF formula y' changes by cj times the change in y, so moving both together
            // yields a column of the combined matrix from a single residual evaluation.
            yprime[i] += *cj * del;
            iw(kResiduals) += 1;
            ip(20) = KVN_EVAL_NORMAL;
            ip(21) = i + 1;
            EvalResCol(x, y, yprime, cj, e, ires, rpar, ipar);
            // Restored before ires is tested, so a failed evaluation still leaves y and y' as they
            // were.
            y[i] = ysave;
            yprime[i] = ypsave;
            if (*ires < 0) return;
            double* col = wm + static_cast<size_t>(i) * n;
            for (int l = 0; l < n; ++l) col[l] = (e[l] - delta[l]) / del;
        }
        dgefa_(wm, neq, neq, pivots, ier);
        return;
    }
    case 5: {
        const int ml = iw(kMl), mu = iw(kMu);
        // Columns mband apart share no row, so one evaluation serves them all. With n = 10 and ml
        // = mu = 1, mband is 3 and three evaluations replace ten.
        const int mband = ml + mu + 1;
        const int mba = std::min(mband, n);
        const int meb1 = mband + ml - 1;
        const int msave = n / mband + 1;
        // The saved values sit in wm behind the matrix, which therefore needs 2 * msave further
        // elements. For n = 10 and mband = 3, msave is 4, enough for columns 1, 4, 7 and 10.
        double* saveY = wm + iw(kMatrixLength);
        double* saveYp = saveY + msave;
        *ires = 0;
        for (int j = 1; j <= mba; ++j) {
            for (int m = j; m <= n; m += mband) {
                const int k = (m - j) / mband;
                saveY[k] = y[m - 1];
                saveYp[k] = yprime[m - 1];
                const double del = increment(y[m - 1], yprime[m - 1], *h, ewt[m - 1], squr);
                y[m - 1] += del;
                yprime[m - 1] += *cj * del;
            }
            iw(kResiduals) += 1;
            EvalRes(x, y, yprime, cj, e, ires, rpar, ipar);
            for (int m = j; m <= n; m += mband) {
                const int k = (m - j) / mband;
                y[m - 1] = saveY[k];
                yprime[m - 1] = saveYp[k];
            }
            if (*ires < 0) return;
            for (int m = j; m <= n; m += mband) {
                // Recomputed, not stored: y and y' are restored by now, so this gives the very
                // increment used above. Moving the restore below this loop would break the
                // quotients.
                const double del = increment(y[m - 1], yprime[m - 1], *h, ewt[m - 1], squr);
                const int i1 = std::max(1, m - mu);
                const int i2 = std::min(n, m + ml);
                // Puts the diagonal in row ml + mu + 1 of each stored column. For ml = mu = 1,
                // meb1 is 3; column 2 has ii = 5, so its diagonal is element 7 counted from 1, the
                // third of elements 5 to 8.
                const int ii = m * meb1 - ml;
                for (int i = i1; i <= i2; ++i) wm[ii + i - 1] = (e[i - 1] - delta[i - 1]) / del;
            }
        }
        factorBand(wm, iwm, neq, ier);
        return;
    }
    default:
        return;
    }
}

// Overwrites delta with the solution. The matrix type, ml and mu in iwm must be those dmatd_ used,
// since they determine how wm is read.
extern "C" void dslvd_(const int* neq, double* delta, double* wm, int* iwm) {
    auto iw = from1(iwm);
    int* pivots = iw.at(iw(kPreconditionerInteger));
    switch (iw(kMatrixType)) {
    case 1:
    case 2:
        dgesl_(wm, neq, neq, pivots, delta, &kNoTranspose);
        return;
    case 4:
    case 5: {
        int meband = 2 * iw(kMl) + iw(kMu) + 1;
        dgbsl_(wm, &meband, neq, iw.at(kMl), iw.at(kMu), pivots, delta, &kNoTranspose);
        return;
    }
    default:
        return;
    }
}

// On entry delta holds the residual at the predicted values; solve must turn it into the
// correction in place. True means converged. After false, y, y' and e may already contain
// corrections, so the caller has to restore them before a retry.
bool kvn::newtonIteration(const NewtonIteration& a, FunctionRef<bool()> solve) {
    auto iw = from1(a.iwm);
    auto ip = from1(a.ipar);
    const int n = a.neq;
    std::fill(a.e, a.e + n, 0.0);
    double oldnrm = 0.0;
    for (int m = 0;;) {
        iw(kNewtonIterations) += 1;
        if (a.muldel == 1) {
            for (int i = 0; i < n; ++i) {
                // Tested before the scaling, on the residual itself: a flag survives only while
                // its component's residual is exactly zero. With another muldel the flags are left
                // alone.
                if (a.frozen[i] && a.delta[i] != 0.0) a.frozen[i] = 0;
                a.delta[i] *= a.confac;
            }
        }
        if (!solve()) return false;
        // A correction that is not a number leaves y, y' and e as they were.
        if (anybadnum(n, a.delta) || badnum(a.cj)) return false;
        for (int i = 0; i < n; ++i) {
            a.y[i] -= a.delta[i];
            // e gathers the total change from the predicted y, as the negative sum of the
            // corrections.
            a.e[i] -= a.delta[i];
            a.yprime[i] -= a.cj * a.delta[i];
        }
        const double delnrm = ddwnrm_(&a.neq, a.delta, a.wt, a.rpar, a.ipar);
        if (m == 0) {
            oldnrm = delnrm;
            // A tiny first correction is accepted without using or changing the rate estimate s.
            if (delnrm <= a.tolnew) return true;
        } else {
            // The mean rate per iteration since the first correction. Norms of 1e-2 at m = 0 and
            // 1e-4 at m = 2 give ratio 0.01, rate 0.1 and s = 0.111.
            const double ratio = delnrm / oldnrm;
            const double exponent = 1.0 / m;
            const double rate = pow_dd(&ratio, &exponent);
            if (rate > 0.9) return false;
            // A correction of exactly zero (GMRES stops at once on a small preconditioned
            // residual) says nothing of the rate; an estimate of zero would let every later
            // first correction pass, however large.
            if (rate > 0.0) *a.s = rate / (1.0 - rate);
        }
        // s sums the geometric series of corrections still to come, so the product estimates the
        // remaining error. At m = 0 it is the s left by an earlier call, which is why s belongs to
        // the caller.
        if (*a.s * delnrm <= a.epcon) return true;
        m += 1;
        // maxit counts corrections, and no residual is evaluated after the last one.
        if (m >= a.maxit) return false;
        iw(kResiduals) += 1;
        ip(20) = KVN_EVAL_NORMAL;
        SetEvalTime(*a.x);
        double cj = a.cj;
        EvalRes(a.x, a.y, a.yprime, &cj, a.delta, a.ires, a.rpar, a.ipar);
        if (*a.ires < 0) return false;
    }
}

extern "C" void dnsd_(double* x, double* y, double* yprime, const int* neq, KrylovRoutine,
                      double* wt, double* rpar, int* ipar, double*, double* delta, double* e,
                      double* wm, int* iwm, double* cj, double*, double*, double*, double* epcon,
                      double* s, double* confac, double* tolnew, int* muldel, int* maxit, int* ires,
                      int*, int* iernew, int* frozen) {
    const kvn::NewtonIteration a{x,       y,       yprime, *neq, wt,     rpar, ipar,
                                 delta,   e,       iwm,    *cj,  *epcon, s,    *confac,
                                 *tolnew, *muldel, *maxit, ires, frozen};
    auto solve = [&]() {
        dslvd_(neq, delta, wm, iwm);
        return true;
    };
    *iernew = 0;
    // *ires is read after every failure, even one before any residual was evaluated here, so the
    // caller must not pass in an old value of -2 or less.
    if (!kvn::newtonIteration(a, solve)) *iernew = *ires <= -2 ? -1 : 1;
}

// Tries y - rl * p with rl from 1 downwards. iret is 0 for an accepted step, 1 when none is
// acceptable and 2 when the norm could not be evaluated. y, y' and fnrm change only on acceptance,
// but p and pnrm may come back shortened by the constraints.
void kvn::lineSearch(const LineSearch& a, FunctionRef<bool(double* norm)> normAtNew) {
    const double f1nrm = *a.fnrm * *a.fnrm / 2.0;
    double ratio = 1.0;
    if (a.printLevel >= 2) lineSearchMessage(kInLineSearch, "PNRM= %g.\n\n", *a.pnrm);
    double tau = *a.pnrm;
    double rl = 1.0;
    // rl is captured by reference, so each call uses the current step fraction.
    auto newValues = [&]() {
        dyypnw_(&a.neq, a.y, a.yprime, &a.cj, &rl, a.p, &a.icopt, a.id, a.ynew, a.ypnew);
    };
    if (a.icnflg != 0) {
        for (;;) {
            newValues();
            int ivar = 0;
            dcnstr_(&a.neq, a.y, a.ynew, a.icnstr, &tau, &a.rlx, a.iret, &ivar);
            if (*a.iret != 1) break;
            const double ratio1 = tau / *a.pnrm;
            // Collects the total shortening of p: two cuts by 0.6 leave 0.36. The slope below
            // needs it, as p is then no longer the full Newton step.
            ratio *= ratio1;
            for (int i = 0; i < a.neq; ++i) a.p[i] *= ratio1;
            *a.pnrm = tau;
            if (a.printLevel >= 2) {
                msgprint(stderr, "\n\nConstraint violation In Linesearch algorithm for IC "
                                 "calculation\n\n");
                msgprint(stderr, "PNRM= %g, Index=%d.\n\n", *a.pnrm, ivar);
            }
            if (*a.pnrm <= a.stptol) {
                *a.iret = 1;
                return;
            }
        }
    }
    // For a full Newton step, half the squared norm has slope -2 * f1nrm at rl = 0; a shortened p
    // reduces it in proportion.
    const double slpi = -2.0 * f1nrm * ratio;
    // The fraction at which the step's norm falls to stptol.
    const double rlmin = a.stptol / *a.pnrm;
    if (a.lsoff == 0 && a.printLevel >= 2)
        lineSearchMessage(kInLineSearch, "Min. Lambda= %g.\n\n", rlmin);
    for (;;) {
        newValues();
        double fnrmp = 0.0;
        if (!normAtNew(&fnrmp)) {
            *a.iret = 2;
            return;
        }
        // With lsoff set, the first point that can be evaluated is taken, even if the norm grew.
        if (a.lsoff == 0) {
            const double f1nrmp = fnrmp * fnrmp / 2.0;
            if (a.printLevel >= 2) {
                lineSearchMessage(kInLineSearch, "Lambda= %g.\n\n", rl);
                msgprint(stderr, "%s", kInLineSearch);
                msgprint(stderr, "||F1||= %g,\t ||F1new||=%g.\n\n", f1nrm, f1nrmp);
            }
            // Demands a small share of the predicted decrease: f1nrm = 2, ratio = 1 and rl = 1
            // give slpi = -4, so the new value must not exceed 1.9996.
            if (f1nrmp > f1nrm + 1e-4 * slpi * rl) {
                // Tested before halving, so one fraction below rlmin can still be tried: with
                // rlmin = 0.3 the fractions are 1, 0.5 and 0.25.
                if (rl < rlmin) {
                    *a.iret = 1;
                    return;
                }
                rl /= 2.0;
                continue;
            }
        }
        *a.iret = 0;
        std::copy(a.ynew, a.ynew + a.neq, a.y);
        std::copy(a.ypnew, a.ypnew + a.neq, a.yprime);
        *a.fnrm = fnrmp;
        if (a.printLevel >= 1)
            lineSearchMessage("\n\nLeaving Linesearch algorithm \n\n", "with FNRM=%g.\n\n",
                              *a.fnrm);
        return;
    }
}

// Calls nlsic until it succeeds (idid = 1) or the attempts are used up (idid = -12). The caller's
// h is reduced in place, and phi must have room for 2n values.
extern "C" void ddasic_(double* x, double* y, double* yprime, const int* neq, int* icopt, int* id,
                        KrylovRoutine jac, KrylovRoutine psol, double* h, double* tscale,
                        double* wt, int* nic, int* idid, double* rpar, int* ipar, double* phi,
                        double* savr, double* delta, double* e, double* yic, double* ypic,
                        double* pwk, double* wm, int* iwm, double* uround, double* epli,
                        double* sqrtn, double* rsqrtn, double* epconi, double* stptol, int* jflg,
                        int* icnflg, int* icnstr, KrylovInitialConditionSolver nlsic) {
    auto iw = from1(iwm);
    const int n = *neq;
    const int mxnh = iw(kMxnh);
    *idid = 1;
    int nh = 1;
    int jskip = *nic == 2 ? 1 : 0;
    std::copy(y, y + n, phi);
    std::copy(yprime, yprime + n, phi + n);
    // With icopt 2 y' is given and stays fixed, so cj = 0 removes its part of the matrix. h then
    // has no influence through cj, and a failure is not retried below.
    double cj = *icopt == 2 ? 0.0 : 1.0 / *h;
    double ratemx = kMaximumRate;
    for (;;) {
        int iernls = 0;
        nlsic(x, y, yprime, neq, icopt, id, jac, psol, h, tscale, wt, &jskip, rpar, ipar, savr,
              delta, e, yic, ypic, pwk, wm, iwm, &cj, uround, epli, sqrtn, rsqrtn, epconi, &ratemx,
              stptol, jflg, icnflg, icnstr, &iernls);
        if (iernls == 0) return;
        iw(kConvergenceFailures) += 1;
        jskip = 0;
        // mxnh counts attempts, not cuts: a value of 5 ends with h at 1e-4 of its starting size.
        if (iernls == -1 || *icopt == 2 || nh == mxnh) {
            *idid = -12;
            return;
        }
        nh += 1;
        *h *= kStepCut;
        cj = 1.0 / *h;
        // Code 1 means the iteration was still converging, so the next attempt goes on from the
        // values reached; after other codes it restarts from those saved in phi.
        if (iernls != 1) {
            std::copy(phi, phi + n, y);
            std::copy(phi + n, phi + 2 * n, yprime);
        }
    }
}

extern "C" void ddasid_(double* x, double* y, double* yprime, const int* neq, int* icopt, int* id,
                        KrylovRoutine jac, KrylovRoutine, double* h, double* tscale, double* wt,
                        int*, double* rpar, int* ipar, double*, double* delta, double* r,
                        double* yic, double* ypic, double*, double* wm, int* iwm, double* cj,
                        double* uround, double*, double*, double*, double* epcon, double* ratemx,
                        double* stptol, int*, int* icnflg, int* icnstr, int* iernls) {
    auto iw = from1(iwm);
    auto ip = from1(ipar);
    int mxnit = iw(kMxnit);
    const int mxnj = iw(kMxnj);
    int ires = 0;
    auto residual = [&]() {
        iw(kResiduals) += 1;
        ip(20) = KVN_EVAL_NORMAL;
        EvalRes(x, y, yprime, cj, delta, &ires, rpar, ipar);
        return ires >= 0;
    };
    // An ires of -2 or less gives -1, which stops ddasic_ at once; other failures, a singular
    // matrix included, give 2 and allow a smaller h.
    auto failed = [&]() { *iernls = ires <= -2 ? -1 : 2; };
    *iernls = 0;
    if (!residual()) return failed();
    for (int nj = 1;; ++nj) {
        int ierj = 0;
        iw(kJacobians) += 1;
        dmatd_(neq, x, y, yprime, delta, cj, h, &ierj, wt, r, wm, iwm, &ires, uround, jac, rpar,
               ipar);
        if (ires < 0 || ierj != 0) return failed();
        int iernew = 0;
        dnsid_(x, y, yprime, neq, icopt, id, wt, rpar, ipar, delta, r, yic, ypic, wm, iwm, cj,
               tscale, epcon, ratemx, &mxnit, stptol, icnflg, icnstr, &iernew);
        if (iernew == 1 && nj < mxnj) {
            // dnsid_ has overwritten delta, while both the difference quotients and the next
            // right-hand side need the residual at the current y and y'.
            if (!residual()) return failed();
            continue;
        }
        // Folds 3, a failed line search, into 2; -1 passes through unchanged.
        if (iernew != 0) *iernls = std::min(iernew, 2);
        return;
    }
}

// Needs the residual in delta and the factors in wm. iernew is 0 when converged, 1 when out of
// iterations but converging, 2 when too slow, 3 when the line search failed and -1 when ires was
// -2 or less.
extern "C" void dnsid_(double* x, double* y, double* yprime, const int* neq, int* icopt, int* id,
                       double* wt, double* rpar, int* ipar, double* delta, double* r, double* yic,
                       double* ypic, double* wm, int* iwm, double* cj, double* tscale,
                       double* epcon, double* ratemx, int* maxit, double* stptol, int* icnflg,
                       int* icnstr, int* iernew) {
    auto iw = from1(iwm);
    int lsoff = iw(kLineSearchOff);
    double rate = 1.0;
    double rlx = kRelaxation;
    *iernew = 0;
    dslvd_(neq, delta, wm, iwm);
    double delnrm = ddwnrm_(neq, delta, wt, rpar, ipar);
    double fnrm = delnrm;
    // dfnrmd_ applies the same scaling, which keeps the old and new norms comparable; a tscale of
    // zero turns it off.
    if (*tscale > 0.0) fnrm *= *tscale * std::fabs(*cj);
    if (fnrm <= *epcon) return;
    for (int m = 0;;) {
        iw(kNewtonIterations) += 1;
        const double oldfnm = fnrm;
        int iret = 0, ires = 0;
        dlinsd_(neq, y, x, yprime, cj, tscale, delta, &delnrm, wt, &lsoff, stptol, &iret, &ires, wm,
                iwm, &fnrm, icopt, id, r, yic, ypic, icnflg, icnstr, &rlx, rpar, ipar);
        rate = fnrm / oldfnm;
        if (iret != 0) {
            *iernew = ires <= -2 ? -1 : 3;
            return;
        }
        if (fnrm <= *epcon) return;
        m += 1;
        // Only the last step's rate decides: a norm falling from 1 to 0.5 gives 1, which earns a
        // new matrix, while a fall to 0.9 gives 2.
        if (m >= *maxit) {
            *iernew = rate <= *ratemx ? 1 : 2;
            return;
        }
        // dfnrmd_ has already put r through dslvd_, so it is the next Newton step and needs no
        // further solve.
        std::copy(r, r + *neq, delta);
        delnrm = fnrm;
    }
}

extern "C" void dlinsd_(const int* neq, double* y, double* t, double* yprime, double* cj,
                        double* tscale, double* p, double* pnrm, double* wt, int* lsoff,
                        double* stptol, int* iret, int* ires, double* wm, int* iwm, double* fnrm,
                        int* icopt, int* id, double* r, double* ynew, double* ypnew, int* icnflg,
                        int* icnstr, double* rlx, double* rpar, int* ipar) {
    auto iw = from1(iwm);
    const kvn::LineSearch a{*neq,   y,       yprime,  *cj,    p,      pnrm,
                            *lsoff, *stptol, iret,    fnrm,   *icopt, id,
                            ynew,   ypnew,   *icnflg, icnstr, *rlx,   iw(kPrintLevel)};
    auto normAtNew = [&](double* norm) {
        dfnrmd_(neq, ynew, t, ypnew, r, cj, tscale, wt, ires, norm, wm, iwm, rpar, ipar);
        // Counted even when the evaluation failed.
        iw(kResiduals) += 1;
        return *ires == 0;
    };
    kvn::lineSearch(a, normAtNew);
}

// Measures the residual after the linear solve, that is, as the Newton correction it would cause.
// r keeps that correction for dnsid_; fnorm is not set when ires is negative.
extern "C" void dfnrmd_(const int* neq, double* y, double* t, double* yprime, double* r, double* cj,
                        double* tscale, double* wt, int* ires, double* fnorm, double* wm, int* iwm,
                        double* rpar, int* ipar) {
    from1(ipar)(20) = KVN_EVAL_NORMAL;
    *ires = 0;
    EvalRes(t, y, yprime, cj, r, ires, rpar, ipar);
    if (*ires < 0) return;
    dslvd_(neq, r, wm, iwm);
    *fnorm = ddwnrm_(neq, r, wt, rpar, ipar);
    if (*tscale > 0.0) *fnorm *= *tscale * std::fabs(*cj);
}

extern "C" void dyypnw_(const int* neq, const double* y, const double* yprime, const double* cj,
                        const double* rl, const double* p, const int* icopt, const int* id,
                        double* ynew, double* ypnew) {
    for (int i = 0; i < *neq; ++i) {
        // With icopt 1, a component with id >= 0 keeps y and moves y'; a negative id moves y and
        // keeps y'. For cj = 100, p = 0.02 and rl = 0.5, y' drops by 1. Any other icopt moves
        // every y.
        if (*icopt == 1 && id[i] >= 0) {
            ynew[i] = y[i];
            ypnew[i] = yprime[i] - *rl * *cj * p[i];
        } else {
            ynew[i] = y[i] - *rl * p[i];
            ypnew[i] = yprime[i];
        }
    }
}

extern "C" void dcnstr_(const int* neq, const double* y, const double* ynew, const int* icnstr,
                        double* tau, const double* rlx, int* iret, int* ivar) {
    *iret = 0;
    *ivar = 0;
    double largest = 0.0;
    for (int i = 0; i < *neq; ++i) {
        const int c = icnstr[i];
        // Only strict constraints limit the relative change; their y must not be zero, as it is
        // the divisor.
        if (c == 2 || c == -2) {
            const double change = std::fabs((ynew[i] - y[i]) / y[i]);
            if (change > largest) {
                largest = change;
                *ivar = i + 1;
            }
        }
        const bool violated = (c == 2 && ynew[i] <= 0.0) || (c == 1 && ynew[i] < 0.0) ||
                              (c == -1 && ynew[i] > 0.0) || (c == -2 && ynew[i] >= 0.0);
        // The first violation ends the scan and cuts tau by a fixed factor, whatever changes were
        // measured before it.
        if (violated) {
            *tau *= 0.6;
            *ivar = i + 1;
            *iret = 1;
            return;
        }
    }
    // Aims just under the limit: rlx = 0.4 and largest = 0.8 multiply tau by 0.45, which brings
    // the change down to 0.36.
    if (largest >= *rlx) {
        *tau = 0.9 * *tau * *rlx / largest;
        *iret = 1;
    }
}
