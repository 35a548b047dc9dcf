// Whole runs that a user stop ends wherever they wait: on an input file that is a FIFO, on a
// standard output nobody reads, and in a submodel that never comes back to a safe point.
#include "decaymodel.h"
#include "exampleinput.h"
#include "kvntest.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

namespace {

using kvntest::ProcessResult;
using kvntest::SimParams;
using kvntest::TempFolder;

constexpr int kDecayVars = 4;

kvntest::ProgramRun programRun(const TempFolder& folder, const std::string& program) {
    kvntest::ProgramRun run = kvntest::modelProgram(folder.path(), program);
    run.timeoutSeconds = 60;
    return run;
}

SimParams longRun() {
    SimParams sim;
    sim.finalTime = 1e9;
    sim.interval = 1e-3;
    return sim;
}

void expectStopped(const ProcessResult& result, int event) {
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find("Simulation stopped by signal " + std::to_string(event) + "\n"),
              std::string::npos)
        << result.err;
}

TEST(UserStop, EndsARunWaitingToOpenAFifo) {
    struct Case {
        int signal, event;
    } cases[] = {{SIGINT, 0}, {SIGQUIT, 1}, {SIGHUP, 2}, {SIGTERM, 6}};
    for (const auto& c : cases) {
        TempFolder folder;
        folder.write("tdecay_.sim", longRun().text());
        ASSERT_EQ(mkfifo((folder.path() / "tdecay_.data").c_str(), 0600), 0);
        auto run = programRun(folder, "tdecay_");
        run.whileRunning = [&](int pid) {
            EXPECT_TRUE(kvntest::waitUntilCatching(pid, c.signal));
            kill(pid, c.signal);
        };
        auto result = kvntest::runProgram(run);
        expectStopped(result, c.event);
        // The open the stop interrupted is no error of the file's.
        EXPECT_EQ(result.err.find("Unable to open"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("Korvan model tdecay_ did an abnormal exit!\n"),
                  std::string::npos);
    }
}

// A table file that is a FIFO: the stop that interrupts its opening ends the run with only
// the stop's message, no complaint about the table and no submodel's fatal error.
TEST(UserStop, EndsARunWaitingToOpenATableFifo) {
    TempFolder folder;
    kvntest::copyExample("evmotor_", folder.path());
    std::filesystem::create_directory(folder.path() / "cycles");
    ASSERT_EQ(mkfifo((folder.path() / "cycles" / "cyc_NEDC.data").c_str(), 0600), 0);
    auto run = programRun(folder, "evmotor_");
    run.environment.push_back({"KVN", folder.path().string()});
    run.whileRunning = [&](int pid) {
        EXPECT_TRUE(kvntest::waitUntilCatching(pid, SIGINT));
        kill(pid, SIGINT);
    };
    auto result = kvntest::runProgram(run);
    expectStopped(result, 0);
    EXPECT_EQ(result.err.find("Impossible to open"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("Fatal error"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Korvan model evmotor_ did an abnormal exit!\n"), std::string::npos)
        << result.err;
}

// A global-parameter file that is a FIFO, which nobody opens to write or a writer opens and
// never writes: the stop that interrupts its opening or its read ends the run with the stop's
// message alone, no complaint about the value that names a parameter the file would define.
TEST(UserStop, EndsARunWaitingForAGlobalParameterFifo) {
    for (bool writerOpens : {false, true}) {
        TempFolder folder;
        folder.write("tdecay_.sim", longRun().text());
        folder.write("tdecay_.data", "rate\n1\n");
        // Read after the FIFO, and without the rate: a stop not carried out at the FIFO ends
        // the run only when the value fails.
        folder.write("tdecay_.gp2", "real parameters\nother x 1 0 0 u t\n");
        const auto fifo = folder.path() / "tdecay_.gp";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Open for reading and writing, the FIFO has a writer without waiting for a reader.
        int writer = writerOpens ? open(fifo.c_str(), O_RDWR | O_CLOEXEC) : -1;
        ASSERT_EQ(writer >= 0, writerOpens);
        auto run = programRun(folder, "tdecay_");
        run.whileRunning = [&](int pid) {
            EXPECT_TRUE(kvntest::waitUntilCatching(pid, SIGINT));
            kill(pid, SIGINT);
        };
        auto result = kvntest::runProgram(run);
        if (writer >= 0) close(writer);
        expectStopped(result, 0);
        EXPECT_EQ(result.err,
                  "Simulation stopped by signal 0\nKorvan model tdecay_ did an abnormal exit!\n")
            << (writerOpens ? "a writer that never writes" : "no writer");
    }
}

// Whether the process sleeps, in a wait, and has read all that the FIFO held.
bool blockedOn(int pid, int fifo) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string id, name, state;
    int held = 0;
    return stat >> id >> name >> state && state == "S" &&
           (fifo < 0 || (ioctl(fifo, FIONREAD, &held) == 0 && held == 0));
}

// The start of a run file given as a FIFO: nobody opens it to write, or a writer wrote these
// bytes and holds it open.
struct FifoStart {
    const char* what;
    bool writerOpens;
    std::string written;
};

// Runs program in folder with fifo in place of one of its run files: its reader waits for
// more, and the stop that arrives then ends the run at once with the stop's message alone
// (the run would go on when the writer closes).
void expectStopWhileReadingFifo(const TempFolder& folder, const std::string& program,
                                const std::filesystem::path& fifo, const FifoStart& start,
                                int signal, int event) {
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Open for reading and writing, the FIFO has a writer without waiting for a reader.
    int writer = start.writerOpens ? open(fifo.c_str(), O_RDWR | O_CLOEXEC) : -1;
    ASSERT_EQ(writer >= 0, start.writerOpens);
    if (writer >= 0) {
        ASSERT_EQ(write(writer, start.written.data(), start.written.size()),
                  static_cast<ssize_t>(start.written.size()));
    }
    auto run = programRun(folder, program);
    run.timeoutSeconds = 20;
    run.whileRunning = [&](int pid) {
        EXPECT_TRUE(kvntest::waitUntilCatching(pid, signal));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!blockedOn(pid, writer) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(blockedOn(pid, writer)) << start.what;
        kill(pid, signal);
    };
    auto result = kvntest::runProgram(run);
    if (writer >= 0) close(writer);
    expectStopped(result, event);
    EXPECT_EQ(result.err, "Simulation stopped by signal " + std::to_string(event) +
                              "\nKorvan model " + program + " did an abnormal exit!\n")
        << start.what;
}

// A lock file that is a FIFO: the reader waits in its opening, in its test for a byte-order
// mark or in its number.
TEST(UserStop, EndsARunWaitingForALockFifo) {
    const FifoStart starts[] = {
        {"no writer", false, ""},
        {"a number begun", true, "1 "},
        {"a part of a byte-order mark", true, "\xEF\xBB"},
        {"a number begun after a byte-order mark", true,
         "\xEF\xBB\xBF"
         "1"},
    };
    for (const auto& start : starts) {
        TempFolder folder;
        kvntest::copyExample("evbattery_", folder.path());
        expectStopWhileReadingFifo(folder, "evbattery_", folder.path() / "evbattery_.lock", start,
                                   SIGINT, 0);
    }
}

// A co-simulation handle file that is a FIFO: the slave waits in its opening, in its first
// handle or in its second, and a stop by either signal ends it.
TEST(UserStop, EndsASlaveWaitingForAHandleFifo) {
    const FifoStart starts[] = {
        {"no writer", false, ""},
        {"a handle begun", true, "3"},
        {"the first handle", true, "3\n"},
        {"the second handle begun", true, "3\n4"},
    };
    for (const auto& start : starts) {
        for (auto [signal, event] : {std::pair{SIGTERM, 6}, std::pair{SIGINT, 0}}) {
            SCOPED_TRACE(signal);
            TempFolder folder;
            folder.write("tcosimslave_.sim", longRun().text());
            expectStopWhileReadingFifo(folder, "tcosimslave_", folder.path() / "KVNfileind", start,
                                       signal, event);
        }
    }
}

TEST(UserStop, EndsARunWhoseStandardOutputNobodyReads) {
    TempFolder folder;
    folder.write("tdecay_.data", kvntest::kDecayData);
    folder.write("tdecay_.sim", longRun().text());
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const int capacity = fcntl(ends[0], F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    auto run = programRun(folder, "tdecay_");
    run.standardOutput = ends[1];
    run.whileRunning = [&](int pid) {
        // The progress lines fill the pipe, and the program waits in a write.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int held = 0;
        while (ioctl(ends[0], FIONREAD, &held) == 0 && held < capacity - 512 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GE(held, capacity - 512);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(pid, SIGTERM);
    };
    auto result = kvntest::runProgram(run);
    close(ends[0]);
    close(ends[1]);
    expectStopped(result, 6);
    auto file = kvntest::readResults(folder.path(), "tdecay_.results", kDecayVars);
    EXPECT_GT(file.recordCount, 0);
    EXPECT_EQ(file.fileSize, file.expectedSize);
}

// The slave test model run on its own, told to hang in its submodel initialisation: a wait
// in which no stop is carried out.
TEST(UserStop, SecondStopEndsARunThatCannotCarryOutTheFirst) {
    TempFolder folder;
    folder.write("tcosimslave_.sim", longRun().text());
    auto run = programRun(folder, "tcosimslave_");
    run.environment = {{"KVNTEST_SLAVE_HANGS_AFTER", "0"}};
    bool outlivedTheFirst = false;
    run.whileRunning = [&](int pid) {
        ASSERT_TRUE(kvntest::waitForFile(folder.path() / "slave.hung"));
        kill(pid, SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string id, name, state;
        stat >> id >> name >> state;
        outlivedTheFirst = state != "Z";
        kill(pid, SIGTERM);
    };
    auto result = kvntest::runProgram(run);
    EXPECT_TRUE(outlivedTheFirst);
    expectStopped(result, 6);
}

} // namespace
