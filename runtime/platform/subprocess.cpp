#include "platform/subprocess.h"

#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

constexpr double kNoDeadline = -1.0;

double deadlineIn(double seconds) {
    return monotonicSeconds() + std::max(seconds, 0.0);
}

// Waits until the descriptor is ready for the transfer or the deadline has passed (-1 with
// ETIMEDOUT). Readiness includes the end of the data and errors: the transfer tells them.
int awaitReady(int fd, short events, double deadline) {
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    for (;;) {
        double left = deadline - monotonicSeconds();
        if (left <= 0.0) {
            errno = ETIMEDOUT;
            return -1;
        }
        pollfd polled{fd, events, 0};
        int ready = poll(&polled, 1, static_cast<int>(std::min(std::ceil(left * 1e3), 6e7)));
        if (ready < 0 && errno == EINTR) {
            kvnInterrupted();
            continue;
        }
        if (ready < 0) return -1;
        if (ready == 0) continue;
        if (polled.revents & POLLNVAL) {
            errno = EBADF;
            return -1;
        }
        return 0;
    }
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

// Without a deadline the transfer blocks in the system call itself; with one it waits in
// poll first, and writes no more than a pipe takes whole once poll finds room in it.
int readAll(int fd, void* buffer, size_t size, double deadline) {
    char* at = static_cast<char*>(buffer);
    while (size > 0) {
        if (deadline != kNoDeadline && awaitReady(fd, POLLIN, deadline) != 0) return -1;
        ssize_t n = read(fd, at, size);
        if (n < 0 && errno == EINTR) {
            kvnInterrupted();
            continue;
        }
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

int writeAll(int fd, const void* buffer, size_t size, double deadline) {
    if (size == 0) return 0;
    BrokenPipeSignalHeld held;
    const char* at = static_cast<const char*>(buffer);
    while (size > 0) {
        size_t chunk = size;
        if (deadline != kNoDeadline) {
            if (awaitReady(fd, POLLOUT, deadline) != 0) return -1;
            chunk = std::min<size_t>(size, PIPE_BUF);
        }
        ssize_t n = write(fd, at, chunk);
        if (n < 0 && errno == EINTR) {
            kvnInterrupted();
            continue;
        }
        if (n < 0) {
            if (errno == EPIPE) held.noteBrokenPipe();
            return -1;
        }
        at += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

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
    return readAll(fd, buffer, size, kNoDeadline);
}

extern "C" int kvnWriteAll(int fd, const void* buffer, size_t size) {
    return writeAll(fd, buffer, size, kNoDeadline);
}

extern "C" int kvnReadAllWithin(int fd, void* buffer, size_t size, double seconds) {
    return readAll(fd, buffer, size, deadlineIn(seconds));
}

extern "C" int kvnWriteAllWithin(int fd, const void* buffer, size_t size, double seconds) {
    return writeAll(fd, buffer, size, deadlineIn(seconds));
}

extern "C" int kvnStartProgram(const char* program, char* const argv[], int searchPath) {
    // A program started here meets a file-size limit as programs usually do, whatever this
    // process does about it.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return -1;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    int error = searchPath ? posix_spawnp(&child, program, nullptr, &attributes, argv, environ)
                           : posix_spawn(&child, program, nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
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
        kvnInterrupted();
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
