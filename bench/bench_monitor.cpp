// The duplicate-record test runs at every communication time over every model variable.
#include "kvnutils.h"

#include <benchmark/benchmark.h>

#include <vector>

static void ValuesUnchanged(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<double> values(n, 1.0), previous(n, 1.0);
    std::vector<int> flags(n, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(valuesunchanged(values.data(), previous.data(), flags.data(), n));
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(ValuesUnchanged)->Arg(327)->Arg(10000);

BENCHMARK_MAIN();
