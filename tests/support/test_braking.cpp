// The brake-application counts of the example tests: decelerations of a published cycle, and
// edges counted per deceleration from records, rounding left out.
#include "braking.h"
#include "kvntest.h"

#include <gtest/gtest.h>

namespace {

using kvntest::BrakeApplications;
using kvntest::Deceleration;

// The elementary urban cycle brakes four times: from 15 km/h to rest, from 32 km/h to rest,
// from 50 to 35 km/h and from 35 km/h to rest (the last in two slopes, one deceleration).
TEST(Braking, TheUrbanCycleHasFourDecelerations) {
    const auto found = kvntest::cycleDecelerations(std::filesystem::path(KVN_SOURCE_DIR) /
                                                   "examples" / "cycles" / "cyc_ECE15.data");
    const Deceleration expected[] = {{23, 28, 15 / 3.6, 0},
                                     {85, 96, 32 / 3.6, 0},
                                     {155, 163, 50 / 3.6, 35 / 3.6},
                                     {176, 188, 35 / 3.6, 0}};
    ASSERT_EQ(found.size(), std::size(expected));
    for (size_t k = 0; k < found.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(found[k].start, expected[k].start);
        EXPECT_EQ(found[k].end, expected[k].end);
        EXPECT_NEAR(found[k].fromSpeed, expected[k].fromSpeed, 1e-12);
        EXPECT_NEAR(found[k].toSpeed, expected[k].toSpeed, 1e-12);
    }
    EXPECT_EQ(kvntest::startingBefore(found, 100.0).size(), 2u);
}

// Records of time, a torque demand (slot 0) and a friction-brake command (slot 1).
kvnresults::ResultsFile recordsOf(const std::vector<std::vector<double>>& rows) {
    kvnresults::ResultsFile results;
    results.records = rows;
    results.recordCount = static_cast<int>(rows.size());
    return results;
}

// An edge belongs to the deceleration whose start, less the lead, it follows last; edges
// before the first are not counted, and neither is a command at the level of rounding.
TEST(Braking, EdgesCountPerDecelerationFromItsLead) {
    const std::vector<Deceleration> decelerations = {{10, 15, 5, 0}, {30, 35, 5, 0}};
    const auto results = recordsOf({{0, 0, 0},
                                    {1, 0, 0.01}, // the holding brake, before any deceleration
                                    {2, 0, 0},
                                    {9, -20, 0}, // regeneration within the lead of the first
                                    {10, 0, 0},
                                    {11, -20, 0}, // a second regenerative pulse
                                    {14, 0, 1e-17},
                                    {15, 0, 0.2}, // the friction brake takes over
                                    {20, 5, 0},
                                    {29, -1e-12, 1e-12},
                                    {31, -10, 0}});
    const auto found = kvntest::brakeApplications(results, decelerations, 0, 1, 2.0);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].regeneration, 2);
    EXPECT_EQ(found[0].friction, 1);
    EXPECT_EQ(found[0].total(), 3);
    EXPECT_EQ(found[1].regeneration, 1);
    EXPECT_EQ(found[1].friction, 0);
}

// The band is 2 % of the target: 0.2 m/s at 10 m/s, nothing at rest.
TEST(Braking, FollowingErrorIsTakenBeyondTheBrakingBand) {
    const auto results = recordsOf({{0, -10.5, 10}, {1, -9.6, 10}, {2, -0.35, 0}});
    EXPECT_NEAR(kvntest::worstFollowingError(results, 0, -1.0, 1), 0.35, 1e-12);
    EXPECT_NEAR(kvntest::worstFollowingError(recordsOf({{0, -10.5, 10}}), 0, -1.0, 1), 0.3, 1e-12);
}

TEST(Braking, SimulationParametersGetTheFinalTimeAndInterval) {
    const std::string sim = "0\n1180\n0.5\n1\n1e-6\n0 0\n0 0 0 1 8 0 0 0 0\n";
    EXPECT_EQ(kvntest::withFinalTimeAndInterval(sim, 200, 0.05),
              "0\n200\n0.05\n1\n1e-6\n0\n0\n0\n0\n0\n1\n8\n0\n0\n0\n0\n");
}

} // namespace
