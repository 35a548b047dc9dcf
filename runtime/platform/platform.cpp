#include "platform/platform.h"

#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>

namespace {

char stdoutBuffer[256];
KvnStopEventHandler stopHandler = nullptr;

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

void onStopSignal(int sig) {
    if (stopHandler) stopHandler(eventForSignal(sig));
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

extern "C" int kvnRegisterProcessExit(void (*hook)(void)) {
    return std::atexit(hook);
}

extern "C" void kvnIgnoreTerminationSignal(void) {
    std::signal(SIGTERM, SIG_IGN);
}

extern "C" int kvnInstallStopHandler(KvnStopEventHandler handler) {
    stopHandler = handler;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    int ok = 1;
    for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) {
        if (sigaction(sig, &action, nullptr) != 0) ok = 0;
    }
    return ok;
}
