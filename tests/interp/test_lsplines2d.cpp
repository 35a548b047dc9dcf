// 2-D linear splines over rectangular grids.
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"
#include "phasescript.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

const std::string kAbnormal = "Korvan model  did an abnormal exit!\n";

struct Grid {
    std::vector<double> x, y, z;
};

class LinearSplines2d : public kvntest::RuntimeTest {
  protected:
    int make(const Grid& g, int x1left = 1, int x1right = 1, int x2left = 1, int x2right = 1) {
        int nx = static_cast<int>(g.x.size()), ny = static_cast<int>(g.y.size());
        return lsplinit2_(&nx, &ny, g.x.data(), g.y.data(), g.z.data(), &x1left, &x1right, &x2left,
                          &x2right);
    }
};

double value(int h, double x1, double x2, int check = 0) {
    return getlspl2_(&h, &x1, &x2, &check);
}
double along1(int h, double x1, double x2, int check = 0) {
    return getlspdx_(&h, &x1, &x2, &check);
}
double along2(int h, double x1, double x2, int check = 0) {
    return getlsp2d_(&h, &x1, &x2, &check);
}

const Grid kSquare{{0, 1}, {0, 1}, {0, 1, 2, 3}};

TEST_F(LinearSplines2d, UnitSquareInsideAndOutside) {
    int extend = make(kSquare);
    int hold = make(kSquare, 2, 2, 2, 2);
    EXPECT_DOUBLE_EQ(value(extend, 0.5, 0.5), 1.5);
    EXPECT_DOUBLE_EQ(value(extend, 2, 0.5), 3.0);
    EXPECT_DOUBLE_EQ(value(hold, 2, 0.5), 2.0);
    EXPECT_DOUBLE_EQ(value(extend, -1, -1), -3.0);
    EXPECT_DOUBLE_EQ(value(hold, -1, -1), 0.0);
    EXPECT_DOUBLE_EQ(along1(extend, 2, 0.5), 1.0);
    EXPECT_DOUBLE_EQ(along1(hold, 2, 0.5), 0.0);
    EXPECT_DOUBLE_EQ(along2(extend, 0.5, 3), 2.0);
    EXPECT_DOUBLE_EQ(along2(hold, 0.5, 3), 0.0);
}

TEST_F(LinearSplines2d, ReproducesABilinearFunctionOnAnUnevenGrid) {
    auto f = [](double x, double y) { return 0.5 - 1.5 * x + 2.0 * y + 0.75 * x * y; };
    Grid g{{-1, 0.5, 2, 6}, {0, 0.2, 3}, {}};
    for (double y : g.y)
        for (double x : g.x) g.z.push_back(f(x, y));
    int h = make(g);
    for (double x : {-3.0, -1.0, 0.1, 1.9, 6.0, 8.0})
        for (double y : {-1.0, 0.1, 2.5, 4.0}) {
            EXPECT_NEAR(value(h, x, y), f(x, y), 1e-12) << x << ", " << y;
            EXPECT_NEAR(along1(h, x, y), -1.5 + 0.75 * y, 1e-12);
            EXPECT_NEAR(along2(h, x, y), 2.0 + 0.75 * x, 1e-12);
        }
}

TEST_F(LinearSplines2d, DescendingAxesAreStoredAscending) {
    Grid up{{1, 2, 3}, {0, 1}, {1, 5, 2, 0, 4, 4}};
    Grid down{{3, 2, 1}, {1, 0}, {4, 4, 0, 2, 5, 1}};
    int a = make(up, 2, 1, 1, 2), b = make(down, 2, 1, 1, 2);
    for (double x : {0.0, 1.5, 2.7, 4.0})
        for (double y : {-1.0, 0.4, 2.0}) EXPECT_DOUBLE_EQ(value(a, x, y), value(b, x, y));
}

TEST_F(LinearSplines2d, ACyclicAxisWraps) {
    int h = make({{0, 1, 2}, {0, 1}, {0, 1, 0, 2, 3, 2}}, 3, 1);
    EXPECT_DOUBLE_EQ(value(h, 2.5, 0.5), value(h, 0.5, 0.5));
    EXPECT_DOUBLE_EQ(value(h, -7.5, 0.25), value(h, 0.5, 0.25));
}

TEST_F(LinearSplines2d, CreationRefusals) {
    struct Case {
        Grid grid;
        int x1left, x1right, x2left, x2right;
        std::string message;
    } cases[] = {
        {{{0}, {0, 1}, {0, 1}},
         1,
         1,
         1,
         1,
         "\n\nFor 2D linear splines there must be at least 2 data points in each direction.\n\n"},
        {{{0, 1}, {0, 2, 1}, {0, 0, 0, 0, 0, 0}},
         1,
         1,
         1,
         1,
         "\n\nFor 2D linear splines the y-values must be strictly monotonic (see values 2 and "
         "3).\n\n"},
        {kSquare, 1, 1, 0, 1,
         "\n\nFor 2D linear splines the left-hand data out of range indicators must be 1, 2 or "
         "3.\n\n"},
        {kSquare, 1, 4, 1, 1,
         "\n\nFor 2D linear splines the right-hand data out of range indicators must be 1, 2 or "
         "3.\n\n"},
        {{{0, 1, 2}, {0, 1}, {0, 1, 0, 2, 3, 1}},
         3,
         1,
         1,
         1,
         "\n\nFor cyclic 2D linear splines, the first and the last x1 values must be the "
         "same\nCheck the 2 column of z values\n"},
        {kSquare, 1, 1, 3, 1,
         "\n\nFor cyclic 2D linear splines, the first and the last x2 values must be the "
         "same\nCheck the 1 row of z values\n"},
    };
    for (const auto& c : cases) {
        kvntest::MessageCapture capture;
        EXPECT_EQ(make(c.grid, c.x1left, c.x1right, c.x2left, c.x2right), -1);
        EXPECT_EQ(capture.err(), c.message);
    }
    kvntest::MessageCapture capture;
    EXPECT_EQ(make(kSquare, 2, 2, 2, 2), 0);
    EXPECT_EQ(capture.err(), "");
}

TEST_F(LinearSplines2d, TheWatchHoldsTheCellAndReportsInTheCheck) {
    int h = make({{0, 1}, {0, 1, 2}, {0, 1, 2, 3, 0, 0}});
    kvntest::PhaseScript script;
    const int watch = 1;
    auto at = [&](double x1, double x2) { return [=] { return getlspl2_(&h, &x1, &x2, &watch); }; };
    script.call(KVN_EVAL_INITIALISING, at(0.5, 0.5));
    // Past the axis-2 knot the first row of cells goes on: 0.5 + 2 * 1.5.
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_NORMAL, at(0.5, 1.5)), 3.5);
    EXPECT_TRUE(script.raised().empty());
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_CHECK, at(0.5, 1.5)), 3.5);
    ASSERT_EQ(script.raised().size(), 1u);
    EXPECT_EQ(script.raised()[0].flag, KVN_DISCON);
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_INITIALISING, at(0.5, 1.5)), 1.25);
}

// Two splines and the value and slope evaluators of one taken in turn, each point often
// repeated (as a model's Jacobian columns repeat it) and often far from the one before: every
// evaluation gives its own spline's value at its own point.
TEST_F(LinearSplines2d, InterleavedEvaluationsJumpingAndRepeating) {
    auto f = [](double x, double y) { return 1.0 + 2.0 * x - 3.0 * y + 0.5 * x * y; };
    Grid fine{{0, 2, 5}, {-1, 0.5, 4}, {}};
    for (double y : fine.y)
        for (double x : fine.x) fine.z.push_back(f(x, y));
    auto g = [](double x, double y) { return -x + 4.0 * y + x * y; };
    Grid coarse{{-1, 1}, {0, 3}, {}};
    for (double y : coarse.y)
        for (double x : coarse.x) coarse.z.push_back(g(x, y));
    int extended = make(fine);
    int held = make(coarse, 2, 2, 2, 2);
    auto clamp = [](double v, double low, double high) {
        return std::fmin(std::fmax(v, low), high);
    };
    const double nan = std::nan("");
    const double points[][2] = {{0.5, 0.0}, {0.5, 0.0},  {4.9, 3.9},  {-3.0, 6.0}, {-3.0, 6.0},
                                {2.0, 0.5}, {2.0, 0.5},  {7.0, -2.0}, {nan, 1.0},  {7.0, -2.0},
                                {5.0, 4.0}, {0.0, -1.0}, {1.0, 1.0},  {1.0, 1.0},  {-1.0, 3.0}};
    for (const auto& p : points) {
        const double x = p[0], y = p[1];
        const double cx = clamp(x, -1, 1), cy = clamp(y, 0, 3);
        const bool inside = x >= -1 && x <= 1 && y >= 0 && y <= 3;
        for (int round = 0; round < 2; ++round) {
            if (std::isnan(x)) {
                EXPECT_TRUE(std::isnan(value(extended, x, y)));
                EXPECT_TRUE(std::isnan(value(held, x, y)));
                continue;
            }
            EXPECT_NEAR(value(extended, x, y), f(x, y), 1e-12) << x << ", " << y;
            EXPECT_NEAR(value(held, x, y), g(cx, cy), 1e-12) << x << ", " << y;
            EXPECT_NEAR(along1(extended, x, y), 2.0 + 0.5 * y, 1e-12) << x << ", " << y;
            EXPECT_NEAR(along2(extended, x, y), -3.0 + 0.5 * x, 1e-12) << x << ", " << y;
            if (inside && y < 3) {
                EXPECT_NEAR(along2(held, x, y), 4.0 + x, 1e-12);
            }
        }
    }
}

// An unwatched evaluation leaves the held cell where it is, so a watched one in a locked
// phase goes on with the held cell wherever the unwatched ones have been.
TEST_F(LinearSplines2d, UnwatchedEvaluationsLeaveTheHeldCell) {
    int h = make({{0, 1}, {0, 1, 2}, {0, 1, 2, 3, 0, 0}});
    kvntest::PhaseScript script;
    const int watch = 1, unwatched = 0;
    auto at = [&](double x1, double x2, const int& check) {
        return [&h, &check, x1, x2] { return getlspl2_(&h, &x1, &x2, &check); };
    };
    script.call(KVN_EVAL_INITIALISING, at(0.5, 0.5, watch));
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_NORMAL, at(0.5, 1.5, unwatched)), 1.25);
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_NORMAL, at(0.5, 2.5, unwatched)), -1.25);
    // The same point, watched: the first row of cells goes on, 0.5 + 2 * 1.5.
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_CHECK, at(0.5, 1.5, watch)), 3.5);
    EXPECT_EQ(script.raised().size(), 1u);
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_CHECK, at(0.5, 1.5, unwatched)), 1.25);
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_CHECK, at(0.5, 1.5, watch)), 3.5);
}

// A value set into the grid counts from the next evaluation on, at a point evaluated before.
TEST_F(LinearSplines2d, ASetPointChangesTheNextEvaluationAtTheSamePoint) {
    int h = make(kSquare);
    EXPECT_DOUBLE_EQ(value(h, 0.5, 0.5), 1.5);
    EXPECT_DOUBLE_EQ(along2(h, 0.5, 0.5), 2.0);
    setlspl2point_(&h, 1, 1, 7.0);
    EXPECT_DOUBLE_EQ(value(h, 0.5, 0.5), 2.5);
    EXPECT_DOUBLE_EQ(along2(h, 0.5, 0.5), 4.0);
}

TEST_F(LinearSplines2d, SetPointAndTheFatalPaths) {
    int h = make(kSquare);
    setlspl2point_(&h, 1, 1, 7.0);
    EXPECT_DOUBLE_EQ(value(h, 1, 1), 7.0);
    ComputeSlopes2d(&h, 2);
    struct Case {
        std::function<void()> body;
        std::string message;
    } cases[] = {
        {[] { value(5, 0, 0); }, "\n\nCall to getlspl2_ with invalid index 5\n"},
        {[] { along1(-1, 0, 0); }, "\n\nCall to getlspdx_ with invalid index -1\n"},
        {[] { along2(5, 0, 0); }, "\n\nCall to getlsp2d_ with invalid index 5\n"},
        {[] {
             int bad = 3;
             setlspl2point_(&bad, 0, 0, 1.0);
         },
         "\n\nCall to setlspl2point_ with invalid index 3\n"},
        {[&] { setlspl2point_(&h, 2, 0, 1.0); },
         "\n\nCall to setlspl2point_ with invalid point (2, 0)\n"},
        {[] {
             int bad = 3;
             ComputeSlopes2d(&bad, 1);
         },
         "\n\nCall to ComputeSlopes2d with invalid index 3\n"},
    };
    for (const auto& c : cases) {
        auto result = kvntest::runInChild(c.body);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, c.message + "Terminating program.\n\n" + kAbnormal);
    }
    auto result = kvntest::runInChild([&] { ComputeSlopes2d(&h, 3); });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "\n\nFor 2D linear splines the derivation direction must be 1 or 2.\n\n" + kAbnormal);
}

} // namespace
