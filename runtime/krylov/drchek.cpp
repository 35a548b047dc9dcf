/*
 * Finds where user functions of the solution change sign or hit zero between solver steps. drchek_
 * picks the interval to check, from the time kept in rwork(kT0) to the step's end or to tout, and
 * fills the root functions at both ends through interpolation. It then drives droots_, which
 * narrows the interval with a weighted secant and hands back a trial point each time it needs new
 * values. The search state lives in one file-level object, so one search must finish before
 * another starts, and that state is not for use by several threads at once.
 */
#include "krylov/drchek.h"

#include "krylov/ddstp.h"
#include "kvnutils.h"

#include <algorithm>
#include <cmath>

using kvn::from1;
using namespace kvn::daskr;

namespace {

// What one root search keeps between its calls.
struct RootSearch {
    bool registered = false;
    double alpha = 1.0;
    double x2 = 0.0;
    // One-based index of the function that steers the secant; 0 means no sign change was found.
    int imax = 0;
    // 1 when the right end moved last, 0 when the left end did; two equal values in a row trigger
    // the weight change.
    int last = 1;
};
RootSearch search;

void forgetSearch(int, void*) {
    // Resetting also clears registered, so the next droots_ call registers this handler again.
    search = RootSearch();
}

double signOf(double v) {
    return v >= 0.0 ? 1.0 : -1.0;
}

bool anyZero(int n, const double* r) {
    for (int i = 0; i < n; ++i)
        if (std::fabs(r[i]) == 0.0) return true;
    return false;
}

// The function of largest |r(i)/(r(i) - r0(i))| among those that change sign from r0 to r
// (0 when none does); zero tells whether some r(i) is exactly 0.
int largestSignChange(int n, const double* r0, const double* r, bool& zero) {
    int imax = 0;
    double tmax = 0.0;
    zero = false;
    for (int i = 1; i <= n; ++i) {
        if (!(std::fabs(r[i - 1]) > 0.0)) {
            zero = true;
            continue;
        }
        if (signOf(r0[i - 1]) == signOf(r[i - 1])) continue;
        // This is the secant root's distance from the right end as a share of the interval. With
        // r0 = 1 and r = -3 it is 3/4, so the largest value belongs to the earliest estimated
        // crossing.
        const double t2 = std::fabs(r[i - 1] / (r[i - 1] - r0[i - 1]));
        if (t2 > tmax) {
            tmax = t2;
            imax = i;
        }
    }
    return imax;
}

// A trial point kept at least half the tolerance inside the interval.
double insideInterval(double x0, double x1, double x2, double hmin) {
    const double fraction = std::fabs(x1 - x0) / hmin;
    // The shift is a tenth of a long interval, and exactly half of hmin on a short one: a length
    // of 2 hmin gives 0.5 / 2 = 0.25 of it.
    const double part = fraction > 5.0 ? 0.1 : 0.5 / fraction;
    if (std::fabs(x2 - x0) < 0.5 * hmin) x2 = x0 + part * (x1 - x0);
    if (std::fabs(x1 - x2) < 0.5 * hmin) x2 = x1 - part * (x1 - x0);
    return x2;
}

} // namespace

extern "C" void droots_(const int* nrt, const double* hmin, int* jflag, double* x0, double* x1,
                        double* r0, double* r1, double* rx, double* x, int* jroot) {
    if (!search.registered) {
        KvncallAtEnd(forgetSearch, nullptr);
        search.registered = true;
    }
    const int n = *nrt;
    bool zero = false;
    bool xroot = false;
    int nxlast = 0;
    if (*jflag != 1) {
        search.imax = largestSignChange(n, r0, r1, zero);
        if (search.imax == 0) {
            *x = *x1;
            std::copy(r1, r1 + n, rx);
            for (int i = 0; i < n; ++i)
                jroot[i] = zero && std::fabs(r1[i]) == 0.0 ? static_cast<int>(-signOf(r0[i])) : 0;
            *jflag = zero ? 3 : 4;
            return;
        }
        // nxlast is still 0 here, so the two differ below and the first secant runs with weight 1.
        search.last = 1;
    } else {
        const int imxold = search.imax;
        search.imax = largestSignChange(n, r0, rx, zero);
        const bool signChange = search.imax > 0;
        // Without a sign change on the left part, the crossing lies between x2 and x1, so the
        // function chosen before still steers.
        if (!signChange) search.imax = imxold;
        nxlast = search.last;
        if (signChange || zero) {
            // A sign change in (x0, x2), or a zero at x2 without one: x2 is the new right end.
            *x1 = search.x2;
            std::copy(rx, rx + n, r1);
            search.last = 1;
            xroot = !signChange;
        } else {
            std::copy(rx, rx + n, r0);
            *x0 = search.x2;
            search.last = 0;
        }
        if (std::fabs(*x1 - *x0) <= *hmin) xroot = true;
    }
    if (xroot) {
        *jflag = 2;
        *x = *x1;
        // drchek_ takes the values at the returned x from rx, which may still hold a later trial
        // point.
        std::copy(r1, r1 + n, rx);
        // The sign gives the direction of crossing: r0 = 2 with r1 = 0 yields -1 for falling, r0 =
        // -2 with r1 = 3 yields 1 for rising.
        for (int i = 0; i < n; ++i) {
            jroot[i] = 0;
            if (std::fabs(r1[i]) == 0.0)
                jroot[i] = static_cast<int>(-signOf(r0[i]));
            else if (signOf(r0[i]) != signOf(r1[i]))
                jroot[i] = static_cast<int>(signOf(r1[i] - r0[i]));
        }
        return;
    }
    // The Illinois rule: the end that stays put twice in a row gets its weight changed.
    if (nxlast != search.last)
        search.alpha = 1.0;
    else if (search.last != 0)
        search.alpha *= 0.5;
    else
        search.alpha *= 2.0;
    const int i = search.imax - 1;
    // With r0 = 1, r1 = -3 and weight 1 the point lies a quarter of the way from x0; weight 0.5
    // pulls it to about 0.14, weight 2 pushes it to 0.4.
    double x2 = *x1 - (*x1 - *x0) * r1[i] / (r1[i] - search.alpha * r0[i]);
    search.x2 = insideInterval(*x0, *x1, x2, *hmin);
    *jflag = 1;
    *x = search.x2;
}

extern "C" void drchek_(const int* job, KrylovRootFunctions rt, const int* nrt, const int* neq,
                        double* tn, double* tout, double* y, double* yp, double* phi, double* psi,
                        int* kold, double* r0, double* r1, double* rx, int* jroot, int* irt,
                        double* uround, int* info3, double* rwork0, int* iwork0, double* rpar,
                        int* ipar) {
    auto rwork = from1(rwork0);
    auto iwork = from1(iwork0);
    const int n = *neq, m = *nrt;
    const double h = psi[0];
    *irt = 0;
    std::fill(jroot, jroot + m, 0);
    double hming = (std::fabs(*tn) + std::fabs(h)) * *uround * 100.0;
    // A reference, so each move of t0 is stored in rwork and becomes the left end of the next
    // check.
    double& t0 = rwork(kT0);
    auto evaluate = [&](double t, double* r) {
        rt(neq, &t, y, yp, nrt, r, rpar, ipar);
        iwork(kRootEvaluations) += 1;
    };
    auto interpolateAt = [&](double t) { ddatrp_(tn, &t, y, yp, neq, kold, phi, psi); };
    // Moves y on linearly by the increment along the first difference.
    auto advance = [&](double step) {
        const double fraction = step / h;
        for (int i = 0; i < n; ++i) y[i] += fraction * phi[n + i];
    };

    if (*job == 1) {
        iwork(kRootEvaluations) = 0;
        evaluate(t0, r0);
        if (!anyZero(m, r0)) return;
        // Steps off the zero in the direction of integration, so that the starting zero is not
        // reported as a root.
        const double step = std::copysign(hming, h);
        t0 += step;
        advance(step);
        evaluate(t0, r0);
        if (anyZero(m, r0)) *irt = -1;
        return;
    }
    if (*job == 2) {
        if (iwork(kRootFound) != 0) {
            interpolateAt(t0);
            evaluate(t0, r0);
            if (anyZero(m, r0)) {
                // rx keeps the values at t0; a zero there marks a function that was 0.
                std::copy(r0, r0 + m, rx);
                const double step = std::copysign(hming, h);
                t0 += step;
                // While t0 is still behind tn the step's interpolant covers it; past tn, y is
                // extended linearly instead.
                if ((t0 - *tn) * h < 0.0)
                    interpolateAt(t0);
                else
                    advance(step);
                evaluate(t0, r0);
                for (int i = 0; i < m; ++i) {
                    // A function that was nonzero at the old root but is zero just after it counts
                    // as a new root; one that is zero at both points ends with -2.
                    if (std::fabs(r0[i]) > 0.0) continue;
                    if (std::fabs(rx[i]) == 0.0) {
                        *irt = -2;
                        return;
                    }
                    jroot[i] = static_cast<int>(-signOf(rx[i]));
                    *irt = 1;
                }
                if (*irt == 1) return;
            }
        }
        if (*tn == rwork(kTlast)) return;
    }

    double t1 = *tn;
    if (*info3 == 0 && (*tout - *tn) * h < 0.0) {
        t1 = *tout;
        // An output point at or behind t0 leaves no interval to search.
        if ((t1 - t0) * h <= 0.0) return;
    }
    interpolateAt(t1);
    evaluate(t1, r1);
    int jflag = 0;
    double x = t1;
    for (;;) {
        droots_(nrt, &hming, &jflag, &t0, &t1, r0, r1, rx, &x, jroot);
        if (jflag > 1) break;
        interpolateAt(x);
        evaluate(x, rx);
    }
    t0 = x;
    std::copy(rx, rx + m, r0);
    if (jflag == 4) return;
    // The last trial may have been elsewhere, so y and yp are brought back to the root itself.
    interpolateAt(x);
    *irt = 1;
}
