/*
 * Drives stoda step by step until the run reaches tout, fails or meets a discontinuity. lsoda
 * validates the call, start fills the first two history columns and picks a first step size, and
 * the loop then handles the outcome of a step in a fixed order: failures, discontinuity, sample
 * times, linear analyses, method switch, arrival at tout. Values inside a step are interpolated
 * from yh, so they must be produced before the next step replaces that history. The Driver and
 * StepState objects persist between calls, so one integration can be in progress at a time and it
 * must begin with istate 1.
 */
#include "explicit/lsoda.h"

#include "explicit/lsodalinear.h"

#include "engine/LAfuncs.h"
#include "engine/discon.h"
#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "engine/linpack.h"
#include "engine/nextnum.h"
#include "engine/results.h"
#include "engine/runparams.h"
#include "engine/userstop.h"
#include "explicit/explicitmodel.h"
#include "explicit/stoda.h"

#include <algorithm>
#include <cmath>

namespace {

using kvn::lsoda::StepState;

constexpr int kRepeatLimit = 5;
constexpr int kTightSteps = 6;
constexpr int kRestartLimit = 20;
// The comparison is strictly greater, so the sixth restart in a row is the first to call
// forcereset.
constexpr int kForcedResetAfter = 5;
// Accepted steps in a row that move t by rounding only before the run counts as stalled.
constexpr int kStallLimit = 500;
// start squares the norm: 1e36 is still finite, while a norm beyond about 1e154 would overflow and
// give a first step of zero.
constexpr double kDerivativeNormCap = 1e18;
// The event code of a call that stopped at a discontinuity.
constexpr int kStoppedAtDiscontinuity = 4;

// What must be remembered from one call to the next. start leaves stalledSteps alone, so a run
// that keeps restarting at almost the same time is still caught by noteProgress.
struct Driver {
    int illegalInputs = 0;
    int repeatedStarts = 0;
    int stepsSinceRestart = 0;
    int consecutiveRestarts = 0;
    int stalledSteps = 0;
    bool started = false; // a history to continue from exists
    bool earlierRevision = false;
};
Driver driver;
bool resetRegistered = false;

// Clearing resetRegistered as well lets the next run register again; the earlier-revision switch
// also goes back to off here.
void resetAtEnd(int, void*) {
    driver = Driver();
    resetRegistered = false;
}

void registerReset() {
    if (resetRegistered) return;
    resetRegistered = true;
    KvncallAtEnd(resetAtEnd, nullptr);
}

// Tests of the form "tout at or past x" allow for rounding in tout, whatever its sign.
double lessRounding(double x) {
    // The absolute value keeps the shift downwards on both sides of zero: 100 becomes 100 - 1e-10
    // and -100 becomes -100 - 1e-10.
    return x - 1e-12 * std::fabs(x);
}

// The count carries over from call to call until one delivers a result or a step failure, which
// clears it.
void illegalInput(int* istate) {
    if (++driver.illegalInputs >= kRepeatLimit) {
        msgprint(stderr, "\n\nRepeated occurrences of illegal input\n\n");
        msgprint(stderr, "\n\nApparent infinite loop. Aborting run.\n\n");
        return;
    }
    *istate = -3;
}

void output(double t, double* y, double* derivatives) {
    int flag = KVN_EVAL_NORMAL;
    outputresults(t, y, derivatives, &flag);
}

// Ends a run whose steps have stopped moving time, which would otherwise go on for ever.
void noteProgress(double from, double to, double h) {
    // Four moves to the next representable number set what still counts as rounding. The target
    // 2|x| + 1 lies above x for either sign and for zero: -3 aims at 7, 0 aims at 1.
    double resolved = from;
    for (int k = 0; k < 4; ++k) resolved = nextnum(resolved, 2.0 * std::fabs(resolved) + 1.0);
    if (to > resolved) {
        driver.stalledSteps = 0;
        return;
    }
    if (++driver.stalledSteps < kStallLimit) return;
    msgprint(stderr,
             "\n\nIntegration stalled at t=%g: %d steps in a row have moved time by rounding "
             "only (step size %g).\n\n",
             to, kStallLimit, h);
    terminaterun(1);
}

// The arguments of one lsoda call, bundled for the helpers. The pointers are borrowed from the
// caller, so a helper that writes through tout, t, istate or event changes the caller's own
// variable.
struct Call {
    int n;
    double* y;
    double* t;
    double* tout;
    double tfinal;
    int itol;
    const double* rtol;
    const double* atol;
    int* istate;
    double* yh;
    double* scratch;
    double* acor;
    double* ewt;
    double* savf;
    int* event;
    double tinc;
    int outdiscon;
    double hmax;
    int* stopflag;
    double* tstop;
};

// Derivative order k = 0 asks intdy for the solution itself. The time must lie within the last
// step, the range the history in yh describes; iflag is not passed on.
void interpolate(const Call& c, double at, double* into) {
    int k = 0, iflag = 0;
    intdy(c.n, &at, &k, c.yh, into, &iflag);
}

// Writes the analyses due up to the given time from interpolated states, overwriting scratch. The
// negated comparison also ends the loop if the due time is not a number.
void dueLinearAnalyses(const Call& c, double upTo) {
    while (LinearAnalysisActive()) {
        double due = NextLinearAnalysisTime(upTo);
        if (!(due <= upTo)) return;
        interpolate(c, due, c.scratch);
        WriteLinearAnalysisLsoda(c.n, due, c.scratch);
    }
}

// The strict comparison leaves a sample that falls exactly on the end of the step to a later step.
// ProcessSampleTimesLsoda does its work before it tests for a further sample, so this check must
// come first.
void processSampleTimes(const Call& c, double from, double to) {
    if (SampleTimeIn(from, to) && GetNextSampleTime() < to)
        ProcessSampleTimesLsoda(c.n, c.yh, c.scratch, to, c.acor, c.tout, c.tinc, c.tfinal);
}

// Runs for istate 1 and 3 only, since a plain continuation keeps the inputs already accepted.
// Tests written as !(x >= 0) also reject NaN, which x < 0 would let through.
bool checkInputs(const Call& c, const SparseMatrix* matrix) {
    int* istate = c.istate;
    if (c.n < 1) {
        msgprint(stderr, "\n\nIllegal number of equations %d\n\n\n", c.n);
        illegalInput(istate);
        return false;
    }
    if (!matrix || matrix->ncols != c.n || matrix->nrows != c.n) {
        msgprint(stderr, "\n\nIllegal iteration matrix for %d equations\n\n", c.n);
        illegalInput(istate);
        return false;
    }
    if (c.itol < 1 || c.itol > 4) {
        msgprint(stderr, "\n\nIllegal itol=%d\n\n", c.itol);
        illegalInput(istate);
        return false;
    }
    // itol says which tolerances are arrays: 1 neither, 2 atol only, 3 rtol only, 4 both. Reading
    // n entries of a scalar tolerance would run past its end.
    const int rtolCount = c.itol <= 2 ? 1 : c.n;
    const int atolCount = c.itol == 1 || c.itol == 3 ? 1 : c.n;
    for (int i = 0; i < rtolCount; ++i) {
        if (!(c.rtol[i] >= 0.0)) {
            msgprint(stderr, "\n\nIllegal rtol(%d)=%g\n\n", i, c.rtol[i]);
            illegalInput(istate);
            return false;
        }
    }
    for (int i = 0; i < atolCount; ++i) {
        if (!(c.atol[i] >= 0.0)) {
            msgprint(stderr, "\n\nIllegal atol(%d)=%g\n\n", i, c.atol[i]);
            illegalInput(istate);
            return false;
        }
    }
    // Time runs forwards only; the rest of the driver relies on tout not lying before t.
    if (!(std::isfinite(*c.t) && std::isfinite(*c.tout) && *c.tout >= *c.t)) {
        msgprint(stderr, "\n\nIllegal tout=%g for t=%g\n\n", *c.tout, *c.t);
        illegalInput(istate);
        return false;
    }
    if (!(c.hmax > 0.0)) {
        msgprint(stderr, "\n\nIllegal hmax=%g\n\n", c.hmax);
        illegalInput(istate);
        return false;
    }
    return true;
}

// A fresh start at t. Returns false when the call is complete already: the final time lies
// within rounding of t.
bool start(const Call& c, StepState& s) {
    const int n = c.n;
    s.uround = dmacheps();
    s.srur = std::sqrt(s.uround);
    s.tn = *c.t;
    s.tsw = *c.t;
    s.maxord = kvn::lsoda::kAdamsMaxOrder;
    s.jstart = 0;
    s.nst = 0;
    s.hu = 0.0;
    s.nqu = 0;
    s.mused = 0;
    s.miter = 0;
    s.meth = 1;
    s.nq = 1;
    // The next step thus counts as number 1, which is how locateDiscontinuity recognises a
    // discontinuity met straight after a restart.
    driver.stepsSinceRestart = 0;
    int flag = KVN_EVAL_NORMAL;
    // The derivatives go into the second history column unscaled; they are multiplied by the step
    // size once it is known.
    kvnExplicitEquations(c.yh + n, c.y, *c.t, &flag);
    std::copy(c.y, c.y + n, c.yh);
    s.h = 1.0;
    ewset(n, c.itol, c.rtol, c.atol, c.yh, c.ewt, 1);

    // An output time within rounding of t is output from the states at t.
    bool atFinalTime = false;
    // The gap must be at least twice the unit rounding of the larger time. With an uround of 1e-16
    // and t = 1000, an output time closer than 2e-13 counts as being at t.
    auto tooClose = [&] {
        double w0 = std::max(std::fabs(*c.t), std::fabs(*c.tout));
        return 2.0 * s.uround * w0 > std::fabs(*c.tout - *c.t);
    };
    while (tooClose()) {
        if (*c.tout >= c.tfinal) {
            atFinalTime = true;
            break;
        }
        output(*c.tout, c.y, c.acor);
        *c.tout = kvnNextOutputTime(*c.tout, c.tinc);
        *c.tout = std::min(*c.tout, c.tfinal);
    }

    // The tolerance for the first step is the largest rtol. If that is zero it becomes the largest
    // atol/|y| over the nonzero states, so atol 1e-6 with y = 0.01 gives 1e-4.
    double tol = c.rtol[0];
    if (c.itol > 2)
        for (int i = 1; i < n; ++i) tol = std::max(tol, c.rtol[i]);
    if (tol <= 0.0) {
        for (int i = 0; i < n; ++i) {
            double atoli = c.atol[c.itol == 2 || c.itol == 4 ? i : 0];
            double ayi = std::fabs(c.y[i]);
            if (ayi != 0.0) tol = std::max(tol, atoli / ayi);
        }
    }
    // Keeps tol positive for the divisions below, even when all tolerances are zero, and no looser
    // than 0.001.
    tol = std::max(tol, 100.0 * s.uround);
    tol = std::min(tol, 0.001);
    double sum = vmnorm(n, c.yh + n, c.ewt);
    // Negated so that a NaN norm is replaced by the cap too.
    if (!(sum <= kDerivativeNormCap)) sum = kDerivativeNormCap;
    // The larger time sets the scale when the derivatives are small: with tol = 0.001, w0 = 1 and
    // sum = 0 the formula gives 1/sqrt(1000), about 0.032. Large derivatives shrink the step
    // further.
    double w0 = std::max(std::fabs(*c.t), std::fabs(*c.tout));
    // Rounded as the published formula is: every later step follows from this one.
    double h0 = 1.0 / std::sqrt(tol * (sum * sum) + 1.0 / (tol * w0 * w0));
    // At the final time the gap is practically zero and would make the step vanish, so it is not
    // used as a limit there.
    if (!atFinalTime) h0 = std::min(h0, std::fabs(*c.tout - *c.t));
    h0 = std::min(h0, c.hmax);
    s.h = h0;
    // The history holds h times the derivative in its second column, so it must be scaled by the
    // same h0 that is stored in s.h.
    for (int i = 0; i < n; ++i) c.yh[n + i] *= h0;
    if (!atFinalTime) return true;
    *c.t = *c.tout;
    *c.istate = 2;
    driver.illegalInputs = 0;
    return false;
}

// Hands back the last solution held, the first history column at tn, so the caller sees where the
// run broke down rather than the tout it asked for.
void failure(const Call& c, const StepState& s, int code) {
    std::copy(c.yh, c.yh + c.n, c.y);
    *c.t = s.tn;
    *c.istate = code;
    driver.illegalInputs = 0;
}

// The integrator may already be beyond this time; tn and the history stay as they are, so a call
// with istate 2 carries on from there.
void finishAt(const Call& c, double at) {
    interpolate(c, at, c.y);
    *c.t = at;
    *c.istate = 2;
    driver.illegalInputs = 0;
}

// The accepted step from tstart to tn raised a discontinuity in its check evaluation: find
// where, output what lies before it, and stop just after it.
void locateDiscontinuity(const Call& c, StepState& s, double tstart, int copyeval) {
    const double tn = s.tn;
    // Direction targets for nextnum. The added 0.1 keeps them apart from the time itself when tn
    // is zero.
    const double below = -(2.0 * std::fabs(tn) + 0.1);
    const double above = 2.0 * std::fabs(tn) + 0.1;
    const int raised = *c.event;
    if (copyeval) {
        interpolate(c, tstart, c.y);
        int flag = KVN_EVAL_INITIALISING;
        kvn::lsoda::evalfunc(c.scratch, c.y, tstart, &flag);
    }
    // A smooth time discontinuity is located as a time discontinuity at its own time.
    const bool smooth = raised == KVN_DISCON_SMOOTH_TIME;
    // The search keeps the discontinuity between tlo and thi: the check evaluation is quiet at tlo
    // and raises it at thi. Output before the event uses tlo.
    double tlo = tstart, thi = tn;
    bool bisect = true;
    if (raised == KVN_DISCON_TIME || smooth) {
        double td = smooth ? GetTimeSmoothDiscon() : GetTimeDiscon();
        interpolate(c, td, c.y);
        // A state discontinuity may hide in front of the time event, so the model is checked one
        // representable number before td. If it reports one, the search runs from tstart to td
        // instead.
        double justBefore = nextnum(td, below);
        SetEvalTime(justBefore);
        int flag = KVN_EVAL_CHECK;
        kvn::lsoda::evalfunc(c.savf, c.y, justBefore, &flag);
        if (flag >= KVN_DISCON) {
            thi = td; // a state discontinuity lies before the time event
        } else {
            tlo = td;
            // The time of the event is known, so no bisection is needed: the bracket is td and the
            // next number above it.
            thi = nextnum(td, above);
            bisect = false;
        }
    } else {
        // A state discontinuity in the first step after a restart adds to the count of fruitless
        // restarts: from the sixth forcereset is called, and the twentieth ends the run. A longer
        // stretch between two events clears the count.
        if (driver.stepsSinceRestart == 1) {
            ++driver.consecutiveRestarts;
            if (driver.consecutiveRestarts > kForcedResetAfter) forcereset();
            if (driver.consecutiveRestarts == kRestartLimit) {
                msgprint(stderr, "\n\nThere have been 20 consecutive restarts.\n");
                printdiscmsgs(1);
                terminaterun(1);
            }
        } else {
            unforcereset();
            driver.consecutiveRestarts = 0;
        }
        driver.stepsSinceRestart = 0;
    }
    while (bisect) {
        // Dividing by slightly less than 2 puts tm just above the middle. Once tlo and thi are
        // neighbouring numbers it rounds up to thi, and the test below ends the search.
        double tm = tlo + (thi - tlo) / 1.99999;
        if (tm <= tlo || tm >= thi) break;
        interpolate(c, tm, c.y);
        int flag = KVN_EVAL_CHECK;
        kvn::lsoda::evalfunc(c.savf, c.y, tm, &flag);
        if (flag == KVN_EVAL_CHECK) {
            // The event lies later than tm, so the lower end moves up; otherwise thi moves down to
            // the earliest time known to raise it.
            undropdiscmsg();
            tlo = tm;
        } else {
            thi = tm;
        }
    }
    // Beyond the final time the discontinuity belongs to no later part of the run.
    if (tlo >= c.tfinal && *c.tout <= tlo) {
        *c.event = KVN_EVAL_NORMAL;
        // The requested time lies before the event, so the call ends like an undisturbed one, with
        // the event code put back to normal.
        finishAt(c, *c.tout);
        return;
    }
    *c.t = tlo;
    // Only samples up to the event are processed; the part of the step behind it is thrown away.
    processSampleTimes(c, tstart, tlo);
    if (*c.t >= *c.tout) {
        // The first pass is due already, since t has reached tout. Comparing with thi means that
        // an output time which coincides with the event is still written from the states before
        // it. With outputs 0.1 apart from 0.1 and an event at 0.25, 0.1 and 0.2 are written and
        // tout is left at 0.3.
        do {
            interpolate(c, *c.tout, c.scratch);
            if (lessRounding(*c.tout) <= c.tfinal) output(*c.tout, c.scratch, c.acor);
            *c.tout = kvnNextOutputTime(*c.tout, c.tinc);
        } while (lessRounding(*c.tout) < thi);
    }
    if (c.outdiscon) {
        // Gives the point just before the jump; the call itself ends at stopAt, normally just
        // after it.
        double at = std::min(*c.t, c.tfinal);
        interpolate(c, at, c.scratch);
        output(at, c.scratch, c.acor);
    }
    dueLinearAnalyses(c, *c.t);
    // The earlier revision stops at a smooth time discontinuity itself.
    double stopAt = smooth && driver.earlierRevision ? tlo : thi;
    *c.stopflag = smooth ? 1 : 0;
    *c.tstop = stopAt;
    // Events that follow one another within a few representable numbers count as stalled too, so
    // an endless chain of them ends the run.
    noteProgress(tstart, stopAt, s.h);
    finishAt(c, stopAt);
    *c.event = kStoppedAtDiscontinuity;
}

} // namespace

// Registering first makes sure the setting is dropped at the end of the run, so it has to be made
// anew for the next one.
extern "C" void kvnSetLsodaEarlierRevision(int earlier) {
    registerReset();
    driver.earlierRevision = earlier != 0;
}

extern "C" void lsoda(SparseMatrix* matrix, const int* n, double* y, double* t, double* tout,
                      const double* tfinal, const double* tresume, const int* itol,
                      const double* rtol, const double* atol, int* istate, double* yh,
                      double* scratch, double* acor, double* ewt, double* savf, int* adams,
                      int* bdf, int* steps, double* smallest, double* largest, int* event,
                      const double* tinc, const int* outdiscon, const double* hmax,
                      int* methodrequest, int* hold, int* spare, int copyeval, int* stopflag,
                      double* tstop) {
    // Smooth time discontinuities are located at their own time, so no resume time is used.
    (void)tresume;
    registerReset();
    // Continuing needs a history: after a start that never completed there is none.
    if (*istate < 1 || *istate > 3 || (*istate != 1 && !driver.started)) {
        msgprint(stderr, "\n\nIllegal value of istate %d\n\n", *istate);
        illegalInput(istate);
        return;
    }
    // A start without any distance to cover does nothing and leaves istate at 1, so a caller that
    // keeps asking would loop; the fifth such call in a row gets -3.
    if (*istate == 1 && *tout == *t) {
        if (++driver.repeatedStarts >= kRepeatLimit) {
            msgprint(stderr, "\n\nRepeated calls with istate=1 and t=%g\n\n", *t);
            msgprint(stderr, "\n\nApparent infinite loop. Aborting run.\n\n");
            *istate = -3;
        }
        return;
    }
    driver.repeatedStarts = 0;
    // Cleared before the inputs are checked, so a rejected start cannot be followed by a
    // continuation on an old history.
    if (*istate == 1) driver.started = false;
    // Filled by position, and many fields are plain double pointers: a swapped pair would compile,
    // so the order must follow the fields of Call.
    Call c{*n,      y,    t,   tout, *tfinal, *itol, rtol,       atol,  istate,   yh,
           scratch, acor, ewt, savf, event,   *tinc, *outdiscon, *hmax, stopflag, tstop};
    StepState& s = kvn::lsoda::stepState();
    if (*istate != 2) {
        if (!checkInputs(c, matrix)) return;
        kvn::lsoda::setEvaluation(copyeval, c.n);
    }
    if (*istate == 1) {
        bool stepping = start(c, s);
        driver.started = true;
        if (!stepping) return;
    } else {
        // A jstart of -1 tells stoda that inputs have changed while the history remains usable.
        if (*istate == 3) s.jstart = -1;
        // The last step often overshoots tout, so the next request may lie inside it; it is then
        // answered by interpolation without a new step.
        if ((s.tn - *tout) * s.h >= 0.0) {
            int k = 0, iflag = 0;
            intdy(c.n, tout, &k, yh, y, &iflag);
            if (iflag != 0) {
                msgprint(stderr, "\n\nTrouble with intdy, for tout=%g\n\n", *tout);
                illegalInput(istate);
                return;
            }
            *t = *tout;
            *istate = 2;
            driver.illegalInputs = 0;
            return;
        }
    }

    for (;;) {
        // The last argument is true for the first six steps after a restart, counts 0 to 5.
        ewset(c.n, c.itol, rtol, atol, yh, ewt, driver.stepsSinceRestart < kTightSteps);
        // Estimates how much of the allowed error rounding in the solution alone would use up.
        // Above one per cent the tolerances ask for more than the arithmetic can give.
        double tolsf = s.uround * vmnorm(c.n, yh, ewt);
        if (tolsf > 0.01) {
            msgprint(stderr, "\n\nAt start of problem too much accuracy is requested.\n\n");
            illegalInput(istate);
            return;
        }
        SetStepStart(s.tn);
        double tstart = s.tn;
        stoda(matrix, n, y, yh, ewt, savf, acor, scratch, &tstart, hmax, methodrequest, hold, event,
              steps);
        *spare = 0;
        // A step that failed counts as well; its order and size are those of the last
        // accepted one, and before any there are none.
        if (s.mused != 0) {
            if (s.hu > *largest) *largest = s.hu;
            if (s.hu < *smallest) *smallest = s.hu;
            (s.mused == 1 ? adams : bdf)[s.nqu - 1] += 1;
        }
        ++*steps;
        if (++driver.stepsSinceRestart > 1) driver.consecutiveRestarts = 0;
        // Calls writeerrcounts after steps 1, 1001, 2001 and so on, as steps has just been
        // incremented.
        if ((*steps - 1) % 1000 == 0) writeerrcounts(0);
        // Panic and the two kflag failures are dealt with before the event code, because locating
        // a discontinuity needs an accepted step to interpolate in.
        if (s.panic) {
            printlastdiscmsg(stderr);
            msgprint(stderr, "at t=%g.\nThe integrator indicates that there is a ", s.tn);
            msgprint(stderr, "problem with panic step reductions.\n\n");
            msgprint(stderr, "With Korvan submodels, this normally means that ");
            msgprint(stderr, "a value (such as a pressure or temperature) has ");
            msgprint(stderr, "reached a physically impossible value.\n\n");
            msgprint(stderr, "Try the Cautious option and/or a severe reduction ");
            msgprint(stderr, "in the maximum step size. Currently the step size ");
            msgprint(stderr, "used is %g.\n\n", s.h);
            failure(c, s, -8);
            return;
        }
        if (s.kflag == -1) {
            msgprint(stderr,
                     "At t=%g and step size %g, the error test has failed repeatedly or with "
                     "h=hmin\n\n",
                     s.tn, s.h);
            failure(c, s, -4);
            return;
        }
        if (s.kflag == -2) {
            msgprint(stderr,
                     "At t=%g and step size %g, the corrector repeated failed to converge or "
                     "with h=hmin\n\n",
                     s.tn, s.h);
            failure(c, s, -5);
            return;
        }
        // Must come before the sample times and linear analyses below, which would otherwise be
        // processed up to tn, past the discontinuity.
        if (*event > KVN_EVAL_CHECK) {
            locateDiscontinuity(c, s, tstart, copyeval);
            return;
        }
        noteProgress(tstart, s.tn, s.hu);
        kvnHonourStop();
        processSampleTimes(c, tstart, s.tn);
        dueLinearAnalyses(c, s.tn);
        // stoda has chosen the other method for the next step. The order limit has to change with
        // it, and jstart = -1 makes stoda take up the new settings.
        if (s.meth != s.mused) {
            s.tsw = s.tn;
            s.maxord = s.meth == 2 ? kvn::lsoda::kBdfMaxOrder : kvn::lsoda::kAdamsMaxOrder;
            s.jstart = -1;
            ++s.switches;
        }
        // Until tout is reached the loop goes on; the step may end beyond it, and the answer is
        // then interpolated back.
        if ((s.tn - *tout) * s.h >= 0.0) {
            finishAt(c, *tout);
            return;
        }
    }
}
