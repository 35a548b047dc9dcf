/*
 * Drives the phase script with the run-time's own raising and query functions, and checks which
 * raises it records, with what flag and time, and how long the first-call flag lasts.
 */
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"

namespace {

// The fixture shares its name with the class under test, which is why the tests write
// kvntest::PhaseScript in full.
class PhaseScript : public kvntest::RuntimeTest {};

TEST_F(PhaseScript, RecordsDiscontinuitiesAndTimeEventsOfCheckCalls) {
    // The step runs from 1 to 2: 1.5 falls inside it, 3 lies after it, and 1 is its very start.
    kvntest::PhaseScript script(1.0, 2.0);
    const double inside = 1.5, later = 3.0, stepStart = 1.0;
    int changed = 1;
    EXPECT_EQ(script.call(KVN_EVAL_NORMAL, [&] { return GetDisconPhase(); }), KVN_EVAL_NORMAL);
    script.call(KVN_EVAL_NORMAL, [&] { RaiseDiscon(&changed); });
    EXPECT_TRUE(script.raised().empty());
    script.call(KVN_EVAL_CHECK, [&] { RaiseDiscon(&changed); });
    script.call(KVN_EVAL_CHECK, [&] { RegisterTimeDiscon(&inside); });
    script.call(KVN_EVAL_CHECK, [&] { RegisterTimeDiscon(&later); });
    script.call(KVN_EVAL_CHECK, [&] { RegisterTimeDiscon(&stepStart); });
    // Four check calls give three events, because a time equal to the step start is not recorded.
    ASSERT_EQ(script.raised().size(), 3u);
    EXPECT_EQ(script.raised()[0].flag, KVN_DISCON);
    EXPECT_EQ(script.raised()[0].time, 2.0);
    EXPECT_EQ(script.raised()[1].flag, KVN_DISCON_TIME);
    EXPECT_EQ(script.raised()[1].eventTime, inside);
    EXPECT_EQ(script.raised()[2].flag, 0);
    EXPECT_EQ(script.raised()[2].eventTime, later);
    EXPECT_EQ(script.lastFlag(), KVN_EVAL_CHECK);
}

TEST_F(PhaseScript, FirstCallEndsWithTheFirstCall) {
    kvntest::PhaseScript script;
    EXPECT_EQ(script.call(KVN_EVAL_INITIALISING, [] { return isfirstcall(); }), 1);
    EXPECT_EQ(script.call(KVN_EVAL_INITIALISING, [] { return isfirstcall(); }), 0);
    script.setFirstCall(1);
    EXPECT_EQ(script.call(KVN_EVAL_NORMAL, [] { return isfirstcall(); }), 1);
}

} // namespace
