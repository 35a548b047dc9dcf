// 2-D linear splines over rectangular grids.
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"
#include "phasescript.h"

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
