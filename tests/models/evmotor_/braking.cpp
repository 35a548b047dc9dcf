// How the driver of the example brakes over the whole NEDC, with an output at every half
// sample of the torque command unit so that no command is missed: each deceleration takes
// at most two applications, one of regeneration and, as regeneration fades out near rest,
// one of the friction brakes, and the car still follows the cycle within 0.5 m/s beyond the
// braking band.
#include "braking.h"
#include "evmotortest.h"
#include "exampleinput.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace evmotortest;

constexpr int kTorqueDemand = 4, kFrictionBrake = 29;
// The torque command unit's sample period.
constexpr double kSample = 0.05;

class Braking : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder = std::make_unique<kvntest::TempFolder>();
        const std::string sim = kvntest::readFile(examplesFolder() / "evmotor_" / "evmotor_.sim");
        folder->write("fine.sim", kvntest::withFinalTimeAndInterval(sim, 1180, kSample / 2));
        results = runExample(folder->path(), "fine.sim");
        decelerations = kvntest::cycleDecelerations(examplesFolder() / "cycles" / "cyc_NEDC.data");
    }
    static void TearDownTestSuite() { folder.reset(); }

    static inline std::unique_ptr<kvntest::TempFolder> folder;
    static inline kvnresults::ResultsFile results;
    static inline std::vector<kvntest::Deceleration> decelerations;
};

TEST_F(Braking, EveryDecelerationRegeneratesOnceAndBrakesOnceNearRest) {
    ASSERT_EQ(decelerations.size(), 18u);
    ASSERT_NEAR(results.records.back()[0], 1180.0, 1e-9);
    kvntest::expectOneRegenerationAndAFrictionBrakeAtRest(results, decelerations, kTorqueDemand,
                                                          kFrictionBrake, 2.0);
}

TEST_F(Braking, TheCarFollowsTheCycleBeyondTheBrakingBand) {
    EXPECT_LT(kvntest::worstFollowingError(results, kVelocity, 1.0, kTargetVelocity), 0.5);
}

// On a grade (line 47, in percent, uphill when positive) the holding brake does not hold the
// car at a stop and it rolls back: its brake never drives it further back, since the motor then
// turns against the sense traction turned it in (or, at the start, before any traction), where
// nothing is regenerated and the friction brakes take the demand. On 7 % the car
// starts the cycle rolling back; on 10 % it rolls back at every stop. On 40 %, and on 12 % with
// the torque command unit sampled every 0.2 s (line 61), the driver's traction cannot hold the
// car as it comes to a stop: it rolls back, the motor passing 50 rev/min backwards, against
// the sense that traction at speed turned it in, so no braking regenerates. So with either gain
// of the speed sensor (line 57, -1 in the example).
TEST(BrakingUphill, TheBrakeNeverDrivesTheCarBackwards) {
    struct Case {
        const char* grade;
        double finalTime;
        const char* samplePeriod;
        const char* sensorGain;
    };
    const Case cases[] = {
        {"7", 200.0, "0.05", "-1"}, {"10", 1180.0, "0.05", "-1"}, {"40", 200.0, "0.05", "-1"},
        {"40", 200.0, "0.05", "1"}, {"12", 200.0, "0.2", "-1"},   {"12", 200.0, "0.2", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.grade) + " % sampled every " + c.samplePeriod +
                     " s, sensor gain " + c.sensorGain);
        kvntest::TempFolder folder;
        copyExample(folder.path());
        folder.write("evmotor_.data",
                     kvntest::withLines(kvntest::readFile(folder.path() / "evmotor_.data"),
                                        {{47, c.grade}, {57, c.sensorGain}, {61, c.samplePeriod}}));
        const std::string sim = kvntest::readFile(folder.path() / "evmotor_.sim");
        folder.write("evmotor_.sim",
                     kvntest::withFinalTimeAndInterval(sim, c.finalTime, kSample / 2));
        kvntest::ProgramRun run = kvntest::modelProgram(folder.path(), "evmotor_");
        run.environment.push_back({"KVN", examplesFolder().string()});
        run.timeoutSeconds = 1200;
        kvntest::ProcessResult result = kvntest::runProgram(run);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto results = kvntest::readResults(folder.path(), "evmotor_.results", kVars);
        ASSERT_NEAR(results.records.back()[0], c.finalTime, 1e-9);
        const kvntest::RollingBack back =
            kvntest::rollingBack(results, kVelocity, 1.0, kTorqueDemand);
        EXPECT_GT(back.records, 0);
        EXPECT_EQ(back.underNegativeTorque, 0);
    }
}

} // namespace
