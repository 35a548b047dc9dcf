// Whole runs of small test models under the implicit template.
#include "decaymodel.h"
#include "kvntest.h"
#include "resultsreader.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <thread>

namespace {

using kvntest::ProcessResult;
using kvntest::SimParams;
using kvntest::TempFolder;

// Number of variables in the decay model. A full record is the time followed by these values, so
// five doubles or 40 bytes, and variable i sits at index i + 1 of a record.
constexpr int kDecayVars = 4;

ProcessResult runIn(const TempFolder& folder, const std::string& program,
                    std::vector<std::string> arguments = {}, const std::string& argv0 = "") {
    return kvntest::runModel(folder.path(), program, std::move(arguments), argv0);
}

kvnresults::ResultsFile results(const TempFolder& folder, const std::string& name, int nvars) {
    return kvntest::readResults(folder.path(), name, nvars);
}

// Base settings that the tests adjust. An interval of 0.25 up to time 1 gives five output times,
// 0, 0.25, 0.5, 0.75 and 1, which is where the expected record count of 5 comes from.
SimParams decayRun() {
    SimParams sim;
    sim.finalTime = 1.0;
    sim.interval = 0.25;
    return sim;
}

// Checks one plain run through its console output, its messages, its results file and its count
// file, so a change to any of these texts or layouts shows up here first.
TEST(ImplicitTemplate, RunFromFilesToResults) {
    TempFolder folder;
    SimParams sim = decayRun();
    sim.statistics = 1;
    folder.write("tdecay_.data", kvntest::kDecayData);
    folder.write("tdecay_.sim", sim.text());
    auto run = runIn(folder, "tdecay_");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // A call to rfind with position 0 can match at index 0 alone, so comparing the result with 0
    // tests that the text starts with this string. The same idiom checks the start of the error
    // output in later tests.
    EXPECT_EQ(run.out.rfind("Time = 0\nTime = 0.25\nTime = 0.5\nTime = 0.75\nTime = 1\n", 0), 0u)
        << run.out;
    EXPECT_NE(run.out.find("----------------------- Run statistics -----------------------"),
              std::string::npos);
    EXPECT_NE(run.out.find("State  1 controlled step "), std::string::npos);
    std::string tail = "Korvan model tdecay_ terminated normally\n";
    // The size has to be asserted before the substr below: with output shorter than the tail the
    // unsigned subtraction would wrap and substr would throw instead of reporting a failed check.
    ASSERT_GE(run.out.size(), tail.size());
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
    // Without a linear-analysis file the run goes on without linear analysis.
    EXPECT_EQ(run.err, "Can't read linear analysis file\nUnable to open file tdecay_.lock\n");

    auto file = results(folder, "tdecay_.results", kDecayVars);
    // A positive header means that all variables are stored. The tests below expect a negative
    // count for a selection and 0 when just the times are kept.
    EXPECT_EQ(file.header, kDecayVars);
    // Stops the test on a wrong count, because the loop below indexes five records.
    ASSERT_EQ(file.recordCount, 5);
    EXPECT_EQ(file.fileSize, file.expectedSize);
    for (int r = 0; r < 5; ++r) {
        const auto& record = file.records[r];
        double t = 0.25 * r;
        EXPECT_NEAR(record[0], t, 1e-12);
        // The state starts at 1 and decays with rate 2, so at t = 0.5 the value should be near
        // exp(-1), about 0.3679. The tolerance leaves room for integration error.
        EXPECT_NEAR(record[1], std::exp(-2.0 * t), 1e-5) << t;
        // Compared with the stored state rather than with the exact solution, so integration error
        // cancels out and the derivative must agree to rounding.
        EXPECT_DOUBLE_EQ(record[2], -2.0 * record[1]);
        EXPECT_EQ(record[3], 2.0);
        // The last variable repeats the time of its own record, which shows that the variables and
        // the time were stored from the same step.
        EXPECT_EQ(record[4], record[0]);
    }
    std::string counts = folder.read("tdecay_.err");
    // atoi returns 0 for text that does not begin with a number, so this check also rejects a
    // count file without a leading count.
    EXPECT_GT(std::atoi(counts.c_str()), 0);
    EXPECT_EQ(counts.back(), '\n');
}

TEST(ImplicitTemplate, PartialSaveWritesIndexListAndTrailingFullRecord) {
    TempFolder folder;
    folder.write("tdecay_.data", kvntest::kDecayData);
    folder.write("tdecay_.sim", decayRun().text());
    // The number at the start of a line decides whether that variable is saved. Lines one and
    // four, with 1 and 2, select variables 0 and 3; the 0 and the unreadable line leave out
    // variables 1 and 2; the fifth line has no variable to apply to.
    folder.write("tdecay_.ssf", "1 TDECAY instance 1 x \n0 TDECAY instance 1 dx \n"
                                "junk\n2 TDECAY instance 1 seen \nignored beyond NVARS\n");
    auto run = runIn(folder, "tdecay_");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto file = results(folder, "tdecay_.results", kDecayVars);
    // Minus the number of saved variables marks a partial file, and a list of their zero-based
    // indices goes with it.
    EXPECT_EQ(file.header, -2);
    EXPECT_EQ(file.indices, (std::vector<int32_t>{0, 3}));
    ASSERT_EQ(file.recordCount, 5);
    // A partial file ends with one complete record of the final state, 5 doubles or 40 bytes,
    // which expectedSize does not include.
    EXPECT_EQ(file.fileSize, file.expectedSize + (kDecayVars + 1) * 8);
    const auto& last = file.records.back();
    ASSERT_EQ(file.trailingFull.size(), size_t(kDecayVars + 1));
    EXPECT_EQ(file.trailingFull[0], last[0]);
    EXPECT_EQ(file.trailingFull[1], last[1]);
    // Variable 3 is at index 4 of the full record but at index 2 of the partial one, where it is
    // the second saved value after the time.
    EXPECT_EQ(file.trailingFull[4], last[2]);
    // Variable 2 was not selected, so its final value can be found in the trailing full record and
    // nowhere else in this file.
    EXPECT_EQ(file.trailingFull[3], 2.0);
}

// The extreme case of a partial save: with no variable selected the run still stores its output
// times and the full final record.
TEST(ImplicitTemplate, SaveListThatSavesNothingStoresTimesOnly) {
    TempFolder folder;
    folder.write("tdecay_.data", kvntest::kDecayData);
    folder.write("tdecay_.sim", decayRun().text());
    folder.write("tdecay_.ssf", "0\n0\n0\n0\n");
    auto run = runIn(folder, "tdecay_");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto file = results(folder, "tdecay_.results", kDecayVars);
    EXPECT_EQ(file.header, 0);
    ASSERT_EQ(file.recordCount, 5);
    EXPECT_EQ(file.records[2].size(), 1u);
    // The 8-byte header, five records of one double each and the 40-byte full record make 88
    // bytes. No index list takes up space here.
    EXPECT_EQ(file.fileSize, 8 + 5 * 8 + (kDecayVars + 1) * 8);
}

// Covers how output names are formed: the last -batch value wins, a -batch without a value adds no
// suffix, and an .exe ending on the program name is dropped. The suffix goes on the data, results
// and count files.
TEST(ImplicitTemplate, BatchSuffixAndExeEnding) {
    struct Case {
        std::vector<std::string> arguments;
        std::string argv0, data, results, errFile;
    } cases[] = {
        {{"-batch", "7"}, "tdecay_", "tdecay_.data.7", "tdecay_.results.7", "tdecay_.err.7"},
        {{"-batch", "1", "x", "-batch", "2"},
         "tdecay_",
         "tdecay_.data.2",
         "tdecay_.results.2",
         "tdecay_.err.2"},
        {{"-batch"}, "tdecay_", "tdecay_.data", "tdecay_.results", "tdecay_.err"},
        {{}, "tdecay_.exe", "tdecay_.data", "tdecay_.results", "tdecay_.err"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        folder.write(c.data, kvntest::kDecayData);
        // The simulation file has no suffix even in the batch cases, so runs with different
        // suffixes share one set of run settings.
        folder.write("tdecay_.sim", decayRun().text());
        auto run = runIn(folder, "tdecay_", c.arguments, c.argv0);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(std::filesystem::exists(folder.path() / c.results)) << c.results;
        EXPECT_TRUE(std::filesystem::exists(folder.path() / c.errFile)) << c.errFile;
    }
}

TEST(ImplicitTemplate, MissingSimulationFile) {
    TempFolder folder;
    folder.write("tdecay_.data", kvntest::kDecayData);
    auto run = runIn(folder, "tdecay_");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("Unable to open file tdecay_.sim\n", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("Korvan model tdecay_ did an abnormal exit!\n"), std::string::npos);
}

TEST(ImplicitTemplate, InvalidRunType) {
    TempFolder folder;
    SimParams sim = decayRun();
    // The value 16 has none of the bits 1, 2, 4 and 8 that the other tests combine into run types.
    sim.runType = 16;
    folder.write("tdecay_.data", kvntest::kDecayData);
    folder.write("tdecay_.sim", sim.text());
    auto run = runIn(folder, "tdecay_");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("\nThe runtype option is not valid\n", 0), 0u) << run.err;
}

// Runs the model twice in one folder. The second run has to pick up the state from the results
// file of the first and add to that file without altering what is already there.
TEST(ImplicitTemplate, ContinuationRunAppends) {
    TempFolder folder;
    folder.write("tdecay_.data", kvntest::kDecayData);
    folder.write("tdecay_.sim", decayRun().text());
    ASSERT_EQ(runIn(folder, "tdecay_").exitCode, 0);
    auto first = results(folder, "tdecay_.results", kDecayVars);
    SimParams more = decayRun();
    more.finalTime = 2.0;
    // Bit 8 asks for a dynamic run and bit 1 for continuing from the previous results.
    more.runType = 8 | 1;
    folder.write("tdecay_.sim", more.text());
    auto run = runIn(folder, "tdecay_");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto file = results(folder, "tdecay_.results", kDecayVars);
    EXPECT_EQ(file.fileSize, file.expectedSize);
    // The new output times 1.25, 1.5, 1.75 and 2 need at least four more records. A lower bound is
    // used because the resumed part also begins with a record at time 1, as checked below.
    ASSERT_GE(file.recordCount, first.recordCount + 4);
    // Exact comparison of whole records: the continuation must leave the old part of the file as
    // it was.
    for (int r = 0; r < first.recordCount; ++r) EXPECT_EQ(file.records[r], first.records[r]);
    const auto& resumed = file.records[first.recordCount];
    EXPECT_EQ(resumed[0], first.records.back()[0]);
    EXPECT_EQ(resumed[1], first.records.back()[1]); // the state continues from the last record
    EXPECT_NEAR(file.records.back()[0], 2.0, 1e-12);
}

// Each case spoils one condition for continuing after a good first run, then requires a refusal
// with the right message and a results file that keeps its bytes. The cut at 8 + 3 * 5 * 8 + 4 =
// 132 bytes leaves three whole records and half a double; the cut at 6 bytes falls within the
// 8-byte header.
TEST(ImplicitTemplate, ContinuationRefusesAChangedSaveListAndDamagedFiles) {
    struct Case {
        const char* name;
        const char* ssf;   // for the second run; null: none
        size_t truncateTo; // 0: leave the file whole
        const char* message;
    } cases[] = {
        {"save list changed", "1\n0\n0\n0\n", 0,
         "\nNumber of variables to be saved has changed,\ncannot perform continuation run.\n"},
        {"file cut inside its records", nullptr, 8 + 3 * 5 * 8 + 4,
         "\nThe previous results file tdecay_.results is short or damaged,\ncannot perform "
         "continuation run.\n"},
        {"file cut inside its header", nullptr, 6,
         "\nThe previous results file tdecay_.results is cut short inside its header,\ncannot "
         "perform continuation run.\n"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        folder.write("tdecay_.data", kvntest::kDecayData);
        folder.write("tdecay_.sim", decayRun().text());
        ASSERT_EQ(runIn(folder, "tdecay_").exitCode, 0);
        auto path = folder.path() / "tdecay_.results";
        if (c.truncateTo) std::filesystem::resize_file(path, c.truncateTo);
        // Read after the cut and before the second run, so the comparison at the end sees just
        // what the second run did to the file.
        std::string before = folder.read("tdecay_.results");
        // Written after the first run on purpose: that run stores all four variables, and the list
        // then asks for one.
        if (c.ssf) folder.write("tdecay_.ssf", c.ssf);
        SimParams more = decayRun();
        more.finalTime = 2.0;
        more.runType = 8 | 1;
        folder.write("tdecay_.sim", more.text());
        auto run = runIn(folder, "tdecay_");
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << c.name << ": " << run.err;
        EXPECT_EQ(folder.read("tdecay_.results"), before) << c.name << ": file changed";
    }
}

// The first run already ended at time 1, so continuing to the same final time leaves nothing to
// integrate. This is a warning with exit code 0, not a refusal.
TEST(ImplicitTemplate, ContinuationWithEmptyIntervalWarns) {
    TempFolder folder;
    folder.write("tdecay_.data", kvntest::kDecayData);
    folder.write("tdecay_.sim", decayRun().text());
    ASSERT_EQ(runIn(folder, "tdecay_").exitCode, 0);
    SimParams again = decayRun();
    again.runType = 8 | 1;
    folder.write("tdecay_.sim", again.text());
    auto run = runIn(folder, "tdecay_");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err.rfind("\nWarning: continuation run with empty time interval\nstart time = "
                            "1 s\nfinal time = 1 s\n",
                            0),
              0u)
        << run.err;
}

// A dynamic run whose final time is its start time ends normally with the start record; one
// whose final time lies before the start, or after it by a span too short to integrate, is
// refused before the results file is made. A stabilising run alone does not integrate over
// time, and a continuation run keeps its warning above.
TEST(ImplicitTemplate, FinalTimeAtOrBeforeTheStartTime) {
    // Run type 8 integrates over time, 4 looks for the steady state, and 8 | 4 does the second
    // before the first. That is why x is 1 for a plain dynamic run at its start and 0 once
    // stabilising has taken place. In refused cases x is not looked at.
    struct Case {
        double start, final;
        int runType;
        const char* message; // null: the run ends normally with the one record at the start
        double x;            // x of that record: its initial value, or the steady state 0
    } cases[] = {
        {0.0, -1.0, 8, "\nThe final time -1 is not after the start time 0.\n\n", 0.0},
        {2.0, 2.0, 8, nullptr, 1.0},
        {2.0, 2.0, 8 | 4, nullptr, 0.0},
        {2.0, 1.0, 8 | 4, "\nThe final time 1 is not after the start time 2.\n\n", 0.0},
        {2.0, 1.0, 4, nullptr, 0.0},
        {0.0, 1e-158, 8,
         "\nThe time span from the start time 0 to the final time 1e-158 is too short to "
         "integrate (at least 6.71788e-139).\n\n",
         0.0},
    };
    // Both programs read the same data and must give the same answers, with file names that follow
    // the program's own name.
    for (const char* program : {"tdecay_", "tdecayk_"}) {
        for (const auto& c : cases) {
            // Names the failing case in the test output. to_string prints six decimals, so the
            // final time 1e-158 appears there as 0.000000.
            SCOPED_TRACE(std::string(program) + " " + std::to_string(c.start) + " " +
                         std::to_string(c.final) + " " + std::to_string(c.runType));
            // A fresh folder for each case matters for the last check, since a results file left
            // by an earlier case would look like one made by a refused run.
            TempFolder folder;
            SimParams sim = decayRun();
            sim.startTime = c.start;
            sim.finalTime = c.final;
            sim.runType = c.runType;
            folder.write(std::string(program) + ".data", kvntest::kDecayData);
            folder.write(std::string(program) + ".sim", sim.text());
            auto run = runIn(folder, program);
            if (!c.message) {
                ASSERT_EQ(run.exitCode, 0) << run.err;
                auto file = results(folder, std::string(program) + ".results", kDecayVars);
                ASSERT_EQ(file.recordCount, 1);
                EXPECT_EQ(file.records[0][0], c.start);
                EXPECT_NEAR(file.records[0][1], c.x, 1e-6);
                EXPECT_DOUBLE_EQ(file.records[0][2], -2.0 * file.records[0][1]);
                // The checks below apply to refused runs.
                continue;
            }
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
            // The refusal has to come before the results file is created, so that a mistyped final
            // time cannot cost the user an earlier file.
            EXPECT_FALSE(
                std::filesystem::exists(folder.path() / (std::string(program) + ".results")));
        }
    }
}

// Output files are made anew: a link standing where one goes is replaced, never written
// through.
TEST(ImplicitTemplate, OutputFilesReplaceLinksInTheirPlace) {
    TempFolder folder;
    folder.write("tdecay_.data", kvntest::kDecayData);
    folder.write("tdecay_.sim", decayRun().text());
    for (const char* name : {"tdecay_.results", "tdecay_.err"}) {
        const std::string victim = std::string(name) + ".victim";
        folder.write(victim, "keep\n");
        // The link target is a bare name, which resolves against the folder holding the link, so
        // it points to the victim file written just above.
        std::filesystem::create_symlink(victim, folder.path() / name);
    }
    auto run = runIn(folder, "tdecay_");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* name : {"tdecay_.results", "tdecay_.err"}) {
        // Both checks are needed: is_regular_file follows links and would also be true for a link
        // to the victim, while is_symlink looks at the entry itself.
        EXPECT_FALSE(std::filesystem::is_symlink(folder.path() / name)) << name;
        EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() / name)) << name;
        EXPECT_EQ(folder.read(std::string(name) + ".victim"), "keep\n") << name;
    }
    EXPECT_EQ(results(folder, "tdecay_.results", kDecayVars).recordCount, 5);
}

// The model sets a discontinuity flag outside the accepted values, and the run must end with exit
// code 1. The old value is left out of the comparison.
TEST(ImplicitTemplate, InvalidSubmodelFlagEndsTheRun) {
    TempFolder folder;
    folder.write("tbadflag_.sim", decayRun().text());
    auto run = runIn(folder, "tbadflag_");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Submodel has set discontinuity flag to incorrect value 9\nOld value "
                           "was "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("Terminating program\n\n"), std::string::npos);
}

TEST(ImplicitTemplate, DiscontinuitiesAreCountedAndRecorded) {
    TempFolder folder;
    SimParams sim;
    sim.finalTime = 2.0;
    sim.interval = 0.5;
    sim.statistics = 1;
    sim.outputAtDiscontinuities = 1;
    folder.write("tevents_.sim", sim.text());
    auto run = runIn(folder, "tevents_");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The count is compared exactly, while the lines below require one event from each submodel
    // without fixing its time, which depends on how closely the integrator locates it.
    EXPECT_NE(run.out.find("Discontinuities processed          2\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("TSTEP instance 1 discontinuity at "), std::string::npos);
    EXPECT_NE(run.out.find("TLIMIT instance 1 discontinuity at "), std::string::npos);
}

TEST(ImplicitTemplate, UserStopEndsWithCodeTwoAndAConsistentFile) {
    TempFolder folder;
    SimParams sim;
    // A span of 1e9 at steps of 1e-3 would need about 1e12 outputs, so the run is still going when
    // the signal arrives.
    sim.finalTime = 1e9;
    sim.interval = 1e-3;
    folder.write("tdecay_.data", kvntest::kDecayData);
    folder.write("tdecay_.sim", sim.text());
    // Saves variables 0 and 2, which makes this a partial file. A stopped run then has to write
    // the trailing full record too, as the size check at the end requires.
    folder.write("tdecay_.ssf", "1\n0\n1\n0\n");
    kvntest::ProgramRun run;
    run.program = (kvntest::programsFolder() / "tdecay_").string();
    run.folder = folder.path();
    run.argv0 = "tdecay_";
    // The results file exists once the stop handler is installed and the run is under way,
    // however slow the machine.
    auto resultsFile = folder.path() / "tdecay_.results";
    // Waits at most 3000 times 10 ms, about 30 seconds, for the file and then sends the signal in
    // either case, so a model that fails to start cannot block the test forever.
    run.whileRunning = [resultsFile](int pid) {
        for (int wait = 0; wait < 3000 && !std::filesystem::exists(resultsFile); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(pid, SIGINT);
    };
    auto result = kvntest::runProgram(run);
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find("Simulation stopped by signal 0\n"), std::string::npos);
    EXPECT_NE(result.err.find("Korvan model tdecay_ did an abnormal exit!\n"), std::string::npos);
    auto file = results(folder, "tdecay_.results", kDecayVars);
    EXPECT_GT(file.recordCount, 0);
    // The extra 40 bytes are the full final record, so an interrupted run closes its file in the
    // same form as a completed partial save.
    EXPECT_EQ(file.fileSize, file.expectedSize + (kDecayVars + 1) * 8);
}

// Covers intervals that would keep the output loop from advancing. Near 4e10 neighbouring doubles
// are about 7.6e-6 apart, so adding 1e-6 rounds back to the same time although the interval is
// positive.
TEST(ImplicitTemplate, IntervalThatDoesNotMoveTimeEndsTheRun) {
    struct Case {
        double start, final, interval;
        const char* message;
    } cases[] = {
        {0.0, 4e10, 0.0,
         "\nIllegal communication interval detected (0).\nValue should be positive.\n"},
        {0.0, 1.0, -0.1,
         "\nIllegal communication interval detected (-0.1).\nValue should be positive.\n"},
        {4e10, 4e10 + 1e3, 1e-6,
         "\n\nThe communication interval 1e-06 no longer moves the output time 4e+10.\n\n"},
    };
    for (const char* program : {"tdecay_", "tdecayk_"}) {
        for (const auto& c : cases) {
            TempFolder folder;
            SimParams sim;
            sim.startTime = c.start;
            sim.finalTime = c.final;
            sim.interval = c.interval;
            folder.write(std::string(program) + ".data", kvntest::kDecayData);
            folder.write(std::string(program) + ".sim", sim.text());
            auto result = runIn(folder, program);
            // An output loop that does not advance shows up as a timeout, so this is checked
            // before the exit code and the files.
            ASSERT_FALSE(result.timedOut) << program << " " << c.message;
            EXPECT_EQ(result.exitCode, 1) << program;
            EXPECT_NE(result.err.find(c.message), std::string::npos)
                << program << ": " << result.err;
            auto file = results(folder, std::string(program) + ".results", kDecayVars);
            // The start record is written before the interval is refused, so the file must hold
            // exactly that one and still have a consistent size.
            EXPECT_EQ(file.recordCount, 1) << "the record at the start time";
            EXPECT_EQ(file.fileSize, file.expectedSize);
        }
    }
}

// Lets a long run hit a limit on file size. The run must report the failed write itself and leave
// a file made of whole records.
TEST(ImplicitTemplate, FileSizeLimitEndsTheRunWithAConsistentFile) {
    TempFolder folder;
    SimParams sim;
    sim.finalTime = 1e9;
    sim.interval = 1e-3;
    sim.monitorMode = 2;
    folder.write("tdecay_.data", kvntest::kDecayData);
    folder.write("tdecay_.sim", sim.text());
    auto run = kvntest::modelProgram(folder.path(), "tdecay_");
    // With an 8-byte header and 40-byte records, 499 records take 19968 bytes and the next would
    // pass 20000. The limit thus falls inside a record, and a partly written one must not remain.
    run.fileSizeLimit = 20000;
    auto result = kvntest::runProgram(run);
    // On POSIX systems exceeding the size limit raises SIGXFSZ, which ends a process by default.
    // The model must instead see the write fail and exit by itself.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("Cannot write to file `tdecay_.results'\n"), std::string::npos)
        << result.err;
    auto file = results(folder, "tdecay_.results", kDecayVars);
    EXPECT_GT(file.recordCount, 100);
    EXPECT_EQ(file.fileSize, file.expectedSize);
    EXPECT_LE(file.fileSize, 20000);
}

TEST(ImplicitTemplate, PreviousResultsWithTheMostNegativeCountAreRefused) {
    // Bit 1 continues the previous run and bit 2 starts from its final values. Both read the old
    // header, and they differ in the last line of the message.
    for (int runType : {8 | 1, 8 | 2}) {
        TempFolder folder;
        folder.write("tdecay_.data", kvntest::kDecayData);
        folder.write("tdecay_.sim", [&] {
            SimParams sim = decayRun();
            sim.runType = runType;
            return sim.text();
        }());
        // The magnitude of INT32_MIN does not fit in an int32_t, so a reader that negates the
        // negative count of a partial file would overflow on it. The file is these eight bytes and
        // nothing more.
        const int32_t header[2] = {1, INT32_MIN};
        folder.write("tdecay_.results", std::string(reinterpret_cast<const char*>(header), 8));
        auto run = runIn(folder, "tdecay_");
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.rfind(std::string("\nNumber of variables to be saved has changed,\n") +
                                    (runType & 1 ? "cannot perform continuation run.\n"
                                                 : "cannot use old final values.\n"),
                                0),
                  0u)
            << run.err;
    }
}

TEST(ImplicitTemplate, FolderWhereTheResultsFileGoesIsLeftAlone) {
    // Both states matter because the usual remove calls delete an empty folder but fail on one
    // with contents. Clearing the way for a new results file must not take the empty folder with
    // it.
    for (bool empty : {true, false}) {
        TempFolder folder;
        folder.write("tdecay_.data", kvntest::kDecayData);
        folder.write("tdecay_.sim", decayRun().text());
        std::filesystem::create_directory(folder.path() / "tdecay_.results");
        if (!empty) folder.write("tdecay_.results/keep", "kept\n");
        auto run = runIn(folder, "tdecay_");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("Cannot open results file `tdecay_.results'\n"), std::string::npos)
            << run.err;
        EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "tdecay_.results"));
        // The inner file exists just when it was put there, so the contents must survive as well
        // as the folder.
        EXPECT_EQ(std::filesystem::exists(folder.path() / "tdecay_.results" / "keep"), !empty);
    }
}

// Opened as a stream a folder reads as an empty file. One where an optional file belongs is
// reported, and the run goes on as without the file.
TEST(ImplicitTemplate, AFolderWhereAnOptionalFileBelongsIsReported) {
    struct Case {
        const char* file;
        const char* message;
    } cases[] = {
        {"tdecay_.gp", "\nFile tdecay_.gp is a folder, not a global-parameter file; it is not "
                       "read.\n"},
        {"tdecay_.gp2", "\nFile tdecay_.gp2 is a folder, not a global-parameter file; it is not "
                        "read.\n"},
        {"tdecay_.err", "\nFile tdecay_.err is a folder; the controlled-step counts are not "
                        "written.\n"},
        {"tdecay_.ssf", "\nFile tdecay_.ssf is a folder, not a saved-variable list; every "
                        "variable is saved.\n"},
        {"tdecay_.state", "\nFile tdecay_.state is a folder, not a state-title file.\n"},
        {"tdecay_.la", "Can't read linear analysis file\nFile tdecay_.la is a folder.\n"},
        {"tdecay_.lock", "Unable to open file tdecay_.lock\nFile tdecay_.lock is a folder.\n"},
    };
    // Each file is replaced by a folder in turn. The run must still finish with full results, so
    // the folder costs no more than the optional file it stands for.
    for (const auto& c : cases) {
        TempFolder folder;
        SimParams sim = decayRun();
        sim.statistics = 1;
        folder.write("tdecay_.data", kvntest::kDecayData);
        folder.write("tdecay_.sim", sim.text());
        std::filesystem::create_directory(folder.path() / c.file);
        auto run = runIn(folder, "tdecay_");
        EXPECT_EQ(run.exitCode, 0) << c.file << ": " << run.err;
        size_t at = run.err.find(c.message);
        EXPECT_NE(at, std::string::npos) << c.file << ": " << run.err;
        // Searches again from just past the first match to catch a second report. If the first
        // search found nothing, at + 1 wraps to 0 and this search fails to match as well.
        EXPECT_EQ(run.err.find(c.message, at + 1), std::string::npos) << "reported once";
        EXPECT_TRUE(std::filesystem::is_directory(folder.path() / c.file));
        auto file = results(folder, "tdecay_.results", kDecayVars);
        // A full header shows that an unreadable saved-variable list falls back to saving all
        // variables, not to saving none.
        EXPECT_EQ(file.header, kDecayVars) << "every variable saved";
        ASSERT_EQ(file.recordCount, 5);
        EXPECT_NEAR(file.records.back()[1], std::exp(-2.0), 1e-5) << c.file;
    }
}

TEST(ImplicitTemplate, BatchSuffixWithAPathSeparatorIsRefused) {
    // The suffix becomes part of file names, so a separator could lead to another folder. The
    // three values try a parent folder, a subfolder and an absolute path.
    for (const char* suffix : {"../7", "a/b", "/tmp/x"}) {
        TempFolder folder;
        folder.write("tdecay_.data", kvntest::kDecayData);
        folder.write("tdecay_.sim", decayRun().text());
        auto run = runIn(folder, "tdecay_", {"-batch", suffix});
        EXPECT_EQ(run.exitCode, 1) << suffix;
        EXPECT_EQ(run.err.rfind("Batch run has invalid extension. \nThe suffix '" +
                                    std::string(suffix) + "' holds a path separator.\n",
                                0),
                  0u)
            << run.err;
    }
}

// Feeds simulation files that have no usable end: an endless device, 1 MiB of NUL bytes and a
// number of 5001 digits. Reading must stop by itself and report the file as unreadable.
TEST(ImplicitTemplate, SimulationFileWithoutEndIsRefused) {
    struct Case {
        const char* what;
        std::string text; // empty: the file is /dev/zero
    } cases[] = {
        {"endless zeros", ""},
        {"a token of NUL bytes", std::string(1 << 20, '\0')},
        {"an endless number", "0" + std::string(5000, '1')},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        folder.write("tdecay_.data", kvntest::kDecayData);
        // /dev/zero supplies zero bytes without end, which no written file can do, so this case is
        // set up as a link in place of the simulation file.
        if (c.text.empty())
            std::filesystem::create_symlink("/dev/zero", folder.path() / "tdecay_.sim");
        else
            folder.write("tdecay_.sim", c.text);
        auto result = runIn(folder, "tdecay_");
        // A reader that waits for the end of the file or of a token would run until the time
        // limit, so the timeout is checked first.
        ASSERT_FALSE(result.timedOut) << c.what;
        EXPECT_EQ(result.exitCode, 1) << c.what;
        EXPECT_EQ(result.err.rfind("Unable to read file tdecay_.sim\n", 0), 0u)
            << c.what << ": " << result.err;
    }
}

} // namespace
