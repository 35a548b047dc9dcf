/*
 * Turns driver demand, engine speed and water temperature into a load demand by way of a regime
 * that is held between calls. The check builds the mode map and three temperature expressions and
 * leaves their handles in the integer store, so it must run before the calculation. The
 * calculation chooses the regime only on an initialising call; on other calls it evaluates the
 * held regime's formula and signals a discontinuity once that regime no longer fits. Each load
 * formula therefore stays in force until the next initialising call.
 */
#include "drvvecu0a.h"

#include "enginemaps.h"
#include "globalvariables.h"
#include "submodel.h"

#include <cmath>

namespace {

enum Regime { kDriver = 0, kFuelCut = 1, kFuelResume = 2, kIdle = -1 };
enum Integer {
    kModeMap = 0,
    kIdleExpression = 1,
    kOverheatingExpression = 2,
    kResumeExpression = 3,
    kRegime = 8
};

constexpr double kDemandThreshold = 0.001;

[[noreturn]] void expressionFault(int instance, const char* what) {
    msgprint(stderr, "\nDRVVECU0A instance %d problem in %s\n", instance, what);
    msgprint(stderr, "\nDRVVECU0A instance %d terminating program\n", instance);
    terminaterun(1);
}

} // namespace

extern "C" void drvvecu0a_check(const int* instance, double* rp, int* ip, char** tp, double* rs,
                                int* is) {
    const int n = *instance;
    checkvalue(rp[0], 0.0, 100.0, "DRVVECU0A", n, "\ngain for idle speed regulation unsuitable.\n",
               1);
    checkvalue(rp[2], 0.0, 100.0, "DRVVECU0A", n,
               "\ngain for maximum speed regulation unsuitable.\n", 1);
    checkvalue(rp[1], 10.0, 100000.0, "DRVVECU0A", n, "\nmaximum engine speed unsuitable.\n", 1);
    kvn::SubmodelCheck check("DRVVECU0A", n);
    kvn::CurveMap modes;
    if (!kvn::readCurveMap(tp[0], modes)) {
        check.fail("%s", "");
    } else {
        is[kModeMap] = kvn::buildCurveMap(modes, ip[0]);
        if (is[kModeMap] < 0) check.fail("%s", "");
    }
    // The expressions take one variable, the water temperature, and expression k goes to handle k,
    // which is what the Integer indices 1 to 3 rely on.
    const char* names[] = {"Twater"};
    for (int k = 1; k <= 3; ++k) {
        is[k] = InterpretExpression(tp[k], 1, names, 1, 1, 1, 1);
        if (is[k] < 0) check.fail("Invalid expression %s\n", tp[k]);
    }
    check.range(ip[0], 1, 3, "input data out of range");
    check.range(ip[1], 1, 2, "discontinuity handling");
    check.range(ip[2], 1, 2, "load control for low engine speed");
    check.finish();
    rs[1] = getAmbientTemperature();
}

extern "C" void drvvecu0a_calc(const int* instance, double* loadDemand, double* mode,
                               double* overheating, double* idleSpeed, const double* bmep,
                               const double* speed, double* driverDemand,
                               const double* waterTemperature, double* regime, double* resumeSpeed,
                               double* rp, int* ip, char** tp, double*, int* is, const int* flag,
                               const double*) {
    const int n = *instance;
    double N = *speed;
    // The negated comparison also catches a NaN. A bad speed is fatal only when isoutputorla() is
    // true; on other calls it is replaced by zero and the calculation goes on.
    if (!(N >= 0.0)) {
        if (isoutputorla())
            kvn::submodelFatal("\nEngine speed (input at port 3) must be positive.\n"
                               "\nFatal error in DRVVECU0A instance %d.\n",
                               n);
        N = 0.0;
    }
    // The clipped demand is written back through the pointer, so the caller's variable changes
    // too.
    if (!(*driverDemand > 0.0)) *driverDemand = 0.0;
    const double demand = *driverDemand, water = *waterTemperature;

    const double idle = ComputeExpression(is[kIdleExpression], water, 0.0);
    if (!(idle > 0.0)) expressionFault(n, "controlled idle speed");
    // Half-width of the hysteresis around idle speed: an idle of 800 gives 4, so the band runs
    // from 796 to 804.
    const double band = 0.005 * idle;
    *idleSpeed = idle;
    const double coefficient = ComputeExpression(is[kOverheatingExpression], water, 0.0);
    if (!(coefficient >= 0.0)) expressionFault(n, "combustion overheating coef");
    *overheating = coefficient;
    const double resume = ComputeExpression(is[kResumeExpression], water, 0.0);
    // Keeps the resume speed above the upper edge of the idle band, which also keeps the divisor
    // of the fuel resume ramp positive.
    if (!(resume > 1.005 * idle)) expressionFault(n, "fuel resume speed ( <= 1.005 * idle speed )");
    *resumeSpeed = resume;

    const int watch = ip[1] - 1;
    const double raw = getmspl_(&is[kModeMap], bmep, &N, &watch);
    const double whole = roundhalfup(&raw);
    if (!(whole > 0.0))
        kvn::submodelFatal("\nThe combustion mode must be positive. Its value is %f.\n"
                           "\nPlease check the data file %s and/or the value of the ''input "
                           "data out of range'' parameter.\n"
                           "\nFatal error in DRVVECU0A instance %d.\n",
                           whole, tp[0], n);
    *mode = whole;

    int& held = is[kRegime];
    const bool driving = demand > kDemandThreshold;
    // Inside the band the previous regime decides: at idle 800 and speed 798, a held fuel resume
    // continues, while anything else becomes idle regulation. This stops the regime from
    // flickering around idle speed.
    if (*flag == KVN_EVAL_INITIALISING) {
        if (driving)
            held = kDriver;
        else if (N > resume)
            held = kFuelCut;
        else if (N >= idle + band)
            held = kFuelResume;
        else if (idle - band <= N && held == kFuelResume)
            held = kFuelResume;
        else
            held = kIdle;
    }
    bool changed = false;
    switch (held) {
    case kDriver: {
        const double overspeed = rp[1];
        // With a maximum of 6000, a gain of 0.1 and a speed of 6100, the demand drops by 0.1.
        if (N > overspeed) {
            *loadDemand = demand - rp[2] / 100.0 * (N - overspeed);
        } else {
            const double below = N < idle ? 1.0 : 0.0, on = ip[2] == 1 ? 1.0 : 0.0;
            *loadDemand = demand + rp[3] / 100.0 * (idle - N) * below * on;
        }
        changed = !driving;
        break;
    }
    case kFuelCut:
        *loadDemand = -0.1;
        changed = N <= resume || driving;
        break;
    case kFuelResume:
        *loadDemand = -0.1 * (N - idle) / (resume - idle);
        changed = driving || N < idle - band || N > resume;
        break;
    default:
        *loadDemand = -rp[0] / 100.0 * (N - idle);
        changed = driving || N >= idle + band;
        break;
    }
    // The regime is not switched here; the one used for this load demand is also the one reported.
    int condition = changed ? 1 : 0;
    RaiseDiscon(&condition);
    *regime = held;
}
