/*
 * Advances a system of ordinary differential equations by one step, choosing step size, order and
 * method (Adams or BDF) as it goes. stoda predicts by shifting the history, corrects with model
 * evaluations, tests the error, and then either folds the correction into the history or retracts
 * the prediction and tries again with a smaller step. The routines work on one file-wide state, so
 * only one integration can be under way at a time, and the history must stay scaled to the current
 * step size. A start fills the coefficient tables before anything reads them. The state is
 * restored to its initial values by a callback registered on first use.
 */
#include "explicit/stoda.h"

#include "engine/badnum.h"
#include "engine/discon.h"
#include "engine/dmessage.h"
#include "engine/dsparse.h"
#include "engine/extra.h"
#include "engine/kvnatexit.h"
#include "engine/kvnmodel.h"
#include "engine/linpack.h"
#include "engine/memoryerror.h"
#include "engine/nextnum.h"
#include "engine/results.h"
#include "engine/writerunstats.h"
#include "explicit/explicitmodel.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

using kvn::lsoda::kAdamsMaxOrder;
using kvn::lsoda::kBdfMaxOrder;
using kvn::lsoda::kHistoryColumns;

// With a zero minimum, the tests against it hold only for a step of exactly 0, so repeated
// failures end through the failure counters instead.
constexpr double kHmin = 0.0;
// Allowed drift of rc from 1 before the iteration matrix is rebuilt: a step grown by 1.2 keeps the
// old matrix, one grown by 1.4 does not.
constexpr double kCcmax = 0.3;
constexpr int kMaxCorrectorIterations = 3;
constexpr int kMatrixAgeLimit = 20;
constexpr int kMaxCorrectorFailures = 20;
constexpr int kMaxErrorTestFailures = 10;
constexpr double kSwitchRatio = 5.0;
// Entry q - 1 bounds the step size times the Lipschitz estimate for Adams at order q; a larger
// product would leave the stability region.
constexpr double kStability[kAdamsMaxOrder] = {0.5, 0.575, 0.55, 0.45,  0.35, 0.25,
                                               0.2, 0.15,  0.1,  0.075, 0.05, 0.025};
constexpr int kPanicLimit = 20;

kvn::lsoda::StepState step;

// The rest of the step's state, kept between steps as the driver never needs it.
struct Internals {
    double elco[kHistoryColumns * kAdamsMaxOrder] = {};
    double tesco[3 * kAdamsMaxOrder] = {};
    double el[kHistoryColumns] = {};
    // Error constants per order for Adams (cm1) and BDF (cm2). Their quotient turns an error
    // estimate made with one method into that of the other in switchMethod.
    double cm1[kAdamsMaxOrder] = {};
    double cm2[kBdfMaxOrder] = {};
    // Step size when stoda last returned. The history is scaled to it, so a different step.h on a
    // jstart -1 call shows that the driver changed the step.
    double hold = 0.0;
    // Largest growth the next changeStep may apply: 10000 after a start, 2 after a failed attempt,
    // 10 once a selection or switch has changed the step.
    double rmax = 0.0;
    // The current step size times el0, relative to the same product when the matrix was built;
    // jaclu's caller sets it to 1 and each change of step or coefficients multiplies it.
    double rc = 0.0;
    double el0 = 1.0;
    double crate = 0.0;
    double conit = 0.0;
    // pdest gathers the Lipschitz estimate from the corrector's convergence rates, pdlast keeps
    // its last nonzero value, and pdnorm is the Jacobian norm left by jaclu.
    double pdest = 0.0;
    double pdlast = 0.0;
    double pdnorm = 0.0;
    double hmxi = 0.0;
    double hmax = 0.0;
    // Number of history columns in use. It must equal nq + 1 whenever setCoefficients or
    // changeStep runs.
    int l = 2;
    int lmax = kHistoryColumns;
    // Accepted steps left before order and step size are reconsidered.
    int ialth = 2;
    // Nonzero asks for a new matrix. Requests assign miter, so they have no effect under
    // functional iteration, where miter is 0.
    int ipup = 0;
    int nslp = 0;
    // Accepted steps to wait before a method switch is considered; from 20 it reaches -1, and so
    // the first test, at the 21st.
    int icount = 20;
    int irflag = 0;
    int ierpj = 0;
    int jcur = 0;
    // Panic step reductions: stoda calls since the last one, reductions in a row, and
    // whether the next corrector-failure reduction is the panic factor.
    int callsSincePanic = 100;
    int consecutivePanics = 0;
    bool panicFactorNext = false;
    bool panicSeen = false; // a submodel asked for one in this attempt
};
Internals in;

int evaluationOption = 0;
int evaluationStates = 0;
std::vector<double> evaluationCopy;
std::vector<double> jacobianColumn;
bool columnsDecided = false;
bool columnsByColumnFunction = false;
bool resetRegistered = false;

// Clearing resetRegistered lets the next run register the callback anew. Assigning empty vectors
// gives their storage back, which clear() would not.
void resetAtEnd(int, void*) {
    step = kvn::lsoda::StepState();
    in = Internals();
    evaluationOption = 0;
    evaluationStates = 0;
    evaluationCopy = std::vector<double>();
    jacobianColumn = std::vector<double>();
    columnsDecided = false;
    columnsByColumnFunction = false;
    resetRegistered = false;
}

void registerReset() {
    if (resetRegistered) return;
    resetRegistered = true;
    KvncallAtEnd(resetAtEnd, nullptr);
}

// Only grows the vector, so a buffer kept from a larger request is reused as it is.
void ensureSize(std::vector<double>& v, int n, const char* who) {
    if (static_cast<int>(v.size()) >= n) return;
    try {
        v.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        memoryerror(who);
    }
}

// Both indices count from 1: elco(3, 2) is element 13 + 2 = 15 of the flat table.
double& elco(int i, int q) {
    return in.elco[(q - 1) * kHistoryColumns + (i - 1)];
}
double& tesco(int k, int q) {
    return in.tesco[(q - 1) * 3 + (k - 1)];
}

// A panic request from any evaluation of the attempt counts, although the model function
// drops a leftover request at the start of its next evaluation.
void notePanicRequest() {
    if (takepanicrequest()) in.panicSeen = true;
}

// The flag is local, so whatever the model reports in it during a corrector evaluation is dropped;
// only the check evaluation in stoda passes an event on.
void normalEvaluation(double* f, double* y, double t) {
    int flag = KVN_EVAL_NORMAL;
    kvn::lsoda::evalfunc(f, y, t, &flag);
}

// The el vector and its constants after a change of order or method.
void setCoefficients() {
    // Needs step.nq and in.l already updated and the tables filled for the method in use. rc is
    // corrected with the old el0 before that is overwritten, so the age test on the matrix sees
    // the change of coefficients too.
    for (int i = 1; i <= in.l; ++i) in.el[i - 1] = elco(i, step.nq);
    in.rc = in.rc * in.el[0] / in.el0;
    in.el0 = in.el[0];
    in.conit = 0.5 / (step.nq + 2);
}

// The new step size for the ratio rh: never above hmax, and exactly hmax when it reaches it
// up to rounding, so that the method-switch test can tell a step held at hmax.
double limitedStep(double h, double rh) {
    double hnew = h * rh;
    if (hnew > in.hmax || in.hmax - hnew <= 4.0 * step.uround * in.hmax) return in.hmax;
    return hnew;
}

// Changes the step by the ratio rh within the growth limit, hmax and, for Adams, the
// stability region, and rescales the history.
void changeStep(int n, double* yh, double rh) {
    // Uses the stability bound of step.nq and rescales that many columns, so a new order must be
    // set first. The limits apply in turn, which lets a later one cut further.
    const double habs = std::fabs(step.h);
    rh = std::max(rh, kHmin / habs);
    rh = std::min(rh, in.rmax);
    // Brings the step down to hmax: with a step of 0.4, hmax 1 and rh 5 the divisor is 2, so rh
    // becomes 2.5 and the step 1.
    rh = rh / std::max(1.0, habs * in.hmxi * rh);
    if (step.meth == 1) {
        in.irflag = 0;
        // The floor keeps the division below finite while no Lipschitz estimate exists. At order 1
        // with a product of 0.4, a ratio of 2 would give 0.8, above the bound 0.5, so rh becomes
        // 1.25.
        double pdh = std::max(habs * in.pdlast, 0.000001);
        if (rh * pdh * 1.00001 >= kStability[step.nq - 1]) {
            rh = kStability[step.nq - 1] / pdh;
            in.irflag = 1;
        }
    }
    double hnew = limitedStep(step.h, rh);
    // The history takes the ratio itself unless hmax cut the step: hnew / h may differ from
    // it in the last bit, and at tight tolerances such bits grow in the high-order columns.
    double r = hnew == step.h * rh ? rh : hnew / step.h;
    rescaleyh(n, r, yh);
    step.h = hnew;
    in.rc *= r;
    // After a change of step the order is left alone for nq + 1 accepted steps.
    in.ialth = in.l;
}

double ratioFor(double norm, double exponent, double bias) {
    return 1.0 / (bias * std::pow(norm, exponent) + bias * 0.000001);
}

// Done leaves the step as it was, DoneAtRmax means it was changed after an accepted step, and Redo
// sends a failed step back for another attempt.
enum class Selection { Done, DoneAtRmax, Redo };

// Order and step selection after an accepted step whose ialth ran out (success) or after an
// error-test failure: the ratios at orders nq - 1, nq and nq + 1 decide.
Selection selectOrderAndStep(int n, double* yh, double* savf, const double* acor, const double* ewt,
                             double dsm, bool success) {
    // Stays 0 after a failure or at the highest order, so the order can rise only after an
    // accepted step.
    double rhup = 0.0;
    if (success && in.l != in.lmax) {
        // The last column is spare while the order is below its maximum. stoda stored the previous
        // step's acor there when ialth was 1, and the difference of the two corrections estimates
        // the error one order up. savf serves as scratch and loses its derivative.
        const double* saved = yh + static_cast<size_t>(in.lmax - 1) * n;
        for (int i = 0; i < n; ++i) savf[i] = acor[i] - saved[i];
        double dup = vmnorm(n, savf, ewt) / tesco(3, step.nq);
        rhup = ratioFor(dup, 1.0 / (in.l + 1), 1.4);
    }
    double rhsm = ratioFor(dsm, 1.0 / in.l, 1.2);
    double rhdn = 0.0;
    if (step.nq != 1) {
        double ddn = vmnorm(n, yh + static_cast<size_t>(in.l - 1) * n, ewt) / tesco(1, step.nq);
        rhdn = ratioFor(ddn, 1.0 / step.nq, 1.3);
    }
    double pdh = 0.0;
    // For Adams each ratio is also held to the stability bound of its own order, so a higher order
    // with a smaller region can lose to the present one. Clearing pdest starts a new estimate;
    // pdlast keeps the old one meanwhile.
    if (step.meth == 1) {
        pdh = std::max(std::fabs(step.h) * in.pdlast, 0.000001);
        if (in.l < in.lmax) rhup = std::min(rhup, kStability[in.l - 1] / pdh);
        rhsm = std::min(rhsm, kStability[step.nq - 1] / pdh);
        if (step.nq > 1) rhdn = std::min(rhdn, kStability[step.nq - 2] / pdh);
        in.pdest = 0.0;
    }
    int newq;
    double rh;
    bool lower = false;
    // Ties favour the present order. At order 1 rhdn is 0, so the order cannot drop to 0.
    if (rhsm >= rhup) {
        if (rhsm >= rhdn) {
            newq = step.nq;
            rh = rhsm;
        } else {
            lower = true;
        }
    } else if (rhup > rhdn) {
        newq = in.l;
        rh = rhup;
        // Growth under 10 percent does not repay the change, so nothing moves and the question
        // comes up again three accepted steps later.
        if (rh < 1.1) {
            in.ialth = 3;
            return Selection::Done;
        }
        // The new highest column is built from the last coefficient of the old order, so this has
        // to come before setCoefficients replaces el.
        double r = in.el[in.l - 1] / in.l;
        double* column = yh + static_cast<size_t>(newq) * n;
        for (int i = 0; i < n; ++i) column[i] = acor[i] * r;
        step.nq = newq;
        in.l = step.nq + 1;
        setCoefficients();
        changeStep(n, yh, rh);
        return success ? Selection::DoneAtRmax : Selection::Redo;
    } else {
        lower = true;
    }
    if (lower) {
        newq = step.nq - 1;
        rh = rhdn;
        // After a failed error test a lower order must not come with a larger step.
        if (step.kflag < 0 && rh > 1.0) rh = 1.0;
    }
    // A ratio below 1.1 is normally ignored, but an Adams step at its stability bound is changed
    // regardless, since the ratio may call for a reduction.
    bool stabilityBound = step.meth == 1 && rh * pdh * 1.00001 >= kStability[newq - 1];
    if (!stabilityBound && step.kflag == 0 && rh < 1.1) {
        in.ialth = 3;
        return Selection::Done;
    }
    // From the second error-test failure of a step on, the step shrinks at least fivefold.
    if (step.kflag <= -2) rh = std::min(rh, 0.2);
    if (newq != step.nq) {
        step.nq = newq;
        in.l = step.nq + 1;
        setCoefficients();
    }
    changeStep(n, yh, rh);
    return success ? Selection::DoneAtRmax : Selection::Redo;
}

// The automatic switch after an accepted step: true when the method was switched (the
// history is rescaled for the new method's order and step).
bool switchMethod(int n, double* yh, double dsm, double pnorm, int steps) {
    // Compares the step ratios the two methods would allow. It changes step.meth but leaves the
    // coefficient tables alone: finish still needs them to scale acor, and the next call with
    // jstart -1 reloads them because meth then differs from mused.
    double rh;
    if (step.meth == 1) {
        // BDF has no order above 5 to carry the history over to, and a step already at hmax could
        // not grow under either method.
        if (step.nq > 5 || step.h == in.hmax || timeeventnear(n)) return false;
        double rh2;
        int nqm2;
        if (dsm > 100.0 * pnorm * step.uround && in.pdest != 0.0) {
            double exsm = 1.0 / in.l;
            double rh1 = ratioFor(dsm, exsm, 1.2);
            // Twice rh1 is a placeholder that leaves the minimum below without effect when the
            // product is too small to divide by.
            double rh1it = 2.0 * rh1;
            double pdh = in.pdlast * std::fabs(step.h);
            if (pdh * rh1 > 0.00001) rh1it = kStability[step.nq - 1] / pdh;
            rh1 = std::min(rh1, rh1it);
            double dm2 = dsm * (in.cm1[step.nq - 1] / in.cm2[step.nq - 1]);
            rh2 = ratioFor(dm2, exsm, 1.2);
            nqm2 = step.nq;
            // BDF must promise five times the Adams step to justify its matrix work: with rh1 at
            // 0.5, rh2 has to reach 2.5.
            if (rh2 < kSwitchRatio * rh1) return false;
        } else {
            // Error estimates lost in roundoff: switch when stability held the step back,
            // and now and then in any case.
            if (in.irflag == 0 && steps % 100 != 0) return false;
            rh2 = 2.0;
            nqm2 = std::min(step.nq, kBdfMaxOrder);
        }
        rh = rh2;
        step.meth = 2;
        step.miter = 2;
        step.nq = nqm2;
    } else {
        double exsm = 1.0 / in.l;
        double dm1 = dsm * (in.cm2[step.nq - 1] / in.cm1[step.nq - 1]);
        double rh1 = ratioFor(dm1, exsm, 1.2);
        double rh1it = 2.0 * rh1;
        double pdh = in.pdnorm * std::fabs(step.h);
        if (pdh * rh1 > 0.00001) rh1it = kStability[step.nq - 1] / pdh;
        rh1 = std::min(rh1, rh1it);
        double rh2 = ratioFor(dsm, exsm, 1.2);
        // The way back needs no such gain: with kSwitchRatio 5 both sides carry the same factor,
        // so Adams is taken as soon as its ratio is at least that of BDF, unless the test below
        // stops it.
        if (rh1 * kSwitchRatio < 5.0 * rh2) return false;
        // Declines the switch when the error expected under Adams would be lost in roundoff, where
        // the estimate says nothing.
        double alpha = std::max(0.001, rh1);
        dm1 = std::pow(alpha, exsm) * dm1;
        if (dm1 <= 1000.0 * step.uround * pnorm) return false;
        rh = rh1;
        step.meth = 1;
        step.miter = 0;
    }
    in.icount = 20;
    // rh already respects the stability bound where one was known. With pdlast at 0, changeStep
    // falls back on its floor and does not apply the old method's estimate again.
    in.pdlast = 0.0;
    in.l = step.nq + 1;
    changeStep(n, yh, rh);
    return true;
}

void startStepper() {
    in.lmax = step.maxord + 1;
    step.nq = 1;
    in.l = 2;
    in.ialth = 2;
    in.rmax = 10000.0;
    // With rc at 0 the drift test in stoda asks for a matrix in the first attempt; multiplying by
    // later ratios keeps it at 0 until one is built.
    in.rc = 0.0;
    in.el0 = 1.0;
    in.crate = 0.7;
    in.hold = step.h;
    in.nslp = 0;
    in.ipup = step.miter;
    in.icount = 20;
    in.irflag = 0;
    in.pdest = 0.0;
    in.pdlast = 0.0;
    // Both calls fill the same tables. The BDF values are used for cm2 and then overwritten, so
    // the Adams call has to come last: setCoefficients reads what it leaves.
    cfode(2, in.elco, in.tesco);
    for (int q = 1; q <= kBdfMaxOrder; ++q) in.cm2[q - 1] = tesco(2, q) * elco(q + 1, q);
    cfode(1, in.elco, in.tesco);
    for (int q = 1; q <= kAdamsMaxOrder; ++q) in.cm1[q - 1] = tesco(2, q) * elco(q + 1, q);
    setCoefficients();
}

// Panic covers a correction that is not finite as well as a submodel's request; stoda then handles
// it as a failure with a stronger step reduction.
enum class Outcome { Converged, Failed, Panic };

} // namespace

namespace kvn::lsoda {

StepState& stepState() {
    registerReset();
    return step;
}

void setEvaluation(int copyEvaluation, int n) {
    registerReset();
    evaluationOption = copyEvaluation;
    evaluationStates = n;
}

void evalfunc(double* f, double* y, double t, int* flag) {
    // Initialising and perturbation evaluations work on y itself even with the copy option, so
    // there a state the model resets does reach the caller.
    if (!evaluationOption || *flag == KVN_EVAL_INITIALISING || *flag == KVN_EVAL_PERTURBATION) {
        kvnExplicitEquations(f, y, t, flag);
        notePanicRequest();
        return;
    }
    ensureSize(evaluationCopy, evaluationStates, "evalfunc");
    std::copy(y, y + evaluationStates, evaluationCopy.begin());
    // Cleared first so that the test below sees only resets made by this evaluation. A separate
    // flag goes to the model because that test still needs the caller's value.
    clearresetflag();
    int own = *flag;
    kvnExplicitEquations(f, evaluationCopy.data(), t, &own);
    notePanicRequest();
    if (getresetflag() && *flag == KVN_EVAL_CHECK) {
        *flag = KVN_DISCON;
        adddiscmsg("Discontinuity in unknown submodel ");
    } else {
        *flag = own;
    }
}

} // namespace kvn::lsoda

// Builds each order's polynomial from the previous one by multiplying in one more root, so the
// orders must run upwards. A value of meth other than 1 gives the BDF tables. Orders above 5 are
// then left as they were.
extern "C" void cfode(int meth, double* elcoTable, double* tescoTable) {
    auto e = [&](int i, int q) -> double& { return elcoTable[(q - 1) * kHistoryColumns + i - 1]; };
    auto s = [&](int k, int q) -> double& { return tescoTable[(q - 1) * 3 + k - 1]; };
    double pc[kAdamsMaxOrder + 1] = {};
    if (meth == 1) {
        e(1, 1) = 1.0;
        e(2, 1) = 1.0;
        s(1, 1) = 0.0;
        s(2, 1) = 2.0;
        s(1, 2) = 1.0;
        s(3, kAdamsMaxOrder) = 0.0;
        pc[0] = 1.0;
        double rqfac = 1.0;
        for (int nq = 2; nq <= kAdamsMaxOrder; ++nq) {
            // The coefficients of p(x) (x + nq - 1), p of degree nq - 2 with the roots of the
            // lower orders.
            double rq1fac = rqfac;
            // rqfac becomes 1/nq! while rq1fac keeps 1/(nq - 1)!.
            rqfac /= nq;
            const int nqm1 = nq - 1;
            const double fnqm1 = nqm1;
            pc[nq - 1] = 0.0;
            // Runs downwards so that each line still reads the lower order's coefficients. For
            // order 2 it gives p = 1 + x, integrals 1/2 and 1/6, hence elco 0.5, 1, 0.5 and
            // tesco(2, 2) = 12.
            for (int i = nq; i >= 2; --i) pc[i - 1] = pc[i - 2] + fnqm1 * pc[i - 1];
            pc[0] = fnqm1 * pc[0];
            // Integrals of p(x) and x p(x) from -1 to 0.
            double pint = pc[0];
            double xpin = pc[0] / 2.0;
            double tsign = 1.0;
            for (int i = 2; i <= nq; ++i) {
                tsign = -tsign;
                pint += tsign * pc[i - 1] / i;
                xpin += tsign * pc[i - 1] / (i + 1);
            }
            e(1, nq) = pint * rq1fac;
            e(2, nq) = 1.0;
            for (int i = 2; i <= nq; ++i) e(i + 1, nq) = rq1fac * pc[i - 1] / i;
            double agamq = rqfac * xpin;
            double ragq = 1.0 / agamq;
            s(2, nq) = ragq;
            // An order's test constants also serve its neighbours: this one is used when order nq
            // + 1 considers stepping down, the one below when nq - 1 considers going up. The guard
            // stops a write past the last column.
            if (nq < kAdamsMaxOrder) s(1, nq + 1) = ragq * rqfac / (nq + 1);
            s(3, nqm1) = ragq;
        }
        return;
    }
    pc[0] = 1.0;
    double rq1fac = 1.0;
    for (int nq = 1; nq <= kBdfMaxOrder; ++nq) {
        // The coefficients of p(x) (x + nq), p of degree nq - 1.
        const double fnq = nq;
        pc[nq] = 0.0;
        for (int i = nq + 1; i >= 2; --i) pc[i - 1] = pc[i - 2] + fnq * pc[i - 1];
        pc[0] = fnq * pc[0];
        // Dividing by the linear coefficient normalises the second entry to 1. For order 2 the
        // polynomial is 2 + 3x + x^2, giving 2/3, 1, 1/3 and tesco(2, 2) = 3 / (2/3) = 4.5.
        for (int i = 1; i <= nq + 1; ++i) e(i, nq) = pc[i - 1] / pc[1];
        e(2, nq) = 1.0;
        s(1, nq) = rq1fac;
        s(2, nq) = (nq + 1) / e(1, nq);
        s(3, nq) = (nq + 2) / e(1, nq);
        rq1fac /= fnq;
    }
}

extern "C" void ewset(int n, int itol, const double* rtol, const double* atol, const double* ycur,
                      double* ewt, int cap) {
    const bool scalarRtol = itol == 1 || itol == 2;
    const bool scalarAtol = itol == 1 || itol == 3;
    for (int i = 0; i < n; ++i) {
        double r = rtol[scalarRtol ? 0 : i];
        double a = atol[scalarAtol ? 0 : i];
        if (cap) {
            r = std::min(r, 1e-10);
            a = std::min(a, 1e-10);
        }
        // With rtol 1e-3, atol 1e-6 and a state of 2 the denominator is 0.002001 and the weight
        // about 500. The negated comparison below also catches a value that is not a number.
        double denominator = a + r * std::fabs(ycur[i]);
        if (!(denominator > 0.0)) {
            msgprint(stderr, "\n\nError detected in ewset at time %g.\n", step.tn);
            msgprint(stderr, "Illegal value of ewt(%d)=%25.14e\n\n", i, denominator);
            terminaterun(1);
        }
        ewt[i] = 1.0 / denominator;
    }
}

extern "C" double vmnorm(int n, const double* v, const double* w) {
    double norm = 0.0;
    // A value that is not a number loses the comparison in std::max and vanishes from the norm,
    // which is why the correctors call anybadnum before they use it.
    for (int i = 0; i < n; ++i) norm = std::max(norm, std::fabs(v[i]) * w[i]);
    return norm;
}

extern "C" double fnorm(int n, const double* a, const double* w) {
    double norm = 0.0;
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        // Dividing by the column weight and multiplying by the row weight makes this the matrix
        // norm that belongs to vmnorm.
        for (int j = 0; j < n; ++j) sum += std::fabs(a[i + static_cast<size_t>(j) * n]) / w[j];
        norm = std::max(norm, sum * w[i]);
    }
    return norm;
}

extern "C" double LargestErrorIndexLsoda(int n, const double* e, const double* w, int* index) {
    double largest = 0.0;
    *index = 1;
    // The strict comparison keeps the first of equal errors, and index stays 1 when every error is
    // 0.
    for (int i = 0; i < n; ++i) {
        double weighted = std::fabs(e[i] * w[i]);
        if (weighted > largest) {
            largest = weighted;
            *index = i + 1;
        }
    }
    return largest;
}

// Multiplies the history by the Pascal triangle in place, by additions alone. At order 2, columns
// a, b, c become a + b + c, b + 2c, c. The ascending index makes each column read its right
// neighbour before that one changes in the same pass.
extern "C" void predictyh(int n, double* yh) {
    const size_t end = static_cast<size_t>(step.nq) * n;
    for (int jb = 1; jb <= step.nq; ++jb)
        for (size_t i = static_cast<size_t>(step.nq - jb) * n; i < end; ++i) yh[i] += yh[i + n];
}

// Undoes predictyh with the same passes, up to rounding. The order must not change between the two
// calls, so stoda retracts before it selects a new one.
extern "C" void retractyh(int n, double* yh) {
    const size_t end = static_cast<size_t>(step.nq) * n;
    for (int jb = 1; jb <= step.nq; ++jb)
        for (size_t i = static_cast<size_t>(step.nq - jb) * n; i < end; ++i) yh[i] -= yh[i + n];
}

extern "C" void rescaleyh(int n, double r, double* yh) {
    double factor = 1.0;
    // Column j carries the j-th power of the step, so r = 0.5 multiplies column 1 by 0.5 and
    // column 2 by 0.25. Column 0, the state, is untouched.
    for (int j = 1; j <= step.nq; ++j) {
        factor *= r;
        double* column = yh + static_cast<size_t>(j) * n;
        for (int i = 0; i < n; ++i) column[i] *= factor;
    }
}

extern "C" void intdy(int n, const double* t, const int* k, const double* yh, double* dky,
                      int* iflag) {
    *iflag = 0;
    const int order = *k;
    const int nq = step.nq;
    if (order < 0 || order > nq) {
        msgprint(stderr, "\n\nIllegal value of k (%d) in function intdy\n\n", order);
        *iflag = -1;
        return;
    }
    // Falling factorial j (j - 1) ... (j - k + 1): the factor of column j in the k-th
    // derivative.
    auto factor = [order](int j) {
        double c = 1.0;
        for (int jj = j - order + 1; jj <= j; ++jj) c *= jj;
        return c;
    };
    // Horner's scheme from the highest column down, in units of the step. For order 2 and the
    // first derivative it forms column 1 + s * 2 * column 2, then divides by the step size. An
    // illegal k returns earlier and leaves dky unset.
    const double s = (*t - step.tn) / step.h;
    const double* last = yh + static_cast<size_t>(nq) * n;
    double c = factor(nq);
    for (int i = 0; i < n; ++i) dky[i] = c * last[i];
    for (int j = nq - 1; j >= order; --j) {
        const double* column = yh + static_cast<size_t>(j) * n;
        c = factor(j);
        for (int i = 0; i < n; ++i) dky[i] = c * column[i] + s * dky[i];
    }
    if (order == 0) return;
    double r = std::pow(step.h, -order);
    for (int i = 0; i < n; ++i) dky[i] *= r;
}

extern "C" int timeeventnear(int k) {
    return 5.25 * TimeEventFraction(step.tn, step.h) < k ? 1 : 0;
}

extern "C" double functionalcorrection(int n, double* y, const double* yh, double* savf,
                                       const double* ewt, double* acor, int* hold) {
    const double* derivative = yh + n;
    for (int i = 0; i < n; ++i) {
        // A held state whose derivative is still 0 keeps its predicted value: y takes the change
        // that brings acor to 0. The first nonzero derivative releases the hold.
        if (savf[i] == 0.0 && hold[i]) {
            y[i] = -acor[i];
            continue;
        }
        hold[i] = 0;
        savf[i] = step.h * savf[i] - derivative[i];
        y[i] = savf[i] - acor[i];
    }
    // Returns with y still holding differences. stoda gives up the attempt on -1 and refills y
    // from the history on the next one.
    if (anybadnum(n, y)) return -1.0;
    double del = vmnorm(n, y, ewt);
    for (int i = 0; i < n; ++i) {
        y[i] = in.el[0] * savf[i] + yh[i];
        // acor is replaced here, not added to as in the Newton version, because savf now holds the
        // whole correction.
        acor[i] = savf[i];
    }
    return del;
}

extern "C" double newtoncorrection(int n, double* y, const double* yh, double* savf,
                                   const double* ewt, double* acor, SparseMatrix* matrix,
                                   int* hold) {
    const double* derivative = yh + n;
    for (int i = 0; i < n; ++i) {
        if (savf[i] == 0.0 && hold[i]) {
            y[i] = 0.0;
            continue;
        }
        hold[i] = 0;
        // The residual of the corrector equation. Solving with the factors from jaclu turns it
        // into the change of acor, so jaclu must have run successfully before.
        y[i] = step.h * savf[i] - (derivative[i] + acor[i]);
    }
    if (matrix->kind == 1)
        SparseLUSolve(matrix, y);
    else
        dgesl(matrix->dense, &n, matrix->pivots, y);
    if (anybadnum(n, y)) return -1.0;
    double del = vmnorm(n, y, ewt);
    for (int i = 0; i < n; ++i) {
        // The solve couples the equations, so a held state can receive a nonzero change, which is
        // taken out here.
        if (hold[i]) y[i] = 0.0;
        acor[i] += y[i];
        y[i] = in.el[0] * acor[i] + yh[i];
    }
    return del;
}

extern "C" void jaclu(SparseMatrix* matrix, const int* neq, double* y, const double* savf,
                      const double* ewt, const double* tn, const double* uround, const double* srur,
                      const double* el0, const double* h, double* pdnorm, int* ierpj) {
    const int n = *neq;
    registerReset();
    // Decided once and kept until the end-of-run reset, so later matrices use the same kind of
    // evaluation.
    if (!columnsDecided) {
        columnsByColumnFunction = n >= 4 && !getfullresjac() && kvnExplicitColumnBound();
        columnsDecided = true;
    }
    ensureSize(jacobianColumn, n, "jaclu");
    double* column = jacobianColumn.data();
    ZeroSparseMatrix(matrix);
    countjacobian();
    const double hl0 = *h * *el0;
    // Sets a floor for the increments, so that a state at 0 is still perturbed; when the weighted
    // derivative norm is 0 as well, 1 takes its place.
    double r0 = 1000.0 * std::fabs(*h) * *uround * n * vmnorm(n, savf, ewt);
    if (r0 == 0.0) r0 = 1.0;
    kvn::ColumnBase base(columnsByColumnFunction ? kvn::boundModel() : nullptr);
    for (int j = 0; j < n; ++j) {
        // Starting from the unperturbed derivative gives a zero difference for an entry that the
        // model call leaves alone.
        std::copy(savf, savf + n, column);
        const double yj = y[j];
        const double r = std::max(*srur * std::fabs(yj), r0 / ewt[j]);
        y[j] += r;
        if (columnsByColumnFunction) {
            kvnExplicitColumn(column, y, *tn, j);
        } else {
            int flag = KVN_EVAL_NORMAL;
            kvnExplicitEquations(column, y, *tn, &flag);
        }
        // These evaluations bypass evalfunc, so a panic request has to be picked up here.
        notePanicRequest();
        const double fac = -hl0 / r;
        for (int i = 0; i < n; ++i) column[i] = (column[i] - savf[i]) * fac;
        if (matrix->kind == 1)
            IncludeExpandedColumnToSparseMatrix(matrix, column, j);
        else
            std::copy(column, column + n, matrix->dense + static_cast<size_t>(j) * n);
        // Restores the saved value, since subtracting r could leave a rounding error.
        y[j] = yj;
    }
    int info = 0;
    // The norm is taken before the identity is added and the factors replace the entries; dividing
    // by the scale gives the norm of the Jacobian itself, which switchMethod uses.
    if (matrix->kind == 1) {
        *pdnorm = MatrixNorm(matrix, ewt) / std::fabs(hl0);
        for (int j = 0; j < n; ++j)
            SetSparseElement(matrix, j, j, GetSparseElement(matrix, j, j) + 1.0);
        SparseLUFactor(matrix, &info);
    } else {
        *pdnorm = fnorm(n, matrix->dense, ewt) / std::fabs(hl0);
        for (int j = 0; j < n; ++j) matrix->dense[static_cast<size_t>(j) * n + j] += 1.0;
        dgefa(matrix->dense, &n, matrix->pivots, &info);
    }
    *ierpj = info != 0 ? 1 : 0;
}

extern "C" void stoda(SparseMatrix* matrix, const int* neq, double* y, double* yh, double* ewt,
                      double* savf, double* acor, double* scratch, double* tstart,
                      const double* hmax, int* methodrequest, int* hold, int* event,
                      const int* steps) {
    (void)scratch;
    registerReset();
    const int n = *neq;
    *methodrequest = 0;
    *tstart = step.tn;
    if (step.nqu == 0) step.nqu = 1;
    step.kflag = 0;
    step.panic = 0;
    // Failures return to this value and do not subtract the step, which may have been too small to
    // move time or replaced by a neighbouring double.
    const double told = step.tn;
    int ncf = 0;
    in.ierpj = 0;
    in.jcur = 0;
    double delp = 0.0;
    in.hmax = *hmax;
    in.hmxi = 1.0 / *hmax;

    // Each return passes through here. Only accepted steps scale acor, with the constant of the
    // order just used, which turns it into the local error estimate.
    auto finish = [&](bool atRmax, bool scaleCorrection) {
        if (atRmax) in.rmax = 10.0;
        if (scaleCorrection) {
            double r = 1.0 / tesco(2, step.nqu);
            for (int i = 0; i < n; ++i) acor[i] *= r;
        }
        in.hold = step.h;
        step.jstart = 1;
        // Only the first few calls after a panic matter; the count stops there.
        if (in.callsSincePanic < 100) ++in.callsSincePanic;
    };

    if (step.jstart == 0) {
        startStepper();
    } else if (step.jstart == -1) {
        in.ipup = step.miter;
        in.lmax = step.maxord + 1;
        // An order increase needs the acor saved when ialth reaches 1. A changed maximum order
        // moves the column it is kept in, so one more step is taken to save it again.
        if (in.ialth == 1) in.ialth = 2;
        if (step.meth != step.mused) {
            cfode(step.meth, in.elco, in.tesco);
            in.ialth = in.l;
            setCoefficients();
        }
        // Puts back the step the history is scaled to and applies the new one as a ratio, so that
        // limits and rescaling take effect: 0.1 changed to 0.05 becomes rh = 0.5.
        if (step.h != in.hold) {
            double rh = step.h / in.hold;
            step.h = in.hold;
            changeStep(n, yh, rh);
        }
    }

    for (;;) { // one attempt at the step with the current h and order
        if (std::fabs(in.rc - 1.0) > kCcmax) in.ipup = step.miter;
        if (step.nst >= in.nslp + kMatrixAgeLimit) in.ipup = step.miter;
        step.tn += step.h;
        // A step below the resolution of t still moves time by one double.
        if (step.tn == told) step.tn = nextnum(told, 2.0 * std::fabs(told) + 0.1);
        predictyh(n, yh);
        const double pnorm = vmnorm(n, yh, ewt);
        in.panicSeen = false;

        Outcome outcome = Outcome::Failed;
        double del = 0.0;
        int m = 0;
        bool retry;
        do { // the corrector, once more with a fresh matrix when it is out of date
            retry = false;
            m = 0;
            double rate = 0.0;
            std::copy(yh, yh + n, y);
            normalEvaluation(savf, y, step.tn);
            if (in.ipup > 0) {
                jaclu(matrix, &n, y, savf, ewt, &step.tn, &step.uround, &step.srur, &in.el0,
                      &step.h, &in.pdnorm, &in.ierpj);
                in.jcur = 1;
                in.ipup = 0;
                in.rc = 1.0;
                in.nslp = step.nst;
                in.crate = 0.7;
                // A singular matrix leaves the corrector with the outcome still Failed, so the
                // step is reduced.
                if (in.ierpj != 0) break;
            }
            std::fill(acor, acor + n, 0.0);
            for (;;) {
                del = step.miter == 0 ? functionalcorrection(n, y, yh, savf, ewt, acor, hold)
                                      : newtoncorrection(n, y, yh, savf, ewt, acor, matrix, hold);
                if (del == -1.0) {
                    outcome = Outcome::Panic;
                    break;
                }
                // A correction at roundoff level counts as converged even in the first Adams
                // iteration.
                if (del <= 100.0 * pnorm * step.uround) {
                    outcome = Outcome::Converged;
                    break;
                }
                // Adams takes at least two iterations, for the Lipschitz estimate.
                if (m != 0 || step.meth != 1) {
                    if (m != 0) {
                        double rm = 1024.0;
                        // The cap avoids dividing by a previous correction that is tiny or 0.
                        if (del <= 1024.0 * delp) rm = del / delp;
                        rate = std::max(rate, rm);
                        in.crate = std::max(0.2 * in.crate, rm);
                    }
                    // At Adams order 1, tesco(2, 1) * conit is 2 * 0.5 / 3, so with crate at 0.7
                    // the correction must be no more than 1/3.
                    double dcon =
                        del * std::min(1.0, 1.5 * in.crate) / (tesco(2, step.nq) * in.conit);
                    if (dcon <= 1.0) {
                        // Functional iteration contracts by about the step size times el0 times
                        // the Lipschitz constant, so dividing the observed rate by the first two
                        // leaves the estimate.
                        in.pdest = std::max(in.pdest, rate / std::fabs(step.h * in.el[0]));
                        if (in.pdest != 0.0) in.pdlast = in.pdest;
                        outcome = Outcome::Converged;
                        break;
                    }
                }
                ++m;
                if (m == kMaxCorrectorIterations || (m >= 2 && del > 2.0 * delp)) {
                    // An old matrix gets one more try at the same step. After it jcur is 1, so the
                    // second failure leaves the loop.
                    if (step.miter != 0 && in.jcur != 1) {
                        in.ipup = step.miter;
                        retry = true;
                    }
                    break;
                }
                delp = del;
                normalEvaluation(savf, y, step.tn);
            }
        } while (retry);

        double dsm = 0.0;
        if (outcome == Outcome::Converged) {
            in.jcur = 0;
            // After a single iteration del already measures the whole of acor.
            dsm = (m == 0 ? del : vmnorm(n, acor, ewt)) / tesco(2, step.nq);
            if (dsm <= 1.0) {
                int index = 1;
                LargestErrorIndexLsoda(n, acor, ewt, &index);
                addcontrolledstep(index);
                int check = KVN_EVAL_CHECK;
                SetEvalTime(step.tn);
                // Evaluates once more at the corrected state to look for events. A panic request
                // noted anywhere in the attempt is acted on only here, so it can still reject a
                // step that passed the error test.
                kvn::lsoda::evalfunc(savf, y, step.tn, &check);
                *event = check;
                setlaststep(step.h);
                if (in.panicSeen) outcome = Outcome::Panic;
            }
        }

        if (outcome == Outcome::Panic) {
            *event = KVN_EVAL_NORMAL;
            // Counts panics that follow the last one by one to four calls; a longer gap sets the
            // count back to 0. A second panic within the same call finds 0 calls and leaves the
            // count alone.
            if (in.callsSincePanic >= 1 && in.callsSincePanic <= 4) {
                if (++in.consecutivePanics == kPanicLimit) {
                    step.panic = 1;
                    step.tn = told;
                    retractyh(n, yh);
                    finish(false, false);
                    return;
                }
            } else if (in.callsSincePanic > 4) {
                in.consecutivePanics = 0;
            }
            in.callsSincePanic = 0;
            in.jcur = 1;
            in.panicFactorNext = true;
            outcome = Outcome::Failed;
        }

        if (outcome == Outcome::Failed) {
            ++ncf;
            // Keeps the step from more than doubling at its next change after the failure.
            in.rmax = 2.0;
            step.tn = told;
            retractyh(n, yh);
            if (std::fabs(step.h) <= kHmin * 1.00001 || ncf == kMaxCorrectorFailures) {
                step.kflag = -2;
                finish(false, false);
                return;
            }
            double rh = in.panicFactorNext ? 0.1 : 0.25;
            in.panicFactorNext = false;
            in.ipup = step.miter;
            changeStep(n, yh, rh);
            continue;
        }

        if (dsm > 1.0) { // the error test failed
            --step.kflag;
            step.tn = told;
            retractyh(n, yh);
            in.rmax = 2.0;
            if (std::fabs(step.h) <= kHmin * 1.00001 || step.kflag == -kMaxErrorTestFailures) {
                step.kflag = -1;
                finish(false, false);
                return;
            }
            // The first two failures choose a new order and step from the error estimate; from the
            // third on, the restart below takes over.
            if (step.kflag > -3) {
                selectOrderAndStep(n, yh, savf, acor, ewt, dsm, false);
                continue;
            }
            // Repeated failures: the higher derivatives are suspect, so restart at order 1
            // from a fresh derivative with a much smaller step.
            double rh = std::max(0.1, kHmin / std::fabs(step.h));
            step.h = limitedStep(step.h, rh);
            std::copy(yh, yh + n, y);
            normalEvaluation(savf, y, step.tn);
            // Time and state are back at the start of the step, so this column is a true
            // derivative scaled to the new step. The higher columns drop out of use with order 1.
            for (int i = 0; i < n; ++i) yh[n + i] = step.h * savf[i];
            in.ipup = step.miter;
            in.ialth = 5;
            if (step.nq != 1) {
                step.nq = 1;
                in.l = 2;
                setCoefficients();
            }
            continue;
        }

        // The step is accepted.
        step.kflag = 0;
        ++step.nst;
        step.hu = step.h;
        step.nqu = step.nq;
        step.mused = step.meth;
        for (int j = 0; j < in.l; ++j) {
            double* column = yh + static_cast<size_t>(j) * n;
            for (int i = 0; i < n; ++i) column[i] += in.el[j] * acor[i];
        }
        // An event ends the call before the switch and order counters move, leaving method, order
        // and step size as they were.
        if (*event > KVN_EVAL_CHECK) {
            finish(false, true);
            return;
        }
        *event = KVN_EVAL_NORMAL;
        // Once the hold after a switch has run out, every step considers switching.
        if (in.icount >= 0) --in.icount;
        if (in.icount < 0 && switchMethod(n, yh, dsm, pnorm, *steps)) {
            finish(true, true);
            return;
        }
        if (--in.ialth == 0) {
            Selection selection = selectOrderAndStep(n, yh, savf, acor, ewt, dsm, true);
            finish(selection == Selection::DoneAtRmax, true);
            return;
        }
        // Saves this correction for the comparison in selectOrderAndStep at the next accepted
        // step. At the highest order the column belongs to the history and must not be
        // overwritten.
        if (in.ialth == 1 && in.l != in.lmax)
            std::copy(acor, acor + n, yh + static_cast<size_t>(in.lmax - 1) * n);
        finish(false, true);
        return;
    }
}
