// How the driver of the example brakes on the first hill of the urban cycle, with an output
// at every half sample of the torque command unit so that no command is missed. The
// regenerative envelope fades out between 500 and 100 rev/min, so regeneration has ended
// before the unit's cut-off at 50 rev/min: the machine speed passes the cut-off once while
// the car brakes, regeneration ends once, the friction brakes take over once and the
// machine never drives the car while it brakes.
#include "braking.h"
#include "evdrivetest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace evdrivetest;

// The torque command unit's sample period and the speed (rev/min) below which it leaves
// braking to the friction brakes.
constexpr double kSample = 0.01, kCutOff = 50.0;
constexpr int kEnvelopeSpeed = 86;

class Braking : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder = std::make_unique<kvntest::TempFolder>();
        copyExample("evdrive_", folder->path(), "first-hill.sim");
        const std::string sim = readFile(folder->path() / "evdrive_.sim");
        folder->write("evdrive_.sim",
                      kvntest::withFinalTimeAndInterval(sim, kFirstHillEnd, kSample / 2));
        kvntest::ProcessResult run = kvntest::runModel(folder->path(), "evdrive_");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        results = kvntest::readResults(folder->path(), "evdrive_.results", kVars);
    }
    static void TearDownTestSuite() { folder.reset(); }

    static inline std::unique_ptr<kvntest::TempFolder> folder;
    static inline kvnresults::ResultsFile results;
};

TEST_F(Braking, TheStopTakesOneRegenerationAndOneFrictionApplication) {
    ASSERT_NEAR(results.records.back()[0], kFirstHillEnd, 1e-9);
    const auto decelerations = kvntest::startingBefore(
        kvntest::cycleDecelerations(folder->path() / "cyc_ECE15.data"), kFirstHillEnd);
    ASSERT_EQ(decelerations.size(), 1u);
    kvntest::expectOneRegenerationAndAFrictionBrakeAtRest(results, decelerations, kTorqueCommand,
                                                          kFrictionBrake, 2.0);
}

TEST_F(Braking, TheMachineSpeedPassesTheCutOffOnceAndNeverDrivesWhileBraking) {
    int switches = 0, braking = 0;
    bool above = true;
    for (const auto& record : results.records) {
        if (slot(record, kBrake) <= 0.0) continue;
        SCOPED_TRACE(record[0]);
        ++braking;
        const bool now = std::fabs(slot(record, kEnvelopeSpeed)) > kCutOff;
        if (now != above) ++switches;
        above = now;
        // The machine's torque port is the reaction: a driving machine makes it negative.
        EXPECT_GT(slot(record, kMachineTorque), -0.5);
    }
    EXPECT_GT(braking, 100);
    EXPECT_EQ(switches, 1);
}

TEST_F(Braking, TheCarFollowsTheCycleBeyondTheBrakingBand) {
    EXPECT_LT(kvntest::worstFollowingError(results, kVehicleVelocity, -1.0, kTargetSpeed), 0.5);
}

} // namespace
