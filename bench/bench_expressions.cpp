// Expression evaluations as the expression blocks and parameter strings see them: one
// compiled expression evaluated through expeval at values that move between calls or stay,
// in the normal evaluations of a step (branches held), after a first initialising
// evaluation.
#include "kvnutils.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct Case {
    const char* text;
    std::vector<const char*> names;
};

// The texts of the example input sets: a back-EMF constant, an inverter arm's on-state
// voltage, a road load and a sign change.
const Case kCases[] = {
    {"0.1*(1-0.0012*(Temp-20))*cos(thetae)", {"Temp", "thetae"}},
    {"0.9+0.0025*i", {"i"}},
    {"-0.5*y*0.29*2.25*x*abs(x)", {"x", "y"}},
    {"-x", {"x"}},
};

void setPhase(int phase) {
    SetDisconPhase(&phase);
    kvnSetFirstCall(0);
}

} // namespace

// Arguments: the case, and the step of the values between calls (0: the same values, as
// in most evaluations of a Jacobian column or a re-initialisation).
static void Expeval(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const double step = state.range(1) ? 1e-3 : 0.0;
    int index = expinit(c.text, static_cast<int>(c.names.size()), c.names.data());
    std::vector<double> values(c.names.size(), 1.25);
    double result = 0.0;
    setPhase(KVN_EVAL_INITIALISING);
    expeval(&index, values.data(), &result);
    setPhase(KVN_EVAL_NORMAL);
    for (auto _ : state) {
        for (double& v : values) v += step;
        benchmark::DoNotOptimize(expeval(&index, values.data(), &result));
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(c.text);
    setPhase(KVN_EVAL_INITIALISING);
    runatend(0);
}
BENCHMARK(Expeval)->ArgsProduct({{0, 1, 2, 3}, {1, 0}});

BENCHMARK_MAIN();
