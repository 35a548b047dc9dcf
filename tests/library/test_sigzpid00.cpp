// SIGZPID00: the check's messages, and the PID difference equation at the sample instants of a
// run against the same equation evaluated by hand.
#include "componentbench.h"
#include "endofrun.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"
#include "sigzpid00.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using kvntest::runInChild;

const double kNaN = std::nan("");

class SampledPid : public kvntest::RuntimeTest {};

// The error signal: 3 at the start, through 0 at t = 1.5, to -3 at t = 3.
double error(double t) {
    return 3.0 - 2.0 * t;
}

struct Controller {
    int type, integration, limit, antiWindup;
};

// The held values of one sample instant.
struct Sample {
    double t, u, i, p, d;
};

// The PID difference equation at the sample instants t0 + k T, written out from its
// definition: the first sample of a run that needs initialisation has no derivative and no
// previous sample.
std::vector<Sample> byHand(const Controller& c, const double* rp, double i0, double t0, int count,
                           bool firstOfRun, double previous) {
    const double kp = rp[0], ki = rp[1], kd = rp[2], kaw = rp[3], period = rp[4];
    const double low = rp[5], high = rp[6];
    const bool integral = c.type == 1 || c.type == 2;
    const bool derivative = c.type == 1 || c.type == 3;
    std::vector<Sample> samples;
    double i = i0;
    int lastSide = 0;
    for (int k = 0; k < count; ++k) {
        const double t = t0 + k * period;
        const double e = error(t);
        const bool first = firstOfRun && k == 0;
        const double before = first ? 0.0 : previous;
        const double p = kp * e;
        const double d = derivative && !first ? kd * (e - before) / period : 0.0;
        double step = 0.0;
        if (integral) {
            const double rule[] = {before, e, (e + before) / 2.0};
            step = ki * period * rule[c.integration - 1];
        }
        i = integral ? i + step : 0.0;
        double u = p + i + d;
        if (c.limit == 2) {
            const bool above = u > high, below = u < low;
            if (integral && c.antiWindup == 1 && (above || below)) i -= step;
            if (integral && c.antiWindup == 2) {
                const bool sameWay =
                    (lastSide == 1 && step > 0.0) || (lastSide == -1 && step < 0.0);
                if (above || below || sameWay) i -= step;
                lastSide = above ? 1 : below ? -1 : 0;
            }
            if (integral && c.antiWindup == 3)
                i -= above ? (u - high) * kaw : below ? (u - low) * kaw : 0.0;
            u = std::clamp(u, low, high);
        }
        samples.push_back({t, u, i, p, d});
        previous = e;
    }
    return samples;
}

// One instance on the bench; its four discrete variables are the bench's states.
struct PidRun {
    const int instance = 1;
    double rp[7] = {1.0, 2.0, 0.05, 0.5, 0.125, -1.0, 2.0}; // Kp Ki Kd Kaw T minimum maximum
    int ip[4];
    int is[2] = {0, 0};
    double nextSample = 0.0, current = 0.0, previous = 0.0;
    std::function<double(double)> input = error;
    std::vector<Sample> samples; // as the calculation took them
    std::vector<Sample> outputs; // as the outputs saw them

    explicit PidRun(const Controller& c) : ip{c.type, c.integration, c.limit, c.antiWindup} {}

    // Runs from 0 to tEnd with the integral term starting at i0; awayFromRecord: a run from
    // old final values whose record is of another time.
    void run(double i0, double tEnd, int runType = KVN_RUN_DYNAMIC, bool awayFromRecord = false) {
        std::vector<double> discrete = {0.0, i0, 0.0, 0.0}; // u, I, P, D
        const Sample start = {0.0, 0.0, i0, 0.0, 0.0};
        sigzpid00_check(&instance, rp, ip, is, &discrete[0], &discrete[1], &discrete[2],
                        &discrete[3]);
        kvntest::ComponentBench bench(discrete,
                                      [&](double t, double* y, double* dy, int* flag) {
                                          std::fill(dy, dy + 4, 0.0);
                                          const double e = input(t), before = nextSample;
                                          sigzpid00_calc(&instance, &y[0], &e, &y[1], &y[2], &y[3],
                                                         &nextSample, &current, &previous, rp, ip,
                                                         is, flag, &t);
                                          if (nextSample != before)
                                              samples.push_back({t, y[0], y[1], y[2], y[3]});
                                      },
                                      {.step = 0.01});
        setruntype(runType);
        kvnSetStartAwayFromRecord(awayFromRecord);
        bench.onOutput([&](double t, const double* y) {
            outputs.push_back({t, y[0], y[1], y[2], y[3]});
            // Between samples everything holds the last sample's values (the write-back leaves
            // a change in the last bits alone).
            const Sample& last = samples.empty() ? start : samples.back();
            EXPECT_NEAR(y[0], last.u, 1e-15) << t;
            EXPECT_NEAR(y[1], last.i, 1e-15) << t;
            EXPECT_NEAR(y[2], last.p, 1e-15) << t;
            EXPECT_NEAR(y[3], last.d, 1e-15) << t;
        });
        bench.start();
        EXPECT_TRUE(bench.run(tEnd));
        events = bench.events();
    }
    std::vector<kvntest::BenchEvent> events;
};

void expectSamples(const std::vector<Sample>& taken, const std::vector<Sample>& expected) {
    ASSERT_EQ(taken.size(), expected.size());
    for (size_t k = 0; k < taken.size(); ++k) {
        EXPECT_EQ(taken[k].t, expected[k].t) << k;
        EXPECT_NEAR(taken[k].u, expected[k].u, 1e-12) << k;
        EXPECT_NEAR(taken[k].i, expected[k].i, 1e-12) << k;
        EXPECT_NEAR(taken[k].p, expected[k].p, 1e-12) << k;
        EXPECT_NEAR(taken[k].d, expected[k].d, 1e-12) << k;
    }
}

TEST_F(SampledPid, HeldOutputFollowsTheDifferenceEquationAtEverySample) {
    const Controller cases[] = {
        {1, 1, 2, 1}, {1, 2, 2, 2}, {1, 3, 2, 3}, {2, 3, 2, 1}, {2, 1, 2, 2},
        {2, 2, 2, 3}, {3, 1, 2, 1}, {4, 3, 2, 3}, {1, 3, 1, 1}, {2, 2, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "type " << c.type << ", integration " << c.integration << ", limit "
                     << c.limit << ", anti-windup " << c.antiWindup);
        PidRun pid(c);
        pid.run(0.2, 3.0);
        // Samples at 0, T, 2T ... 3: the first at the start, each further one a time event
        // on which the integrator stopped exactly.
        expectSamples(pid.samples, byHand(c, pid.rp, 0.2, 0.0, 25, true, 0.0));
        ASSERT_EQ(pid.events.size(), 24u);
        for (size_t k = 0; k < pid.events.size(); ++k) {
            EXPECT_EQ(pid.events[k].flag, KVN_DISCON_TIME);
            EXPECT_EQ(pid.events[k].time, (k + 1) * 0.125);
        }
        // With the limit the output saturates on both sides in this run; without it never.
        auto at = [&](double v) {
            return std::count_if(pid.samples.begin(), pid.samples.end(),
                                 [&](const Sample& s) { return s.u == v; });
        };
        if (c.limit == 2) {
            EXPECT_GT(at(2.0), 0);
            EXPECT_GT(at(-1.0), 0);
        } else {
            EXPECT_TRUE(std::any_of(pid.samples.begin(), pid.samples.end(),
                                    [](const Sample& s) { return s.u > 2.0; }));
        }
    }
}

TEST_F(SampledPid, AntiWindupMethodsDifferOnceTheOutputSaturates) {
    std::vector<double> finalIntegral;
    for (int method : {1, 2, 3}) {
        PidRun pid({1, 3, 2, method});
        pid.run(0.0, 3.0);
        finalIntegral.push_back(pid.samples.back().i);
    }
    PidRun unlimited({1, 3, 1, 1});
    unlimited.run(0.0, 3.0);
    // Without a limit nothing winds the integral back: the trapezoids of 2 (3 - 2t) over
    // [0, 3] add up to 0, after the first sample's half trapezoid 2 T 3 / 2 = 0.375.
    EXPECT_NEAR(unlimited.samples.back().i, 0.375, 1e-12);
    for (double i : finalIntegral) EXPECT_GT(std::fabs(i - 0.375), 0.1);
    EXPECT_NE(finalIntegral[0], finalIntegral[1]);
    EXPECT_NE(finalIntegral[1], finalIntegral[2]);
    EXPECT_NE(finalIntegral[0], finalIntegral[2]);
}

// Anti-windup method 2 undoes a sample's integral step while the output is beyond a limit,
// and also at the next sample when that step goes on in the direction of the limit the last
// sample passed, at the maximum or at the minimum alike. A PI controller integrating the
// current sample, Kp = 1, Ki T = 0.25, output within [-1, 2], I starting at 0.
TEST_F(SampledPid, AntiWindupMethodTwoHoldsTheIntegralAfterEitherLimit) {
    struct Case {
        const char* what;
        double e[3], i[3], u[3];
    } cases[] = {
        {"below the minimum, then on down",
         {-2.0, -0.6, -0.4},
         {0.0, 0.0, -0.1},
         {-1.0, -0.75, -0.5}},
        {"below the minimum twice, then on down",
         {-2.0, -1.5, -0.4},
         {0.0, 0.0, 0.0},
         {-1.0, -1.0, -0.5}},
        {"below the minimum, then back up",
         {-2.0, 0.2, 0.4},
         {0.0, 0.05, 0.15},
         {-1.0, 0.25, 0.55}},
        {"above the maximum, then on up", {3.0, 0.8, 0.4}, {0.0, 0.0, 0.1}, {2.0, 1.0, 0.5}},
        // -0.8 - 0.2 is -1 exactly: at the minimum, not below it
        {"at the minimum, then on down",
         {-0.8, -0.4, -0.2},
         {-0.2, -0.3, -0.35},
         {-1.0, -0.7, -0.55}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PidRun pid({2, 2, 2, 2});
        pid.input = [&](double t) { return c.e[std::min(2L, std::lround(t / 0.125))]; };
        pid.run(0.0, 0.3);
        ASSERT_EQ(pid.samples.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(pid.samples[k].i, c.i[k], 1e-12) << k;
            EXPECT_NEAR(pid.samples[k].u, c.u[k], 1e-12) << k;
        }
    }
}

// A new run forgets the sample that its store still holds from before: the first sample
// has no derivative and integrates with a previous sample of 0, whatever the method.
TEST_F(SampledPid, TheFirstSampleOfARunHasNoPreviousSample) {
    // e(0) = 3, Ki T = 0.25: steps 0.25 x {0, 3, 1.5} by method.
    const double firstStep[3] = {0.0, 0.75, 0.375};
    for (int method : {1, 2, 3}) {
        SCOPED_TRACE(method);
        const Controller c = {1, method, 1, 1};
        PidRun pid(c);
        pid.current = 1.25;
        pid.previous = 0.7;
        pid.run(0.2, 1.0);
        ASSERT_FALSE(pid.samples.empty());
        EXPECT_EQ(pid.samples[0].d, 0.0);
        EXPECT_NEAR(pid.samples[0].i, 0.2 + firstStep[method - 1], 1e-15);
        EXPECT_NEAR(pid.samples[0].u, 3.0 + 0.2 + firstStep[method - 1], 1e-15);
        expectSamples(pid.samples, byHand(c, pid.rp, 0.2, 0.0, 9, true, 0.0));
        // The second sample differentiates from the first: 0.05 (2.75 - 3) / 0.125.
        ASSERT_GE(pid.samples.size(), 2u);
        EXPECT_NEAR(pid.samples[1].d, -0.1, 1e-12);
    }
}

TEST_F(SampledPid, AContinuationRunTakesNoFirstSample) {
    const Controller c = {1, 3, 2, 1};
    PidRun pid(c);
    // As the previous run left them: the next sample at 0.0625, the last sample 1.25.
    pid.nextSample = 0.0625;
    pid.current = 1.25;
    pid.run(0.3, 1.0, KVN_RUN_CONTINUATION | KVN_RUN_DYNAMIC);
    EXPECT_EQ(pid.is[0], 0);
    expectSamples(pid.samples, byHand(c, pid.rp, 0.3, 0.0625, 8, false, 1.25));
}

// A run from old final values takes the record's samples and terms as a continuation does;
// started at another time than its record's, whose next sample (here 70.0625) belongs to that
// time, it samples from its own start, without the first sample's reset of a new run.
TEST_F(SampledPid, ARunFromOldFinalValuesSamplesFromItsStartUnlessItStartsAtItsRecord) {
    const Controller c = {1, 3, 2, 1};
    for (bool away : {true, false}) {
        SCOPED_TRACE(away ? "away from its record" : "at its record's time");
        PidRun pid(c);
        pid.nextSample = away ? 70.0625 : 0.0625;
        pid.current = 1.25;
        pid.run(0.3, 1.0, KVN_RUN_USE_OLD_FINAL_VALUES | KVN_RUN_DYNAMIC, away);
        EXPECT_EQ(pid.is[0], 0);
        if (away)
            expectSamples(pid.samples, byHand(c, pid.rp, 0.3, 0.0, 9, false, 1.25));
        else
            expectSamples(pid.samples, byHand(c, pid.rp, 0.3, 0.0625, 8, false, 1.25));
    }
}

TEST_F(SampledPid, AStabilisingRunSamplesNothing) {
    PidRun pid({1, 1, 2, 1});
    pid.run(0.4, 1.0, KVN_RUN_STABILISING | KVN_RUN_DYNAMIC);
    EXPECT_TRUE(pid.events.empty());
    EXPECT_TRUE(pid.samples.empty());
}

TEST_F(SampledPid, CheckMessages) {
    const std::string fatal = "\nFatal error in SIGZPID00 instance 2.\nTerminating the program.\n";
    struct Case {
        double rp[7];    // Kp, Ki, Kd, Kaw, T, minimum, maximum
        int ip[4];       // type, integration, limit, anti-windup
        std::string err; // empty: the check passes
    } cases[] = {
        {{1, 1, 1, 0, -0.1, 0, 1},
         {1, 1, 1, 1},
         "\nSample period (-1.000000e-01) cannot be negative."},
        {{1, 1, 1, 0, 0.0, 0, 1},
         {1, 1, 1, 1},
         "\nSample period (0.000000e+00) cannot be negative."},
        {{1, 1, 1, 0, kNaN, 0, 1}, {1, 1, 1, 1}, "\nSample period (nan) cannot be negative."},
        {{-2, 1, 1, 0, 0.1, 0, 1},
         {1, 1, 1, 1},
         "Proportional gain (-2.000000e+00) must not be negative.\n"},
        {{kNaN, 1, 1, 0, 0.1, 0, 1},
         {4, 1, 1, 1},
         "Proportional gain (nan) must not be negative.\n"},
        {{1, -3, 1, 0, 0.1, 0, 1},
         {2, 1, 1, 1},
         "Integral gain (-3.000000e+00) must not be negative.\n"},
        {{1, -3, 1, 0, 0.1, 0, 1}, {3, 1, 1, 1}, ""}, // a PD controller has no integral gain
        {{1, 1, -4, 0, 0.1, 0, 1},
         {3, 1, 1, 1},
         "Derivative gain (-4.000000e+00) must not be negative.\n"},
        {{1, 1, -4, 0, 0.1, 0, 1}, {2, 1, 1, 1}, ""},
        {{0, 0, 0, 0, 0.1, 1, 1},
         {1, 1, 2, 1},
         "Minimum permitted output value (1.000000e+00) must be lower than maximum permitted "
         "output value (1.000000e+00).\n"},
        {{0, 0, 0, 0, 0.1, 1, 1}, {1, 1, 1, 1}, ""}, // no limit, no test of the limits
        {{1, kNaN, kNaN, 0, 0.1, 0, 1},
         {1, 1, 1, 1},
         "Integral gain (nan) must not be negative.\n"
         "Derivative gain (nan) must not be negative.\n"},
        {{1, 1, 1, 0, 0.1, 0, kNaN},
         {1, 1, 2, 1},
         "Minimum permitted output value (0.000000e+00) must be lower than maximum permitted "
         "output value (nan).\n"},
        {{1, 1, 1, 0, 0.1, 0, 1}, {0, 1, 1, 1}, "\ncontroller type must be in range [1..4].\n"},
        {{1, 1, 1, 0, 0.1, 0, 1}, {5, 1, 1, 1}, "\ncontroller type must be in range [1..4].\n"},
        {{1, 1, 1, 0, 0.1, 0, 1}, {1, 4, 1, 1}, "\nintegration method must be in range [1..3].\n"},
        {{1, 1, 1, 0, 0.1, 0, 1}, {1, 1, 0, 1}, "\nlimit output must be in range [1..2].\n"},
        {{1, 1, 1, 0, 0.1, 0, 1}, {1, 1, 1, 4}, "\nanti windup method must be in range [1..3].\n"},
        {{-1, -1, -1, 0, -1, 2, 1},
         {1, 0, 2, 0},
         "\nSample period (-1.000000e+00) cannot be negative."
         "Proportional gain (-1.000000e+00) must not be negative.\n"
         "Integral gain (-1.000000e+00) must not be negative.\n"
         "Derivative gain (-1.000000e+00) must not be negative.\n"
         "Minimum permitted output value (2.000000e+00) must be lower than maximum permitted "
         "output value (1.000000e+00).\n"
         "\nintegration method must be in range [1..3].\n"
         "\nanti windup method must be in range [1..3].\n"},
    };
    for (const auto& c : cases) {
        auto result = runInChild([&] {
            const int instance = 2;
            double rp[7];
            int ip[4];
            std::copy(c.rp, c.rp + 7, rp);
            std::copy(c.ip, c.ip + 4, ip);
            int is[2] = {5, 5};
            double u = 0, i = 0, p = 0, d = 0;
            sigzpid00_check(&instance, rp, ip, is, &u, &i, &p, &d);
            std::exit(is[0] == 0 ? kvntest::kBodyReturned : 3);
        });
        if (c.err.empty()) {
            EXPECT_EQ(result.exitCode, kvntest::kBodyReturned) << result.err;
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.exitCode, 1) << c.err;
            EXPECT_EQ(result.err, kvntest::endedAbnormally(c.err + fatal));
        }
    }
}

} // namespace
