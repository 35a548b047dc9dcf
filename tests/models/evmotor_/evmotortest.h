// What the tests of the electric-vehicle program share: its example input set, the slots of
// the variables they look at and the runs of the example.
#ifndef KVN_TESTS_EVMOTORTEST_H
#define KVN_TESTS_EVMOTORTEST_H

#include "kvntest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace evmotortest {

namespace fs = std::filesystem;

constexpr int kVars = 204;
constexpr int kStates = 14;
constexpr double kRpmToRadPerSecond = 0.10471975511966;

// Slots of evmotor_.
constexpr int kMotorTorque = 3, kMotorCurrent = 6, kVelocity = 35, kDistance = 36;
constexpr int kTargetVelocity = 119, kAccelerator = 118, kGear = 136, kBatteryCurrent = 148;
constexpr int kDownshiftSpeed = 140, kUpshiftSpeed = 145, kMeasuredVelocity = 126;
constexpr int kGearIfSecond = 138, kGearIfFirst = 139, kMotorCurrentAtBattery = 184;
constexpr int kAxleTorque = 102, kFinalDriveSpeed = 103, kRoadForce = 44;
constexpr int kCharge = 149, kStateOfCharge = 155, kPackVoltage = 173, kLinkVoltage = 181;
// Activity outputs: the vehicle's friction ("R") and kinetic ("I") energy, the drive shafts'
// potential ("C") and damping ("R") energy, the final drive's "R" and "I", the two brakes'.
constexpr int kVehicleR = 42, kVehicleI = 43, kShaftC = 92, kShaftR = 93;
constexpr int kFinalDriveR = 108, kFinalDriveI = 109, kDragR = 28, kBrakeR = 30;

inline fs::path examplesFolder() {
    return fs::path(KVN_SOURCE_DIR) / "examples";
}

// The example of evmotor_ in folder, with the units file, its run files named after program;
// sim, when given, names the example's file to run with in place of its simulation-parameter
// file.
void copyExample(const fs::path& folder, const std::string& sim = "",
                 const std::string& program = "evmotor_");

// Runs program (a build of evmotor_'s description) on the example in folder and reads its
// results.
kvnresults::ResultsFile runExample(const fs::path& folder, const std::string& sim = "",
                                   const std::string& program = "evmotor_");

inline double slot(const std::vector<double>& record, int s) {
    return record[1 + s];
}

// The record whose time lies nearest to t.
const std::vector<double>& recordNear(const kvnresults::ResultsFile& results, double t);

} // namespace evmotortest

#endif
