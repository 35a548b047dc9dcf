/*
 * Checks a function that adds an offset to x and wraps the sum into [low, high) by subtracting a
 * whole number of range widths. That number lives in a counter owned by the caller. Initialising
 * evaluations compute it afresh, while later phases hold it, so the result may leave the range
 * until a check phase reports this and a new initialising evaluation recounts. Empty ranges and
 * input that cannot be wrapped return x and leave the counter alone.
 */
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"
#include "phasescript.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class Modulo : public kvntest::RuntimeTest {};

double wrap(double x, double offset, double low, double high, double& counter) {
    return modulo(&x, &offset, &low, &high, &counter);
}

TEST_F(Modulo, FirstEvaluationCountsAndHeldPhasesReportLeavingTheRange) {
    kvntest::PhaseScript script;
    double counter = 0;
    script.setFirstCall(1);
    double y = script.call(KVN_EVAL_INITIALISING, [&] { return wrap(7, 0, 0, kTwoPi, counter); });
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(y, 7 - kTwoPi);
    // Held at one turn, the result is 2 pi + 0.5, just past the upper end. The recount to two
    // turns brings it back to 0.5.
    const double past = 2 * kTwoPi + 0.5; // beyond 4 pi
    y = script.call(KVN_EVAL_NORMAL, [&] { return wrap(past, 0, 0, kTwoPi, counter); });
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(y, past - kTwoPi);
    EXPECT_GE(y, kTwoPi);
    EXPECT_TRUE(script.raised().empty());
    script.call(KVN_EVAL_CHECK, [&] { return wrap(past, 0, 0, kTwoPi, counter); });
    ASSERT_EQ(script.raised().size(), 1u);
    EXPECT_EQ(script.raised()[0].flag, KVN_DISCON);
    y = script.call(KVN_EVAL_INITIALISING, [&] { return wrap(past, 0, 0, kTwoPi, counter); });
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(y, past - 2 * kTwoPi);
}

TEST_F(Modulo, InitialisingEvaluationsWrapIntoTheRange) {
    struct Case {
        double x, offset, low, high;
        // The count is floor((x + offset - low) / (high - low)): for x = 3 in [-1.5, 1.5) that is
        // floor(4.5 / 3) = 1, leaving 0. The upper end wraps to the lower one, and the lower end
        // stays put with count 0.
        double expected, counter;
    } cases[] = {
        {7, 0, 0, kTwoPi, 7 - kTwoPi, 1},
        {-1, 0, 0, kTwoPi, -1 + kTwoPi, -1},
        {1, 7, 0, kTwoPi, 8 - kTwoPi, 1},
        {kTwoPi, 0, 0, kTwoPi, 0, 1},
        {3, 0, -1.5, 1.5, 0, 1},
        {-1.5, 0, -1.5, 1.5, -1.5, 0},
        {1e6 + 0.25, 0, 0, 0.5, 0.25, 2e6},
        {1e300, 0, 0, 1, 0, 1e300},
    };
    kvntest::PhaseScript script;
    for (const auto& c : cases) {
        // A leftover count must not influence an initialising evaluation. The counter is a double,
        // so it can also hold the 1e300 turns of the last case.
        double counter = 12345;
        double y = script.call(KVN_EVAL_INITIALISING,
                               [&] { return wrap(c.x, c.offset, c.low, c.high, counter); });
        EXPECT_DOUBLE_EQ(y, c.expected) << c.x << " in [" << c.low << ", " << c.high << ")";
        EXPECT_EQ(counter, c.counter) << c.x;
    }
}

TEST_F(Modulo, HeldFirstCallTruncatesTheCount) {
    kvntest::PhaseScript script;
    double counter = 5;
    script.setFirstCall(1);
    double y = script.call(KVN_EVAL_NORMAL, [&] { return wrap(-7, 0, 0, 3, counter); });
    // -7 / 3 is about -2.33 and is cut to -2 here, where an initialising evaluation would round
    // down to -3. The result -7 + 6 = -1 therefore lies below the range.
    EXPECT_EQ(counter, -2);
    EXPECT_EQ(y, -1);
}

TEST_F(Modulo, AnEmptyRangeLeavesEverythingAlone) {
    double counter = 3;
    // The result is x itself, not x plus the offset of 1, for a width of zero as well as a
    // negative one.
    EXPECT_EQ(wrap(7.5, 1, 2, 2, counter), 7.5);
    EXPECT_EQ(wrap(7.5, 1, 2, 1, counter), 7.5);
    EXPECT_EQ(counter, 3);
}

TEST_F(Modulo, NonFiniteInputIsRefusedAndEnds) {
    struct Case {
        // The last two cases have finite input but overflow on the way: the width 1e308 + 1e308
        // and the quotient 1e300 / 1e-300 both become infinite.
        double x, offset, low, high;
    } cases[] = {
        {kInf, 0, 0, 1}, {kNaN, 0, 0, 1},       {1, -kInf, 0, 1},      {1, 0, kNaN, 1},
        {1, 0, 0, kInf}, {1, 0, -1e308, 1e308}, {1e300, 0, 0, 1e-300},
    };
    kvntest::PhaseScript script;
    for (const auto& c : cases) {
        double counter = 4;
        kvntest::MessageCapture capture;
        double y = script.call(KVN_EVAL_INITIALISING,
                               [&] { return wrap(c.x, c.offset, c.low, c.high, counter); });
        // NaN is unequal to itself, so an unchanged NaN needs its own test.
        EXPECT_TRUE(y == c.x || (std::isnan(y) && std::isnan(c.x))) << c.x;
        EXPECT_EQ(counter, 4);
        EXPECT_EQ(capture.err(), kvn::format("\nmodulo : unable to wrap %g with offset %g into "
                                             "[%g, %g).\n",
                                             c.x, c.offset, c.low, c.high));
    }
    double counter = kNaN;
    kvntest::MessageCapture capture;
    EXPECT_EQ(script.call(KVN_EVAL_NORMAL, [&] { return wrap(1, 0, 0, 2, counter); }), 1)
        << "a held count that is not a number";
    EXPECT_NE(capture.err(), "");
}

} // namespace
