// Whole runs of the driveline program on its example input set: the kinematics of the
// engaged gear, the synchronisers closing, the tyres' slip, the power balance from the engine
// to the wheels and the integrals of the engine's flows; and a short data file.
#include "drivelinetest.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace drivelinetest;

class ExampleRun : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder = std::make_unique<kvntest::TempFolder>();
        results = runExample(folder->path());
    }
    static void TearDownTestSuite() { folder.reset(); }

    static inline std::unique_ptr<kvntest::TempFolder> folder;
    static inline kvnresults::ResultsFile results;
};

// The output times add up the interval of 0.01 s, so the last one is the final time of 16 s
// within the rounding of the sum: one record per interval and the start.
TEST_F(ExampleRun, RunsToItsEnd) {
    ASSERT_EQ(results.recordCount, 1601);
    EXPECT_EQ(results.records.front()[0], 0.0);
    EXPECT_NEAR(results.records.back()[0], 16.0, 1e-12 * 16.0);
}

// The meshes are rigid: the countershaft turns at minus 100/25 of the output shaft, the idle
// gear D at the idler shaft's speed (30 teeth through the 40-tooth idler to 30) and the idle
// gear B at minus 30/90 of D, whatever the synchronisers do.
TEST_F(ExampleRun, RigidMeshesFixTheSpeedRatios) {
    for (const auto& record : results.records) {
        SCOPED_TRACE(record[0]);
        const double out = slot(record, kOutputSpeed), d = slot(record, kGearDSpeed);
        EXPECT_NEAR(slot(record, kCountershaftSpeed), -4.0 * out, 1e-12 * (1.0 + std::fabs(out)));
        EXPECT_NEAR(d, slot(record, kIdlerShaftSpeed), 1e-12 * (1.0 + std::fabs(d)));
        EXPECT_NEAR(slot(record, kGearBSpeed), -d / 3.0, 1e-12 * (1.0 + std::fabs(d)));
    }
}

// With both synchronisers of the forward gear closed, the engine turns at 12 times the output
// shaft, and the driven wheels at the differential carrier's, the output shaft's speed.
TEST_F(ExampleRun, TheEngagedGearGivesItsRatio) {
    for (const auto* record : between(results, 7.0, 10.0)) {
        SCOPED_TRACE(record->at(0));
        const double out = slot(*record, kOutputSpeed);
        EXPECT_GT(out, 60.0);
        EXPECT_NEAR(slot(*record, kInputSpeed) / out, kRatio, 1e-3 * kRatio);
        EXPECT_NEAR(slot(*record, kEngineSpeed) / out, kRatio, 1e-3 * kRatio);
        const double carrier =
            0.5 * (slot(*record, kTyres[0].speed) + slot(*record, kTyres[3].speed));
        EXPECT_NEAR(carrier, out, 1e-3 * out);
    }
}

// Each synchroniser slips while its force builds up and its slip then goes to zero: D follows
// the input shaft from 0.8 s, the countershaft B, which takes the car up like a launch clutch, from
// about 6 s; the third one stays open.
TEST_F(ExampleRun, SynchroniserSlipGoesToZero) {
    auto slip1 = [](const std::vector<double>& r) {
        return slot(r, kInputShaftNegated) + slot(r, kGearDSpeed);
    };
    auto slip2 = [](const std::vector<double>& r) {
        return slot(r, kCountershaftNegated) + slot(r, kGearBSpeed);
    };
    EXPECT_GT(std::fabs(slip1(recordFrom(results, 0.0))), 700.0);
    EXPECT_GT(std::fabs(slip2(recordFrom(results, 1.4))), 250.0);
    for (const auto* record : between(results, 1.0, 10.0))
        EXPECT_LT(std::fabs(slip1(*record)), 1.0) << record->at(0);
    for (const auto* record : between(results, 7.0, 10.0))
        EXPECT_LT(std::fabs(slip2(*record)), 0.2) << record->at(0);
    for (const auto* record : between(results, 0.0, 16.0))
        EXPECT_EQ(slot(*record, kSynchroniser3Torque), 0.0) << record->at(0);
}

// Every tyre's slip is 100 (w R - V) / Vr, with the reference velocity of its case: the wheel's
// circumferential speed, the vehicle's speed, their difference or the threshold.
TEST_F(ExampleRun, VehicleSpeedFollowsFromWheelSpeedAndSlip) {
    for (const auto& record : results.records) {
        SCOPED_TRACE(record[0]);
        const double v = -slot(record, kVehicleVelocity);
        for (const Tyre& tyre : kTyres) {
            const double vw = slot(record, tyre.speed) * kRpmToRadPerSecond * kRollingRadius;
            const double candidates[] = {std::fabs(vw), std::fabs(v), std::fabs(vw - v),
                                         kVelocityThreshold, kVelocityThreshold};
            const int reference = static_cast<int>(slot(record, tyre.reference));
            ASSERT_GE(reference, 0);
            ASSERT_LE(reference, 4);
            const double slip = std::clamp(100.0 * (vw - v) / candidates[reference], -100.0, 100.0);
            EXPECT_NEAR(slot(record, tyre.slip), slip, 1e-9 * (1.0 + std::fabs(slip)));
        }
    }
    // Creeping, the driven wheels' small traction slip puts the car at their speed less it.
    const auto& creeping = recordFrom(results, 9.0);
    const double vw = slot(creeping, kTyres[0].speed) * kRpmToRadPerSecond * kRollingRadius;
    EXPECT_GT(vw, 1.9);
    EXPECT_NEAR(-slot(creeping, kVehicleVelocity),
                vw * (1.0 - slot(creeping, kTyres[0].slip) / 100.0), 1e-9);
}

// At the steady creep the engine's power and the two motors' power reach the driven wheels
// less the registered mesh losses, the synchronisers' slip and the shafts' drag.
TEST_F(ExampleRun, PowerBalanceFromEngineToWheels) {
    const double c = kRpmToRadPerSecond;
    const double dragPerRadPerSecond = 9.54929658551372;
    for (const auto* record : between(results, 8.5, 10.0)) {
        const std::vector<double>& r = *record;
        SCOPED_TRACE(r[0]);
        const double engine = slot(r, kEngineTorque) * slot(r, kEngineSpeed) * c;
        const double motors = slot(r, kMotor1Torque) * slot(r, kIdlerShaftSpeed) * c +
                              slot(r, kMotor2Torque) * slot(r, kSecondPathShaftSpeed) * c;
        const double wheels = slot(r, kDrivenWheelTorque1) * slot(r, kTyres[0].speed) * c -
                              slot(r, kDrivenWheelTorque4Negated) * slot(r, kTyres[3].speed) * c;
        double losses = 0.0;
        for (int s : kMeshLosses) losses += slot(r, s);
        losses += slot(r, kSynchroniser1Torque) *
                      (slot(r, kInputShaftNegated) + slot(r, kGearDSpeed)) * c +
                  slot(r, kSynchroniser2Torque) *
                      (slot(r, kCountershaftNegated) + slot(r, kGearBSpeed)) * c;
        auto square = [c](double w) { return w * c * w * c; };
        losses += kShaftDrag * dragPerRadPerSecond *
                      (square(slot(r, kIdlerShaftSpeed)) + square(slot(r, kSecondPathShaftSpeed))) +
                  kMainShaftDrag * dragPerRadPerSecond *
                      (square(slot(r, kInputSpeed)) + square(slot(r, kOutputSpeed)));
        EXPECT_GT(engine, 250.0);
        EXPECT_GT(losses, 0.05 * engine);
        EXPECT_NEAR(engine + motors, wheels + losses, 0.02 * engine);
        // The drive shaft passes the wheels' power whole (the differential has no losses).
        EXPECT_NEAR(slot(r, kDriveShaftTorque) * slot(r, kOutputSpeed) * c, wheels, 1e-3 * wheels);
    }
}

// The fuel used and the emitted masses are the integrals of their flows (trapezoids over the
// outputs, which are 10 ms apart).
TEST_F(ExampleRun, FuelAndEmittedMassesAreIntegralsOfTheirFlows) {
    double fuel = 0.0;
    double masses[4] = {};
    const auto& records = results.records;
    for (size_t k = 1; k < records.size(); ++k) {
        const double dt = records[k][0] - records[k - 1][0];
        fuel += 0.5 * dt * (slot(records[k], kFuelFlow) + slot(records[k - 1], kFuelFlow)) / 1000.0;
        for (int j = 0; j < 4; ++j)
            masses[j] +=
                0.5 * dt *
                (slot(records[k], kPollutantFlows + j) + slot(records[k - 1], kPollutantFlows + j));
    }
    const auto& last = records.back();
    EXPECT_GT(fuel, 1.0);
    EXPECT_NEAR(slot(last, kFuelTotal), fuel, 0.005 * fuel);
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(slot(last, kEmittedMasses + j), masses[j], 0.005 * masses[j] + 1e-12) << j;
    EXPECT_GT(masses[0], 0.0);
}

// The control unit's four outputs reach the engine in their order, through the
// demultiplexer (which reverses them into the buffer and its slots) and the multiplexer: load
// demand, combustion mode, overheating coefficient, idle speed.
TEST_F(ExampleRun, TheControlVectorReachesTheEngineInOrder) {
    for (const auto& record : results.records) {
        SCOPED_TRACE(record[0]);
        EXPECT_EQ(slot(record, 278), std::min(slot(record, 301), 1.0));
        for (int k = 1; k < 4; ++k) EXPECT_EQ(slot(record, 278 + k), slot(record, 301 + k)) << k;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(slot(record, 312 - k), slot(record, 304 - k)) << k;
    }
    EXPECT_EQ(slot(results.records.front(), 281), 800.0);
}

// This build's text reader skips lines that are empty once their spaces are gone: blank lines
// in front of the control unit's mode-map file name (line 656) change nothing.
TEST_F(ExampleRun, BlankLinesBeforeATextValueAreSkipped) {
    kvntest::TempFolder other;
    copyExample(other.path());
    std::istringstream in(readFile(other.path() / "driveline_.data"));
    std::string text;
    std::string line;
    for (int k = 0; std::getline(in, line); ++k) text += (k == 655 ? "\n   \n" : "") + line + "\n";
    other.write("driveline_.data", text);
    kvntest::ProcessResult run = kvntest::runModel(other.path(), "driveline_");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const kvnresults::ResultsFile again =
        kvntest::readResults(other.path(), "driveline_.results", kVars);
    EXPECT_EQ(again.records.back(), results.records.back());
}

// The brakes stop the car within a second and hold it.
TEST_F(ExampleRun, TheBrakesStopTheCar) {
    for (const auto* record : between(results, 12.5, 16.0))
        EXPECT_LT(std::fabs(slot(*record, kVehicleVelocity)), 0.01) << record->at(0);
}

// A data file that ends inside the block of RL04 #3 (its 8 lines start after line 766) ends
// the run with the message of that instance.
TEST(ShortDataFile, NamesTheInstanceWhoseBlockItEndsIn) {
    kvntest::TempFolder folder;
    copyExample(folder.path());
    std::istringstream in(readFile(folder.path() / "driveline_.data"));
    std::string kept;
    std::string line;
    for (int k = 0; k < 770 && std::getline(in, line); ++k) kept += line + "\n";
    folder.write("driveline_.data", kept);
    kvntest::ProcessResult run = kvntest::runModel(folder.path(), "driveline_");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(
        run.err.find("Unable to read file driveline_.data.\nCheck parameters of RL04 instance 3"),
        std::string::npos)
        << run.err;
}

// The gears' calculations leave the outputs of paddling and of the slipping and rolling losses
// unwired, so a data file selecting either ends the run at the check naming the option: the
// losses option of TRGT00C #1 (line 356) and the paddling options of TRGT00C #1 (line 357)
// and TRGT00A #1 (line 320).
TEST(UnwiredLossOptions, EndTheRunNamingTheOption) {
    const std::string rolling = "slipping and rolling losses need their outputs";
    const std::string paddling = "paddling losses need their outputs";
    const struct {
        int line;
        const char* value;
        const std::string& message;
        const char* instance;
    } cases[] = {
        {356, "5", rolling, "TRGT00C instance 1"},
        {357, "2", paddling, "TRGT00C instance 1"},
        {320, "2", paddling, "TRGT00A instance 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        kvntest::TempFolder folder;
        copyExample(folder.path());
        std::istringstream in(readFile(folder.path() / "driveline_.data"));
        std::string edited;
        std::string line;
        for (int k = 1; std::getline(in, line); ++k)
            edited += (k == c.line ? c.value : line) + "\n";
        folder.write("driveline_.data", edited);
        kvntest::ProcessResult run = kvntest::runModel(folder.path(), "driveline_");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(std::string("Fatal error in ") + c.instance), std::string::npos)
            << run.err;
    }
}

} // namespace
