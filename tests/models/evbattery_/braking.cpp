// How the driver of the example brakes over the whole NEDC, with an output at every half
// sample of the torque command unit so that no command is missed: each deceleration takes
// at most two applications, one of regeneration and, as the car comes to rest below the
// unit's regeneration speed, one of the friction brake, and the car still follows the cycle
// within 0.5 m/s beyond the braking band.
#include "braking.h"
#include "evbatterytest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace evbatterytest;

constexpr int kTorqueDemand = 4, kFrictionBrake = 29;
// The torque command unit's sample period.
constexpr double kSample = 0.1;

class Braking : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder = std::make_unique<kvntest::TempFolder>();
        copyExample("evbattery_", folder->path());
        const std::string sim = readFile(folder->path() / "evbattery_.sim");
        folder->write("evbattery_.sim", kvntest::withFinalTimeAndInterval(sim, 1180, kSample / 2));
        kvntest::ProcessResult run = kvntest::runModel(folder->path(), "evbattery_");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        results = kvntest::readResults(folder->path(), "evbattery_.results", kVars);
        decelerations = kvntest::cycleDecelerations(folder->path() / "cyc_NEDC.data");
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
    EXPECT_LT(kvntest::worstFollowingError(results, kVelocity, 1.0, kTarget), 0.5);
}

// The torque command unit reads no sign convention into its speed: the motor's port speed fed
// as it is (speed sensor gain 1, negative when the car moves forward) gives the run of the
// example's gain -1 record by record, the sensor's own slots negated.
TEST_F(Braking, TheSpeedSensorsSignChangesNothingButItsOwnSlots) {
    kvntest::TempFolder other;
    copyExample("evbattery_", other.path());
    other.write("evbattery_.data",
                kvntest::withLines(readFile(other.path() / "evbattery_.data"), {{66, "1"}}));
    other.write("evbattery_.sim", readFile(folder->path() / "evbattery_.sim"));
    kvntest::ProcessResult run = kvntest::runModel(other.path(), "evbattery_");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto fed = kvntest::readResults(other.path(), "evbattery_.results", kVars);
    ASSERT_EQ(fed.records.size(), results.records.size());
    constexpr int kSensorSlots[] = {94, 95, 96};
    for (size_t r = 0; r < fed.records.size(); ++r) {
        std::vector<double> expected = results.records[r];
        for (int s : kSensorSlots) expected[1 + s] = -expected[1 + s];
        ASSERT_EQ(fed.records[r], expected) << "record " << r << " at t = " << fed.records[r][0];
    }
    EXPECT_LT(slot(results.records.back(), kStateOfCharge), 90.0);
}

// Runs the example on a grade with the given data-file lines, over finalTime with an output at
// every interval (by default every half sample).
kvnresults::ResultsFile runOnAGrade(const std::map<int, std::string>& lines, double finalTime,
                                    double interval = kSample / 2) {
    kvntest::TempFolder folder;
    copyExample("evbattery_", folder.path());
    folder.write("evbattery_.data",
                 kvntest::withLines(readFile(folder.path() / "evbattery_.data"), lines));
    const std::string sim = readFile(folder.path() / "evbattery_.sim");
    folder.write("evbattery_.sim", kvntest::withFinalTimeAndInterval(sim, finalTime, interval));
    kvntest::ProcessResult run = kvntest::runModel(folder.path(), "evbattery_");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return kvntest::readResults(folder.path(), "evbattery_.results", kVars);
}

// Twelve degrees downhill with the torque command unit sampled every 0.5 s (line 84): at the
// stop at 28 s the driver's touch of accelerator as the target rises finds the motor creeping,
// and gravity then carries the car on forward faster than the target, so it asks for no more
// traction before it brakes from 56 m/s at 84.5 s. Traction at speed earlier in the run gave
// the sense that the car runs forward in, and from there on every braking sample that finds
// the motor above 50 rev/min in that sense regenerates: no record with the car running
// forward, the brake held for a whole sample period, has a torque command of 0. (Before it,
// the car that rolls forward from rest while the driver brakes at the start knows no sense.)
TEST(BrakingDownhill, EveryBrakingAtSpeedInTractionsSenseRegenerates) {
    constexpr double kPeriod = 0.5, kInterval = 0.025;
    const auto results = runOnAGrade({{32, "12"}, {84, "0.5"}}, 110, kInterval);
    ASSERT_FALSE(results.records.empty());
    ASSERT_NEAR(results.records.back()[0], 110.0, 1e-9);
    // The motor turns at some 240 rev/min at 1 m/s.
    auto brakingForward = [](const std::vector<double>& r) {
        return slot(r, kBrake) > 0.0 && slot(r, kVelocity) > 1.0;
    };
    const int held = static_cast<int>(std::lround(kPeriod / kInterval));
    size_t tractionAtSpeed = 0;
    while (tractionAtSpeed < results.records.size() &&
           !(slot(results.records[tractionAtSpeed], kTorqueDemand) > 0.0 &&
             slot(results.records[tractionAtSpeed], kVelocity) > 1.0))
        ++tractionAtSpeed;
    int braking = 0, withoutRegeneration = 0;
    for (size_t k = tractionAtSpeed + held; k < results.records.size(); ++k) {
        bool whole = true;
        for (size_t j = k - held; j <= k; ++j) whole = whole && brakingForward(results.records[j]);
        if (!whole) continue;
        ++braking;
        if (!(slot(results.records[k], kTorqueDemand) < 0.0)) ++withoutRegeneration;
    }
    // Some 20 s of braking, the most of it from 56 m/s.
    EXPECT_GT(braking, 600);
    EXPECT_EQ(withoutRegeneration, 0);
}

// Four degrees uphill (the inclination is positive downhill) the holding brake does not hold
// the car at a stop and it rolls back: its brake never drives it further back, since the motor
// then turns against the sense traction turned it in (or, at the start, before any traction),
// where nothing is regenerated and the friction brake takes the demand.
TEST(BrakingUphill, TheBrakeNeverDrivesTheCarBackwards) {
    const auto results = runOnAGrade({{32, "-4"}}, 1180);
    ASSERT_FALSE(results.records.empty());
    ASSERT_NEAR(results.records.back()[0], 1180.0, 1e-9);
    const kvntest::RollingBack back = kvntest::rollingBack(results, kVelocity, 1.0, kTorqueDemand);
    EXPECT_GT(back.records, 0);
    EXPECT_EQ(back.underNegativeTorque, 0);
}

// Twenty degrees uphill the car rolls back at every stop. At 218 s full traction has slowed
// but not stopped its rolling back when the driveline opens, and the braking samples find the
// motor, freed, turning against the sense that traction at speed turned it in: they regenerate
// nothing. A car rolling back is braked by no more than the holding command's
// 4 N.m, which the motor gives while it still turns forward as the car reverses. So with
// either gain of the speed sensor (line 66).
TEST(BrakingUphill, NoRegenerationDrivesACarThatTractionCouldNotHold) {
    for (const char* gain : {"-1", "1"}) {
        SCOPED_TRACE(gain);
        const auto results = runOnAGrade({{32, "-20"}, {66, gain}}, 300);
        ASSERT_FALSE(results.records.empty());
        ASSERT_NEAR(results.records.back()[0], 300.0, 1e-9);
        const kvntest::RollingBack back =
            kvntest::rollingBack(results, kVelocity, 1.0, kTorqueDemand, -5.0);
        EXPECT_GT(back.records, 0);
        EXPECT_EQ(back.underNegativeTorque, 0);
    }
}

} // namespace
