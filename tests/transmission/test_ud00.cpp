// UD00: a staged piecewise-linear signal, once or cyclic. Its integral over time is the sum of
// the stages' trapezoids, and its stage boundaries are the points the integrator stops at.
#include "checkfailure.h"
#include "componentbench.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"
#include "phasescript.h"
#include "ud00.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

struct Stage {
    double start, end, duration;
};

struct Source {
    Source(double t0, const std::vector<Stage>& stages, int cyclic) {
        rp[0] = t0;
        for (size_t k = 0; k < stages.size(); ++k) {
            rp[3 * k + 1] = stages[k].start;
            rp[3 * k + 2] = stages[k].end;
            rp[3 * k + 3] = stages[k].duration;
        }
        ip[0] = static_cast<int>(stages.size());
        ip[1] = cyclic;
        ud00_check(&instance, rp, ip, rs, is);
    }

    double value(double t, int flag) { return value(t, &flag); }

    // With the evaluation's working flag, as the bench hands it over.
    double value(double t, int* flag) {
        double out = std::nan("");
        ud00_calc(&instance, &out, rp, ip, rs, is, flag, &t);
        return out;
    }

    int instance = 1;
    double rp[25] = {};
    int ip[2];
    double rs[9] = {};
    int is[2] = {-1, -1};
};

// Ramp up from 0 to 10 in 2 s, hold 10 for 1 s, down to 4 in 3 s; from t0 = 1.
const std::vector<Stage> kProfile = {{0.0, 10.0, 2.0}, {10.0, 10.0, 1.0}, {10.0, 4.0, 3.0}};
constexpr double kArea = 10.0 + 10.0 + 21.0; // the three trapezoids

class Ud00 : public kvntest::RuntimeTest {};

// The source's output at a deciding evaluation at t.
double decide(kvntest::PhaseScript& script, Source& source, double t) {
    script.setTime(t);
    return script.call(KVN_EVAL_INITIALISING, [&] { return source.value(t, 0); });
}

TEST_F(Ud00, OutputFollowsTheStagesAndEachStageBeginsAtItsStartTime) {
    struct Case {
        double t, value;
    } cases[] = {
        {-5.0, 0.0}, {0.999, 0.0}, {1.0, 0.0},  {2.0, 5.0}, {2.5, 7.5},
        {3.0, 10.0}, {3.5, 10.0},  {4.0, 10.0}, {5.5, 7.0}, {6.999, 10.0 - 6.0 * 2.999 / 3.0},
        {7.0, 4.0},  {100.0, 4.0},
    };
    kvntest::PhaseScript script;
    Source source(1.0, kProfile, 1);
    kvntest::MessageCapture capture;
    for (const auto& c : cases) EXPECT_NEAR(decide(script, source, c.t), c.value, 1e-12) << c.t;
    // A held stage goes on with its own line until the next deciding evaluation.
    decide(script, source, 0.5);
    script.setTime(2.0);
    EXPECT_EQ(script.call(KVN_EVAL_NORMAL, [&] { return source.value(2.0, 1); }), 0.0);
    EXPECT_EQ(source.is[0], 0);
}

TEST_F(Ud00, IntegralIsTheSumOfTheTrapezoidsAndStagesEndAtTimeEvents) {
    Source source(1.0, kProfile, 1);
    kvntest::BenchSettings settings;
    settings.step = 0.013; // no step lands on a stage end by itself
    kvntest::ComponentBench bench(
        {0.0}, [&](double t, double*, double* dy, int* flag) { dy[0] = source.value(t, flag); },
        settings);
    kvntest::MessageCapture capture;
    bench.start();
    ASSERT_TRUE(bench.run(6.5));
    EXPECT_NEAR(bench.y()[0], 10.0 + 10.0 + (10.0 + 5.0) / 2.0 * 2.5, 1e-10);
    ASSERT_TRUE(bench.run(9.0));
    EXPECT_NEAR(bench.y()[0], kArea + 4.0 * 2.0, 1e-10);
    std::vector<double> times;
    for (const auto& e : bench.events()) times.push_back(e.time);
    EXPECT_EQ(times, (std::vector<double>{1.0, 3.0, 4.0, 7.0}));
    // Past the last of three stages: the warning at each deciding evaluation there.
    const std::string warning =
        "\nEntering into stage 4 which has not been defined.\nWarning in UD00 instance 1\n";
    EXPECT_EQ(capture.err(), warning);
}

TEST_F(Ud00, EightStagesRunOutWithoutAWarning) {
    std::vector<Stage> stages;
    for (int k = 0; k < 8; ++k) stages.push_back({1.0 * k, 1.0 * k + 1.0, 0.5});
    Source source(0.0, stages, 1);
    kvntest::PhaseScript script;
    kvntest::MessageCapture capture;
    script.setTime(10.0);
    EXPECT_EQ(script.call(KVN_EVAL_INITIALISING, [&] { return source.value(10.0, 0); }), 8.0);
    EXPECT_EQ(source.is[0], 9);
    EXPECT_EQ(capture.err(), "");
    Source short_(0.0, {{1.0, 2.0, 1.0}}, 1);
    script.call(KVN_EVAL_INITIALISING, [&] { return short_.value(10.0, 0); });
    script.call(KVN_EVAL_INITIALISING, [&] { return short_.value(11.0, 0); });
    const std::string warning =
        "\nEntering into stage 2 which has not been defined.\nWarning in UD00 instance 1\n";
    EXPECT_EQ(capture.err(), warning + warning);
}

TEST_F(Ud00, CyclicSignalRepeatsWithItsPeriod) {
    Source source(1.0, kProfile, 2);
    const double period = 6.0;
    kvntest::PhaseScript script;
    for (double phase : {0.0, 0.5, 1.7, 2.0, 3.25, 5.9}) {
        const double t = 1.0 + phase;
        const double first = decide(script, source, t);
        for (double cycles : {2.0, 7.0, -1.0, -3.0}) {
            EXPECT_NEAR(decide(script, source, t + cycles * period), first, 1e-12)
                << phase << " " << cycles;
            EXPECT_EQ(source.is[1], static_cast<int>(cycles)) << phase;
        }
    }
    // t0 + 2.5 P against t0 + 0.5 P.
    EXPECT_DOUBLE_EQ(source.value(1.0 + 2.5 * period, 0), source.value(1.0 + 0.5 * period, 0));
}

// Stages that jump at each end from t0 = 1, ending at 3, 4 and 7, so that which stage holds
// an end time shows in the output: the period is 6.
const std::vector<Stage> kJumps = {{0.0, 10.0, 2.0}, {20.0, 30.0, 1.0}, {-5.0, 5.0, 3.0}};

TEST_F(Ud00, CyclicStageBeginsAtItsStartTimeInEveryCycle) {
    struct Case {
        double t, value;
        int stage, cycle;
    } cases[] = {
        {1.0, 0.0, 1, 0},   {3.0, 20.0, 2, 0},  {4.0, -5.0, 3, 0},  {6.5, 10.0 / 3.0, 3, 0},
        {7.0, 0.0, 1, 1},   {9.0, 20.0, 2, 1},  {10.0, -5.0, 3, 1}, {13.0, 0.0, 1, 2},
        {15.0, 20.0, 2, 2}, {16.0, -5.0, 3, 2}, {-5.0, 0.0, 1, -1}, {-3.0, 20.0, 2, -1},
    };
    Source source(1.0, kJumps, 2);
    kvntest::PhaseScript script;
    for (const auto& c : cases) {
        EXPECT_NEAR(decide(script, source, c.t), c.value, 1e-12) << c.t;
        EXPECT_EQ(source.is[0], c.stage) << c.t;
        EXPECT_EQ(source.is[1], c.cycle) << c.t;
    }
}

// A step that reaches a stage end in cyclic mode ends at a located change of stage, not at a
// time event: the source holds no single end time to name, its stages come back every cycle.
TEST_F(Ud00, CyclicStageChangeIsACrossingAndNoTimeEvent) {
    struct Case {
        double stepStart, checked;
        bool changes;
    } cases[] = {
        {2.5, 2.999, false}, {2.5, 3.0, true}, {3.5, 4.0, true},
        {6.5, 7.0, true},    {8.5, 9.0, true}, {12.5, 12.999, false},
    };
    for (const auto& c : cases) {
        kvntest::PhaseScript script(c.stepStart, c.stepStart);
        Source source(1.0, kJumps, 2);
        decide(script, source, c.stepStart);
        script.setTime(c.checked);
        script.call(KVN_EVAL_CHECK, [&] { return source.value(c.checked, 2); });
        ASSERT_EQ(script.raised().size(), c.changes ? 1u : 0u) << c.checked;
        if (c.changes) {
            EXPECT_EQ(script.raised()[0].flag, KVN_DISCON) << c.checked;
        }
    }
    // The same check of a single pass names the stage end as a time event.
    kvntest::PhaseScript script(2.5, 2.5);
    Source single(1.0, kJumps, 1);
    decide(script, single, 2.5);
    script.setTime(3.0);
    script.call(KVN_EVAL_CHECK, [&] { return single.value(3.0, 2); });
    ASSERT_EQ(script.raised().size(), 1u);
    EXPECT_EQ(script.raised()[0].flag, KVN_DISCON_TIME);
}

TEST_F(Ud00, CyclicIntegralGrowsByTheAreaOfEachCycle) {
    Source source(1.0, kProfile, 2);
    kvntest::BenchSettings settings;
    settings.step = 0.017;
    settings.eventWidth = 1e-13;
    kvntest::ComponentBench bench(
        {0.0}, [&](double t, double*, double* dy, int* flag) { dy[0] = source.value(t, flag); },
        settings);
    bench.start(1.0);
    ASSERT_TRUE(bench.run(1.0 + 3 * 6.0));
    EXPECT_NEAR(bench.y()[0], 3 * kArea, 1e-9);
    // Three stage changes a cycle, each located as a crossing at its end time: none is a
    // time event.
    EXPECT_GE(bench.count(KVN_DISCON), 8);
    const std::vector<double> ends = {3.0, 4.0, 7.0, 9.0, 10.0, 13.0, 15.0, 16.0, 19.0};
    ASSERT_EQ(bench.events().size(), ends.size());
    for (size_t k = 0; k < ends.size(); ++k) {
        EXPECT_EQ(bench.events()[k].flag, KVN_DISCON) << ends[k];
        EXPECT_NEAR(bench.events()[k].time, ends[k], 1e-12);
    }
}

TEST(Ud00Check, StageTimesMustIncreaseAndOptionsLieInRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<Stage> stages;
        int count, cyclic;
        std::string messages;
    } cases[] = {
        {{{1.0, 2.0, 0.0}}, 1, 1, "Stage 1 has duration 0\nThis is not possible"},
        {{{1.0, 2.0, 1.0}, {2.0, 3.0, -0.5}, {3.0, 1.0, 0.0}},
         3,
         2,
         "Stage 2 has duration -0.5\nThis is not possible"},
        {{{1.0, 2.0, 1.0}, {2.0, 3.0, nan}},
         2,
         1,
         "Stage 2 has duration nan\nThis is not possible"},
        {{{1.0, 2.0, 1.0}}, 0, 1, "\nnumber of stages must be in range [1..8].\n"},
        {{{1.0, 2.0, 1.0}}, 9, 1, "\nnumber of stages must be in range [1..8].\n"},
        {{{1.0, 2.0, 1.0}}, 1, 0, "\ncyclic must be in range [1..2].\n"},
        {{{1.0, 2.0, 1.0}}, 1, 3, "\ncyclic must be in range [1..2].\n"},
        {{{1.0, 2.0, -1.0}},
         1,
         3,
         "Stage 1 has duration -1\nThis is not possible\ncyclic must be in range [1..2].\n"},
        {{{1.0, 2.0, 1e-9}}, 1, 2, ""},
    };
    for (const auto& c : cases) {
        auto result = kvntest::runInChild([&] {
            Source source(0.0, c.stages, c.cyclic);
            source.ip[0] = c.count;
            ud00_check(&source.instance, source.rp, source.ip, source.rs, source.is);
        });
        kvntest::expectCheckOutcome(result, c.messages, "UD00", 1, c.messages);
    }
}

TEST(Ud00Check, StoresTheStageEndTimes) {
    auto result = kvntest::runInChild([] {
        Source source(1.5, kProfile, 2);
        const bool good = source.rs[0] == 1.5 && source.rs[1] == 3.5 && source.rs[2] == 4.5 &&
                          source.rs[3] == 7.5 && source.is[1] == 0;
        std::exit(good ? 0 : 3);
    });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
}

} // namespace
