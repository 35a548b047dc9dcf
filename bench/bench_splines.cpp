// Spline evaluations as a model sees them: x creeping along the knots between calls, the
// watch on, in evaluations that let the held interval follow x (as between discontinuities),
// so that it serves as the hint of the next search.
#include "kvnutils.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kKnots = 64;
const int kWatch = 1;

void followingEvaluations() {
    int initialising = KVN_EVAL_INITIALISING;
    SetDisconPhase(&initialising);
    kvnSetFirstCall(0);
}

std::vector<double> knots() {
    std::vector<double> x;
    for (int k = 0; k < kKnots; ++k) x.push_back(k + 0.3 * std::sin(k));
    return x;
}

std::vector<double> values(size_t n) {
    std::vector<double> y;
    for (size_t k = 0; k < n; ++k) y.push_back(std::cos(0.37 * static_cast<double>(k)));
    return y;
}

// Steps through the knot range and back to its start, some twenty steps per segment.
struct Sweep {
    double x = 0.0;
    double next() {
        x += 0.05;
        if (x > kKnots - 1) x = 0.0;
        return x;
    }
};

} // namespace

static void LinearWithHint(benchmark::State& state) {
    std::vector<double> x = knots(), y = values(x.size());
    int n = kKnots, extend = 1;
    int h = lsplinit_(&n, x.data(), y.data(), &extend, &extend);
    followingEvaluations();
    Sweep sweep;
    for (auto _ : state) {
        double at = sweep.next();
        benchmark::DoNotOptimize(getlspl_(&h, &at, &kWatch));
    }
    runatend(0);
}
BENCHMARK(LinearWithHint);

static void Linear2d(benchmark::State& state) {
    std::vector<double> x = knots(), z = values(x.size() * x.size());
    int n = kKnots, extend = 1;
    int h = lsplinit2_(&n, &n, x.data(), x.data(), z.data(), &extend, &extend, &extend, &extend);
    followingEvaluations();
    Sweep first, second;
    for (auto _ : state) {
        double a = first.next(), b = second.next();
        benchmark::DoNotOptimize(getlspl2_(&h, &a, &b, &kWatch));
    }
    runatend(0);
}
BENCHMARK(Linear2d);

// A caller-held interval, unwatched, as a submodel that evaluates one curve at several places.
static void LinearCallerHeld(benchmark::State& state) {
    std::vector<double> x = knots(), y = values(x.size());
    int n = kKnots, extend = 1, unwatched = 0, interval = KVN_NO_INTERVAL;
    int h = lsplinit_(&n, x.data(), y.data(), &extend, &extend);
    followingEvaluations();
    Sweep sweep;
    for (auto _ : state) {
        double at = sweep.next();
        benchmark::DoNotOptimize(getlsplh_(&h, &at, &unwatched, &interval));
    }
    runatend(0);
}
BENCHMARK(LinearCallerHeld);

// Unwatched 2-D evaluations: the held cell stays put, the search follows the point. With a
// repeat count above 1 each point is evaluated that many times in a row, as in the Jacobian
// columns of the states that the inputs do not depend on.
static void Linear2dUnwatched(benchmark::State& state) {
    const int repeats = static_cast<int>(state.range(0));
    std::vector<double> x = knots(), z = values(x.size() * x.size());
    int n = kKnots, extend = 1, unwatched = 0;
    int h = lsplinit2_(&n, &n, x.data(), x.data(), z.data(), &extend, &extend, &extend, &extend);
    followingEvaluations();
    Sweep first, second;
    double a = first.next(), b = second.next();
    int count = 0;
    for (auto _ : state) {
        if (++count == repeats) {
            count = 0;
            a = first.next();
            b = second.next();
        }
        benchmark::DoNotOptimize(getlspl2_(&h, &a, &b, &unwatched));
    }
    runatend(0);
}
BENCHMARK(Linear2dUnwatched)->Arg(1)->Arg(8);

static void Linear3d(benchmark::State& state) {
    std::vector<double> x = knots(), t = values(x.size() * x.size() * x.size());
    int n = kKnots, extend = 1;
    int h = lsplinit3_(&n, &n, &n, x.data(), x.data(), x.data(), t.data(), &extend, &extend,
                       &extend, &extend, &extend, &extend);
    followingEvaluations();
    Sweep sweep;
    for (auto _ : state) {
        double a = sweep.next();
        benchmark::DoNotOptimize(getlspl3_(&h, &a, &a, &a, &kWatch));
    }
    runatend(0);
}
BENCHMARK(Linear3d);

static void Cubic(benchmark::State& state) {
    std::vector<double> x = knots(), y = values(x.size());
    int n = kKnots, natural = 1, linear = 1;
    double none = 0.0;
    int h = splinit_(&n, x.data(), y.data(), &natural, &none, &natural, &none, &linear, &linear);
    followingEvaluations();
    Sweep sweep;
    for (auto _ : state) {
        double at = sweep.next();
        benchmark::DoNotOptimize(getspl(&h, &at));
    }
    runatend(0);
}
BENCHMARK(Cubic);

static void Multiple(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    constexpr int kMembers = 8;
    std::vector<double> x = knots(), y, z;
    std::vector<int> counts(kMembers, kKnots);
    std::vector<double> xs;
    for (int m = 0; m < kMembers; ++m) {
        z.push_back(m);
        for (double v : values(x.size())) y.push_back(v * (1.0 + m));
        xs.insert(xs.end(), x.begin(), x.end());
    }
    int n = kMembers, mode = 1;
    double none = 0.0;
    int h = msplinit_(&n, counts.data(), xs.data(), z.data(), y.data(), &mode, &mode, &mode, &none,
                      &mode, &none, &mode, &mode, &type);
    followingEvaluations();
    Sweep sweep;
    double second = 0.0;
    for (auto _ : state) {
        double at = sweep.next();
        second = second > kMembers - 1 ? 0.0 : second + 0.003;
        benchmark::DoNotOptimize(getmspl_(&h, &at, &second, &kWatch));
    }
    runatend(0);
}
BENCHMARK(Multiple)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
