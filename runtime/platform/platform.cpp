#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char stdoutBuffer[256];
KvnStopEventHandler stopHandler = nullptr;
KvnInterruptHook interruptHook = nullptr;

constexpr unsigned kAlarmSeconds = 1;

constexpr int kEndingProcesses = 16;
std::atomic<int> endingProcesses[kEndingProcesses];

int eventForSignal(int sig) {
    switch (sig) {
    case SIGINT:
        return 0;
    case SIGQUIT:
        return 1;
    case SIGHUP:
        return 2;
    default:
        return 6;
    }
}

// Each alarm interrupts what blocks, and sets the next one.
void onAlarm(int) {
    alarm(kAlarmSeconds);
}

void onStopSignal(int sig) {
    int saved = errno;
    if (stopHandler) stopHandler(eventForSignal(sig));
    alarm(kAlarmSeconds);
    errno = saved;
}

// Without SA_RESTART, so that the system call a signal arrives in returns.
bool interruptWith(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    return sigaction(sig, &action, nullptr) == 0;
}

} // namespace

extern "C" unsigned int kvnTickCountMs(void) {
    // A tick counter moves on in ticks of the system clock, not in nanoseconds; the coarse
    // clock gives that for a fraction of the cost of the fine one, and every record of a
    // run reads it.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    unsigned long long ms = static_cast<unsigned long long>(ts.tv_sec) * 1000ULL +
                            static_cast<unsigned long long>(ts.tv_nsec) / 1000000ULL;
    return static_cast<unsigned int>(ms & 0xffffffffULL);
}

extern "C" double kvnProcessorTimeMs(void) {
    timespec ts{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return 0.0;
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1.0e6;
}

extern "C" void kvnSetUpFloatingPoint(void) {
    std::fesetround(FE_TONEAREST);
    // Traps are off by default on this platform; clearing the sticky flags leaves the
    // unit as a freshly masked one.
    std::feclearexcept(FE_ALL_EXCEPT);
}

extern "C" void kvnSetUpStreams(void) {
    std::setvbuf(stdout, stdoutBuffer, _IOFBF, sizeof stdoutBuffer);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

extern "C" int kvnIsFolder(const char* path) {
    struct stat status {};
    return path && stat(path, &status) == 0 && S_ISDIR(status.st_mode) ? 1 : 0;
}

extern "C" int kvnRegisterProcessExit(void (*hook)(void)) {
    return std::atexit(hook);
}

extern "C" void kvnIgnoreTerminationSignal(void) {
    std::signal(SIGTERM, SIG_IGN);
}

extern "C" int kvnInstallStopHandler(KvnStopEventHandler handler) {
    stopHandler = handler;
    int ok = interruptWith(SIGALRM, onAlarm) ? 1 : 0;
    for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) {
        if (!interruptWith(sig, onStopSignal)) ok = 0;
    }
    return ok;
}

extern "C" void kvnSetInterruptHook(KvnInterruptHook hook) {
    interruptHook = hook;
}

extern "C" void kvnInterrupted(void) {
    if (interruptHook) interruptHook();
}

extern "C" void kvnIgnoreFileSizeSignal(void) {
    std::signal(SIGXFSZ, SIG_IGN);
}

extern "C" void kvnEndAtOnce(const char* message, size_t length, int code) {
    while (length > 0) {
        ssize_t n = write(STDERR_FILENO, message, length);
        if (n <= 0) break;
        message += n;
        length -= static_cast<size_t>(n);
    }
    for (auto& process : endingProcesses) {
        int pid = process.load();
        if (pid > 0) kill(pid, SIGKILL);
    }
    _exit(code);
}

extern "C" void kvnEndWithProcess(int pid) {
    for (auto& process : endingProcesses) {
        int empty = 0;
        if (process.compare_exchange_strong(empty, pid)) return;
    }
}

extern "C" void kvnForgetProcess(int pid) {
    if (pid <= 0) return;
    for (auto& process : endingProcesses) {
        int known = pid;
        process.compare_exchange_strong(known, 0);
    }
}
