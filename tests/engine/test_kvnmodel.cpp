// The evaluation protocol of generated models (held phase in columns, perturbation hook, copy
// order) and their parameter reader: the data file, instance by instance, then the
// simulation-parameter file; in process and in whole runs of the test models.
#include "chainmodel.h"
#include "decaymodel.h"
#include "engine/dlimit.h"
#include "engine/kvnmodel.h"
#include "kvntest.h"
#include "kvnutils.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using kvntest::SimParams;
using kvntest::TempFolder;

class ModelParameters : public kvntest::RuntimeTest {
  protected:
    void SetUp() override { setrunfilenames("tread", nullptr); }

    void read(const kvn::InstanceValues* instances, int count) {
        kvn::readModelParameters(instances, count, y, run, &absoluteTolerance, &relativeTolerance,
                                 &startTime, &finalTime, &interval, &outputAtDiscontinuities,
                                 &statistics, &unused, &maximumStep);
    }

    TempFolder folder;
    kvntest::InFolder here{folder.path()};
    KvnRunVariables run{};
    double y[4] = {};
    double absoluteTolerance = 0, relativeTolerance = 0, startTime = 0, finalTime = 0;
    double interval = 0, maximumStep = 0;
    int outputAtDiscontinuities = 0, statistics = 0, unused = -1;
};

TEST_F(ModelParameters, EveryInstanceInTheGeneratedOrderThenTheSimulationFile) {
    folder.write("tread.gp", "real parameters\nlength x 0.5 0 0 m t\n"
                             "text parameters\nmap x efficiency.txt t\n");
    folder.write("tread.data", "2*length\n3.7\n"
                               "map\n"
                               "\n"
                               "10\n20\n"
                               "-1\n"
                               "5\n");
    SimParams sim;
    sim.finalTime = 4.0;
    sim.statistics = 1;
    folder.write("tread.sim", sim.text());
    double reals[1] = {};
    int integers[1] = {};
    char* texts[2] = {nullptr, nullptr};
    double discrete = 0.0, slot = 0.0;
    double* const slots[] = {&discrete};
    double* const constant[] = {&slot};
    const int states[] = {3, 1};
    const kvn::InstanceValues instances[] = {
        {"FIRST", 1, reals, 1, integers, 1, texts, 2, states, 2, slots, 1},
        {"FIRST", 2, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0},
        {"SECOND", 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, constant, 1},
    };
    read(instances, 3);
    EXPECT_EQ(reals[0], 1.0);
    EXPECT_EQ(integers[0], 3);
    EXPECT_EQ(y[3], 10.0);
    EXPECT_EQ(y[1], 20.0);
    EXPECT_STREQ(texts[0], "efficiency.txt");
    EXPECT_STREQ(texts[1], "");
    EXPECT_EQ(discrete, -1.0);
    EXPECT_EQ(slot, 5.0);
    EXPECT_EQ(finalTime, 4.0);
    EXPECT_EQ(statistics, 1);
    EXPECT_EQ(unused, 0);
    for (char* text : texts) std::free(text);
}

TEST_F(ModelParameters, AShortDataFileNamesTheInstance) {
    folder.write("tread.data", "1\n2\n");
    folder.write("tread.sim", SimParams().text());
    auto result = kvntest::runInChild([&] {
        double reals[2];
        const kvn::InstanceValues instances[] = {
            {"FIRST", 1, reals, 2, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0},
            {"SECOND", 7, reals, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0},
        };
        read(instances, 2);
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("Unable to read file tread.data.\nCheck parameters of SECOND "
                               "instance 7\n",
                               0),
              0u)
        << result.err;
}

SimParams decayRun() {
    SimParams sim;
    sim.finalTime = 1.0;
    sim.interval = 0.25;
    return sim;
}

TEST(ModelPrograms, TheDecayRateIsAGlobalParameter) {
    struct Case {
        std::vector<std::string> arguments;
        std::string suffix;
    } cases[] = {{{}, ""}, {{"-batch", "3"}, ".3"}};
    for (const auto& c : cases) {
        TempFolder folder;
        folder.write("tdecay_.sim", decayRun().text());
        folder.write("tdecay_.gp" + c.suffix, "real parameters\nhalf x 1 0 0 u t\n");
        folder.write("tdecay_.gp2" + c.suffix, "real parameters\nrate x 4*half 0 0 u t\n"
                                               "half x 7 0 0 u t\n");
        folder.write("tdecay_.data" + c.suffix, "rate/2\n  half \n");
        auto run = kvntest::runModel(folder.path(), "tdecay_", c.arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        auto file = kvntest::readResults(folder.path(), "tdecay_.results" + c.suffix, 4);
        ASSERT_EQ(file.recordCount, 5);
        for (const auto& record : file.records) {
            EXPECT_EQ(record[3], 2.0);
            EXPECT_NEAR(record[1], std::exp(-2.0 * record[0]), 1e-5) << record[0];
        }
    }
}

// The reader's message names the instance; the line after it says where in the file the
// read failed, what it found and which value belongs there, and the counts of lines when a
// line is missing or one too many.
TEST(ModelPrograms, DataFilesThatCannotBeRead) {
    struct Case {
        const char* program;
        const char* data; // null: no data file; empty: a folder in its place
        std::string err;  // the start of standard error
    } cases[] = {
        {"tdecay_", nullptr, "Unable to open file tdecay_.data\n"},
        {"tdecay_", "", "Unable to open file tdecay_.data\nFile tdecay_.data is a folder.\n"},
        {"tdecay_", "2\n",
         "Unable to read file tdecay_.data.\nCheck parameters of TDECAY instance 1\n"
         "The file ends after line 1, where start value 1 of TDECAY instance 1 belongs; the model "
         "reads 2 lines.\n"},
        {"tdecay_", "2\n\n",
         "\n\nThere is no string.\n\n\nUnable to interpret the value for expression ''.\n"
         "Unable to read file tdecay_.data.\nCheck parameters of TDECAY instance 1\n"
         "Line 2 holds nothing where start value 1 of TDECAY instance 1 belongs.\n"},
        {"tdecay_", "sqrt(-4)\n1\n",
         "\n\nExpression evaluation error : unable to compute sqrt(-4.000000)\n"
         "\nUnable to interpret the value for expression 'sqrt(-4)'.\n"
         "Unable to read file tdecay_.data.\nCheck parameters of TDECAY instance 1\n"
         "Line 1 holds 'sqrt(-4)' where real parameter 1 of TDECAY instance 1 belongs.\n"},
        {"tchain_", "1\nstep\n0\n0\n",
         "Unable to read file tchain_.data.\nCheck parameters of TLAG instance 3\n"
         "The file ends after line 4, where value 1 after the parameters of TLAG instance 3 "
         "belongs; the model reads 6 lines.\n"},
        {"tchain2_", "1\nstep\n0\n0\n0\n",
         "Unable to read file tchain2_.data.\nCheck parameters of TLAG instance 4\n"
         "The file ends after line 5, where value 1 after the parameters of TLAG instance 4 "
         "belongs; the model reads 6 lines.\n"},
        {"tchain_", "1\n",
         "Unable to read file tchain_.data.\nCheck parameters of TLAG instance 1\n"
         "The file ends after line 1, where text 1 of TLAG instance 1 belongs; the model reads 6 "
         "lines.\n"},
        // The first line deleted: the text is read where the input level belongs, and the
        // counts show the missing line.
        {"tchain_", "step\n0\n0\n0\n0\n",
         "\n\nCannot extract a valid token from the string\nstep\n^\n\n\n"
         "Unable to interpret the value for expression 'step'.\n"
         "Unable to read file tchain_.data.\nCheck parameters of TLAG instance 1\n"
         "Line 1 holds 'step' where real parameter 1 of TLAG instance 1 belongs; the file has 5 "
         "lines, the model reads 6.\n"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        folder.write(std::string(c.program) + ".sim", decayRun().text());
        std::string data = std::string(c.program) + ".data";
        if (c.data && !*c.data)
            std::filesystem::create_directory(folder.path() / data);
        else if (c.data)
            folder.write(data, c.data);
        auto run = kvntest::runModel(folder.path(), c.program);
        EXPECT_EQ(run.exitCode, 1) << c.program << " " << (c.data ? c.data : "(none)");
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
        EXPECT_NE(
            run.err.find(std::string("Korvan model ") + c.program + " did an abnormal exit!\n"),
            std::string::npos);
    }
}

// A suffix is refused before anything is read, in the start-up both templates share; the
// closing line names the program all the same, on both streams.
TEST(ModelPrograms, ARefusedSuffixEndsWithTheProgramsName) {
    for (const char* program : {"tdecay_", "tchain_", "tchain2_"}) {
        for (const char* suffix : {"a/b", "/"}) {
            TempFolder folder;
            auto run = kvntest::runModel(folder.path(), program, {"-batch", suffix});
            const std::string closing =
                std::string("Korvan model ") + program + " did an abnormal exit!\n";
            EXPECT_EQ(run.exitCode, 1) << program << " " << suffix;
            EXPECT_EQ(run.err, std::string("Batch run has invalid extension. \nThe suffix '") +
                                   suffix + "' holds a path separator.\n" + closing);
            ASSERT_GE(run.out.size(), closing.size()) << program;
            EXPECT_EQ(run.out.substr(run.out.size() - closing.size()), closing) << run.out;
            EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << program;
        }
    }
}

// A data file that holds a NUL character is no text file: the run ends at that line, where a
// data file on /dev/zero, an endless run of them, was read for ever.
TEST(ModelPrograms, ADataFileThatIsNoTextFileEndsTheRunAtOnce) {
    const std::string notText =
        "\nA value line holds a NUL character: the file is not a text file.\n";
    struct Case {
        const char* program;
        std::string data; // empty: a link to /dev/zero
        std::string err;  // the start of standard error
    } cases[] = {
        {"tdecay_", "",
         notText + "Unable to read file tdecay_.data.\nCheck parameters of TDECAY instance 1\n"
                   "Line 1 holds a NUL character where real parameter 1 of TDECAY instance 1 "
                   "belongs.\n"},
        {"tdecay_", std::string("2\n\0\n", 4),
         notText + "Unable to read file tdecay_.data.\nCheck parameters of TDECAY instance 1\n"
                   "Line 2 holds a NUL character where start value 1 of TDECAY instance 1 "
                   "belongs.\n"},
        {"tchain_", std::string("1\n\0step\n0\n0\n0\n0\n", 16),
         notText + "Unable to read file tchain_.data.\nCheck parameters of TLAG instance 1\n"
                   "Line 2 holds a NUL character where text 1 of TLAG instance 1 belongs.\n"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        folder.write(std::string(c.program) + ".sim", decayRun().text());
        std::string data = std::string(c.program) + ".data";
        if (c.data.empty())
            std::filesystem::create_symlink("/dev/zero", folder.path() / data);
        else
            folder.write(data, c.data);
        kvntest::ProgramRun program = kvntest::modelProgram(folder.path(), c.program);
        program.timeoutSeconds = 30;
        auto run = kvntest::runProgram(program);
        EXPECT_FALSE(run.timedOut) << c.program << ": the read did not end";
        EXPECT_EQ(run.exitCode, 1) << c.program;
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    }
}

// An enciphered value that a NUL character cuts short is reported as the NUL character alone:
// the digits before it are no value whose count could be at fault.
TEST(ModelPrograms, AnEncipheredValueCutByANulCharacterIsReportedAsTheNulAlone) {
    TempFolder folder;
    folder.write("tdecay_.sim", decayRun().text());
    folder.write("tdecay_.data", std::string("@#$1abcd\0\n1\n", 12));
    auto run = kvntest::runModel(folder.path(), "tdecay_");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "\nA value line holds a NUL character: the file is not a text file.\n"
                       "Unable to read file tdecay_.data.\nCheck parameters of TDECAY instance 1\n"
                       "Line 1 holds a NUL character where real parameter 1 of TDECAY instance 1 "
                       "belongs.\n"
                       "Korvan model tdecay_ did an abnormal exit!\n");
}

// Lines after the last value the model reads mean that the values sit one line off from an
// inserted line on; blank lines at the end are harmless.
TEST(ModelPrograms, ADataFileWithMoreLinesThanTheModelReadsIsWarnedOf) {
    struct Case {
        const char* program;
        const char* data;
        const char* warning; // null: none
    } cases[] = {
        {"tdecay_", "2\n1\n7\n",
         "\nWarning: the data file tdecay_.data has 3 lines; the model "
         "reads 2.\n"},
        {"tdecay_", "2\n1\n\n  \n7",
         "\nWarning: the data file tdecay_.data has 5 lines; the "
         "model reads 2.\n"},
        {"tdecay_", "2\n1\n\n \t\r\n", nullptr},
        {"tdecay_", "2\n1", nullptr},
        // The earlier revision's texts skip the blank line: seven lines read.
        {"tchain2_", "1\n\nstep\n0\n0\n0\n0\n", nullptr},
        {"tchain2_", "1\n\nstep\n0\n0\n0\n0\n0\n",
         "\nWarning: the data file tchain2_.data has 8 lines; the model reads 7.\n"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        folder.write(std::string(c.program) + ".sim", decayRun().text());
        folder.write(std::string(c.program) + ".data", c.data);
        auto run = kvntest::runModel(folder.path(), c.program);
        EXPECT_EQ(run.exitCode, 0) << c.data << run.err;
        if (c.warning)
            EXPECT_EQ(run.err.rfind(c.warning, 0), 0u) << c.data << run.err;
        else
            EXPECT_EQ(run.err.find("Warning"), std::string::npos) << c.data << run.err;
    }
}

// The simulation-parameter file with line n (from 1) replaced by the text, or removed when the
// text is null.
std::string withSimLine(const std::string& sim, int n, const char* text) {
    std::string out;
    size_t at = 0;
    for (int line = 1; at < sim.size(); ++line) {
        size_t end = sim.find('\n', at) + 1;
        if (line != n)
            out += sim.substr(at, end - at);
        else if (text)
            out += std::string(text) + "\n";
        at = end;
    }
    return out;
}

TEST(ModelPrograms, ASimulationFileThatCannotBeReadNamesTheValue) {
    const std::string sim = decayRun().text();
    struct Case {
        std::string text; // empty: a folder in place of the file
        std::string err;  // the start of standard error
    } cases[] = {
        {withSimLine(sim, 2, "ten"), "Unable to read file tdecay_.sim\nValue 2 of 16 (final time), "
                                     "on line 2, is 'ten', not a number.\n"},
        {withSimLine(sim, 16, nullptr), "Unable to read file tdecay_.sim\nValue 16 of 16 (energy "
                                        "activity) is missing: the file ends after 15 values.\n"},
        {withSimLine(sim, 12, "8.0"), "Unable to read file tdecay_.sim\nValue 12 of 16 (run type), "
                                      "on line 12, is '8.0', not a whole number.\n"},
        {"0 1 0.25\n\n1 1e-6 0 0\nzero 0 0 0 8 0 0 0 0\n",
         "Unable to read file tdecay_.sim\nValue 8 of 16 (error-test type), on line 4, is 'zero', "
         "not a whole number.\n"},
        {"", "Unable to open file tdecay_.sim\nFile tdecay_.sim is a folder.\n"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        folder.write("tdecay_.data", kvntest::kDecayData);
        if (c.text.empty())
            std::filesystem::create_directory(folder.path() / "tdecay_.sim");
        else
            folder.write("tdecay_.sim", c.text);
        auto run = kvntest::runModel(folder.path(), "tdecay_");
        EXPECT_EQ(run.exitCode, 1) << c.text;
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    }
}

TEST(ModelPrograms, NumbersBeyondTheSixteenthAreWarnedOf) {
    struct Case {
        const char* more;
        const char* warning;
    } cases[] = {
        {"5\n", "\nWarning: tdecay_.sim holds 17 values; the model reads the first 16.\n"},
        {"5 6\n\n x\n", "\nWarning: tdecay_.sim holds 19 values; the model reads the first 16.\n"},
        {"\n \t\n", nullptr},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        folder.write("tdecay_.data", kvntest::kDecayData);
        folder.write("tdecay_.sim", decayRun().text() + c.more);
        auto run = kvntest::runModel(folder.path(), "tdecay_");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        if (c.warning)
            EXPECT_EQ(run.err.rfind(c.warning, 0), 0u) << run.err;
        else
            EXPECT_EQ(run.err.find("Warning"), std::string::npos) << run.err;
        auto file = kvntest::readResults(folder.path(), "tdecay_.results", 4);
        EXPECT_EQ(file.recordCount, 5) << "the sixteen values are those of the run";
    }
}

// Runs the decay (tdecay_) or chain (tchain_) test program in folder on its data with the run
// of decayRun and these values; with run type 32 a fixed step of 0.01 s of order 4.
kvntest::ProcessResult runWith(const TempFolder& folder, const std::string& program, int runType,
                               double tolerance, int errorType) {
    SimParams sim = decayRun();
    sim.runType = runType;
    sim.tolerance = tolerance;
    sim.errorType = errorType;
    if (runType & 32) {
        sim.fixedStep = 0.01;
        sim.fixedOrder = 4;
    }
    folder.write(program + ".data",
                 program == "tdecay_" ? kvntest::kDecayData : kvntest::kChainData);
    folder.write(program + ".sim", sim.text());
    return kvntest::runModel(folder.path(), program);
}

// A tolerance that is not positive is refused before the run is set up, naming the value; an
// explicit program's fixed-step run without a stabilising run makes no error test and takes
// any tolerance. Every error-test type is taken, and any run type that has a stabilising or a
// dynamic run: setruntype refuses the others with its own messages, before the tolerance is
// looked at.
TEST(ModelPrograms, SimulationValuesOutsideTheirRangeAreRefused) {
    const char* const kRunTypes =
        "\nThe runtype option is not valid\nDynamic or Stabilizing, or both, needs to be "
        "selected\n";
    struct Case {
        const char* program;
        int runType; // with 32 a fixed step of 0.01 s of order 4
        double tolerance;
        int errorType;
        std::string err; // the start of standard error; empty: the run ends normally
    } cases[] = {
        {"tdecay_", 8, 0.0, 0,
         "\nThe tolerance 0 (value 5 of tdecay_.sim) is not a positive number."},
        {"tdecay_", 8, -1e-6, 0,
         "\nThe tolerance -1e-06 (value 5 of tdecay_.sim) is not a positive number."},
        {"tdecay_", 8, 1e-6, 7, ""},
        {"tdecay_", 8, 1e-6, -1, ""},
        {"tdecay_", 8 | 128, 1e-6, 0, ""},
        {"tdecay_", -8, 1e-6, 0, ""},
        {"tdecay_", 128, 1e-6, 0, kRunTypes},
        {"tdecay_", 16, 0.0, 0, kRunTypes},
        {"tchain_", 8, 0.0, 0,
         "\nThe tolerance 0 (value 5 of tchain_.sim) is not a positive number."},
        {"tchain_", 8 | 32, 0.0, 7, ""},
        {"tchain_", 8 | 32 | 4, 0.0, 0,
         "\nThe tolerance 0 (value 5 of tchain_.sim) is not a positive number."},
        {"tchain_", 8 | 32 | 4, 1e-6, 3, ""},
        {"tchain_", 32 | 64 | 512, 0.0, 0, kRunTypes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " run type " + std::to_string(c.runType) +
                     ", tolerance " + std::to_string(c.tolerance) + ", error-test type " +
                     std::to_string(c.errorType));
        TempFolder folder;
        std::string program = c.program;
        auto run = runWith(folder, program, c.runType, c.tolerance, c.errorType);
        if (c.err.empty()) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            continue;
        }
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / (program + ".results")));
    }
}

// The results file of a run of the test program with the error-test type and the run type.
std::string resultsOfRun(const std::string& program, int errorType, int runType) {
    TempFolder folder;
    auto run = runWith(folder, program, runType, decayRun().tolerance, errorType);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return folder.read(program + ".results");
}

// Every error-test type but 0 and 1 is the absolute test, and the run-type bits that
// setruntype does not know are ignored (only an explicit program reads 32 and 64): each run
// writes the results file of its plain counterpart byte for byte, in an implicit and an
// explicit program. A negative run type is the bits it holds.
TEST(ModelPrograms, ErrorTestTypesAndRunTypeBitsAsTheRunTimeReadsThem) {
    struct Case {
        const char* program;
        int errorType, runType;
        int plainErrorType, plainRunType;
    } cases[] = {
        {"tdecay_", 3, 8, 2, 8},
        {"tdecay_", 7, 8, 2, 8},
        {"tdecay_", -1, 8, 2, 8},
        {"tdecay_", 0, 8 | 128, 0, 8},
        {"tdecay_", 0, 4 | 8 | 512 | (1 << 20), 0, 4 | 8},
        {"tdecay_", 0, 8 | 32 | 64, 0, 8},
        {"tdecay_", 0, -8, 0, 8 | 16 | 256},
        {"tchain_", 3, 8, 2, 8},
        {"tchain_", 3, 4 | 8, 2, 4 | 8},
        {"tchain_", 0, 8 | 128, 0, 8},
        {"tchain_", 0, 8 | 32 | 128, 0, 8 | 32},
        {"tchain_", 0, -8, 0, 8 | 16 | 32 | 64 | 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " error-test type " + std::to_string(c.errorType) +
                     ", run type " + std::to_string(c.runType));
        std::string results = resultsOfRun(c.program, c.errorType, c.runType);
        ASSERT_FALSE(results.empty());
        EXPECT_TRUE(results == resultsOfRun(c.program, c.plainErrorType, c.plainRunType))
            << "the results file differs from the plain run's";
    }
    // The absolute test is a test of its own: read as the mixed one, type 3 would differ.
    for (const char* program : {"tdecay_", "tchain_"})
        EXPECT_FALSE(resultsOfRun(program, 2, 8) == resultsOfRun(program, 0, 8)) << program;
}

TEST(ModelPrograms, TheChainReadsItsInputLevelAndStartValues) {
    TempFolder folder;
    SimParams sim;
    sim.finalTime = 1.0;
    sim.interval = 0.5;
    sim.tolerance = 1e-9;
    folder.write("tchain_.sim", sim.text());
    folder.write("tchain_.data", "2\n  step\n1\n1\n1\n1\n");
    auto run = kvntest::runModel(folder.path(), "tchain_");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto file = kvntest::readResults(folder.path(), "tchain_.results", kvntest::kChainVars);
    ASSERT_EQ(file.recordCount, 3);
    // From 1 towards the input level 2: each lag is 1 + exactChain(k, t).
    for (const auto& record : file.records)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(record[1 + k], 1.0 + kvntest::exactChain(k, record[0]), 1e-7);
}

TEST(ModelPrograms, TheEarlierRevisionSkipsEmptyTextLines) {
    // An empty line is an empty text now, so that step is the first lag's start value; the
    // earlier revision skips it.
    SimParams sim;
    sim.finalTime = 0.5;
    for (const char* program : {"tchain_", "tchain2_"}) {
        TempFolder folder;
        folder.write(std::string(program) + ".sim", sim.text());
        folder.write(std::string(program) + ".data", "1\n\nstep\n0\n0\n0\n0\n");
        auto run = kvntest::runModel(folder.path(), program);
        if (std::string(program) == "tchain2_") {
            EXPECT_EQ(run.exitCode, 0) << run.err;
        } else {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.err.find("Unable to interpret the value for expression 'step'.\n"
                                   "Unable to read file tchain_.data.\nCheck parameters of "
                                   "TLAG instance 1\n"),
                      std::string::npos)
                << run.err;
        }
    }
}

// A one-state model in process: x' = limited x, the limiter's state held in a store.
class EvaluationProtocol : public kvntest::RuntimeTest {
  protected:
    double vars[3] = {};
    double y[1] = {0.0}, dy[1] = {}, scratch[1] = {};
    const int stateSlots[1] = {0};
    int algebraic[1] = {0};
    const int perturbList[1] = {0};
    KvnRunVariables run{};
    KvnGeneratedModel model{1,         1,           3,       0,          vars,    y,
                            dy,        nullptr,     scratch, stateSlots, nullptr, nullptr,
                            algebraic, perturbList, &run,    0};
    int limiterState = 0;

    // The limiter as a row: x limited to [-1, 0.5] into slot 1.
    void limiterRow() {
        const double lower = -1.0, upper = 0.5;
        vars[1] = dlimit(&vars[0], &lower, &upper, &limiterState);
    }

    void SetUp() override {
        setruntype(KVN_RUN_DYNAMIC);
        setrunparams(0, 1e-6, 0, 0, 0, 0, 8, 0, 0.1, 0.0, 1.0, 1.0);
        kvnBindGeneratedModel(&model, nullptr);
    }
};

TEST_F(EvaluationProtocol, AColumnHoldsTheChoicesOfRoutinesThatReadThePhase) {
    // An initialising evaluation at x = 0 chooses the middle branch and leaves phase 0.
    int flag = KVN_EVAL_INITIALISING;
    {
        kvn::ModelEvaluation ev(model, dy, y, 0.0, &flag);
        ev.before();
        limiterRow();
        ev.after("TLIMIT", 1);
        ev.finish();
    }
    ASSERT_EQ(limiterState, 0);
    ASSERT_EQ(GetDisconPhase(), KVN_EVAL_INITIALISING);
    // A column whose state crosses the upper limit keeps that branch.
    const double shifted[1] = {0.75};
    {
        kvn::ColumnEvaluation ev(model, 0.0, shifted, 0, true);
        EXPECT_EQ(GetDisconPhase(), KVN_EVAL_NORMAL);
        EXPECT_EQ(GetDisconFlag(), KVN_EVAL_NORMAL);
        limiterRow();
        EXPECT_EQ(vars[1], 0.75);
        EXPECT_EQ(*ev.holdFlag(), KVN_EVAL_NORMAL);
        ev.finish();
    }
    EXPECT_EQ(limiterState, 0);
    EXPECT_EQ(GetDisconPhase(), KVN_EVAL_INITIALISING);
    EXPECT_EQ(GetDisconFlag(), KVN_EVAL_INITIALISING);
    EXPECT_EQ(vars[0], 0.0);
}

int hookCalls = 0;
double slotSeenByHook = 0.0;
bool hookPerturbs = true;
double* hookSlot = nullptr;

void countingHook(int* flag) {
    ++hookCalls;
    slotSeenByHook = *hookSlot;
    if (hookPerturbs) *flag = KVN_EVAL_NORMAL;
}

TEST_F(EvaluationProtocol, TheExplicitPerturbationHookRunsRightAfterTheStateCopies) {
    hookSlot = &vars[0];
    kvnSetExplicitPerturbationHook(countingHook);
    struct Case {
        bool perturbs;
        int calls; // after the copies, one statement and one row
        int flag;  // the evaluation flag on return
    } cases[] = {{true, 1, KVN_EVAL_NORMAL}, {false, 3, KVN_EVAL_PERTURBATION}};
    for (const Case& c : cases) {
        hookCalls = 0;
        hookPerturbs = c.perturbs;
        y[0] = 0.25;
        int flag = KVN_EVAL_PERTURBATION;
        kvn::ModelEvaluation ev(model, dy, y, 0.0, &flag);
        EXPECT_EQ(hookCalls, 1);
        EXPECT_EQ(slotSeenByHook, 0.25);
        vars[2] = vars[0];
        ev.afterStatement();
        ev.before();
        EXPECT_EQ(*ev.workingFlag(), KVN_EVAL_PERTURBATION);
        limiterRow();
        ev.after("TLIMIT", 1);
        EXPECT_EQ(hookCalls, c.calls);
        ev.finish();
        EXPECT_EQ(flag, c.flag);
    }
    kvnSetExplicitPerturbationHook(nullptr);
}

TEST_F(EvaluationProtocol, TheCopyOrderPlacesStatesAndDiscreteVariables) {
    double discrete[2] = {7.0, 8.0};
    const int discreteSlots[2] = {2, 1};
    model.ndiscrete = 2;
    model.discrete = discrete;
    model.discreteSlots = discreteSlots;
    const int order[] = {-2, 0, -1};
    y[0] = 3.0;
    int flag = KVN_EVAL_INITIALISING;
    kvn::ModelEvaluation ev(model, dy, y, 0.0, &flag, order);
    EXPECT_EQ(vars[0], 3.0);
    EXPECT_EQ(vars[1], 8.0);
    EXPECT_EQ(vars[2], 7.0);
    // What the rows leave in the slots goes back at the end of an initialising evaluation.
    vars[0] = 4.0;
    vars[1] = 9.0;
    ev.finish();
    EXPECT_EQ(y[0], 4.0);
    EXPECT_EQ(discrete[1], 9.0);
    EXPECT_EQ(discrete[0], 7.0);
}

} // namespace
