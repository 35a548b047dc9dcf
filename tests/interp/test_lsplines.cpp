// 1-D linear splines: creation, out-of-range modes, slope, integrals, handles and the watch.
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"
#include "phasescript.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// Closes the error output whenever the library ends the run; the tests that use a child process
// append it to the message they expect.
const std::string kAbnormal = "Korvan model  did an abnormal exit!\n";
// The check argument is read through a pointer, so both settings are named objects whose address
// can be passed.
const int kWatch = 1, kNoWatch = 0;

class LinearSplines : public kvntest::RuntimeTest {
  protected:
    // Returns the handle, or -1 when creation is refused. The library gets one count for both
    // arrays, so y must be at least as long as x. Mode 1, the default at both ends, extends the
    // end segments.
    int make(const std::vector<double>& x, const std::vector<double>& y, int left = 1,
             int right = 1) {
        int n = static_cast<int>(x.size());
        return lsplinit_(&n, x.data(), y.data(), &left, &right);
    }
};

// This form uses the interval kept inside the spline, in contrast to the calls ending in h, where
// the caller holds it.
double value(int h, double x, int check = 0) {
    return getlspl_(&h, &x, &check);
}
double slope(int h, double x, int check = 0) {
    return getlspd_(&h, &x, &check);
}
double integral(int h, double x, int check = 0) {
    return getlspi_(&h, &x, &check);
}
// The interval that a caller-held evaluation at x settles on.
int intervalAt(int h, double x) {
    // Starting without an interval and with the watch off makes the result depend on x alone.
    int interval = KVN_NO_INTERVAL, check = 0;
    getlsplh_(&h, &x, &check, &interval);
    return interval;
}

// A dropped point changes the interval numbers but not the values. With 1 left out, the knots are
// 0, 2, 3, so 1.5 lies in interval 0 and 2.5 in interval 1. Tests that expect particular interval
// numbers need tables without such points.
TEST_F(LinearSplines, PointsOnTheLineThroughTheirNeighboursAreLeftOut) {
    int collinear = make({0, 1, 2, 3}, {0, 1, 2, 5});
    EXPECT_EQ(intervalAt(collinear, 1.5), 0); // knots 0, 2, 3
    EXPECT_EQ(intervalAt(collinear, 2.5), 1);
    EXPECT_DOUBLE_EQ(value(collinear, 1.5), 1.5);
    int flat = make({0, 1, 2, 3}, {1, 1, 1, 2});
    EXPECT_EQ(intervalAt(flat, 1.5), 0); // knots 0, 2, 3
    EXPECT_EQ(intervalAt(flat, 2.5), 1);
    EXPECT_DOUBLE_EQ(value(flat, 2.5), 1.5);
}

TEST_F(LinearSplines, ReproducesPiecewiseLinearDataExactlyAndExtendsTheEndSegments) {
    std::mt19937 random(7);
    // Steps of at least 0.1 keep x strictly increasing, which creation demands.
    std::uniform_real_distribution<double> step(0.1, 2.0), level(-5.0, 5.0);
    std::vector<double> x{-3.0}, y{level(random)};
    for (int k = 1; k < 12; ++k) {
        x.push_back(x.back() + step(random));
        y.push_back(level(random));
    }
    int h = make(x, y);
    for (size_t k = 0; k < x.size(); ++k) EXPECT_DOUBLE_EQ(value(h, x[k]), y[k]);
    for (size_t k = 0; k + 1 < x.size(); ++k) {
        double s = (y[k + 1] - y[k]) / (x[k + 1] - x[k]);
        // These fractions stay clear of both knots, so the slope belongs to segment k without
        // doubt.
        for (double t : {0.25, 0.5, 0.9}) {
            double at = x[k] + t * (x[k + 1] - x[k]);
            EXPECT_NEAR(value(h, at), y[k] + s * (at - x[k]), 1e-12);
            EXPECT_NEAR(slope(h, at), s, 1e-12);
        }
    }
    size_t last = x.size() - 1;
    // Both ends use mode 1, so beyond the table the slope of the first or last segment continues.
    double s0 = (y[1] - y[0]) / (x[1] - x[0]);
    double s1 = (y[last] - y[last - 1]) / (x[last] - x[last - 1]);
    EXPECT_NEAR(value(h, x[0] - 4.0), y[0] - 4.0 * s0, 1e-12);
    EXPECT_NEAR(value(h, x[last] + 3.0), y[last] + 3.0 * s1, 1e-12);
}

// On the line y = 2x, mode 1 continues to -10 at x = -5 and to 14 at x = 7, while mode 2 holds 0
// or 2 with slope 0. Mode 3 on the right alone does not make the spline cyclic: with left mode 2
// it holds the end value here.
TEST_F(LinearSplines, OutOfRangeModes) {
    struct Case {
        int left, right;
        double x, value, slope;
    } cases[] = {{2, 2, -5, 0, 0}, {2, 2, 7, 2, 0}, {1, 1, -5, -10, 2},
                 {1, 1, 7, 14, 2}, {2, 3, 7, 2, 0}, {1, 2, 0.5, 1, 2}};
    for (const auto& c : cases) {
        int h = make({0, 1}, {0, 2}, c.left, c.right);
        EXPECT_DOUBLE_EQ(value(h, c.x), c.value) << c.left << c.right << " at " << c.x;
        EXPECT_DOUBLE_EQ(slope(h, c.x), c.slope) << c.left << c.right << " at " << c.x;
    }
}

TEST_F(LinearSplines, DescendingTablesAreStoredAscending) {
    int up = make({0, 1, 2, 3}, {1, 4, 2, 3}, 1, 2);
    // The points are those of the ascending table in reverse, with the same modes. Equal values at
    // -1 and 4 show that left and right mean the low and high end of x, not the first and last
    // point given.
    int down = make({3, 2, 1, 0}, {3, 2, 4, 1}, 1, 2);
    for (double x : {-1.0, 0.3, 1.7, 2.5, 4.0}) EXPECT_EQ(value(up, x), value(down, x)) << x;
}

TEST_F(LinearSplines, CyclicModeWrapsByWholePeriods) {
    // Mode 3 on the left makes the whole spline cyclic, although the right mode is 1: points
    // beyond either end wrap with the period 2, so 2.5, -1.5 and 40.5 all become 0.5. An infinite
    // x has no place in the period and gives NaN.
    int h = make({0, 1, 2}, {0, 1, 0}, 3, 1);
    for (double x : {2.5, -1.5, 0.5, 40.5}) EXPECT_DOUBLE_EQ(value(h, x), 0.5) << x;
    EXPECT_DOUBLE_EQ(slope(h, 2.5), 1.0);
    EXPECT_TRUE(std::isnan(value(h, INFINITY)));
}

TEST_F(LinearSplines, ASinglePointIsConstant) {
    int h = make({2}, {3});
    for (double x : {-10.0, 2.0, 5.0}) {
        EXPECT_EQ(value(h, x), 3.0);
        EXPECT_EQ(slope(h, x), 0.0);
        // With a single point the integral starts at that point and not at zero: it is 0 at x = 2
        // and -36 at x = -10.
        EXPECT_DOUBLE_EQ(integral(h, x), (x - 2.0) * 3.0);
    }
}

// Each refusal gives -1 and one exact text. The values named in the monotonicity message count
// from 1, so the equal pair at indices 1 and 2 of {0, 1, 1} is called 2 and 3. A cyclic spline
// needs equal end values and two points, since one point has no period.
TEST_F(LinearSplines, CreationRefusals) {
    struct Case {
        std::vector<double> x, y;
        int left, right;
        std::string message;
    } cases[] = {
        {{}, {}, 1, 1, "\n\nFor linear splines there must be at least 1 data points.\n\n"},
        {{0, 1, 1},
         {0, 1, 2},
         1,
         1,
         "\n\nFor linear splines the x-values must be strictly monotonic (see values 2 and "
         "3).\n\n"},
        {{0, 1},
         {0, 1},
         0,
         1,
         "\n\nFor linear splines the left-hand data out of range indicator must be 1, 2 or "
         "3.\n\n"},
        {{0, 1},
         {0, 1},
         1,
         4,
         "\n\nFor linear splines the right-hand data out of range indicator must be 1, 2 or "
         "3.\n\n"},
        {{0, 1, 2},
         {0, 1, 2},
         3,
         1,
         "\n\nFor cyclic linear splines the first and last y-values must be the "
         "same.\n\nTerminating program\n"},
        {{0}, {1}, 3, 1, "\n\nFor cyclic linear splines there must be at least 2 data points.\n\n"},
    };
    for (const auto& c : cases) {
        // A new capture for each row keeps the text of earlier refusals out of the comparison.
        kvntest::MessageCapture capture;
        EXPECT_EQ(make(c.x, c.y, c.left, c.right), -1);
        EXPECT_EQ(capture.err(), c.message);
    }
}

TEST_F(LinearSplines, IntegralFromZeroOfAPiecewiseLinearFunction) {
    // y = |x| + 1 extended beyond both ends: F(x) = x|x|/2 + x.
    int h = make({-3, 0, 2}, {4, 1, 3});
    for (double x : {-5.0, -3.0, -1.2, 0.0, 0.7, 2.0, 4.5})
        EXPECT_NEAR(integral(h, x), x * std::fabs(x) / 2.0 + x, 1e-12) << x;
    // Zero below the knots: y = 1 + 2x from x = 1 on, F(x) = x + x^2.
    int line = make({1, 3}, {3, 7});
    // Zero lies below the first knot at 1, so the stretch from 0 to 1 comes from the extended
    // first segment.
    for (double x : {-1.0, 0.5, 2.0, 5.0}) EXPECT_NEAR(integral(line, x), x + x * x, 1e-12) << x;
    // Held ends continue with the end value.
    int held = make({1, 3}, {3, 7}, 2, 2);
    // From 0 to 1 the held value 3 adds 3, the segment from 1 to 3 adds 2 * (3 + 7) / 2 = 10, and
    // the held 7 adds 7 up to x = 4.
    EXPECT_NEAR(integral(held, 4.0), 3.0 + 10.0 + 7.0, 1e-12);
    EXPECT_NEAR(integral(held, 0.0), 0.0, 1e-12);
    EXPECT_NEAR(integral(held, -1.0), -3.0, 1e-12);
}

TEST_F(LinearSplines, IntegralOfTheReciprocal) {
    int h = make({0, 2}, {1, 3}, 2, 2); // y = 1 + x
    double one = 1.0, beyond = 5.0, below = -0.5;
    // The integral of 1 / (1 + x) up to 1 is ln 2. Beyond the last knot the held value 3 adds (5 -
    // 2) / 3 = 1, and below the first knot the held value 1 gives -0.5.
    EXPECT_NEAR(intinvbm(&h, &one), std::log(2.0), 1e-14);
    EXPECT_NEAR(intinvbm(&h, &beyond), std::log(3.0) + 1.0, 1e-14);
    EXPECT_NEAR(intinvbm(&h, &below), -0.5, 1e-14);
    // The first segment is flat, where the logarithm formula would divide by a slope of 0. It adds
    // 1 / 2, and the second adds ln(4 / 2) / 2.
    int steps = make({0, 1, 2}, {2, 2, 4});
    double end = 2.0;
    EXPECT_NEAR(intinvbm(&steps, &end), 0.5 + std::log(2.0) / 2.0, 1e-14);
    // The line passes through 0 at x = 1, where its reciprocal has no finite integral, so the
    // result is NaN.
    int crossing = make({0, 2}, {-1, 1});
    EXPECT_TRUE(std::isnan(intinvbm(&crossing, &end)));
    int single = make({0}, {1});
    // The call ends the process, so it runs in a child, which can use the handle made before it
    // started.
    auto result = kvntest::runInChild([&] { intinvbm(&single, &end); });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "\n\nCall to intinvbm with invalid index " + std::to_string(single) +
                              "\nThis linear spline has only one data point.\nThe function "
                              "intinvbm does not support linear splines\nwith 1 data "
                              "point.\nTerminating program.\n\n" +
                              kAbnormal);
}

TEST_F(LinearSplines, BadHandlesEndTheRun) {
    int h = make({0, 1}, {0, 1});
    int freed = make({0, 1}, {0, 1});
    // A further spline after the freed one keeps that entry inside the registry. If the freed
    // spline were the last, its entry would be gone and the message would say that no such spline
    // was created.
    make({0, 1}, {0, 1});
    freelsp(&freed);
    struct Case {
        int handle;
        // h + 3 is the first index after the three splines made here.
        std::string why;
    } cases[] = {{-1, "No linear spline with this index has been created.\n"},
                 {h + 3, "No linear spline with this index has been created.\n"},
                 {freed, "This linear spline has been freed.\n"}};
    for (const auto& c : cases) {
        auto result = kvntest::runInChild([&] { value(c.handle, 0.5); });
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "\n\nCall to linear spline function with invalid index " +
                                  std::to_string(c.handle) + "\n" + c.why +
                                  "Terminating program.\n\n" + kAbnormal);
    }
}

// Freeing the last spline removes its entry, so freeing it again reports an index that doesn't
// exist, and the next creation gets the same handle. Freeing b in the middle just marks it. When c
// then goes, b's entry stays behind, so freeing b again reports it as already freed, yet its index
// is reused by the next creation. Both mistakes are warnings and the run goes on.
TEST_F(LinearSplines, FreeingShrinksTheRegistryFromItsEnd) {
    int a = make({0, 1}, {0, 1});
    int b = make({0, 1}, {0, 2});
    int c = make({0, 1}, {0, 3});
    kvntest::MessageCapture capture;
    freelsp(&c);
    freelsp(&c);
    EXPECT_EQ(capture.takeErr(), "\n\nWarning.\n\nCall to freelsp with invalid index 2\nNo linear "
                                 "spline with this index has been created.\nNon-fatal error.\n\n");
    EXPECT_EQ(make({0, 1}, {0, 4}), c);
    freelsp(&b);
    freelsp(&c);
    EXPECT_EQ(capture.takeErr(), "");
    freelsp(&b);
    EXPECT_EQ(capture.takeErr(), "\n\nWarning.\n\nCall to freelsp with index 1\nThis linear "
                                 "spline has already been freed.\nNon-fatal error.\n\n");
    EXPECT_EQ(make({0, 1}, {0, 5}), b);
    EXPECT_DOUBLE_EQ(value(a, 1.0), 1.0);
    EXPECT_DOUBLE_EQ(value(b, 1.0), 5.0);
}

TEST_F(LinearSplines, TheWatchHoldsTheSegmentInALockedPhaseAndReportsInTheCheck) {
    int h = make({0, 1, 2}, {0, 1, 3});
    kvntest::PhaseScript script;
    // The inner lambda copies its values, because x and check are gone once at() returns.
    auto at = [&](double x, int check) { return [=] { return value(h, x, check); }; };
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_INITIALISING, at(0.5, kWatch)), 0.5);
    // Beyond the knot the first segment goes on.
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_NORMAL, at(1.5, kWatch)), 1.5);
    EXPECT_TRUE(script.raised().empty());
    // The held first segment gives 1.5 at x = 1.5, where the second would give 2. Each of the two
    // check evaluations beyond the knot raises its own report, hence the size of 2.
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_CHECK, at(1.5, kWatch)), 1.5);
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_CHECK, at(1.6, kWatch)), 1.6);
    ASSERT_EQ(script.raised().size(), 2u);
    EXPECT_EQ(script.raised()[0].flag, KVN_DISCON);
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_INITIALISING, at(1.5, kWatch)), 2.0);
    // Unwatched, the segment follows x.
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_NORMAL, at(0.5, kNoWatch)), 0.5);
    EXPECT_EQ(script.raised().size(), 2u);
}

// Two callers share one spline but not their intervals. At x = 1.5 the first still holds segment
// 0, gets its slope 1 and raises the one report; the second holds segment 1, gets the value 2 and
// raises nothing.
TEST_F(LinearSplines, ACallerHeldIntervalIsWatchedApart) {
    int h = make({0, 1, 2}, {0, 1, 3});
    kvntest::PhaseScript script;
    int first = KVN_NO_INTERVAL, second = KVN_NO_INTERVAL;
    double low = 0.5, high = 1.5;
    script.call(KVN_EVAL_INITIALISING, [&] { return getlsplh_(&h, &low, &kWatch, &first); });
    script.call(KVN_EVAL_INITIALISING, [&] { return getlsplh_(&h, &high, &kWatch, &second); });
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_DOUBLE_EQ(
        script.call(KVN_EVAL_CHECK, [&] { return getlspdh_(&h, &high, &kWatch, &first); }), 1.0);
    EXPECT_DOUBLE_EQ(
        script.call(KVN_EVAL_CHECK, [&] { return getlsplh_(&h, &high, &kWatch, &second); }), 2.0);
    EXPECT_EQ(script.raised().size(), 1u);
}

// The interval a caller holds is the start of the next search wherever the next point lies:
// across the table, on a knot, at and beyond either end, and back.
TEST_F(LinearSplines, AHeldIntervalFollowsJumpsAcrossTheTable) {
    // Extended below the first knot, held above the last.
    int h = make({0, 1, 3, 4, 6}, {0, 2, 3, 1, 1}, 1, 2);
    const double nan = std::nan("");
    // The rows depend on their order, since each search starts from the interval the row before
    // left. NaN keeps that interval, so its row expects the 2 of the point 3.5. Below the table
    // the extended end gives interval 0, not -1, and from the last knot on the held end gives 4.
    struct Case {
        double x, value, slope;
        int interval;
    } cases[] = {{0.5, 1.0, 2.0, 0},  {5.5, 1.0, 0.0, 3},     {6.0, 1.0, 0.0, 4},
                 {10.0, 1.0, 0.0, 4}, {-2.0, -4.0, 2.0, 0},   {2.0, 2.5, 0.5, 1},
                 {3.0, 3.0, -2.0, 2}, {3.5, 2.0, -2.0, 2},    {nan, nan, nan, 2},
                 {1.0, 2.0, 0.5, 1},  {0.999, 1.998, 2.0, 0}, {4.0, 1.0, 0.0, 3}};
    // Value and slope each have their own interval, declared outside the loop so that it carries
    // over from row to row.
    int valueInterval = KVN_NO_INTERVAL, slopeInterval = KVN_NO_INTERVAL;
    for (const auto& c : cases) {
        double got = getlsplh_(&h, &c.x, &kNoWatch, &valueInterval);
        double gotSlope = getlspdh_(&h, &c.x, &kNoWatch, &slopeInterval);
        if (std::isnan(c.x)) {
            EXPECT_TRUE(std::isnan(got));
            EXPECT_TRUE(std::isnan(gotSlope));
        } else {
            EXPECT_NEAR(got, c.value, 1e-12) << c.x;
            EXPECT_DOUBLE_EQ(gotSlope, c.slope) << c.x;
        }
        EXPECT_EQ(valueInterval, c.interval) << c.x;
        EXPECT_EQ(slopeInterval, c.interval) << c.x;
    }
}

// Each spline keeps its own interval: evaluations of two splines taken in turn, jumping, give
// each spline's values.
TEST_F(LinearSplines, TwoSplinesTakenInTurnKeepTheirOwnIntervals) {
    int a = make({0, 1, 3, 4, 6}, {0, 2, 3, 1, 1}, 1, 2);
    // With two knots this spline has a single segment, so an interval found for the other one,
    // such as 3 at x = 5, would be out of its range.
    int b = make({0, 10}, {5, -5}, 2, 1); // 5 - x, held below 0
    struct Case {
        double x, a, b;
    } cases[] = {{0.5, 1.0, 4.5},  {5.0, 1.0, 0.0},  {-1.0, -2.0, 5.0}, {12.0, 1.0, -7.0},
                 {3.0, 3.0, 2.0},  {0.0, 0.0, 5.0},  {6.0, 1.0, -1.0},  {10.0, 1.0, -5.0},
                 {1.5, 2.25, 3.5}, {-0.5, -1.0, 5.0}};
    for (const auto& c : cases) {
        EXPECT_NEAR(value(a, c.x), c.a, 1e-12) << c.x;
        EXPECT_NEAR(value(b, c.x), c.b, 1e-12) << c.x;
    }
}

TEST_F(LinearSplines, ATimeAxisRegistersTheKnotAsATimeEvent) {
    int h = make({0, 1, 2}, {0, 1, 3});
    int on = 1;
    // Marks x as time, so that a crossing can be given an exact moment.
    lsplxtime_(&h, &on);
    kvntest::PhaseScript script(0.5, 0.5);
    double t = 0.5;
    // Captures t by reference, so the later change of t reaches the second call.
    auto atTime = [&] { return getlspl_(&h, &t, &kWatch); };
    script.call(KVN_EVAL_INITIALISING, atTime);
    t = 1.25;
    // The script's clock has to move together with x, because x is now taken to be the time.
    script.setTime(t);
    // The held first segment gives 1.25, where the second would give 1.5.
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_CHECK, atTime), 1.25);
    ASSERT_EQ(script.raised().size(), 1u);
    EXPECT_EQ(script.raised()[0].flag, KVN_DISCON_TIME);
    // The event time is the knot that was passed, 1.0, and not the time 1.25 at which the crossing
    // was seen.
    EXPECT_EQ(script.raised()[0].eventTime, 1.0);
    // A cyclic spline keeps x as an ordinary coordinate.
    int cyclic = make({0, 1, 2}, {0, 1, 0}, 3, 1);
    lsplxtime_(&cyclic, &on);
    double x = 0.5;
    script.call(KVN_EVAL_INITIALISING, [&] { return getlspl_(&cyclic, &x, &kWatch); });
    x = 1.25;
    script.call(KVN_EVAL_CHECK, [&] { return getlspl_(&cyclic, &x, &kWatch); });
    // The same step from 0.5 to 1.25 crosses the same knot, but after wrapping x no longer equals
    // the time, so the report is an ordinary discontinuity.
    EXPECT_EQ(script.raised().back().flag, KVN_DISCON);
}

} // namespace
