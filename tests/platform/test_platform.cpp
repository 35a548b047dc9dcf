/*
 * Checks how the process reacts to signals and how it ends. Each scenario changes state of the
 * whole process, such as handlers, limits or its own exit, so it runs in runInChild and prints its
 * findings, which the test then compares as text. The stop-event test also passes data through
 * file-level variables that its two callbacks write.
 */
#include "kvntest.h"
#include "platform/platform.h"
#include "platform/subprocess.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

using kvntest::runInChild;

namespace {

int lastEvent = -1;
int hookCalls = 0;
// The write end of the pipe being waited on. It has to be set before the hook is installed, since
// the hook writes to it.
int wakeUp = -1;

void recordEvent(int event) {
    lastEvent = event;
}

// The first interruption lets the wait end: it puts the byte the wait is for into the pipe.
void onInterrupted() {
    // Only the first call writes, so however often the wait is interrupted the pipe receives one
    // byte, the one the read asked for.
    if (hookCalls++ == 0) {
        char byte = 1;
        kvnWriteAll(wakeUp, &byte, 1);
    }
}

TEST(Platform, StopEventsInterruptAWaitAndTheHookIsCalled) {
    // A stop that comes while the read waits interrupts it; one that came before is followed
    // by the alarm, which interrupts the wait that came after it.
    for (bool before : {false, true}) {
        auto result = runInChild([&] {
            int ends[2];
            if (kvnCreatePipe(ends) != 0) return;
            wakeUp = ends[1];
            kvnInstallStopHandler(recordEvent);
            kvnSetInterruptHook(onInterrupted);
            if (before) {
                std::raise(SIGTERM);
            } else if (fork() == 0) {
                // Gives the parent time to enter the read, so that the signal arrives during the
                // wait.
                usleep(200 * 1000);
                kill(getppid(), SIGINT);
                // Leaves without flushing the stdio buffers copied from the parent or running its
                // exit handlers.
                _exit(0);
            }
            char byte = 0;
            // Nothing but the hook supplies the byte, so a status of 0 shows that the read resumed
            // after the interruption.
            int status = kvnReadAll(ends[0], &byte, 1);
            std::printf("%d %d %d", lastEvent, status, hookCalls > 0 ? 1 : 0);
        });
        EXPECT_EQ(result.exitCode, kvntest::kBodyReturned) << result.err;
        EXPECT_EQ(result.out, before ? "6 0 1" : "0 0 1");
    }
}

TEST(Platform, FileSizeLimitFailsTheWriteInsteadOfEndingTheProcess) {
    kvntest::TempFolder folder;
    auto result = runInChild([&] {
        kvnIgnoreFileSizeSignal();
        rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        int fd = open((folder.path() / "big").c_str(), O_WRONLY | O_CREAT, 0600);
        char data[200] = {};
        // The limit is 100 bytes, so the first write of 200 stores 100, and the second, starting
        // at the limit, fails with EFBIG.
        ssize_t first = write(fd, data, sizeof data);
        ssize_t second = write(fd, data, sizeof data);
        std::printf("%d %d %d", static_cast<int>(first), static_cast<int>(second), errno == EFBIG);
    });
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.out, "100 -1 1");
}

// Counts a process as ended when its stat entry cannot be read or shows Z, a zombie: killed, but
// not yet collected by its parent.
bool ended(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string id, name, state;
    return !(stat >> id >> name >> state) || state == "Z";
}

TEST(Platform, EndAtOnceKillsTheProcessesNamedForIt) {
    int named = 0, forgotten = 0;
    auto result = runInChild([] {
        // Not holding the captured streams, which would keep the test waiting.
        std::string sh = "sh", option = "-c", script = "exec sleep 30 >/dev/null 2>&1";
        char* arguments[] = {sh.data(), option.data(), script.data(), nullptr};
        int first = kvnStartProgram("/bin/sh", arguments, 0);
        int second = kvnStartProgram("/bin/sh", arguments, 0);
        kvnEndWithProcess(first);
        kvnEndWithProcess(second);
        kvnForgetProcess(second);
        std::printf("%d %d\n", first, second);
        // Flushed by hand, so that the ids arrive whether or not kvnEndAtOnce flushes stdio.
        std::fflush(stdout);
        kvnEndAtOnce("bye\n", 4, 2);
    });
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "bye\n");
    ASSERT_EQ(std::sscanf(result.out.c_str(), "%d %d", &named, &forgotten), 2);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The kill takes effect some time after the child has ended, so the state is polled for up to
    // 10 s.
    while (!ended(named) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended(named));
    EXPECT_FALSE(ended(forgotten));
    // The forgotten process was spared on purpose, and would otherwise sleep out its 30 s.
    kill(forgotten, SIGKILL);
}

} // namespace
