// Whole runs of the electric-drive program on its example input set: the physics of the
// drive in its results, with LSODA and with the fixed-step method.
#include "edrivetest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace edrivetest;

// One run of the example with each method, shared by the tests of a suite.
class ExampleRun : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        lsodaFolder = std::make_unique<kvntest::TempFolder>();
        lsoda = runExample("edrive_", lsodaFolder->path());
        fixedFolder = std::make_unique<kvntest::TempFolder>();
        fixed = runExample("edrive_", fixedFolder->path(), "fixed-step.sim");
    }
    static void TearDownTestSuite() {
        lsodaFolder.reset();
        fixedFolder.reset();
    }

    // The records from time `from` on, of the run with LSODA and of the fixed-step run.
    static std::vector<const std::vector<double>*> from(double from) {
        std::vector<const std::vector<double>*> found;
        for (const auto* results : {&lsoda, &fixed})
            for (const auto& record : results->records)
                if (record[0] >= from) found.push_back(&record);
        return found;
    }

    static inline std::unique_ptr<kvntest::TempFolder> lsodaFolder, fixedFolder;
    static inline kvnresults::ResultsFile lsoda, fixed;
};

// The run's span: 1.5 s with an output every 0.5 ms (the fixed steps of 20 us add up to a
// little less than 1.5 s, so one more step ends the run), the linearisation at 1.2505 s.
TEST_F(ExampleRun, BothMethodsRunToTheEnd) {
    for (const auto* results : {&lsoda, &fixed}) ASSERT_EQ(results->recordCount, 3001);
    EXPECT_EQ(lsoda.records.back()[0], 1.5);
    EXPECT_NEAR(fixed.records.back()[0], 1.5, 2e-5);
    EXPECT_TRUE(fs::exists(lsodaFolder->path() / "edrive_.jac0"));
}

// After the PI controller has settled (within some 20 ms of the start), the machine gives
// the torque it is asked for.
TEST_F(ExampleRun, MeasuredTorqueFollowsTheSetPoint) {
    for (const auto* record : from(0.1)) {
        SCOPED_TRACE(record->at(0));
        EXPECT_EQ(slot(*record, kSetPoint), 100.0);
        EXPECT_NEAR(slot(*record, kMeasuredTorque), 100.0, 0.01);
        EXPECT_NEAR(slot(*record, kTorqueCommand), 100.0, 0.01);
        // The measured torque is the driving torque, the negated reaction of the machine.
        EXPECT_EQ(slot(*record, kMeasuredTorque), -slot(*record, kMachineTorque));
    }
    EXPECT_EQ(slot(lsoda.records.front(), kMeasuredTorque), 0.0);
}

// What the DC source gives is the shaft power plus the losses of the inverter and of the
// windings, at every steady point.
TEST_F(ExampleRun, DcPowerIsShaftPowerPlusInverterAndCopperLosses) {
    for (const auto* record : from(0.75)) {
        SCOPED_TRACE(record->at(0));
        const double dc = slot(*record, kDcSourceVoltage) * slot(*record, kDcSourceCurrent);
        const double shaft =
            -slot(*record, kMachineTorque) * slot(*record, kSpeed) * kRpmToRadPerSecond;
        const double losses = slot(*record, kInverterLosses) + slot(*record, kCopperLosses);
        EXPECT_GT(shaft, 2.4e4);
        EXPECT_GT(slot(*record, kInverterLosses), 0.0);
        EXPECT_NEAR(dc, shaft + losses, 0.01 * dc);
    }
}

// The copper losses are those of three phases of the winding's resistance at 80 degC.
TEST_F(ExampleRun, CopperLossesAreThoseOfTheWarmWinding) {
    const double resistance = 0.015 * (1.0 + 0.00393 * (80.0 - 20.0));
    for (const auto* record : from(0.0)) {
        const double ia = slot(*record, kIa), ib = slot(*record, kIb), ic = slot(*record, kIc);
        EXPECT_NEAR(slot(*record, kCopperLosses), resistance * (ia * ia + ib * ib + ic * ic),
                    1e-9 * (1.0 + slot(*record, kCopperLosses)))
            << record->at(0);
    }
}

// The star point floats: the phase currents, and their measurements, sum to zero.
TEST_F(ExampleRun, ThreePhaseCurrentsSumToZero) {
    for (const auto* record : from(0.0)) {
        const double ia = slot(*record, kIa), ib = slot(*record, kIb), ic = slot(*record, kIc);
        const double scale = std::fabs(ia) + std::fabs(ib) + std::fabs(ic);
        EXPECT_LE(std::fabs(ia + ib + ic), 1e-12 * scale + 1e-12) << record->at(0);
        const double measured =
            slot(*record, kMeasuredA) + slot(*record, kMeasuredB) + slot(*record, kMeasuredC);
        EXPECT_LE(std::fabs(measured), 1e-12 * scale + 1e-12) << record->at(0);
    }
}

// The transforms are power invariant, so the d-q vector is as long as the phase currents'
// vector; in steady state the d-q currents are the controller's references, and the torque
// is p sqrt(3/2) Phi times the q current (the q axis of the controller's frame turns against
// the machine, so a driving torque has a negative q current).
TEST_F(ExampleRun, ParkCurrentsMatchTheReferencesAndGiveTheTorque) {
    for (const auto* record : from(0.0)) {
        const double ia = slot(*record, kIa), ib = slot(*record, kIb), ic = slot(*record, kIc);
        const double id = slot(*record, kId), iq = slot(*record, kIq);
        EXPECT_NEAR(id * id + iq * iq, ia * ia + ib * ib + ic * ic,
                    1e-9 * (1.0 + ia * ia + ib * ib + ic * ic))
            << record->at(0);
    }
    for (const auto* record : from(0.75)) {
        SCOPED_TRACE(record->at(0));
        EXPECT_EQ(slot(*record, kIdReference), 0.0);
        EXPECT_NEAR(slot(*record, kId), slot(*record, kIdReference), 0.01);
        EXPECT_NEAR(slot(*record, kIq), slot(*record, kIqReference), 0.01);
        EXPECT_NEAR(slot(*record, kMeasuredTorque),
                    -kPolePairs * std::sqrt(1.5) * kFluxLinkage * slot(*record, kIq), 1e-3);
    }
}

// The load: J dw/dt = T - Tc - c w while it turns, and the speed settles where the driving
// torque meets the friction, (100 - 5) / 0.04 = 2375 rev/min.
TEST_F(ExampleRun, TheLoadAcceleratesToWhereTorqueMeetsFriction) {
    for (const auto* record : from(0.05)) {
        if (record->at(0) > 0.5) break;
        const double w = slot(*record, kSpeed);
        const double friction = kCoulomb + kViscousPerRpm * w;
        EXPECT_NEAR(kInertia * slot(*record, kAcceleration),
                    slot(*record, kMeasuredTorque) - friction,
                    1e-6 * slot(*record, kMeasuredTorque))
            << record->at(0);
    }
    const double settled = (100.0 - kCoulomb) / kViscousPerRpm;
    EXPECT_NEAR(slot(lsoda.records.back(), kSpeed), settled, 5e-4 * settled);
    EXPECT_NEAR(slot(fixed.records.back(), kSpeed), slot(lsoda.records.back(), kSpeed),
                1e-4 * settled);
}

// The controller's available voltage is the RMS phase voltage of clamped modulation on the
// measured DC voltage, with its 5 % margin.
TEST_F(ExampleRun, AvailableVoltageFollowsTheDcLink) {
    for (const auto* record : from(0.0)) {
        EXPECT_EQ(slot(*record, kDcVoltage), 300.0);
        EXPECT_NEAR(slot(*record, kAvailableVoltage), 0.95 * 300.0 / std::sqrt(6.0), 1e-12);
    }
}

// The example's state-title file written with CR LF line ends prints the run statistics of
// the file written with LF, byte for byte: each title with its line feed alone.
TEST(StateTitles, CrLfLineEndsPrintTheStatisticsOfLf) {
    std::string out[2];
    for (int crlf : {0, 1}) {
        kvntest::TempFolder folder;
        copyExample("edrive_", folder.path());
        folder.write("edrive_.sim",
                     kvntest::withLines(readFile(folder.path() / "edrive_.sim"), {{2, "0.01"}}));
        std::string titles = readFile(folder.path() / "edrive_.state");
        if (crlf) {
            std::string written;
            for (char c : titles) written += c == '\n' ? std::string("\r\n") : std::string(1, c);
            titles = written;
        }
        folder.write("edrive_.state", titles);
        kvntest::ProcessResult run = kvntest::runModel(folder.path(), "edrive_");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        out[crlf] = kvntest::maskCpuTime(run.out);
    }
    EXPECT_NE(out[0].find(" times\n    RL04 #1 speed of the load (rev/min)\nState  2 "),
              std::string::npos)
        << out[0];
    EXPECT_EQ(out[1], out[0]);
}

// A loop period the time cannot resolve ends the run at its first sample, naming the block,
// its period and the time, where the clock stalled or ran to infinity at exit 0.
TEST(SampleClock, APeriodTheTimeCannotResolveEndsTheRunNamingTheController) {
    struct Case {
        const char* period; // data line 90, the controller's sample period
        const char *start, *end, *interval;
        const char* err;
    } cases[] = {
        {"5e-324", "1", "1.000000001", "1e-10",
         "\n\nThe sample period 4.94066e-324 of SIGZPID00 instance 1 no longer moves the sample "
         "time 1.\n\n"},
        {"1e-12", "1e6", "1000000.000001", "1e-7",
         "\n\nThe sample period 1e-12 of SIGZPID00 instance 1 no longer moves the sample time "
         "1e+06.\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        kvntest::TempFolder folder;
        copyExample("edrive_", folder.path());
        folder.write("edrive_.data", kvntest::withLines(readFile(folder.path() / "edrive_.data"),
                                                        {{90, c.period}}));
        folder.write("edrive_.sim",
                     kvntest::withLines(readFile(folder.path() / "edrive_.sim"),
                                        {{1, c.start}, {2, c.end}, {3, c.interval}}));
        kvntest::ProcessResult run = kvntest::runModel(folder.path(), "edrive_");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
        EXPECT_EQ(run.out.find("terminated normally"), std::string::npos);
    }
}

} // namespace
