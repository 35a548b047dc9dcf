// Whole runs of the battery electric-vehicle programs on their example: the car follows the
// cycle, the battery's charge balances its current, the battery gives what the motor draws,
// the motor draws its shaft power plus its map's losses, braking regenerates, and the build
// on the earlier run-time revision gives the same run.
#include "ciphertest.h"
#include "evbatterytest.h"
#include "kvnutils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace evbatterytest;

class ExampleRun : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        firstFolder = std::make_unique<kvntest::TempFolder>();
        first = runExample("evbattery_", firstFolder->path());
        secondFolder = std::make_unique<kvntest::TempFolder>();
        second = runExample("evbattery2_", secondFolder->path());
    }
    static void TearDownTestSuite() {
        firstFolder.reset();
        secondFolder.reset();
    }
    static inline std::unique_ptr<kvntest::TempFolder> firstFolder, secondFolder;
    static inline kvnresults::ResultsFile first, second;
};

// 1180 s of the NEDC with an output every 0.5 s.
TEST_F(ExampleRun, TheWholeCycleIsDriven) {
    ASSERT_EQ(first.recordCount, 2361);
    EXPECT_EQ(first.records.back()[0], 1180.0);
    EXPECT_NEAR(slot(first.records.back(), kVelocity), 0.0, 1e-6);
    // The car's position is the cycle's 11 km.
    EXPECT_NEAR(slot(first.records.back(), 36), 11013.0, 30.0);
}

// Within 0.5 m/s, beyond the band of 2 % of the target in which the driver coasts before its
// braking mode starts.
TEST_F(ExampleRun, TheCarFollowsTheCycle) {
    double worst = 0.0;
    for (const auto& record : first.records) {
        const double error = std::fabs(slot(record, kVelocity) - slot(record, kTarget));
        worst = std::max(worst, error - 0.02 * slot(record, kTarget));
    }
    EXPECT_LT(worst, 0.5);
}

// The state of charge moves by the charge that flowed over the capacity: the integrator's
// charge state, and the trapezoidal integral of the current over the outputs.
TEST_F(ExampleRun, StateOfChargeFollowsTheIntegralOfTheCurrent) {
    const auto& start = first.records.front();
    const auto& end = first.records.back();
    const double change = slot(end, kStateOfCharge) - slot(start, kStateOfCharge);
    const double delivered = slot(end, kCharge) - slot(start, kCharge); // A.h
    EXPECT_LT(change, -4.0);
    EXPECT_NEAR(change, -delivered / kCapacity * 100.0, 5e-3 * std::fabs(change));
    double integral = 0.0; // A.s, into the battery
    for (size_t k = 1; k < first.records.size(); ++k) {
        const auto& a = first.records[k - 1];
        const auto& b = first.records[k];
        integral += 0.5 * (slot(a, kBatteryCurrent) + slot(b, kBatteryCurrent)) * (b[0] - a[0]);
    }
    EXPECT_NEAR(change, integral / (kCapacity * 3600.0) * 100.0, 5e-3 * std::fabs(change));
}

// The battery's current is the motor's, and the motor's electrical power is its shaft power
// plus the lost power of its map: u I = T w - lost.
TEST_F(ExampleRun, BatteryGivesTheMotorItsShaftPowerAndLosses) {
    for (const auto& record : first.records) {
        SCOPED_TRACE(record[0]);
        EXPECT_EQ(slot(record, kAuxiliary), 0.0);
        EXPECT_EQ(slot(record, kBatteryCurrent), slot(record, kMotorCurrent));
        EXPECT_EQ(slot(record, kMotorPlus), slot(record, kTerminalVoltage));
        const double u = slot(record, kMotorPlus) - slot(record, kMotorMinus);
        const double electrical = -u * slot(record, kMotorCurrent);
        const double shaft =
            -slot(record, kMotorTorque) * slot(record, kMotorSpeed) * kRpmToRadPerSecond;
        EXPECT_NEAR(electrical, shaft + slot(record, kMotorLoss),
                    1e-9 * (std::fabs(electrical) + 1.0));
    }
}

// Every phase in which the driver brakes at speed charges the battery: the motor takes the
// braking torque and gives back more than its losses. The driver brakes once in each of the
// cycle's 18 decelerations, returning up to some 90 A in the EUDC's last one.
TEST_F(ExampleRun, BrakingRegenerates) {
    int phases = 0;
    bool braking = false, charged = false;
    double returned = 0.0;
    for (const auto& record : first.records) {
        const bool now = slot(record, kBrake) > 0.05 && slot(record, kVelocity) > 3.0;
        if (now && !braking) {
            ++phases;
            charged = false;
        }
        if (now && slot(record, kBatteryCurrent) > 0.0) charged = true;
        if (!now && braking) {
            EXPECT_TRUE(charged) << "braking until " << record[0];
        }
        braking = now;
        returned = std::max(returned, slot(record, kBatteryCurrent));
    }
    EXPECT_EQ(phases, 18);
    EXPECT_GT(returned, 80.0);
}

// The earlier revision widens the communication interval in the reader instead of the
// run-time and gives the gearbox's constant efficiencies another option: the same run.
TEST_F(ExampleRun, TheBuildOnTheEarlierRevisionGivesTheSameRun) {
    ASSERT_EQ(second.recordCount, first.recordCount);
    for (size_t k = 0; k < first.records.size(); ++k) {
        ASSERT_EQ(second.records[k].size(), first.records[k].size());
        for (size_t s = 0; s < first.records[k].size(); ++s)
            EXPECT_NEAR(second.records[k][s], first.records[k][s],
                        1e-9 * (std::fabs(first.records[k][s]) + 1.0))
                << "record " << k << " column " << s;
    }
}

// A data file that ends inside the gearbox's fifteen texts names the gearbox, the text that
// is missing and the number of lines the model reads.
TEST(ExampleDataFile, AFileShortOfAGearboxTextNamesTheGearbox) {
    kvntest::TempFolder folder;
    copyExample("evbattery_", folder.path());
    // The gearbox's block ends with its fifteen texts and the primary shaft's speed; the
    // battery's twelve lines follow.
    folder.write("evbattery_.data",
                 withoutLastLines(readFile(folder.path() / "evbattery_.data"), 12 + 2));
    kvntest::ProcessResult run = kvntest::runModel(folder.path(), "evbattery_");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Unable to read file evbattery_.data.\nCheck parameters of DRVMG2A "
                           "instance 1\nThe file ends after line 133, where text 15 of DRVMG2A "
                           "instance 1 belongs; the model reads 147 lines.\n"),
              std::string::npos)
        << run.err;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// A line deleted above the driver's texts shifts them: the first text is read where a number
// belongs one line early, and the counts show the line that is missing.
TEST(ExampleDataFile, ADeletedLineIsShownWhereTheReadFails) {
    kvntest::TempFolder folder;
    copyExample("evbattery_", folder.path());
    std::vector<std::string> data = lines(readFile(folder.path() / "evbattery_.data"));
    ASSERT_EQ(data.size(), 147u);
    ASSERT_EQ(data[60], "flat") << "line 61 is the first text of DRVMP1A";
    data.erase(data.begin() + 34);
    std::string text;
    for (const std::string& line : data) text += line + "\n";
    folder.write("evbattery_.data", text);
    kvntest::ProcessResult run = kvntest::runModel(folder.path(), "evbattery_");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.substr(run.err.find("\nUnable to interpret")),
              "\nUnable to interpret the value for expression 'flat'.\n"
              "Unable to read file evbattery_.data.\nCheck parameters of DRVMP1A instance 1\n"
              "Line 60 holds 'flat' where integer parameter 2 of DRVMP1A instance 1 belongs; the "
              "file has 146 lines, the model reads 147.\n"
              "Korvan model evbattery_ did an abnormal exit!\n");
}

TEST(ExampleDataFile, ALineTooManyIsWarnedOf) {
    kvntest::TempFolder folder;
    copyExample("evbattery_", folder.path());
    folder.write("evbattery_.data", readFile(folder.path() / "evbattery_.data") + "1500\n");
    kvntest::ProcessResult run = kvntest::runModel(folder.path(), "evbattery_");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err,
              "\nWarning: the data file evbattery_.data has 148 lines; the model reads 147.\n");
}

// An enciphered value in place of the car's mass (line 27) that cannot be deciphered: the
// message says where, then what is wrong with it.
TEST(ExampleDataFile, AnEncipheredValueThatCannotBeDecipheredSaysWhy) {
    const std::string where = "Unable to read file evbattery_.data.\nCheck parameters of MAS004 "
                              "instance 1\nLine 27 holds an enciphered value where real parameter "
                              "1 of MAS004 instance 1 belongs.\n";
    struct Case {
        std::string line, why;
    } cases[] = {
        {"@#$0" + std::string(100, 'a'),
         "The enciphered value holds 100 hexadecimal digits, where a $0 value holds 176 or a "
         "multiple of 176.\n"},
        {"@#$1" + std::string(96, '0'),
         "The enciphered value holds 96 hexadecimal digits, where a $1 value holds 64 or a "
         "multiple of 64.\n"},
        {"@#$0" + std::string(176, 'F') + " ",
         "The enciphered value holds ' ', which is not a hexadecimal digit, after 176 "
         "hexadecimal digits.\n"},
    };
    for (const auto& c : cases) {
        kvntest::TempFolder folder;
        copyExample("evbattery_", folder.path());
        const std::string data = readFile(folder.path() / "evbattery_.data");
        ASSERT_EQ(kvntest::withLines(data, {{27, "1500"}}), data) << "line 27 is the car's mass";
        folder.write("evbattery_.data", kvntest::withLines(data, {{27, c.line}}));
        kvntest::ProcessResult run = kvntest::runModel(folder.path(), "evbattery_");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, where + c.why + "Korvan model evbattery_ did an abnormal exit!\n");
    }
}

// A run file on /dev/zero, an endless run of NUL characters, is no text file: its reader
// ends at once with its message, where the run read it for ever (the saved-variable list
// taking more and more memory).
TEST(ExampleFiles, AFileOnDevZeroEndsItsReadAtOnce) {
    struct Case {
        const char* file;
        int exitCode;
        std::string err;
    } cases[] = {
        {"evbattery_.data", 1,
         "\nA value line holds a NUL character: the file is not a text file.\n"
         "Unable to read file evbattery_.data.\nCheck parameters of DRVELMT0A instance 1\n"
         "Line 1 holds a NUL character where real parameter 1 of DRVELMT0A instance 1 "
         "belongs.\nKorvan model evbattery_ did an abnormal exit!\n"},
        {"evbattery_.gp", 1,
         "Error in function GetGlobalParamValues\nError in reading global parameter file\n\n"
         "Line 1 of evbattery_.gp holds a NUL character: the file is not a text file.\n"
         "Korvan model evbattery_ did an abnormal exit!\n"},
        {"evbattery_.ssf", 1,
         "\nThe file evbattery_.ssf holds a NUL character: it is not a text file.\n\n"
         "Korvan model evbattery_ did an abnormal exit!\n"},
        // The files that a run goes on without.
        {"evbattery_.state", 0,
         "\nThe file evbattery_.state holds a NUL character: it is not a text file.\n"},
        {"evbattery_.la", 0, "Can't read linear analysis file\n"},
    };
    for (const auto& c : cases) {
        kvntest::TempFolder folder;
        copyExample("evbattery_", folder.path());
        // Two seconds of the cycle are enough for a run that goes on.
        folder.write("evbattery_.sim",
                     kvntest::withLines(readFile(folder.path() / "evbattery_.sim"), {{2, "2"}}));
        fs::remove(folder.path() / c.file);
        fs::create_symlink("/dev/zero", folder.path() / c.file);
        kvntest::ProgramRun program = kvntest::modelProgram(folder.path(), "evbattery_");
        program.timeoutSeconds = 60;
        kvntest::ProcessResult run = kvntest::runProgram(program);
        EXPECT_FALSE(run.timedOut) << c.file << ": the read did not end";
        EXPECT_EQ(run.exitCode, c.exitCode) << c.file;
        EXPECT_EQ(run.err, c.err) << c.file;
    }
}

// A byte-order mark, which an editor may write at the start of a text file, is read as
// nothing: with one at the start of the cycle, the data file, the simulation-parameter file,
// the lock file or the linear-analysis file the run is the run without it, its results file
// byte for byte, its step counts and its messages.
TEST(ExampleFiles, AByteOrderMarkAtTheStartOfAFileIsReadAsNothing) {
    struct Run {
        kvntest::ProcessResult process;
        std::string results, counts;
    };
    auto run = [](const std::string& marked) {
        kvntest::TempFolder folder;
        copyExample("evbattery_", folder.path());
        if (!marked.empty())
            folder.write(marked, "\xEF\xBB\xBF" + readFile(folder.path() / marked));
        Run done{kvntest::runModel(folder.path(), "evbattery_"), "", ""};
        done.process.out = kvntest::maskCpuTime(done.process.out);
        done.results = readFile(folder.path() / "evbattery_.results");
        done.counts = readFile(folder.path() / "evbattery_.err");
        return done;
    };
    const Run plain = run("");
    ASSERT_EQ(plain.process.exitCode, 0) << plain.process.err;
    ASSERT_FALSE(plain.results.empty());
    for (const char* file : {"cyc_NEDC.data", "evbattery_.data", "evbattery_.sim",
                             "evbattery_.lock", "evbattery_.la"}) {
        const Run marked = run(file);
        EXPECT_EQ(marked.process.exitCode, 0) << file;
        EXPECT_EQ(marked.process.err, plain.process.err) << file;
        EXPECT_EQ(marked.process.out, plain.process.out) << file;
        EXPECT_TRUE(marked.results == plain.results) << file << ": the results differ";
        EXPECT_EQ(marked.counts, plain.counts) << file;
    }
}

// A file saved as UTF-16 text (an editor's "Unicode" save, behind the mark FF FE or FE FF) or
// with a second byte-order mark is refused by its reader, with a message that names the file
// and says how to save it: where the reader's other faults end the run, it ends there with
// exit code 1, and the state-title, linear-analysis and lock files are reported and the run
// goes on as without them. A file with one mark, or none, reads as before.
TEST(ExampleFiles, AUtf16FileOrASecondByteOrderMarkIsRefusedByItsReader) {
    using kvntest::SavedAs;
    const std::string abnormal = "Korvan model evbattery_ did an abnormal exit!\n";
    const std::string globalParameters =
        "Error in function GetGlobalParamValues\nError in reading global parameter file\n\n";
    struct Reader {
        std::string file;
        std::string text;          // what the file holds; empty: the example's file
        int exitCode;              // of a run that refuses it
        std::string before, after; // the refusal stands between them on standard error
        bool goesOn;               // a refused file counts as none
    } readers[] = {
        {"cyc_NEDC.data", "", 1, "\n", "\n" + abnormal, false},
        {"evbattery_.data", "", 1, "Unable to read file evbattery_.data.\n", "\n" + abnormal,
         false},
        {"evbattery_.sim", "", 1, "Unable to read file evbattery_.sim\n", "\n" + abnormal, false},
        {"evbattery_.gp", "real parameters\nlength x 4 0 0 m t\n", 1, globalParameters,
         "\n" + abnormal, false},
        {"evbattery_.gp2", "integer parameters\ncount x 2 0 0 t\n", 1, globalParameters,
         "\n" + abnormal, false},
        {"evbattery_.ssf", "1\n1\n0\n1\n", 1, "\n", "\n\n" + abnormal, false},
        // Read for the car's mass, enciphered.
        {"keys", kvntest::cipherKeyFile(), 1,
         "\nUnable to read the cipher key file named by KVN_CIPHER_KEYS.\n",
         "\nTerminating the program.\n" + abnormal, false},
        {"evbattery_.state", "speed of the motor\nangle of the motor\n", 0, "\n", "\n", true},
        {"evbattery_.la", "", 0, "", "\n", true},
        {"evbattery_.lock", "", 0, "", "\nWill assume explicit states 1 to 14 are unlocked.\n",
         true},
    };
    struct Run {
        kvntest::ProcessResult process;
        std::string results;
        std::string name; // of the file, as its messages name it
    };
    // form: how the file is saved; none: there is no file.
    auto run = [](const Reader& reader, std::optional<SavedAs> form) {
        kvntest::TempFolder folder;
        copyExample("evbattery_", folder.path());
        // Two seconds of the cycle are enough for a run that goes on.
        folder.write("evbattery_.sim",
                     kvntest::withLines(readFile(folder.path() / "evbattery_.sim"), {{2, "2"}}));
        const fs::path file = folder.path() / reader.file;
        kvntest::ProgramRun program = kvntest::modelProgram(folder.path(), "evbattery_");
        Run done{{}, "", reader.file};
        if (reader.file == "keys") {
            const std::string data = readFile(folder.path() / "evbattery_.data");
            EXPECT_EQ(kvntest::withLines(data, {{27, "1500"}}), data) << "line 27 is the mass";
            folder.write("evbattery_.data",
                         kvntest::withLines(data, {{27, "@#" + kvntest::encipher("$0", "1500")}}));
            program.environment.push_back({"KVN_CIPHER_KEYS", file.string()});
            done.name = file.string();
        }
        const std::string text = reader.text.empty() ? readFile(file) : reader.text;
        fs::remove(file);
        if (form) folder.write(reader.file, kvntest::savedAs(*form, text));
        done.process = kvntest::runProgram(program);
        done.process.out = kvntest::maskCpuTime(done.process.out);
        done.results = readFile(folder.path() / "evbattery_.results");
        return done;
    };
    for (const auto& reader : readers) {
        const Run plain = run(reader, SavedAs::kPlain);
        ASSERT_EQ(plain.process.exitCode, 0) << reader.file << ": " << plain.process.err;
        const Run marked = run(reader, SavedAs::kWithMark);
        EXPECT_EQ(marked.process.exitCode, 0) << reader.file;
        EXPECT_EQ(marked.process.err, plain.process.err) << reader.file;
        EXPECT_EQ(marked.process.out, plain.process.out) << reader.file;
        EXPECT_TRUE(marked.results == plain.results) << reader.file << ": the results differ";
        const Run without = reader.goesOn ? run(reader, std::nullopt) : Run{};
        for (SavedAs form :
             {SavedAs::kWithTwoMarks, SavedAs::kUtf16LittleEndian, SavedAs::kUtf16BigEndian}) {
            const Run refused = run(reader, form);
            const std::string what = reader.file + " " + kvntest::nameOf(form);
            const char* why = form == SavedAs::kWithTwoMarks
                                  ? "begins with a second byte-order mark (EF BB BF after the "
                                    "first one)"
                                  : "is UTF-16 text";
            EXPECT_EQ(refused.process.exitCode, reader.exitCode) << what;
            EXPECT_EQ(refused.process.err, reader.before + "File " + refused.name + " " + why +
                                               "; save it as UTF-8 (or plain ASCII) text." +
                                               reader.after)
                << what;
            if (!reader.goesOn) continue;
            EXPECT_EQ(refused.process.out, without.process.out) << what;
            EXPECT_TRUE(refused.results == without.results) << what << ": the results differ";
        }
    }
}

// Whether the log is the lines of out and of err, each in its order, woven together.
bool wovenOfWholeLines(const std::vector<std::string>& log, const std::vector<std::string>& out,
                       const std::vector<std::string>& err) {
    // reach[i][j]: the first i + j lines of the log are the first i of out and j of err.
    std::vector<std::vector<char>> reach(out.size() + 1, std::vector<char>(err.size() + 1, 0));
    reach[0][0] = 1;
    for (size_t i = 0; i <= out.size(); ++i)
        for (size_t j = 0; j <= err.size(); ++j) {
            if (!reach[i][j] || i + j >= log.size()) continue;
            if (i < out.size() && log[i + j] == out[i]) reach[i + 1][j] = 1;
            if (j < err.size() && log[i + j] == err[j]) reach[i][j + 1] = 1;
        }
    return log.size() == out.size() + err.size() && reach[out.size()][err.size()];
}

// A log taken with both streams in one file keeps whole lines: the buffered output is
// written before each message on standard error. The car of 2100 kg with the example's
// stiction ends in its check after the table readers have filled part of the buffer.
TEST(CombinedLog, KeepsWholeLines) {
    kvntest::TempFolder folder;
    copyExample("evbattery_", folder.path());
    std::vector<std::string> data = lines(readFile(folder.path() / "evbattery_.data"));
    ASSERT_EQ(data[29], "132.4") << "line 30 is the rolling force of the 1500 kg car";
    data[29] = "0.009*2100*9.80665";
    std::string text;
    for (const std::string& line : data) text += line + "\n";
    folder.write("evbattery_.data", text);

    kvntest::ProcessResult apart = kvntest::runModel(folder.path(), "evbattery_");
    ASSERT_EQ(apart.exitCode, 1);
    ASSERT_NE(apart.err.find("Coulomb friction cannot be greater than stiction"), std::string::npos)
        << apart.err;

    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    kvntest::ProgramRun both = kvntest::modelProgram(folder.path(), "evbattery_");
    both.standardOutput = fileno(log);
    both.standardError = fileno(log);
    kvntest::ProcessResult together = kvntest::runProgram(both);
    ASSERT_EQ(together.exitCode, 1);
    std::fflush(log);
    std::rewind(log);
    std::string combined;
    for (int c; (c = std::fgetc(log)) != EOF;) combined += static_cast<char>(c);
    std::fclose(log);

    EXPECT_TRUE(wovenOfWholeLines(lines(kvntest::maskCpuTime(combined)),
                                  lines(kvntest::maskCpuTime(apart.out)),
                                  lines(kvntest::maskCpuTime(apart.err))))
        << combined;
    // The message follows the whole output printed before it.
    EXPECT_NE(combined.find("Number of x-y pairs read from file cell_resistance.data : 7\n\n\n"
                            "Coulomb friction cannot be greater than stiction\n"),
              std::string::npos)
        << combined;
}

// Time spans too short for the integrator: a final time of 1e-158 s is refused before the
// results file is made; an interval of 1e-160 s over a whole second lets the first step come
// out zero and the states not finite, which ends the run at the first output with the state
// and the time, the start record kept. Neither ends normally.
TEST(ExampleTimeSpan, ASpanTooShortToIntegrateNeverEndsNormally) {
    struct Case {
        double finalTime;
        const char* message;
        int records; // -1: no results file
    } cases[] = {
        {1e-158,
         "\nThe time span from the start time 0 to the final time 1e-158 is too short to "
         "integrate (at least 6.71788e-139).\n",
         -1},
        {1.0, " is not finite (", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.finalTime);
        kvntest::TempFolder folder;
        copyExample("evbattery_", folder.path());
        kvntest::SimParams sim;
        sim.finalTime = c.finalTime;
        sim.interval = 1e-160;
        folder.write("evbattery_.sim", sim.text());
        kvntest::ProcessResult run = kvntest::runModel(folder.path(), "evbattery_");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.out.find("Korvan model evbattery_ did an abnormal exit!\n"),
                  std::string::npos);
        if (c.records < 0) {
            EXPECT_FALSE(fs::exists(folder.path() / "evbattery_.results"));
            continue;
        }
        EXPECT_NE(run.err.find("\nState 1 is not finite ("), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(") at time 1e-160.\n"), std::string::npos) << run.err;
        auto file = kvntest::readResults(folder.path(), "evbattery_.results", kVars);
        ASSERT_EQ(file.recordCount, c.records);
        for (double value : file.records[0]) EXPECT_TRUE(std::isfinite(value));
    }
}

// The second part of a run split at 70 s, as a continuation (run type 9) or from old final
// values (10), on the first part's results file changed: a velocity that is not finite in its
// last record is refused naming the file, the state with its title and the value, where the
// car went on from rest; so is a time there that is not finite, where a continuation appended
// a record at an infinite time; an empty file or another program's says so, naming the file;
// a link to itself is a file that cannot be used, not a crash. The intact file goes on at the
// car's speed.
TEST(ExampleSplitRun, APreviousResultsFileThatCannotBeUsedIsSaid) {
    kvntest::TempFolder first;
    copyExample("evbattery_", first.path());
    first.write("evbattery_.sim",
                kvntest::withLines(readFile(first.path() / "evbattery_.sim"), {{2, "70"}}));
    ASSERT_EQ(kvntest::runModel(first.path(), "evbattery_").exitCode, 0);
    const std::string part1 = readFile(first.path() / "evbattery_.results");
    const auto part1File = kvntest::readResults(first.path(), "evbattery_.results", kVars);
    const double lastVelocity = slot(part1File.records.back(), kVelocity);
    ASSERT_GT(lastVelocity, 5.0) << "the car drives at 70 s";
    // The first part's file with one value of its last record replaced.
    const auto withLast = [&](size_t at, double value) {
        std::string file = part1;
        file.replace(at, 8, reinterpret_cast<const char*>(&value), 8);
        return file;
    };
    const size_t lastTimeAt = part1.size() - (kVars + 1) * 8;
    const size_t lastVelocityAt = part1.size() - (kVars - kVelocity) * 8;
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const std::string timeNotFinite = "\nThe time is not finite (%s) in the last record of the "
                                      "previous results file evbattery_.results,\n";
    // The head and the one record of a program that saves four variables.
    const int32_t otherHead[2] = {1, 4};
    const double otherRecord[5] = {0.0, 1.0, 2.0, 3.0, 4.0};
    const std::string otherProgram =
        std::string(reinterpret_cast<const char*>(otherHead), sizeof otherHead) +
        std::string(reinterpret_cast<const char*>(otherRecord), sizeof otherRecord);
    const std::string warning = "\nWarning: no usable previous results file `evbattery_.results': ";
    struct Case {
        const char* what;
        std::optional<std::string> file; // none: a link to itself
        int exitCode;
        std::string err; // its start; %s for what cannot be done
    } cases[] = {
        {"intact", part1, 0, ""},
        {"the velocity not a number", withLast(lastVelocityAt, nan), 1,
         "\nState 2 (velocity of the car) is not finite (nan) in the last record of the previous "
         "results file evbattery_.results,\n%s"},
        {"the time not a number", withLast(lastTimeAt, nan), 1,
         kvn::format(timeNotFinite.c_str(), "nan") + "%s"},
        {"the time infinity", withLast(lastTimeAt, inf), 1,
         kvn::format(timeNotFinite.c_str(), "inf") + "%s"},
        {"the time minus infinity", withLast(lastTimeAt, -inf), 1,
         kvn::format(timeNotFinite.c_str(), "-inf") + "%s"},
        {"empty", std::string(), 1, "\nThe previous results file evbattery_.results is empty,\n%s"},
        {"another program's", otherProgram, 1,
         "\nNumber of variables to be saved has changed,\n%sThe previous results file "
         "evbattery_.results saves 4 variables where this run saves 130.\n"},
        {"a link to itself", std::nullopt, 0, warning},
    };
    for (const auto& c : cases) {
        for (int runType : {9, 10}) {
            const std::string which = std::string(c.what) + ", run type " + std::to_string(runType);
            kvntest::TempFolder folder;
            copyExample("evbattery_", folder.path());
            folder.write("evbattery_.sim",
                         kvntest::withLines(readFile(folder.path() / "evbattery_.sim"),
                                            {{1, "70"}, {2, "71"}, {12, std::to_string(runType)}}));
            folder.write("evbattery_.state", "motor torque\nvelocity of the car\n");
            if (c.file)
                folder.write("evbattery_.results", *c.file);
            else
                fs::create_symlink("evbattery_.results", folder.path() / "evbattery_.results");
            kvntest::ProcessResult run = kvntest::runModel(folder.path(), "evbattery_");
            EXPECT_EQ(run.signal, 0) << which;
            EXPECT_EQ(run.exitCode, c.exitCode) << which << "\n" << run.err;
            const std::string start =
                kvn::format(c.err.c_str(), runType == 9 ? "cannot perform continuation run.\n"
                                                        : "cannot use old final values.\n");
            EXPECT_EQ(run.err.rfind(start, 0), 0u) << which << "\n" << run.err;
            if (c.exitCode != 0) {
                EXPECT_EQ(readFile(folder.path() / "evbattery_.results"), *c.file)
                    << which << ": the file changed";
                continue;
            }
            if (run.exitCode != 0) continue;
            auto file = kvntest::readResults(folder.path(), "evbattery_.results", kVars);
            // The first record of the second part, at its start; without a usable file the car
            // starts there from rest.
            const size_t first = runType == 9 && c.file ? part1File.recordCount : 0;
            ASSERT_GT(file.records.size(), first) << which;
            const auto& resumed = file.records[first];
            EXPECT_EQ(resumed[0], 70.0) << which;
            EXPECT_EQ(slot(resumed, kVelocity), c.file ? lastVelocity : 0.0) << which;
        }
    }
}

// A run suffix that leaves the data file's name within the longest name a folder takes and
// the results file's beyond it: the previous results file cannot be examined, which is said,
// and the run ends as any whose results file cannot be made, where it crashed.
TEST(ExampleSplitRun, AResultsFileNameThatCannotBeExaminedIsSaid) {
    for (int runType : {9, 10}) {
        kvntest::TempFolder folder;
        copyExample("evbattery_", folder.path());
        folder.write("evbattery_.sim",
                     kvntest::withLines(readFile(folder.path() / "evbattery_.sim"),
                                        {{2, "1"}, {12, std::to_string(runType)}}));
        const long nameMax = pathconf(folder.path().c_str(), _PC_NAME_MAX);
        ASSERT_GT(nameMax, 20);
        const std::string suffix(
            static_cast<size_t>(nameMax) - std::string("evbattery_.data.").size(), 'x');
        fs::rename(folder.path() / "evbattery_.data",
                   folder.path() / ("evbattery_.data." + suffix));
        kvntest::ProcessResult run =
            kvntest::runModel(folder.path(), "evbattery_", {"-batch", suffix});
        const std::string name = "evbattery_.results." + suffix;
        EXPECT_EQ(run.signal, 0) << runType;
        EXPECT_EQ(run.exitCode, 1) << runType;
        EXPECT_EQ(run.err, "\nWarning: no usable previous results file `" + name + "': " +
                               (runType == 9 ? "the continuation run starts from the data file's "
                                               "values."
                                             : "the run starts from the data file's values, not "
                                               "from old final values.") +
                               "\nCannot open results file `" + name +
                               "'\nKorvan model evbattery_ did an abnormal exit!\n")
            << runType;
    }
}

} // namespace
