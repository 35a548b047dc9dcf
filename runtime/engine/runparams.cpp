/*
 * Keeps the settings of one run in file-level stores and answers questions about them through C
 * functions. setrunparams stores the numeric settings, while setruntype decodes the run type bits
 * into flags and opens the run type queries, which before that end in notinitialised. Functions
 * that change the store first call changing, so that one registered reset brings back the initial
 * values. The remaining functions derive values from the store: error tolerances, step limits,
 * output times, the check of the time span and the parameter arrays for cosimulation.
 */
#include "engine/runparams.h"

#include "engine/dmessage.h"
#include "engine/extra.h"
#include "engine/getmacheps.h"
#include "engine/kvnatexit.h"
#include "engine/revision.h"
#include "engine/runfilenames.h"
#include "engine/writerunstats.h"

#include <cfloat>
#include <cmath>

namespace {

// The initial error type of -1 lies outside 0 to 2, so getintol leaves the caller's tolerances
// alone until a type is set. The initial tolerance of 0.0 also serves getcosimrunparams as the
// sign that no parameters were loaded.
struct RunParams {
    int errorType = -1;
    double tolerance = 0.0;
    double startTime = 0.0;
    double finalTime = 100.0;
    double maximumStep = 1e30;
    double interval = 0.0;
    int monitorMode = 0;
    int outputAtDiscontinuities = 0;
    double statistics = 0.0;
    int activityOption = 0;
    int stepLimitOption = 0;
    int runType = 0;
};
RunParams params;

// Only setruntype sets the initialised field; the single-flag setters below leave it as it is.
struct RunType {
    int continuation = 0;
    int useOldFinalValues = 0;
    int stabilising = 0;
    int dynamic = 0;
    int holdInputs = 0;
    int consistentStart = 0;
    // A run from old final values whose start is not its record's time.
    int startAwayFromRecord = 0;
    int initialised = 0;
};
RunType runType;

int fixedStepSolver = 0;
double fixedTimeStep = -0.1;
int linearising = 0;
int iterativeSolver = 0;
int firstCallDone = 0;

// Tests in one process start from the initial store: the first change registers a reset.
bool resetRegistered = false;

// Clearing the registration mark lets the next change register a new reset.
void resetStore(int, void*) {
    params = RunParams();
    runType = RunType();
    fixedStepSolver = 0;
    fixedTimeStep = -0.1;
    linearising = 0;
    iterativeSolver = 0;
    firstCallDone = 0;
    resetRegistered = false;
}

// Must be called before a store is changed. The mark keeps repeated changes from registering the
// reset more than once.
void changing() {
    if (resetRegistered) return;
    resetRegistered = true;
    KvncallAtEnd(resetStore, nullptr);
}

// The flag is read before the test, which is harmless as it is a plain value; the name only serves
// the message.
int checked(int flag, const char* name) {
    if (!runType.initialised) notinitialised(name);
    return flag;
}

} // namespace

// Values are stored unchecked, unlike in setintol and setmaxstep. The run type bits are merely
// kept here: the flags behind isdynrun and its siblings change only through setruntype and the
// single setters.
extern "C" void setrunparams(int errorType, double tolerance, int outputAtDiscontinuities,
                             int statistics, int activityOption, int stepLimitOption,
                             int runTypeBits, int monitorMode, double interval, double startTime,
                             double finalTime, double maximumStep) {
    changing();
    params.errorType = errorType;
    params.tolerance = tolerance;
    params.outputAtDiscontinuities = outputAtDiscontinuities;
    params.statistics = statistics;
    params.activityOption = activityOption;
    params.stepLimitOption = stepLimitOption;
    params.runType = runTypeBits;
    params.monitorMode = monitorMode;
    // Goes through the setter so that the interval gets the same enlargement as one set later.
    setcomminterval(interval);
    params.startTime = startTime;
    params.finalTime = finalTime;
    params.maximumStep = maximumStep;
}

// The current revision stores the interval enlarged by ten roundoffs, about 2.2e-15 of its size
// for a double epsilon of 2.2e-16. Passing the result of getcomminterval back in would enlarge it
// again.
extern "C" void setcomminterval(double interval) {
    changing();
    // The earlier revision's readers enlarge the interval themselves.
    params.interval = kvnEarlierRevision() ? interval : interval * (1.0 + 10.0 * getmacheps());
}

extern "C" double getcomminterval(void) {
    return params.interval;
}

// For a tolerance of 1e-5, type 0 gives 1e-5 for both parts, type 1 gives 1e-16 absolute and 1e-5
// relative, and type 2 gives 1e-5 absolute and 0 relative. Other types are treated like type 2.
extern "C" void kvnErrorTestTolerances(int errorType, double tolerance, double* absoluteTolerance,
                                       double* relativeTolerance) {
    switch (errorType) {
    case 0:
        *absoluteTolerance = tolerance;
        *relativeTolerance = tolerance;
        break;
    case 1:
        *absoluteTolerance = 1e-16;
        *relativeTolerance = tolerance;
        break;
    default:
        *absoluteTolerance = tolerance;
        *relativeTolerance = 0.0;
        break;
    }
}

// There is no range check here as in getintol: with the initial type of -1 the default case
// applies and the stored tolerance is returned.
extern "C" double kvnGetAbsoluteTolerance(void) {
    double absolute = 0.0, relative = 0.0;
    kvnErrorTestTolerances(params.errorType, params.tolerance, &absolute, &relative);
    return absolute;
}

// The arguments are inputs as well as outputs, so the caller must fill them beforehand. The
// tolerances are replaced only for a valid error type, and the maximum step is only ever lowered.
extern "C" void getintol(double* absoluteTolerance, double* relativeTolerance,
                         double* maximumStep) {
    if (params.errorType >= 0 && params.errorType <= 2)
        kvnErrorTestTolerances(params.errorType, params.tolerance, absoluteTolerance,
                               relativeTolerance);
    if (params.maximumStep < *maximumStep) *maximumStep = params.maximumStep;
}

extern "C" void limitmaxstep(double* h) {
    if (*h > params.maximumStep) *h = params.maximumStep;
}

extern "C" void setintol(const double* tolerance, const int* errorType) {
    changing();
    // The negated comparison also rejects a NaN. Both values are tested before either is stored,
    // so a refused call changes neither.
    if (!(*tolerance > 0.0)) {
        msgprint(stderr, "Invalid value for error tolerance in setintol\n");
        return;
    }
    if (*errorType < 0 || *errorType > 2) {
        msgprint(stderr, "Invalid value error test in setintol\n");
        return;
    }
    params.tolerance = *tolerance;
    params.errorType = *errorType;
}

// Can only tighten the limit. Starting from 1e30, a call with 0.5 stores it and returns 1; a
// following call with 2.0 returns 0 and keeps 0.5. An invalid step, NaN included, returns -1.
extern "C" int setmaxstep(const double* h) {
    changing();
    if (!(*h > 0.0)) {
        msgprint(stderr, "Invalid value for maximum time step in setmaxstep\n");
        return -1;
    }
    if (*h < params.maximumStep) {
        params.maximumStep = *h;
        return 1;
    }
    return 0;
}

extern "C" double getstarttime(void) {
    return params.startTime;
}
extern "C" double getfinaltime(void) {
    return params.finalTime;
}
extern "C" void setstarttime(double t) {
    changing();
    params.startTime = t;
}
extern "C" void setfinaltime(double t) {
    changing();
    params.finalTime = t;
}

// A NaN fails the comparison too and ends the run like a zero or negative interval.
extern "C" void kvnRequirePositiveInterval(double interval) {
    if (interval > 0.0) return;
    msgprint(stderr, "\nIllegal communication interval detected (%g).\n", interval);
    msgprint(stderr, "Value should be positive.\n");
    terminaterun(1);
}

// Ensures that output times strictly increase. At an output time of 1e17 neighbouring doubles lie
// 16 apart, so adding an interval of 1 gives 1e17 again, and a loop over output times would never
// advance.
extern "C" double kvnNextOutputTime(double outputTime, double interval) {
    double next = outputTime + interval;
    if (!(next > outputTime)) {
        msgprint(stderr,
                 "\n\nThe communication interval %g no longer moves the output time %g.\n\n",
                 interval, outputTime);
        terminaterun(1);
    }
    return next;
}

// Applies to dynamic runs only, and needs setruntype first because isdynrun insists on it.
extern "C" void kvnRequireRunSpan(double startTime) {
    if (!isdynrun()) return;
    const double finalTime = params.finalTime;
    // A final time at the start ends the run with the start record.
    if (finalTime == startTime) return;
    // Written as a negation so that a NaN at either end is caught here too.
    if (!(finalTime > startTime))
        kvn::fatalf("\nThe final time %g is not after the start time %g.\n", finalTime, startTime);
    // The integrators square their steps and times; over a shorter span a step of one
    // roundoff of it has a square below the normal doubles, and the steps come out zero or
    // not finite.
    const double shortestSpan = std::sqrt(DBL_MIN) / DBL_EPSILON;
    // The limit comes to about 6.7e-139: one roundoff of it is about 1.5e-154, whose square is
    // just the smallest normal double.
    if (finalTime - startTime < shortestSpan)
        kvn::fatalf("\nThe time span from the start time %g to the final time %g is too short to "
                    "integrate (at least %g).\n",
                    startTime, finalTime, shortestSpan);
}

// Pulls the next output back by whole intervals until it lies at most one interval plus epsilon
// after t. With t 0, interval 1, epsilon 0 and a next output of 3.5, the excess is 2.5, three
// steps are taken and the next output becomes 0.5. An output that is already near enough stays
// put.
extern "C" void adjustnextoutput(double t, double* interval, double* nextOutput, double epsilon) {
    *interval = getcomminterval();
    // Has to precede the division by the interval below.
    kvnRequirePositiveInterval(*interval);
    if (*nextOutput - t > *interval) {
        // The number of whole intervals to step back is computed at once, so that this
        // ends for any interval and time; rounding can leave it one interval off the
        // repeated subtraction, which the two corrections below take back.
        double excess = (*nextOutput - t - *interval - epsilon) / *interval;
        if (excess > 0.0) {
            double steps = std::ceil(excess);
            double candidate = *nextOutput - steps * *interval;
            // Takes back a step too many: one interval later would still have been within reach.
            // With a single step there is nothing to take back, since a positive excess calls for
            // at least one.
            if (steps > 1.0 && candidate + *interval - t <= *interval + epsilon)
                candidate += *interval;
            // The opposite case, where rounding left the candidate one step short.
            if (candidate - t > *interval + epsilon) candidate -= *interval;
            *nextOutput = candidate;
        }
    }
}

// Returns 1 on the first call and 0 afterwards, until the store is reset.
extern "C" int runparamsfirstcall(void) {
    changing();
    if (firstCallDone) return 0;
    firstCallDone = 1;
    return 1;
}

// Works on its own copy of the bits, so dropping one here does not alter what kvnGetRunTypeBits
// reports.
extern "C" void setruntype(int bits) {
    changing();
    if (!(bits & KVN_RUN_STABILISING) && !(bits & KVN_RUN_DYNAMIC)) {
        msgprint(stderr, "\nThe runtype option is not valid\n");
        msgprint(stderr, "Dynamic or Stabilizing, or both, needs to be selected\n");
        terminaterun(1);
    }
    // A continuation takes precedence over old final values, but this is settled only for dynamic
    // runs; a purely stabilising run keeps both flags.
    if ((bits & KVN_RUN_DYNAMIC) && (bits & KVN_RUN_CONTINUATION) &&
        (bits & KVN_RUN_USE_OLD_FINAL_VALUES)) {
        bits &= ~KVN_RUN_USE_OLD_FINAL_VALUES;
        msgprint(stderr, "\nWarning: continuation run selected with 'use old final values' "
                         "option. The second one is not needed.\n");
    }
    runType.continuation = (bits & KVN_RUN_CONTINUATION) ? 1 : 0;
    runType.useOldFinalValues = (bits & KVN_RUN_USE_OLD_FINAL_VALUES) ? 1 : 0;
    runType.stabilising = (bits & KVN_RUN_STABILISING) ? 1 : 0;
    runType.dynamic = (bits & KVN_RUN_DYNAMIC) ? 1 : 0;
    runType.holdInputs = (bits & KVN_RUN_HOLD_INPUTS) ? 1 : 0;
    // These two have no bit of their own here and start cleared, so setconstartrun and
    // kvnSetStartAwayFromRecord must be called after this function to have effect.
    runType.consistentStart = 0;
    runType.startAwayFromRecord = 0;
    if (bits & KVN_RUN_FULL_JACOBIAN_COLUMNS) setfullresjac();
    runType.initialised = 1;
}

// This and the setters after it change one flag each. They repeat none of the checks of
// setruntype, so a combination that it refuses or corrects can be made through them.
extern "C" void setconrun(void) {
    changing();
    runType.continuation = 1;
}
extern "C" void clearconrun(void) {
    changing();
    runType.continuation = 0;
}
extern "C" void setusefinval(void) {
    changing();
    runType.useOldFinalValues = 1;
}
extern "C" void clearusefinval(void) {
    changing();
    runType.useOldFinalValues = 0;
}
extern "C" void setstabrun(void) {
    changing();
    runType.stabilising = 1;
}
extern "C" void clearstabrun(void) {
    changing();
    runType.stabilising = 0;
}
extern "C" void setdynrun(void) {
    changing();
    runType.dynamic = 1;
}
extern "C" void cleardynrun(void) {
    changing();
    runType.dynamic = 0;
}
extern "C" void setholdinputs(void) {
    changing();
    runType.holdInputs = 1;
}
extern "C" void clearholdinputs(void) {
    changing();
    runType.holdInputs = 0;
}
extern "C" void setconstartrun(void) {
    changing();
    runType.consistentStart = 1;
}
extern "C" void clearconstartrun(void) {
    changing();
    runType.consistentStart = 0;
}

extern "C" int isconrun(void) {
    return checked(runType.continuation, "isconrun");
}
extern "C" int isusefinval(void) {
    return checked(runType.useOldFinalValues, "isusefinval");
}
extern "C" int isstabrun(void) {
    return checked(runType.stabilising, "isstabrun");
}
extern "C" int isdynrun(void) {
    return checked(runType.dynamic, "isdynrun");
}
extern "C" int isconstartrun(void) {
    return checked(runType.consistentStart, "isconstartrun");
}
extern "C" int holdinputs(void) {
    return checked(runType.holdInputs, "holdinputs");
}
// The answer comes from the file name table, yet the query still demands that setruntype has run.
extern "C" int isbatchrun(void) {
    return checked(getbatchsuffix() != nullptr, "isbatchrun");
}

// True only when the run neither continues nor takes old final values, so that initial values are
// needed.
extern "C" int initnec(void) {
    return checked(!runType.continuation && !runType.useOldFinalValues, "initnec");
}

extern "C" void kvnSetStartAwayFromRecord(int value) {
    changing();
    runType.startAwayFromRecord = value != 0;
}

// A continuation gives 0. A run from old final values gives 0 when it starts at its record's time
// and 1 when it starts elsewhere; a run using neither gives 1.
extern "C" int kvnClocksStartAtStart(void) {
    return checked(!runType.continuation &&
                       (!runType.useOldFinalValues || runType.startAwayFromRecord),
                   "kvnClocksStartAtStart");
}

extern "C" int staborcs(void) {
    return checked(runType.stabilising || runType.consistentStart, "staborcs");
}

// Reached through checked when a run type query comes before setruntype, and ends the run with the
// query's name in the message.
extern "C" void notinitialised(const char* name) {
    msgprint(stderr, "A call has been made to the function %s ", name);
    msgprint(stderr, "before critical variables have been initialized. \n");
    msgprint(stderr, "Do not call this function from the initialization ");
    msgprint(stderr, " function of a submodel.\n");
    terminaterun(1);
}

extern "C" int setfixedstepsolver(int v) {
    changing();
    fixedStepSolver = v;
    return v;
}

extern "C" int isfixedstepsolver(void) {
    return fixedStepSolver;
}

// The step is also passed to setlaststep, so the two must be changed together through this
// function.
extern "C" void setfixedtimestep(double h) {
    changing();
    setlaststep(h);
    fixedTimeStep = h;
}

// Any nonzero value given to setfixedstepsolver counts as fixed step; without one, asking for the
// step ends the run.
extern "C" double getfixedtimestep(void) {
    if (!fixedStepSolver) {
        msgprint(stderr, "getfixedtimestep> using variable step solver\n");
        terminaterun(1);
    }
    return fixedTimeStep;
}

extern "C" void setlinearising(int v) {
    changing();
    // Other values are ignored and the former setting stays.
    if (v == 0 || v == 1) linearising = v;
}

extern "C" int islinearising(void) {
    return linearising;
}
extern "C" void setiterativesolver(int v) {
    changing();
    iterativeSolver = v;
}
extern "C" int isiterativesolver(void) {
    return iterativeSolver;
}
extern "C" int getsolverflag(void) {
    return 0;
}

// With the first option at 1 the stored parameters of this run are handed on; otherwise they are
// decoded from the caller's options and values. The caller provides at least 11 options, 8 ints, 3
// values when decoding, and 3 doubles.
extern "C" void getcosimrunparams(const int* options, int* ints, const double* values,
                                  double* doubles) {
    if (options[0] == 1) {
        // setintol refuses a zero tolerance, so zero here is normally the untouched initial value.
        if (params.tolerance == 0.0) {
            msgprint(stderr, "Impossible to load master run parameters when using this "
                             "cosimulation\n");
            msgprint(stderr, "interface. Change slave settings to use local run parameters.\n");
            terminaterun(1);
        }
        ints[0] = params.errorType;
        ints[1] = params.monitorMode;
        ints[2] = params.outputAtDiscontinuities;
        ints[3] = static_cast<int>(params.statistics);
        ints[4] = params.stepLimitOption;
        ints[5] = 0;
        // The stabilising bit is masked out, while the other bits pass through as setrunparams
        // received them.
        ints[6] = params.runType & ~KVN_RUN_STABILISING;
        doubles[0] = params.maximumStep;
        doubles[1] = params.interval;
        doubles[2] = params.tolerance;
    } else {
        // The option counts from one and the error type from zero, so 1, 2 and 3 become 0, 1 and
        // 2.
        ints[0] = options[1] - 1;
        ints[1] = 0;
        ints[2] = options[2] == 1 ? 1 : 0;
        ints[3] = options[4] == 1 ? 1 : 0;
        // Inverted, unlike its neighbours: an option of 1 gives 0 and anything else gives 1.
        ints[4] = options[5] == 1 ? 0 : 1;
        ints[5] = 0;
        // The 8 is always present and each chosen option adds its own bit: options 6 and 9 at 1,
        // with the others off, give 8 + 1 + 16 = 25.
        ints[6] = 8 + (options[6] == 1 ? 1 : 0) + (options[7] == 1 ? 2 : 0) +
                  (options[8] == 1 ? 256 : 0) + (options[9] == 1 ? 16 : 0);
        doubles[0] = values[2];
        doubles[1] = values[0];
        doubles[2] = values[1];
    }
    // Taken from the options in both cases, even when the stored parameters are used.
    ints[7] = options[10];
}

extern "C" int kvnStatisticsWanted(void) {
    return params.statistics != 0.0;
}
extern "C" int kvnGetMonitorMode(void) {
    return params.monitorMode;
}
extern "C" int kvnGetOutputAtDiscontinuities(void) {
    return params.outputAtDiscontinuities;
}
extern "C" int kvnGetActivityOption(void) {
    return params.activityOption;
}
extern "C" int kvnGetRunTypeBits(void) {
    return params.runType;
}
extern "C" double kvnGetMaximumStep(void) {
    return params.maximumStep;
}
