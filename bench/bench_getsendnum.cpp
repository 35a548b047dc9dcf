// One master evaluation costs a round trip over the two pipes: inputs and flag out, outputs
// and the discontinuity signal back. Here the slave is a thread that echoes its inputs.
#include "kvnutils.h"
#include "platform/subprocess.h"

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

namespace {

constexpr int kStop = -1; // a flag no master sends: the echoing thread ends on it

void echo(int readEnd, int writeEnd, int count) {
    const int handles[2] = {readEnd, writeEnd};
    std::vector<double> values(static_cast<size_t>(count));
    for (;;) {
        int flag = 0;
        slavegetinputs(handles, &count, values.data(), &flag);
        if (flag == kStop) return;
        slavesendoutputs(handles, &count, values.data());
    }
}

} // namespace

static void MasterStep(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    int toSlave[2], toMaster[2];
    if (kvnCreatePipe(toSlave) != 0 || kvnCreatePipe(toMaster) != 0) {
        state.SkipWithError("no pipes");
        return;
    }
    std::thread slave(echo, toSlave[0], toMaster[1], count);
    const int handles[4] = {-1, toSlave[1], toMaster[0], -1};
    const int instance = 1;
    std::vector<double> inputs(static_cast<size_t>(count), 1.5), outputs(inputs.size());
    const int flag = KVN_EVAL_NORMAL;
    for (auto _ : state) {
        masterstep("BENCH", &instance, handles, count, inputs.data(), count, outputs.data(), &flag);
        benchmark::DoNotOptimize(outputs.data());
    }
    mastersendinputs("BENCH", &instance, handles, count, inputs.data(), &kStop);
    slave.join();
    for (int fd : {toSlave[0], toSlave[1], toMaster[0], toMaster[1]}) kvnCloseDescriptor(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(MasterStep)->Arg(1)->Arg(16)->Arg(1024);

BENCHMARK_MAIN();
