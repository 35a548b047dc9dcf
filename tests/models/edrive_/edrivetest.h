// What the tests of the electric-drive programs share: the example input sets, the slots of
// the variables they look at, the renumbering between the two builds and the records of a
// run.
#ifndef KVN_TESTS_EDRIVETEST_H
#define KVN_TESTS_EDRIVETEST_H

#include "columnharness.h"
#include "exampleinput.h"
#include "kvntest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace edrivetest {

namespace fs = std::filesystem;

constexpr int kVars = 160;
constexpr int kStates = 8;

// Slots of edrive_.
constexpr int kDcSourceVoltage = 5, kDcSourceCurrent = 6, kLoadTorque = 9, kSetPoint = 10;
constexpr int kSpeed = 12, kAcceleration = 14, kMachineTorque = 25, kCopperLosses = 33;
constexpr int kMeasuredA = 37, kMeasuredB = 44, kMeasuredC = 51, kDcVoltage = 59;
constexpr int kInverterLosses = 65, kIq = 113, kId = 114, kAvailableVoltage = 127;
constexpr int kIa = 129, kIb = 131, kIc = 133, kMeasuredTorque = 143, kTorqueCommand = 145;
constexpr int kIdReference = 152, kIqReference = 153;
// The first slot of the four discrete variables of the sampled controller.
constexpr int kDiscrete = 145;

// Parameters of the example.
constexpr double kPolePairs = 4.0, kInertia = 0.06, kCoulomb = 5.0, kViscousPerRpm = 0.04;
constexpr double kRpmToRadPerSecond = 0.10471975511966;
// The magnet flux linkage at the winding temperature of 80 degC (0.12 %/K below 0.1 Wb).
constexpr double kFluxLinkage = 0.1 * (1.0 - 0.0012 * 60.0);

// Slot s of edrive_ holds the variable that slot secondSlot(s) holds in edrive2_.
inline int secondSlot(int s) {
    if (s <= 6) return s;
    if (s <= 10) return s + 124;
    if (s == 11) return 138;
    if (s <= 13) return s + 124;
    if (s <= 18) return s + 133;
    if (s <= 142) return s - 12;
    if (s == 143) return 135;
    if (s <= 151) return s - 5;
    return s;
}

// State k of edrive_ is state secondState(k) of edrive2_.
inline int secondState(int k) {
    static const int states[kStates] = {4, 5, 0, 1, 2, 3, 6, 7};
    return states[k];
}

using kvntest::copyExample;
using kvntest::exampleFolder;
using kvntest::readFile;
using kvntest::withoutLastLines;

// Runs the example of program in folder and reads its results.
inline kvnresults::ResultsFile runExample(const std::string& program, const fs::path& folder,
                                          const std::string& sim = "") {
    copyExample(program, folder, sim);
    kvntest::ProcessResult run = kvntest::runModel(folder, program);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return kvntest::readResults(folder, program + ".results", kVars);
}

// The record at time t (the results hold time, then every slot).
inline std::vector<double> recordAt(const kvnresults::ResultsFile& results, double t) {
    for (const auto& record : results.records)
        if (std::fabs(record[0] - t) <= 1e-9 * std::max(1.0, std::fabs(t))) return record;
    ADD_FAILURE() << "no record at t = " << t;
    return std::vector<double>(kVars + 1, 0.0);
}

inline double slot(const std::vector<double>& record, int s) {
    return record[1 + s];
}

// Sets the generated model linked into the calling test up from the example of program,
// copied into folder, the test's working folder.
inline void startExampleModel(const std::string& program, const fs::path& folder) {
    copyExample(program, folder);
    const std::string data = readFile(folder / (program + ".data"));
    kvntest::startGeneratedModel(folder, program, readFile(folder / (program + ".sim")),
                                 data.c_str());
}

// The states of a record of the linked model's run; its discrete variables are put in place.
inline std::vector<double> statesOf(const std::vector<double>& record) {
    const KvnGeneratedModel& model = kvnGeneratedModel;
    std::vector<double> y(model.nstates);
    for (int k = 0; k < model.nstates; ++k) y[k] = slot(record, model.stateSlots[k]);
    for (int j = 0; j < model.ndiscrete; ++j)
        model.discrete[j] = slot(record, model.discreteSlots[j]);
    return y;
}

// The instances that column c of the linked model re-runs, as "TYPE #n".
inline std::vector<std::string> instancesOfColumn(int c) {
    return kvntest::columnInstances(c);
}

} // namespace edrivetest

#endif
