// What the tests of the battery electric-vehicle programs share: the example input sets, the
// slots of the variables they look at and the records of a run.
#ifndef KVN_TESTS_EVBATTERYTEST_H
#define KVN_TESTS_EVBATTERYTEST_H

#include "columnharness.h"
#include "exampleinput.h"
#include "kvntest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace evbatterytest {

namespace fs = std::filesystem;

constexpr int kVars = 130;
constexpr int kStates = 14;

// Slots of the model.
constexpr int kMotorLoss = 1, kMotorSpeed = 2, kMotorTorque = 3, kMotorCurrent = 6;
constexpr int kMotorPlus = 5, kMotorMinus = 7, kVelocity = 35, kStateOfCharge = 92;
constexpr int kBrake = 103;
constexpr int kTargetAcceleration = 108, kTarget = 111, kAuxiliary = 113;
constexpr int kBatteryCurrent = 126, kTerminalVoltage = 127, kCharge = 129;

constexpr double kRpmToRadPerSecond = 0.10471975511966;
// The example's pack: 10 strings of cells of 7.035 A.h.
constexpr double kCapacity = 70.35;

using kvntest::copyExample;
using kvntest::readFile;
using kvntest::withoutLastLines;

// Runs the example of program in folder and reads its results.
inline kvnresults::ResultsFile runExample(const std::string& program, const fs::path& folder) {
    copyExample(program, folder);
    kvntest::ProcessResult run = kvntest::runModel(folder, program);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return kvntest::readResults(folder, program + ".results", kVars);
}

inline double slot(const std::vector<double>& record, int s) {
    return record[1 + s];
}

// The record at time t (the results hold time, then every slot).
inline std::vector<double> recordAt(const kvnresults::ResultsFile& results, double t) {
    for (const auto& record : results.records)
        if (std::fabs(record[0] - t) <= 1e-9 * std::max(1.0, std::fabs(t))) return record;
    ADD_FAILURE() << "no record at t = " << t;
    return std::vector<double>(kVars + 1, 0.0);
}

} // namespace evbatterytest

#endif
