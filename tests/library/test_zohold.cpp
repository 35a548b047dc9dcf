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
