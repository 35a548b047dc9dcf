#include "platform/subprocess.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Zero and negative ids name process groups to kill and waitpid, never one child.
bool isChild(int child) {
    if (child > 0) return true;
    errno = ESRCH;
    return false;
}

// SIGPIPE stays blocked while one write runs, and a SIGPIPE that write raised is taken back
// before the mask is restored, so a partner that went away shows as EPIPE and nothing else.
class BrokenPipeSignalHeld {
  public:
    BrokenPipeSignalHeld() {
        sigemptyset(&pipeSignal_);
        sigaddset(&pipeSignal_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal_, &previous_);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~BrokenPipeSignalHeld() {
        int saved = errno;
        if (raised_ && !pendingBefore_) {
            timespec zero{};
            while (sigtimedwait(&pipeSignal_, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        errno = saved;
    }
    BrokenPipeSignalHeld(const BrokenPipeSignalHeld&) = delete;
    BrokenPipeSignalHeld& operator=(const BrokenPipeSignalHeld&) = delete;
    void noteBrokenPipe() { raised_ = true; }

  private:
    sigset_t pipeSignal_{};
    sigset_t previous_{};
    bool pendingBefore_ = false;
    bool raised_ = false;
};

} // namespace

extern "C" int kvnCreatePipe(int ends[2]) {
    return pipe(ends);
}

extern "C" int kvnKeepFromChildren(int fd) {
    int flags = fcntl(fd, F_GETFD);
    if (flags < 0) return -1;
    return fcntl(fd, F_SETFD, flags | FD_CLOEXEC) < 0 ? -1 : 0;
}

extern "C" int kvnCloseDescriptor(int fd) {
    return close(fd);
}

extern "C" int kvnReadAll(int fd, void* buffer, size_t size) {
    char* at = static_cast<char*>(buffer);
    while (size > 0) {
        ssize_t n = read(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) {
            errno = 0;
            return -1;
        }
        at += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

extern "C" int kvnWriteAll(int fd, const void* buffer, size_t size) {
    if (size == 0) return 0;
    BrokenPipeSignalHeld held;
    const char* at = static_cast<const char*>(buffer);
    while (size > 0) {
        ssize_t n = write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (errno == EPIPE) held.noteBrokenPipe();
            return -1;
        }
        at += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

extern "C" int kvnStartProgram(const char* program, char* const argv[], int searchPath) {
    pid_t child = -1;
    int error = searchPath ? posix_spawnp(&child, program, nullptr, nullptr, argv, environ)
                           : posix_spawn(&child, program, nullptr, nullptr, argv, environ);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return static_cast<int>(child);
}

extern "C" int kvnWaitForChild(int child) {
    if (!isChild(child)) return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return 0;
}

extern "C" int kvnWaitForChildFor(int child, double seconds) {
    if (!isChild(child)) return -1;
    const double deadline = monotonicSeconds() + seconds;
    for (;;) {
        int status = 0;
        pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) return 1;
        if (ended < 0 && errno != EINTR) return -1;
        if (monotonicSeconds() >= deadline) return 0;
        timespec pause{0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

extern "C" int kvnStopChild(int child) {
    if (!isChild(child)) return -1;
    return kill(child, SIGKILL);
}

extern "C" int kvnFileExists(const char* path) {
    return path && access(path, F_OK) == 0 ? 1 : 0;
}
