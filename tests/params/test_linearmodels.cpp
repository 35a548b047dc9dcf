/*
 * Checks two linear model routines, one fed with matrices and one with transfer function
 * coefficients, against results worked out by hand. The transfer function routine gives state
 * derivatives and an output for a given state, so a small fixed-step integrator drives it from
 * rest and the final output is compared with the exact step response. Order zero needs no
 * integration and is called directly. Inputs that end the run are tried in a child process, whose
 * exit code and error text are then compared.
 */
#include "endofrun.h"
#include "kvntest.h"
#include "kvnutils.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

class LinearModels : public kvntest::RuntimeTest {};

// With x = (2, -1) and u = 4 the second rows give xdot[1] = -2*2 + -3*-1 + 1*4 = 3 and y[1] = 2*-1
// + 5*4 = 18. A is not symmetric, so reading it column by column would give xdot[0] = 2 instead of
// -1.
TEST_F(LinearModels, StateSpaceMatricesFollowOneAnotherRowByRow) {
    // A = [0 1; -2 -3], B = [0; 1], C = [1 0; 0 2], D = [0; 5]
    const double coefficients[] = {0, 1, -2, -3, 0, 1, 1, 0, 0, 2, 0, 5};
    const double x[] = {2, -1}, u[] = {4};
    double xdot[2], y[2];
    int n = 2, m = 1, p = 2;
    statespacemodel(u, y, x, xdot, coefficients, &n, &m, &p);
    EXPECT_EQ(xdot[0], -1);
    EXPECT_EQ(xdot[1], -4 + 3 + 4);
    EXPECT_EQ(y[0], 2);
    EXPECT_EQ(y[1], -2 + 20);
}

// Step response of a transfer function from rest, integrated with the classical fourth-order
// Runge-Kutta method.
double stepResponse(std::vector<double> coefficients, int denominator, int numerator,
                    double until) {
    const int steps = 4000;
    const double h = until / steps, u = 1;
    std::vector<double> x(static_cast<size_t>(denominator), 0.0);
    // The output y is dropped here, since the integration needs just the slope at the state it
    // asks about.
    auto derivative = [&](const std::vector<double>& at) {
        std::vector<double> xdot(at.size());
        double y;
        transferfuncmodel(&y, &u, at.data(), xdot.data(), coefficients.data(), &denominator,
                          &numerator);
        return xdot;
    };
    // The first vector is taken by value, so x stays unchanged while the four slopes of a step are
    // formed from it.
    auto plus = [](std::vector<double> a, const std::vector<double>& b, double f) {
        for (size_t i = 0; i < a.size(); ++i) a[i] += f * b[i];
        return a;
    };
    for (int k = 0; k < steps; ++k) {
        auto k1 = derivative(x);
        auto k2 = derivative(plus(x, k1, h / 2));
        auto k3 = derivative(plus(x, k2, h / 2));
        auto k4 = derivative(plus(x, k3, h));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
    }
    // The outputs computed inside derivative belong to earlier states, so the model is evaluated
    // once more at the final x. Here xdot is scratch space.
    std::vector<double> xdot(x.size());
    double y;
    transferfuncmodel(&y, &u, x.data(), xdot.data(), coefficients.data(), &denominator, &numerator);
    return y;
}

TEST_F(LinearModels, TransferFunctionStepResponsesMatchTheirClosedForms) {
    struct Case {
        const char* what;
        std::vector<double> coefficients; // numerator, then denominator, highest power first
        // The orders tell where the coefficients split: with numerator order 1, {1, 3, 1, 3, 2} is
        // 1, 3 for s+3 followed by 1, 3, 2 for the denominator.
        int denominator, numerator;
        // With equal orders the input reaches the output at once: the last case starts at 0.25 - 1
        // + 1.25 = 0.5, the ratio of the leading coefficients, and settles at 1/4.
        std::function<double(double)> exact;
    } cases[] = {
        {"1/(s+1)", {1, 1, 1}, 1, 0, [](double t) { return 1 - std::exp(-t); }},
        {"s/(s+1)", {1, 0, 1, 1}, 1, 1, [](double t) { return std::exp(-t); }},
        {"2/(s^2+3s+2)",
         {2, 1, 3, 2},
         2,
         0,
         [](double t) { return 1 - 2 * std::exp(-t) + std::exp(-2 * t); }},
        {"(s+3)/(s^2+3s+2)",
         {1, 3, 1, 3, 2},
         2,
         1,
         [](double t) { return 1.5 - 2 * std::exp(-t) + 0.5 * std::exp(-2 * t); }},
        {"(s^2+1)/(2s^2+6s+4)",
         {1, 0, 1, 2, 6, 4},
         2,
         2,
         [](double t) { return 0.25 - std::exp(-t) + 1.25 * std::exp(-2 * t); }},
    };
    for (const auto& c : cases) {
        // Every time is integrated afresh from rest in 4000 steps, so the step grows with t, up to
        // 6 / 4000 = 0.0015.
        for (double t : {0.5, 2.0, 6.0})
            EXPECT_NEAR(stepResponse(c.coefficients, c.denominator, c.numerator, t), c.exact(t),
                        1e-12)
                << c.what << " at t = " << t;
    }
}

// The gain is 2 / 4, so an input of 3 gives 1.5. There are no states at order zero, which is why
// null is passed for x and xdot.
TEST_F(LinearModels, OrderZeroIsAGain) {
    const double coefficients[] = {2, 4}, u = 3;
    double y = 0;
    int order = 0;
    transferfuncmodel(&y, &u, nullptr, nullptr, coefficients, &order, &order);
    EXPECT_EQ(y, 1.5);
}

TEST_F(LinearModels, TransferFunctionsThatCannotBeRealisedEndTheRun) {
    struct Case {
        // The leading denominator coefficient sits at index numerator + 1, which is where the last
        // two cases place the zero and the NaN.
        std::vector<double> coefficients;
        int denominator, numerator;
        std::string err;
    } cases[] = {
        {{1, 1, 1},
         0,
         1,
         "transferfuncmodel - The order of the numerator must not be higher than\n"
         "transferfuncmodel - the order of the denominator, simulation stops now.\n"
         "transferfuncmodel - order of numerator   = 1\n"
         "transferfuncmodel - order of denominator = 0\n"},
        {{1, 1},
         1,
         -1,
         "transferfuncmodel - The orders must not be negative, simulation stops now.\n"
         "transferfuncmodel - order of numerator   = -1\n"
         "transferfuncmodel - order of denominator = 1\n"},
        {{1, 0, 1},
         1,
         0,
         "transferfuncmodel - The leading coefficient of the denominator must be a\n"
         "transferfuncmodel - non-zero number, simulation stops now.\n"
         "transferfuncmodel - leading coefficient of denominator = 0\n"},
        {{1, NAN},
         0,
         0,
         "transferfuncmodel - The leading coefficient of the denominator must be a\n"
         "transferfuncmodel - non-zero number, simulation stops now.\n"
         "transferfuncmodel - leading coefficient of denominator = nan\n"},
    };
    for (const auto& c : cases) {
        // The model call ends the process, so it runs in a child and the loop can go on. Two
        // states are enough, as no case has a denominator order above 1.
        auto result = kvntest::runInChild([&] {
            double x[2] = {0, 0}, xdot[2], y, u = 1;
            transferfuncmodel(&y, &u, x, xdot, c.coefficients.data(), &c.denominator, &c.numerator);
        });
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, kvntest::endedAbnormally(c.err));
    }
}

} // namespace
