// Runs from old final values of the example, from its record at 13.0051 s (the car at speed on
// the first hill, 0.1 ms after a sample of the torque loop). Such a run takes the record's
// states, held outputs and terms; started at another time than the record's, it starts its
// sample clocks at its own start, as a first run does, so that the torque loop samples from
// there every period.
#include "evdrivetest.h"
#include "kvnutils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace evdrivetest;

// The torque loop's next sample time and its sample period.
constexpr int kLoopNextSample = 310;
constexpr double kLoopPeriod = 0.005;
constexpr double kRecordTime = 13.0051;

class OldFinalValues : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        first = std::make_unique<kvntest::TempFolder>();
        copyExample("evdrive_", first->path());
        const std::string sim = readFile(first->path() / "evdrive_.sim");
        first->write("evdrive_.sim", kvntest::withLines(sim, {{2, "13.0051"}}));
        kvntest::ProcessResult run = kvntest::runModel(first->path(), "evdrive_");
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    static void TearDownTestSuite() { first.reset(); }

    // A run from old final values of the record, from start to end.
    static kvnresults::ResultsFile runFromTheRecord(const kvntest::TempFolder& folder,
                                                    const std::string& start,
                                                    const std::string& end) {
        copyExample("evdrive_", folder.path());
        fs::copy_file(first->path() / "evdrive_.results", folder.path() / "evdrive_.results");
        const std::string sim = readFile(folder.path() / "evdrive_.sim");
        folder.write("evdrive_.sim", kvntest::withLines(sim, {{1, start}, {2, end}, {12, "10"}}));
        kvntest::ProcessResult run = kvntest::runModel(folder.path(), "evdrive_");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("Warning"), std::string::npos) << run.err;
        return kvntest::readResults(folder.path(), "evdrive_.results", kVars);
    }

    // Every record holds a next sample of the loop within one period of its time: the loop
    // samples every period from the run's start.
    static void expectTheLoopSamplesEveryPeriod(const kvnresults::ResultsFile& results) {
        for (const auto& record : results.records) {
            const double ahead = slot(record, kLoopNextSample) - record[0];
            EXPECT_GE(ahead, -1e-9) << record[0];
            EXPECT_LE(ahead, kLoopPeriod + 1e-9) << record[0];
        }
    }

    static inline std::unique_ptr<kvntest::TempFolder> first;
};

TEST_F(OldFinalValues, FromTheCyclesStartTheCarIsBrakedToRestThenDrivesTheCycle) {
    kvntest::TempFolder folder;
    const auto results = runFromTheRecord(folder, "0", "16");
    ASSERT_FALSE(results.records.empty());
    const auto& start = results.records.front();
    EXPECT_EQ(start[0], 0.0);
    EXPECT_GT(-slot(start, kVehicleVelocity), 1.8) << "the record's speed";
    EXPECT_NEAR(results.records.back()[0], 16.0, 1e-9);
    expectTheLoopSamplesEveryPeriod(results);
    for (const auto& record : results.records) {
        const double t = record[0], speed = -slot(record, kVehicleVelocity);
        // The target stands until 11 s: the driver brakes the car to rest within seconds.
        if (t >= 5.0 && t <= 11.0) {
            EXPECT_NEAR(speed, 0.0, 1e-3) << t;
        }
        // Then the car follows the cycle within the example's largest lag.
        if (t >= 11.0) {
            EXPECT_NEAR(speed, slot(record, kTargetSpeed), 0.25) << t;
        }
    }
}

TEST_F(OldFinalValues, AfterTheRecordsTimeTheLoopStartsItsClockAtTheStart) {
    kvntest::TempFolder folder;
    const auto results = runFromTheRecord(folder, "30", "31");
    ASSERT_FALSE(results.records.empty());
    EXPECT_EQ(results.records.front()[0], 30.0);
    EXPECT_NEAR(slot(results.records.front(), kLoopNextSample), 30.0 + kLoopPeriod, 1e-12);
    expectTheLoopSamplesEveryPeriod(results);
}

// At the record's own time the run goes on with the record's clocks, as a continuation.
TEST_F(OldFinalValues, AtTheRecordsTimeTheLoopKeepsTheRecordsClock) {
    const auto previous = kvntest::readResults(first->path(), "evdrive_.results", kVars);
    ASSERT_FALSE(previous.records.empty());
    const auto& record = previous.records.back();
    ASSERT_EQ(record[0], kRecordTime);
    kvntest::TempFolder folder;
    const auto results = runFromTheRecord(folder, "13.0051", "13.5");
    ASSERT_FALSE(results.records.empty());
    EXPECT_EQ(results.records.front()[0], kRecordTime);
    EXPECT_EQ(slot(results.records.front(), kLoopNextSample), slot(record, kLoopNextSample));
    expectTheLoopSamplesEveryPeriod(results);
}

// A record whose loop clock the run could not go on with (at infinity, NaN, or so far behind
// the record's time that its catch-up overflows) is refused before anything is written,
// naming the file and the slot, and the file stays as it was.
TEST_F(OldFinalValues, ARecordWhoseLoopClockCannotGoOnIsRefusedAndTheFileKept) {
    const char* const file = "evdrive_.results";
    const std::string continuation = "cannot perform continuation run.\n";
    const std::string oldValues = "cannot use old final values.\n";
    const std::string notFinite =
        "\nThe next sample time of SIGZPID00 instance 1 (variable 310) is "
        "not finite (%s) in the last record of the previous results "
        "file evdrive_.results,\n";
    const std::string behind =
        "\nThe next sample time of SIGZPID00 instance 1 (variable 310), -1e+306 in the last "
        "record of the previous results file evdrive_.results, lies too far behind the "
        "record's time 13.0051 for its sample period 0.005 to catch up,\n";
    auto named = [&](const char* value) { return kvn::format(notFinite.c_str(), value); };
    struct Case {
        double clock;
        const char* runType;
        const char* start;
        std::string err;
    } cases[] = {
        {-1e306, "9", "0", behind + continuation},
        {-1e306, "10", "13.0051", behind + oldValues},
        {INFINITY, "9", "0", named("inf") + continuation},
        {INFINITY, "10", "13.0051", named("inf") + oldValues},
        {-INFINITY, "10", "30", named("-inf") + oldValues},
        {NAN, "9", "0", named("nan") + continuation},
        {NAN, "10", "13.0051", named("nan") + oldValues},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clock << " type " << c.runType);
        kvntest::TempFolder folder;
        copyExample("evdrive_", folder.path());
        std::string previous = readFile(first->path() / file);
        int32_t saved = 0;
        std::memcpy(&saved, previous.data() + 4, sizeof saved);
        ASSERT_EQ(saved, kVars) << "every variable saved";
        const size_t at =
            previous.size() - (kVars + 1) * sizeof(double) + (1 + kLoopNextSample) * sizeof(double);
        std::memcpy(previous.data() + at, &c.clock, sizeof(double));
        folder.write(file, previous);
        const std::string sim = readFile(folder.path() / "evdrive_.sim");
        folder.write("evdrive_.sim",
                     kvntest::withLines(sim, {{1, c.start}, {2, "13.5"}, {12, c.runType}}));
        kvntest::ProcessResult run = kvntest::runModel(folder.path(), "evdrive_");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
        EXPECT_EQ(readFile(folder.path() / file), previous);
    }
}

} // namespace
