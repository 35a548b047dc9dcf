#include "explicit/fixedstep.h"

#include "explicit/explicitmodel.h"

#include "kvnutils.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

int adamsSteps = 0;
bool rkFirstCall = true;
int inStage = 0;
int rkVariant = 0;

void resetState(int, void*) {
    adamsSteps = 0;
    rkFirstCall = true;
    inStage = 0;
}
bool resetRegistered = false;

// Each evaluation lets submodels decide afresh: there is no discontinuity handling here,
// and a flag raised by one evaluation must not lock the branches of the next.
void evaluate(double* dy, double* y, double t) {
    int flag = KVN_EVAL_INITIALISING;
    kvnExplicitEquations(dy, y, t, &flag);
}

double* column(double* k, int n, int j) {
    return k + static_cast<size_t>(j) * n;
}

const double kAdams[4][4] = {{1.0, 0, 0, 0},
                             {1.5, -0.5, 0, 0},
                             {23.0 / 12.0, -16.0 / 12.0, 5.0 / 12.0, 0},
                             {55.0 / 24.0, -59.0 / 24.0, 37.0 / 24.0, -9.0 / 24.0}};

// Two times are the same point of the step grid when they lie within a ten-billionth of a
// step, or within the rounding that times of their size carry: the stored interval is ten
// roundoffs longer than the one asked for, and a long run adds that up over its intervals.
bool sameGridPoint(double later, double t, double start, double h) {
    const double rounding = 32.0 * DBL_EPSILON * (std::fabs(start) + std::fabs(later));
    return later - t < 1e-10 * h + std::min(rounding, 0.25 * h);
}

// The output times, the start plus whole intervals: counted, not summed, since a sum of many
// intervals drifts off the step grid by more than the output test allows.
struct OutputTimes {
    double start;    // the run's start, on the step grid
    double h;        // the step
    double interval; // the fitted communication interval
    double base;     // the time the intervals are counted from
    double count;    // whole intervals from the base
    double time;     // base + count intervals

    // A changed interval counts on from the output time reached.
    void refit(double fitted) {
        if (fitted == interval) return;
        base = time;
        count = 0.0;
        interval = fitted;
    }

    // The first output time that t has not reached; the count jumps to it at once, since an
    // interval far below the step takes many intervals a step.
    void advancePast(double t) {
        count = std::max(count + 1.0, std::floor((t - base) / interval));
        time = base + count * interval;
        while (time <= t || sameGridPoint(time, t, start, h)) {
            double moved = base + (count + 1.0) * interval;
            if (!(moved > time)) moved = kvnNextOutputTime(time, interval);
            count += 1.0;
            time = moved;
        }
    }
};

void registerReset() {
    if (resetRegistered) return;
    resetRegistered = true;
    KvncallAtEnd(
        [](int code, void* arg) {
            resetState(code, arg);
            resetRegistered = false;
        },
        nullptr);
}

} // namespace

extern "C" double fitcomminterval(double h, double interval) {
    double c = getcomminterval();
    if (c == interval) return c;
    double r = c / h;
    double f = r - std::floor(r);
    if (f > 0.999999) return c * 0.99999999;
    if (f > 1e-6) return std::ceil(r) * h;
    return c;
}

extern "C" void fixedstepwarning(double h, double interval) {
    msgprint(stdout, "\n\nFixed step integration:\n");
    msgprint(stdout, "   The step size (%g) is not an integer submultiple\n", h);
    msgprint(stdout, "   of the communication interval (%g).\n", interval);
    msgprint(stdout, "   Output will occur at the next integration step after\n");
    msgprint(stdout, "   the communication time.\n\n");
}

extern "C" int setrkvariant(int variant) {
    rkVariant = variant;
    return variant;
}

extern "C" int getrkvariant(void) {
    return rkVariant;
}
extern "C" int inrkstep(void) {
    return inStage;
}

extern "C" void abstep(int n, int order, double* t, double h, double* y, double* k) {
    registerReset();
    adamsSteps += 1;
    int p = order < adamsSteps ? order : adamsSteps;
    if (adamsSteps == 1) evaluate(column(k, n, 0), y, *t);
    int formula = p >= 4 ? 4 : p;
    for (int j = 0; j < formula; ++j) {
        const double* col = column(k, n, j);
        double factor = h * kAdams[formula - 1][j];
        for (int i = 0; i < n; ++i) y[i] += factor * col[i];
    }
    if (order > 1) {
        int kept = p < order - 1 ? p : order - 1;
        for (int j = kept; j >= 1; --j) {
            double* to = column(k, n, j);
            const double* from = column(k, n, j - 1);
            for (int i = 0; i < n; ++i) to[i] = from[i];
        }
    }
    *t += h;
}

extern "C" void rkstep(int n, int order, double* t, double h, double* y, double* k) {
    registerReset();
    if (rkFirstCall) {
        evaluate(column(k, n, 0), y, *t);
        rkFirstCall = false;
    }
    const bool second = rkVariant != 0;
    double* stage = column(k, n, order);
    double* k0 = column(k, n, 0);
    double* k1 = column(k, n, 1);
    double* k2 = column(k, n, 2);
    double* k3 = column(k, n, 3);
    // Stage state y + factor h (from), its derivative into `into` at t + c h.
    auto stageAt = [&](const double* from, double factor, double c, double* into) {
        for (int i = 0; i < n; ++i) stage[i] = y[i] + factor * h * from[i];
        evaluate(into, stage, *t + c * h);
    };
    inStage = 1;
    if (order == 1) {
        for (int i = 0; i < n; ++i) y[i] += h * k0[i];
    } else if (order == 2) {
        if (second) {
            stageAt(k0, 1.0, 1.0, k1);
            for (int i = 0; i < n; ++i) y[i] += h * 0.5 * (k0[i] + k1[i]);
        } else {
            stageAt(k0, 0.5, 0.5, k1);
            for (int i = 0; i < n; ++i) y[i] += h * k1[i];
        }
    } else if (order == 3) {
        if (second) {
            stageAt(k0, 0.5, 0.5, k1);
            stageAt(k1, 0.75, 0.75, k2);
            for (int i = 0; i < n; ++i) y[i] += h * (2.0 * k0[i] + 3.0 * k1[i] + 4.0 * k2[i]) / 9.0;
        } else {
            stageAt(k0, 1.0 / 3.0, 1.0 / 3.0, k1);
            stageAt(k1, 2.0 / 3.0, 2.0 / 3.0, k2);
            for (int i = 0; i < n; ++i) y[i] += h * (0.25 * k0[i] + 0.75 * k2[i]);
        }
    } else {
        stageAt(k0, 0.5, 0.5, k1);
        stageAt(k1, 0.5, 0.5, k2);
        stageAt(k2, 1.0, 1.0, k3);
        // The default set keeps the weights stored results rely on.
        const double w0 = second ? 1.0 / 6.0 : 1.0 / 8.0;
        const double w1 = second ? 1.0 / 3.0 : 3.0 / 8.0;
        for (int i = 0; i < n; ++i) y[i] += h * (w0 * k0[i] + w1 * k1[i] + w1 * k2[i] + w0 * k3[i]);
    }
    inStage = 0;
    *t += h;
}

extern "C" int FixedStepIntegrate(int n, double t, double tfinal, double tinc, double* y, double* k,
                                  int method, int order, double h) {
    timer(0);
    kvnRequirePositiveInterval(tinc);
    kvnRequirePositiveInterval(getcomminterval());
    double ratio = tinc / h;
    double fraction = ratio - std::floor(ratio);
    if (h > tinc || (fraction > 1e-6 && fraction <= 0.999999)) fixedstepwarning(h, tinc);
    if (kvn::linearAnalysisDueBy(tfinal))
        msgprint(stderr, "\nWarning: the fixed-step integrators make no linear analysis.\n");
    // No step used yet. Every step is the fixed step, the last one too: it passes a final time
    // that is no whole number of steps rather than being shortened to it.
    int* discontinuities;
    int *adams, *bdf;
    double *largest, *smallest;
    getrunstatsptrs(&discontinuities, &adams, &bdf, &largest, &smallest);
    *largest = -1e30;
    *smallest = 1e30;
    int flag = KVN_EVAL_INITIALISING;
    outputresults(t, y, k, &flag);
    const double start = t;
    tinc = fitcomminterval(h, tinc);
    OutputTimes outputs{start, h, tinc, start, 0.0, start};
    outputs.advancePast(t);
    double next = std::min(outputs.time, tfinal);
    double steps = 0.0;
    while (t <= tfinal && !sameGridPoint(tfinal, t, start, h)) {
        double stepped = start + (steps + 1.0) * h;
        // A step below the spacing of doubles at t would repeat this point for ever.
        if (!(stepped > t)) {
            msgprint(stderr, "\n\nThe fixed step size %g no longer moves the time %g.\n\n", h, t);
            terminaterun(1);
        }
        if (method == 1)
            abstep(n, order, &t, h, y, k);
        else
            rkstep(n, order, &t, h, y, k);
        kvnCountFixedStep(h);
        steps += 1.0;
        t = stepped;
        if (next <= t || sameGridPoint(next, t, start, h)) {
            // The last record lies at the final time itself, not a rounding away from it; a
            // final time that is no whole number of steps is passed, and the record lies at
            // the step's own time.
            if (next == tfinal && sameGridPoint(tfinal, t, start, h) &&
                sameGridPoint(t, tfinal, start, h))
                t = tfinal;
            setmonitorstatus();
            evaluate(k, y, t);
            clearmonitorstatus();
            kvnRequireFiniteStates(t, y, k);
            storeresults(t);
            outputs.refit(fitcomminterval(h, outputs.interval));
            outputs.advancePast(t);
            next = std::min(outputs.time, tfinal);
        } else {
            evaluate(k, y, t);
        }
    }
    return 1;
}
