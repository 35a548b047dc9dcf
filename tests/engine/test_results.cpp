#include "kvntest.h"
#include "kvnutils.h"
#include "resultsreader.h"

#include <cstdint>
#include <string>

using kvntest::runInChild;
using kvntest::TempFolder;

namespace {

// A two-variable model: variable 0 is the state, variable 1 a value the test sets.
double vars[2];
double y[1], yp[1], delta[1], scratch[1];
const int stateSlots[1] = {0};
int raiseOnOutput = 0;

void evaluate(double, double* states, double*, double*, int* flag) {
    vars[0] = states[0];
    if (raiseOnOutput) *flag = KVN_DISCON;
}

void bind() {
    KvnModelArrays arrays{};
    arrays.nstates = 1;
    arrays.nexplicit = 1;
    arrays.nvars = 2;
    arrays.vars = vars;
    arrays.states = y;
    arrays.derivatives = yp;
    arrays.residuals = delta;
    arrays.scratchResiduals = scratch;
    arrays.stateSlots = stateSlots;
    arrays.evaluate = evaluate;
    kvnBindModelArrays(&arrays);
}

// Sets up a run in the folder with the given run-type bits; the results file is opened.
void startRun(int runType, double startTime = 0.0) {
    setrunfilenames("m", nullptr);
    setruntype(runType);
    setrunparams(0, 1e-6, 0, 0, 0, 0, runType, 2, 0.1, startTime, 10.0, 1.0);
    bind();
    double t = startTime;
    openresults(&t, y);
}

void output(double t, double state, double other) {
    y[0] = state;
    vars[1] = other;
    int flag = KVN_EVAL_NORMAL;
    outputresults(t, y, yp, &flag);
}

kvnresults::ResultsFile readBack(const TempFolder& folder) {
    std::string error;
    auto file = kvnresults::read((folder.path() / "m.results").string(), 2, &error);
    EXPECT_TRUE(file) << error;
    return file.value_or(kvnresults::ResultsFile{});
}

TEST(Results, RepeatedRecordsAreSkipped) {
    TempFolder folder;
    auto result = runInChild([&] {
        kvntest::InFolder in(folder.path());
        startRun(8);
        output(0.0, 1.0, 5.0);
        output(0.0, 1.0, 5.0);              // same time, same values: skipped
        output(0.0, 1.0, 5.0 * (1 + 2e-6)); // a saved value moved: stored
        output(0.1, 1.0, 5.0 * (1 + 2e-6)); // time advanced: stored
        raiseOnOutput = 1;
        output(0.2, 2.0, 0.0); // a discontinuity during the evaluation
        terminaterun(0);
    });
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto file = readBack(folder);
    ASSERT_EQ(file.recordCount, 3);
    EXPECT_EQ(file.records[1][2], 5.0 * (1 + 2e-6));
    EXPECT_EQ(file.records[2][0], 0.1);
    EXPECT_EQ(file.fileSize, file.expectedSize);
}

TEST(Results, StabilisingRunRecordsNeverReachTheCount) {
    TempFolder folder;
    auto result = runInChild([&] {
        kvntest::InFolder in(folder.path());
        startRun(4);
        for (int k = 0; k < 200; ++k) output(0.0, k, k); // many flushes
        std::FILE* file = std::fopen("m.results", "rb");
        int32_t count = -1;
        if (std::fread(&count, 4, 1, file) != 1 || count != 0) _exit(2);
        std::fclose(file);
        clearstabrun();
        output(1.0, 3.0, 4.0);
        terminaterun(0);
    });
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto file = readBack(folder);
    ASSERT_EQ(file.recordCount, 1);
    EXPECT_EQ(file.records[0], (std::vector<double>{1.0, 3.0, 4.0}));
    EXPECT_EQ(file.fileSize, file.expectedSize);
}

TEST(Results, OldFinalValuesRestartFromTheLastRecord) {
    TempFolder folder;
    folder.write("m.ssf", "1\n0\n");
    auto result = runInChild([&] {
        kvntest::InFolder in(folder.path());
        startRun(8);
        output(0.0, 1.0, 10.0);
        output(0.5, 2.0, 20.0);
        terminaterun(0);
    });
    ASSERT_EQ(result.exitCode, 0);
    result = runInChild([&] {
        kvntest::InFolder in(folder.path());
        startRun(8 | 2);
        std::printf("%g %g %g %d\n", y[0], vars[0], vars[1], isusefinval());
        output(0.0, y[0], vars[1]);
        terminaterun(0);
    });
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.rfind("2 2 20 1\n", 0), 0u) << result.out;
    auto file = readBack(folder);
    ASSERT_EQ(file.recordCount, 1) << "old final values start a new file";
    EXPECT_EQ(file.trailingFull, (std::vector<double>{0.0, 2.0, 20.0}));
}

TEST(Results, OldFinalValuesWithoutAFileAreDropped) {
    TempFolder folder;
    auto result = runInChild([&] {
        kvntest::InFolder in(folder.path());
        startRun(8 | 2);
        std::printf("%d\n", isusefinval());
        terminaterun(0);
    });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.rfind("0\n", 0), 0u);
}

TEST(Results, ContinuationRefusesAFileWithNoRecords) {
    TempFolder folder;
    auto result = runInChild([&] {
        kvntest::InFolder in(folder.path());
        startRun(8);
        terminaterun(0);
    });
    ASSERT_EQ(result.exitCode, 0);
    result = runInChild([&] {
        kvntest::InFolder in(folder.path());
        startRun(8 | 1);
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("\nNumber of variables to be saved has changed,\ncannot perform "
                               "continuation run.\n",
                               0),
              0u)
        << result.err;
}

TEST(Results, VariableRankAndStateTitles) {
    TempFolder folder;
    folder.write("m.ssf", "1 RL04 instance 1 speed \n0 RL04 instance 2 torque \n");
    folder.write("m.state", "position of the mass\n");
    auto result = runInChild([&] {
        kvntest::InFolder in(folder.path());
        setrunfilenames("m", nullptr);
        bind();
        std::printf("%d %d\n", getvarrank("RL04", 2, "torque"), getvarrank("RL04", 1, "speed"));
        getvarrank("RL04", 3, "speed");
        PrintStateTitle(stdout, 1);
        PrintStateTitle(stdout, 2);
    });
    EXPECT_EQ(result.out, "1 0\n position of the mass\n");
    EXPECT_EQ(result.err, "\nUnable to find rank of variable ' RL04 instance 3 speed '\n"
                          "Call to PrintStateTitle ignored.\n"
                          "State number 2 should be in the range 1 to 1\n");
}

// A folder where the file goes stays, whether it holds anything or not.
TEST(Results, UnwritableResultsFileIsFatal) {
    for (bool empty : {true, false}) {
        TempFolder folder;
        std::filesystem::create_directory(folder.path() / "m.results");
        if (!empty) std::filesystem::create_directory(folder.path() / "m.results" / "keep");
        auto result = runInChild([&] {
            kvntest::InFolder in(folder.path());
            startRun(8);
        });
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err.rfind("Cannot open results file `m.results'\n", 0), 0u) << result.err;
        EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "m.results"));
        EXPECT_EQ(std::filesystem::exists(folder.path() / "m.results" / "keep"), !empty);
    }
}

TEST(Results, PreviousFileWithTheMostNegativeCountIsRefused) {
    TempFolder folder;
    const int32_t header[2] = {1, INT32_MIN};
    folder.write("m.results", std::string(reinterpret_cast<const char*>(header), sizeof header));
    auto result = runInChild([&] {
        kvntest::InFolder in(folder.path());
        startRun(8 | 1);
    });
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("\nNumber of variables to be saved has changed,\ncannot perform "
                               "continuation run.\n",
                               0),
              0u)
        << result.err;
}

} // namespace
