// CONTTF0: the transfer function's canonical form, its static gain, and the check against the
// sizes the model compiled for the instance.
#include "componentbench.h"
#include "conttf0.h"
#include "endofrun.h"
#include "kvntest.h"
#include "kvnutils.h"

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

using kvntest::runInChild;

// One instance: numerator B0 .. Bn and denominator A0 .. Ad by ascending powers, with the
// blocks sized as a model compiles them.
struct TransferFunction {
    int number = 1;
    std::vector<double> rp, rs;
    int ip[2];
    std::vector<double> states, derivatives;
    int reals, stateCount;

    TransferFunction(const std::vector<double>& numerator, const std::vector<double>& denominator)
        : ip{static_cast<int>(numerator.size()) - 1, static_cast<int>(denominator.size()) - 1} {
        rp = numerator;
        rp.insert(rp.end(), denominator.begin(), denominator.end());
        reals = static_cast<int>(rp.size());
        stateCount = ip[1];
        rs.assign(rp.size(), 0.0);
        states.assign(static_cast<size_t>(stateCount) + 1, 0.0);
        derivatives.assign(states.size(), 0.0);
    }
    void check() {
        conttf0_check(&number, &reals, &stateCount, rp.data(), ip, rs.data(), states.data());
    }
    double output(double u) {
        double y = 0.0;
        conttf0_calc(&number, &y, &u, states.data(), derivatives.data(), rp.data(), ip, rs.data());
        return y;
    }
};

class TransferFunctions : public kvntest::RuntimeTest {};

TEST_F(TransferFunctions, StaticGainHasNoState) {
    TransferFunction gain({2.0}, {4.0});
    gain.check();
    EXPECT_EQ(gain.output(3.0), 1.5);
    EXPECT_EQ(gain.derivatives[0], 0.0);
}

TEST_F(TransferFunctions, CanonicalFormOfTheCoefficients) {
    // A first-order lag of time constant 0.1: x' = (u - x) / 0.1, y = x.
    TransferFunction lag({1.0}, {1.0, 0.1});
    lag.check();
    lag.states[0] = 0.25;
    EXPECT_EQ(lag.output(2.0), 0.25);
    EXPECT_DOUBLE_EQ(lag.derivatives[0], (2.0 - 0.25) / 0.1);

    // (1 + 2s + 3s^2) / (4 + 5s + 6s^2): x0' = x1, x1' = (u - 4 x0 - 5 x1) / 6,
    // y = 1 x0 + 2 x1 + 3 x1'.
    TransferFunction biproper({1.0, 2.0, 3.0}, {4.0, 5.0, 6.0});
    biproper.check();
    biproper.states = {0.5, -1.5};
    double y = biproper.output(7.0);
    double x1dot = (7.0 - 4.0 * 0.5 - 5.0 * -1.5) / 6.0;
    EXPECT_EQ(biproper.derivatives[0], -1.5);
    EXPECT_DOUBLE_EQ(biproper.derivatives[1], x1dot);
    EXPECT_DOUBLE_EQ(y, 0.5 + 2.0 * -1.5 + 3.0 * x1dot);
    // The service's copy runs by descending powers.
    EXPECT_EQ(biproper.rs, std::vector<double>({3.0, 2.0, 1.0, 6.0, 5.0, 4.0}));
}

// The response to a unit step at t = 0 from rest, integrated on the bench, against its closed
// form at every output.
void expectStepResponse(TransferFunction& f, const std::function<double(double)>& closedForm,
                        double tolerance) {
    double y = NAN;
    const double u = 1.0;
    kvntest::ComponentBench bench(std::vector<double>(static_cast<size_t>(f.stateCount), 0.0),
                                  [&](double, double* x, double* dx, int*) {
                                      conttf0_calc(&f.number, &y, &u, x, dx, f.rp.data(), f.ip,
                                                   f.rs.data());
                                  },
                                  {.step = 1e-3, .outputInterval = 0.01});
    double worst = 0.0;
    int outputs = 0;
    bench.onOutput([&](double t, const double*) {
        worst = std::max(worst, std::fabs(y - closedForm(t)));
        ++outputs;
    });
    bench.start();
    ASSERT_TRUE(bench.run(1.5));
    EXPECT_LT(worst, tolerance);
    EXPECT_GT(outputs, 100);
    EXPECT_TRUE(bench.events().empty());
}

TEST_F(TransferFunctions, FirstOrderLagStepResponse) {
    TransferFunction lag({1.0}, {1.0, 0.1});
    lag.check();
    expectStepResponse(
        lag, [](double t) { return 1.0 - std::exp(-t / 0.1); }, 1e-9);
}

TEST_F(TransferFunctions, LeadLagStepResponseJumpsByTheRatioOfTheLeadingCoefficients) {
    // (1 + 0.5 s) / (1 + 0.1 s): y = 1 + (0.5 / 0.1 - 1) exp(-t / 0.1), 5 just after the step.
    TransferFunction leadLag({1.0, 0.5}, {1.0, 0.1});
    leadLag.check();
    expectStepResponse(
        leadLag, [](double t) { return 1.0 + 4.0 * std::exp(-t / 0.1); }, 1e-8);
}

TEST_F(TransferFunctions, SecondOrderUnderdampedStepResponse) {
    // wn^2 / (s^2 + 2 zeta wn s + wn^2) with wn = 2 pi rad/s and zeta = 0.3.
    const double wn = 2.0 * std::numbers::pi, zeta = 0.3;
    const double wd = wn * std::sqrt(1.0 - zeta * zeta);
    TransferFunction oscillator({wn * wn}, {wn * wn, 2.0 * zeta * wn, 1.0});
    oscillator.check();
    expectStepResponse(
        oscillator,
        [&](double t) {
            return 1.0 -
                   std::exp(-zeta * wn * t) *
                       (std::cos(wd * t) + zeta / std::sqrt(1.0 - zeta * zeta) * std::sin(wd * t));
        },
        1e-9);
}

TEST_F(TransferFunctions, CheckMessages) {
    struct Case {
        int n, d;
        int reals, states; // compiled sizes
        std::vector<double> rp;
        std::string err;
    } cases[] = {
        {0, 0, 2, 0, {1.0, 0.0}, "\nThe coefficient A0 must not be zero.\n"},
        {1, 2, 5, 2, {1.0, 1.0, 1.0, 1.0, 0.0}, "\nThe coefficient A2 must not be zero.\n"},
        {2,
         1,
         5,
         1,
         {1.0, 1.0, 1.0, 1.0, 0.0},
         "\nThe numerator order (2) must be lower or equal to the denominator order (1).\n"},
        // Orders that do not fit the compiled blocks: the coefficients are never looked at.
        {0, 2, 3, 1, {1.0, 1.0, 0.0}, "\ndenominator order must be in range [1..1].\n"},
        {1, 1, 3, 1, {1.0, 1.0, 0.0}, "\nnumerator order must be in range [0..0].\n"},
        {0, 1, 4, 1, {1.0, 1.0, 1.0, 0.0}, "\nnumerator order must be in range [1..1].\n"},
        {-5,
         -5,
         0,
         0,
         {},
         "\nnumerator order must be in range [0..10000].\n"
         "\ndenominator order must be in range [0..0].\n"
         "Size of real stores array must be positive.\n"},
        {10001,
         10001,
         20004,
         10001,
         {},
         "\nnumerator order must be in range [0..10000].\n"
         "\ndenominator order must be in range [0..10000].\n"},
    };
    for (const auto& c : cases) {
        auto result = runInChild([&] {
            const int number = 4;
            int ip[2] = {c.n, c.d};
            std::vector<double> rp = c.rp, rs(c.rp.size());
            double state = 0.0;
            conttf0_check(&number, &c.reals, &c.states, rp.data(), ip, rs.data(), &state);
        });
        EXPECT_EQ(result.exitCode, 1) << c.n << "/" << c.d;
        EXPECT_EQ(result.err,
                  kvntest::endedAbnormally(
                      c.err + "\nFatal error in CONTTF0 instance 4.\nTerminating the program.\n"))
            << c.n << "/" << c.d;
    }
}

} // namespace
