/*
 * Exercises the engine's handling of discontinuities: merging of flags, registration of time
 * events and samples, state resets and the message history. The engine keeps this state globally,
 * so most tests first call checkPhase or write the phase and flag words through the pointers from
 * GetDisconWordPtrs, then trigger an event and read the flag word back. Printed history and fatal
 * errors are observed through runInChild, whose result carries the output and exit code. The step
 * start and evaluation time have to be set before an event is registered, because they decide
 * whether it falls inside the step.
 */
#include "kvntest.h"
#include "kvnutils.h"

#include <cmath>
#include <limits>
#include <string>

using kvntest::runInChild;

namespace {

// Hands out the engine's own word rather than a copy, so a test can switch the phase by assigning
// through the result.
int* phaseWord() {
    int *phase, *flag;
    GetDisconWordPtrs(&phase, &flag);
    return phase;
}

int* flagWord() {
    int *phase, *flag;
    GetDisconWordPtrs(&phase, &flag);
    return flag;
}

// A check evaluation at evalTime of a step that started at stepStart.
void checkPhase(double stepStart, double evalTime) {
    // The 10.0 is the final time, which GetNextTimeEvent returns while no later event is
    // registered.
    setrunparams(0, 1e-6, 0, 0, 0, 0, 8, 0, 0.1, 0.0, 10.0, 1.0);
    SetStepStart(stepStart);
    SetEvalTime(evalTime);
    *phaseWord() = KVN_EVAL_CHECK;
    *flagWord() = KVN_EVAL_CHECK;
}

class Discon : public kvntest::RuntimeTest {};

// Each row gives the flag on entry, the flag merged so far, the value the submodel raised and the
// merged result. Precedence does not follow numeric order: 3 replaces 4, 5 replaces 6, 6 replaces
// 3, and 8 stays when 3 arrives. A raised 7 changes nothing, and with an entry value of 0 or 1 the
// merged flag stays as it was.
TEST_F(Discon, CheckMergesRaisedFlags) {
    struct Case {
        int entry, flag, raised, expected;
    } cases[] = {
        {2, 2, 3, 3}, {2, 6, 3, 6}, {2, 8, 3, 8}, {2, 4, 3, 3}, {2, 2, 4, 4},
        {2, 3, 4, 3}, {2, 5, 4, 5}, {2, 6, 4, 6}, {2, 2, 5, 5}, {2, 3, 5, 3},
        {2, 6, 5, 5}, {2, 8, 5, 5}, {2, 3, 6, 6}, {2, 8, 6, 6}, {2, 6, 8, 8},
        {2, 2, 2, 2}, {1, 1, 2, 1}, {0, 0, 1, 0}, {2, 2, 7, 2},
    };
    suppressdiscmsgs(); // time events here are not registered, so no history entry is made
    for (const auto& c : cases) {
        // Each row gets fresh variables, because the call writes the merged flag and resets the
        // submodel's flag through these pointers.
        int flag = c.flag, submodel = c.raised, entry = c.entry, panicDone = 0;
        checkdisconflag(&flag, &submodel, &entry, "RL04", 1, &panicDone);
        EXPECT_EQ(flag, c.expected) << c.entry << " " << c.flag << " " << c.raised;
        EXPECT_EQ(submodel, c.entry) << "the submodel's flag goes back to the entry value";
    }
}

// The entry text is built from type and instance and cut at 102 characters. The 88 characters of
// near plus the 14 of " instance 12 d" fill that width exactly, while the 120 characters of wide
// leave no room for the instance at all. A null type prints as empty text, so that entry starts
// with a blank.
TEST_F(Discon, RaiseEntryNamesTypeAndInstanceCutAtTheHistoryWidth) {
    const std::string wide(120, 'T'), near(88, 'T');
    const struct Case {
        const char* type;
        int instance;
        std::string expected;
    } cases[] = {
        {"RL04", 0, "RL04 instance 0 discontinuity at "},
        {"SW", 1234567890, "SW instance 1234567890 discontinuity at "},
        {"SW", -7, "SW instance -7 discontinuity at "},
        {"SW", std::numeric_limits<int>::min(), "SW instance -2147483648 discontinuity at "},
        {nullptr, 3, " instance 3 discontinuity at "},
        {near.c_str(), 12, near + " instance 12 d"}, // 102 characters
        {wide.c_str(), 5, std::string(102, 'T')},
    };
    for (const Case& c : cases) {
        // A raised KVN_DISCON over an entry flag of 2 makes every row add one history entry, which
        // is then the last one printed.
        int flag = 2, submodel = KVN_DISCON, entry = 2, panicDone = 0;
        checkdisconflag(&flag, &submodel, &entry, c.type, c.instance, &panicDone);
        auto result = runInChild([] { printlastdiscmsg(stdout); });
        EXPECT_EQ(result.out, c.expected) << c.instance;
    }
    // With a request pending, the next check writes the panic text instead of the discontinuity
    // text.
    requestpanic();
    int flag = 2, submodel = 2, entry = 2, panicDone = 0;
    checkdisconflag(&flag, &submodel, &entry, "TAB", -12, &panicDone);
    // checkdisconflag leaves the request pending, so it is consumed here.
    takepanicrequest();
    auto result = runInChild([] { printlastdiscmsg(stdout); });
    EXPECT_EQ(result.out, "TAB instance -12 request for panic step reduction at ");
}

// A raised value below the entry value (1 against 2, 0 against 1) ends the program, and so do 9
// and 12, which exceed the accepted values.
TEST_F(Discon, CheckRefusesInvalidFlags) {
    struct Case {
        int entry, raised;
    } cases[] = {{2, 1}, {1, 0}, {2, 9}, {0, 12}};
    for (const auto& c : cases) {
        // The refusal terminates the process, so every row needs its own child.
        auto result = runInChild([&] {
            int flag = c.entry, submodel = c.raised, entry = c.entry, panicDone = 0;
            checkdisconflag(&flag, &submodel, &entry, "RL04", 2, &panicDone);
        });
        EXPECT_EQ(result.exitCode, 1);
        std::string expected = "Submodel has set discontinuity flag to incorrect value " +
                               std::to_string(c.raised) + "\nOld value was " +
                               std::to_string(c.entry) + "\nTerminating program\n\n";
        // Searching backwards from position 0 can only match at the start, so this compares a
        // prefix and tolerates further text after it.
        EXPECT_EQ(result.err.rfind(expected, 0), 0u) << result.err;
    }
}

// The first check that sees the request sets panicDone. The later calls get the same variable back
// and then neither validate nor merge, until the caller starts again with panicDone at 0.
TEST_F(Discon, PanicRequestSkipsTheChecksForTheRestOfTheEvaluation) {
    SetEvalTime(0.5);
    // Removes entries dated 0.5 or later, so that the count of one message below comes from this
    // test alone.
    dropdiscmsgs(0.5);
    requestpanic();
    int flag = 2, entry = 2, panicDone = 0;
    // A raised 1 under an entry value of 2 would be fatal without the pending request.
    int low = 1;
    checkdisconflag(&flag, &low, &entry, "TAB", 3, &panicDone);
    EXPECT_EQ(panicDone, 1);
    int invalid = 0;
    checkdisconflag(&flag, &invalid, &entry, "TAB", 4, &panicDone); // no longer checked
    EXPECT_EQ(flag, 2);
    for (int raised : {KVN_DISCON, KVN_DISCON_SOFT, KVN_DISCON_TIME}) {
        int submodel = raised;
        checkdisconflag(&flag, &submodel, &entry, "SW", 5, &panicDone);
        EXPECT_EQ(flag, 2) << "nothing is merged after the panic request: " << raised;
    }
    // Taking the request also clears it, hence 1 and then 0.
    EXPECT_EQ(takepanicrequest(), 1);
    EXPECT_EQ(takepanicrequest(), 0);
    // Five checks ran after the request, yet it counts as a single panic.
    EXPECT_EQ(getnpanic(), 1);
    auto result = runInChild([] { printdiscmsgs(0); });
    EXPECT_EQ(result.err.rfind("The last 1 discontinuity messages were:\n\n"
                               "   TAB instance 3 request for panic step reduction at  0.5 s\n",
                               0),
              0u)
        << result.err;
}

// The request is handled before the merge, so a discontinuity raised in that same call leaves
// neither a changed flag nor a discontinuity entry.
TEST_F(Discon, FlagRaisedInTheCallThatTakesThePanicRequestIsNotMerged) {
    SetEvalTime(0.5);
    dropdiscmsgs(0.5);
    requestpanic();
    int flag = 2, entry = 2, panicDone = 0, submodel = KVN_DISCON;
    checkdisconflag(&flag, &submodel, &entry, "TAB", 3, &panicDone);
    EXPECT_EQ(panicDone, 1);
    EXPECT_EQ(flag, 2);
    auto result = runInChild([] { printdiscmsgs(0); });
    EXPECT_EQ(result.err.find("discontinuity at"), std::string::npos) << result.err;
}

// Making the history entry for a raised 6 needs the time from GetTimeDiscon, which ends the
// program when no time event was registered. The merge test avoids this by suppressing messages.
TEST_F(Discon, RaisedTimeDiscontinuityWithoutRegistrationIsFatal) {
    auto result = runInChild([] {
        int flag = 2, submodel = 6, entry = 2, panicDone = 0;
        checkdisconflag(&flag, &submodel, &entry, "SW", 1, &panicDone);
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("Utility GetTimeDiscon reports the following error:\n"
                               "Request for time of discontinuity when none has been reported.\n"
                               "This error is fatal.\n",
                               0),
              0u);
}

// An event belongs to the step when it lies after the step start and not after the evaluation
// time. Among those the earliest wins, so 1.8, 1.5 and 1.7 leave 1.5. Events beyond the evaluation
// time do not raise the flag but feed GetNextTimeEvent, again keeping the earliest.
TEST_F(Discon, TimeEventsInsideAndAfterTheStep) {
    checkPhase(1.0, 2.0);
    double at = 1.0;
    RegisterTimeDiscon(&at); // at the step start: ignored
    EXPECT_EQ(*flagWord(), KVN_EVAL_CHECK);
    at = 1.8;
    RegisterTimeDiscon(&at);
    at = 1.5;
    RegisterTimeDiscon(&at);
    at = 1.7;
    RegisterTimeDiscon(&at);
    EXPECT_EQ(*flagWord(), KVN_DISCON_TIME);
    EXPECT_EQ(GetTimeDiscon(), 1.5);
    for (double later : {4.0, 3.0, 5.0}) RegisterTimeDiscon(&later);
    EXPECT_EQ(GetNextTimeEvent(), 3.0);
    // The distance to the next event in units of the second argument: (3.0 - 2.0) / 0.5 = 2.
    EXPECT_EQ(TimeEventFraction(2.0, 0.5), 2.0);
    EXPECT_EQ(TimeEventFraction(3.0, 0.5), 0.0);
    SetStepStart(2.0);
    EXPECT_EQ(GetNextTimeEvent(), 10.0) << "reset to the final time at each step start";

    // The setup must forget the 1.5 registered earlier, or the rule of the earliest event would
    // hide the 2.0 registered next.
    checkPhase(1.0, 2.0);
    at = 2.0; // exactly at the evaluation time: taken
    RegisterTimeDiscon(&at);
    EXPECT_EQ(GetTimeDiscon(), 2.0);

    checkPhase(1.0, 2.0);
    *phaseWord() = KVN_EVAL_NORMAL; // outside the check phase nothing happens
    at = 1.5;
    RegisterTimeDiscon(&at);
    EXPECT_EQ(*flagWord(), KVN_EVAL_CHECK);
}

// Time decides first and kind second. At equal times the hard event replaces or outlasts the
// smooth one, whichever was registered first, while a smooth event at 1.2 displaces a hard one at
// 1.5.
TEST_F(Discon, HardTimeEventWinsOverSmoothAtTheSameTime) {
    // Zero keeps smooth events as a kind of their own; the last block passes 1, which turns them
    // into hard ones.
    int separate = 0;
    SetSmoothAsHard(&separate);
    double at = 1.5;
    checkPhase(1.0, 2.0);
    RegisterTimeSmoothDiscon(&at);
    EXPECT_EQ(*flagWord(), KVN_DISCON_SMOOTH_TIME);
    EXPECT_EQ(GetTimeSmoothDiscon(), 1.5);
    // The upper end of the interval counts as inside.
    EXPECT_EQ(SmoothDisconIn(1.0, 1.5), 1);
    RegisterTimeDiscon(&at);
    EXPECT_EQ(*flagWord(), KVN_DISCON_TIME);
    EXPECT_EQ(GetTimeDiscon(), 1.5);
    // Once the hard event has taken over, no smooth event is left to be found in the step.
    EXPECT_EQ(SmoothDisconIn(1.0, 2.0), 0);

    checkPhase(1.0, 2.0);
    RegisterTimeDiscon(&at);
    RegisterTimeSmoothDiscon(&at); // not earlier: the hard one stays
    EXPECT_EQ(*flagWord(), KVN_DISCON_TIME);
    double earlier = 1.2;
    RegisterTimeSmoothDiscon(&earlier);
    EXPECT_EQ(*flagWord(), KVN_DISCON_SMOOTH_TIME);
    EXPECT_EQ(GetTimeSmoothDiscon(), 1.2);

    checkPhase(1.0, 2.0);
    BlockSmoothDiscon();
    RegisterTimeSmoothDiscon(&at);
    EXPECT_EQ(*flagWord(), KVN_EVAL_CHECK);

    int hard = 1;
    SetSmoothAsHard(&hard);
    checkPhase(1.0, 2.0);
    RegisterTimeSmoothDiscon(&at);
    EXPECT_EQ(*flagWord(), KVN_DISCON_TIME);
    EXPECT_EQ(GetSmoothAsHard(), 1);
}

// raise is the flag word after RaiseDiscon, raise2 after RaiseDiscon2, which alone looks at soft.
// A soft change gives 4, but a later hard one lifts 4 to 3, and a 6 already present is kept.
TEST_F(Discon, ConditionChanges) {
    struct Case {
        int flag, changed, soft;
        int raise, raise2;
    } cases[] = {
        {2, 1, 0, 3, 3}, {2, 1, 1, 3, 4}, {4, 1, 1, 3, 4},
        {4, 1, 0, 3, 3}, {2, 0, 0, 2, 2}, {6, 1, 0, 6, 6},
    };
    for (const auto& c : cases) {
        checkPhase(0.0, 1.0);
        *flagWord() = c.flag;
        RaiseDiscon(&c.changed);
        EXPECT_EQ(*flagWord(), c.raise);
        *flagWord() = c.flag;
        // The flag word was restored just above, since RaiseDiscon has already altered it.
        RaiseDiscon2(&c.changed, &c.soft);
        EXPECT_EQ(*flagWord(), c.raise2);
    }
    checkPhase(0.0, 1.0);
    *phaseWord() = KVN_EVAL_NORMAL;
    int yes = 1;
    RaiseDiscon(&yes);
    EXPECT_EQ(*flagWord(), KVN_EVAL_CHECK);

    *phaseWord() = KVN_EVAL_CHECK;
    // This variant writes to the flag passed in, not to the engine's flag word.
    int flag = 2, no = 0;
    SetDisconFromCondition(&flag, &yes, &yes);
    EXPECT_EQ(flag, 4);
    flag = 2;
    SetDisconFromCondition(&flag, &yes, &no);
    EXPECT_EQ(flag, 3);

    int newValue = 3, oldValue = 1;
    *phaseWord() = KVN_EVAL_INITIALISING;
    EXPECT_EQ(CheckDiscreteChange(&newValue, &oldValue), 3);
    *phaseWord() = KVN_EVAL_CHECK;
    *flagWord() = KVN_EVAL_CHECK;
    newValue = 4;
    // The check phase holds the 3 accepted during initialising, not the 1 that oldValue started
    // with, and reports the attempted change to 4 through the flag word.
    EXPECT_EQ(CheckDiscreteChange(&newValue, &oldValue), 3);
    EXPECT_EQ(*flagWord(), KVN_DISCON);
}

// Outside the first evaluation, a sample time still ahead is only remembered, and the earliest
// wins: 1.2 replaces 1.5. Once the evaluation time passes it, the next sample time falls back to
// infinity.
TEST_F(Discon, SampleTimes) {
    EXPECT_EQ(isfirstcall(), 1);
    double sample = 1.5;
    EXPECT_EQ(CheckSampleTime(&sample), 1) << "every sample is due on the first evaluation";
    kvnSetFirstCall(0);
    checkPhase(1.0, 1.1);
    EXPECT_EQ(CheckSampleTime(&sample), 0);
    double sooner = 1.2;
    EXPECT_EQ(CheckSampleTime(&sooner), 0);
    EXPECT_EQ(GetNextSampleTime(), 1.2);
    EXPECT_EQ(SampleTimeIn(1.0, 1.2), 1);
    EXPECT_EQ(SampleTimeIn(1.0, 1.19), 0);
    SetEvalTime(1.3);
    EXPECT_EQ(GetNextSampleTime(), std::numeric_limits<double>::infinity());
    // The sample is reported as due only now, with sampling begun and the evaluation time exactly
    // at 1.2.
    BeginSample();
    SetEvalTime(1.2);
    EXPECT_EQ(CheckSampleTime(&sooner), 1);
    EXPECT_EQ(InSample(), 1);
    EndSample();
    EXPECT_EQ(InSample(), 0);
    EXPECT_EQ(GetNextSampleTime(), std::numeric_limits<double>::infinity());
}

// resetstate ignores a change in the last bit and a NaN, leaving both value and reset flag
// untouched. Under forcereset even a last-bit change is stored and flagged.
TEST_F(Discon, StateResets) {
    double x = 1.0;
    clearresetflag();
    resetstate(&x, std::nextafter(1.0, 2.0)); // last bit only: left alone
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(getresetflag(), 0);
    resetstate(&x, std::nan(""));
    EXPECT_EQ(x, 1.0);
    resetstate(&x, 1.5);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(getresetflag(), 1);
    forcereset();
    // Cleared after forcereset, so the 1 expected below must come from resetstate itself.
    clearresetflag();
    resetstate(&x, std::nextafter(1.5, 2.0));
    EXPECT_EQ(x, std::nextafter(1.5, 2.0));
    EXPECT_EQ(getresetflag(), 1);
    unforcereset();

    double values[2] = {1.0, 2.0}, old[2] = {1.0, 2.0};
    // The 7 is a marker that shows whether the call wrote a result.
    int changed = 7;
    anystatechanged(values, old, 2, 1, &changed);
    EXPECT_EQ(changed, 7) << "m <= 1 leaves the result alone";
    anystatechanged(values, old, 2, 2, &changed);
    EXPECT_EQ(changed, 0);
    values[1] = 2.5;
    anystatechanged(values, old, 2, 2, &changed);
    EXPECT_EQ(changed, 1);
}

// Twenty-one messages go into a history of twenty, so m0 falls out and m1 leads the printout.
TEST_F(Discon, MessageHistoryKeepsTheLatestTwenty) {
    for (int k = 0; k < 21; ++k) {
        // The argument also dates the message that follows, as the expected text shows: m7 is
        // listed at 7 s.
        dropdiscmsgs(k); // nothing at or after k yet
        adddiscmsg(("m" + std::to_string(k)).c_str());
    }
    auto result = runInChild([] { printdiscmsgs(1); });
    std::string expected = "The last 20 discontinuity messages were:\n\n";
    for (int k = 1; k < 21; ++k)
        expected += "   m" + std::to_string(k) + " " + std::to_string(k) + " s\n";
    expected += "\nThere is probably an error in your model.\n\n"
                "IF YOU HAVE JUST ADDED A NEW SUBMODEL,\nCHECK THE DISCONTINUITY HANDLING.\n\n"
                "However, you could try the following:\n\n"
                "(i)   Restart the run as a continuation run.\n"
                "(ii)  Restart the run as a continuation run\n"
                "      with a REDUCED tolerance.\n"
                "(iii) Repeat the whole run from the beginning\n"
                "      with a REDUCED tolerance.\n\n";
    EXPECT_EQ(result.err, expected);

    dropdiscmsgs(19); // drops m19 and m20
    result = runInChild([] { printlastdiscmsg(stdout); });
    EXPECT_EQ(result.out, "m18");
    // Brings back one entry only: m19 becomes the last again and m20 stays dropped.
    undropdiscmsg();
    result = runInChild([] { printlastdiscmsg(stdout); });
    EXPECT_EQ(result.out, "m19");
    EXPECT_EQ(getdiscmsgtime(), 19.0);
}

TEST_F(Discon, MessagesAreTruncatedAndSuppressible) {
    std::string longText(300, 'x');
    adddiscmsg(longText.c_str());
    auto result = runInChild([] { printlastdiscmsg(stdout); });
    EXPECT_EQ(result.out, std::string(102, 'x'));

    suppressdiscmsgs();
    dropdiscmsgs(-1.0); // suppressed: nothing dropped
    allowdiscmsgs();
    // Argument 0 selects the closing text about the equilibrium state, 1 the one about an error in
    // the model.
    result = runInChild([] { printdiscmsgs(0); });
    EXPECT_EQ(result.err, "The last 1 discontinuity messages were:\n\n   " + std::string(102, 'x') +
                              " 0 s\n\n\nYour system may not have an equilibrium state.\n\n");
    // The entry is dated 0 and so lies after -1. With messages allowed again it is dropped, and an
    // empty history prints nothing, not even the closing advice.
    dropdiscmsgs(-1.0);
    result = runInChild([] { printdiscmsgs(1); });
    EXPECT_EQ(result.err, "");
}

// Dropping at 1.5 removes entries dated 1.5 or later, so the entry survives only because its date
// lies slightly before the event. Dated at the evaluation time 2.0, it would be lost.
TEST_F(Discon, TimeDiscontinuityEntryIsDatedJustBeforeTheEvent) {
    checkPhase(1.0, 2.0);
    dropdiscmsgs(2.0);
    double at = 1.5;
    RegisterTimeDiscon(&at);
    int flag = 2, submodel = GetDisconFlag(), entry = 2, panicDone = 0;
    checkdisconflag(&flag, &submodel, &entry, "SW", 1, &panicDone);
    EXPECT_EQ(flag, KVN_DISCON_TIME);
    dropdiscmsgs(1.5); // a check evaluation at the event time keeps the entry
    auto result = runInChild([] { printlastdiscmsg(stdout); });
    EXPECT_EQ(result.out, "SW instance 1 discontinuity at ");
}

} // namespace
