// The model programs on their example input sets: each run is the timed build of the program
// (bench/modeltimer.cpp) started in a fresh copy of examples/PROGRAM/, once with the
// example's own simulation parameters and once with its fixed-step set (fixed-step.sim) when
// it has one. Reported per run: the wall time, the steps, model evaluations, Jacobians and
// Jacobian columns, the discontinuities, the simulated seconds per wall second and the share
// of the wall time spent inside the generated model code (the rest is the run-time's).
//
// The programs are the list KVN_BENCH_MODELS of bench/CMakeLists.txt.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct RunFigures {
    bool ok = false;
    double wallSeconds = 0.0;
    double simulatedSeconds = 0.0;
    std::map<std::string, double> timing;
};

// The start and final time of a simulation-parameter file: its first two numbers.
double simulatedSpan(const fs::path& sim) {
    std::ifstream in(sim);
    double start = 0.0, final = 0.0;
    in >> start >> final;
    return final - start;
}

// Runs program in folder as argv[0] names it, its output discarded; the exit status.
int runProgram(const fs::path& executable, const std::string& program, const fs::path& folder) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        setenv("KVN", KVN_EXAMPLES_DIR, 0);
        execl(executable.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

RunFigures runExample(const std::string& program, const std::string& sim) {
    RunFigures figures;
    char pattern[] = "/tmp/kvnbench-XXXXXX";
    if (!mkdtemp(pattern)) return figures;
    const fs::path folder = pattern;
    const fs::path example = fs::path(KVN_EXAMPLES_DIR) / program;
    fs::copy(example, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    if (!sim.empty())
        fs::copy_file(example / sim, folder / (program + ".sim"),
                      fs::copy_options::overwrite_existing);
    figures.simulatedSeconds = simulatedSpan(folder / (program + ".sim"));

    const fs::path executable = fs::path(KVN_BENCH_PROGRAMS_DIR) / (program + "timed");
    const auto start = std::chrono::steady_clock::now();
    const int status = runProgram(executable, program, folder);
    figures.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::ifstream timing(folder / (program + ".timing"));
    std::string name;
    double value = 0.0;
    while (timing >> name >> value) figures.timing[name] = value;
    figures.ok = status == 0 && figures.timing.count("model_seconds") == 1;
    fs::remove_all(folder);
    return figures;
}

void exampleRun(benchmark::State& state, const std::string& program, const std::string& sim) {
    RunFigures figures;
    for (auto _ : state) {
        figures = runExample(program, sim);
        if (!figures.ok) {
            state.SkipWithError("the example run failed");
            return;
        }
        state.SetIterationTime(figures.wallSeconds);
    }
    for (const char* name : {"steps", "evaluations", "columns", "jacobians", "discontinuities"})
        state.counters[name] = figures.timing[name];
    state.counters["sim_s_per_wall_s"] = figures.simulatedSeconds / figures.wallSeconds;
    state.counters["model_share_%"] = 100.0 * figures.timing["model_seconds"] / figures.wallSeconds;
}

} // namespace

int main(int argc, char** argv) {
    std::istringstream models(KVN_BENCH_MODELS);
    for (std::string program; std::getline(models, program, ',');) {
        const fs::path example = fs::path(KVN_EXAMPLES_DIR) / program;
        std::vector<std::pair<std::string, std::string>> runs = {{"example", ""}};
        if (fs::exists(example / "fixed-step.sim"))
            runs.emplace_back("fixed-step", "fixed-step.sim");
        for (const auto& [label, sim] : runs)
            benchmark::RegisterBenchmark((program + "/" + label).c_str(), exampleRun, program, sim)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->MinTime(2.0);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
