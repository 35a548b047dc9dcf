// The small signal and sensor blocks: divider, saturation, integrator, transmitter,
// pass-through, clock and the two electrical sensors.
#include "cloc.h"
#include "div00.h"
#include "drvtc0a.h"
#include "ebct00.h"
#include "ebvt01.h"
#include "endofrun.h"
#include "int0.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"
#include "phasescript.h"
#include "sat0.h"
#include "trans0.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

using kvntest::runInChild;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// About a thousandth of the largest finite double. The divider gives this size, with a sign, in
// place of a quotient it cannot form.
const double kLargest = 1.7976931348623156e+305;
// Shared by the warning and the fatal case, which differ only in the lines that follow it.
const std::string kDivisionError = "\n\nEvaluation error : attempt to divide by zero.\n";

class SignalBlocks : public kvntest::RuntimeTest {};

// NaN and -1e300 would trip a range test if one of these checks had it. SAT0 does test its limits,
// so it gets a valid band of its own.
TEST_F(SignalBlocks, ChecksWithoutTestsPrintNothing) {
    auto result = runInChild([] {
        const int instance = 1;
        double rp[2] = {kNaN, -1e300};
        double slots[3] = {kNaN, kNaN, kNaN};
        int is[1] = {0};
        double sat[2] = {-1.0, 1.0};
        div00_check(&instance, is);
        sat0_check(&instance, sat, is);
        int0_check(&instance, rp, slots);
        trans0_check(&instance);
        drvtc0a_check(&instance);
        cloc_check(&instance);
        ebct00_check(&instance, rp, slots);
        ebvt01_check(&instance, rp, &slots[0], &slots[1], &slots[2]);
    });
    EXPECT_EQ(result.exitCode, kvntest::kBodyReturned);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

TEST_F(SignalBlocks, DividerStandsInForADivisionByZeroByTheLevelReadAtItsCheck) {
    struct Case {
        double numerator, denominator;
        int level; // the evaluation-error level at the check
        double output;
        std::string err;
    } cases[] = {
        {6.0, -3.0, 0, -2.0, ""},
        {1.0, 0.0, 1, kLargest, kDivisionError + "\nWarning in DIV00 instance 2.\n"},
        {0.0, 0.0, 1, -kLargest, kDivisionError + "\nWarning in DIV00 instance 2.\n"},
        {-4.0, kNaN, 1, -kLargest, kDivisionError + "\nWarning in DIV00 instance 2.\n"},
        {3.0, -0.0, 2, kLargest, ""},
        {0.0, 0.0, 2, -kLargest, ""},
    };
    for (const auto& c : cases) {
        const int instance = 2;
        // Apart from the instance, this array is all that the check and the calculation share. It
        // starts at -1, which is none of the levels used.
        int is[1] = {-1};
        expsetquieteval(&c.level);
        div00_check(&instance, is);
        // Only the level the check read counts.
        const int other = c.level == 0 ? 2 : 0;
        // The rows at level 1 or 2 now run with level 0 in force. A calculation that read the
        // current level would end the test process there.
        expsetquieteval(&other);
        double output = 0.0;
        // Created after the check, so it holds only what the calculation prints.
        kvntest::MessageCapture capture;
        div00_calc(&instance, &c.denominator, &output, &c.numerator, is);
        EXPECT_EQ(output, c.output) << c.numerator << " / " << c.denominator;
        EXPECT_EQ(capture.err(), c.err) << c.numerator << " / " << c.denominator;
    }
}

// Needs a child, because the calculation itself ends the process. Had it returned, the exit code
// would be kBodyReturned and not 1.
TEST_F(SignalBlocks, DividerEndsTheRunAtLevelZero) {
    auto result = runInChild([] {
        const int instance = 3, level = 0;
        int is[1];
        expsetquieteval(&level);
        div00_check(&instance, is);
        double numerator = 1.0, denominator = 0.0, output;
        div00_calc(&instance, &denominator, &output, &numerator, is);
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              kvntest::endedAbnormally(kDivisionError + "\nFatal error in DIV00 instance 3.\n"
                                                        "Terminating the program.\n"));
}

// The value printed is the difference of the limits, not either limit: 2 - 2 gives 0 and 1 - 3
// gives -2. A NaN limit makes the difference NaN, which is refused as well.
TEST_F(SignalBlocks, SaturationRefusesALimitBandThatIsNotPositive) {
    struct Case {
        double minimum, maximum;
        const char* value;
    } cases[] = {{2.0, 2.0, "0"}, {3.0, 1.0, "-2"}, {0.0, kNaN, "nan"}};
    for (const auto& c : cases) {
        auto result = runInChild([&] {
            const int instance = 4;
            double rp[2] = {c.minimum, c.maximum};
            int is[1];
            sat0_check(&instance, rp, is);
        });
        EXPECT_EQ(result.exitCode, 1) << c.value;
        EXPECT_EQ(result.err,
                  kvntest::endedAbnormally(std::string("\nSubmodel SAT0 instance 4\n"
                                                       "Maximum value - Minimum value must be +ve\n"
                                                       "Value is ") +
                                           c.value + "\n\nTerminating program\n\n"));
    }
}

// The calls depend on their order, since is[0] carries the chosen branch from one evaluation to
// the next.
TEST_F(SignalBlocks, SaturationHoldsItsBranchBetweenInitialisingEvaluations) {
    const int instance = 1;
    double rp[2] = {-1.0, 2.0};
    int is[1] = {0};
    int flag = 0;
    kvntest::PhaseScript script;
    // Output starts as NaN, which equals nothing, so a call that leaves it unset fails its
    // comparison.
    auto limit = [&](int phase, double input) {
        double output = kNaN;
        script.call(phase, [&] { sat0_calc(&instance, &output, &input, rp, is, &flag); });
        return output;
    };
    // Chosen at phase 0: the bounds themselves saturate.
    EXPECT_EQ(limit(KVN_EVAL_INITIALISING, 0.5), 0.5);
    EXPECT_EQ(limit(KVN_EVAL_INITIALISING, 2.0), 2.0);
    EXPECT_EQ(limit(KVN_EVAL_INITIALISING, -1.0), -1.0);
    // Leaves the upper branch selected for the normal and check evaluations that follow.
    EXPECT_EQ(limit(KVN_EVAL_INITIALISING, 7.0), 2.0);
    // Held on the upper branch: back inside the band is a crossing, reported in the check.
    EXPECT_EQ(limit(KVN_EVAL_NORMAL, 1.5), 2.0);
    EXPECT_EQ(script.lastFlag(), KVN_EVAL_NORMAL);
    // The output stays at 2.0 even here; the check evaluation only raises KVN_DISCON, and the
    // branch changes at the next initialising evaluation.
    EXPECT_EQ(limit(KVN_EVAL_CHECK, 1.5), 2.0);
    EXPECT_EQ(script.lastFlag(), KVN_DISCON);
    EXPECT_EQ(limit(KVN_EVAL_INITIALISING, 1.5), 1.5);
    // 1.0 lies inside the band and the middle branch is already held, so no crossing is reported.
    EXPECT_EQ(limit(KVN_EVAL_CHECK, 1.0), 1.0);
    EXPECT_EQ(script.lastFlag(), KVN_EVAL_CHECK);
}

// The argument order differs between blocks: TRANS0 and CLOC take the output first, DRVTC0A the
// input.
TEST_F(SignalBlocks, PassThroughsClockAndIntegrator) {
    const int instance = 1;
    double output = 0.0, input = -2.5;
    trans0_calc(&instance, &output, &input);
    EXPECT_EQ(output, -2.5);
    input = 7.25;
    drvtc0a_calc(&instance, &input, &output);
    EXPECT_EQ(output, 7.25);
    double t = 12.5;
    cloc_calc(&instance, &output, &t);
    EXPECT_EQ(output, 12.5);
    double rp[1] = {-4.0}, state = 100.0, derivative = 0.0;
    input = 0.75;
    // The block only supplies the derivative, -4 * 0.75 = -3. The state must come back unchanged,
    // as integrating it is the solver's work.
    int0_calc(&instance, &state, &derivative, &input, rp);
    EXPECT_EQ(derivative, -3.0);
    EXPECT_EQ(state, 100.0);
}

TEST_F(SignalBlocks, ElectricalSensors) {
    const int instance = 1;
    // The current sensor's gain and offset belong to the model code's measured output.
    double rp[2] = {0.5, 10.0};
    double port1 = 99.0, in = 3.5, out = 0.0;
    // The current passes through with its sign reversed and port1 is left alone. With rp at 0.5
    // and 10, a gain or offset applied here would show in the result.
    ebct00_calc(&instance, &port1, &in, &out, rp);
    EXPECT_EQ(out, -3.5);
    EXPECT_EQ(port1, 99.0);
    double a = 12.0, b = 2.0, measured = 0.0, voltage = 0.0;
    // The voltage is a - b = 10, without gain or offset. The measured value subtracts the offset
    // before it applies the gain: (10 - 0.5) * 10 = 95. Note that b comes before a in the
    // arguments.
    ebvt01_calc(&instance, &b, &measured, &a, &voltage, rp);
    EXPECT_EQ(voltage, 10.0);
    EXPECT_EQ(measured, (12.0 - 2.0 - 0.5) * 10.0);
}

} // namespace
