// The slipping and rolling losses of a tooth contact cost two trapezoidal integrations along
// the line of action per evaluation, 2 (n + 1) integrand calls for n elements (up to 1000).
#include "gearlosses.h"

#include <benchmark/benchmark.h>

static void MeshLosses(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    double F = 2000.0, w = 150.0, eta = 0.05, alpha = 2e-8, ga = 0.004, L = 0.009;
    double beta = 0.2, alphat = 0.36, r1 = 0.03, r2 = 0.05, b = 0.02, E = 2.3e11;
    double normalForce, load, slipping, rolling;
    for (auto _ : state) {
        mesh_losses(&F, &w, &eta, &alpha, &ga, &L, &beta, &alphat, &r1, &r2, &b, &E, &n,
                    &normalForce, &load, &slipping, &rolling);
        benchmark::DoNotOptimize(slipping);
        benchmark::DoNotOptimize(rolling);
        w += 1e-9;
    }
    state.SetItemsProcessed(state.iterations() * 2 * (n + 1));
}
BENCHMARK(MeshLosses)->Arg(10)->Arg(100)->Arg(1000);

BENCHMARK_MAIN();
