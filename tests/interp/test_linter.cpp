// Linear interpolation formulas, corner gathering, interpolation on held intervals and the
// stick-slip friction law.
#include "kvntest.h"
#include "kvnutils.h"

#include <cmath>
#include <vector>

namespace {

class Linter : public kvntest::RuntimeTest {};

// Takes a constant where SetDisconPhase wants an address. It also clears the flag of the previous
// evaluation, so tests that check several evaluations call it before each one.
void setPhase(int phase) {
    SetDisconPhase(&phase);
}

TEST_F(Linter, Formulas) {
    // The arguments are x, then both abscissas, then both ordinates: 2 + 0.25 * (4 - 2) = 2.5.
    // Points outside the two abscissas follow the same line, so x = 2 gives 6.
    EXPECT_DOUBLE_EQ(LinearInterp(0.25, 0, 1, 2, 4), 2.5);
    EXPECT_DOUBLE_EQ(LinearInterp(2, 0, 1, 2, 4), 6);
    EXPECT_DOUBLE_EQ(LinearInterp(-1, 1, 3, 5, 1), 9);
    // The comparison is exact on purpose. Starting from y_a and adding slope times distance gives
    // y_a when the slope is 0, whereas a weighted sum of both ends would lose it to rounding at
    // 1e300.
    for (double x : {-1e10, 0.5, 3.0, 1e300})
        EXPECT_EQ(LinearInterp(x, 0, 1, 7.25, 7.25), 7.25) << "equal ends give y_a at " << x;
    EXPECT_DOUBLE_EQ(SegmentSlope(1, 3, 5, 1), -2);
}

TEST_F(Linter, CornersOfListedAxes) {
    // A 3 x 4 x 2 grid whose values are their own flat indices.
    std::vector<double> table(24);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<double>(i);
    // The flat index is i0 + 3 * i1 + 12 * i2, so each value read back names the grid point it
    // came from.
    const int strides[] = {1, 3, 12};
    const int intervals[] = {1, 2, 0};
    const int axes[] = {2, 0};
    double corners[4];
    // The first argument is one less than the number of listed axes. Axis 1 isn't listed, so its
    // interval 2 adds nothing: the base is 0 * 12 + 1 * 1 = 1, a step along axis 2 adds 12 and a
    // step along axis 0 adds 1.
    GatherCorners(1, axes, strides, intervals, 0, table.data(), corners);
    EXPECT_EQ(corners[0], 1);
    EXPECT_EQ(corners[1], 13) << "the first listed axis is the lowest bit";
    EXPECT_EQ(corners[2], 2);
    EXPECT_EQ(corners[3], 14);
    const int oneAxis[] = {1};
    // The offset 5 stands in for the axes left out: 5 + 2 * 3 = 11, and one step along axis 1
    // gives 14.
    GatherCorners(0, oneAxis, strides, intervals, 5, table.data(), corners);
    EXPECT_EQ(corners[0], 11);
    EXPECT_EQ(corners[1], 14);

    const int counts[] = {3, 4};
    const int indices[] = {1, 2};
    // Here the strides come from the point counts, 1 and 3, so the lowest corner is 1 + 2 * 3 = 7.
    GatherCellCorners(1, counts, indices, table.data(), corners);
    EXPECT_EQ(corners[0], 7);
    EXPECT_EQ(corners[1], 8);
    EXPECT_EQ(corners[2], 10);
    EXPECT_EQ(corners[3], 11);
}

// In this phase the interval follows x. Mode 1 extends the end segment, so x = 4 gives 4 + 1 * (4
// - 3) = 5; modes 0 and 2 hold the end value with slope 0 in the rows that use them. Outside the
// table the interval is -1 below and n - 1 above, and the last knot already counts as above.
TEST_F(Linter, HeldInterpolationChoosesFreelyInPhaseZero) {
    const double knots[] = {0, 1, 3};
    const double values[] = {0, 2, 4};
    int n = 3;
    struct Case {
        double x;
        int extrapolate;
        double value, slope;
        int interval;
    } cases[] = {{0.5, 1, 1, 2, 0},  {2, 1, 3, 1, 1},   {4, 1, 5, 1, 2}, {4, 2, 4, 0, 2},
                 {-1, 1, -2, 2, -1}, {-1, 0, 0, 0, -1}, {3, 2, 4, 0, 2}, {1, 1, 2, 1, 1}};
    setPhase(KVN_EVAL_INITIALISING);
    for (const auto& c : cases) {
        int held = KVN_NO_INTERVAL;
        EXPECT_DOUBLE_EQ(LinearInterpHeld(&c.x, knots, values, &n, &held, &c.extrapolate), c.value)
            << c.x;
        EXPECT_EQ(held, c.interval) << c.x;
        held = KVN_NO_INTERVAL;
        EXPECT_DOUBLE_EQ(LinearSlopeHeld(&c.x, knots, values, &n, &held, &c.extrapolate), c.slope)
            << c.x;
    }
    // A single knot makes a constant with slope 0, and the out-of-range held value 5 must do no
    // harm.
    int one = 1, held = 5, extend = 1;
    double x = 9;
    EXPECT_EQ(LinearInterpHeld(&x, knots, values + 1, &one, &held, &extend), 2);
    EXPECT_EQ(LinearSlopeHeld(&x, knots, values + 1, &one, &held, &extend), 0);
}

TEST_F(Linter, HeldIntervalStaysAndIsReportedInTheCheck) {
    const double knots[] = {0, 1, 3};
    const double values[] = {0, 2, 4};
    int n = 3, extend = 1, held = 0;
    double x = 1.5;
    setPhase(KVN_EVAL_NORMAL);
    // Interval 0 continued to 1.5 gives 2 * 1.5 = 3; the segment that 1.5 really lies in would
    // give 2.5.
    EXPECT_DOUBLE_EQ(LinearInterpHeld(&x, knots, values, &n, &held, &extend), 3)
        << "the held segment goes on";
    EXPECT_EQ(held, 0);
    EXPECT_EQ(GetDisconFlag(), KVN_EVAL_NORMAL);
    setPhase(KVN_EVAL_CHECK);
    LinearInterpHeld(&x, knots, values, &n, &held, &extend);
    EXPECT_EQ(held, 0);
    EXPECT_EQ(GetDisconFlag(), KVN_DISCON);
}

// The rows compare eps with the distance in x past the end of the held segment. With eps 1, x =
// 10.5 is 0.5 past the knot at 10 and soft, while 12 is 2 past it and a full discontinuity. With
// eps 2, 11.5 and 9 are soft and 7 is not.
TEST_F(Linter, SmallCrossingsAreSoft) {
    // eps is a hundred-millionth of the spread of the values: 1 here, 2 for the second table.
    const double knots[] = {0, 10};
    const double values[] = {0, 1e8};
    const double knots3[] = {0, 10, 20};
    const double values3[] = {0, 1e8, 2e8};
    int two = 2, three = 3, extend = 1;
    struct Case {
        const double* knots;
        const double* values;
        int* n;
        int held;
        double x;
        int flag;
    } cases[] = {{knots, values, &two, 0, 10.5, KVN_DISCON_SOFT},
                 {knots, values, &two, 0, 12, KVN_DISCON},
                 {knots, values, &two, 0, 5, KVN_EVAL_CHECK},
                 {knots3, values3, &three, 1, 9, KVN_DISCON_SOFT},
                 {knots3, values3, &three, 1, 7, KVN_DISCON},
                 {knots3, values3, &three, 0, 11.5, KVN_DISCON_SOFT},
                 {knots3, values3, &three, 0, 21.5, KVN_DISCON}};
    for (const auto& c : cases) {
        setPhase(KVN_EVAL_CHECK);
        int held = c.held;
        LinearInterpHeld(&c.x, c.knots, c.values, c.n, &held, &extend);
        // Soft or not, a reported crossing leaves the held interval unchanged.
        EXPECT_EQ(held, c.held);
        EXPECT_EQ(GetDisconFlag(), c.flag) << c.x;
    }
}

// No interval held yet (or one out of range) is located afresh in a locked evaluation,
// never read as an index.
TEST_F(Linter, LostHeldIntervalIsLocatedAfresh) {
    const double knots[] = {0, 1, 3};
    const double values[] = {0, 2, 4};
    int n = 3, extend = 1;
    // For three knots the valid intervals are -1 to 2, so 3 is the first index beyond them.
    for (int start : {static_cast<int>(KVN_NO_INTERVAL), -7, 3, 1000}) {
        setPhase(KVN_EVAL_CHECK);
        int held = start;
        double x = 2;
        EXPECT_DOUBLE_EQ(LinearInterpHeld(&x, knots, values, &n, &held, &extend), 3);
        EXPECT_EQ(held, 1);
        // With no valid interval held before, there is no crossing to report, even in the check
        // phase.
        EXPECT_EQ(GetDisconFlag(), KVN_EVAL_CHECK);
        held = start;
        EXPECT_DOUBLE_EQ(LinearSlopeHeld(&x, knots, values, &n, &held, &extend), 1);
    }
}

// The product term makes this a full bilinear function. Interpolation in one cell reproduces it
// inside and outside that cell, so the tests can compare against it after extrapolation too.
double bilinear(double x1, double x2) {
    return 1 + 2 * x1 + 3 * x2 + x1 * x2;
}

TEST_F(Linter, BilinearOnHeldIntervals) {
    const double knots1[] = {0, 1, 2};
    const double knots2[] = {0, 2};
    std::vector<double> values;
    // The second axis is the outer loop, so values along the first axis lie next to each other,
    // the layout the function reads.
    for (double b : knots2)
        for (double a : knots1) values.push_back(bilinear(a, b));
    int n1 = 3, n2 = 2, extend = 1, hold = 2;
    setPhase(KVN_EVAL_INITIALISING);
    for (auto [x1, x2] : {std::pair{0.5, 1.0}, {1.5, 0.25}, {2.0, 2.0}, {3.0, -1.0}}) {
        int h1 = KVN_NO_INTERVAL, h2 = KVN_NO_INTERVAL;
        EXPECT_NEAR(BilinearInterpHeld(&x1, &x2, &n1, knots1, &n2, knots2, values.data(), &h1, &h2,
                                       &extend),
                    bilinear(x1, x2), 1e-12)
            << x1 << " " << x2;
    }
    double x1 = 3, x2 = -1;
    int h1 = KVN_NO_INTERVAL, h2 = KVN_NO_INTERVAL;
    // With mode 2 on both axes the point (3, -1) is moved to the corner (2, 0), where the value is
    // 1 + 2 * 2 = 5.
    EXPECT_DOUBLE_EQ(
        BilinearInterpHeld(&x1, &x2, &n1, knots1, &n2, knots2, values.data(), &h1, &h2, &hold),
        bilinear(2, 0))
        << "held ends take the corner";

    setPhase(KVN_EVAL_CHECK);
    x1 = 1.5;
    x2 = 3;
    // x1 = 1.5 lies in its held interval 1, but x2 = 3 is past the end of interval 0, so the
    // report comes from the second axis.
    h1 = 1;
    h2 = 0;
    EXPECT_NEAR(
        BilinearInterpHeld(&x1, &x2, &n1, knots1, &n2, knots2, values.data(), &h1, &h2, &extend),
        bilinear(1.5, 3), 1e-12);
    EXPECT_EQ(h2, 0);
    EXPECT_EQ(GetDisconFlag(), KVN_DISCON);

    // A single row or column is a 1-D table along the other axis.
    int one = 1;
    setPhase(KVN_EVAL_INITIALISING);
    double column[] = {5, 9};
    h1 = h2 = KVN_NO_INTERVAL;
    x2 = 1;
    // With one knot on the first axis x1 is ignored; x2 = 1 is halfway from 5 to 9.
    EXPECT_DOUBLE_EQ(
        BilinearInterpHeld(&x1, &x2, &one, knots1, &n2, knots2, column, &h1, &h2, &extend), 7);
    x1 = 0.5;
    // With one knot on the second axis just the first three values are used, those for x2 = 0,
    // although x2 is still 1.
    EXPECT_DOUBLE_EQ(
        BilinearInterpHeld(&x1, &x2, &n1, knots1, &one, knots2, values.data(), &h1, &h2, &extend),
        bilinear(0.5, 0));
}

// The result is 1 when the held interval had to change. -1 is a proper interval, so holding it for
// a point below the table counts as no change, whereas -4 does not match and is replaced.
TEST_F(Linter, Rebisect) {
    const double knots[] = {0, 1, 2, 3};
    int n = 4;
    struct Case {
        int held;
        double x;
        int interval, result;
    } cases[] = {{1, 1.5, 1, 0},  {1, 2.5, 2, 1},  {7, 3.5, 3, 1}, {7, 0.5, 0, 1},
                 {-4, -1, -1, 1}, {-1, -1, -1, 0}, {3, 3.0, 3, 0}, {0, -0.5, -1, 1}};
    for (const auto& c : cases) {
        int held = c.held;
        EXPECT_EQ(GetIntervalRebisect(&c.x, knots, &n, &held), c.result) << c.held << " " << c.x;
        EXPECT_EQ(held, c.interval);
    }
}

// The braced lists below fill the first nine members in order and leave output at its default. The
// call gets the address of each member and can write to more than output: the tests read back w,
// Fs and state as well.
struct Friction {
    double J, k1, T, k2, Fc, Fs, kq, w;
    int state;
    double output = 0;
    void run() { StickSlipFriction(&J, &k1, &T, &k2, &Fc, &Fs, &kq, &w, &output, &state); }
};

TEST_F(Linter, FrictionWithoutStiction) {
    Friction f{2, 0.5, 10, 0.25, 0, 0, 0.1, 2, 0};
    f.run();
    // (10 - 0.5 - 0.4 - 1) / 2 = 4.05. When w changes sign all three subtracted terms change sign
    // with it, the quadratic one included, which gives 11.9 before any division.
    EXPECT_DOUBLE_EQ(f.output, (10 - 0.25 * 2 - 0.1 * 4 - 0.5 * 2) / 2);
    f.w = -2;
    f.J = 0;
    f.run();
    EXPECT_DOUBLE_EQ(f.output, 10 + 0.25 * 2 + 0.1 * 4 + 0.5 * 2) << "a force when J is 0";
}

TEST_F(Linter, MasslessElementBreaksAway) {
    kvnSetFirstCall(0);
    // T = 5.001 is just above Fs = 5. The check phase keeps state 0 with output 0 and reports; the
    // same input in the initialising phase changes the state to 1, and from then on Fc = 3 is
    // subtracted, not Fs.
    Friction f{0, 0, 5.001, 0, 3, 5, 0, 0, 0};
    setPhase(KVN_EVAL_CHECK);
    f.run();
    EXPECT_EQ(f.output, 0);
    EXPECT_EQ(f.state, 0);
    EXPECT_EQ(GetDisconFlag(), KVN_DISCON);

    setPhase(KVN_EVAL_INITIALISING);
    f.run();
    EXPECT_EQ(f.state, 1);
    EXPECT_DOUBLE_EQ(f.output, 5.001 - 3);
}

TEST_F(Linter, SlidingStatesInPhaseZero) {
    kvnSetFirstCall(0);
    setPhase(KVN_EVAL_INITIALISING);
    // Sliding forward with a velocity that has just turned negative: it stops and, with no
    // drive beyond the breakaway level, sticks.
    Friction f{1, 0, 1, 0, 3, 5, 0, -0.01, 1};
    f.run();
    EXPECT_EQ(f.w, 0);
    EXPECT_EQ(f.state, 0);
    EXPECT_EQ(f.output, 0);

    // Each term now opposes the negative w and so adds: (-1 + 3 + 0.5 + 0.4 + 1) / 2 = 1.95.
    Friction back{2, 0.5, -1, 0.25, 3, 5, 0.1, -2, -1};
    back.run();
    EXPECT_EQ(back.state, -1);
    EXPECT_DOUBLE_EQ(back.output, (-1 + 3 + 0.5 + 0.4 + 1) / 2);

    // A massless element sliding forward takes a drive above its breakaway level as the new
    // level.
    Friction massless{0, 0, 8, 0, 3, 5, 0, 1, 1};
    massless.run();
    // Fs rises from 5 to the drive of 8, while the output still takes off Fc: 8 - 3 = 5.
    EXPECT_EQ(massless.Fs, 8);
    EXPECT_EQ(massless.state, 1);
    EXPECT_DOUBLE_EQ(massless.output, 5);

    // The inputs are those of the first case. Just the first-call setting differs: w is not reset
    // to 0, and its sign picks state -1.
    kvnSetFirstCall(1);
    Friction first{1, 0, 1, 0, 3, 5, 0, -0.01, 1};
    first.run();
    EXPECT_EQ(first.w, -0.01) << "the first evaluation keeps the given velocity";
    EXPECT_EQ(first.state, -1);
}

TEST_F(Linter, LockedSlidingReportsAReversal) {
    kvnSetFirstCall(0);
    setPhase(KVN_EVAL_CHECK);
    // State 1 is held although w is negative, so the output is still that of forward sliding, 0 -
    // 3, and the reversal is reported. With w back at 0.5 the state agrees with it and the flag
    // stays clear.
    Friction f{1, 0, 0, 0, 3, 5, 0, -0.5, 1};
    f.run();
    EXPECT_EQ(f.state, 1);
    EXPECT_DOUBLE_EQ(f.output, -3);
    EXPECT_EQ(GetDisconFlag(), KVN_DISCON);
    setPhase(KVN_EVAL_CHECK);
    f.w = 0.5;
    f.run();
    EXPECT_EQ(GetDisconFlag(), KVN_EVAL_CHECK);
}

} // namespace
