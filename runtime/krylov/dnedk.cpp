/*
 * Solves the nonlinear systems of the DAE integrator: the corrector of a time step and the initial
 * values. dnedk_ and dnedd_ run the shared correct() loop with a Krylov or a direct linear solver,
 * while ddasik_ drives dnsik_, which tests its Newton steps through dlinsk_ and dfnrmk_. Both
 * Krylov paths meet in dslvk_, whose cycles in dspigm_ build a basis with datv_ and dorth_ and
 * solve a small least-squares problem with dheqr_ and dhels_. Counters and work offsets live in
 * iwm. A file-level flag records whether the preconditioner factors may be applied.
 */
#include "krylov/dnedk.h"

#include "krylov/ddasic.h"
#include "kvnutils.h"

#include <algorithm>
#include <cmath>

using kvn::from1;
using namespace kvn::daskr;

namespace {

constexpr int kOne = 1;
// Bounds of cj/cjold within which the iteration matrix or preconditioner is kept.
constexpr double kRate = 0.25;
// This is 0.75 / 1.25 = 0.6. outsideWindow() takes its reciprocal as the upper bound, so ratios
// from 0.6 to about 1.667 keep the matrix.
constexpr double kLowRatio = (1.0 - kRate) / (1.0 + kRate);
// Written to s after a rebuild and when cj differs from cjlast.
constexpr double kNewS = 100.0;
constexpr int kMaxNewton = 4;
constexpr double kRelaxation = 0.4;

// The preconditioner of the last set-up can be used: a failed set-up leaves factors that
// no solve may use.
struct PreconditionerState {
    // Keeps the end-of-run callback from being registered at each set-up.
    bool registered = false;
    bool valid = false;
};
PreconditionerState preconditioner;

// Resets both fields, so the next set-up registers the callback again.
void forgetPreconditioner(int, void*) {
    preconditioner = PreconditionerState();
}

// Called after each set-up, failed ones included: djacilu_ writes into the same wp and iwp, so a
// failure must also withdraw the factors that were usable before.
void setPreconditionerValid(bool valid) {
    if (!preconditioner.registered) {
        KvncallAtEnd(forgetPreconditioner, nullptr);
        preconditioner.registered = true;
    }
    preconditioner.valid = valid;
}

} // namespace

// Withdraws the factors but keeps the registration. With valid false, the next dnedk_ call whose
// jflg is nonzero asks for a rebuild.
void kvn::forgetPreconditioner() {
    preconditioner.valid = false;
}

namespace {

// The preconditioner solve, once a set-up has succeeded. Without one (no set-up routine in
// use) the iteration goes on unpreconditioned rather than read factors never built.
void preconditionerSolve(const int* neq, const double* t, const double* y, const double* yprime,
                         const double* savr, double* wk, const double* cj, const double* wght,
                         const double* wp, int* iwp, double* b, const double* eplin, int* ier,
                         const double* rpar, const int* ipar) {
    *ier = 0;
    // If the flag is false, b is returned unchanged with ier 0, which amounts to the identity as
    // preconditioner.
    if (preconditioner.valid)
        dpsolilu_(neq, t, y, yprime, savr, wk, cj, wght, wp, iwp, b, eplin, ier, rpar, ipar);
}

// y and y' predicted from the divided differences.
void predict(int n, int kp1, const double* phi, const double* gamma, double* y, double* yprime) {
    // y is the sum of the first kp1 columns of phi, and y' the sum of columns 2 to kp1 weighted by
    // gamma. With kp1 = 2, y = phi1 + phi2 and y' = gamma[1] * phi2.
    std::copy(phi, phi + n, y);
    std::fill(yprime, yprime + n, 0.0);
    for (int j = 2; j <= kp1; ++j) {
        const double* col = phi + static_cast<size_t>(j - 1) * n;
        for (int i = 0; i < n; ++i) {
            y[i] += col[i];
            yprime[i] += gamma[j - 1] * col[i];
        }
    }
}

// Clips a converged solution to non-negative values when the change is small; false when
// it is too large to count as converged.
bool clipNonNegative(const int* neq, const double* y, double* delta, double* e, const double* wt,
                     double epcon, double* rpar, int* ipar) {
    // delta receives the negative part of y, 0 elsewhere. y itself is not changed: the shift goes
    // into the accumulated correction e, so a component of -1e-9 raises its e by 1e-9.
    for (int i = 0; i < *neq; ++i) delta[i] = std::min(y[i], 0.0);
    if (ddwnrm_(neq, delta, wt, rpar, ipar) > epcon) return false;
    for (int i = 0; i < *neq; ++i) e[i] -= delta[i];
    return true;
}

void residualAt(double* x, double* y, double* yprime, double* cj, double* delta, int* ires,
                double* rpar, int* ipar) {
    // The flag word is set before each evaluation made through here, so a value left by another
    // kind of evaluation does not reach the residual routine.
    from1(ipar)(20) = KVN_EVAL_NORMAL;
    EvalRes(x, y, yprime, cj, delta, ires, rpar, ipar);
}

} // namespace

namespace {

// The correction both step drivers share: predict and evaluate, rebuild the iteration
// matrix or preconditioner when asked, iterate, and once more with a fresh one after a
// recoverable failure with an older one. The steps answer false on failure, newton() its
// status; true when the corrector converged.
template <typename Evaluate, typename Rebuild, typename Newton, typename Clip>
bool correct(int* jcalc, Evaluate predictAndEvaluate, Rebuild rebuild, Newton newton, Clip clip) {
    // On entry jcalc is -1 to demand a rebuild, 0 for no rebuild and no retry, and anything else
    // for a matrix kept from earlier. A rebuild sets it to 0, so the loop runs at most twice.
    for (;;) {
        if (!predictAndEvaluate()) return false;
        if (*jcalc == -1) {
            *jcalc = 0;
            if (!rebuild()) return false;
        }
        const int iernew = newton();
        // A retry starts again from the prediction, because the failed iteration may have moved y
        // and y'. Failures with a matrix built in this call, and negative statuses, are final.
        if (iernew > 0 && *jcalc != 0) {
            *jcalc = -1;
            continue;
        }
        return iernew == 0 && clip();
    }
}

bool outsideWindow(double cj, double cjold) {
    // With cjold = 100, cj = 200 gives the ratio 2 and a rebuild, whereas cj = 150 gives 1.5 and
    // keeps the matrix.
    return cj / cjold < kLowRatio || cj / cjold > 1.0 / kLowRatio;
}

} // namespace

extern "C" void dnedk_(double* x, double* y, double* yprime, const int* neq, KrylovRoutine,
                       KrylovRoutine psol, double* h, double* wt, int* jstart, int* idid,
                       double* rpar, int* ipar, double* phi, double* gamma, double* savr,
                       double* delta, double* e, double* wm, int* iwm, double* cj, double* cjold,
                       double* cjlast, double* s, double*, double* epli, double* sqrtn,
                       double* rsqrtn, double* epcon, int* jcalc, int* jflg, int* kp1, int* nonneg,
                       int* ntype, int* iernls, int* frozen) {
    auto iw = from1(iwm);
    int ires = 0, iersl = 0, ierpj = 0;
    const bool wrongMethod = *ntype != 1;
    *iernls = 0;
    bool converged = false;
    if (!wrongMethod) {
        if (*jstart == 0) {
            *cjold = *cj;
            *jcalc = -1;
            *s = kNewS;
        }
        // The offsets in iwm count from 1, hence the - 1.
        double* wp = wm + iw(kPreconditionerReal) - 1;
        int* iwp = iwm + iw(kPreconditionerInteger) - 1;
        // jflg says whether a preconditioner set-up is in use. Without one, jcalc becomes 0, which
        // overrides the -1 of a first step and also rules out the retry in correct().
        if (*jflg != 0) {
            if (outsideWindow(*cj, *cjold) || !preconditioner.valid) *jcalc = -1;
            if (*cj != *cjlast) *s = kNewS;
        } else {
            *jcalc = 0;
        }
        // The linear tolerance is a fraction epli of the Newton tolerance epcon, so the two
        // tighten together.
        double eplin = *epli * *epcon;
        converged = correct(
            jcalc,
            [&]() {
                // The codes are cleared on each pass. Otherwise a failure of the first pass could
                // still be reported after a second pass that failed for another reason.
                ierpj = ires = iersl = 0;
                predict(*neq, *kp1, phi, gamma, y, yprime);
                iw(kResiduals) += 1;
                SetEvalTime(*x);
                setjacobianeval();
                residualAt(x, y, yprime, cj, delta, &ires, rpar, ipar);
                clearjacobianeval();
                return ires >= 0;
            },
            [&]() {
                iw(kJacobians) += 1;
                // delta holds the residual at the predicted point and serves as the base of the
                // difference quotients; e is lent as work space.
                djacilu_(EvalResCol, &ires, neq, x, y, yprime, wt, delta, e, h, cj, wp, iwp, &ierpj,
                         rpar, ipar);
                *cjold = *cj;
                *s = kNewS;
                // Recorded before the result is returned, so after a failed set-up the next call
                // finds valid false and rebuilds even if cj stays within the window.
                setPreconditionerValid(ires >= 0 && ierpj == 0);
                return ires >= 0 && ierpj == 0;
            },
            [&]() {
                int muldel = 0, maxit = kMaxNewton, iernew = 0;
                double confac = 1.0, tolnew = eplin;
                dnsk_(x, y, yprime, neq, psol, wt, rpar, ipar, savr, delta, e, wm, iwm, cj, sqrtn,
                      rsqrtn, &eplin, epcon, s, &confac, &tolnew, &muldel, &maxit, &ires, &iersl,
                      &iernew, frozen);
                return iernew;
            },
            [&]() {
                return *nonneg == 0 || clipNonNegative(neq, y, delta, e, wt, *epcon, rpar, ipar);
            });
    }
    if (!converged) {
        // Negative iernls is unrecoverable, 1 recoverable. Where several conditions hold, the last
        // assignment to idid wins; if none holds, as in plain non-convergence, idid keeps the
        // caller's value.
        if (ires <= -2 || iersl < 0 || wrongMethod) {
            *iernls = -1;
            if (ires <= -2) *idid = -11;
            if (iersl < 0) *idid = -13;
            if (wrongMethod) *idid = -15;
        } else {
            *iernls = 1;
            if (ires == -1) *idid = -10;
            if (ierpj != 0) *idid = -5;
            if (iersl > 0) *idid = -14;
        }
    }
    *jcalc = 1;
}

extern "C" void dnedd_(double* x, double* y, double* yprime, const int* neq, KrylovRoutine jac,
                       KrylovRoutine psol, double* h, double* wt, int* jstart, int* idid,
                       double* rpar, int* ipar, double* phi, double* gamma, double* savr,
                       double* delta, double* e, double* wm, int* iwm, double* cj, double* cjold,
                       double* cjlast, double* s, double* uround, double* epli, double* sqrtn,
                       double* rsqrtn, double* epcon, int* jcalc, int*, int* kp1, int* nonneg,
                       int* ntype, int* iernls, int* frozen) {
    auto iw = from1(iwm);
    int ires = 0, ierj = 0;
    const bool wrongMethod = *ntype != 0;
    *iernls = 0;
    bool converged = false;
    if (!wrongMethod) {
        if (*jstart == 0) {
            *cjold = *cj;
            *jcalc = -1;
        }
        // Unlike dnedk_, this test has no jflg or preconditioner condition: the age of the direct
        // matrix is judged by cj alone.
        if (outsideWindow(*cj, *cjold)) *jcalc = -1;
        if (*cj != *cjlast) *s = kNewS;
        double tolnew = 0.0;
        converged = correct(
            jcalc,
            [&]() {
                ierj = ires = 0;
                predict(*neq, *kp1, phi, gamma, y, yprime);
                // The tolerance follows the size of the predicted y, at 100 roundoffs of its
                // weighted norm, so it is recomputed on each pass.
                tolnew = 100.0 * *uround * ddwnrm_(neq, y, wt, rpar, ipar);
                iw(kResiduals) += 1;
                residualAt(x, y, yprime, cj, delta, &ires, rpar, ipar);
                return ires >= 0;
            },
            [&]() {
                iw(kJacobians) += 1;
                dmatd_(neq, x, y, yprime, delta, cj, h, &ierj, wt, e, wm, iwm, &ires, uround, jac,
                       rpar, ipar);
                *cjold = *cj;
                *s = kNewS;
                return ires >= 0 && ierj == 0;
            },
            [&]() {
                int muldel = 1, maxit = kMaxNewton, iernew = 0, unused = 0;
                // Compensates for a matrix built with another cj. For cj = 120 and cjold = 100 it
                // is 2 / 2.2, about 0.909; right after a rebuild the two are equal and the factor
                // is 1.
                double confac = 2.0 / (1.0 + *cj / *cjold);
                dnsd_(x, y, yprime, neq, psol, wt, rpar, ipar, savr, delta, e, wm, iwm, cj, sqrtn,
                      rsqrtn, epli, epcon, s, &confac, &tolnew, &muldel, &maxit, &ires, &unused,
                      &iernew, frozen);
                return iernew;
            },
            [&]() {
                return *nonneg == 0 || clipNonNegative(neq, y, delta, e, wt, *epcon, rpar, ipar);
            });
    }
    if (!converged) {
        // There is no iersl case here, since the direct solve reports no such code to this
        // routine.
        if (ires <= -2 || wrongMethod) {
            *iernls = -1;
            if (ires <= -2) *idid = -11;
            if (wrongMethod) *idid = -15;
        } else {
            *iernls = 1;
            if (ires == -1) *idid = -10;
            if (ierj != 0) *idid = -8;
        }
    }
    *jcalc = 1;
}

extern "C" void dnsk_(double* x, double* y, double* yprime, const int* neq, KrylovRoutine psol,
                      double* wt, double* rpar, int* ipar, double* savr, double* delta, double* e,
                      double* wm, int* iwm, double* cj, double* sqrtn, double* rsqrtn,
                      double* eplin, double* epcon, double* s, double* confac, double* tolnew,
                      int* muldel, int* maxit, int* ires, int* iersl, int* iernew, int* frozen) {
    const kvn::NewtonIteration a{x,       y,       yprime, *neq, wt,     rpar, ipar,
                                 delta,   e,       iwm,    *cj,  *epcon, s,    *confac,
                                 *tolnew, *muldel, *maxit, ires, frozen};
    auto solve = [&]() {
        // dslvk_ overwrites delta with the solution, while datv_ still needs the residual at the
        // current point to form differences, so a copy goes to savr first.
        std::copy(delta, delta + *neq, savr);
        double rhok = 0.0;
        dslvk_(neq, y, x, yprime, savr, delta, wt, wm, iwm, ires, psol, iersl, cj, eplin, sqrtn,
               rsqrtn, &rhok, rpar, ipar);
        return *ires == 0 && *iersl == 0;
    };
    *iersl = 0;
    *iernew = 0;
    // newtonIteration gives just true or false; the codes left in ires and iersl decide between an
    // unrecoverable -1 and a recoverable 1.
    if (!kvn::newtonIteration(a, solve)) *iernew = *ires <= -2 || *iersl < 0 ? -1 : 1;
}

// Takes the right-hand side in x and returns the solution there, summed over restart cycles. With
// n = 100 and maxl = kmp = 5, the work areas start at 0 (v), 500 (r), 601 (hes), 631 (q), 641 (wk
// and dl) and 741 (z).
extern "C" void dslvk_(const int* neq, double* y, double* tn, double* yprime, double* savr,
                       double* x, double* ewt, double* wm, int* iwm, int* ires, KrylovRoutine psol,
                       int* iersl, double* cj, double* eplin, double* sqrtn, double* rsqrtn,
                       double* rhok, double* rpar, int* ipar) {
    auto iw = from1(iwm);
    const int n = *neq;
    const int maxl = iw(kMaxl), kmp = iw(kKmp), nrmax = iw(kNrmax);
    double* wp = wm + iw(kPreconditionerReal) - 1;
    int* iwp = iwm + iw(kPreconditionerInteger) - 1;
    *iersl = 0;
    *ires = 0;
    // The work of the linear solve from the start of wm: basis, right-hand side,
    // Hessenberg matrix, rotations, a work vector, the restart residual and the increment.
    double* v = wm;
    // r lies where basis column maxl + 1 would be. The two share the memory because dspigm_ has
    // copied r into the basis before that column is written, and reuses r after the column's last
    // use.
    double* r = v + static_cast<size_t>(n) * maxl;
    double* hes = r + n + 1;
    double* q = hes + static_cast<size_t>(maxl) * (maxl + 1);
    double* wk = q + 2 * maxl;
    // wk has a length of its own when kmp < maxl, since dl is then updated between calls of datv_.
    // For kmp = maxl it shares memory with dl, which is filled after the last such call. kmp must
    // not exceed maxl.
    double* dl = wk + static_cast<size_t>(std::min(1, maxl - kmp)) * n;
    double* z = dl + n;
    // Dividing the weights by sqrt(n) makes the plain Euclidean norm of a scaled vector a
    // root-mean-square norm. The weights belong to the caller, so the scaling at the end must be
    // reached on each path.
    dscal_(neq, rsqrtn, ewt, &kOne);
    std::copy(x, x + n, r);
    std::fill(x, x + n, 0.0);
    const int irst = 1;
    int iflag = 0;
    // nr also tells dspigm_ what r holds: the raw right-hand side at 0, an already preconditioned
    // and scaled residual after a restart.
    for (int nr = 0;; ++nr) {
        int nres = 0, npsl = 0, lgmr = 0;
        dspigm_(neq, tn, y, yprime, savr, r, ewt, &maxl, &kmp, eplin, cj, ires, &nres, psol, &npsl,
                z, v, hes, q, &lgmr, wp, iwp, wk, dl, rhok, &iflag, &irst, &nr, rpar, ipar);
        iw(kLinearIterations) += lgmr;
        iw(kPreconditionerSolves) += npsl;
        iw(kResiduals) += nres;
        for (int i = 0; i < n; ++i) x[i] += z[i];
        // Another cycle follows only if the last one reduced the residual without converging
        // (iflag 1). nrmax counts restarts, so up to nrmax + 1 cycles run.
        if (!(iflag == 1 && nr < nrmax && *ires == 0)) break;
        std::copy(dl, dl + n, r);
    }
    // A failed residual evaluation is reported by ires alone and leaves iersl at 0.
    if (*ires < 0) {
        iw(kLinearFailures) += 1;
    } else if (iflag != 0) {
        iw(kLinearFailures) += 1;
        *iersl = iflag > 0 ? 1 : -1;
    }
    dscal_(neq, sqrtn, ewt, &kOne);
}

// Runs one GMRES cycle on the scaled, preconditioned system and puts the increment in z. iflag is
// 0 when converged, 1 when the residual only shrank, 2 when it did not shrink or the small system
// is singular, 3 or -1 when the preconditioner failed.
extern "C" void dspigm_(const int* neq, double* tn, double* y, double* yprime, double* savr,
                        double* r, double* wght, const int* maxlp, const int* kmpp, double* eplin,
                        double* cj, int* ires, int* nre, KrylovRoutine psol, int* npsl, double* z,
                        double* v, double* hes, double* q0, int* lgmr, double* wp, int* iwp,
                        double* wk, double* dl, double* rhok, int* iflag, const int* irst,
                        const int* nrsts, double* rpar, int* ipar) {
    const int n = *neq;
    const int maxl = *maxlp, kmp = *kmpp;
    const int maxlp1 = maxl + 1;
    auto column = [v, n](int j) { return v + static_cast<size_t>(j - 1) * n; };
    auto hesAt = [hes, maxlp1](int i, int j) -> double& {
        return hes[static_cast<size_t>(j - 1) * maxlp1 + (i - 1)];
    };
    auto q = from1(q0);
    int ier = 0;
    *iflag = 0;
    *lgmr = 0;
    *npsl = 0;
    *nre = 0;
    std::fill(z, z + n, 0.0);
    auto preconditionerFailure = [&]() { *iflag = ier < 0 ? -1 : 3; };
    // A restart residual came out of the scaled and preconditioned basis, so neither step may be
    // applied to it again.
    if (*nrsts == 0) {
        preconditionerSolve(neq, tn, y, yprime, savr, wk, cj, wght, wp, iwp, r, eplin, &ier, rpar,
                            ipar);
        *npsl = 1;
        if (ier != 0) return preconditionerFailure();
        for (int i = 0; i < n; ++i) v[i] = r[i] * wght[i];
    } else {
        std::copy(r, r + n, v);
    }
    const double rnrm = dnrm2_(neq, v, &kOne);
    // The right-hand side is already within tolerance: z stays 0, no basis is built and iflag 0
    // reports success.
    if (rnrm <= *eplin) {
        *rhok = rnrm;
        return;
    }
    double tem = 1.0 / rnrm;
    dscal_(neq, &tem, v, &kOne);
    // prod collects the sines of the rotations, and |prod * rnrm| is the residual norm without
    // forming the solution. With rnrm = 1 and sines 0.1 and -0.2 it is 0.02.
    double prod = 1.0, rho = rnrm, snormw = 0.0;
    bool converged = false, singular = false;
    for (int ll = 1; ll <= maxl; ++ll) {
        *lgmr = ll;
        // Each column of the Hessenberg matrix starts from zero when it is first used.
        std::fill(&hesAt(1, ll), &hesAt(1, ll) + maxlp1, 0.0);
        // z is lent to datv_ as scratch for the perturbed y', so it holds no solution during the
        // loop.
        datv_(neq, y, tn, yprime, savr, column(ll), wght, z, ires, psol, column(ll + 1), wk, wp,
              iwp, cj, eplin, &ier, nre, npsl, rpar, ipar);
        if (*ires < 0) return;
        if (ier != 0) return preconditionerFailure();
        dorth_(column(ll + 1), v, hes, neq, &ll, &maxlp1, &kmp, &snormw);
        hesAt(ll + 1, ll) = snormw;
        int info = 0;
        // Passing ll as the job too makes the first call factorise one column and later calls
        // update just the newest one.
        dheqr_(hes, &maxlp1, &ll, q0, &info, &ll);
        if (info == ll) {
            singular = true;
            break;
        }
        prod *= q(2 * ll);
        rho = std::fabs(prod * rnrm);
        // With kmp < maxl a new vector is orthogonal only to the last kmp, so the product of sines
        // no longer gives the residual norm by itself. The residual direction is built in dl and
        // its norm multiplied in.
        if (ll > kmp && kmp < maxl) {
            if (ll == kmp + 1) {
                std::copy(v, v + n, dl);
                for (int i = 1; i <= kmp; ++i) {
                    const double si = q(2 * i), ci = q(2 * i - 1);
                    const double* next = column(i + 1);
                    for (int k = 0; k < n; ++k) dl[k] = si * dl[k] + ci * next[k];
                }
            }
            // Column ll + 1 has not been normalised yet, so the division by snormw is folded into
            // the cosine.
            const double si = q(2 * ll), ci = q(2 * ll - 1) / snormw;
            const double* next = column(ll + 1);
            for (int k = 0; k < n; ++k) dl[k] = si * dl[k] + ci * next[k];
            rho *= dnrm2_(neq, dl, &kOne);
        }
        if (rho <= *eplin) {
            converged = true;
            break;
        }
        // Leaves the last column unnormalised, as the restart residual below divides it by snormw
        // itself.
        if (ll == maxl) break;
        tem = 1.0 / snormw;
        dscal_(neq, &tem, column(ll + 1), &kOne);
    }
    // Written as !(rho < rnrm), so that a NaN residual also counts as no reduction.
    if (singular || (!converged && !(rho < rnrm))) {
        *iflag = 2;
        std::fill(z, z + n, 0.0);
        return;
    }
    if (!converged) {
        *iflag = 1;
        // The residual of this cycle starts the next one.
        if (*irst > 0) {
            // Full orthogonalisation did not need dl during the loop, so it is built here. With
            // kmp < maxl the loop has already carried it up to column maxl + 1.
            if (kmp == maxl) {
                std::copy(v, v + n, dl);
                for (int i = 1; i <= maxl - 1; ++i) {
                    const double si = q(2 * i), ci = q(2 * i - 1);
                    const double* next = column(i + 1);
                    for (int k = 0; k < n; ++k) dl[k] = si * dl[k] + ci * next[k];
                }
                const double si = q(2 * maxl), ci = q(2 * maxl - 1) / snormw;
                const double* next = column(maxlp1);
                for (int k = 0; k < n; ++k) dl[k] = si * dl[k] + ci * next[k];
            }
            // dl is a direction so far; the signed product gives it the true size and sign of the
            // residual.
            tem = rnrm * prod;
            dscal_(neq, &tem, dl, &kOne);
        }
    }
    const int ll = *lgmr;
    // Must come after dl is complete: r shares memory with basis column maxl + 1. From here on it
    // holds the right-hand side (rnrm, 0, ..., 0) and then the coefficients of the basis vectors.
    std::fill(r, r + ll + 1, 0.0);
    r[0] = rnrm;
    dhels_(hes, &maxlp1, &ll, q0, r);
    std::fill(z, z + n, 0.0);
    for (int i = 1; i <= ll; ++i) daxpy_(neq, &r[i - 1], column(i), &kOne, z, &kOne);
    // The basis lives in weighted coordinates, so dividing by the weights returns to the units of
    // y.
    for (int i = 0; i < n; ++i) z[i] /= wght[i];
    *rhok = rho;
}

// Multiplies a basis vector by the scaled, preconditioned iteration matrix without forming that
// matrix, using one extra residual evaluation: F at y + d and y' + cj * d minus F at y and y',
// with d the unscaled vector.
extern "C" void datv_(const int* neq, double* y, double* tn, double* yprime, double* savr,
                      double* v, double* wght, double* yptem, int* ires, KrylovRoutine, double* z,
                      double* vtem, double* wp, int* iwp, double* cj, double* eplin, int* ier,
                      int* nre, int* npsl, double* rpar, int* ipar) {
    const int n = *neq;
    *ires = 0;
    *ier = 0;
    // v has norm 1 in weighted terms, so unscaling it gives a change of the size of the error
    // weights. That serves as the increment itself, and the difference needs no division by a step
    // length.
    for (int i = 0; i < n; ++i) vtem[i] = v[i] / wght[i];
    for (int i = 0; i < n; ++i) {
        yptem[i] = yprime[i] + vtem[i] * *cj;
        z[i] = y[i] + vtem[i];
    }
    // vtem is reused for the result; the increment in it is no longer needed once z and yptem are
    // formed.
    EvalRes(tn, z, yptem, cj, vtem, ires, rpar, ipar);
    *nre += 1;
    if (*ires < 0) return;
    for (int i = 0; i < n; ++i) z[i] = vtem[i] - savr[i];
    // y and y' are the unperturbed values here, and yptem is free again and serves as the work
    // vector.
    preconditionerSolve(neq, tn, y, yprime, savr, yptem, cj, wght, wp, iwp, z, eplin, ier, rpar,
                        ipar);
    *npsl += 1;
    if (*ier != 0) return;
    for (int i = 0; i < n; ++i) z[i] *= wght[i];
}

// Modified Gram-Schmidt: each projection is removed from vnew before the next is computed, and the
// coefficients go into column ll of hes. vnew is returned unnormalised with its length in snormw.
extern "C" void dorth_(double* vnew, const double* v, double* hes, const int* n, const int* ll,
                       const int* ldhes, const int* kmp, double* snormw) {
    auto hesAt = [hes, ldhes](int i, int j) -> double& {
        return hes[static_cast<size_t>(j - 1) * *ldhes + (i - 1)];
    };
    auto column = [v, n](int i) { return v + static_cast<size_t>(i - 1) * *n; };
    const double vnrm = dnrm2_(n, vnew, &kOne);
    // Only the last kmp basis vectors take part: ll = 5 with kmp = 3 starts at 3.
    const int i0 = std::max(1, *ll - *kmp + 1);
    for (int i = i0; i <= *ll; ++i) {
        hesAt(i, *ll) = ddot_(n, column(i), &kOne, vnew, &kOne);
        double tem = -hesAt(i, *ll);
        daxpy_(n, &tem, column(i), &kOne, vnew, &kOne);
    }
    *snormw = dnrm2_(n, vnew, &kOne);
    // A vector that kept nearly nothing of its length is orthogonalised once more.
    if (vnrm + 0.001 * *snormw != vnrm) return;
    double sumdsq = 0.0;
    // tem is the negated projection still left in vnew. Subtracting it from hes adds the missing
    // part to the coefficient, and terms too small to alter the coefficient are skipped.
    for (int i = i0; i <= *ll; ++i) {
        double tem = -ddot_(n, column(i), &kOne, vnew, &kOne);
        if (hesAt(i, *ll) + 0.001 * tem == hesAt(i, *ll)) continue;
        hesAt(i, *ll) -= tem;
        daxpy_(n, &tem, column(i), &kOne, vnew, &kOne);
        sumdsq += tem * tem;
    }
    if (sumdsq == 0.0) return;
    *snormw = std::sqrt(std::max(0.0, *snormw * *snormw - sumdsq));
}

namespace {

// The Givens rotation that zeroes t2 against t1, stored as (c, s) at q(iq), q(iq + 1).
double rotate(double t1, double t2, double* q, int iq) {
    // The larger of the two is the divisor, so |t| is at most 1 and t * t cannot overflow. For t1
    // = 3 and t2 = 4, t = 0.75, s = -0.8 and c = 0.6, and the result is 1.8 + 3.2 = 5.
    double c, s;
    if (t2 == 0.0) {
        c = 1.0;
        s = 0.0;
    } else if (std::fabs(t2) >= std::fabs(t1)) {
        const double t = t1 / t2;
        s = -1.0 / std::sqrt(1.0 + t * t);
        c = -s * t;
    } else {
        const double t = t2 / t1;
        c = 1.0 / std::sqrt(1.0 + t * t);
        s = -c * t;
    }
    q[iq - 1] = c;
    q[iq] = s;
    return c * t1 - s * t2;
}

// Applies the first count rotations of q to column k of a.
void applyRotations(double* a, int lda, int k, int count, const double* q) {
    double* col = a + static_cast<size_t>(k - 1) * lda;
    // Rotation j mixes rows j and j + 1, so each one works on the result of the one before and the
    // order must be kept.
    for (int j = 1; j <= count; ++j) {
        const int i = 2 * (j - 1);
        const double t1 = col[j - 1], t2 = col[j];
        const double c = q[i], s = q[i + 1];
        col[j - 1] = c * t1 - s * t2;
        col[j] = s * t1 + c * t2;
    }
}

} // namespace

// QR factorisation of the Hessenberg matrix by rotations. The subdiagonal entries are not
// overwritten with zeros, so later readers must use the upper triangle alone.
extern "C" void dheqr_(double* a, const int* lda, const int* n, double* q, int* info,
                       const int* ijob) {
    auto at = [a, lda](int i, int j) -> double& {
        return a[static_cast<size_t>(j - 1) * *lda + (i - 1)];
    };
    *info = 0;
    if (*ijob <= 1) {
        for (int k = 1; k <= *n; ++k) {
            applyRotations(a, *lda, k, k - 1, q);
            at(k, k) = rotate(at(k, k), at(k + 1, k), q, 2 * (k - 1) + 1);
            if (at(k, k) == 0.0) *info = k;
        }
        return;
    }
    // Columns 1 to n - 1 and their rotations must still stand from earlier calls. The new column
    // is brought up to date with them before its own rotation is found.
    applyRotations(a, *lda, *n, *n - 1, q);
    at(*n, *n) = rotate(at(*n, *n), at(*n + 1, *n), q, 2 * *n - 1);
    if (at(*n, *n) == 0.0) *info = *n;
}

// Solves the least-squares problem with the factors of dheqr_. b needs n + 1 entries: the
// rotations push the part that cannot be matched into the last one, and the first n become the
// solution.
extern "C" void dhels_(const double* a, const int* lda, const int* n, const double* q, double* b) {
    for (int k = 1; k <= *n; ++k) {
        const int iq = 2 * (k - 1);
        const double c = q[iq], s = q[iq + 1];
        const double t1 = b[k - 1], t2 = b[k];
        b[k - 1] = c * t1 - s * t2;
        b[k] = s * t1 + c * t2;
    }
    for (int kb = 1; kb <= *n; ++kb) {
        const int k = *n + 1 - kb;
        const double* col = a + static_cast<size_t>(k - 1) * *lda;
        // Needs a nonzero diagonal; dspigm_ ensures this by stopping when dheqr_ reports info.
        b[k - 1] /= col[k - 1];
        double t = -b[k - 1];
        int count = k - 1;
        daxpy_(&count, &t, col, &kOne, b, &kOne);
    }
}

// Solves for initial values, rebuilding the preconditioner when the Newton iteration converges too
// slowly. iernls is 0 on success, 1 or 2 for recoverable failures and -1 for an unrecoverable one.
extern "C" void ddasik_(double* x, double* y, double* yprime, const int* neq, int* icopt, int* id,
                        KrylovRoutine, KrylovRoutine, double* h, double* tscale, double* wt,
                        int* jskip, double* rpar, int* ipar, double* savr, double* delta, double* r,
                        double* yic, double* ypic, double* pwk, double* wm, int* iwm, double* cj,
                        double*, double* epli, double* sqrtn, double* rsqrtn, double* epcon,
                        double* ratemx, double* stptol, int* jflg, int* icnflg, int* icnstr,
                        int* iernls) {
    auto iw = from1(iwm);
    double* wp = wm + iw(kPreconditionerReal) - 1;
    int* iwp = iwm + iw(kPreconditionerInteger) - 1;
    int mxnit = iw(kMxnit);
    const int mxnj = iw(kMxnj);
    double eplin = *epli * *epcon;
    int ires = 0;
    auto failed = [&]() { *iernls = ires <= -2 ? -1 : 2; };
    *iernls = 0;
    iw(kResiduals) += 1;
    residualAt(x, y, yprime, cj, delta, &ires, rpar, ipar);
    if (ires < 0) return failed();
    for (int nj = 0;;) {
        // jskip suppresses the set-up on the first pass only, because it is cleared below. nj
        // counts the set-ups made in this call.
        if (*jflg == 1 && *jskip == 0) {
            nj += 1;
            iw(kJacobians) += 1;
            int ierpj = 0;
            djacilu_(EvalResCol, &ires, neq, x, y, yprime, wt, delta, r, h, cj, wp, iwp, &ierpj,
                     rpar, ipar);
            setPreconditionerValid(ires >= 0 && ierpj == 0);
            if (ires < 0 || ierpj != 0) return failed();
        }
        *jskip = 0;
        int iernew = 0;
        dnsik_(x, y, yprime, neq, icopt, id, preconditionerSolve, wt, rpar, ipar, savr, delta, r,
               yic, ypic, pwk, wm, iwm, cj, tscale, sqrtn, rsqrtn, &eplin, epcon, ratemx, &mxnit,
               stptol, icnflg, icnstr, &iernew);
        // Status 1 means progress that was too slow, worth another pass with a new preconditioner
        // while nj < mxnj. dslvk_ has overwritten delta, so the residual at the current y is taken
        // back from savr.
        if (iernew == 1 && nj < mxnj && *jflg == 1) {
            std::copy(savr, savr + *neq, delta);
            continue;
        }
        // Statuses 2 and 3 both become 2, while -1 passes through unchanged.
        if (iernew != 0) *iernls = std::min(iernew, 2);
        return;
    }
}

// Newton iteration with a line search on the norm of the preconditioned residual. On entry delta
// must hold the residual at y and y', as ddasik_ arranges.
extern "C" void dnsik_(double* x, double* y, double* yprime, const int* neq, int* icopt, int* id,
                       KrylovPreconditionerSolve psol, double* wt, double* rpar, int* ipar,
                       double* savr, double* delta, double* r, double* yic, double* ypic,
                       double* pwk, double* wm, int* iwm, double* cj, double* tscale, double* sqrtn,
                       double* rsqrtn, double* eplin, double* epcon, double* ratemx, int* maxit,
                       double* stptol, int* icnflg, int* icnstr, int* iernew) {
    auto iw = from1(iwm);
    int lsoff = iw(kLineSearchOff);
    double* wp = wm + iw(kPreconditionerReal) - 1;
    int* iwp = iwm + iw(kPreconditionerInteger) - 1;
    double rate = 1.0;
    double rlx = kRelaxation;
    *iernew = 0;
    std::copy(delta, delta + *neq, savr);
    int ires = 0, ier = 0;
    // Tells dfnrmk_ that savr already holds the residual, so it is not evaluated again.
    const int given = 1;
    double fnrm = 0.0;
    dfnrmk_(neq, y, x, yprime, savr, r, cj, tscale, wt, sqrtn, rsqrtn, &ires, psol, &given, &ier,
            &fnrm, eplin, wp, iwp, pwk, rpar, ipar);
    iw(kPreconditionerSolves) += 1;
    if (ier != 0) {
        *iernew = 3;
        return;
    }
    // The starting values already satisfy the equations to within epcon, so they are accepted
    // without a step.
    if (fnrm <= *epcon) return;
    const double fnrm0 = fnrm;
    int iersl = 0;
    for (int m = 0;;) {
        iw(kNewtonIterations) += 1;
        double rhok = 0.0;
        // The cast only carries the pointer along: dspigm_ hands it on to datv_, which ignores it,
        // and both call preconditionerSolve directly.
        dslvk_(neq, y, x, yprime, savr, delta, wt, wm, iwm, &ires,
               reinterpret_cast<KrylovRoutine>(psol), &iersl, cj, eplin, sqrtn, rsqrtn, &rhok, rpar,
               ipar);
        bool failed = ires != 0 || iersl != 0;
        if (!failed) {
            double delnrm = ddwnrm_(neq, delta, wt, rpar, ipar);
            // A zero step cannot change y any more, so it counts as success.
            if (delnrm == 0.0) return;
            const double oldfnm = fnrm;
            int iret = 0;
            dlinsk_(neq, y, x, yprime, savr, cj, tscale, delta, &delnrm, wt, sqrtn, rsqrtn, &lsoff,
                    stptol, &iret, &ires, psol, wm, iwm, &rhok, &fnrm, icopt, id, wp, iwp, r, eplin,
                    yic, ypic, pwk, icnflg, icnstr, &rlx, rpar, ipar);
            rate = fnrm / oldfnm;
            failed = iret != 0;
            if (!failed) {
                if (fnrm <= *epcon) return;
                m += 1;
                // Out of iterations. The result is 1 if the last rate is within ratemx or the norm
                // fell to a tenth of its start, for example from 1 to 0.08; otherwise it is 2.
                if (m >= *maxit) {
                    *iernew = rate <= *ratemx || fnrm <= 0.1 * fnrm0 ? 1 : 2;
                    return;
                }
                // The line search left the residual of its last trial point in savr; it is the
                // right-hand side of the next step.
                std::copy(savr, savr + *neq, delta);
                continue;
            }
        }
        if (ires <= -2 || iersl < 0) {
            *iernew = -1;
        } else {
            *iernew = 3;
            // A linear solve that merely failed to converge, after at least two steps and with the
            // norm still falling, is reported as 1 so that ddasik_ may retry with a new
            // preconditioner.
            if (ires == 0 && iersl == 1 && m >= 2 && rate < 1.0) *iernew = 1;
        }
        return;
    }
}

extern "C" void dlinsk_(const int* neq, double* y, double* t, double* yprime, double* savr,
                        double* cj, double* tscale, double* p, double* pnrm, double* wt,
                        double* sqrtn, double* rsqrtn, int* lsoff, double* stptol, int* iret,
                        int* ires, KrylovPreconditionerSolve psol, double*, int* iwm, double*,
                        double* fnrm, int* icopt, int* id, double* wp, int* iwp, double* r,
                        double* eplin, double* ynew, double* ypnew, double* pwk, int* icnflg,
                        int* icnstr, double* rlx, double* rpar, int* ipar) {
    auto iw = from1(iwm);
    const kvn::LineSearch a{*neq,   y,       yprime,  *cj,    p,      pnrm,
                            *lsoff, *stptol, iret,    fnrm,   *icopt, id,
                            ynew,   ypnew,   *icnflg, icnstr, *rlx,   iw(kPrintLevel)};
    // The search algorithm is in lineSearch; this callback supplies the norm at the trial point
    // ynew, ypnew. Each trial overwrites savr and r, and false tells the search that the point
    // could not be evaluated.
    kvn::lineSearch(a, [&](double* norm) {
        const int evaluate = 0;
        int ier = 0;
        dfnrmk_(neq, ynew, t, ypnew, savr, r, cj, tscale, wt, sqrtn, rsqrtn, ires, psol, &evaluate,
                &ier, norm, eplin, wp, iwp, pwk, rpar, ipar);
        iw(kResiduals) += 1;
        // dfnrmk_ returns before the preconditioner solve when ires is negative, so no solve is
        // counted then.
        if (*ires >= 0) iw(kPreconditionerSolves) += 1;
        return *ires == 0 && ier == 0;
    });
}

extern "C" void dfnrmk_(const int* neq, double* y, double* t, double* yprime, double* savr,
                        double* r, double* cj, double* tscale, double* wt, double* sqrtn,
                        double* rsqrtn, int* ires, KrylovPreconditionerSolve psol, const int* irin,
                        int* ier, double* fnorm, double* eplin, double* wp, int* iwp, double* pwk,
                        double* rpar, int* ipar) {
    // irin 0 evaluates the residual into savr; any other value uses what savr already holds. After
    // a negative ires neither fnorm nor the weights have been touched.
    if (*irin == 0) {
        *ires = 0;
        residualAt(t, y, yprime, cj, savr, ires, rpar, ipar);
        if (*ires < 0) return;
    }
    std::copy(savr, savr + *neq, r);
    // The preconditioner expects weights divided by sqrt(neq). They are scaled back before ier is
    // tested, so a failed solve leaves wt restored too.
    dscal_(neq, rsqrtn, wt, &kOne);
    *ier = 0;
    psol(neq, t, y, yprime, savr, pwk, cj, wt, wp, iwp, r, eplin, ier, rpar, ipar);
    dscal_(neq, sqrtn, wt, &kOne);
    if (*ier != 0) return;
    *fnorm = ddwnrm_(neq, r, wt, rpar, ipar);
    // A positive tscale multiplies the norm by tscale * |cj|: with tscale = 10 and cj = 0.5 the
    // factor is 5. At 0 or below the norm stays as it is.
    if (*tscale > 0.0) *fnorm *= *tscale * std::fabs(*cj);
}
