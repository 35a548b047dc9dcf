// The locate-and-watch component shared by the spline families.
#include "interp/splineaxis.h"

#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

using kvn::SplineAxis;

// Checks how a coordinate finds its interval on a knot axis and how that interval is then held
// while a solver runs. A coordinate is first placed on the axis, which folds a cyclic one into the
// period, then located, and finally watched against the held interval. The held interval lives
// with the caller and moves only in phases that allow it; crossing a knot in between is reported
// as an event. The last test turns located cells into interpolated values and slopes.
class SplineAxisTest : public kvntest::RuntimeTest {};

const double kKnots[] = {0.0, 1.0, 3.0, 4.0};

TEST_F(SplineAxisTest, ExtendedEndsFoldIntoTheEndSegments) {
    // With four knots the segments are 0 to 2, while -1 means before the first knot and 3 at or
    // past the last. An extended end turns -1 into 0 and 3 into 2, which also puts the last knot
    // itself, 4.0, into segment 2.
    struct Case {
        bool extendLeft, extendRight;
        double x;
        int interval;
    } cases[] = {{false, false, -1.0, -1}, {true, false, -1.0, 0}, {false, false, 5.0, 3},
                 {false, true, 5.0, 2},    {false, true, 4.0, 2},  {true, true, 2.0, 1}};
    for (const auto& c : cases) {
        SplineAxis axis{kKnots, 4, c.extendLeft, c.extendRight};
        EXPECT_EQ(kvn::locateOnAxis(c.x, axis, KVN_NO_INTERVAL), c.interval) << c.x;
        EXPECT_EQ(kvn::locateOnAxis(c.x, axis, 1), c.interval) << c.x;
    }
}

// From any hint, in range or not, the search ends in the interval that bisection finds: on
// the knots themselves, at and beyond both ends, and for infinities and NaN.
TEST_F(SplineAxisTest, SearchFromAnyHintFindsTheIntervalOfTheBisection) {
    const double inf = std::numeric_limits<double>::infinity();
    const double knots[] = {-2.0, -0.5, 0.0, 1.0, 1.25, 3.0, 7.0};
    const int n = 7;
    std::vector<double> points = {-inf, inf, std::nan(""), -0.0, -3.0, 7.5, 1e300, -1e300};
    for (double knot : knots)
        for (double offset : {-1e-12, 0.0, 1e-12, 0.3}) points.push_back(knot + offset);
    for (double x : points) {
        int bisected = GetInterval(&x, knots, &n);
        // The hints run from -5 to 9 on seven knots, so both sides of the valid range are covered.
        for (int hint = -5; hint <= n + 2; ++hint)
            ASSERT_EQ(kvn::searchInterval(x, knots, n, hint), bisected) << x << " from " << hint;
    }
    // Two knots, -0.5 and 0.0, make the shortest axis, with a single segment between the ends.
    const int two = 2;
    for (double x : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
        int bisected = GetInterval(&x, knots + 1, &two);
        for (int hint : {-2, -1, 0, 1, 2})
            EXPECT_EQ(kvn::searchInterval(x, knots + 1, two, hint), bisected) << x << " " << hint;
    }
}

TEST_F(SplineAxisTest, UnplaceableCoordinates) {
    const double inf = std::numeric_limits<double>::infinity();
    SplineAxis plain{kKnots, 4};
    SplineAxis cyclic{kKnots, 4, false, false, true};
    EXPECT_TRUE(kvn::unplaceable(std::nan(""), plain));
    // Infinity still lies past the end of a plain axis, but it has no position within a period.
    EXPECT_FALSE(kvn::unplaceable(inf, plain));
    EXPECT_TRUE(kvn::unplaceable(-inf, cyclic));
    // The period is 4 - 0, so 9.5 - 2 * 4 = 1.5.
    EXPECT_DOUBLE_EQ(kvn::placeOnAxis(9.5, cyclic), 1.5);
}

TEST_F(SplineAxisTest, LockedPhasesHoldTheIntervalAndTheCheckReportsIt) {
    SplineAxis axis{kKnots, 4};
    kvntest::PhaseScript script;
    int held = KVN_NO_INTERVAL;
    auto at = [&](double x, bool watched) {
        return [&axis, &held, x, watched] {
            // The watch takes the coordinate by reference and may shift it, so each call gets its
            // own copy.
            double placed = x;
            return kvn::watchAxis(axis, placed, held, watched);
        };
    };
    EXPECT_EQ(script.call(KVN_EVAL_INITIALISING, at(0.5, true)), 0);
    // 1.5 lies in segment 1, yet a normal evaluation keeps segment 0 so that the function stays
    // smooth during a step; the check evaluation then reports the crossing without moving either.
    EXPECT_EQ(script.call(KVN_EVAL_NORMAL, at(1.5, true)), 0);
    EXPECT_TRUE(script.raised().empty());
    EXPECT_EQ(script.call(KVN_EVAL_CHECK, at(1.5, true)), 0);
    ASSERT_EQ(script.raised().size(), 1u);
    EXPECT_EQ(script.raised()[0].flag, KVN_DISCON);
    EXPECT_EQ(held, 0);
    EXPECT_EQ(script.call(KVN_EVAL_INITIALISING, at(1.5, true)), 1);
    // Unwatched, the axis follows the coordinate even in a check, and raises nothing.
    EXPECT_EQ(script.call(KVN_EVAL_CHECK, at(3.5, false)), 2);
    EXPECT_EQ(held, 2);
    EXPECT_EQ(script.raised().size(), 1u);
}

TEST_F(SplineAxisTest, ATimeAxisRegistersTheFirstKnotCrossed) {
    SplineAxis axis{kKnots, 4, false, false, false, true};
    kvntest::PhaseScript script(0.5, 0.5);
    int held = KVN_NO_INTERVAL;
    double t = 0.5;
    script.call(KVN_EVAL_INITIALISING, [&] { return kvn::watchAxis(axis, t, held, true); });
    script.setTime(3.5);
    t = 3.5;
    // Between 0.5 and 3.5 lie the knots 1.0 and 3.0; the event must carry the earlier one, or the
    // solver would step over a change.
    EXPECT_EQ(script.call(KVN_EVAL_CHECK, [&] { return kvn::watchAxis(axis, t, held, true); }), 0);
    ASSERT_EQ(script.raised().size(), 1u);
    EXPECT_EQ(script.raised()[0].flag, KVN_DISCON_TIME);
    EXPECT_EQ(script.raised()[0].eventTime, 1.0);
}

TEST_F(SplineAxisTest, ACyclicWrapFollowsTheHeldSegmentAcrossTheEnds) {
    SplineAxis axis{kKnots, 4, false, false, true};
    kvntest::PhaseScript script;
    int held = KVN_NO_INTERVAL;
    double x = kvn::placeOnAxis(3.9, axis);
    script.call(KVN_EVAL_INITIALISING, [&] { return kvn::watchAxis(axis, x, held, true); });
    ASSERT_EQ(held, 2);
    // Placing 4.2 gives 0.2 in segment 0. With segment 2 held, the watch adds the period again, so
    // that x continues smoothly past the end as 4.2.
    x = kvn::placeOnAxis(4.2, axis);
    EXPECT_EQ(script.call(KVN_EVAL_CHECK, [&] { return kvn::watchAxis(axis, x, held, true); }), 2);
    EXPECT_DOUBLE_EQ(x, 4.2);
    EXPECT_EQ(getnpanic(), 0);
    // From the last segment to one that is no neighbour is more than it can follow.
    const double five[] = {0.0, 1.0, 2.0, 3.0, 4.0};
    SplineAxis wide{five, 5, false, false, true};
    // Segment 3 is the last of this axis and 1.5 lies in segment 1, whereas the neighbour across
    // the wrap is segment 0.
    held = 3;
    x = 1.5;
    script.call(KVN_EVAL_CHECK, [&] { return kvn::watchAxis(wide, x, held, true); });
    EXPECT_EQ(getnpanic(), 1);
}

TEST_F(SplineAxisTest, MultilinearCellReproducesABilinearFunction) {
    const double xs[] = {0.0, 2.0, 5.0};
    const double ys[] = {-1.0, 0.5, 4.0};
    // Bilinear interpolation reproduces this function exactly, also when extended past the ends.
    // Its slopes are 2 + 0.5y along x and -3 + 0.5x along y.
    auto f = [](double x, double y) { return 1.0 + 2.0 * x - 3.0 * y + 0.5 * x * y; };
    double grid[9];
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) grid[i + 3 * j] = f(xs[i], ys[j]);
    const SplineAxis axes[2] = {{xs, 3, true, true}, {ys, 3, true, true}};
    // The first axis varies fastest, so a step along y skips three entries of the grid.
    const size_t strides[2] = {1, 3};
    for (double x : {-1.0, 0.7, 3.1, 6.0})
        for (double y : {-2.0, 0.0, 2.2, 5.0}) {
            const kvn::AxisCell cells[2] = {
                kvn::cellOnAxis(axes[0], kvn::locateOnAxis(x, axes[0], KVN_NO_INTERVAL), x),
                kvn::cellOnAxis(axes[1], kvn::locateOnAxis(y, axes[1], KVN_NO_INTERVAL), y)};
            EXPECT_NEAR(kvn::multilinearCell(axes, cells, grid, strides), f(x, y), 1e-12);
            EXPECT_NEAR(kvn::multilinearCell(axes, cells, grid, strides, 0), 2.0 + 0.5 * y, 1e-12);
            EXPECT_NEAR(kvn::multilinearCell(axes, cells, grid, strides, 1), -3.0 + 0.5 * x, 1e-12);
        }
    const SplineAxis held[2] = {{xs, 3}, {ys, 3}};
    // Without extension, interval 2 is past the last knot, so x = 7 counts as 5: the value is f(5,
    // 1) = 1 + 10 - 3 + 2.5 = 10.5 and the slope along x is zero.
    const kvn::AxisCell cells[2] = {kvn::cellOnAxis(held[0], 2, 7.0),
                                    kvn::cellOnAxis(held[1], 1, 1.0)};
    EXPECT_NEAR(kvn::multilinearCell(held, cells, grid, strides), f(5.0, 1.0), 1e-12);
    EXPECT_EQ(kvn::multilinearCell(held, cells, grid, strides, 0), 0.0);
}

} // namespace
