/*
 * Gathers the counts and step sizes of a run in one static record, prints them as a statistics
 * block and hands them out singly. Integrators feed the record through the counting functions or
 * write into it directly through the pointers from getrunstatsptrs. Totals are summed from the
 * counts per order on demand, so there is no stored total to keep in step. Marker values stand for
 * absent data: -1 in the first Adams entry, and -1e30 with 1e30 for the step limits.
 */
#include "engine/writerunstats.h"

#include "engine/dmessage.h"
#include "engine/results.h"

#include <climits>
#include <cmath>

namespace {

constexpr int kAdamsOrders = 12;
constexpr int kBdfOrders = 5;
// Start values that the first ordinary step size replaces in both comparisons; while both still
// stand, no step sizes are printed.
constexpr double kNoMaximum = -1e30;
constexpr double kNoMinimum = 1e30;

struct Counters {
    int functions = 0;
    int jacobians = 0;
    int discontinuities = 0;
    int adams[kAdamsOrders] = {};
    int bdf[kBdfOrders] = {};
    // Steps of the fixed-step integrators; a long run at a small step takes more than an
    // int holds.
    long long fixedSteps = 0;
    double maximumStep = 0.0;
    double minimumStep = 0.0;
    // These three are kept by setlaststep, apart from the limits above; here 0.0 means that no
    // step has been seen.
    double lastStep = 0.0;
    double largestStep = 0.0;
    double smallestStep = 0.0;
};
Counters stats;

// A first entry of -1 disowns the whole table. Ask here before summing or copying it, or the
// marker would be counted as a step.
bool madeAdamsSteps() {
    return stats.adams[0] != -1;
}

int adamsTotal() {
    if (!madeAdamsSteps()) return 0;
    int total = 0;
    for (int count : stats.adams) total += count;
    return total;
}

int bdfTotal() {
    int total = 0;
    for (int count : stats.bdf) total += count;
    return total;
}

long long successfulSteps() {
    // Widening the first total makes the whole addition long long, so adding the two int totals
    // cannot overflow.
    return static_cast<long long>(adamsTotal()) + bdfTotal() + stats.fixedSteps;
}

bool stepsRecorded() {
    return stats.maximumStep != kNoMaximum || stats.minimumStep != kNoMinimum;
}

// A zero step gives 0.0 instead of minus infinity, so a result of 0 means either no step or a step
// of 1; 0.001 gives -3.
double logStep(double h, bool positiveOnly) {
    if (h == 0.0) return 0.0;
    if (positiveOnly && !(h > 0.0)) return 0.0;
    return std::log10(h);
}

} // namespace

extern "C" void countfunction(void) {
    ++stats.functions;
}
extern "C" void uncountfunction(void) {
    --stats.functions;
}
extern "C" void countjacobian(void) {
    ++stats.jacobians;
}

// The pointers lead into the static record. They stay valid after resetrunstats, which assigns the
// record in place.
extern "C" void getrunstatsptrs(int** discontinuities, int** adamsOrders, int** bdfOrders,
                                double** maximumStep, double** minimumStep) {
    *discontinuities = &stats.discontinuities;
    *adamsOrders = stats.adams;
    *bdfOrders = stats.bdf;
    *maximumStep = &stats.maximumStep;
    *minimumStep = &stats.minimumStep;
}

extern "C" void setlaststep(double h) {
    stats.lastStep = h;
    // The first step sets both extremes: 0.01 followed by 0.1 leaves 0.01 as the smallest and 0.1
    // as the largest.
    if (stats.largestStep == 0.0 || h > stats.largestStep) stats.largestStep = h;
    if (stats.smallestStep == 0.0 || h < stats.smallestStep) stats.smallestStep = h;
}

// Needs the markers in the limits beforehand: a first step of 0.01 then becomes both maximum and
// minimum, whereas a minimum starting at 0.0 would stay there.
extern "C" void kvnCountFixedStep(double h) {
    ++stats.fixedSteps;
    if (h > stats.maximumStep) stats.maximumStep = h;
    if (h < stats.minimumStep) stats.minimumStep = h;
}

extern "C" void writerunstats(void) {
    msgprint(stdout, "\n\n----------------------- Run statistics -----------------------\n");
    msgprint(stdout, "\nNumber of function evaluations  %d\n", stats.functions);
    msgprint(stdout, "Number of Jacobian evaluations  %d\n\n", stats.jacobians);
    if (madeAdamsSteps()) {
        for (int order = 1; order <= kAdamsOrders; ++order) {
            if (stats.adams[order - 1] != 0)
                msgprint(stdout, "Number of Adams steps order %d  %d\n", order,
                         stats.adams[order - 1]);
        }
        msgprint(stdout, "Total number of Adams steps is %d\n\n", adamsTotal());
    }
    for (int order = 1; order <= kBdfOrders; ++order) {
        if (stats.bdf[order - 1] != 0)
            msgprint(stdout, "Number of BDF steps order %d   %d\n", order, stats.bdf[order - 1]);
    }
    msgprint(stdout, "Total number of BDF steps is  %d\n\n", bdfTotal());
    msgprint(stdout, "Total number of successful steps   %lld\n", successfulSteps());
    if (stepsRecorded()) {
        msgprint(stdout, "Maximum integration step used      %g\n", stats.maximumStep);
        msgprint(stdout, "Minimum integration step used      %g\n", stats.minimumStep);
    }
    msgprint(stdout, "Discontinuities processed          %d\n", stats.discontinuities);
    writeerrcounts(1);
    if (stepsRecorded()) printerrcounts();
    msgprint(stdout, "\n\n--------------------------------------------------------------\n");
}

extern "C" int getfunctioncount(void) {
    return stats.functions;
}
extern "C" int getjacobiancount(void) {
    return stats.jacobians;
}
extern "C" int getstepcount(void) {
    long long steps = successfulSteps();
    // The sum may exceed an int, so it is capped at INT_MAX rather than wrapped.
    return steps > INT_MAX ? INT_MAX : static_cast<int>(steps);
}
extern "C" int getdiscontinuitycount(void) {
    return stats.discontinuities;
}

extern "C" void getadamsorders(double* orders) {
    for (int i = 0; i < kAdamsOrders; ++i) orders[i] = madeAdamsSteps() ? stats.adams[i] : 0.0;
}

extern "C" void getbdforders(double* orders) {
    for (int i = 0; i < kBdfOrders; ++i) orders[i] = stats.bdf[i];
}

extern "C" double getlogsteplast(void) {
    return logStep(stats.lastStep, false);
}
extern "C" double getlogstepmin(void) {
    return logStep(stats.smallestStep, true);
}
extern "C" double getlogstepmax(void) {
    return logStep(stats.largestStep, true);
}

extern "C" void resetrunstats(void) {
    stats = Counters{};
    // Must follow the assignment, whose default limits of 0.0 would pass for recorded steps in
    // stepsRecorded.
    stats.maximumStep = kNoMaximum;
    stats.minimumStep = kNoMinimum;
}
