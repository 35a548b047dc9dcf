/*
 * Runs test bodies and whole programs in forked children and supplies the folders, files and waits
 * that tests need around them. runInChild and runProgram follow one path: open two pipes, flush,
 * fork, redirect in the child, and let collect in the parent read both streams until they end or
 * the time is up, then reap the process. A failed pipe or fork is reported to the test and gives a
 * result with exit code -1.
 */
#include "kvntest.h"

#include "kvnutils.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kvntest {

namespace {

struct Pipes {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
};

void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Collects both streams of the child until it ends or the time is up.
ProcessResult collect(pid_t pid, Pipes& pipes, int timeoutSeconds,
                      const std::function<void(int)>& whileRunning) {
    ProcessResult result;
    // The parent must drop its write ends; while it held them, read would not report the end of a
    // stream after the child exits.
    closeFd(pipes.out[1]);
    closeFd(pipes.err[1]);
    // Runs before the deadline is set and before anything is read, so its own time does not count
    // against the timeout.
    if (whileRunning) whileRunning(static_cast<int>(pid));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int fds[2] = {pipes.out[0], pipes.err[0]};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd polled[2];
        int count = 0;
        int which[2];
        // A finished stream has -1 and drops out of the poll set; which maps a slot back to its
        // stream, so once out is closed, slot 0 stands for stream 1, err.
        for (int i = 0; i < 2; ++i) {
            if (fds[i] >= 0) {
                polled[count] = {fds[i], POLLIN, 0};
                which[count++] = i;
            }
        }
        // Waits at most a second at a time, so with 2500 ms left the clock is looked at again
        // after about 1000. A wait without data leaves revents at 0, and the loop below skips
        // those slots.
        int ready = poll(polled, count, static_cast<int>(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR) break;
        for (int k = 0; k < count; ++k) {
            // A hang-up can come with unread bytes, so reading goes on until read returns 0.
            if (!(polled[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            int i = which[k];
            ssize_t n = read(fds[i], buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                closeFd(fds[i]);
                --open;
            }
        }
    }
    closeFd(fds[0]);
    closeFd(fds[1]);
    int status = 0;
    // Reaps the child after a timeout too, and repeats when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

void redirectInChild(Pipes& pipes) {
    dup2(pipes.out[1], STDOUT_FILENO);
    dup2(pipes.err[1], STDERR_FILENO);
    // The copies on descriptors 1 and 2 keep the pipes open; the originals go, so that a stream
    // ends with the last of those copies.
    closeFd(pipes.out[0]);
    closeFd(pipes.err[0]);
    closeFd(pipes.out[1]);
    closeFd(pipes.err[1]);
}

bool openPipes(Pipes& pipes) {
    return pipe(pipes.out) == 0 && pipe(pipes.err) == 0;
}

} // namespace

ProcessResult runInChild(const std::function<void()>& body, int timeoutSeconds) {
    Pipes pipes;
    if (!openPipes(pipes)) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    // Text still buffered here would be copied into the child and could be printed twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return {};
    }
    if (pid == 0) {
        redirectInChild(pipes);
        // The streams start as a fresh program's would.
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
        std::setvbuf(stderr, nullptr, _IONBF, 0);
        body();
        std::fflush(nullptr);
        // _exit leaves out the exit handlers and static destructors copied from the test process,
        // and it flushes nothing, hence the flush before it.
        _exit(kBodyReturned);
    }
    return collect(pid, pipes, timeoutSeconds, nullptr);
}

ProcessResult runProgram(const ProgramRun& run) {
    Pipes pipes;
    if (!openPipes(pipes)) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    std::string argv0 =
        run.argv0.empty() ? std::filesystem::path(run.program).filename().string() : run.argv0;
    std::vector<std::string> words{argv0};
    words.insert(words.end(), run.arguments.begin(), run.arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Made absolute before the child changes folder, or a relative path would be looked up from
    // run.folder.
    std::string program = std::filesystem::absolute(run.program).string();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return {};
    }
    if (pid == 0) {
        redirectInChild(pipes);
        // Replaces the pipe set up just before, so the captured text for that stream stays empty.
        if (run.standardOutput >= 0) dup2(run.standardOutput, STDOUT_FILENO);
        if (run.standardError >= 0) dup2(run.standardError, STDERR_FILENO);
        if (run.fileSizeLimit >= 0) {
            // Soft and hard limit are the same, so an unprivileged program cannot raise it again.
            rlimit limit{static_cast<rlim_t>(run.fileSizeLimit),
                         static_cast<rlim_t>(run.fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
        }
        if (chdir(run.folder.c_str()) != 0) _exit(126);
        for (const auto& [name, value] : run.environment) setenv(name.c_str(), value.c_str(), 1);
        execv(program.c_str(), argv.data());
        // Reached when execv fails; 125, 126 and 127 tell apart the limit, the folder and the
        // program as the step that failed.
        _exit(127);
    }
    return collect(pid, pipes, run.timeoutSeconds, run.whileRunning);
}

namespace {

bool waitFor(const std::function<bool()>& done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition comes before the clock, so one that already holds succeeds even with zero
    // seconds.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The mask of caught signals in /proc/PID/status.
unsigned long long caughtSignals(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    }
    return 0;
}

} // namespace

bool waitUntilCatching(int pid, int signal, double seconds) {
    // Signal n has bit n - 1: SIGTERM, 15 on Linux, gives 0x4000.
    const unsigned long long bit = 1ULL << (signal - 1);
    return waitFor([&] { return (caughtSignals(pid) & bit) != 0; }, seconds);
}

bool waitForFile(const std::filesystem::path& file, double seconds) {
    return waitFor([&] { return std::filesystem::exists(file); }, seconds);
}

ProgramRun modelProgram(const std::filesystem::path& folder, const std::string& program) {
    ProgramRun run;
    run.program = (programsFolder() / program).string();
    run.folder = folder;
    run.argv0 = program;
    return run;
}

ProcessResult runModel(const std::filesystem::path& folder, const std::string& program,
                       std::vector<std::string> arguments, const std::string& argv0) {
    ProgramRun run = modelProgram(folder, program);
    run.arguments = std::move(arguments);
    if (!argv0.empty()) run.argv0 = argv0;
    return runProgram(run);
}

kvnresults::ResultsFile readResults(const std::filesystem::path& folder, const std::string& name,
                                    int nvars) {
    std::string error;
    auto file = kvnresults::read((folder / name).string(), nvars, &error);
    EXPECT_TRUE(file.has_value()) << error;
    return file.value_or(kvnresults::ResultsFile{});
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvntest-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so pattern then holds the real name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::write(const std::string& name, const std::string& text) const {
    std::filesystem::path file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out << text;
    return file;
}

std::string TempFolder::read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

InFolder::InFolder(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
}

InFolder::~InFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

void RuntimeTest::TearDown() {
    runatend(0);
}

std::string maskCpuTime(std::string text) {
    const std::string head = "Total CPU time: ";
    size_t at = text.find(head);
    if (at == std::string::npos) return text;
    size_t from = at + head.size();
    // Without a space after the number, to is npos and the rest of the text is replaced.
    size_t to = text.find(' ', from);
    return text.replace(from, to - from, "T");
}

int lineOf(const std::string& text, const std::string& fragment) {
    size_t at = text.find(fragment);
    if (at == std::string::npos) return 0;
    int line = 1;
    // Counts the newlines before the match: in "a\nb", b is at index 2 with one newline before it,
    // so the line is 2.
    for (size_t k = 0; k < at; ++k) line += text[k] == '\n';
    return line;
}

std::string SimParams::text() const {
    char line[512];
    // Seventeen significant digits let each double be read back exactly; the values carry no
    // names, so their order is the format.
    std::snprintf(line, sizeof line, "%.17g\n%.17g\n%.17g\n%.17g\n%.17g\n%.17g\n%.17g\n", startTime,
                  finalTime, interval, maximumStep, tolerance, fixedStep, fixedOrder);
    std::string text = line;
    for (int value : {errorType, monitorMode, outputAtDiscontinuities, statistics, runType,
                      stepLimit, optionWord, furtherOption, activity})
        text += std::to_string(value) + "\n";
    return text;
}

std::filesystem::path programsFolder() {
    return KVN_PROGRAMS_DIR;
}

} // namespace kvntest
