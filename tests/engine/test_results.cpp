#include "exampleinput.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "resultsreader.h"

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using kvntest::runInChild;
using kvntest::TempFolder;

namespace {

// A two-variable model: variable 0 is the state, variable 1 a value the test sets, which a
// test may make a discrete state, or an implicit variable when the model is bound with two
// states.
double vars[2];
double y[2], yp[2], delta[2], scratch[2];
const int stateSlots[2] = {0, 1};
double discrete[1];
const int discreteSlots[1] = {1};
bool otherIsDiscrete = false;
int raiseOnOutput = 0;

void evaluate(double, double* states, double*, double*, int* flag) {
    vars[0] = states[0];
    if (raiseOnOutput) *flag = KVN_DISCON;
}

void bind(int nstates = 1) {
    KvnModelArrays arrays{};
    arrays.nstates = nstates;
    arrays.nexplicit = 1;
    arrays.nvars = 2;
    arrays.vars = vars;
    arrays.states = y;
    arrays.derivatives = yp;
    arrays.residuals = delta;
    arrays.scratchResiduals = scratch;
    arrays.stateSlots = stateSlots;
    if (otherIsDiscrete) {
        arrays.ndiscrete = 1;
        arrays.discrete = discrete;
        arrays.discreteSlots = discreteSlots;
    }
    arrays.evaluate = evaluate;
    kvnBindModelArrays(&arrays);
}

// Sets up a run in the folder with the given run-type bits; the results file is opened.
void startRun(int runType, double startTime = 0.0, int monitorMode = 2, int nstates = 1) {
    setrunfilenames("m", nullptr);
    setruntype(runType);
    setrunparams(0, 1e-6, 0, 0, 0, 0, runType, monitorMode, 0.1, startTime, 10.0, 1.0);
    bind(nstates);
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

// A state that turns non-finite ends the run before its record, naming the time and the state
// with its title; the records before it stay. A saved value that is not a state is warned of
// once, and the run goes on.
TEST(Results, NonFiniteValuesInARecord) {
    struct Case {
        const char* name;
        double state, derivative, other;
        int exitCode;
        const char* message;
    } cases[] = {
        {"state", NAN, 0.0, 5.0, 1,
         "\nState 1 (position of the mass) is not finite (nan) at time 0.2.\n\n"},
        {"derivative", 1.0, INFINITY, 5.0, 1,
         "\nThe derivative of state 1 (position of the mass) is not finite (inf) at time "
         "0.2.\n\n"},
        {"other variable", 1.0, 0.0, -INFINITY, 0,
         "\nWarning: saved variable 1 is not finite (-inf) at time 0.2.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.write("m.state", "position of the mass\n");
        auto result = runInChild([&] {
            kvntest::InFolder in(folder.path());
            startRun(8);
            output(0.0, 1.0, 5.0);
            output(0.1, 2.0, 5.0);
            yp[0] = c.derivative;
            output(0.2, c.state, c.other);
            output(0.3, c.state, c.other); // the warning is not repeated
            yp[0] = 0.0;
            terminaterun(0);
        });
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
        EXPECT_EQ(result.err.find(c.message, 1), std::string::npos) << result.err;
        EXPECT_NE(result.out.find(c.exitCode ? "did an abnormal exit!" : "terminated normally"),
                  std::string::npos)
            << result.out;
        auto file = readBack(folder);
        ASSERT_EQ(file.recordCount, c.exitCode ? 2 : 4);
        EXPECT_EQ(file.records.back()[0], c.exitCode ? 0.1 : 0.3);
    }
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

// A run of two records in the folder, which a later run may take up.
kvntest::ProcessResult runTwoRecords(const TempFolder& folder) {
    return runInChild([&] {
        kvntest::InFolder in(folder.path());
        startRun(8);
        output(0.0, 1.0, 10.0);
        output(0.5, 2.0, 20.0);
        terminaterun(0);
    });
}

TEST(Results, OldFinalValuesRestartFromTheLastRecord) {
    TempFolder folder;
    folder.write("m.ssf", "1\n0\n");
    auto result = runTwoRecords(folder);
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

// The sample clocks start at the run's start in a first run and in a run from old final
// values that starts at another time than its record's (0.5 s); they go on from the record in a
// continuation and in a run from old final values at the record's time.
TEST(Results, ARunFromOldFinalValuesAwayFromItsRecordStartsItsClocksAtItsStart) {
    struct Case {
        int runType;
        double start;
        bool previousFile;
        int clocksStartAtStart;
    } cases[] = {
        {8, 0.0, true, 1},         {8 | 2, 0.0, true, 1},     {8 | 2, 0.7, true, 1},
        {8 | 2, 0.5, true, 0},     {8 | 1, 0.0, true, 0},     {8 | 2, 0.0, false, 1},
        {8 | 2 | 4, 0.5, true, 0}, {8 | 2 | 4, 0.0, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.runType << " at " << c.start);
        TempFolder folder;
        if (c.previousFile) {
            ASSERT_EQ(runTwoRecords(folder).exitCode, 0);
        }
        auto result = runInChild([&] {
            kvntest::InFolder in(folder.path());
            startRun(c.runType, c.start);
            std::printf("%d\n", kvnClocksStartAtStart());
            terminaterun(0);
        });
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out.rfind(std::to_string(c.clocksStartAtStart) + "\n", 0), 0u)
            << result.out;
    }

    // Setting a new run type in the same process after such a run (at 0.7 s, from the record at
    // 0.5 s) drops its mark: until the new run's own record is read, the clocks follow the new
    // run type alone (as the submodels' checks, which come before the record, see them), and
    // after it that record's time decides.
    struct Next {
        int runType;
        double start;
        const char* out; // the clocks' start on the new run type, then after its record
    } nexts[] = {
        {8 | 2, 0.5, "0 0\n"}, {8 | 2 | 4, 0.5, "0 0\n"}, {8 | 2, 0.7, "0 1\n"},
        {8 | 1, 0.0, "0 0\n"}, {8, 0.0, "1 1\n"},
    };
    for (const auto& n : nexts) {
        SCOPED_TRACE(testing::Message() << "after a run away: " << n.runType << " at " << n.start);
        TempFolder folder;
        ASSERT_EQ(runTwoRecords(folder).exitCode, 0);
        auto result = runInChild([&] {
            kvntest::InFolder in(folder.path());
            // The first run writes no file of its own, so that the next reads the same record.
            kvnSetNoOutput(1);
            startRun(8 | 2, 0.7);
            if (kvnClocksStartAtStart() != 1) _exit(3);
            kvnSetNoOutput(0);
            setruntype(n.runType);
            std::printf("%d ", kvnClocksStartAtStart());
            startRun(n.runType, n.start);
            std::printf("%d\n", kvnClocksStartAtStart());
            terminaterun(0);
        });
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out.rfind(n.out, 0), 0u) << result.out;
    }
}

// An implicit variable starts from the last record as the states do, in a continuation and
// from old final values alike: the record's value is consistent with the states, where the
// data file's may leave the model without a value to start from (a DC link at 0 V).
TEST(Results, ThePreviousRunsImplicitVariablesStartFromItsLastRecord) {
    for (int runType : {8 | 1, 8 | 2}) {
        SCOPED_TRACE(runType);
        TempFolder folder;
        ASSERT_EQ(runTwoRecords(folder).exitCode, 0);
        auto result = runInChild([&] {
            kvntest::InFolder in(folder.path());
            y[1] = -1.0;
            startRun(runType, 0.0, 2, 2);
            std::printf("%g %g\n", y[0], y[1]);
            terminaterun(0);
        });
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out.rfind("2 20\n", 0), 0u) << result.out;
    }
    // One that is not finite there is refused, as a state is.
    TempFolder folder;
    auto result = runInChild([&] {
        kvntest::InFolder in(folder.path());
        startRun(8);
        output(0.0, 1.0, std::nan(""));
        terminaterun(0);
    });
    ASSERT_EQ(result.exitCode, 0) << result.err;
    result = runInChild([&] {
        kvntest::InFolder in(folder.path());
        startRun(8 | 1, 0.0, 2, 2);
        terminaterun(0);
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("\nState 2 is not finite (nan) in the last record of the previous "
                              "results file m.results,\ncannot perform continuation run.\n"),
              std::string::npos)
        << result.err;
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

// A continuation run or a run from old final values whose previous results file is missing or
// cannot be used says so once, naming the file, and starts from the data file's values (its
// option dropped); a continuation whose file is short stays refused. A usable file is used
// without a word.
TEST(Results, APreviousResultsFileThatCannotBeUsedIsSaid) {
    const std::string continuation = "\nWarning: no usable previous results file `m.results': "
                                     "the continuation run starts from the data file's values.\n";
    const std::string oldValues = "\nWarning: no usable previous results file `m.results': the "
                                  "run starts from the data file's values, not from old final "
                                  "values.\n";
    const auto ended = [](const std::string& messages) {
        return messages + "Korvan model m did an abnormal exit!\n";
    };
    enum class Previous { kNone, kUsable, kShort, kFolder, kLoop };
    struct Case {
        const char* what;
        Previous previous;
        int runType;
        int exitCode;
        std::string out; // the start of standard output: the two options and the state
        std::string err;
    } cases[] = {
        {"continuation, no file", Previous::kNone, 8 | 1, 0, "0 0 5\n", continuation},
        {"old final values, no file", Previous::kNone, 8 | 2, 0, "0 0 5\n", oldValues},
        {"stabilising continuation, no file", Previous::kNone, 4 | 1, 0, "0 0 5\n", continuation},
        {"old final values, a file cut inside its last record", Previous::kShort, 8 | 2, 0,
         "0 0 5\n", oldValues},
        {"continuation, a folder in the file's place", Previous::kFolder, 8 | 1, 1, "",
         ended(continuation + "Cannot open results file `m.results'\n")},
        {"old final values, a folder in the file's place", Previous::kFolder, 8 | 2, 1, "",
         ended(oldValues + "Cannot open results file `m.results'\n")},
        {"continuation, a usable file", Previous::kUsable, 8 | 1, 0, "1 0 2\n", ""},
        {"old final values, a usable file", Previous::kUsable, 8 | 2, 0, "0 1 2\n", ""},
        {"continuation, a file cut inside its last record", Previous::kShort, 8 | 1, 1, "",
         ended("\nThe previous results file m.results is short or damaged,"
               "\ncannot perform continuation run.\n")},
        {"continuation, a link to itself", Previous::kLoop, 8 | 1, 0, "0 0 5\n", continuation},
        {"old final values, a link to itself", Previous::kLoop, 8 | 2, 0, "0 0 5\n", oldValues},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        if (c.previous == Previous::kFolder) {
            std::filesystem::create_directory(folder.path() / "m.results");
        } else if (c.previous == Previous::kLoop) {
            std::filesystem::create_symlink("m.results", folder.path() / "m.results");
        } else if (c.previous != Previous::kNone) {
            ASSERT_EQ(runTwoRecords(folder).exitCode, 0) << c.what;
        }
        if (c.previous == Previous::kShort)
            std::filesystem::resize_file(folder.path() / "m.results", 8 + 2 * 3 * 8 - 1);
        auto result = runInChild([&] {
            kvntest::InFolder in(folder.path());
            y[0] = 5.0;
            startRun(c.runType);
            std::printf("%d %d %g\n", isconrun(), isusefinval(), y[0]);
            terminaterun(0);
        });
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(result.out.rfind(c.out, 0), 0u) << c.what << "\n" << result.out;
        EXPECT_EQ(result.err, c.err) << c.what;
    }
}

// Bytes of the values, little-endian as the results file holds them.
template <typename T> std::string bytesOf(std::initializer_list<T> values) {
    std::string bytes;
    for (T value : values) bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    return bytes;
}

// A previous results file that cannot be used for the run is refused with exit code 1, naming
// the file, and left as it was: an empty file and one cut inside its header say so; the older
// refusals keep their words, a line that names the file and its fault after them (another
// number of saved variables before a count of no record: the file is another program's); the
// last record's time, or a state there (explicit or discrete: the ones the last record sets),
// that is not finite is named with its value, the time where both are. The rest of a file is
// taken as it stands, a value that is not finite elsewhere included.
TEST(Results, APreviousResultsFileThatCannotBeUsedIsRefusedNamingIt) {
    const std::string changed = "\nNumber of variables to be saved has changed,\n%s";
    const std::string notTheSame = "\nVariables to be saved are not the same as in the\n"
                                   "previous run: %s";
    const std::string notFinite = "is not finite (%s) in the last record of the previous results "
                                  "file m.results,\n%s";
    const std::string record = bytesOf<double>({0.0, 1.0, 10.0});
    // A file of two records as runTwoRecords writes it, the last one's values given.
    const auto twoRecords = [&](double state, double other, double time = 0.5) {
        return bytesOf<int32_t>({2, 2}) + record + bytesOf<double>({time, state, other});
    };
    struct Case {
        const char* what;
        std::string file;
        const char* ssf;      // null: every variable saved
        bool otherIsDiscrete; // variable 1 is a discrete state
        std::string message;  // with %s for what cannot be done; empty: the file is used
        std::string out;      // of a file that is used: the state and variable 1
    } cases[] = {
        {"empty", "", nullptr, false, "\nThe previous results file m.results is empty,\n%s", ""},
        {"cut inside its header", bytesOf<int32_t>({2}) + "\2", nullptr, false,
         "\nThe previous results file m.results is cut short inside its header,\n%s", ""},
        {"a header of no record", bytesOf<int32_t>({0, 2}), nullptr, false,
         changed + "The previous results file m.results holds no record.\n", ""},
        {"a negative record count", bytesOf<int32_t>({-3, 2}) + record, nullptr, false,
         changed + "The previous results file m.results counts -3 records.\n", ""},
        {"another model's", bytesOf<int32_t>({1, 5}) + bytesOf<double>({0, 1, 2, 3, 4, 5}), nullptr,
         false,
         changed + "The previous results file m.results saves 5 variables where this run saves "
                   "2.\n",
         ""},
        {"another model's of no record", bytesOf<int32_t>({0, 5}), nullptr, false,
         changed + "The previous results file m.results saves 5 variables where this run saves "
                   "2.\n",
         ""},
        {"one that saves no variable",
         bytesOf<int32_t>({1, 0}) + bytesOf<double>({0.5, 0.5, 2.0, 20.0}), nullptr, false,
         changed + "The previous results file m.results saves 0 variables where this run saves "
                   "2.\n",
         ""},
        {"an index the run does not save",
         bytesOf<int32_t>({1, -1, 1}) + bytesOf<double>({0.0, 10.0}) + record, "1\n0\n", false,
         notTheSame + "The previous results file m.results saves variable 1, which this run does "
                      "not save.\n",
         ""},
        {"an index outside the model",
         bytesOf<int32_t>({1, -1, 7}) + bytesOf<double>({0.0, 10.0}) + record, "0\n1\n", false,
         notTheSame + "The previous results file m.results saves variable 7, which this run does "
                      "not save.\n",
         ""},
        {"a state not a number", twoRecords(NAN, 20.0), nullptr, false,
         "\nState 1 (position of the mass) " + kvn::format(notFinite.c_str(), "nan", "%s"), ""},
        {"a state of minus infinity", twoRecords(-INFINITY, 20.0), nullptr, false,
         "\nState 1 (position of the mass) " + kvn::format(notFinite.c_str(), "-inf", "%s"), ""},
        {"a discrete state of infinity", twoRecords(2.0, INFINITY), nullptr, true,
         "\nDiscrete state 1 " + kvn::format(notFinite.c_str(), "inf", "%s"), ""},
        {"the time not a number", twoRecords(2.0, 20.0, NAN), nullptr, false,
         "\nThe time " + kvn::format(notFinite.c_str(), "nan", "%s"), ""},
        {"the time infinity", twoRecords(2.0, 20.0, INFINITY), nullptr, false,
         "\nThe time " + kvn::format(notFinite.c_str(), "inf", "%s"), ""},
        {"the time minus infinity", twoRecords(2.0, 20.0, -INFINITY), nullptr, false,
         "\nThe time " + kvn::format(notFinite.c_str(), "-inf", "%s"), ""},
        {"the time and a state not a number", twoRecords(NAN, 20.0, NAN), nullptr, false,
         "\nThe time " + kvn::format(notFinite.c_str(), "nan", "%s"), ""},
        {"the time infinity and a state minus infinity", twoRecords(-INFINITY, 20.0, INFINITY),
         nullptr, false, "\nThe time " + kvn::format(notFinite.c_str(), "inf", "%s"), ""},
        {"the time minus infinity and a discrete state infinity",
         twoRecords(2.0, INFINITY, -INFINITY), nullptr, true,
         "\nThe time " + kvn::format(notFinite.c_str(), "-inf", "%s"), ""},
        {"a saved variable that is no state", twoRecords(2.0, NAN), nullptr, false, "", "2 nan\n"},
        {"a state not a number in an earlier record",
         bytesOf<int32_t>({2, 2}) + bytesOf<double>({0.0, NAN, 10.0, 0.5, 2.0, 20.0}), nullptr,
         false, "", "2 20\n"},
        {"a partial save whose last full record holds the state",
         bytesOf<int32_t>({1, -1, 1}) + bytesOf<double>({0.5, 20.0, 0.5, 2.0, 20.0}), "0\n1\n",
         false, "", "2 20\n"},
        {"a partial save whose last full record holds a state not a number",
         bytesOf<int32_t>({1, -1, 1}) + bytesOf<double>({0.5, 20.0, 0.5, NAN, 20.0}), "0\n1\n",
         false, "\nState 1 (position of the mass) " + kvn::format(notFinite.c_str(), "nan", "%s"),
         ""},
        {"a partial save whose last full record's time is infinity",
         bytesOf<int32_t>({1, -1, 1}) + bytesOf<double>({INFINITY, 20.0, INFINITY, 2.0, 20.0}),
         "0\n1\n", false, "\nThe time " + kvn::format(notFinite.c_str(), "inf", "%s"), ""},
        {"a partial save whose last full record's time and state are not numbers",
         bytesOf<int32_t>({1, -1, 1}) + bytesOf<double>({NAN, 20.0, NAN, NAN, 20.0}), "0\n1\n",
         false, "\nThe time " + kvn::format(notFinite.c_str(), "nan", "%s"), ""},
    };
    for (const Case& c : cases) {
        for (int runType : {8 | 1, 8 | 2}) {
            const std::string which =
                std::string(c.what) + (runType & 1 ? ", continuation" : ", old final values");
            TempFolder folder;
            folder.write("m.results", c.file);
            folder.write("m.state", "position of the mass\n");
            if (c.ssf) folder.write("m.ssf", c.ssf);
            auto result = runInChild([&] {
                kvntest::InFolder in(folder.path());
                otherIsDiscrete = c.otherIsDiscrete;
                y[0] = 5.0;
                startRun(runType);
                std::printf("%g %g\n", y[0], vars[1]);
                terminaterun(0);
            });
            if (c.message.empty()) {
                EXPECT_EQ(result.exitCode, 0) << which << "\n" << result.err;
                EXPECT_EQ(result.out.rfind(c.out, 0), 0u) << which << "\n" << result.out;
                EXPECT_EQ(result.err, "") << which;
                continue;
            }
            const std::string what = runType & 1 ? "cannot perform continuation run.\n"
                                                 : "cannot use old final values.\n";
            EXPECT_EQ(result.exitCode, 1) << which;
            EXPECT_EQ(result.err, kvn::format(c.message.c_str(), what.c_str()) +
                                      "Korvan model m did an abnormal exit!\n")
                << which;
            EXPECT_EQ(folder.read("m.results"), c.file) << which << ": the file changed";
        }
    }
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

// A byte-order mark at the start of the saved-variable list or the state-title file is read as
// nothing: the first variable is saved and the first state keeps its title.
TEST(Results, RunFilesThatStartWithAByteOrderMarkReadAsWithout) {
    for (const std::string start : {"", "\xEF\xBB\xBF"}) {
        TempFolder folder;
        folder.write("m.ssf", start + "1 RL04 instance 1 speed \n0 RL04 instance 2 torque \n");
        folder.write("m.state", start + "position of the mass\n");
        auto result = runInChild([&] {
            kvntest::InFolder in(folder.path());
            setrunfilenames("m", nullptr);
            bind();
            std::printf("%d saved, torque at %d\n", readssf(), getvarrank("RL04", 2, "torque"));
            PrintStateTitle(stdout, 1);
            printerrcounts();
        });
        EXPECT_EQ(result.exitCode, kvntest::kBodyReturned) << result.err;
        EXPECT_EQ(result.out, "1 saved, torque at 1\n position of the mass\n\n"
                              "State  1 controlled step     0 times\n   position of the mass\n")
            << (start.empty() ? "without a mark" : "after a mark");
        EXPECT_EQ(result.err, "");
    }
}

// A saved-variable list or a state-title file saved as UTF-16 text or with a second byte-order
// mark is refused for its start, the file named: a variable's rank is not found, and a state's
// title is left out, the run statistics saying why. "Unable to open" and "Can't open file" are
// for a file that is not there.
TEST(Results, RunFilesInAFormNoReaderReads) {
    const std::string utf16 = "is UTF-16 text; save it as UTF-8 (or plain ASCII) text.\n";
    const std::string twoMarks = "begins with a second byte-order mark (EF BB BF after the first "
                                 "one); save it as UTF-8 (or plain ASCII) text.\n";
    struct Case {
        std::optional<kvntest::SavedAs> form; // none: no files
        std::string rank, title, statistics;  // standard error of each call
    } cases[] = {
        {kvntest::SavedAs::kUtf16LittleEndian, "\nFile m.ssf " + utf16, "",
         "\nFile m.state " + utf16},
        {kvntest::SavedAs::kUtf16BigEndian, "\nFile m.ssf " + utf16, "", "\nFile m.state " + utf16},
        {kvntest::SavedAs::kWithTwoMarks, "\nFile m.ssf " + twoMarks, "",
         "\nFile m.state " + twoMarks},
        {std::nullopt, "Unable to open 'm.ssf'\n", "Can't open file m.state\n", ""},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        if (c.form) {
            folder.write("m.ssf", kvntest::savedAs(*c.form, "1 RL04 instance 1 speed \n"));
            folder.write("m.state", kvntest::savedAs(*c.form, "position of the mass\n"));
        }
        auto result = runInChild([&] {
            kvntest::InFolder in(folder.path());
            setrunfilenames("m", nullptr);
            bind();
            std::printf("%d|", getvarrank("RL04", 1, "speed"));
            std::fprintf(stderr, "|");
            PrintStateTitle(stdout, 1);
            std::printf("|");
            std::fprintf(stderr, "|");
            printerrcounts();
        });
        const char* which = c.form ? kvntest::nameOf(*c.form) : "no files";
        EXPECT_EQ(result.exitCode, kvntest::kBodyReturned) << which << result.err;
        EXPECT_EQ(result.out, "-1||\nState  1 controlled step     0 times\n") << which;
        EXPECT_EQ(result.err, c.rank + "|" + c.title + "|" + c.statistics) << which;
    }
}

// A state-title file written with CR LF line ends gives the titles of one written with LF:
// in the run statistics (each title with its line feed), in PrintStateTitle and in a message,
// in the tables of both templates. A carriage return inside a title stays.
TEST(Results, StateTitlesDropTheCarriageReturnOfTheirLineEnd) {
    struct Case {
        const char* what;
        std::string titles;
        std::string statistics, printed, message; // what each shows of the first title
    } cases[] = {
        {"LF", "speed of the load\nangle\n", "   speed of the load\n", " speed of the load\n",
         "State 1 (speed of the load) is not finite"},
        {"CR LF", "speed of the load\r\nangle\r\n", "   speed of the load\n",
         " speed of the load\n", "State 1 (speed of the load) is not finite"},
        {"CR LF and a last line without its end", "speed of the load\r\nangle\r",
         "   speed of the load\n", " speed of the load\n",
         "State 1 (speed of the load) is not finite"},
        {"CR inside", "speed\rof the load\r\nangle\r\n", "   speed\rof the load\n",
         " speed\rof the load\n", "State 1 (speed\rof the load) is not finite"},

        // Every carriage return that ends a line goes, a line of one included.
        {"CR CR LF", "speed of the load\r\r\nangle\r\n", "   speed of the load\n",
         " speed of the load\n", "State 1 (speed of the load) is not finite"},
        {"a line of a CR alone", "\r\nangle\r\n", "   \n", " \n", "State 1 is not finite"},
    };
    for (const auto& c : cases) {
        for (bool explicitTable : {false, true}) {
            TempFolder folder;
            folder.write("m.state", c.titles);
            auto result = runInChild([&] {
                kvntest::InFolder in(folder.path());
                setrunfilenames("m", nullptr);
                bind();
                kvnSetExplicitResults(explicitTable ? 1 : 0);
                printerrcounts();
                std::printf("|");
                PrintStateTitle(stdout, 1);
                std::fflush(stdout);
                const double states[1] = {std::nan("")};
                kvnRequireFiniteStates(0.0, states, nullptr);
            });
            const std::string which = std::string(c.what) + (explicitTable ? ", explicit" : "");
            EXPECT_EQ(result.exitCode, 1) << which;
            const std::string out = "\nState  1 controlled step     0 times\n" +
                                    std::string(explicitTable ? " " : "") + c.statistics + "|" +
                                    c.printed;
            EXPECT_EQ(result.out.substr(0, out.size()), out) << which;
            EXPECT_NE(result.err.find(c.message), std::string::npos) << which << result.err;
        }
    }
}

// A saved-variable list or a state-title file that holds a NUL character is no text file,
// and on /dev/zero, an endless run of them, each read of it ends at once. The list is needed
// to write the results, so the run ends; titles only name the states, which go without.
TEST(Results, RunFilesThatHoldANulCharacter) {
    const std::string notText = "\nThe file m.%s holds a NUL character: it is not a text file.\n";
    struct Case {
        const char* what;
        const char* file;    // the extension of the file on /dev/zero, then with a NUL
        std::string withNul; // its text in the second run
        std::function<void()> body;
        int exitCode;
        std::string out, err; // all of standard output (of a body that returns), the start of
                              // standard error
    } cases[] = {
        {"the saved-variable list", "ssf", std::string("1\n\0\n", 4), [] { startRun(8); }, 1, "",
         kvn::format(notText.c_str(), "ssf")},
        {"a variable's rank", "ssf", std::string("1\n\0\n", 4),
         [] { std::printf("%d\n", getvarrank("RL04", 1, "speed")); }, kvntest::kBodyReturned,
         "-1\n", "\nUnable to find rank of variable ' RL04 instance 1 speed '\n"},
        {"the step counts", "state", std::string("x\0y\n", 4), [] { printerrcounts(); },
         kvntest::kBodyReturned, "\nState  1 controlled step     0 times\n\n",
         kvn::format(notText.c_str(), "state")},
        {"a state's title", "state", std::string("x\0y\n", 4), [] { PrintStateTitle(stdout, 1); },
         kvntest::kBodyReturned, "", ""},
        {"a state not finite", "state", std::string("x\0y\n", 4),
         [] {
             const double states[1] = {std::nan("")};
             kvnRequireFiniteStates(0.0, states, nullptr);
         },
         1, "", "\nState 1 is not finite (nan) at time 0.\n"},
    };
    for (const auto& c : cases) {
        for (bool zero : {true, false}) {
            TempFolder folder;
            std::string name = std::string("m.") + c.file;
            if (zero)
                std::filesystem::create_symlink("/dev/zero", folder.path() / name);
            else
                folder.write(name, c.withNul);
            // A read that never ends fails the test when the child's time is up.
            auto result = runInChild(
                [&] {
                    kvntest::InFolder in(folder.path());
                    setrunfilenames("m", nullptr);
                    bind();
                    c.body();
                },
                20);
            std::string which = std::string(c.what) + (zero ? " on /dev/zero" : " with a NUL");
            EXPECT_FALSE(result.timedOut) << which << ": the read did not end";
            EXPECT_EQ(result.exitCode, c.exitCode) << which << result.err;
            if (c.exitCode == kvntest::kBodyReturned) {
                EXPECT_EQ(result.out, c.out) << which;
            }
            EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << which << result.err;
        }
    }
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

// The values of record k of the runs below: times and values whose bytes vary widely.
double recordTime(int k) {
    return 0.01 * k;
}
double recordState(int k) {
    return std::sin(k) * std::pow(10.0, k % 13 - 6);
}
double recordOther(int k) {
    return -0.37 * k + 1e-9 * k * k;
}

void appendBytes(std::string& bytes, const void* data, size_t size) {
    bytes.append(static_cast<const char*>(data), size);
}

// The file a writer without buffering, pacing or partial updates gives for the first count
// records of the model above (every variable saved, or only those in saved): the head, the
// records, and after them the full last record when not every variable is saved.
std::string straightforwardFile(const std::vector<int>& saved, int count) {
    constexpr int kVars = 2;
    bool all = saved.size() == kVars;
    std::string bytes;
    int32_t head[2] = {count, all ? kVars : -static_cast<int32_t>(saved.size())};
    appendBytes(bytes, head, sizeof head);
    if (!all)
        for (int32_t index : saved) appendBytes(bytes, &index, sizeof index);
    for (int k = 0; k < count; ++k) {
        double full[kVars + 1] = {recordTime(k), recordState(k), recordOther(k)};
        appendBytes(bytes, &full[0], 8);
        for (int index : saved) appendBytes(bytes, &full[index + 1], 8);
        if (!all && k == count - 1) appendBytes(bytes, full, sizeof full);
    }
    return bytes;
}

std::string fileBytes(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int32_t countAtHead(const std::string& bytes) {
    int32_t count = -1;
    if (bytes.size() >= sizeof count) std::memcpy(&count, bytes.data(), sizeof count);
    return count;
}

// Stores records first..last-1; after each one the file must be exactly what the
// straightforward writer gives for the records its head counts. Mismatches go to standard
// output.
void storeAndCompare(const std::vector<int>& saved, int first, int last) {
    for (int k = first; k < last; ++k) {
        output(recordTime(k), recordState(k), recordOther(k));
        std::string bytes = fileBytes("m.results");
        int32_t count = countAtHead(bytes);
        if (count < 0 || count > k + 1 || bytes != straightforwardFile(saved, count))
            std::printf("after record %d the file holds %zu bytes counting %d records\n", k,
                        bytes.size(), count);
    }
}

struct WriterCase {
    const char* name;
    const char* saveList; // null: every variable saved
    std::vector<int> saved;
    bool continuation; // the second half of the records comes from a continuation run
};

TEST(Results, FilesAreByteForByteWhatAStraightforwardWriterGives) {
    const WriterCase cases[] = {
        {"every variable saved", nullptr, {0, 1}, false},
        {"one of two saved", "0\n1\n", {1}, false},
        {"nothing saved", "0\n0\n", {}, false},
        {"every variable saved, continued", nullptr, {0, 1}, true},
        {"one of two saved, continued", "1\n0\n", {0}, true},
    };
    constexpr int kRecords = 300; // many writes of the record buffer
    for (const auto& c : cases) {
        TempFolder folder;
        if (c.saveList) folder.write("m.ssf", c.saveList);
        int half = c.continuation ? kRecords / 2 : kRecords;
        auto result = runInChild([&] {
            kvntest::InFolder in(folder.path());
            startRun(8);
            storeAndCompare(c.saved, 0, half);
            terminaterun(0);
        });
        ASSERT_EQ(result.exitCode, 0) << c.name << result.err;
        EXPECT_EQ(result.out.find("after record"), std::string::npos) << c.name << result.out;
        if (c.continuation) {
            result = runInChild([&] {
                kvntest::InFolder in(folder.path());
                startRun(8 | 1);
                storeAndCompare(c.saved, half, kRecords);
                terminaterun(0);
            });
            ASSERT_EQ(result.exitCode, 0) << c.name << result.err;
            EXPECT_EQ(result.out.find("after record"), std::string::npos) << c.name << result.out;
        }
        std::string bytes = fileBytes((folder.path() / "m.results").c_str());
        EXPECT_EQ(countAtHead(bytes), kRecords) << c.name;
        EXPECT_TRUE(bytes == straightforwardFile(c.saved, kRecords)) << c.name;
    }
}

// The read and write system calls the process has made, from the kernel's accounting; false
// when the system does not keep it.
bool ioCounts(long& reads, long& writes) {
    int fd = open("/proc/self/io", O_RDONLY);
    if (fd < 0) return false;
    char text[1024];
    ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0) return false;
    text[length] = '\0';
    const char* r = std::strstr(text, "syscr:");
    const char* w = std::strstr(text, "syscw:");
    return r && w && std::sscanf(r, "syscr: %ld", &reads) == 1 &&
           std::sscanf(w, "syscw: %ld", &writes) == 1;
}

TEST(Results, AWriteOfTheBufferIsOneDataWriteAndOneCountWrite) {
    TempFolder folder;
    auto result = runInChild([&] {
        kvntest::InFolder in(folder.path());
        startRun(8);
        long reads0, writes0, reads1, writes1;
        if (!ioCounts(reads0, writes0) || !ioCounts(reads1, writes1)) {
            std::printf("no accounting");
            return;
        }
        // What one look at the accounting costs by itself.
        const long lookReads = reads1 - reads0, lookWrites = writes1 - writes0;
        int32_t lastCount = 0;
        int writesOfTheBuffer = 0;
        for (int k = 0; k < 300; ++k) {
            ioCounts(reads0, writes0);
            output(recordTime(k), recordState(k), recordOther(k));
            ioCounts(reads1, writes1);
            long reads = reads1 - reads0 - lookReads, writes = writes1 - writes0 - lookWrites;
            int32_t count = countAtHead(fileBytes("m.results"));
            long expectedWrites = count != lastCount ? 2 : 0;
            if (count != lastCount) ++writesOfTheBuffer;
            if (reads != 0 || writes != expectedWrites)
                std::printf("record %d: %ld reads and %ld writes, the count went from %d to %d\n",
                            k, reads, writes, lastCount, count);
            lastCount = count;
        }
        if (writesOfTheBuffer < 10) std::printf("only %d writes of the buffer", writesOfTheBuffer);
    });
    ASSERT_EQ(result.exitCode, kvntest::kBodyReturned) << result.err;
    if (result.out == "no accounting") GTEST_SKIP() << "the system keeps no I/O accounting";
    EXPECT_EQ(result.out, "");
}

TEST(Results, AFullDiskEndsTheRunWithTheCountedRecordsIntact) {
    TempFolder folder;
    // Room for the head and 100 records of three doubles: a write of the buffer (28 records
    // at most) is cut short.
    constexpr rlim_t kRoom = 8 + 100 * 24;
    auto result = runInChild([&] {
        kvntest::InFolder in(folder.path());
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = kRoom;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        startRun(8);
        for (int k = 0; k < 300; ++k) output(recordTime(k), recordState(k), recordOther(k));
        terminaterun(0);
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("Cannot write to file `m.results'\n", 0), 0u) << result.err;
    // The write that was cut short is cut back off: the file holds exactly the records its
    // head counts, those written whole before it.
    std::string bytes = fileBytes((folder.path() / "m.results").c_str());
    EXPECT_LT(bytes.size(), kRoom);
    int32_t count = countAtHead(bytes);
    EXPECT_GT(count, 0);
    EXPECT_LE(count, 100);
    EXPECT_EQ(bytes, straightforwardFile({0, 1}, count));
}

// Sorts of time that printf's %g writes in every form it has.
std::vector<double> monitorTimes() {
    std::vector<double> times = {
        0.0, -0.0,  1e-5,   1e-4,  0.1,     0.25,   123456,  1234565,  1234575,   999999.5,
        1e6, -3.75, 2.5e-7, 1e300, -1e-300, 5e-324, 1.7e308, HUGE_VAL, -HUGE_VAL, std::nan("")};
    std::mt19937_64 random(7);
    for (int k = 0; k < 2000; ++k) {
        uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        times.push_back(value);
        times.push_back(k * 1e-3);
        times.push_back(std::ldexp(static_cast<double>(random() >> 11), -int(random() % 60)));
    }
    return times;
}

TEST(Results, TimeLinesReadAsPrintfWritesThem) {
    TempFolder folder;
    const std::vector<double> times = monitorTimes();
    auto result = runInChild([&] {
        kvntest::InFolder in(folder.path());
        startRun(8, 0.0, 0);
        for (double t : times) storeresults(t);
    });
    ASSERT_EQ(result.exitCode, kvntest::kBodyReturned) << result.err;
    size_t at = 0;
    for (double t : times) {
        char line[64];
        int length = std::snprintf(line, sizeof line, "Time = %g\n", t);
        ASSERT_EQ(result.out.compare(at, length, line), 0)
            << "for " << t << " at " << at << ": " << result.out.substr(at, length);
        at += length;
    }
    EXPECT_EQ(at, result.out.size());
}

} // namespace
