// Shared test support: child processes for fatal paths and whole programs, temporary
// folders, and a fixture that starts every test from a clean run-time.
#ifndef KVN_TESTS_KVNTEST_H
#define KVN_TESTS_KVNTEST_H

#include "resultsreader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kvntest {

struct ProcessResult {
    int exitCode = -1; // -1 when the process did not exit normally
    int signal = 0;    // the signal that ended it, or 0
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Exit code of a child whose body returned instead of ending the run.
constexpr int kBodyReturned = 111;

// Runs body in a forked child with standard output and standard error captured apart.
ProcessResult runInChild(const std::function<void()>& body, int timeoutSeconds = 60);

struct ProgramRun {
    std::string program;                // path of the executable
    std::vector<std::string> arguments; // after argv[0]
    std::filesystem::path folder;       // working folder
    std::string argv0;                  // argv[0]; the program's file name when empty
    std::vector<std::pair<std::string, std::string>> environment;
    int timeoutSeconds = 300;
    // Called in the parent once the child runs (for instance to send it a signal).
    std::function<void(int pid)> whileRunning;
    // Descriptors that take the child's standard output and standard error in place of the
    // captured streams (one descriptor for both makes the log of a shell's 2>&1).
    int standardOutput = -1;
    int standardError = -1;
    // The child's file-size limit in bytes; none when negative.
    long long fileSizeLimit = -1;
};

ProcessResult runProgram(const ProgramRun& run);

// For whileRunning: wait, at most the given time, until the process has its handler for the
// signal installed, or until the file exists. False when the time ran out.
bool waitUntilCatching(int pid, int signal, double seconds = 30.0);
bool waitForFile(const std::filesystem::path& file, double seconds = 30.0);

// A run of a model program of this build in the folder, argv[0] its name, for a test to
// adjust before runProgram.
ProgramRun modelProgram(const std::filesystem::path& folder, const std::string& program);

// Runs a model program of this build in the folder, argv[0] its name unless given.
ProcessResult runModel(const std::filesystem::path& folder, const std::string& program,
                       std::vector<std::string> arguments = {}, const std::string& argv0 = "");

// A fresh folder under the system's temporary folder, removed with its contents.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path write(const std::string& name, const std::string& text) const;
    std::string read(const std::string& name) const;

  private:
    std::filesystem::path path_;
};

// Changes the working folder for the lifetime of the object.
class InFolder {
  public:
    explicit InFolder(const std::filesystem::path& folder);
    ~InFolder();
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

  private:
    std::filesystem::path previous_;
};

// Every test that touches the run-time derives from this fixture: the registered
// end-of-run cleanups run after each test, so no module keeps state from an earlier one.
class RuntimeTest : public ::testing::Test {
  protected:
    void TearDown() override;
};

// Processor time differs from run to run: "Total CPU time: %g seconds" reads
// "Total CPU time: T seconds" after this, everything else unchanged.
std::string maskCpuTime(std::string text);

// The line of text that holds fragment (counted from 1), 0 when none does.
int lineOf(const std::string& text, const std::string& fragment);

// The seven reals and nine integers of a simulation-parameter file.
struct SimParams {
    double startTime = 0.0, finalTime = 1.0, interval = 0.1, maximumStep = 1.0;
    double tolerance = 1e-6, fixedStep = 0.0, fixedOrder = 0.0;
    int errorType = 0, monitorMode = 0, outputAtDiscontinuities = 0, statistics = 0;
    int runType = 8, stepLimit = 0, optionWord = 0, furtherOption = 0, activity = 0;
    std::string text() const;
};

// Reads a results file of the folder; a file that cannot be read fails the test.
kvnresults::ResultsFile readResults(const std::filesystem::path& folder, const std::string& name,
                                    int nvars);

// Where the model programs of this build are.
std::filesystem::path programsFolder();

} // namespace kvntest

#endif
