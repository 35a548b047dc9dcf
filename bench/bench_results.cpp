// Output-heavy runs: what one results record costs a small three-state model (the output
// evaluation, the duplicate test, the record buffer and the results-file writes), beside the
// limit, the same model evaluations followed by a plain buffered fwrite of the same bytes.
// Times are processor times, the best of a few runs; system calls are counted by tracing the child
// that writes, between two marker calls, and never timed.
//
//   bench_results [RECORDS...]   (default 100000 1000000)
#include "kvnutils.h"
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A damped oscillator driven by a first-order lag: states x, v, q; the variable store holds
// the states, then their derivatives, all saved, so a record is 7 doubles.
constexpr int kStates = 3;
constexpr int kVars = 6;
constexpr double kInterval = 1e-4;
constexpr int kRepeats = 5;

double vars[kVars];
double y[kStates], dy[kStates], scratch[kStates];
const int stateSlots[kStates] = {0, 1, 2};

void evaluate(double, double* states, double* derivatives, double*, int*) {
    for (int i = 0; i < kStates; ++i) vars[i] = states[i];
    derivatives[0] = vars[1];
    derivatives[1] = -4.0 * vars[0] - 0.4 * vars[1] + vars[2];
    derivatives[2] = 1.0 - vars[2];
    for (int i = 0; i < kStates; ++i) vars[kStates + i] = derivatives[i];
}

// Moves the states on to the next communication time, as an integrator would.
void advance() {
    for (int i = 0; i < kStates; ++i) y[i] += kInterval * dy[i];
}

void startStates() {
    y[0] = 1.0;
    y[1] = 0.0;
    y[2] = 0.0;
}

void bindModel() {
    KvnModelArrays arrays{};
    arrays.nstates = kStates;
    arrays.nexplicit = kStates;
    arrays.nvars = kVars;
    arrays.vars = vars;
    arrays.states = y;
    arrays.derivatives = dy;
    arrays.scratchResiduals = scratch;
    arrays.stateSlots = stateSlots;
    arrays.evaluate = evaluate;
    kvnBindModelArrays(&arrays);
}

// The loops under test; each runs in a fresh child in the bench folder.
void modelAlone(long records) {
    startStates();
    int flag = KVN_EVAL_NORMAL;
    for (long k = 0; k < records; ++k) {
        evaluate(k * kInterval, y, dy, scratch, &flag);
        advance();
    }
}

void plainWrite(long records) {
    startStates();
    std::FILE* file = std::fopen("plain.results", "wb");
    const int header[2] = {0, kVars};
    std::fwrite(header, sizeof header, 1, file);
    int flag = KVN_EVAL_NORMAL;
    double record[kVars + 1];
    for (long k = 0; k < records; ++k) {
        double t = k * kInterval;
        evaluate(t, y, dy, scratch, &flag);
        record[0] = t;
        std::copy(vars, vars + kVars, record + 1);
        std::fwrite(record, sizeof record, 1, file);
        advance();
    }
    std::fclose(file);
}

void resultsWrite(long records) {
    for (long k = 0; k < records; ++k) {
        int flag = KVN_EVAL_NORMAL;
        outputresults(k * kInterval, y, dy, &flag);
        advance();
    }
    kvnCloseResults();
}

void setUpResults(long records, int monitorMode) {
    setrunfilenames("bench", nullptr);
    setruntype(8);
    setrunparams(0, 1e-6, 0, 0, 0, 0, 8, monitorMode, kInterval, 0.0, records * kInterval, 1.0);
    bindModel();
    startStates();
    double start = 0.0;
    openresults(&start, y);
}

// The console of a run that prints its "Time = " lines, sent to the null device.
void quietConsole() {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    kvnSetUpStreams();
}

struct Case {
    const char* name;
    std::function<void(long)> prepare; // not timed, not counted
    std::function<void(long)> run;
    const char* file; // what it writes, or null
};

// Processor time (user and system) rather than elapsed time: other work on the machine then
// slows a run without adding to its figure.
double processorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

// What entering the kernel costs on this machine: the floor of every system call counted
// below.
double nullSystemCallSeconds() {
    constexpr int kCalls = 100000;
    double begin = processorSeconds();
    for (int k = 0; k < kCalls; ++k) getppid();
    return (processorSeconds() - begin) / kCalls;
}

// Runs the case in a child and hands back its processor seconds, or -1 when it failed.
double timeInChild(const Case& c, long records) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1.0;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeEnds[0]);
        if (c.prepare) c.prepare(records);
        double begin = processorSeconds();
        c.run(records);
        double seconds = processorSeconds() - begin;
        _exit(write(pipeEnds[1], &seconds, sizeof seconds) == sizeof seconds ? 0 : 1);
    }
    close(pipeEnds[1]);
    double seconds = -1.0;
    if (read(pipeEnds[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1.0;
    close(pipeEnds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1.0;
}

// Counts the system calls the case makes between two marker calls (getppid, which nothing
// else here calls); -1 when the child cannot be traced.
long countSyscalls(const Case& c, long records) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(3);
        raise(SIGSTOP);
        if (c.prepare) c.prepare(records);
        getppid();
        c.run(records);
        getppid();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFSTOPPED(status)) return -1;
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    long count = 0;
    int markers = 0;
    int deliver = 0;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, pid, nullptr, deliver) != 0) return -1;
        deliver = 0;
        if (waitpid(pid, &status, 0) != pid) return -1;
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (!WIFSTOPPED(status)) continue;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            deliver = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) return -1;
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
        if (static_cast<long>(info.entry.nr) == SYS_getppid)
            ++markers;
        else if (markers == 1)
            ++count;
    }
    bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0 && markers == 2;
    return clean ? count : -1;
}

long fileBytes(const char* name) {
    std::error_code error;
    auto size = std::filesystem::file_size(name, error);
    return error ? 0 : static_cast<long>(size);
}

std::string contents(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The results file holds the same bytes as the plain loop's, but for the record count at its
// head, which the plain loop leaves at 0.
bool sameRecords(const char* name) {
    std::string written = contents(name), plain = contents("plain.results");
    return written.size() == plain.size() && written.size() >= 4 &&
           written.compare(4, std::string::npos, plain, 4, std::string::npos) == 0;
}

void report(long records, double systemCallSeconds) {
    const Case model{"model evaluations alone", nullptr, modelAlone, nullptr};
    const Case plain{"plain fwrite (the limit)", nullptr, plainWrite, "plain.results"};
    const Case quiet{"results file, monitor mode 2", [](long n) { setUpResults(n, 2); },
                     resultsWrite, "bench.results"};
    const Case monitored{"results file, Time lines",
                         [](long n) {
                             quietConsole();
                             setUpResults(n, 0);
                         },
                         resultsWrite, "bench.results"};
    const Case* cases[] = {&model, &plain, &quiet, &monitored};
    constexpr int kCases = std::size(cases);

    // Round after round, so that every case meets the same load on the machine.
    double best[kCases];
    std::fill(best, best + kCases, -1.0);
    for (int round = 0; round < kRepeats; ++round) {
        for (int k = 0; k < kCases; ++k) {
            double seconds = timeInChild(*cases[k], records);
            if (seconds > 0 && (best[k] < 0 || seconds < best[k])) best[k] = seconds;
        }
    }
    const double modelSeconds = best[0], limitSeconds = best[1];
    if (modelSeconds <= 0 || limitSeconds <= 0) {
        std::printf("%ld records: the model or the plain loop failed\n", records);
        return;
    }
    std::printf("\n%ld records of %d doubles; model evaluations alone %.1f ns/record; a system"
                " call at least %.0f ns\n",
                records, kVars + 1, modelSeconds / records * 1e9, systemCallSeconds * 1e9);
    std::printf("%-30s %11s %8s %10s %13s %7s %7s %7s\n", "", "records/s", "MB/s", "ns/record",
                "syscalls/rec", "model", "entry", "limit");
    for (int k = 1; k < kCases; ++k) {
        const Case& c = *cases[k];
        double seconds = best[k];
        if (seconds <= 0) {
            std::printf("%-30s failed\n", c.name);
            continue;
        }
        long syscalls = countSyscalls(c, records);
        double perRecord = syscalls < 0 ? -1.0 : static_cast<double>(syscalls) / records;
        double bytes = static_cast<double>(fileBytes(c.file));
        std::printf("%-30s %11.4g %8.4g %10.1f %13.4f %6.1f%% %6.1f%% %6.2fx\n", c.name,
                    records / seconds, bytes / seconds / 1e6, seconds / records * 1e9, perRecord,
                    100.0 * modelSeconds / seconds,
                    100.0 * perRecord * records * systemCallSeconds / seconds,
                    seconds / limitSeconds);
        if (k > 1 && !sameRecords(c.file))
            std::printf("%-30s wrote other bytes than the plain loop\n", c.name);
    }
    std::printf("(model: the share of the time in the model evaluations; entry: the share that"
                " entering the kernel\n for the counted system calls takes at the least; limit:"
                " the time against the plain fwrite\n loop, which makes the same evaluations)\n");
}

} // namespace

int main(int argc, char** argv) {
    std::vector<long> counts;
    for (int k = 1; k < argc; ++k) counts.push_back(std::atol(argv[k]));
    if (counts.empty()) counts = {100000, 1000000};
    auto folder =
        std::filesystem::temp_directory_path() / ("kvn_bench_results_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    const double systemCallSeconds = nullSystemCallSeconds();
    for (long records : counts)
        if (records > 0) report(records, systemCallSeconds);
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(folder);
    return 0;
}
