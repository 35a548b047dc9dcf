/*
 * Advances the solution by one BDF step of variable order and size. Each pass of the loop in
 * ddstp_ forms the coefficients for the current k and h, rescales the history in phi, calls nls
 * for the correction e and judges it by weighted norms. A passing step updates phi, chooses the
 * next order and step, and goes on to afterAcceptedStep, which looks for a discontinuity. A
 * failing one undoes its changes to x, phi and psi, then retries with a smaller h or gives up. The
 * restart counts persist between calls in stepState.
 */
#include "krylov/ddstp.h"

#include "engine/daestep.h"
#include "kvnutils.h"

#include <algorithm>
#include <cmath>

using kvn::from1;
using namespace kvn::daskr;

namespace {

constexpr double kNoDiscontinuity = 1e30;

// The restart counts of this solver, apart from the direct integrator's.
struct StepState {
    // Set once the end callback is registered; that callback clears it together with the counts,
    // so a later first call registers again.
    bool registered = false;
    kvn::RestartCounts restarts;
};
StepState stepState;

void forgetStepState(int, void*) {
    stepState = StepState();
}

// The statistics and the run-time's handling after an accepted step; idid 1 or 4.
void afterAcceptedStep(double* x, double xold, double* y, double* yprime, int neq, double hold,
                       int kold, const double* phi, const double* psi, double* cj, double* delta,
                       double* rpar, int* ipar, int* idid, double* tdisc, double* smallestStep,
                       double* largestStep, int* stepsPerOrder, double* tout, double* timeBefore,
                       double* yBefore, double* ypBefore) {
    stepsPerOrder[kold - 1] += 1;
    if (hold < *smallestStep) *smallestStep = hold;
    if (hold > *largestStep) *largestStep = hold;
    setlaststep(hold);
    auto flagWord = from1(ipar);
    auto check = [&](double t, double* yAt, double* ypAt) {
        // The evaluation may overwrite this word, so it is read back as the answer; ires is not
        // examined.
        flagWord(20) = KVN_EVAL_CHECK;
        int ires = 0;
        EvalRes(&t, yAt, ypAt, cj, delta, &ires, rpar, ipar);
        return flagWord(20);
    };
    if (kvn::checkIsDue(stepState.restarts))
        kvn::countRestart(stepState.restarts, check(*x, y, yprime));
    // The first step after a restart decides by what its corrector's evaluations left.
    const int answer = flagWord(20);
    const kvn::AcceptedStep step{xold, *x, neq, kold, phi, psi};
    if (answer <= KVN_EVAL_CHECK) {
        kvn::processStepEvents(step, yBefore, ypBefore, delta, tout);
        *idid = 1;
        return;
    }
    const kvn::DiscontinuityStop stop =
        kvn::stopAtDiscontinuity(step, answer, check, y, yprime, yBefore, ypBefore, delta, tout);
    *timeBefore = stop.lower;
    *tdisc = stop.upper;
    *idid = 4;
}

} // namespace

extern "C" void ddstp_(double* x, double* y, double* yprime, const int* neq, KrylovRoutine jac,
                       KrylovRoutine psol, double* h, double* wt, double* vt, int* jstart,
                       int* idid, double* rpar, int* ipar, double* phi, double* savr, double* delta,
                       double* e, double* wm, int* iwm, double* alpha0, double* beta0,
                       double* gamma0, double* psi0, double* sigma0, double* cj, double* cjold,
                       double* hold, double* s, double* hmin, double* uround, double* epli,
                       double* sqrtn, double* rsqrtn, double* epcon, int* iphase, int* jcalc,
                       int* jflg, int* k, int* kold, int* ns, int* nonneg, int* ntype,
                       KrylovNonlinearSolver nls, double* tdisc, double* smallestStep,
                       double* largestStep, int* stepsPerOrder, double* tout, double* timeBefore,
                       double* yBefore, double* ypBefore, int* frozen) {
    if (!stepState.registered) {
        KvncallAtEnd(forgetStepState, nullptr);
        stepState.registered = true;
    }
    const int n = *neq;
    auto iw = from1(iwm);
    auto alpha = from1(alpha0);
    auto beta = from1(beta0);
    auto gamma = from1(gamma0);
    auto psi = from1(psi0);
    auto sigma = from1(sigma0);
    // The history is stored as consecutive columns of n values, numbered from 1; the cast precedes
    // the product so that a large history does not overflow int.
    auto column = [phi, n](int j) { return phi + static_cast<size_t>(j - 1) * n; };
    auto norm = [&](const double* v) { return ddwnrm_(neq, v, vt, rpar, ipar); };
    const int maxord = iw(kMaxOrder);

    *idid = 1;
    const double xold = *x;
    *tdisc = kNoDiscontinuity;
    int ncf = 0, nef = 0;
    SetStepStart(xold);
    // A first step starts at order 1. With hold at zero, h differs from it, so ns is reset below
    // and becomes 1.
    if (*jstart == 0) {
        *k = 1;
        *kold = 0;
        *hold = 0.0;
        psi(1) = *h;
        *cj = 1.0 / *h;
        *iphase = 0;
        *ns = 0;
    }

    for (;;) { // the coefficients of this attempt
        const int kp1 = *k + 1, kp2 = *k + 2, km1 = *k - 1;
        // ns counts the steps at unchanged h and order, this one included, up to kold + 2. Columns
        // up to ns have beta = 1 and need no rescaling.
        if (*h != *hold || *k != *kold) *ns = 0;
        *ns = std::min(*ns + 1, *kold + 2);
        const int nsp1 = *ns + 1;
        // Once ns exceeds kp1 the coefficients no longer change and the values of the previous
        // call are used, so the caller must preserve these arrays.
        if (kp1 >= *ns) {
            beta(1) = 1.0;
            alpha(1) = 1.0;
            double temp1 = *h;
            gamma(1) = 0.0;
            sigma(1) = 1.0;
            for (int i = 2; i <= kp1; ++i) {
                // psi(i - 1) still holds the previous step's value and must be read before it is
                // replaced. A first step with h = 0.1 gives beta(2) = 1, alpha(2) = 0.5, sigma(2)
                // = 0.5 and psi(2) = 0.2.
                double temp2 = psi(i - 1);
                psi(i - 1) = temp1;
                beta(i) = beta(i - 1) * psi(i - 1) / temp2;
                temp1 = temp2 + *h;
                alpha(i) = *h / temp1;
                sigma(i) = (i - 1) * sigma(i - 1) * alpha(i);
                gamma(i) = gamma(i - 1) + alpha(i - 1) / *h;
            }
            psi(kp1) = temp1;
        }
        // alphas is minus the harmonic sum of the order: at k = 2 it is -1.5, so cj becomes 1.5 /
        // h.
        double alphas = 0.0, alpha0s = 0.0;
        for (int i = 1; i <= *k; ++i) {
            alphas -= 1.0 / i;
            alpha0s -= alpha(i);
        }
        double cjlast = *cj;
        *cj = -alphas / *h;
        // Turns the norm of e into the tested error and is at least alpha(kp1). On a first step
        // alphas and alpha0s are both -1 and alpha(2) is 0.5, so ck = 0.5.
        double ck = std::fabs(alpha(kp1) + alphas - alpha0s);
        ck = std::max(ck, alpha(kp1));
        if (kp1 >= nsp1) {
            for (int j = nsp1; j <= kp1; ++j) {
                double* col = column(j);
                for (int i = 0; i < n; ++i) col[i] *= beta(j);
            }
        }
        *x += *h;
        *idid = 1;
        int kp1Argument = kp1;
        int iernls = 0;
        nls(x, y, yprime, neq, jac, psol, h, wt, jstart, idid, rpar, ipar, phi, gamma0, savr, delta,
            e, wm, iwm, cj, cjold, &cjlast, s, uround, epli, sqrtn, rsqrtn, epcon, jcalc, jflg,
            &kp1Argument, nonneg, ntype, &iernls, frozen);

        int knew = *k;
        double est = 0.0, erkm1 = 0.0, terkm1 = 0.0, terk = 0.0;
        if (iernls == 0) { // the error estimates at orders k, k-1 and k-2
            const double enorm = norm(e);
            const double erk = sigma(*k + 1) * enorm;
            terk = (*k + 1) * erk;
            est = erk;
            if (*k > 1) {
                const double* top = column(kp1);
                // The estimate at order k - 1 needs the highest column plus e; the one at k - 2
                // adds a further column to this same delta, so the two sums must stay in this
                // order.
                for (int i = 0; i < n; ++i) delta[i] = top[i] + e[i];
                erkm1 = sigma(*k) * norm(delta);
                terkm1 = *k * erkm1;
                bool lower;
                if (*k > 2) {
                    const double* below = column(*k);
                    for (int i = 0; i < n; ++i) delta[i] = below[i] + delta[i];
                    const double terkm2 = (*k - 1) * sigma(*k - 1) * norm(delta);
                    lower = std::max(terkm1, terkm2) <= terk;
                } else {
                    // At order 2 there is no estimate two orders down, so the order 1 term must be
                    // at most half of terk.
                    lower = terkm1 <= 0.5 * terk;
                }
                if (lower) {
                    knew = km1;
                    est = erkm1;
                }
            }
            const double err = ck * enorm;
            // The state that controls the step: the one of largest weighted error.
            int largest = 1;
            LargestErrorIndex(neq, delta, wt, &largest);
            addcontrolledstep(largest);
            if (err <= 1.0) { // accepted: the order and step for the next step
                iw(kSteps) += 1;
                const int kdiff = *k - *kold;
                *kold = *k;
                *hold = *h;
                // While iphase is 0, accepted steps raise the order and double h. That phase ends
                // when a lower order looks better, the maximum order is reached or an attempt
                // fails.
                if (knew == km1 || *k == maxord) *iphase = 1;
                if (*iphase == 0) {
                    *k = kp1;
                    *h *= 2.0;
                } else {
                    if (knew == km1) {
                        *k = km1;
                        est = erkm1;
                    } else if (*k != maxord && kp1 < *ns && kdiff != 1) {
                        // After enough steps at constant h and order, this column holds the
                        // correction saved by the preceding step; its difference from e gives the
                        // estimate at order k + 1.
                        const double* next = column(kp2);
                        for (int i = 0; i < n; ++i) delta[i] = e[i] - next[i];
                        const double erkp1 = (1.0 / (*k + 2)) * norm(delta);
                        const double terkp1 = (*k + 2) * erkp1;
                        if (*k > 1) {
                            if (terkm1 <= std::min(terk, terkp1)) {
                                *k = km1;
                                est = erkm1;
                            } else if (!(terkp1 >= terk || *k == maxord)) {
                                *k = kp1;
                                est = erkp1;
                            }
                        } else if (!(terkp1 >= 0.5 * terk)) {
                            *k = kp1;
                            est = erkp1;
                        }
                    }
                    double hnew = *h;
                    // k is already the next order, and the constant keeps the power finite when
                    // est is 0. At k = 1, est = 0.03 gives r of about 4.08 and doubles h, est =
                    // 0.2 gives 1.58 and leaves h alone, and est = 0.5 gives just under 1, cut to
                    // 0.9.
                    double r = std::pow(2.0 * est + 0.0001, -1.0 / (*k + 1));
                    if (r >= 2.0) {
                        hnew = 2.0 * *h;
                    } else if (r <= 1.0) {
                        r = std::max(0.5, std::min(0.9, r));
                        hnew = *h * r;
                    }
                    *h = hnew;
                }
                // Kept for the next step's order-raising estimate, which is not made at the
                // maximum order. kp1 and kp2 still belong to the step just taken, even if k has
                // changed.
                if (*kold != maxord) std::copy(e, e + n, column(kp2));
                double* top = column(kp1);
                for (int i = 0; i < n; ++i) top[i] += e[i];
                // Runs downward because each column adds its already updated neighbour: with kp1 =
                // 3, column 3 has taken e, column 2 takes column 3, then column 1 takes column 2.
                for (int j1 = 2; j1 <= kp1; ++j1) {
                    const int j = kp1 - j1 + 1;
                    double* col = column(j);
                    const double* next = column(j + 1);
                    for (int i = 0; i < n; ++i) col[i] += next[i];
                }
                *jstart = 1;
                afterAcceptedStep(x, xold, y, yprime, n, *hold, *kold, phi, psi0, cj, delta, rpar,
                                  ipar, idid, tdisc, smallestStep, largestStep, stepsPerOrder, tout,
                                  timeBefore, yBefore, ypBefore);
                return;
            }
        }

        // The attempt failed: restore x, phi and psi.
        *iphase = 1;
        *x = xold;
        if (kp1 >= nsp1) {
            for (int j = nsp1; j <= kp1; ++j) {
                const double temp = 1.0 / beta(j);
                double* col = column(j);
                for (int i = 0; i < n; ++i) col[i] *= temp;
            }
        }
        // Inverts the psi update, so it must run before h is reduced: after a failed first step
        // with h = 0.1, psi(2) = 0.2 gives back psi(1) = 0.1.
        for (int i = 2; i <= kp1; ++i) psi(i - 1) = psi(i) - *h;
        double r = 0.25;
        bool retry = false;
        if (iernls != 0) {
            iw(kConvergenceFailures) += 1;
            // A positive iernls allows a retry with a quarter of h until the tenth such failure or
            // until h falls below hmin; a negative one ends the call.
            if (iernls > 0) {
                ncf += 1;
                *h *= r;
                retry = ncf < 10 && std::fabs(*h) >= *hmin;
                if (!retry) {
                    if (*idid == 1) *idid = -7;
                    if (nef >= 3) *idid = -9;
                }
            }
        } else {
            nef += 1;
            iw(kErrorTestFailures) += 1;
            // The first error failure sizes the cut from the estimate, within 0.25 and 0.9: est =
            // 2 at order 1 gives about 0.45. The second quarters h, and from the third on the
            // order also drops to 1.
            if (nef == 1) {
                *k = knew;
                r = 0.9 * std::pow(2.0 * est + 0.0001, -1.0 / (*k + 1));
                r = std::max(0.25, std::min(0.9, r));
            } else {
                *k = nef == 2 ? knew : 1;
            }
            *h *= r;
            retry = std::fabs(*h) >= *hmin;
            if (!retry) *idid = -6;
        }
        if (!retry) {
            // x is back at the start of the step, so interpolating there restores y and y'.
            ddatrp_(x, x, y, yprime, neq, k, phi, psi0);
            *jstart = 1;
            if (*idid >= 0) *idid = -7;
            return;
        }
        // Before any step has been accepted, the second column is proportional to h and shrinks by
        // the same r, and psi(1) must equal the new h.
        if (*kold == 0) {
            psi(1) = *h;
            double* second = column(2);
            for (int i = 0; i < n; ++i) second[i] *= r;
        }
    }
}

extern "C" void ddatrp_(const double* x, const double* xout, double* yout, double* ypout,
                        const int* neq, const int* kold, const double* phi, const double* psi) {
    ddatrp(x, xout, yout, ypout, neq, kold, phi, psi);
}
