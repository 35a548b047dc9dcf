/*
 * Checks a signed square root that turns linear near zero, and a rounding function. The root keeps
 * its current zone in a region word owned by the caller: an initialising evaluation chooses the
 * zone from x, while later phases hold it and a check phase reports that x has left it. A phase
 * script sets the phase around each such call and records the events raised.
 */
#include "endofrun.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"

#include <cmath>
#include <limits>

namespace {

class Lsqrta : public kvntest::RuntimeTest {};

double root(double x, double xcrit, int& region) {
    return lsqrta(&x, &xcrit, &region);
}

TEST_F(Lsqrta, ZonesOfTheSignedRoot) {
    struct Case {
        double x, expected;
        int region;
    } cases[] = {{0.5, 0.5, 0}, {4, 2, 1}, {-4, -2, -1}, {1, 1, 1}, {-1, -1, 0}, {0, 0, 0}};
    kvntest::PhaseScript script;
    for (const auto& c : cases) {
        // 7 names no zone, so the region found afterwards must have been written by the call. The
        // cases fix the borders: x = 1 belongs to the root zone, x = -1 still to the linear one.
        int region = 7;
        EXPECT_EQ(script.call(KVN_EVAL_INITIALISING, [&] { return root(c.x, 1, region); }),
                  c.expected)
            << c.x;
        EXPECT_EQ(region, c.region) << c.x;
    }
    // Outside the linear zone xcrit does not scale the result: this is sqrt(0.25) = 0.5, where the
    // linear formula x / sqrt(xcrit) would give 1.
    int region = 1;
    EXPECT_DOUBLE_EQ(root(0.25, 0.0625, region), 0.5);
}

TEST_F(Lsqrta, HeldZoneGoesOnAndReportsInTheCheck) {
    kvntest::PhaseScript script;
    int region = 0;
    script.call(KVN_EVAL_INITIALISING, [&] { return root(0.5, 1, region); });
    // The held linear zone gives 4 / sqrt(1) = 4 rather than the root 2, so the function stays
    // smooth between events.
    EXPECT_EQ(script.call(KVN_EVAL_NORMAL, [&] { return root(4, 1, region); }), 4);
    EXPECT_TRUE(script.raised().empty());
    EXPECT_EQ(script.call(KVN_EVAL_CHECK, [&] { return root(-1, 1, region); }), -1)
        << "-1 is still in the linear zone";
    EXPECT_TRUE(script.raised().empty());
    EXPECT_EQ(script.call(KVN_EVAL_CHECK, [&] { return root(4, 1, region); }), 4);
    ASSERT_EQ(script.raised().size(), 1u);
    EXPECT_EQ(script.raised()[0].flag, KVN_DISCON);
    // The check raises the event but leaves the zone as it was.
    EXPECT_EQ(region, 0);
    // A zone word that names no zone is chosen from x, in any phase.
    region = 5;
    EXPECT_EQ(script.call(KVN_EVAL_CHECK, [&] { return root(-9, 1, region); }), -3);
    EXPECT_EQ(region, -1);
}

TEST_F(Lsqrta, XcritMustBePositive) {
    // NaN is included because it must be refused too, although it compares neither below nor equal
    // to zero.
    for (double xcrit : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
        auto result = kvntest::runInChild([&] {
            int region = 0;
            root(1, xcrit, region);
        });
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, kvntest::endedAbnormally(
                                  "\nThe value of xcrit must be strictly positive\nxcrit = " +
                                  kvn::format("%g", xcrit) + "\nTerminating program.\n"));
    }
}

TEST_F(Lsqrta, RoundHalfUp) {
    // Halves go towards plus infinity, as in floor(x + 0.5): -2.5 gives -2 but -2.6 gives -3. The
    // value 1e300 would not survive a detour through an integer type.
    struct Case {
        double x, expected;
    } cases[] = {{2.5, 3}, {-2.5, -2}, {-2.6, -3}, {2.4, 2}, {3, 3}, {-0.5, 0}, {1e300, 1e300}};
    for (const auto& c : cases) EXPECT_EQ(roundhalfup(&c.x), c.expected) << c.x;
}

} // namespace
