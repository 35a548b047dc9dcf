// The zero-order hold: sample instants, the next sample registered as a time event, and what
// stabilising, continuation and pre-run evaluations do.
#include "endofrun.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"
#include "zohold.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <string>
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
        {70.25, 70.5},   // exactly one period behind: one sample there, one period on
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

// With a period that binary does not hold (evdrive_'s 0.005 s loop), a clock behind the time
// moves to the first instant of its grid after it: never to one within rounding of the time
// sampled, which would take a second sample at once.
TEST_F(ZeroOrderHold, AClockBehindOnADecimalGridSamplesOnceAndMovesAPeriodOn) {
    period = 0.005;
    struct Case {
        double clock, t, next;
    } cases[] = {
        {13.01, 13.06, 13.065}, // ten periods behind
        {13.0, 29.08, 29.085},  // some three thousand
        {13.0, 13.01, 13.015},  // two: 13.005 + 0.005 lies a rounding after 13.01
        {13.0, 13.005, 13.01},  // one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clock << " at " << c.t);
        setruntype(KVN_RUN_CONTINUATION | KVN_RUN_DYNAMIC);
        script.setFirstCall(0);
        next = c.clock;
        EXPECT_EQ(sample(KVN_EVAL_INITIALISING, c.t, 4.0), 1);
        EXPECT_NEAR(next, c.next, 1e-9);
        EXPECT_EQ(sample(KVN_EVAL_INITIALISING, c.t + 1e-14, 5.0), 0);
        EXPECT_EQ(held, 4.0);
    }

    // Every instant of the grid written as a decimal, from clocks a few periods behind it.
    auto instant = [](int k) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", k * 0.005);
        return std::strtod(text, nullptr);
    };
    int failures = 0;
    for (int start = 2600; start < 2800; ++start) {
        for (int behind = 1; behind <= 40; ++behind) {
            const double t = instant(start + behind);
            setruntype(KVN_RUN_CONTINUATION | KVN_RUN_DYNAMIC);
            script.setFirstCall(0);
            next = instant(start);
            sample(KVN_EVAL_INITIALISING, t, 1.0);
            const double moved = next;
            if (std::abs(moved - (t + period)) < 1e-9 &&
                sample(KVN_EVAL_INITIALISING, t + 1e-14, 2.0) == 0)
                continue;
            if (++failures <= 5)
                ADD_FAILURE() << std::setprecision(17) << "clock " << instant(start) << " at " << t
                              << " moved to " << moved;
        }
    }
    EXPECT_EQ(failures, 0);
}

// A period the time cannot resolve where it is used ends the run, naming the period and the
// time, rather than stall the clock or send it to infinity.
TEST_F(ZeroOrderHold, APeriodTheTimeCannotResolveEndsTheRun) {
    struct Case {
        bool first; // the run's first sample, else a sample of a clock at `clock`
        double period, clock, t;
        const char* err;
    } cases[] = {
        {true, 5e-324, 0, 1.0,
         "\n\nThe sample period 4.94066e-324 of a zero-order hold no longer moves the sample "
         "time 1.\n\n"},
        {true, 1e-12, 0, 1e6,
         "\n\nThe sample period 1e-12 of a zero-order hold no longer moves the sample time "
         "1e+06.\n\n"},
        {true, 0.0, 0, 2.0,
         "\n\nThe sample period 0 of a zero-order hold no longer moves the sample time 2.\n\n"},
        // the catch-up would overflow
        {false, 5e-324, 1.0, 1.0000000001,
         "\n\nThe sample period 4.94066e-324 of a zero-order hold no longer moves the sample "
         "time 1.\n\n"},
        {false, 0.005, -1e306, 70.0,
         "\n\nThe sample period 0.005 of a zero-order hold no longer moves the sample time "
         "70.\n\n"},
    };
    for (bool holding : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.period << " at " << c.t);
            auto result = kvntest::runInChild([&] {
                period = c.period;
                setruntype(c.first ? KVN_RUN_DYNAMIC : KVN_RUN_CONTINUATION | KVN_RUN_DYNAMIC);
                script.setFirstCall(c.first ? 1 : 0);
                next = c.clock;
                if (holding)
                    hold(KVN_EVAL_INITIALISING, c.t, 1.0);
                else
                    sample(KVN_EVAL_INITIALISING, c.t, 1.0);
                std::exit(kvntest::kBodyReturned);
            });
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.err, kvntest::endedAbnormally(c.err));
        }
    }

    // A period of a few steps of the time's resolution still moves the clock a period on.
    for (double coarse : {3e-10, 1e-9}) {
        period = coarse;
        setruntype(KVN_RUN_DYNAMIC);
        script.setFirstCall(1);
        EXPECT_EQ(sample(KVN_EVAL_INITIALISING, 1e6, 1.0), 1);
        EXPECT_EQ(next, 1e6 + period);
        const double sampled = next;
        script.setFirstCall(0);
        EXPECT_EQ(sample(KVN_EVAL_INITIALISING, sampled, 2.0), 1);
        EXPECT_EQ(next, sampled + period);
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
