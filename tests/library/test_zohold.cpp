// The zero-order hold: sample instants, the next sample registered as a time event, and what
// stabilising, continuation and pre-run evaluations do.
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"
#include "zohold.h"

#include <cmath>
#include <vector>

namespace {

class ZeroOrderHold : public kvntest::RuntimeTest {
  protected:
    void SetUp() override { setruntype(KVN_RUN_DYNAMIC); }

    // One call of zohold_sample at t in an evaluation of the phase.
    int sample(int phase, double t, double input) {
        script.setTime(t);
        return script.call(
            phase, [&] { return zohold_sample(&input, &period, &offset, &t, &next, &held); });
    }
    double hold(int phase, double t, double input) {
        script.setTime(t);
        return script.call(phase,
                           [&] { return zohold_hold(&input, &period, &offset, &t, &next, &held); });
    }
    // The one event the last call raised: its flag and time.
    std::pair<int, double> event() {
        if (script.raised().size() != 1) return {-1, NAN};
        auto e = script.raised().back();
        script.clear();
        return {e.flag, e.eventTime};
    }

    kvntest::PhaseScript script;
    double period = 0.25, offset = 0.0;
    double next = -1.0, held = -1.0;
};

TEST_F(ZeroOrderHold, TheStartIsASampleAndEveryPeriodAfterIt) {
    script.setFirstCall(1);
    EXPECT_EQ(sample(KVN_EVAL_INITIALISING, 1.0, 3.0), 1);
    EXPECT_EQ(held, 3.0);
    EXPECT_EQ(next, 1.25);
    // Held between samples; the next one is registered so that no step passes it.
    script.startStep(1.0);
    EXPECT_EQ(sample(KVN_EVAL_CHECK, 1.1, 4.0), 0);
    EXPECT_EQ(event(), std::make_pair(0, 1.25));
    EXPECT_EQ(held, 3.0);
    // A step past it: a time discontinuity at the sample time.
    EXPECT_EQ(sample(KVN_EVAL_CHECK, 1.3, 5.0), 0);
    EXPECT_EQ(event(), std::make_pair(int(KVN_DISCON_TIME), 1.25));
    // Only an evaluation that may decide takes the sample, at the located time.
    EXPECT_EQ(sample(KVN_EVAL_NORMAL, 1.25, 5.0), 0);
    EXPECT_EQ(sample(KVN_EVAL_INITIALISING, 1.25, 5.0), 1);
    EXPECT_EQ(held, 5.0);
    EXPECT_EQ(next, 1.5);
    EXPECT_EQ(sample(KVN_EVAL_INITIALISING, 1.25, 6.0), 0);
    EXPECT_EQ(held, 5.0);
}

TEST_F(ZeroOrderHold, AnOffsetPlacesTheFirstSample) {
    struct Case {
        double offset;
        double next;       // after the first evaluation at t = 2 of a dynamic run
        double stabilised; // after the first evaluation of a stabilising run
    } cases[] = {
        {0.0, 2.25, 2.0}, {-1.0, 2.25, 2.0}, {0.1, 2.1, 1.85}, {0.25, 2.25, 2.0}, {0.4, 2.4, 2.4}};
    for (const auto& c : cases) {
        offset = c.offset;
        setruntype(KVN_RUN_DYNAMIC);
        script.setFirstCall(1);
        EXPECT_EQ(sample(KVN_EVAL_INITIALISING, 2.0, 1.0), 1) << c.offset;
        EXPECT_DOUBLE_EQ(next, c.next) << c.offset;

        setruntype(KVN_RUN_STABILISING | KVN_RUN_DYNAMIC);
        script.setFirstCall(1);
        EXPECT_EQ(sample(KVN_EVAL_INITIALISING, 2.0, 1.0), 0) << c.offset;
        EXPECT_DOUBLE_EQ(next, c.stabilised) << c.offset;
    }
}

TEST_F(ZeroOrderHold, AStabilisingRunOnlyFollowsTheInput) {
    setruntype(KVN_RUN_STABILISING | KVN_RUN_DYNAMIC);
    script.setFirstCall(1);
    script.startStep(0.0);
    EXPECT_EQ(sample(KVN_EVAL_CHECK, 0.0, 2.0), 0);
    EXPECT_EQ(held, 2.0);
    EXPECT_EQ(next, 0.0);
    EXPECT_TRUE(script.raised().empty());
    for (int phase : {KVN_EVAL_INITIALISING, KVN_EVAL_CHECK}) {
        EXPECT_EQ(sample(phase, 0.0, 7.0), 0);
        EXPECT_EQ(held, 7.0);
        EXPECT_EQ(next, 0.0);
        EXPECT_TRUE(script.raised().empty());
    }
    // Before the next sample time nothing is held, and the event is registered.
    next = 0.5;
    EXPECT_EQ(sample(KVN_EVAL_CHECK, 0.25, 9.0), 0);
    EXPECT_EQ(held, 7.0);
    EXPECT_EQ(event(), std::make_pair(0, 0.5));
}

TEST_F(ZeroOrderHold, AContinuationRunGoesOnFromTheStoredSampleTime) {
    setruntype(KVN_RUN_CONTINUATION | KVN_RUN_DYNAMIC);
    next = 3.2;
    held = 1.0;
    script.setFirstCall(1);
    EXPECT_EQ(sample(KVN_EVAL_INITIALISING, 3.0, 8.0), 0);
    EXPECT_EQ(held, 1.0);
    EXPECT_EQ(next, 3.2);
    script.startStep(3.0);
    sample(KVN_EVAL_CHECK, 3.1, 8.0);
    EXPECT_EQ(event(), std::make_pair(0, 3.2));
    EXPECT_EQ(sample(KVN_EVAL_INITIALISING, 3.2, 8.0), 1);
    EXPECT_EQ(held, 8.0);
    EXPECT_DOUBLE_EQ(next, 3.45);
}

// A run from old final values keeps the record's held value, and its clock too when it starts
// at the record's time; started at any other time it starts its clock there, as a first run.
TEST_F(ZeroOrderHold, ARunFromOldFinalValuesAwayFromItsRecordStartsItsClockAtItsStart) {
    struct Case {
        int bits;
        int awayFromRecord;
        int sampled; // at the first evaluation, at t = 1, of the dynamic run
        double next; // after it
        double held; // after it
    } cases[] = {
        {KVN_RUN_USE_OLD_FINAL_VALUES | KVN_RUN_DYNAMIC, 1, 1, 1.25, 8.0},
        {KVN_RUN_USE_OLD_FINAL_VALUES | KVN_RUN_DYNAMIC, 0, 0, 70.01, 2.0},
        {KVN_RUN_CONTINUATION | KVN_RUN_DYNAMIC, 1, 0, 70.01, 2.0},
        {KVN_RUN_DYNAMIC, 0, 1, 1.25, 8.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " away " << c.awayFromRecord);
        setruntype(c.bits);
        kvnSetStartAwayFromRecord(c.awayFromRecord);
        next = 70.01;
        held = 2.0;
        script.setFirstCall(1);
        EXPECT_EQ(sample(KVN_EVAL_INITIALISING, 1.0, 8.0), c.sampled);
        EXPECT_EQ(next, c.next);
        EXPECT_EQ(held, c.held);
    }

    // Under a consistent-values run first, the clock starts at the start and the record's
    // held value stays until the dynamic run takes the start's sample.
    setruntype(KVN_RUN_USE_OLD_FINAL_VALUES | KVN_RUN_DYNAMIC);
    kvnSetStartAwayFromRecord(1);
    setconstartrun();
    next = 70.01;
    held = 2.0;
    script.setFirstCall(1);
    EXPECT_EQ(sample(KVN_EVAL_INITIALISING, 0.0, 5.0), 0);
    EXPECT_EQ(sample(KVN_EVAL_INITIALISING, 0.0, 6.0), 0);
    EXPECT_EQ(next, 0.0);
    EXPECT_EQ(held, 2.0);
    clearconstartrun();
    EXPECT_EQ(sample(KVN_EVAL_INITIALISING, 0.0, 7.0), 1);
    EXPECT_EQ(held, 7.0);
    EXPECT_EQ(next, 0.25);
}

// A clock more than a period behind the time takes one sample and moves to the first instant
// of its grid after the time, in both variants.
TEST_F(ZeroOrderHold, AClockBehindTheTimeMovesAtOnceToTheFirstInstantAfterIt) {
    struct Case {
        double t;
        double next; // after the sample at t of a clock at 70
    } cases[] = {
        {70.6, 70.75},   // between instants
        {70.5, 70.75},   // on one: the sample is that instant's
        {70.0, 70.25},   // on time: one period on
        {70.1, 70.25},   // less than a period behind
        {170.1, 170.25}, // four hundred periods behind
    };
    for (bool holding : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.t << (holding ? " hold" : " sample"));
            setruntype(KVN_RUN_CONTINUATION | KVN_RUN_DYNAMIC);
            script.setFirstCall(0);
            next = 70.0;
            if (holding)
                EXPECT_EQ(hold(KVN_EVAL_INITIALISING, c.t, 4.0), 4.0);
            else
                EXPECT_EQ(sample(KVN_EVAL_INITIALISING, c.t, 4.0), 1);
            EXPECT_NEAR(next, c.next, 1e-9);
            EXPECT_GT(next, c.t);
            if (holding)
                EXPECT_EQ(hold(KVN_EVAL_INITIALISING, c.t, 5.0), 4.0);
            else
                EXPECT_EQ(sample(KVN_EVAL_INITIALISING, c.t, 5.0), 0);
        }
    }
}

TEST_F(ZeroOrderHold, APreRunEvaluationTakesNoSample) {
    kvnSetPrerunPhase(1);
    next = 0.75;
    script.setFirstCall(1);
    EXPECT_EQ(sample(KVN_EVAL_INITIALISING, 0.0, 4.0), 0);
    EXPECT_EQ(held, 4.0);
    EXPECT_EQ(next, 0.75);
    kvnSetPrerunPhase(0);
    script.setFirstCall(1);
    EXPECT_EQ(sample(KVN_EVAL_INITIALISING, 0.0, 5.0), 1);
    EXPECT_EQ(next, 0.25);
}

TEST_F(ZeroOrderHold, TheHoldingVariantGivesTheHeldValue) {
    offset = 0.4;
    script.setFirstCall(1);
    EXPECT_EQ(hold(KVN_EVAL_INITIALISING, 1.0, 3.0), 3.0);
    EXPECT_DOUBLE_EQ(next, 1.4);
    script.startStep(1.0);
    EXPECT_EQ(hold(KVN_EVAL_CHECK, 1.5, 4.0), 3.0);
    EXPECT_EQ(event().first, int(KVN_DISCON_TIME));
    EXPECT_EQ(hold(KVN_EVAL_INITIALISING, 1.4, 4.0), 4.0);
    EXPECT_DOUBLE_EQ(next, 1.65);

    // A stabilising run: the first sample one period before the offset, whatever the offset.
    setruntype(KVN_RUN_STABILISING | KVN_RUN_DYNAMIC);
    script.setFirstCall(1);
    EXPECT_EQ(hold(KVN_EVAL_INITIALISING, 1.0, 6.0), 6.0);
    EXPECT_DOUBLE_EQ(next, 1.15);
    EXPECT_EQ(hold(KVN_EVAL_CHECK, 1.2, 7.0), 7.0);
    EXPECT_TRUE(script.raised().empty());
}

} // namespace
