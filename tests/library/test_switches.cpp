// The switch SWITCH01 and the hysteresis trigger TRIG0: choices made in initialising
// evaluations, held otherwise, and crossings reported in the check after a step.
#include "endofrun.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"
#include "switch01.h"
#include "trig0.h"

#include <cmath>
#include <string>

namespace {

using kvntest::runInChild;

const double kNaN = std::nan("");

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
    double at(int phase, double input) {
        script.call(phase, [&] { trig0_calc(&instance, &output, &input, rp, ip, &phase); });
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
        {KVN_EVAL_INITIALISING, 1.0, 7.0, KVN_EVAL_INITIALISING},
        {KVN_EVAL_CHECK, -0.5, 7.0, KVN_EVAL_CHECK},
        {KVN_EVAL_CHECK, 4.0, 7.0, KVN_EVAL_CHECK},
        {KVN_EVAL_CHECK, -1.0, 7.0, KVN_DISCON}, // high, the low threshold reached
        {KVN_EVAL_INITIALISING, -1.0, 5.0, KVN_EVAL_INITIALISING},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(at(s.phase, s.input), s.output) << s.phase << ", " << s.input;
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

} // namespace
