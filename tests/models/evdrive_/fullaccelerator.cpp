// A full accelerator from rest past the machine's base speed: the target speed ramps from 0
// at 1 s to 25 m/s at 11 s, faster than the car can follow, so the driver asks the whole
// envelope. Near the base speed the controller works on its voltage limit, 5 % under the
// peak phase voltage of Udc / 2 that an arm modulated on its own reaches: the bridge gives
// those voltages without limiting an arm.
#include "braking.h"
#include "evdrivetest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using namespace evdrivetest;

constexpr double kEnd = 10.0025, kInterval = 0.05;
// The envelope's base speed (rev/min) per volt of supply: 2030 rev/min at 300 V, that of
// the bench drive, whose clamped modulation reaches Udc / sqrt(3). The arms here reach
// Udc / 2, sqrt(3) / 2 of it, and the drive's own base speed is lower in that ratio.
constexpr double kBaseSpeedPerVolt = 2030.0 / 300.0;
const double kDriveBaseSpeedPerVolt = kBaseSpeedPerVolt * std::sqrt(3.0) / 2.0;

// Slots of the inverter's arms: duty, minimum and maximum duty of arm k (0, 1, 2) ten
// apart; the duty references side by side.
constexpr int kDuty = 228, kMinDuty = 230, kMaxDuty = 231, kReference = 255;

class FullAccelerator : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder = std::make_unique<kvntest::TempFolder>();
        copyExample("evdrive_", folder->path());
        folder->write("cyc_ECE15.data", "# Table format: 1D\n# axis1_unit = s\n"
                                        "# table_unit = m/s\n0 0\n1 0\n11 25\n30 25\n");
        const std::string sim = readFile(folder->path() / "evdrive_.sim");
        folder->write("evdrive_.sim", kvntest::withFinalTimeAndInterval(sim, kEnd, kInterval));
        run = kvntest::runModel(folder->path(), "evdrive_");
        results = kvntest::readResults(folder->path(), "evdrive_.results", kVars);
    }
    static void TearDownTestSuite() { folder.reset(); }

    static inline std::unique_ptr<kvntest::TempFolder> folder;
    static inline kvntest::ProcessResult run;
    static inline kvnresults::ResultsFile results;
};

// The run ends normally with the machine beyond the base speed at its link voltage, the
// torque there below the peak: the envelope's constant-power part has been reached.
TEST_F(FullAccelerator, RunsPastTheBaseSpeed) {
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_FALSE(results.records.empty());
    const auto& last = results.records.back();
    EXPECT_NEAR(last[0], kEnd, 1e-9);
    EXPECT_GT(slot(last, kMachineSpeed), kBaseSpeedPerVolt * slot(last, kInverterVoltage));
    EXPECT_EQ(slot(last, kAccelerator), 1.0);
    EXPECT_LT(slot(last, kTorqueCommand), 0.95 * kPeakTorque);
}

// Once the link has its voltage (the record at 0 s still shows the start's limit), every
// arm's duty is its reference, inside the arm's limits: no arm is held, while the highest
// reference comes within 3 % of the upper limit.
TEST_F(FullAccelerator, BridgeGivesTheControllersVoltages) {
    ASSERT_FALSE(results.records.empty());
    double highest = 0.0;
    for (const auto& record : results.records) {
        if (record[0] == 0.0) continue;
        SCOPED_TRACE(record[0]);
        for (int k = 0; k < 3; ++k) {
            const double reference = slot(record, kReference + k);
            EXPECT_EQ(slot(record, kDuty + 10 * k), reference);
            EXPECT_GT(reference, slot(record, kMinDuty + 10 * k));
            EXPECT_LT(reference, slot(record, kMaxDuty + 10 * k));
            highest = std::max(highest, reference / slot(record, kMaxDuty + 10 * k));
        }
    }
    EXPECT_GT(highest, 0.97);
}

// Below the drive's base speed the machine gives the commanded torque (at its port the
// reaction) within 1 N m once it turns; above it, on the voltage limit, never more than the
// command.
TEST_F(FullAccelerator, MachineGivesTheCommandUpToItsBaseSpeed) {
    ASSERT_FALSE(results.records.empty());
    for (const auto& record : results.records) {
        const double speed = slot(record, kMachineSpeed);
        if (speed < 100.0) continue;
        SCOPED_TRACE(record[0]);
        const double torque = -slot(record, kMachineTorque);
        if (speed < kDriveBaseSpeedPerVolt * slot(record, kInverterVoltage))
            EXPECT_NEAR(torque, slot(record, kTorqueCommand), 1.0);
        else
            EXPECT_LT(torque, slot(record, kTorqueCommand) + 1.0);
    }
}

} // namespace
