// What the tests of the driveline program share: its example input set, the slots of the
// variables they look at and the records of a run.
#ifndef KVN_TESTS_DRIVELINETEST_H
#define KVN_TESTS_DRIVELINETEST_H

#include "columnharness.h"
#include "kvntest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace drivelinetest {

namespace fs = std::filesystem;

constexpr int kVars = 402;
constexpr int kStates = 35;
constexpr double kRpmToRadPerSecond = 0.10471975511966;

// Slots of the example's shafts (rev/min): engine, gearbox input, idler shaft, countershaft,
// output; the idle gears D and B on the input shaft and the countershaft.
constexpr int kEngineSpeed = 320, kInputSpeed = 379, kIdlerShaftSpeed = 327;
constexpr int kCountershaftSpeed = 134, kOutputSpeed = 368, kGearDSpeed = 72, kGearBSpeed = 115;
// The synchronisers: input shaft to D (slip = slot 70 + slot 72), countershaft to B (slip =
// slot 152 + slot 115), and their torques.
constexpr int kInputShaftNegated = 70, kCountershaftNegated = 152;
constexpr int kSynchroniser1Torque = 73, kSynchroniser2Torque = 114, kSynchroniser3Torque = 170;
constexpr int kGearASpeed = 171, kInputShaftNegatedB = 361;
// The vehicle's velocity (negative forward) and the four tyres: wheel speed, slip (percent)
// and reference-velocity case.
constexpr int kVehicleVelocity = 2;
struct Tyre {
    int speed, slip, reference;
};
constexpr Tyre kTyres[4] = {{33, 40, 41}, {52, 56, 57}, {29, 65, 66}, {79, 398, 399}};
// Torques into the two driven wheels (the differential's halves), the drive shaft.
constexpr int kDrivenWheelTorque1 = 35, kDrivenWheelTorque4Negated = 80, kDriveShaftTorque = 366;
// The engine: torque, fuel flow (mg/s) and its integral (g); the exhaust's pollutant flows
// and the emitted masses.
constexpr int kEngineTorque = 275, kFuelFlow = 290, kFuelTotal = 291;
constexpr int kPollutantFlows = 242, kEmittedMasses = 236;
// The two DC motors: torque and the speed of the shaft each drives.
constexpr int kMotor1Torque = 199, kMotor2Torque = 267, kSecondPathShaftSpeed = 167;
// The losses of the meshes (W): idle gears B, D, A, the gear pairs G and C, the teeth.
constexpr int kMeshLosses[] = {118, 105, 174, 193, 154, 138, 165, 332};

// Parameters of the example.
constexpr double kRatio = 12.0, kRollingRadius = 0.3, kVelocityThreshold = 0.1;
// Viscous drag of the idler and second-path shafts and of the input and output shafts, per
// rev/min.
constexpr double kShaftDrag = 0.0005, kMainShaftDrag = 0.0002;

inline fs::path exampleFolder() {
    return fs::path(KVN_SOURCE_DIR) / "examples" / "driveline_";
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The example with its engine map folder, and the units file, in folder.
inline void copyExample(const fs::path& folder) {
    fs::copy(exampleFolder(), folder,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(KVN_SOURCE_DIR) / "examples" / "KVN.units", folder / "KVN.units",
                  fs::copy_options::overwrite_existing);
}

inline kvnresults::ResultsFile runExample(const fs::path& folder) {
    copyExample(folder);
    kvntest::ProcessResult run = kvntest::runModel(folder, "driveline_");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return kvntest::readResults(folder, "driveline_.results", kVars);
}

inline double slot(const std::vector<double>& record, int s) {
    return record[1 + s];
}

// The first record at or after time t.
inline const std::vector<double>& recordFrom(const kvnresults::ResultsFile& results, double t) {
    for (const auto& record : results.records)
        if (record[0] >= t - 1e-9) return record;
    ADD_FAILURE() << "no record at or after t = " << t;
    return results.records.back();
}

// The records with from <= t <= to.
inline std::vector<const std::vector<double>*> between(const kvnresults::ResultsFile& results,
                                                       double from, double to) {
    std::vector<const std::vector<double>*> found;
    for (const auto& record : results.records)
        if (record[0] >= from && record[0] <= to) found.push_back(&record);
    return found;
}

} // namespace drivelinetest

#endif
