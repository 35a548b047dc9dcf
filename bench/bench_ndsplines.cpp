// Evaluations of n-D splines as a model function makes them: successive points close to each
// other, so the held intervals turn the search into a short walk.
#include "kvnutils.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// The flat C arrays that lsplinitnd and splinitnd take. The entries of pointers are addresses
// inside axes, so axes must stay unchanged once the constructor is done, and a copied Grid would
// still point into the original.
struct Grid {
    std::vector<std::vector<double>> axes;
    std::vector<const double*> pointers;
    std::vector<int> counts, indicators;
    std::vector<double> values;

    Grid(int dims, int points) {
        size_t total = 1;
        for (int a = 0; a < dims; ++a) {
            std::vector<double> axis;
            // The knots are 1 apart and shifted by 0.1 per axis: with 8 points, axis 2 runs from
            // 0.2 to 7.2.
            for (int i = 0; i < points; ++i) axis.push_back(i + 0.1 * a);
            axes.push_back(axis);
            counts.push_back(points);
            // The values cover the full product of the axes, so 6 axes of 8 points already need
            // 262144 of them.
            total *= static_cast<size_t>(points);
        }
        for (const auto& axis : axes) pointers.push_back(axis.data());
        indicators.assign(2 * static_cast<size_t>(dims), 1);
        for (size_t i = 0; i < total; ++i)
            values.push_back(std::sin(0.37 * static_cast<double>(i)));
    }
};

// Times evaluations alone, since the callers build the spline before the loop starts.
void run(benchmark::State& state, int handle, int dims, int points, bool gradient) {
    std::vector<double> point(static_cast<size_t>(dims)), out(static_cast<size_t>(dims));
    double t = 0.0;
    for (auto _ : state) {
        t += 0.013;
        // With 8 points a coordinate swings between 0.35 and 6.65 and moves by at most about 0.04
        // per call, against a knot spacing of 1. Adding a to the phase keeps the axes from moving
        // in step.
        for (int a = 0; a < dims; ++a)
            point[static_cast<size_t>(a)] = (points - 1) * (0.5 + 0.45 * std::sin(t + a));
        if (gradient)
            splevalalld(&handle, point.data(), out.data());
        else
            spleval(&handle, point.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    runatend(0);
}

void Linear(benchmark::State& state) {
    int dims = static_cast<int>(state.range(0)), points = 8, check = 0;
    Grid g(dims, points);
    int h = lsplinitnd(&dims, g.counts.data(), g.pointers.data(), g.values.data(),
                       g.indicators.data(), &check);
    run(state, h, dims, points, state.range(1) != 0);
}
// Each pair is the number of dimensions and whether the gradient is evaluated (1) or the value
// (0).
BENCHMARK(Linear)->Args({1, 0})->Args({3, 0})->Args({3, 1})->Args({6, 0})->Args({6, 1});

void Cubic(benchmark::State& state) {
    int dims = static_cast<int>(state.range(0)), points = 12, check = 0;
    Grid g(dims, points);
    // Two end conditions per axis, one for each end, hence 2 * dims entries.
    std::vector<double> ends(2 * static_cast<size_t>(dims), 0.0);
    std::vector<int> modes(2 * static_cast<size_t>(dims), 2);
    int h = splinitnd(&dims, g.counts.data(), g.pointers.data(), g.values.data(),
                      g.indicators.data(), ends.data(), modes.data(), &check);
    run(state, h, dims, points, state.range(1) != 0);
}
BENCHMARK(Cubic)->Args({1, 0})->Args({2, 0})->Args({2, 1})->Args({3, 0})->Args({3, 1});

// The set-up of a tricubic spline on a grid of n^3 points.
void TriCubicBuild(benchmark::State& state) {
    int dims = 3, points = static_cast<int>(state.range(0)), check = 0;
    Grid g(dims, points);
    std::vector<double> ends(6, 0.0);
    std::vector<int> modes(6, 2);
    // The grid is made once outside the loop, but runatend is inside it, so its cost counts in the
    // reported time along with splinitnd.
    for (auto _ : state) {
        int h = splinitnd(&dims, g.counts.data(), g.pointers.data(), g.values.data(),
                          g.indicators.data(), ends.data(), modes.data(), &check);
        benchmark::DoNotOptimize(h);
        runatend(0);
    }
}
BENCHMARK(TriCubicBuild)->Arg(10)->Arg(20);

} // namespace

BENCHMARK_MAIN();
