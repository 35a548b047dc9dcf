/*
 * Exercises pipes, timed transfers and child processes through their return values and errno.
 * Tests that need a pipe create it, use both ends and close them again, and the order of closing
 * matters: a reader sees the end of the data only once the write end is closed. Programs are
 * mostly started through startShell, whose result is the id to wait for. Checks that could end or
 * alter the test process itself run in runInChild and report through its output.
 */
#include "kvntest.h"
#include "platform/subprocess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using kvntest::runInChild;
using kvntest::TempFolder;

namespace {

// Runs script with argument as its $1; the "sh" before it becomes $0. The local strings give the
// writable character arrays that argv needs, and they live until the start call returns.
int startShell(const std::string& script, const std::string& argument = "") {
    std::string sh = "sh", option = "-c", text = script, name = "sh", value = argument;
    char* arguments[] = {sh.data(), option.data(), text.data(), name.data(), value.data(), nullptr};
    return kvnStartProgram("/bin/sh", arguments, 0);
}

TEST(Subprocess, ReadAllNeedsEveryByte) {
    int ends[2];
    ASSERT_EQ(kvnCreatePipe(ends), 0);
    const char sent[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(kvnWriteAll(ends[1], sent, sizeof sent), 0);
    // Without this the read of two bytes below would wait for more data instead of meeting the
    // end.
    kvnCloseDescriptor(ends[1]);
    char received[4];
    EXPECT_EQ(kvnReadAll(ends[0], received, 4), 0);
    EXPECT_EQ(received[3], 4);
    // Five bytes were sent and four taken, so one is left for a request of two. Getting only part
    // of a request counts as failure.
    EXPECT_EQ(kvnReadAll(ends[0], received, 2), -1) << "one byte, then the end of the data";
    // A request for nothing succeeds even at the end of the data.
    EXPECT_EQ(kvnReadAll(ends[0], received, 0), 0);
    kvnCloseDescriptor(ends[0]);
}

TEST(Subprocess, WriteWithoutReaderFailsQuietly) {
    int ends[2];
    ASSERT_EQ(kvnCreatePipe(ends), 0);
    kvnCloseDescriptor(ends[0]);
    // By default SIGPIPE would end the process, so the write runs in a child, where that would
    // show as result.signal.
    auto result = runInChild([&] {
        char byte = 1;
        int status = kvnWriteAll(ends[1], &byte, 1);
        // Saved at once, before the signal calls below can change errno.
        int error = errno;
        sigset_t pending, mask;
        sigpending(&pending);
        sigprocmask(SIG_SETMASK, nullptr, &mask);
        std::printf("%d %d %d %d", status, error == EPIPE, sigismember(&pending, SIGPIPE),
                    sigismember(&mask, SIGPIPE));
    });
    kvnCloseDescriptor(ends[1]);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, kvntest::kBodyReturned);
    EXPECT_EQ(result.out, "-1 1 0 0") << "EPIPE, no signal left pending or blocked";
}

TEST(Subprocess, KeptEndsDoNotReachChildren) {
    TempFolder folder;
    kvntest::InFolder in(folder.path());
    for (bool kept : {false, true}) {
        int ends[2];
        ASSERT_EQ(kvnCreatePipe(ends), 0);
        // The round without the call is the control: it shows that the descriptor is inherited by
        // default, so that "closed" in the other round means something.
        if (kept) {
            ASSERT_EQ(kvnKeepFromChildren(ends[1]), 0);
        }
        // The shell gets the descriptor's number as $1 and looks for it among its own open
        // descriptors.
        int child = startShell("if [ -e /dev/fd/$1 ]; then echo open; else echo closed; fi > state",
                               std::to_string(ends[1]));
        ASSERT_GT(child, 0);
        ASSERT_EQ(kvnWaitForChild(child), 0);
        EXPECT_EQ(folder.read("state"), kept ? "closed\n" : "open\n");
        kvnCloseDescriptor(ends[0]);
        kvnCloseDescriptor(ends[1]);
    }
}

TEST(Subprocess, StartWaitAndStop) {
    // With exec, sleep takes over the shell's process id, so the stop reaches sleep itself and
    // leaves no grandchild running.
    int child = startShell("exec sleep 30");
    ASSERT_GT(child, 0);
    EXPECT_EQ(kvnWaitForChildFor(child, 0.05), 0) << "still running";
    EXPECT_EQ(kvnStopChild(child), 0);
    // A result of 1 means the child ended within the time, and 0 above that it had not. This call
    // also collects it, so the next wait finds no child.
    EXPECT_EQ(kvnWaitForChildFor(child, 30), 1);
    EXPECT_EQ(kvnWaitForChild(child), -1) << "collected already";
    EXPECT_EQ(errno, ECHILD);
}

TEST(Subprocess, StartFailuresGiveTheError) {
    std::string name = "kvn-no-such-program";
    char* arguments[] = {name.data(), nullptr};
    EXPECT_EQ(kvnStartProgram("/no/such/program", arguments, 0), -1);
    EXPECT_EQ(errno, ENOENT);
    // The last argument selects the search of PATH. Both ways of starting must report a missing
    // program to the caller as -1 with ENOENT, not as a child that fails later.
    EXPECT_EQ(kvnStartProgram(name.c_str(), arguments, 1), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(Subprocess, StartSearchesThePath) {
    std::string sh = "sh", option = "-c", script = "exit 0";
    char* arguments[] = {sh.data(), option.data(), script.data(), nullptr};
    int child = kvnStartProgram("sh", arguments, 1);
    ASSERT_GT(child, 0);
    EXPECT_EQ(kvnWaitForChild(child), 0);
}

// Ids of 0 and below name process groups: nothing here may ever signal or wait for those.
TEST(Subprocess, RefusesIdsThatAreNotOneChild) {
    for (int id : {0, -1}) {
        EXPECT_EQ(kvnWaitForChild(id), -1);
        EXPECT_EQ(errno, ESRCH);
        EXPECT_EQ(kvnWaitForChildFor(id, 0.01), -1);
    }
    // In a session of its own, so that a mistake could only hit the child itself.
    auto result = runInChild([] {
        setsid();
        int status = kvnStopChild(0);
        std::printf("%d %d", status, errno == ESRCH);
    });
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.out, "-1 1");
}

TEST(Subprocess, FileExists) {
    TempFolder folder;
    EXPECT_EQ(kvnFileExists(folder.write("here", "x").c_str()), 1);
    EXPECT_EQ(kvnFileExists((folder.path() / "absent").c_str()), 0);
    EXPECT_EQ(kvnFileExists(nullptr), 0);
}

TEST(Subprocess, TransfersWithinATimeLimit) {
    int ends[2];
    ASSERT_EQ(kvnCreatePipe(ends), 0);
    char byte = 7, got = 0;
    ASSERT_EQ(kvnWriteAll(ends[1], &byte, 1), 0);
    // The byte is already in the pipe, so the long limit is not used up.
    EXPECT_EQ(kvnReadAllWithin(ends[0], &got, 1, 30.0), 0);
    EXPECT_EQ(got, 7);
    // The write end is still open, so the empty pipe means waiting and not the end of the data.
    EXPECT_EQ(kvnReadAllWithin(ends[0], &got, 1, 0.1), -1) << "nothing comes";
    EXPECT_EQ(errno, ETIMEDOUT);
    // 1 MiB is more than a pipe holds by default on Linux (64 KiB), so with no reader the write
    // gets stuck part of the way.
    std::vector<char> more(1 << 20, 1);
    EXPECT_EQ(kvnWriteAllWithin(ends[1], more.data(), more.size(), 0.1), -1) << "nobody reads";
    EXPECT_EQ(errno, ETIMEDOUT);
    kvnCloseDescriptor(ends[0]);
    kvnCloseDescriptor(ends[1]);
    // Bad descriptors must fail at once with EBADF instead of waiting out the 30 s.
    for (int bad : {-1, 1000}) {
        EXPECT_EQ(kvnReadAllWithin(bad, &got, 1, 30.0), -1);
        EXPECT_EQ(errno, EBADF);
        EXPECT_EQ(kvnWriteAllWithin(bad, &byte, 1, 30.0), -1);
        EXPECT_EQ(errno, EBADF);
    }
}

TEST(Subprocess, TimedTransfersLargerThanThePipeResumeUntilDone) {
    int ends[2];
    ASSERT_EQ(kvnCreatePipe(ends), 0);
    std::vector<char> sent(1 << 20), received(sent.size());
    // Neighbouring bytes differ (0, 31, 62, ...), so a byte lost or repeated at a resumption
    // shifts the rest and fails the comparison.
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 31);
    int written = -1;
    // The data does not fit into the pipe, so writing and reading have to overlap. The join below
    // comes before written is read.
    std::thread writer([&] { written = kvnWriteAllWithin(ends[1], sent.data(), sent.size(), 60); });
    EXPECT_EQ(kvnReadAllWithin(ends[0], received.data(), received.size(), 60), 0);
    writer.join();
    EXPECT_EQ(written, 0);
    EXPECT_EQ(received, sent);
    kvnCloseDescriptor(ends[1]);
    EXPECT_EQ(kvnReadAllWithin(ends[0], received.data(), 1, 30), -1);
    // Both outcomes return -1, and errno tells them apart: 0 for the end of the data, ETIMEDOUT
    // for the limit.
    EXPECT_EQ(errno, 0) << "the end of the data, not a time-out";
    kvnCloseDescriptor(ends[0]);
}

// This process may ignore the file-size signal; a program it starts meets its limit as
// programs usually do.
TEST(Subprocess, ChildrenStartWithTheFileSizeSignalAtItsDefault) {
    TempFolder folder;
    auto result = runInChild([&] {
        kvntest::InFolder in(folder.path());
        // An ignored signal stays ignored across exec, so without a reset on starting, the shell
        // would inherit this.
        std::signal(SIGXFSZ, SIG_IGN);
        int child = startShell("grep SigIgn /proc/$$/status > ignored");
        if (child > 0) kvnWaitForChild(child);
        std::string line = folder.read("ignored");
        unsigned long long mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
        // SigIgn is a hexadecimal mask in which signal n has bit n - 1. Where SIGXFSZ is 25, that
        // is bit 24, or 1000000 in hexadecimal.
        std::printf("%d", static_cast<int>((mask >> (SIGXFSZ - 1)) & 1));
    });
    EXPECT_EQ(result.out, "0") << result.err;
}

} // namespace
