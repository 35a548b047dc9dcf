#include "engine/DIntegrate.h"

#include "engine/discon.h"
#include "kvnutils.h"

#include <algorithm>
#include <cmath>
#include <vector>

// A stand-in driver until the DAE integrator is in place: small explicit Euler steps for the
// explicit states, a fixed-point pass for the implicit variables, a check evaluation after
// each step, a stop at each discontinuity and a record at each communication time.
namespace {

const KvnModelArrays& model() {
    return *kvnModelArrays();
}

void evaluate(double t, double* y, double* yp, double* delta, int* flag) {
    model().evaluate(t, y, yp, delta, flag);
}

// Derivatives of the explicit states and consistent implicit variables at (t, y).
void settle(double t, double* y, double* yp, int nexplicit, int nstates, int flagValue) {
    std::vector<double> delta(static_cast<size_t>(nstates));
    for (int pass = 0; pass < 4; ++pass) {
        for (int i = 0; i < nstates; ++i) yp[i] = 0.0;
        int flag = flagValue;
        evaluate(t, y, yp, delta.data(), &flag);
        for (int i = 0; i < nexplicit; ++i) yp[i] = delta[i];
        for (int i = nexplicit; i < nstates; ++i) y[i] += delta[i];
        flagValue = KVN_EVAL_NORMAL;
    }
}

} // namespace

extern "C" int DIntegrate(int nexplicit, double startTime, double finalTime, double interval,
                          double* y, double* yp, double maximumStep, int nstates, int*, double,
                          double, double, int outputAtDiscontinuities, int, int, int, int,
                          int monitorMode, int, int*) {
    int *discontinuities, *adams, *bdf;
    double *maxUsed, *minUsed;
    getrunstatsptrs(&discontinuities, &adams, &bdf, &maxUsed, &minUsed);
    if (isfirstcall()) {
        adams[0] = -1;
        *discontinuities = 0;
        *minUsed = 1e30;
        *maxUsed = -1e30;
    }
    timer(0);
    double t = startTime;
    settle(t, y, yp, nexplicit, nstates, KVN_EVAL_INITIALISING);
    int flag = KVN_EVAL_NORMAL;
    outputresults(t, y, yp, &flag);
    if (!isdynrun()) return 1;
    double h = std::min(interval / 100.0, maximumStep);
    double nextOutput = t + getcomminterval();
    std::vector<double> delta(static_cast<size_t>(nstates));
    std::vector<double> saved(static_cast<size_t>(nstates));
    while (t < finalTime) {
        SetStepStart(t);
        double step = std::min({h, nextOutput - t, finalTime - t});
        if (GetNextTimeEvent() > t) step = std::min(step, GetNextTimeEvent() - t);
        if (nextOutput - (t + step) < 1e-9 * interval) step = nextOutput - t;
        std::copy(y, y + nstates, saved.begin());
        for (int i = 0; i < nexplicit; ++i) y[i] += step * yp[i];
        double tNew = t + step;
        int check = KVN_EVAL_CHECK;
        std::fill(delta.begin(), delta.end(), 0.0);
        evaluate(tNew, y, yp, delta.data(), &check);
        bdf[0] += 1;
        *maxUsed = std::max(*maxUsed, step);
        *minUsed = std::min(*minUsed, step);
        t = tNew;
        if (check >= KVN_DISCON) {
            *discontinuities += 1;
            if (outputAtDiscontinuities) {
                flag = KVN_EVAL_NORMAL;
                outputresults(t, y, yp, &flag);
                if (monitorMode != 2) printlastdiscmsg(stdout);
            }
            settle(t, y, yp, nexplicit, nstates, KVN_EVAL_INITIALISING);
        } else {
            settle(t, y, yp, nexplicit, nstates, KVN_EVAL_NORMAL);
        }
        if (t >= nextOutput - 1e-12 * std::fabs(nextOutput) || t >= finalTime) {
            flag = KVN_EVAL_NORMAL;
            outputresults(t, y, yp, &flag);
            nextOutput += getcomminterval();
            if (nextOutput > finalTime || finalTime - nextOutput < 1e-4 * interval)
                nextOutput = finalTime;
        }
    }
    return 1;
}
