// 3-D linear splines over rectangular grids.
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"
#include "phasescript.h"

#include <array>
#include <string>
#include <vector>

namespace {

const std::string kAbnormal = "Korvan model  did an abnormal exit!\n";

struct Grid {
    std::vector<double> x, y, z, t;
};

using Modes = std::array<int, 6>; // x1-left, x1-right, x2-left, x2-right, x3-left, x3-right

class LinearSplines3d : public kvntest::RuntimeTest {
  protected:
    int make(const Grid& g, Modes m = {1, 1, 1, 1, 1, 1}) {
        int nx = static_cast<int>(g.x.size()), ny = static_cast<int>(g.y.size()),
            nz = static_cast<int>(g.z.size());
        return lsplinit3_(&nx, &ny, &nz, g.x.data(), g.y.data(), g.z.data(), g.t.data(), &m[0],
                          &m[1], &m[2], &m[3], &m[4], &m[5]);
    }
};

double value(int h, double x1, double x2, double x3, int check = 0) {
    return getlspl3_(&h, &x1, &x2, &x3, &check);
}

template <class F>
Grid sampled(std::vector<double> x, std::vector<double> y, std::vector<double> z, F f) {
    Grid g{x, y, z, {}};
    for (double c : z)
        for (double b : y)
            for (double a : x) g.t.push_back(f(a, b, c));
    return g;
}

const Grid kCube =
    sampled({0, 1}, {0, 1}, {0, 1}, [](double a, double b, double c) { return a + 2 * b + 4 * c; });

TEST_F(LinearSplines3d, UnitCubeInsideAndOutside) {
    int extend = make(kCube);
    int hold = make(kCube, {2, 2, 2, 2, 2, 2});
    EXPECT_DOUBLE_EQ(value(extend, 0.5, 0.5, 0.5), 3.5);
    EXPECT_DOUBLE_EQ(value(extend, 2, 0, 0), 2.0);
    EXPECT_DOUBLE_EQ(value(hold, 2, 0, 0), 1.0);
    double x1 = 0.5, x2 = 0.5, x3 = 3;
    int check = 0;
    EXPECT_DOUBLE_EQ(getlsp3ddz_(&extend, &x1, &x2, &x3, &check), 4.0);
    EXPECT_DOUBLE_EQ(getlsp3ddz_(&hold, &x1, &x2, &x3, &check), 0.0);
}

TEST_F(LinearSplines3d, ReproducesATrilinearFunctionOnAnUnevenGrid) {
    auto f = [](double a, double b, double c) {
        return 1 + a - 2 * b + 3 * c + a * b - b * c + 0.5 * a * b * c;
    };
    int h = make(sampled({-1, 0, 2.5}, {0, 0.3, 1, 4}, {-2, 1}, f));
    int check = 0;
    for (double a : {-2.0, 0.7, 3.0})
        for (double b : {-0.5, 0.5, 5.0})
            for (double c : {-3.0, 0.0, 2.0}) {
                EXPECT_NEAR(value(h, a, b, c), f(a, b, c), 1e-12);
                EXPECT_NEAR(getlsp3ddx_(&h, &a, &b, &c, &check), 1 + b + 0.5 * b * c, 1e-12);
                EXPECT_NEAR(getlsp3ddy_(&h, &a, &b, &c, &check), -2 + a - c + 0.5 * a * c, 1e-12);
                EXPECT_NEAR(getlsp3ddz_(&h, &a, &b, &c, &check), 3 - b + 0.5 * a * b, 1e-12);
            }
}

TEST_F(LinearSplines3d, DescendingAxesAreStoredAscending) {
    auto f = [](double a, double b, double c) { return a * a + 3 * b - c * b; };
    int up = make(sampled({0, 1, 3}, {0, 2}, {1, 2, 4}, f), {2, 1, 1, 2, 1, 1});
    int down = make(sampled({3, 1, 0}, {0, 2}, {4, 2, 1}, f), {2, 1, 1, 2, 1, 1});
    for (double a : {-1.0, 0.5, 2.0})
        for (double c : {0.0, 1.5, 3.0, 5.0})
            EXPECT_DOUBLE_EQ(value(up, a, 1.0, c), value(down, a, 1.0, c));
}

TEST_F(LinearSplines3d, CreationRefusals) {
    Grid cyclic2 = sampled({0, 1}, {0, 1, 2}, {0, 1},
                           [](double a, double b, double c) { return b == 1 ? 5.0 : a * c; });
    cyclic2.t[1 + 2 * 2] = 9.0; // i = 1, j = ny-1, l = 0
    struct Case {
        Grid grid;
        Modes modes;
        std::string message;
    } cases[] = {
        {kCube,
         {1, 1, 1, 1, 0, 1},
         "\n\nFor 3D linear splines the left-hand data out of range indicators must be 1, 2 or "
         "3.\n\n"},
        {kCube,
         {1, 1, 1, 1, 1, 4},
         "\n\nFor 3D linear splines the right-hand data out of range indicators must be 1, 2 or "
         "3.\n\n"},
        {sampled({0, 1}, {0, 1}, {0}, [](double, double, double) { return 0.0; }),
         {1, 1, 1, 1, 1, 1},
         "\n\nFor 3D linear splines there must be at least 2 data points in each direction.\n\n"},
        {sampled({0, 1}, {0, 1}, {1, 1}, [](double, double, double) { return 0.0; }),
         {1, 1, 1, 1, 1, 1},
         "\n\nFor 3D linear splines the z-values must be strictly monotonic (see values 1 and "
         "2).\n\n"},
        {cyclic2,
         {1, 1, 3, 1, 1, 1},
         "\n\nFor cyclic 3D linear splines, the first and the last x2 values must be the "
         "same\nCheck the 2 value of t values\n"},
        {kCube,
         {3, 1, 1, 1, 1, 1},
         "\n\nFor cyclic 3D linear splines, the first and the last x1 values must be the "
         "same\nCheck the 2 value of t values\n"},
        {kCube,
         {1, 1, 1, 1, 3, 1},
         "\n\nFor cyclic 3D linear splines, the first and the last x3 values must be the "
         "same\nCheck the 1 value of t values\n"},
    };
    for (const auto& c : cases) {
        kvntest::MessageCapture capture;
        EXPECT_EQ(make(c.grid, c.modes), -1);
        EXPECT_EQ(capture.err(), c.message);
    }
}

TEST_F(LinearSplines3d, ACyclicAxisWraps) {
    int h = make(sampled({0, 1, 2}, {0, 1}, {0, 1},
                         [](double a, double b, double c) { return (a == 1 ? 2.0 : 0.0) + b * c; }),
                 {3, 1, 1, 1, 1, 1});
    EXPECT_DOUBLE_EQ(value(h, 2.5, 0.5, 0.5), value(h, 0.5, 0.5, 0.5));
}

TEST_F(LinearSplines3d, TheWatchHoldsTheCellAndReportsInTheCheck) {
    int h = make(sampled({0, 1}, {0, 1}, {0, 1, 2},
                         [](double a, double, double c) { return a + (c > 1.5 ? 0.0 : c); }));
    kvntest::PhaseScript script;
    const int watch = 1;
    auto at = [&](double c) {
        return [=] {
            double a = 0.5, b = 0.5;
            return getlspl3_(&h, &a, &b, &c, &watch);
        };
    };
    script.call(KVN_EVAL_INITIALISING, at(0.5));
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_CHECK, at(1.5)), 2.0);
    ASSERT_EQ(script.raised().size(), 1u);
    EXPECT_EQ(script.raised()[0].flag, KVN_DISCON);
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_INITIALISING, at(1.5)), 1.0);
}

TEST_F(LinearSplines3d, FatalPaths) {
    int h = make(kCube);
    ComputeSlopes3d(&h, 3);
    struct Case {
        std::function<void()> body;
        std::string message;
    } cases[] = {
        {[] { value(4, 0, 0, 0); },
         "\n\nCall to getlspl3_ with invalid index 4\nTerminating program.\n\n"},
        {[] {
             int bad = -1, check = 0;
             double v = 0;
             getlsp3ddy_(&bad, &v, &v, &v, &check);
         },
         "\n\nCall to getlsp3ddy_ with invalid index -1\nTerminating program.\n\n"},
        {[] {
             int bad = 2;
             ComputeSlopes3d(&bad, 1);
         },
         "\n\nCall to ComputeSlopes3d with invalid index 2\nTerminating program.\n\n"},
        {[&] { ComputeSlopes3d(&h, 0); },
         "\n\nFor 3D linear splines the derivation direction must be 1, 2 or 3.\n\n"},
    };
    for (const auto& c : cases) {
        auto result = kvntest::runInChild(c.body);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, c.message + kAbnormal);
    }
}

} // namespace
