/*
 * Checks nextnum, which gives the neighbouring double of x on the target's side, against worked
 * values and then against std::nextafter over many exponents.
 */
#include "kvnutils.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

TEST(NextNum, NeighboursInBothDirections) {
    const double inf = std::numeric_limits<double>::infinity();
    // Below 1.0 doubles lie half as far apart, so the step up is 2^-52 and the step down 2^-53. An
    // equal target counts as upward, where std::nextafter would return x itself.
    struct Case {
        double x, target, expected;
    } cases[] = {
        {1.0, 2.0, 1.0 + std::ldexp(1.0, -52)},
        {1.0, 0.0, 1.0 - std::ldexp(1.0, -53)},
        {1.0, 1.0, 1.0 + std::ldexp(1.0, -52)},
        {-1.0, -2.0, -(1.0 + std::ldexp(1.0, -52))},
        {-1.0, 0.0, -(1.0 - std::ldexp(1.0, -53))},
        {0.0, 1.0, std::numeric_limits<double>::denorm_min()},
        {0.0, -1.0, -std::numeric_limits<double>::denorm_min()},
        {1e300, inf, std::nextafter(1e300, inf)},
        {3.7e-310, 1.0, std::nextafter(3.7e-310, 1.0)},
        {DBL_MAX, inf, inf},
        {inf, 0.0, DBL_MAX},
        {inf, inf, inf},
    };
    for (const auto& c : cases) EXPECT_EQ(nextnum(c.x, c.target), c.expected) << c.x;
    EXPECT_TRUE(std::isnan(nextnum(std::nan(""), 1.0)));
}

TEST(NextNum, AgreesWithTheLibraryOverManyMagnitudes) {
    // Within these exponents x stays normal and 2 * x finite.
    for (int e = -1000; e <= 1000; e += 7) {
        double x = std::ldexp(1.37, e);
        EXPECT_EQ(nextnum(x, 2 * x), std::nextafter(x, 2 * x)) << x;
        EXPECT_EQ(nextnum(x, 0.0), std::nextafter(x, 0.0)) << x;
    }
}

} // namespace
