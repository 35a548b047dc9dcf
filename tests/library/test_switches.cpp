// The switch SWITCH01, the hysteresis trigger TRIG0 and the comparator GT00: choices made in
// initialising evaluations, held otherwise, and crossings reported in the check after a step.
#include "componentbench.h"
#include "endofrun.h"
#include "gt00.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"
#include "switch01.h"
#include "trig0.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

using kvntest::runInChild;

const double kNaN = std::nan("");

double wave(double t) {
    return std::sin(2.0 * std::numbers::pi * t);
}

// What a run on the bench shows of a signal block's output: the located points, and every
// change of the output seen at the outputs.
struct Changes {
    std::vector<double> events;  // times of the located crossings
    std::vector<double> changes; // times at which the output differed from the one before
    std::vector<std::pair<double, double>> outputs;
};

// Runs the block to tEnd; y holds its discrete variable (or nothing to integrate), output()
// reads its output.
Changes runBlock(std::vector<double> y0, const kvntest::ComponentBench::Calculation& calculation,
                 const std::function<double(const double*)>& output, double tEnd) {
    kvntest::ComponentBench bench(std::move(y0), calculation, {.step = 0.01});
    Changes seen;
    bench.onOutput([&](double t, const double* y) {
        double now = output(y);
        if (!seen.outputs.empty() && now != seen.outputs.back().second) seen.changes.push_back(t);
        seen.outputs.push_back({t, now});
    });
    bench.start();
    EXPECT_TRUE(bench.run(tEnd));
    for (const auto& e : bench.events()) {
        EXPECT_EQ(e.flag, KVN_DISCON) << e.time;
        seen.events.push_back(e.time);
    }
    return seen;
}

// The located points lie on the expected crossings, and the output changed at them alone.
void expectChangesAt(const Changes& seen, const std::vector<double>& crossings) {
    ASSERT_EQ(seen.events.size(), crossings.size());
    for (size_t k = 0; k < crossings.size(); ++k)
        EXPECT_NEAR(seen.events[k], crossings[k], 1e-9) << k;
    EXPECT_EQ(seen.changes, seen.events);
}

// Away from the located crossings the output is the one the inputs give.
void expectOutputsAwayFromCrossings(const Changes& seen,
                                    const std::function<double(double)>& expected) {
    for (const auto& [t, out] : seen.outputs) {
        bool nearCrossing = false;
        for (double e : seen.events) nearCrossing = nearCrossing || std::fabs(t - e) < 1e-9;
        if (!nearCrossing) {
            EXPECT_EQ(out, expected(t)) << t;
        }
    }
}

class Switches : public kvntest::RuntimeTest {
  protected:
    kvntest::PhaseScript script;
    const int instance = 1;
};

class Switch : public Switches {
  protected:
    double rp[1] = {0.5};
    int is[1] = {0};
    double input1 = 10.0, input2 = 20.0;
    // The output at the control in an evaluation of the phase; the flag argument is the phase
    // unless given (a Jacobian column passes 1).
    double at(int phase, double control, int flag = -1) {
        double output = kNaN;
        const int passed = flag < 0 ? phase : flag;
        script.call(phase, [&] {
            switch01_calc(&instance, &output, &control, &input1, &input2, rp, is, &passed);
        });
        return output;
    }
};

TEST_F(Switch, PassesTheFirstInputAtAndAboveTheThreshold) {
    struct Case {
        double control, output;
    } cases[] = {{0.5, 10.0}, {3.0, 10.0}, {0.49, 20.0}, {-1.0, 20.0}, {kNaN, 20.0}};
    for (const auto& c : cases)
        EXPECT_EQ(at(KVN_EVAL_INITIALISING, c.control), c.output) << c.control;
}

TEST_F(Switch, HoldsItsChoiceUntilTheCheckReportsTheCrossing) {
    EXPECT_EQ(at(KVN_EVAL_INITIALISING, 1.0), 10.0);
    EXPECT_EQ(is[0], -1);
    // Across the threshold without a decision: still the first input.
    EXPECT_EQ(at(KVN_EVAL_NORMAL, 0.0), 10.0);
    EXPECT_EQ(script.lastFlag(), KVN_EVAL_NORMAL);
    EXPECT_EQ(at(KVN_EVAL_CHECK, 0.0), 10.0);
    EXPECT_EQ(script.lastFlag(), KVN_DISCON);
    // A Jacobian column is no decision, whatever the phase published before it.
    EXPECT_EQ(at(KVN_EVAL_INITIALISING, 0.0, 1), 10.0);
    EXPECT_EQ(is[0], -1);
    // The restart at the located crossing decides afresh.
    EXPECT_EQ(at(KVN_EVAL_INITIALISING, 0.0), 20.0);
    EXPECT_EQ(is[0], 1);
    EXPECT_EQ(at(KVN_EVAL_CHECK, 0.2), 20.0);
    EXPECT_EQ(script.lastFlag(), KVN_EVAL_CHECK);
    EXPECT_EQ(at(KVN_EVAL_CHECK, 0.5), 20.0);
    EXPECT_EQ(script.lastFlag(), KVN_DISCON);
}

TEST_F(Switch, ChangesItsChoiceOnlyAtLocatedCrossings) {
    // The control sin(2 pi t) reaches the threshold 0.5 at 1/12, 5/12, 13/12 and 17/12.
    double output = kNaN;
    Changes seen = runBlock(
        {0.0},
        [&](double t, double*, double* dy, int* flag) {
            double control = wave(t);
            dy[0] = 0.0;
            switch01_calc(&instance, &output, &control, &input1, &input2, rp, is, flag);
        },
        [&](const double*) { return output; }, 1.5);
    expectChangesAt(seen, {1.0 / 12, 5.0 / 12, 13.0 / 12, 17.0 / 12});
    expectOutputsAwayFromCrossings(seen,
                                   [&](double t) { return wave(t) >= 0.5 ? input1 : input2; });
}

TEST_F(Switch, CheckPrintsNothing) {
    auto result = runInChild([&] { switch01_check(&instance, rp, is); });
    EXPECT_EQ(result.exitCode, kvntest::kBodyReturned);
    EXPECT_EQ(result.err, "");
}

class Trigger : public Switches {
  protected:
    // Low and high thresholds, low and high outputs.
    double rp[4] = {-1.0, 1.0, 5.0, 7.0};
    int ip[1] = {1};
    double output = kNaN;
    // The flag argument is the phase unless given (a Jacobian column passes 1).
    double at(int phase, double input, int flag = -1) {
        const int passed = flag < 0 ? phase : flag;
        script.call(phase, [&] { trig0_calc(&instance, &output, &input, rp, ip, &passed); });
        return output;
    }
};

TEST_F(Trigger, CheckSetsTheInitialOutput) {
    trig0_check(&instance, rp, ip, &output);
    EXPECT_EQ(output, 5.0);
    ip[0] = 2;
    trig0_check(&instance, rp, ip, &output);
    EXPECT_EQ(output, 7.0);
}

TEST_F(Trigger, KeepsItsOutputBetweenTheThresholds) {
    struct Case {
        int initial;
        double input, output;
    } cases[] = {
        {1, 0.0, 5.0},  {2, 0.0, 7.0},  {1, 0.99, 5.0}, {2, -0.99, 7.0}, // inside the band
        {1, 1.0, 7.0},  {1, 3.0, 7.0},  {2, -1.0, 5.0}, {2, -4.0, 5.0},  // at or past a threshold
        {1, kNaN, 5.0}, {2, kNaN, 7.0},
    };
    for (const auto& c : cases) {
        ip[0] = c.initial;
        trig0_check(&instance, rp, ip, &output);
        EXPECT_EQ(at(KVN_EVAL_INITIALISING, c.input), c.output) << c.initial << ", " << c.input;
    }
}

TEST_F(Trigger, ReportsTheThresholdOfItsStateOnly) {
    trig0_check(&instance, rp, ip, &output);
    struct Step {
        int phase;
        double input, output;
        int flag;
    } steps[] = {
        {KVN_EVAL_CHECK, 0.5, 5.0, KVN_EVAL_CHECK},  // low, inside the band
        {KVN_EVAL_CHECK, -3.0, 5.0, KVN_EVAL_CHECK}, // low, below: nothing to switch
        {KVN_EVAL_NORMAL, 1.5, 5.0, KVN_EVAL_NORMAL},
        {KVN_EVAL_CHECK, 1.5, 5.0, KVN_DISCON}, // low, the high threshold reached
        {-1, 1.5, 5.0, KVN_EVAL_INITIALISING},  // a Jacobian column decides nothing
        {KVN_EVAL_INITIALISING, 1.0, 7.0, KVN_EVAL_INITIALISING},
        {KVN_EVAL_CHECK, -0.5, 7.0, KVN_EVAL_CHECK},
        {KVN_EVAL_CHECK, 4.0, 7.0, KVN_EVAL_CHECK},
        {KVN_EVAL_CHECK, -1.0, 7.0, KVN_DISCON}, // high, the low threshold reached
        {KVN_EVAL_INITIALISING, -1.0, 5.0, KVN_EVAL_INITIALISING},
    };
    for (const auto& s : steps) {
        double out = s.phase < 0 ? at(KVN_EVAL_INITIALISING, s.input, 1) : at(s.phase, s.input);
        EXPECT_EQ(out, s.output) << s.phase << ", " << s.input;
        EXPECT_EQ(script.lastFlag(), s.flag) << s.phase << ", " << s.input;
    }
}

TEST_F(Trigger, EqualOutputsRaiseNoCrossing) {
    rp[2] = rp[3] = 6.0;
    for (int initial : {1, 2}) {
        ip[0] = initial;
        trig0_check(&instance, rp, ip, &output);
        for (double input : {-5.0, -1.0, 0.0, 1.0, 5.0}) {
            EXPECT_EQ(at(KVN_EVAL_CHECK, input), 6.0);
            EXPECT_EQ(script.lastFlag(), KVN_EVAL_CHECK) << initial << ", " << input;
        }
    }
}

TEST_F(Trigger, ChangesItsOutputOnlyAtLocatedThresholdCrossings) {
    struct Case {
        double amplitude;
        int initial;
        std::vector<double> crossings;
        std::vector<double> levels; // the output after each crossing
    } cases[] = {
        // sin(2 pi t) reaches 0.5 at 1/12 and 13/12 and -0.5 at 7/12; the other passes through
        // the band change nothing.
        {1.0, 1, {1.0 / 12, 7.0 / 12, 13.0 / 12}, {7.0, 5.0, 7.0}},
        {1.0, 2, {7.0 / 12, 13.0 / 12}, {5.0, 7.0}},
        // Inside the band the initial output stays.
        {0.4, 1, {}, {}},
        {0.4, 2, {}, {}},
    };
    rp[0] = -0.5;
    rp[1] = 0.5;
    for (const auto& c : cases) {
        ip[0] = c.initial;
        double discrete = kNaN;
        trig0_check(&instance, rp, ip, &discrete);
        const double initialOutput = discrete;
        Changes seen = runBlock(
            {discrete},
            [&](double t, double* y, double* dy, int* flag) {
                double input = c.amplitude * wave(t);
                dy[0] = 0.0;
                trig0_calc(&instance, &y[0], &input, rp, ip, flag);
            },
            [](const double* y) { return y[0]; }, 1.5);
        expectChangesAt(seen, c.crossings);
        // The output before, between and after the crossings.
        size_t passed = 0;
        for (const auto& [t, out] : seen.outputs) {
            while (passed < seen.events.size() && t > seen.events[passed]) ++passed;
            if (passed < seen.events.size() && t == seen.events[passed]) continue;
            EXPECT_EQ(out, passed == 0 ? initialOutput : c.levels[passed - 1]) << t;
        }
    }
}

TEST_F(Trigger, CheckMessages) {
    const std::string thresholds = "\nThe low input threshold value must be less than the high "
                                   "input threshold value\n";
    const std::string range = "\nintitial output value must be in range [1..2].\n";
    struct Case {
        double low, high;
        int initial;
        std::string err;
    } cases[] = {
        {1.0, 1.0, 1, thresholds}, {2.0, 1.0, 2, thresholds}, {kNaN, 1.0, 1, thresholds},
        {0.0, 1.0, 0, range},      {0.0, 1.0, 3, range},      {1.0, 0.0, 3, thresholds + range},
    };
    for (const auto& c : cases) {
        auto result = runInChild([&] {
            const int number = 2;
            double parameters[4] = {c.low, c.high, 0.0, 1.0};
            int options[1] = {c.initial};
            double out = kNaN;
            trig0_check(&number, parameters, options, &out);
        });
        EXPECT_EQ(result.exitCode, 1) << c.low << ", " << c.high << ", " << c.initial;
        EXPECT_EQ(result.err,
                  kvntest::endedAbnormally(
                      c.err + "\nFatal error in TRIG0 instance 2.\nTerminating the program.\n"));
    }
}

class Comparator : public Switches {
  protected:
    int is[1] = {0};
    double output = kNaN;
    // The output for inputs a and b in an evaluation of the phase; the flag argument is the
    // phase unless given (a Jacobian column passes 1).
    double at(int phase, double a, double b, int flag = -1) {
        const int passed = flag < 0 ? phase : flag;
        script.call(phase, [&] { gt00_calc(&instance, &b, &output, &a, is, &passed); });
        return output;
    }
};

TEST_F(Comparator, IsOneOnlyWhileTheFirstInputIsStrictlyGreater) {
    const double b = 2.5;
    struct Case {
        double a, b, output;
    } cases[] = {
        {3.0, b, 1.0},
        {b, b, 0.0},
        {std::nextafter(b, 10.0), b, 1.0},
        {std::nextafter(b, 0.0), b, 0.0},
        {-1.0, b, 0.0},
        {kNaN, b, 0.0},
        {3.0, kNaN, 0.0},
        {kNaN, kNaN, 0.0},
        {0.0, -0.0, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(at(KVN_EVAL_INITIALISING, c.a, c.b), c.output) << c.a << " > " << c.b;
        EXPECT_EQ(is[0], static_cast<int>(c.output));
        EXPECT_EQ(script.lastFlag(), KVN_EVAL_INITIALISING);
    }
}

TEST_F(Comparator, HoldsItsResultUntilTheCheckReportsTheCrossing) {
    const double b = 1.0;
    EXPECT_EQ(at(KVN_EVAL_INITIALISING, b, b), 0.0);
    struct Step {
        int phase;
        double a, output;
        int flag;
    } steps[] = {
        // The smallest step above b crosses; the result waits for the next decision.
        {KVN_EVAL_NORMAL, std::nextafter(b, 2.0), 0.0, KVN_EVAL_NORMAL},
        {KVN_EVAL_CHECK, std::nextafter(b, 2.0), 0.0, KVN_DISCON},
        {-1, 5.0, 0.0, KVN_EVAL_INITIALISING}, // a Jacobian column decides nothing
        {KVN_EVAL_INITIALISING, std::nextafter(b, 2.0), 1.0, KVN_EVAL_INITIALISING},
        {KVN_EVAL_CHECK, 3.0, 1.0, KVN_EVAL_CHECK},
        {KVN_EVAL_NORMAL, b, 1.0, KVN_EVAL_NORMAL},
        {-1, 0.0, 1.0, KVN_EVAL_INITIALISING},
        {KVN_EVAL_CHECK, b, 1.0, KVN_DISCON}, // equal is no longer greater
        {KVN_EVAL_INITIALISING, b, 0.0, KVN_EVAL_INITIALISING},
    };
    for (const auto& s : steps) {
        // Every evaluation writes the held result, whatever the slot held before.
        output = kNaN;
        double out = s.phase < 0 ? at(KVN_EVAL_INITIALISING, s.a, b, 1) : at(s.phase, s.a, b);
        EXPECT_EQ(out, s.output) << s.phase << ", " << s.a;
        EXPECT_EQ(script.lastFlag(), s.flag) << s.phase << ", " << s.a;
    }
}

TEST_F(Comparator, ChangesItsOutputOnlyAtLocatedCrossings) {
    // a = sin(2 pi t) passes b = 0.5 at 1/12, 5/12, 13/12 and 17/12.
    const double b = 0.5;
    Changes seen = runBlock(
        {0.0},
        [&](double t, double*, double* dy, int* flag) {
            double a = wave(t);
            dy[0] = 0.0;
            gt00_calc(&instance, &b, &output, &a, is, flag);
        },
        [&](const double*) { return output; }, 1.5);
    expectChangesAt(seen, {1.0 / 12, 5.0 / 12, 13.0 / 12, 17.0 / 12});
    expectOutputsAwayFromCrossings(seen, [&](double t) { return wave(t) > b ? 1.0 : 0.0; });
}

TEST_F(Comparator, CheckPrintsNothingAndLeavesTheStore) {
    is[0] = 1;
    auto result = runInChild([&] {
        gt00_check(&instance, is);
        if (is[0] != 1) std::exit(3);
    });
    EXPECT_EQ(result.exitCode, kvntest::kBodyReturned);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
}

} // namespace
