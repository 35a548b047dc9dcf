// Cubic splines: end conditions, extrapolation, known solutions and the watched second
// derivative.
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"
#include "phasescript.h"

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Compared byte for byte with the error output, so both blanks after "model" matter.
const std::string kAbnormal = "Korvan model  did an abnormal exit!\n";

// The tests fill this by position, so the order of the members matters: {2, 1.0, 1, 0.0, 1, 1}
// clamps the left end to slope 1. By default both ends are natural and both continue as straight
// lines.
struct Ends {
    int leftCondition = 1;
    double leftSlope = 0.0;
    int rightCondition = 1;
    double rightSlope = 0.0;
    int leftMode = 1;
    int rightMode = 1;
};

class CubicSplines : public kvntest::RuntimeTest {
  protected:
    // Returns the handle, or -1 when the data are refused. The length is taken from x alone, so y
    // must have as many values. The ends are a copy, whose members can be passed by address.
    int make(const std::vector<double>& x, const std::vector<double>& y, Ends e = {}) {
        int n = static_cast<int>(x.size());
        return splinit_(&n, x.data(), y.data(), &e.leftCondition, &e.leftSlope, &e.rightCondition,
                        &e.rightSlope, &e.leftMode, &e.rightMode);
    }
};

double value(int h, double x) {
    return getspl(&h, &x);
}
double slope(int h, double x) {
    return getspd(&h, &x);
}
// The second derivative on the given interval, held as in a locked phase.
double secondOn(int h, double x, int interval) {
    // The interval is a local copy, so a caller can name the side from which a knot is seen
    // without any state passing to the next call.
    kvntest::PhaseScript script;
    script.setFirstCall(0);
    return script.call(KVN_EVAL_NORMAL, [&] { return getsp2(&h, &x, &interval); });
}

TEST_F(CubicSplines, NaturalSplineThroughThreePoints) {
    int h = make({0, 1, 2}, {0, 1, 0});
    EXPECT_DOUBLE_EQ(value(h, 0.5), 0.6875);
    int interval = KVN_NO_INTERVAL;
    double x = 0.5;
    EXPECT_DOUBLE_EQ(getsp2(&h, &x, &interval), -1.5);
    EXPECT_DOUBLE_EQ(secondOn(h, 1.0, 0), -3.0);
    int reversed = make({2, 1, 0}, {0, 1, 0});
    // Descending x-values describe the same spline, inside the data and beyond them.
    for (double at : {-0.5, 0.3, 1.0, 1.7, 2.5})
        EXPECT_DOUBLE_EQ(value(reversed, at), value(h, at));
    Ends clamped;
    clamped.leftCondition = 2;
    clamped.leftSlope = 3.0;
    int down = make({2, 1, 0}, {0, 1, 0}, clamped);
    // The left-hand condition belongs to the smallest x and not to the first point given: here the
    // points start at 2, yet the slope of 3 appears at 0.
    EXPECT_NEAR(slope(down, 0.0), 3.0, 1e-14);
}

TEST_F(CubicSplines, ANaturalSplineReproducesLinearData) {
    std::vector<double> x{-2, -1.7, 0, 0.1, 3, 4.5}, y;
    for (double v : x) y.push_back(0.5 - 2.0 * v);
    int h = make(x, y);
    // The points -3 and 6 lie outside the knots. A straight line meets the natural end condition
    // exactly, and its linear continuation is the line itself.
    for (double at : {-3.0, -1.8, -0.5, 0.05, 2.0, 4.5, 6.0}) {
        EXPECT_NEAR(value(h, at), 0.5 - 2.0 * at, 1e-13) << at;
        EXPECT_NEAR(slope(h, at), -2.0, 1e-13) << at;
        EXPECT_NEAR(secondOn(h, at, 2), 0.0, 1e-13) << at;
    }
}

TEST_F(CubicSplines, ExactEndSlopesReproduceACubicOnUnevenKnots) {
    auto f = [](double v) { return v * v * v - 2.0 * v * v + 0.5 * v + 1.0; };
    auto df = [](double v) { return 3.0 * v * v - 4.0 * v + 0.5; };
    auto d2f = [](double v) { return 6.0 * v - 4.0; };
    std::vector<double> x{-1, -0.3, 0.4, 1.5, 2, 3.2}, y;
    for (double v : x) y.push_back(f(v));
    // Mode 2 continues the end cubics, which is why -2 and 4 can be checked as strictly as the
    // points inside.
    Ends e{2, df(-1), 2, df(3.2), 2, 2};
    int h = make(x, y, e);
    for (double at : {-2.0, -1.0, -0.65, 0.0, 0.4, 1.1, 1.75, 3.0, 4.0}) {
        EXPECT_NEAR(value(h, at), f(at), 1e-11) << at;
        EXPECT_NEAR(slope(h, at), df(at), 1e-11) << at;
    }
    for (int k = 0; k + 1 < static_cast<int>(x.size()); ++k) {
        double mid = (x[k] + x[k + 1]) / 2.0;
        EXPECT_NEAR(secondOn(h, mid, k), d2f(mid), 1e-11) << k;
    }
}

TEST_F(CubicSplines, SAndItsFirstTwoDerivativesAreContinuousAtInteriorKnots) {
    std::vector<double> x{0, 0.4, 1.3, 1.5, 2.9, 4}, y{1, -2, 0.5, 3, 2, -1};
    int h = make(x, y, {2, 1.0, 1, 0.0, 1, 1});
    // Values and slopes are compared a small step to either side, so their tolerances must allow
    // for the true change over 2e-7. The second derivative is read at the knot itself from both
    // intervals and can be held to 1e-12.
    const double eps = 1e-7;
    for (size_t k = 1; k + 1 < x.size(); ++k) {
        EXPECT_NEAR(value(h, x[k] - eps), value(h, x[k] + eps), 1e-5) << k;
        EXPECT_NEAR(slope(h, x[k] - eps), slope(h, x[k] + eps), 1e-4) << k;
        int left = static_cast<int>(k) - 1, right = static_cast<int>(k);
        EXPECT_NEAR(secondOn(h, x[k], left), secondOn(h, x[k], right), 1e-12) << k;
    }
}

TEST_F(CubicSplines, ExtrapolationModes) {
    std::vector<double> x{0, 1, 2, 3}, y{0, 1, 0, 2};
    int linear = make(x, y, {1, 0, 1, 0, 1, 1});
    int cubic = make(x, y, {1, 0, 1, 0, 2, 2});
    double endSlope = slope(linear, 3.0);
    EXPECT_NEAR(value(linear, 5.0), 2.0 + 2.0 * endSlope, 1e-13);
    EXPECT_NEAR(slope(linear, 5.0), endSlope, 1e-13);
    // Three segments are numbered 0 to 2, so interval 3 is the region to the right of the last
    // knot.
    EXPECT_EQ(secondOn(linear, 5.0, 3), 0.0);
    // The last cubic continued: its second derivative goes on linearly, from 0 at the natural end.
    double atEnd = secondOn(cubic, 2.0, 2);
    // The interior moments are -4.4 and 5.6. The second derivative falls from 5.6 at x = 2 to 0 at
    // x = 3 and so reaches -5.6 at x = 4.
    EXPECT_NEAR(secondOn(cubic, 4.0, 3), -atEnd, 1e-12);
    // Half a width beyond the end, with M the last interior moment: the continued cubic adds
    // (A^3 - A) M / 6 with A = -0.5, the tangent M / 12 through its end slope.
    EXPECT_NEAR(value(cubic, 3.5) - value(linear, 3.5), atEnd * (-0.125 + 0.5) / 6.0 - atEnd / 12.0,
                1e-12);
}

TEST_F(CubicSplines, CyclicSplinesJoinSmoothly) {
    std::vector<double> x, y;
    const double period = 2.0 * std::numbers::pi;
    for (double v : {0.0, 0.7, 1.5, 2.0, 3.1, 4.2, 5.0, 5.9, period}) {
        x.push_back(v);
        y.push_back(std::sin(v));
    }
    // The computed sine of a full period is not exactly 0, and cyclic data with unequal end values
    // are refused.
    y.back() = y.front();
    // The 7 on the right is no valid condition; with 3 on the left it must not matter.
    int h = make(x, y, {3, 0, 7, 0, 1, 1});
    EXPECT_DOUBLE_EQ(value(h, x[0] + period), value(h, x[0]));
    EXPECT_NEAR(value(h, 1.0 + 3 * period), value(h, 1.0), 1e-12);
    EXPECT_NEAR(slope(h, period - 1e-9), slope(h, 0.0), 1e-6);
    EXPECT_NEAR(value(h, 1.2), std::sin(1.2), 2e-2);
}

TEST_F(CubicSplines, CreationRefusals) {
    // Messages count the points from 1, so the repeated x-value in {0, 1, 1} is reported as values
    // 2 and 3.
    struct Case {
        std::vector<double> x, y;
        Ends ends;
        std::string message;
    } cases[] = {
        {{0, 1}, {0, 1}, {}, "\n\nFor cubic splines there must be at least 3 data points.\n\n"},
        {{0, 1, 1},
         {0, 1, 2},
         {},
         "\n\nFor cubic splines the x-values are not strictly monotonic (see values 2 and 3).\n\n"},
        {{0, 1, 2},
         {0, 1, 2},
         {4, 0, 1, 0, 1, 1},
         "\n\nFor cubic splines the left-hand data out of range indicator must be 1, 2 or 3.\n\n"},
        {{0, 1, 2},
         {0, 1, 2},
         {1, 0, 3, 0, 1, 1},
         "\n\nFor cubic splines the right-hand data is inconsistent with the left-hand "
         "indicator.\n\n"},
        {{0, 1, 2},
         {0, 1, 2},
         {3, 0, 1, 0, 1, 1},
         "\n\nFor cyclic cubic splines the first and last y-values must be the same.\n\n"},
    };
    for (const auto& c : cases) {
        kvntest::MessageCapture capture;
        EXPECT_EQ(make(c.x, c.y, c.ends), -1);
        EXPECT_EQ(capture.err(), c.message);
    }
}

TEST_F(CubicSplines, TheSecondDerivativeReportsOnceInTheCheckAndKeepsItsSegment) {
    int h = make({0, 1, 2}, {0, 1, 0});
    kvntest::PhaseScript script;
    int interval = KVN_NO_INTERVAL;
    // Captures x by value but the interval by reference, so the segment chosen in one call carries
    // over to the next.
    auto at = [&](double x) { return [&, x] { return getsp2(&h, &x, &interval); }; };
    script.call(KVN_EVAL_INITIALISING, at(0.5));
    EXPECT_EQ(interval, 0);
    // The point lies in segment 1, but segment 0 is held and continued: its second derivative runs
    // from 0 at 0 to -3 at 1, hence -4.5 at 1.5. Only the check phase raises the flag, and only a
    // new initialisation moves to segment 1, where the value is -1.5.
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_NORMAL, at(1.5)), -4.5);
    EXPECT_TRUE(script.raised().empty());
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_CHECK, at(1.5)), -4.5);
    ASSERT_EQ(script.raised().size(), 1u);
    EXPECT_EQ(script.raised()[0].flag, KVN_DISCON);
    EXPECT_EQ(interval, 0);
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_INITIALISING, at(1.5)), -1.5);
    EXPECT_EQ(interval, 1);
}

TEST_F(CubicSplines, HandlesAndFreeing) {
    int a = make({0, 1, 2}, {0, 1, 0});
    int b = make({0, 1, 2}, {0, 2, 0});
    int cyclic = make({0, 1, 2}, {0, 1, 0}, {3, 0, 1, 0, 1, 1});
    {
        kvntest::MessageCapture capture;
        freespl(&a);
        freespl(&a);
        EXPECT_EQ(capture.takeErr(),
                  "\n\nWarning.\n\nCall to freespl with index 0\nThis cubic spline "
                  "has already been freed.\nNon-fatal error.\n\n");
        freespl(&cyclic);
        // A freed handle at the end of the table is given out again, while handle 0, with b behind
        // it, stays marked as freed. This explains the two different warnings, and the later cases
        // rely on handle 0 staying unused.
        EXPECT_EQ(make({0, 1, 2}, {0, 3, 0}), cyclic);
        freespl(&cyclic);
        freespl(&cyclic);
        EXPECT_EQ(capture.takeErr(),
                  "\n\nWarning.\n\nCall to freespl with invalid index 2\nNo cubic "
                  "spline with this index has been created.\nNon-fatal error.\n\n");
    }
    EXPECT_DOUBLE_EQ(value(b, 1.0), 2.0);
    int cyclicAgain = make({0, 1, 2}, {0, 1, 0}, {3, 0, 1, 0, 1, 1});
    double x = 0.5;
    int interval = KVN_NO_INTERVAL;
    struct Case {
        std::function<void()> body;
        std::string message;
    } cases[] = {
        {[&] { getspl(&a, &x); },
         "\n\nCall to getspl with invalid index 0\nThis cubic spline has been freed.\n"},
        {[&] {
             int bad = 9;
             getspd(&bad, &x);
         },
         "\n\nCall to getspd with invalid index 9\nNo cubic spline with this index has been "
         "created.\n"},
        {[&] { getsp2(&a, &x, &interval); },
         "\n\nCall to getsp2 with invalid index 0\nThis cubic spline has been freed.\n"},
        {[&] { getsp2(&cyclicAgain, &x, &interval); },
         "\n\nCall to getsp2 for cyclic data.\nThis is not supported.\n"},
    };
    for (const auto& c : cases) {
        // Each body ends the program, so it runs in a child process and its exit code and output
        // are examined here.
        auto result = kvntest::runInChild(c.body);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, c.message + "Terminating program.\n\n" + kAbnormal);
    }
}

} // namespace
