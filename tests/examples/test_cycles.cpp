// The driving cycles of examples/cycles/ keep the duration, distance and top speed that their
// regulations publish, and their gear schedules are step tables the drive submodels accept.
#include "interp/rtable.h"
#include "kvntest.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

constexpr double kKmPerMile = 1.609344;

struct PublishedCycle {
    const char* name;
    double duration;   // s
    double distanceKm; // as published, with the half-unit of its last printed digit
    double distanceTolerance;
    double topSpeedKmh;
    double topSpeedTolerance;
};

// Distances and speeds published in miles are converted exactly; their tolerance is the
// rounding of the published figure.
const PublishedCycle kCycles[] = {
    {"UDDS", 1369, 7.45 * kKmPerMile, 0.005 * kKmPerMile, 56.7 * kKmPerMile, 0.05 * kKmPerMile},
    {"FTP", 2474, 11.04 * kKmPerMile, 0.005 * kKmPerMile, 56.7 * kKmPerMile, 0.05 * kKmPerMile},
    {"FTP_nosoak", 1874, 11.04 * kKmPerMile, 0.005 * kKmPerMile, 56.7 * kKmPerMile,
     0.05 * kKmPerMile},
    {"HWFET", 765, 10.26 * kKmPerMile, 0.005 * kKmPerMile, 59.9 * kKmPerMile, 0.05 * kKmPerMile},
    {"US06", 600, 8.01 * kKmPerMile, 0.005 * kKmPerMile, 80.3 * kKmPerMile, 0.05 * kKmPerMile},
    // The trace runs 4 s of standstill past the published 596 s (checked below).
    {"SC03", 600, 3.6 * kKmPerMile, 0.05 * kKmPerMile, 54.8 * kKmPerMile, 0.05 * kKmPerMile},
    // The regulation states 1.013 km for the operation table that integrates to 1.0146 km.
    {"ECE15", 195, 1.013, 0.002, 50, 1e-12},
    {"EUDC", 400, 6.955, 0.0005, 120, 1e-12},
    {"NEDC", 1180, 4 * 1.013 + 6.955, 4 * 0.002 + 0.0005, 120, 1e-12},
    {"ECE_EUDC", 1220, 4 * 1.013 + 6.955, 4 * 0.002 + 0.0005, 120, 1e-12},
    {"1015", 660, 4.165, 0.0005, 70, 1e-12},
};

std::string cycleFile(const std::string& kind, const std::string& name) {
    return std::string(KVN_SOURCE_DIR) + "/examples/cycles/" + kind + "_" + name + ".data";
}

class Cycles : public kvntest::RuntimeTest, public ::testing::WithParamInterface<PublishedCycle> {};

TEST_P(Cycles, KeepPublishedDurationDistanceAndTopSpeed) {
    const PublishedCycle& cycle = GetParam();
    int n = 0;
    double* t = nullptr;
    double* v = nullptr;
    rtable1d(cycleFile("cyc", cycle.name).c_str(), &n, &t, &v);
    ASSERT_GT(n, 1);
    double distance = 0;
    double top = 0;
    for (int k = 0; k < n; ++k) {
        if (k > 0) {
            ASSERT_GT(t[k], t[k - 1]);
            distance += 0.5 * (v[k] + v[k - 1]) * (t[k] - t[k - 1]);
        }
        EXPECT_GE(v[k], 0.0);
        top = std::fmax(top, v[k]);
    }
    EXPECT_EQ(t[0], 0.0);
    EXPECT_EQ(t[n - 1], cycle.duration);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[n - 1], 0.0);
    EXPECT_NEAR(distance / 1000.0, cycle.distanceKm, cycle.distanceTolerance);
    EXPECT_NEAR(top * 3.6, cycle.topSpeedKmh, cycle.topSpeedTolerance);
    if (std::string(cycle.name) == "SC03") {
        for (int k = 0; k < n; ++k) {
            if (t[k] >= 596) {
                EXPECT_EQ(v[k], 0.0) << "at " << t[k];
            }
        }
    }
    std::free(t);
    std::free(v);
}

TEST_P(Cycles, GearScheduleIsAStepTableOverTheCycle) {
    const PublishedCycle& cycle = GetParam();
    int n = 0;
    double* t = nullptr;
    double* gear = nullptr;
    rtable1d(cycleFile("gear", cycle.name).c_str(), &n, &t, &gear);
    ASSERT_GE(n, 2);
    EXPECT_EQ(t[0], 0.0);
    for (int k = 0; k < n; ++k) {
        if (k > 0) {
            EXPECT_GT(t[k], t[k - 1]);
            EXPECT_NE(gear[k], gear[k - 1]);
        }
        EXPECT_LE(t[k], cycle.duration);
        EXPECT_EQ(gear[k], std::floor(gear[k]));
        EXPECT_GE(gear[k], 0.0);
        EXPECT_LE(gear[k], 5.0);
    }
    EXPECT_EQ(gear[n - 1], 0.0) << "the cycle ends at standstill in neutral";
    std::free(t);
    std::free(gear);
}

INSTANTIATE_TEST_SUITE_P(Published, Cycles, ::testing::ValuesIn(kCycles),
                         [](const auto& info) { return std::string(info.param.name); });

// While the vehicle moves, a gear is engaged except during the regulations' gear changes
// (at most 2 s each) and the decelerations that end in a stop.
using CycleGears = kvntest::RuntimeTest;

TEST_F(CycleGears, NoLongNeutralWhileMoving) {
    for (const PublishedCycle& cycle : kCycles) {
        int nv = 0, ng = 0;
        double *tv = nullptr, *v = nullptr, *tg = nullptr, *gear = nullptr;
        rtable1d(cycleFile("cyc", cycle.name).c_str(), &nv, &tv, &v);
        rtable1d(cycleFile("gear", cycle.name).c_str(), &ng, &tg, &gear);
        ASSERT_GT(nv, 1);
        ASSERT_GT(ng, 1);
        int g = 0;
        double neutralSince = 0;
        for (double time = 0; time <= cycle.duration; time += 0.5) {
            while (g + 1 < ng && tg[g + 1] <= time) ++g;
            int k = 0;
            while (k + 2 < nv && tv[k + 1] <= time) ++k;
            double speed = v[k] + (v[k + 1] - v[k]) * (time - tv[k]) / (tv[k + 1] - tv[k]);
            if (gear[g] != 0.0 || speed * 3.6 < 12.0) neutralSince = time;
            EXPECT_LE(time - neutralSince, 2.0) << cycle.name << " at " << time << " s";
        }
        std::free(tv);
        std::free(v);
        std::free(tg);
        std::free(gear);
    }
}

} // namespace
