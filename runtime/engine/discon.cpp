/*
 * Holds the process-wide state through which model code reports discontinuities, time events,
 * sample times, state resets and panic step reductions. The step start, the evaluation time and
 * the phase are set first; the model's calls then raise flagWord or record times, and
 * checkdisconflag merges one submodel's flag into the overall one and logs it. The recorded times
 * are read back through the getters. The raise and register calls have an effect only in the check
 * phase, so the phase must be set before the model runs. One registered reset puts the static data
 * back to its start values.
 */
#include "engine/discon.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "engine/nextnum.h"
#include "engine/revision.h"
#include "engine/runparams.h"
#include "params/stringutils.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The phase says what the current evaluation is for, the flag what came out of it: SetDisconPhase
// sets both to one value, and the raising calls change only the flag.
int phaseWord = 0;
int flagWord = 0;
int firstCall = 1;

double evalTime = 0.0;
double stepStart = 0.0;

double timeDisconTime = 0.0;
int timeDisconReported = 0;
double smoothDisconTime = 0.0;
int smoothDisconReported = 0;
// The earliest reported event still ahead of the evaluation time; SetStepStart puts it back to the
// final time.
double earliestTimeEvent = kInfinity;
int smoothAsHard = 1;
int acceptSmooth = 1;

double nextSampleTime = kInfinity;
int inSample = 0;

int statesReset = 0;
int forcedReset = 0;

// The history keeps the latest messages in a ring of fixed slots; order[] maps entry
// positions (oldest first) to slots.
constexpr int kHistorySlots = 20;
constexpr size_t kHistoryText = 102;
struct History {
    char text[kHistorySlots][kHistoryText + 1] = {};
    int order[kHistorySlots];
    // Indexed by entry position like order[], not by slot, so the two must shift together.
    double time[kHistorySlots] = {};
    int count = 0;
    int suppressed = 0;
    double messageTime = 0.0;
    History() {
        for (int i = 0; i < kHistorySlots; ++i) order[i] = i;
    }
};
History history;

// An entry's text, "<type> instance <instance><tail>" cut at the history's width as snprintf
// into the entry cuts it: formatted by hand, since a raise is frequent and the formatting
// cost most of it.
void formatEntry(char (&text)[kHistoryText + 1], const char* type, int instance, const char* tail) {
    size_t at = 0;
    auto put = [&](const char* part) {
        for (; *part && at < kHistoryText; ++part) text[at++] = *part;
    };
    char digits[16];
    char* first = digits + sizeof digits - 1;
    *first = '\0';
    // Negating in unsigned arithmetic keeps the lowest int valid, where -instance would overflow.
    // The digits are then written backwards from the terminator, so -12 is stored as 2, 1, minus.
    unsigned magnitude =
        instance < 0 ? 0u - static_cast<unsigned>(instance) : static_cast<unsigned>(instance);
    do {
        *--first = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (instance < 0) *--first = '-';
    put(type);
    put(" instance ");
    put(first);
    put(tail);
    text[at] = '\0';
}

bool lateReported = false;

int panicRequested = 0;
int panicCount = 0;
double lastPanicTime = 0.0;

// Tests in one process start from clean words: the first change registers a reset.
bool resetRegistered = false;

// A state variable added above needs its line here too, or it carries over into the next run in
// the process. Clearing the mark last lets the next change register the reset again.
void resetWords(int, void*) {
    phaseWord = 0;
    flagWord = 0;
    firstCall = 1;
    evalTime = 0.0;
    stepStart = 0.0;
    timeDisconTime = 0.0;
    timeDisconReported = 0;
    smoothDisconTime = 0.0;
    smoothDisconReported = 0;
    earliestTimeEvent = kInfinity;
    smoothAsHard = 1;
    acceptSmooth = 1;
    nextSampleTime = kInfinity;
    inSample = 0;
    statesReset = 0;
    forcedReset = 0;
    history = History();
    lateReported = false;
    panicRequested = 0;
    panicCount = 0;
    lastPanicTime = 0.0;
    resetRegistered = false;
}

void registerReset() {
    if (resetRegistered) return;
    resetRegistered = true;
    KvncallAtEnd(resetWords, nullptr);
}

bool inCheckPhase() {
    return phaseWord == KVN_EVAL_CHECK;
}

// A change counts only if a fifth of it still moves the old value in double precision. From 1.0, a
// change of 4e-16 leaves about 9e-17 to add, which rounding loses, while 1e-15 leaves about 2e-16
// and counts. A NaN never counts as a change. The volatile makes the comparison use a stored
// double, not a wider register value.
bool insignificant(double oldValue, double newValue) {
    if (std::isnan(newValue)) return true;
    volatile double moved = (newValue - oldValue) / 5.0 + oldValue;
    return moved == oldValue;
}

// Two representable doubles below t, so that a check evaluation at the event time keeps the
// history entry that names it.
double justBefore(double t) {
    // Lies below t for either sign: 5 gives -11, 0 gives -1 and -3 gives -7.
    double towards = -2.0 * std::fabs(t) - 1.0;
    return nextnum(nextnum(t, towards), towards);
}

void setLatestEntryTime(double t) {
    if (history.count > 0) history.time[history.count - 1] = t;
}

} // namespace

extern "C" void GetDisconWordPtrs(int** phase, int** flag) {
    // The caller can write through these pointers unseen later on, so the reset is registered when
    // they are handed out.
    registerReset();
    *phase = &phaseWord;
    *flag = &flagWord;
}

extern "C" const int* GetPanicRequestPtr(void) {
    return &panicRequested;
}

extern "C" int GetDisconPhase(void) {
    return phaseWord;
}
extern "C" int GetDisconFlag(void) {
    return flagWord;
}

extern "C" void SetDisconPhase(const int* value) {
    registerReset();
    flagWord = *value;
    phaseWord = *value;
}

extern "C" int isfirstcall(void) {
    return firstCall;
}
extern "C" void kvnSetFirstCall(int value) {
    registerReset();
    firstCall = value;
}

extern "C" void SetEvalTime(double t) {
    registerReset();
    evalTime = t;
    // Reported times belong to one evaluation. The requested sample time is dropped as well,
    // except while a sample is being taken.
    timeDisconReported = 0;
    smoothDisconReported = 0;
    if (!inSample) nextSampleTime = kInfinity;
}

extern "C" double GetEvalTime(void) {
    return evalTime;
}

extern "C" void SetStepStart(double t) {
    registerReset();
    stepStart = t;
    timeDisconReported = 0;
    smoothDisconReported = 0;
    // Starting from the final time means that the next event is never later than the end of the
    // run. Accepting smooth events again ends the effect of BlockSmoothDiscon.
    earliestTimeEvent = getfinaltime();
    acceptSmooth = 1;
}

extern "C" double GetStepStart(void) {
    return stepStart;
}

extern "C" void RaiseDiscon(const int* changed) {
    if (!inCheckPhase() || !*changed) return;
    // The flag is only raised: a time event already recorded in it is not overwritten.
    if (flagWord == KVN_EVAL_CHECK || flagWord == KVN_DISCON_SOFT) flagWord = KVN_DISCON;
}

extern "C" void RaiseDiscon2(const int* changed, const int* soft) {
    if (!inCheckPhase() || !*changed) return;
    if (flagWord == KVN_EVAL_CHECK)
        flagWord = *soft ? KVN_DISCON_SOFT : KVN_DISCON;
    else if (flagWord == KVN_DISCON_SOFT && !*soft)
        flagWord = KVN_DISCON;
}

extern "C" void SetDisconFromCondition(int* flag, const int* changed, const int* soft) {
    if (!inCheckPhase()) return;
    // Works on the caller's flag, not on flagWord, and only from the plain check value, so the
    // first condition that changed decides between soft and hard.
    if (*flag == KVN_EVAL_CHECK && *changed) *flag = *soft ? KVN_DISCON_SOFT : KVN_DISCON;
}

// Returns the value the model must go on using. During a check a change only raises the flag and
// the old value is still returned; the new one is taken over in the initialising phase, so a
// discrete value stays constant in between.
extern "C" int CheckDiscreteChange(const int* newValue, int* oldValue) {
    if (phaseWord == KVN_EVAL_INITIALISING)
        *oldValue = *newValue;
    else if (inCheckPhase() && *newValue != *oldValue)
        flagWord = KVN_DISCON;
    return *oldValue;
}

// Sorts an event by where it lies. With the step start at 1 and the evaluation at 2, an event at
// 2.5 may only lower the next event time, one at 1 is already dealt with and ignored, and one at
// 1.5 is reported, with the earliest report kept.
extern "C" void RegisterTimeDiscon(const double* t) {
    if (!inCheckPhase()) return;
    double at = *t;
    if (at > evalTime) {
        if (at < earliestTimeEvent) earliestTimeEvent = at;
        return;
    }
    if (at <= stepStart) return;
    if (smoothDisconReported) {
        // Only one kind of time event is reported at once, the earlier of the two; at equal times
        // the hard one wins here, and the strict comparison in RegisterTimeSmoothDiscon agrees
        // with that.
        if (at <= smoothDisconTime) {
            timeDisconTime = at;
            smoothDisconReported = 0;
            timeDisconReported = 1;
            flagWord = KVN_DISCON_TIME;
        } else {
            timeDisconReported = 0;
        }
    } else if (timeDisconReported) {
        if (at < timeDisconTime) timeDisconTime = at;
        flagWord = KVN_DISCON_TIME;
    } else {
        timeDisconTime = at;
        timeDisconReported = 1;
        flagWord = KVN_DISCON_TIME;
    }
}

extern "C" void RegisterTimeSmoothDiscon(const double* t) {
    if (!inCheckPhase()) return;
    // Treated as hard, the event is passed on before acceptSmooth is looked at, so
    // BlockSmoothDiscon does not hold it back.
    if (smoothAsHard && !kvnEarlierRevision()) {
        RegisterTimeDiscon(t);
        return;
    }
    if (!acceptSmooth) return;
    double at = *t;
    if (at > evalTime) {
        if (at < earliestTimeEvent) earliestTimeEvent = at;
        return;
    }
    if (at <= stepStart) return;
    if (timeDisconReported) {
        if (at < timeDisconTime) {
            smoothDisconTime = at;
            smoothDisconReported = 1;
            timeDisconReported = 0;
            flagWord = KVN_DISCON_SMOOTH_TIME;
        } else {
            smoothDisconReported = 0;
        }
    } else if (smoothDisconReported) {
        if (at < smoothDisconTime) smoothDisconTime = at;
        flagWord = KVN_DISCON_SMOOTH_TIME;
    } else {
        smoothDisconTime = at;
        smoothDisconReported = 1;
        flagWord = KVN_DISCON_SMOOTH_TIME;
    }
}

extern "C" void SetSmoothAsHard(const int* value) {
    registerReset();
    smoothAsHard = *value;
}
extern "C" int GetSmoothAsHard(void) {
    return smoothAsHard;
}
extern "C" void BlockSmoothDiscon(void) {
    acceptSmooth = 0;
}

// Ends the run unless a hard time event is currently reported, so call it only when the flag says
// so and before the next SetEvalTime or SetStepStart clears the report.
extern "C" double GetTimeDiscon(void) {
    if (!timeDisconReported) {
        msgprint(stderr, "Utility GetTimeDiscon reports the following error:\n");
        msgprint(stderr, "Request for time of discontinuity when none has been reported.\n");
        msgprint(stderr, "This error is fatal.\n");
        terminaterun(1);
    }
    return timeDisconTime;
}

extern "C" double GetTimeSmoothDiscon(void) {
    if (!smoothDisconReported) {
        msgprint(stderr, "Utility GetTimeSmoothDiscon reports the following error:\n");
        msgprint(stderr, "Request for time of smooth discontinuity when none has been reported.\n");
        msgprint(stderr, "This error is fatal.\n");
        terminaterun(1);
    }
    return smoothDisconTime;
}

extern "C" double GetNextTimeEvent(void) {
    return earliestTimeEvent;
}

extern "C" double TimeEventFraction(double t, double h) {
    if (t >= earliestTimeEvent) return 0.0;
    return (earliestTimeEvent - t) / h;
}

extern "C" int SmoothDisconIn(double a, double b) {
    return smoothDisconReported && a <= smoothDisconTime && smoothDisconTime <= b ? 1 : 0;
}

extern "C" int CheckSampleTime(const double* t) {
    if (firstCall) return 1;
    // The match is exact, so the evaluation time must be set to the very double the model asks
    // for. Outside a sample, a check evaluation only notes the earliest time requested.
    if (inSample && *t == evalTime) return 1;
    if (inCheckPhase() && *t < nextSampleTime) nextSampleTime = *t;
    return 0;
}

extern "C" double GetNextSampleTime(void) {
    return nextSampleTime;
}

extern "C" int SampleTimeIn(double a, double b) {
    // Both ends are included. With no sample requested the time is infinite, and a finite b gives
    // 0.
    return a <= nextSampleTime && nextSampleTime <= b ? 1 : 0;
}

extern "C" void BeginSample(void) {
    registerReset();
    inSample = 1;
}

extern "C" void EndSample(void) {
    inSample = 0;
    nextSampleTime = kInfinity;
}

extern "C" int InSample(void) {
    return inSample;
}

extern "C" void resetstate(double* variable, double value) {
    // A forced reset writes and reports even a change too small to count. The report stays set
    // until clearresetflag.
    if (!forcedReset && insignificant(*variable, value)) return;
    *variable = value;
    statesReset = 1;
}

extern "C" void forcereset(void) {
    registerReset();
    forcedReset = 1;
}
extern "C" void unforcereset(void) {
    forcedReset = 0;
}
extern "C" void clearresetflag(void) {
    statesReset = 0;
}
extern "C" int getresetflag(void) {
    return statesReset;
}

extern "C" void anystatechanged(const double* values, const double* old, int count, int m,
                                int* result) {
    // With m of 1 or less the result is left as the caller set it.
    if (m <= 1) return;
    *result = 0;
    for (int i = 0; i < count; ++i) {
        if (!insignificant(old[i], values[i])) {
            *result = 1;
            return;
        }
    }
}

extern "C" void suppressdiscmsgs(void) {
    registerReset();
    history.suppressed = 1;
}
extern "C" void allowdiscmsgs(void) {
    history.suppressed = 0;
}

// Takes t as the time for new entries, also while messages are suppressed, and cuts the history at
// the first entry not before t. With entries at 1, 2 and 3, a call with 2 leaves only the first.
extern "C" void dropdiscmsgs(double t) {
    history.messageTime = t;
    if (history.suppressed) return;
    for (int i = 0; i < history.count; ++i) {
        if (history.time[i] >= t) {
            history.count = i;
            return;
        }
    }
}

// Brings back one dropped entry. This works because a drop lowers only the count, leaving text and
// time in place, so it must come before another message is added.
extern "C" void undropdiscmsg(void) {
    if (history.suppressed) return;
    if (history.count < kHistorySlots) ++history.count;
}

extern "C" double getdiscmsgtime(void) {
    return history.messageTime;
}

extern "C" void adddiscmsg(const char* text) {
    registerReset();
    if (history.count == kHistorySlots) {
        // The oldest slot is reused for the newest entry: slot numbers and times move down one
        // position while the texts stay where they are.
        int freed = history.order[0];
        for (int i = 0; i + 1 < kHistorySlots; ++i) {
            history.order[i] = history.order[i + 1];
            history.time[i] = history.time[i + 1];
        }
        history.order[kHistorySlots - 1] = freed;
        history.count = kHistorySlots - 1;
    }
    int position = history.count++;
    kvn::copyStringBounded(history.text[history.order[position]], text, kHistoryText + 1);
    history.time[position] = history.messageTime;
}

extern "C" void printdiscmsgs(int advice) {
    if (history.count == 0) return;
    msgprint(stderr, "The last %d discontinuity messages were:\n\n", history.count);
    for (int i = 0; i < history.count; ++i)
        msgprint(stderr, "   %s %g s\n", history.text[history.order[i]], history.time[i]);
    if (advice) {
        msgprint(stderr, "\n");
        msgprint(stderr, "There is probably an error in your model.\n\n");
        msgprint(stderr, "IF YOU HAVE JUST ADDED A NEW SUBMODEL,\n");
        msgprint(stderr, "CHECK THE DISCONTINUITY HANDLING.\n\n");
        msgprint(stderr, "However, you could try the following:\n\n");
        msgprint(stderr, "(i)   Restart the run as a continuation run.\n");
        msgprint(stderr, "(ii)  Restart the run as a continuation run\n");
        msgprint(stderr, "      with a REDUCED tolerance.\n");
        msgprint(stderr, "(iii) Repeat the whole run from the beginning\n");
        msgprint(stderr, "      with a REDUCED tolerance.\n\n");
    } else {
        msgprint(stderr, "\n\nYour system may not have an equilibrium state.\n\n");
    }
}

// Prints neither the time nor a line end. The entries made by checkdisconflag end in "at ", so a
// time can follow.
extern "C" void printlastdiscmsg(FILE* stream) {
    if (history.count == 0) return;
    msgprint(stream, "%s", history.text[history.order[history.count - 1]]);
}

extern "C" void requestpanic(void) {
    registerReset();
    panicRequested = 1;
    // Only a request later than the last one counted raises the count, so retries at or before
    // that time do not. Requests at 1.0, 0.9, 1.0 and 1.1 count as two.
    if (panicCount == 0 || evalTime > lastPanicTime) {
        ++panicCount;
        lastPanicTime = evalTime;
    }
}

// Reading the request also clears it, so one request is answered once.
extern "C" int takepanicrequest(void) {
    if (!panicRequested) return 0;
    panicRequested = 0;
    return 1;
}

extern "C" int getnpanic(void) {
    return panicCount;
}

extern "C" void checkdisconflag(int* flag, int* submodelFlag, const int* entryValue,
                                const char* name, int instance, int* panicDone) {
    const char* type = name ? name : "";
    // An evaluation that asked for a panic reduction is thrown away: nothing more of it counts.
    if (*panicDone) return;
    if (panicRequested) {
        *panicDone = 1;
        if (!history.suppressed) {
            char text[kHistoryText + 1];
            formatEntry(text, type, instance, " request for panic step reduction at ");
            adddiscmsg(text);
        }
        return;
    }
    // A submodel may leave its flag alone or raise it, never lower it below the entry value.
    if (*submodelFlag < *entryValue || *submodelFlag >= KVN_DISCON_INVALID) {
        msgprint(stderr, "Submodel has set discontinuity flag to incorrect value %d\n",
                 *submodelFlag);
        msgprint(stderr, "Old value was %d\n", *entryValue);
        msgprint(stderr, "Terminating program\n\n");
        terminaterun(1);
    }
    int raised = *submodelFlag;
    if (raised > KVN_EVAL_CHECK && !history.suppressed) {
        char text[kHistoryText + 1];
        formatEntry(text, type, instance, " discontinuity at ");
        adddiscmsg(text);
        // adddiscmsg stamped the entry with the message time; a time event has a known time of its
        // own, which replaces it.
        if (raised == KVN_DISCON_TIME) setLatestEntryTime(justBefore(GetTimeDiscon()));
        if (raised == KVN_DISCON_SMOOTH_TIME) setLatestEntryTime(justBefore(GetTimeSmoothDiscon()));
    }
    // Merges by precedence, not by size: a soft discontinuity gives way to the other kinds, and a
    // hard one gives way to time events.
    switch (raised) {
    case KVN_DISCON:
        if (*flag != KVN_DISCON_TIME && *flag != KVN_DISCON_SMOOTH_TIME) *flag = KVN_DISCON;
        break;
    case KVN_DISCON_SOFT:
        if (*flag != KVN_DISCON && *flag != KVN_EVAL_PERTURBATION && *flag != KVN_DISCON_TIME &&
            *flag != KVN_DISCON_SMOOTH_TIME)
            *flag = KVN_DISCON_SOFT;
        break;
    case KVN_EVAL_PERTURBATION:
        if (*flag != KVN_DISCON) *flag = KVN_EVAL_PERTURBATION;
        break;
    // The kind raised last replaces the other. This fits the register calls, where a report of the
    // other kind raises its flag only when it takes over as the earlier event.
    case KVN_DISCON_TIME:
    case KVN_DISCON_SMOOTH_TIME:
        *flag = raised;
        break;
    default:
        break;
    }
    *submodelFlag = *entryValue;
}

extern "C" void kvnCheckLateDiscontinuity(int flag, double stepEnd, double sampleTime) {
    // The flag is tested first because GetTimeDiscon ends the run when nothing is reported. An
    // event exactly at the step end is not late.
    bool timeEventAtEnd = flag == KVN_DISCON_TIME && GetTimeDiscon() == stepEnd;
    if (flag == KVN_EVAL_CHECK || timeEventAtEnd || lateReported) return;
    registerReset();
    lateReported = true;
    msgprint(stderr, "Be careful!\n");
    msgprint(stderr, "A discontinuity has been registered too late.\n");
    msgprint(stderr, "No discontinuities were registered in the step\n");
    msgprint(stderr, "but one was registered after a sample was taken\n");
    msgprint(stderr, "at time %g\n", sampleTime);
    msgprint(stderr, "This message will only be printed once.\n");
}
