// Runs of the electric-vehicle-with-drive program on its example: the first hill of the
// urban cycle (start, acceleration to 15 km/h, cruise, regenerative braking to rest), the
// example's data file cut short and its units file on /dev/zero.
#include "evdrivetest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

namespace {

using namespace evdrivetest;

class FirstHill : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder = std::make_unique<kvntest::TempFolder>();
        results = runFirstHill(folder->path());
    }
    static void TearDownTestSuite() { folder.reset(); }

    static inline std::unique_ptr<kvntest::TempFolder> folder;
    static inline kvnresults::ResultsFile results;
};

TEST_F(FirstHill, RunsToItsEnd) {
    ASSERT_FALSE(results.records.empty());
    EXPECT_EQ(results.records.front()[0], 0.0);
    EXPECT_NEAR(results.records.back()[0], kFirstHillEnd, 1e-9);
}

// The vehicle moves forward at a negative velocity of its mass; the driver keeps it within
// 0.5 m/s of the cycle's speed at every output, the cycle asking nothing the drive cannot
// give.
TEST_F(FirstHill, VehicleFollowsTheCycle) {
    double fastest = 0.0;
    for (const auto& record : results.records) {
        SCOPED_TRACE(record[0]);
        const double forward = -slot(record, kVehicleVelocity);
        EXPECT_NEAR(forward, slot(record, kTargetSpeed), 0.5);
        fastest = std::max(fastest, forward);
    }
    EXPECT_NEAR(fastest, 15.0 / 3.6, 0.1);
}

// Above this machine speed (rev/min) braking regenerates; below it the command unit leaves
// braking to the friction brakes. Above the second, the regenerative envelope is whole and
// the friction brakes stay off.
constexpr double kRegenerating = 100.0, kFullRegeneration = 500.0;

bool atSpeed(const std::vector<double>& record) {
    return std::fabs(slot(record, kMachineSpeed)) > kRegenerating;
}

bool atRest(const std::vector<double>& record) {
    return slot(record, kVehicleVelocity) == 0.0 && slot(record, kTorqueCommand) == 0.0;
}

// An output time that is also a sample instant of the controllers gives two records a few
// roundoffs apart: the one before the sample and the one after it, with the new command. The
// checks below take the first.
std::vector<const std::vector<double>*> atOutputs(const kvnresults::ResultsFile& results) {
    std::vector<const std::vector<double>*> found;
    for (size_t k = 0; k < results.records.size(); ++k)
        if (k == 0 || results.records[k][0] - results.records[k - 1][0] > 1e-9)
            found.push_back(&results.records[k]);
    return found;
}

// The outputs at speed where the torque command is the one of the output before: the
// machine's currents, and with them its magnetic energy, have settled.
std::vector<const std::vector<double>*> settled(const kvnresults::ResultsFile& results) {
    const auto outputs = atOutputs(results);
    std::vector<const std::vector<double>*> found;
    for (size_t k = 1; k < outputs.size(); ++k) {
        const auto& record = *outputs[k];
        const double change = slot(record, kTorqueCommand) - slot(*outputs[k - 1], kTorqueCommand);
        if (atSpeed(record) && std::fabs(change) < 2.0) found.push_back(&record);
    }
    return found;
}

// What the inverter takes from the DC link is the shaft power plus the inverter's and the
// winding's losses; what the pack gives is that plus the loss in the cables. Both balances
// hold within 2 % wherever the link carries a noticeable power, in traction and in
// regeneration.
TEST_F(FirstHill, DcLinkPowerBalances) {
    int traction = 0, regeneration = 0;
    for (const auto* record : settled(results)) {
        const double link = slot(*record, kInverterVoltage) * slot(*record, kInverterCurrentIn);
        if (std::fabs(link) < 500.0) continue;
        SCOPED_TRACE(record->at(0));
        const double shaft =
            -slot(*record, kMachineTorque) * slot(*record, kMachineSpeed) * kRpmToRadPerSecond;
        const double losses = slot(*record, kInverterLosses) + slot(*record, kCopperLosses);
        EXPECT_GT(slot(*record, kInverterLosses), 0.0);
        EXPECT_NEAR(link, shaft + losses, 0.02 * std::fabs(link));
        const double current = slot(*record, kLinkCurrent);
        const double pack = -slot(*record, kPackVoltage) * current;
        EXPECT_NEAR(pack, link + kCableResistance * current * current, 0.02 * std::fabs(link));
        (shaft > 0.0 ? traction : regeneration) += 1;
    }
    EXPECT_GT(traction, 10);
    EXPECT_GT(regeneration, 10);
}

// The torque command stays inside the machine's envelope (its peak torque at these speeds
// and voltages) everywhere, the machine delivers it once settled, and braking at speed goes
// to regeneration, the friction brakes staying off while the envelope is whole.
TEST_F(FirstHill, DeliveredTorqueFollowsTheCommandInsideTheEnvelope) {
    bool braked = false;
    for (const auto& record : results.records) {
        SCOPED_TRACE(record[0]);
        const double command = slot(record, kTorqueCommand);
        EXPECT_LE(std::fabs(command), kPeakTorque);
        // The torque sensor measures the driving torque, the negated reaction of the machine.
        EXPECT_EQ(slot(record, kMeasuredTorque), -slot(record, kMachineTorque));
        if (slot(record, kAccelerator) > 0.0) {
            EXPECT_GE(command, 0.0);
        }
        if (slot(record, kBrake) > 0.0 && atSpeed(record)) {
            braked = true;
            EXPECT_LT(command, 0.0);
            if (std::fabs(slot(record, kMachineSpeed)) > kFullRegeneration) {
                EXPECT_EQ(slot(record, kFrictionBrake), 0.0);
            }
        }
    }
    EXPECT_TRUE(braked);
    for (const auto* record : settled(results)) {
        SCOPED_TRACE(record->at(0));
        const double command = slot(*record, kTorqueCommand);
        EXPECT_NEAR(slot(*record, kMeasuredTorque), command,
                    std::max(1.0, 0.02 * std::fabs(command)));
    }
}

// The three implicit variables meet their equations at the outputs, at speed and at rest,
// to the accuracy of the integrator's interpolation between its steps: the link voltage is
// the pack's behind the cables, the controller's available voltage the scaled link voltage
// of a star winding, the current copy the pack current.
TEST_F(FirstHill, ImplicitVariablesSatisfyTheirEquations) {
    int checked = 0;
    for (const auto* output : atOutputs(results)) {
        const auto& record = *output;
        if (!atSpeed(record) && !atRest(record)) continue;
        SCOPED_TRACE(record[0]);
        ++checked;
        const double link =
            slot(record, kPackVoltage) + kCableResistance * slot(record, kLinkCurrent);
        EXPECT_NEAR(slot(record, kLinkVoltage), link, 1e-3 * link);
        EXPECT_NEAR(slot(record, kRmsVoltage), slot(record, kScaledLinkVoltage),
                    1e-6 * slot(record, kScaledLinkVoltage));
        const double current = slot(record, kPackCurrentSum);
        EXPECT_NEAR(slot(record, kPackCurrentCopy), current, 0.1 + 0.02 * std::fabs(current));
    }
    EXPECT_GT(checked, 200);
}

// A restart at a sample instant of the controllers takes the sample before it seeks
// consistent values, so every record, the one after a sample with a new torque command
// included, holds the pack-current copy of the current it then draws, to within 10 mA.
TEST_F(FirstHill, EveryRecordHoldsThePackCurrentOfItsCommand) {
    for (const auto& record : results.records) {
        SCOPED_TRACE(record[0]);
        EXPECT_NEAR(slot(record, kPackCurrentCopy), slot(record, kPackCurrentSum), 0.01);
    }
}

// The implicit variables start at 0; the initialisation finds the link at the pack's
// open-circuit voltage, with no current at rest.
TEST_F(FirstHill, InitialisationFindsTheOpenCircuitLink) {
    const auto& start = results.records.front();
    EXPECT_NEAR(slot(start, kLinkVoltage), kInitialPackVoltage, 1e-6 * kInitialPackVoltage);
    EXPECT_NEAR(slot(start, kRmsVoltage), kInitialPackVoltage / std::sqrt(8.0), 1e-4);
    EXPECT_NEAR(slot(start, kPackCurrentCopy), 0.0, 1e-6);
}

// The state of charge is the initial one plus the integrated current over the capacity;
// the pack gives charge while driving and takes some back while braking.
TEST_F(FirstHill, StateOfChargeIsTheIntegratedCurrent) {
    double lowest = kInitialCharge;
    for (const auto& record : results.records) {
        SCOPED_TRACE(record[0]);
        EXPECT_NEAR(slot(record, kStateOfCharge),
                    kInitialCharge + slot(record, kCharge) / kCapacityAs, 1e-12);
        lowest = std::min(lowest, slot(record, kStateOfCharge));
    }
    const double last = slot(results.records.back(), kStateOfCharge);
    EXPECT_LT(last, kInitialCharge);
    EXPECT_GT(last, lowest);
}

// At ten times the example's tolerance the standstill at the start runs on: there the phase
// currents decay far inside the run's absolute tolerance, and the inverter keeps the
// conduction paths it holds rather than restarting the integrator at every sign that the
// integration error gives them. The first 12 s: the standstill and the start of the first
// acceleration.
TEST(LooseTolerance, TheStandstillRunsOn) {
    kvntest::TempFolder folder;
    copyExample("evdrive_", folder.path(), "first-hill.sim");
    folder.write("evdrive_.sim", kvntest::withLines(readFile(folder.path() / "evdrive_.sim"),
                                                    {{2, "12"}, {5, "1e-4"}}));
    kvntest::ProcessResult run = kvntest::runModel(folder.path(), "evdrive_");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto results = kvntest::readResults(folder.path(), "evdrive_.results", kVars);
    ASSERT_FALSE(results.records.empty());
    const auto& last = results.records.back();
    EXPECT_NEAR(last[0], 12.0, 1e-9);
    EXPECT_GT(slot(last, kTargetSpeed), 0.5);
    EXPECT_NEAR(-slot(last, kVehicleVelocity), slot(last, kTargetSpeed), 0.5);
}

// A data file one line short stops at the last block, that of WT010 #1; the three resistors
// before the first friction element take no line, so the file starts with its values.
TEST(ShortDataFile, StopsAtTheLastBlock) {
    kvntest::TempFolder folder;
    copyExample("evdrive_", folder.path());
    const std::string data = readFile(folder.path() / "evdrive_.data");
    EXPECT_EQ(data.substr(0, 13), "6\n0.3\n300\n1\n1");
    folder.write("evdrive_.data", withoutLastLines(data, 1));
    kvntest::ProcessResult run = kvntest::runModel(folder.path(), "evdrive_");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Unable to read file evdrive_.data.\nCheck parameters of WT010 "
                           "instance 1\n"),
              std::string::npos)
        << run.err;
}

// A units file on /dev/zero, an endless run of NUL characters, is no text file: it is not
// read, where the run read it for ever, and the first conversion ends the run.
TEST(UnitsFile, OnDevZeroEndsTheRunAtOnce) {
    kvntest::TempFolder folder;
    copyExample("evdrive_", folder.path(), "first-hill.sim");
    fs::remove(folder.path() / "KVN.units");
    fs::create_symlink("/dev/zero", folder.path() / "KVN.units");
    kvntest::ProgramRun program = kvntest::modelProgram(folder.path(), "evdrive_");
    program.timeoutSeconds = 60;
    kvntest::ProcessResult run = kvntest::runProgram(program);
    EXPECT_FALSE(run.timedOut) << "the read did not end";
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("Can't read file './KVN.units'\nLine 1 holds a NUL character: the "
                            "file is not a text file.\n",
                            0),
              0u)
        << run.err;
}

// A units file saved as UTF-16 text or with a second byte-order mark is refused as one that
// holds a NUL character is, with a message that names it and says how to save it: the run
// goes on without units, and its first conversion ends it.
TEST(UnitsFile, AUtf16FileOrASecondByteOrderMarkIsRefused) {
    using kvntest::SavedAs;
    // form: how the units file is saved; none: it is /dev/zero.
    auto run = [](std::optional<SavedAs> form) {
        kvntest::TempFolder folder;
        copyExample("evdrive_", folder.path(), "first-hill.sim");
        const fs::path units = folder.path() / "KVN.units";
        const std::string text = readFile(units);
        fs::remove(units);
        if (form)
            folder.write("KVN.units", kvntest::savedAs(*form, text));
        else
            fs::create_symlink("/dev/zero", units);
        kvntest::ProcessResult done = kvntest::runModel(folder.path(), "evdrive_");
        done.out = kvntest::maskCpuTime(done.out);
        return done;
    };
    const std::string head = "Can't read file './KVN.units'\n";
    const std::string notText =
        head + "Line 1 holds a NUL character: the file is not a text file.\n";
    const kvntest::ProcessResult unreadable = run(std::nullopt);
    EXPECT_EQ(unreadable.exitCode, 1);
    ASSERT_EQ(unreadable.err.rfind(notText, 0), 0u) << unreadable.err;
    for (SavedAs form :
         {SavedAs::kWithTwoMarks, SavedAs::kUtf16LittleEndian, SavedAs::kUtf16BigEndian}) {
        const kvntest::ProcessResult refused = run(form);
        const char* why = form == SavedAs::kWithTwoMarks
                              ? "begins with a second byte-order mark (EF BB BF after the first "
                                "one)"
                              : "is UTF-16 text";
        EXPECT_EQ(refused.exitCode, 1) << kvntest::nameOf(form);
        EXPECT_EQ(refused.err, head + "File ./KVN.units " + why +
                                   "; save it as UTF-8 (or plain ASCII) text.\n" +
                                   unreadable.err.substr(notText.size()))
            << kvntest::nameOf(form);
        EXPECT_EQ(refused.out, unreadable.out) << kvntest::nameOf(form);
    }
}

// A units file that starts with a byte-order mark is read as nothing: the run is the run
// without the mark, its results file byte for byte and its messages.
TEST(UnitsFile, AByteOrderMarkAtItsStartIsReadAsNothing) {
    std::string results[2];
    kvntest::ProcessResult runs[2];
    for (int marked : {0, 1}) {
        kvntest::TempFolder folder;
        copyExample("evdrive_", folder.path(), "first-hill.sim");
        folder.write("evdrive_.sim",
                     kvntest::withLines(readFile(folder.path() / "evdrive_.sim"), {{2, "1"}}));
        if (marked)
            folder.write("KVN.units", "\xEF\xBB\xBF" + readFile(folder.path() / "KVN.units"));
        runs[marked] = kvntest::runModel(folder.path(), "evdrive_");
        runs[marked].out = kvntest::maskCpuTime(runs[marked].out);
        results[marked] = readFile(folder.path() / "evdrive_.results");
    }
    ASSERT_EQ(runs[0].exitCode, 0) << runs[0].err;
    EXPECT_EQ(runs[1].exitCode, 0);
    EXPECT_EQ(runs[1].err, runs[0].err);
    EXPECT_EQ(runs[1].out, runs[0].out);
    EXPECT_FALSE(results[0].empty());
    EXPECT_TRUE(results[1] == results[0]) << "the results differ";
}

} // namespace
