// What the tests of the electric-vehicle-with-drive program share: the slots of the
// variables they look at, the parameters of its example and one run of the example's first
// hill of the urban cycle.
#ifndef KVN_TESTS_EVDRIVETEST_H
#define KVN_TESTS_EVDRIVETEST_H

#include "edrivetest.h"

#include <memory>

namespace evdrivetest {

namespace fs = std::filesystem;
using edrivetest::copyExample;
using edrivetest::instancesOfColumn;
using edrivetest::kRpmToRadPerSecond;
using edrivetest::readFile;
using edrivetest::recordAt;
using edrivetest::slot;
using edrivetest::startExampleModel;
using edrivetest::statesOf;
using edrivetest::withoutLastLines;

constexpr int kVars = 327, kStates = 20;

// Slots of evdrive_.
constexpr int kVehicleVelocity = 22, kTorqueCommand = 83, kAccelerator = 84, kBrake = 85;
constexpr int kFrictionBrake = 16, kPackVoltage = 98, kTargetSpeed = 103, kStateOfCharge = 134;
constexpr int kCharge = 119, kPackCurrentCopy = 118, kPackCurrentSum = 154;
constexpr int kLinkVoltage = 180, kLinkCurrent = 181, kMachineTorque = 182, kMachineSpeed = 183;
constexpr int kCopperLosses = 190, kInverterLosses = 222, kRmsVoltage = 279;
constexpr int kScaledLinkVoltage = 278, kZeroSlot = 283, kMeasuredTorque = 302;
constexpr int kInverterVoltage = 179, kInverterCurrentIn = 261;

// Parameters of the example.
constexpr double kCableResistance = 0.005, kPeakTorque = 236.0;
constexpr double kCapacityAs = 8 * 7.035 * 3600.0, kInitialCharge = 0.9;
// The pack's open-circuit voltage at the initial state of charge: 100 cells at the
// mid-point of the cell table's 0.8 and 1.0 entries.
constexpr double kInitialPackVoltage = 100 * (3.752 + (3.898 - 3.752) * 0.5);
constexpr double kFirstHillEnd = 28.5025;

inline kvnresults::ResultsFile runFirstHill(const fs::path& folder) {
    copyExample("evdrive_", folder, "first-hill.sim");
    kvntest::ProcessResult run = kvntest::runModel(folder, "evdrive_");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return kvntest::readResults(folder, "evdrive_.results", kVars);
}

} // namespace evdrivetest

#endif
