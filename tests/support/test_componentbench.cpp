#include "componentbench.h"
#include "kvntest.h"
#include "kvnutils.h"

#include <gtest/gtest-spi.h>

#include <cmath>

namespace {

class ComponentBench : public kvntest::RuntimeTest {};

// A ball dropped from 1 m that bounces with a restitution of 0.5: the impact is a crossing
// of the ground, and the bounce a state change made in the flag-0 evaluation there.
struct BouncingBall {
    static constexpr double g = 9.81, restitution = 0.5;
    int firstCalls = 0;
    int flagsSeen[6] = {};

    void operator()(double, double* y, double* dy, int* flag) {
        firstCalls += isfirstcall();
        ++flagsSeen[GetDisconPhase()];
        EXPECT_EQ(*flag, GetDisconPhase());
        if (*flag == KVN_EVAL_INITIALISING && y[0] <= 0.0 && y[1] < 0.0) y[1] *= -restitution;
        int below = y[0] < 0.0 && y[1] < 0.0;
        RaiseDiscon(&below);
        dy[0] = y[1];
        dy[1] = -g;
    }
};

TEST_F(ComponentBench, LocatesCrossingsAndPassesBackStateChanges) {
    const double firstImpact = std::sqrt(2.0 / BouncingBall::g);
    // Each rebound flies for twice the restitution times the previous fall's duration.
    const double secondImpact = firstImpact * (1.0 + 2.0 * BouncingBall::restitution);
    const double thirdImpact =
        secondImpact + firstImpact * 2.0 * BouncingBall::restitution * BouncingBall::restitution;
    for (double tolerance : {0.0, 1e-10}) {
        SCOPED_TRACE(tolerance);
        BouncingBall ball;
        kvntest::BenchSettings settings;
        settings.step = 0.01;
        settings.tolerance = tolerance;
        kvntest::ComponentBench bench({1.0, 0.0}, std::ref(ball), settings);
        bench.start();
        ASSERT_TRUE(bench.run(1.2));
        ASSERT_EQ(bench.events().size(), 3u);
        EXPECT_NEAR(bench.events()[0].time, firstImpact, 1e-10);
        EXPECT_NEAR(bench.events()[1].time, secondImpact, 1e-10);
        EXPECT_NEAR(bench.events()[2].time, thirdImpact, 1e-10);
        EXPECT_EQ(bench.count(KVN_DISCON), 3);
        EXPECT_EQ(bench.time(), 1.2);
        // After the last bounce the ball rises at an eighth of the first impact speed.
        const double speed = BouncingBall::g * firstImpact / 8.0;
        const double flight = 1.2 - thirdImpact;
        EXPECT_NEAR(bench.y()[1], speed - BouncingBall::g * flight, 1e-8);
        EXPECT_NEAR(bench.y()[0], speed * flight - 0.5 * BouncingBall::g * flight * flight, 1e-8);
        EXPECT_EQ(ball.firstCalls, 1);
        // The start and every restart decide; everything else is held.
        EXPECT_EQ(ball.flagsSeen[KVN_EVAL_INITIALISING], 4);
        EXPECT_GT(ball.flagsSeen[KVN_EVAL_CHECK], bench.steps());
        EXPECT_GT(ball.flagsSeen[KVN_EVAL_NORMAL], 4 * bench.steps());
    }
}

// u steps from 0 to 1 at a registered time; whether it has passed is decided at flag 0.
TEST_F(ComponentBench, LandsExactlyOnRegisteredTimeEvents) {
    const double stepTime = 0.3337;
    int passed = 0;
    kvntest::BenchSettings settings;
    settings.step = 0.1;
    kvntest::ComponentBench bench(
        {0.0},
        [&](double t, double*, double* dy, int*) {
            if (GetDisconPhase() == KVN_EVAL_INITIALISING) passed = t >= stepTime;
            if (!passed) RegisterTimeDiscon(&stepTime);
            dy[0] = passed ? 1.0 : 0.0;
        },
        settings);
    bench.start();
    ASSERT_TRUE(bench.run(1.0));
    ASSERT_EQ(bench.events().size(), 1u);
    EXPECT_EQ(bench.events()[0].time, stepTime);
    EXPECT_EQ(bench.events()[0].flag, KVN_DISCON_TIME);
    EXPECT_NEAR(bench.y()[0], 1.0 - stepTime, 1e-14);
}

// A power of 2x W from a state x that grows at 1/s: the activity of the output evaluations.
TEST_F(ComponentBench, ActivityIsWantedAtOutputsWhenTheRunAsksForIt) {
    for (bool wanted : {false, true}) {
        int index = 0, instance = 1, wantedCalls = 0;
        double activity = -1.0;
        kvntest::BenchSettings settings;
        settings.activity = wanted;
        settings.outputInterval = 0.25;
        settings.step = 0.1;
        kvntest::ComponentBench bench(
            {0.0},
            [&](double, double* y, double* dy, int*) {
                dy[0] = 1.0;
                if (!activitywanted()) return;
                ++wantedCalls;
                const double power = 2.0 * y[0];
                setactivity(&index, &activity, &power, "BENCH", &instance, "mechanical", "R");
            },
            settings);
        bench.start();
        ASSERT_TRUE(bench.run(1.0));
        EXPECT_NEAR(bench.y()[0], 1.0, 1e-14);
        if (wanted) {
            EXPECT_EQ(wantedCalls, 5); // the start and the four outputs
            EXPECT_NEAR(activity, 1.0, 1e-14);
        } else {
            EXPECT_EQ(wantedCalls, 0);
            EXPECT_EQ(activity, -1.0);
        }
    }
}

// A held choice (x above 1) that a Jacobian column must not change: it sees a flag of 1,
// while the phase word keeps what the last evaluation published.
TEST_F(ComponentBench, ColumnsSeeAConstantFlagOfOne) {
    int above = 0, columnFlag = -1;
    kvntest::ComponentBench bench({0.5}, [&](double, double* y, double* dy, int* flag) {
        if (*flag == KVN_EVAL_INITIALISING) above = y[0] > 1.0;
        columnFlag = *flag;
        dy[0] = 1.0;
    });
    bench.start();
    bench.y()[0] = 2.0;
    bench.evaluateColumn();
    EXPECT_EQ(columnFlag, 1);
    EXPECT_EQ(above, 0);
    EXPECT_EQ(GetDisconPhase(), KVN_EVAL_NORMAL);
    EXPECT_EQ(bench.evaluate(KVN_EVAL_INITIALISING), KVN_EVAL_INITIALISING);
    EXPECT_EQ(above, 1);
}

// A calculation that raises through its flag argument at every check never settles: the
// bench reports it instead of running for ever.
TEST_F(ComponentBench, RaisesThroughTheFlagArgumentAreLocatedAndChatterFails) {
    const double crossing = 0.123456789;
    kvntest::BenchSettings settings;
    settings.step = 0.05;
    kvntest::ComponentBench bench(
        {0.0},
        [&](double t, double*, double* dy, int* flag) {
            if (*flag == KVN_EVAL_CHECK && t > crossing) *flag = KVN_DISCON;
            dy[0] = 1.0;
        },
        settings);
    bench.start();
    EXPECT_NONFATAL_FAILURE(bench.run(0.2), "does not settle");
    ASSERT_FALSE(bench.events().empty());
    EXPECT_NEAR(bench.events()[0].time, crossing, 1e-12);
}

} // namespace
