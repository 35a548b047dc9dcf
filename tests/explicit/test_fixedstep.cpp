// The fixed-step integrators: observed orders on a known solution, the communication
// interval fitted to the step, and whole explicit runs.
#include "chainmodel.h"
#include "explicit/explicitmodel.h"
#include "explicit/fixedstep.h"
#include "kvntest.h"
#include "kvnutils.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using kvntest::exactChain;
using kvntest::kChainVars;
using kvntest::SimParams;
using kvntest::TempFolder;

void decay(double* dy, double* y, double, int*) {
    dy[0] = -y[0];
}

// The error at t = 1 of y' = -y from y(0) = 1 with step h.
double errorAtOne(bool adams, int order, int variant, double h) {
    runatend(0); // a fresh integrator: the step count and the first-call flag start again
    kvnBindExplicitModel(decay, nullptr);
    setrkvariant(variant);
    std::vector<double> k(13, 0.0);
    double y = 1.0, t = 0.0;
    int steps = static_cast<int>(std::lround(1.0 / h));
    for (int s = 0; s < steps; ++s) {
        if (adams)
            abstep(1, order, &t, h, &y, k.data());
        else
            rkstep(1, order, &t, h, &y, k.data());
        int flag = 0;
        decay(k.data(), &y, t, &flag); // the driver's evaluation after every step
    }
    setrkvariant(0);
    return std::fabs(y - std::exp(-1.0));
}

TEST(FixedStep, ObservedOrderOnALinearDecay) {
    // On y' = -y the default four-stage set (weights 1/8, 3/8, 3/8, 1/8) is of order 2 only,
    // and Adams-Bashforth of order 3 and 4 start with an Euler step whose local error of
    // order h^2 stays in the solution: they are observed as order 2 as well.
    struct Case {
        const char* name;
        bool adams;
        int order, variant;
        double expected;
    } cases[] = {
        {"Adams-Bashforth 1", true, 1, 0, 1},        {"Adams-Bashforth 2", true, 2, 0, 2},
        {"Adams-Bashforth 3", true, 3, 0, 2},        {"Adams-Bashforth 4", true, 4, 0, 2},
        {"Runge-Kutta 1", false, 1, 0, 1},           {"Runge-Kutta 2 midpoint", false, 2, 0, 2},
        {"Runge-Kutta 3 first set", false, 3, 0, 3}, {"Runge-Kutta 4 first set", false, 4, 0, 2},
        {"Runge-Kutta 2 Heun", false, 2, 1, 2},      {"Runge-Kutta 3 second set", false, 3, 1, 3},
        {"Runge-Kutta 4 classical", false, 4, 1, 4},
    };
    for (const auto& c : cases) {
        double coarse = errorAtOne(c.adams, c.order, c.variant, 0.02);
        double fine = errorAtOne(c.adams, c.order, c.variant, 0.01);
        double observed = std::log2(coarse / fine);
        EXPECT_NEAR(observed, c.expected, 0.15) << c.name;
    }
}

// The model of the one-step tests: y' = lambda y, or y' = t^m when quadraturePower >= 0.
double lambda = -1.3;
int quadraturePower = -1;
void probe(double* dy, double* y, double t, int*) {
    dy[0] = quadraturePower >= 0 ? std::pow(t, quadraturePower) : lambda * y[0];
}

TEST(FixedStep, RungeKuttaFormulasAgainstTheirClosedForms) {
    // One step from y = 1 on y' = lambda y gives the stability polynomial R(z), z = h lambda;
    // one step from y = 0 on y' = t^m with h = 1 gives the rule's quadrature sum of t^m.
    struct Case {
        const char* name;
        int order, variant;
        double r[5];   // coefficients of R(z), z^0 to z^4
        double t2, t3; // quadrature of t^2 and t^3 over [0, 1]
    } cases[] = {
        {"Euler", 1, 0, {1, 1, 0, 0, 0}, 0.0, 0.0},
        {"midpoint", 2, 0, {1, 1, 0.5, 0, 0}, 0.25, 0.125},
        {"Heun", 2, 1, {1, 1, 0.5, 0, 0}, 0.5, 0.5},
        {"third order, stages at 1/3 and 2/3",
         3,
         0,
         {1, 1, 0.5, 1.0 / 6.0, 0},
         1.0 / 3.0,
         2.0 / 9.0},
        {"third order, stages at 1/2 and 3/4",
         3,
         1,
         {1, 1, 0.5, 1.0 / 6.0, 0},
         1.0 / 3.0,
         11.0 / 48.0},
        {"four stages, weights 1/8 3/8 3/8 1/8",
         4,
         0,
         {1, 1, 0.5, 5.0 / 32.0, 1.0 / 32.0},
         5.0 / 16.0,
         7.0 / 32.0},
        {"classical fourth order", 4, 1, {1, 1, 0.5, 1.0 / 6.0, 1.0 / 24.0}, 1.0 / 3.0, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> k(13, 0.0);
        runatend(0); // a fresh integrator evaluates column 0 itself
        kvnBindExplicitModel(probe, nullptr);
        setrkvariant(c.variant);
        quadraturePower = -1;
        const double h = 0.5, z = h * lambda;
        double y = 1.0, t = 0.0;
        rkstep(1, c.order, &t, h, &y, k.data());
        double expected = 0.0;
        for (int j = 4; j >= 0; --j) expected = expected * z + c.r[j];
        EXPECT_NEAR(y, expected, 1e-15);
        EXPECT_EQ(t, h);
        for (int m : {2, 3}) {
            runatend(0);
            kvnBindExplicitModel(probe, nullptr);
            setrkvariant(c.variant);
            quadraturePower = m;
            y = 0.0;
            t = 0.0;
            rkstep(1, c.order, &t, 1.0, &y, k.data());
            EXPECT_NEAR(y, m == 2 ? c.t2 : c.t3, 1e-15) << "t^" << m;
        }
    }
    quadraturePower = -1;
    setrkvariant(0);
}

// Takes the Adams-Bashforth integrator past its start-up steps, then sets the state at t to
// y and the derivative columns to the exact derivatives at t, t - h, ..., newest first.
void prefilledAdams(KvnDerivativeFunction model, int order, double h, double t, double y,
                    double& tOut, double& yOut, std::vector<double>& k,
                    const std::function<double(double)>& derivative) {
    runatend(0);
    kvnBindExplicitModel(model, nullptr);
    double warmT = 0.0, warmY = 0.0;
    for (int s = 1; s < order; ++s) abstep(1, order, &warmT, h, &warmY, k.data());
    for (int j = 0; j < order; ++j) k[j] = derivative(t - j * h);
    tOut = t;
    yOut = y;
}

TEST(FixedStep, AdamsBashforthCoefficientsOnAPrefilledHistory) {
    // On y' = t^p the order-p formula makes the local error C h^(p+1) p! exactly, with the
    // published error constants C = 1/2, 5/12, 3/8, 251/720.
    const double constant[4] = {0.5, 5.0 / 12.0, 3.0 / 8.0, 251.0 / 720.0};
    for (int p = 1; p <= 4; ++p) {
        SCOPED_TRACE(p);
        quadraturePower = p;
        auto exact = [p](double t) { return std::pow(t, p + 1) / (p + 1); };
        auto derivative = [p](double t) { return std::pow(t, p); };
        std::vector<double> k(13, 0.0);
        const double h = 0.1;
        double t, y;
        prefilledAdams(probe, p, h, 1.0, exact(1.0), t, y, k, derivative);
        const std::vector<double> before(k.begin(), k.begin() + p);
        abstep(1, p, &t, h, &y, k.data());
        EXPECT_DOUBLE_EQ(t, 1.0 + h);
        EXPECT_NEAR(exact(t) - y, constant[p - 1] * std::pow(h, p + 1) * std::tgamma(p + 1), 1e-14);
        // The history moved one column on: the driver's next evaluation fills column 0.
        for (int j = 1; j < p; ++j) EXPECT_EQ(k[j], before[j - 1]) << "column " << j;
    }
    quadraturePower = -1;
}

TEST(FixedStep, AdamsBashforthObservedOrderFromAnExactStart) {
    // Started from exact derivatives at the earlier points, each formula shows its own order
    // on y' = -y, not the order of the Euler start.
    auto errorAtOneFromExactStart = [](int order, double h) {
        std::vector<double> k(13, 0.0);
        double t, y;
        const double t0 = (order - 1) * h;
        prefilledAdams(decay, order, h, t0, std::exp(-t0), t, y, k,
                       [](double s) { return -std::exp(-s); });
        while (t < 1.0 - 0.5 * h) {
            abstep(1, order, &t, h, &y, k.data());
            int flag = 0;
            decay(k.data(), &y, t, &flag);
        }
        return std::fabs(y - std::exp(-1.0));
    };
    for (int order = 1; order <= 4; ++order) {
        double observed = std::log2(errorAtOneFromExactStart(order, 0.02) /
                                    errorAtOneFromExactStart(order, 0.01));
        EXPECT_NEAR(observed, order, 0.15) << order;
    }
}

TEST(FixedStep, CommunicationIntervalFittedToTheStep) {
    struct Case {
        double h, interval, expected;
    } cases[] = {
        {0.01, 0.1, 0.1 * (1 + 10 * std::ldexp(1.0, -52))}, // a whole multiple: kept
        {0.03, 0.1, 0.12},                                  // the next whole multiple
        {0.5, 0.1, 0.5},                                    // a step above the interval
    };
    for (const auto& c : cases) {
        setcomminterval(c.interval);
        EXPECT_NEAR(fitcomminterval(c.h, c.interval), c.expected, 1e-15) << c.h;
        EXPECT_EQ(fitcomminterval(c.h, getcomminterval()), getcomminterval());
    }
}

SimParams fixedStep(double h, int order, bool rungeKutta) {
    SimParams sim;
    sim.finalTime = 2.0;
    sim.interval = 0.1;
    sim.fixedStep = h;
    sim.fixedOrder = order;
    sim.runType = 8 | 0x20 | (rungeKutta ? 0x40 : 0);
    return sim;
}

// Runs tchain_ in the folder on the settings and the data, and reads its results when it
// wrote any.
kvntest::ProcessResult runChain(const TempFolder& folder, const SimParams& sim,
                                const std::string& data = kvntest::kChainData) {
    folder.write("tchain_.data", data);
    folder.write("tchain_.sim", sim.text());
    return kvntest::runModel(folder.path(), "tchain_");
}

kvnresults::ResultsFile chainResults(const TempFolder& folder) {
    return kvntest::readResults(folder.path(), "tchain_.results", kChainVars);
}

TEST(ExplicitRuns, FixedStepRunsMatchTheExactSolution) {
    for (const char* program : {"tchain_", "tchain2_"}) {
        for (bool rungeKutta : {false, true}) {
            TempFolder folder;
            folder.write(std::string(program) + ".data", kvntest::kChainData);
            folder.write(std::string(program) + ".sim", fixedStep(0.001, 4, rungeKutta).text());
            auto run = kvntest::runModel(folder.path(), program);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.out.find("Fixed step integration"), std::string::npos);
            auto file =
                kvntest::readResults(folder.path(), std::string(program) + ".results", kChainVars);
            ASSERT_EQ(file.recordCount, 21) << program;
            for (const auto& r : file.records)
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(r[1 + k], exactChain(k, r[0]), 1e-6) << program << " " << r[0];
        }
    }
}

TEST(ExplicitRuns, StepNotASubmultipleOfTheInterval) {
    TempFolder folder;
    SimParams sim = fixedStep(0.03, 2, false);
    sim.finalTime = 0.6;
    folder.write("tchain_.data", kvntest::kChainData);
    folder.write("tchain_.sim", sim.text());
    auto run = kvntest::runModel(folder.path(), "tchain_");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\n\nFixed step integration:\n   The step size (0.03) is not an integer "
                           "submultiple\n   of the communication interval (0.1).\n   Output will "
                           "occur at the next integration step after\n   the communication "
                           "time.\n\n"),
              std::string::npos)
        << run.out;
    auto file = kvntest::readResults(folder.path(), "tchain_.results", kChainVars);
    ASSERT_GE(file.recordCount, 5);
    EXPECT_NEAR(file.records[1][0], 0.12, 1e-12) << "every fourth step";
    EXPECT_NEAR(file.records[2][0], 0.24, 1e-12);
}

// A step that is not a binary fraction (2e-5, 25 steps to the 5e-4 interval): over 75,000
// steps a sum of steps drifts off the grid by more than the output test allows, which put
// every record one step late and the last one past the final time. The step points are the
// start plus whole steps, so each record lies on its communication time and the last on the
// final time; a start at 1000 s, where a tenth of a billionth of a step is below the spacing
// of doubles, keeps the grid too.
TEST(ExplicitRuns, RecordsStayOnTheCommunicationTimesOverManySteps) {
    struct Case {
        double start, duration, h, interval;
        int stepsPerRecord, records;
    } cases[] = {
        {0.0, 1.5, 2e-5, 5e-4, 25, 3001},
        {1000.0, 0.5, 1e-6, 0.01, 10000, 51},
    };
    for (const auto& c : cases) {
        for (bool rungeKutta : {false, true}) {
            SCOPED_TRACE(std::to_string(c.start) + (rungeKutta ? " Runge-Kutta" : " Adams"));
            TempFolder folder;
            SimParams sim = fixedStep(c.h, 4, rungeKutta);
            sim.startTime = c.start;
            sim.finalTime = c.start + c.duration;
            sim.interval = c.interval;
            auto run = runChain(folder, sim);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.out.find("Fixed step integration"), std::string::npos);
            auto file = chainResults(folder);
            ASSERT_EQ(file.recordCount, c.records);
            for (int k = 0; k + 1 < c.records; ++k) {
                const double t = file.records[k][0];
                ASSERT_EQ(t, c.start + double(k) * c.stepsPerRecord * c.h) << "record " << k;
                ASSERT_DOUBLE_EQ(t, c.start + k * c.interval) << "record " << k;
            }
            EXPECT_EQ(file.records.back()[0], sim.finalTime);
            for (const auto& r : file.records)
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(r[1 + k], exactChain(k, r[0] - c.start), 1e-6) << r[0];
        }
    }
}

// A final time that is no whole number of steps after the start: the last step passes it and
// writes the last record at its own time, a whole number of steps from the start.
TEST(ExplicitRuns, FinalTimeBetweenTwoSteps) {
    for (bool rungeKutta : {false, true}) {
        TempFolder folder;
        SimParams sim = fixedStep(0.3, 2, rungeKutta);
        sim.finalTime = 1.0;
        sim.interval = 0.3;
        auto run = runChain(folder, sim);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        auto file = chainResults(folder);
        ASSERT_EQ(file.recordCount, 5);
        for (int k = 0; k < 5; ++k) EXPECT_EQ(file.records[k][0], k * 0.3) << k;
    }
}

// Euler steps ten times the lags' time constant multiply the states by about -9 each step,
// from an input of 1e300: they overflow within ten steps. The run ends at the first record
// that would hold a value that is not finite, naming the state (the first one, states before
// derivatives) and the time; every record written is finite. The same steps in the test tell
// which value and when.
TEST(ExplicitRuns, AStateThatOverflowsEndsTheRun) {
    const double h = 10.0, input = 1e300;
    double x[4] = {0, 0, 0, 0}, rate[4];
    auto rates = [&] {
        rate[0] = input - x[0];
        for (int k = 1; k < 4; ++k) rate[k] = x[k - 1] - x[k];
    };
    rates();
    std::string expected;
    int records = 1;
    for (int step = 1; expected.empty(); ++step) {
        ASSERT_LT(step, 20);
        for (int k = 0; k < 4; ++k) x[k] += h * rate[k];
        rates();
        const std::string time = kvn::format(") at time %g.\n", h * step);
        for (int k = 0; k < 4 && expected.empty(); ++k)
            if (!std::isfinite(x[k]))
                expected = kvn::format("\nState %d%s is not finite (", k + 1,
                                       k == 0 ? " (first lag)" : "") +
                           "|" + time;
        for (int k = 0; k < 4 && expected.empty(); ++k)
            if (!std::isfinite(rate[k]))
                expected = kvn::format("\nThe derivative of state %d%s is not finite (", k + 1,
                                       k == 0 ? " (first lag)" : "") +
                           "|" + time;
        if (expected.empty()) ++records;
    }
    TempFolder folder;
    SimParams sim = fixedStep(h, 1, false);
    sim.finalTime = 1000.0;
    sim.interval = h;
    folder.write("tchain_.state", "first lag\n");
    auto run = runChain(folder, sim, kvn::format("%g\nstep\n0\n0\n0\n0\n", input));
    EXPECT_EQ(run.exitCode, 1);
    const size_t bar = expected.find('|');
    const size_t at = run.err.find(expected.substr(0, bar));
    ASSERT_NE(at, std::string::npos) << expected << "\n" << run.err;
    EXPECT_NE(run.err.find(expected.substr(bar + 1), at), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("Korvan model tchain_ did an abnormal exit!\n"), std::string::npos);
    auto file = chainResults(folder);
    ASSERT_EQ(file.recordCount, records);
    for (const auto& r : file.records)
        for (double value : r) EXPECT_TRUE(std::isfinite(value)) << r[0];
}

TEST(ExplicitRuns, StabilisingRunThenFixedSteps) {
    TempFolder folder;
    SimParams stabilise;
    stabilise.runType = 4;
    stabilise.tolerance = 1e-9;
    folder.write("tchain_.data", kvntest::kChainData);
    folder.write("tchain_.sim", stabilise.text());
    auto run = kvntest::runModel(folder.path(), "tchain_");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto file = kvntest::readResults(folder.path(), "tchain_.results", kChainVars);
    ASSERT_EQ(file.recordCount, 1);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(file.records[0][1 + k], 1.0, 1e-7);

    SimParams both = fixedStep(0.01, 2, false);
    both.runType |= 4;
    both.tolerance = 1e-9;
    folder.write("tchain_.sim", both.text());
    run = kvntest::runModel(folder.path(), "tchain_");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    file = kvntest::readResults(folder.path(), "tchain_.results", kChainVars);
    ASSERT_GE(file.recordCount, 20);
    for (const auto& r : file.records)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(r[1 + k], 1.0, 1e-7) << r[0];
}

TEST(ExplicitRuns, FixedStepSettingsAreChecked) {
    struct Case {
        double h, order;
        const char* message;
    } cases[] = {
        {0.0, 2, "\nThe fixed step size (0) must be a positive number.\n"},
        {-0.1, 2, "\nThe fixed step size (-0.1) must be a positive number.\n"},
        {0.01, 0, "\nfixed-step order must be in range [1..12].\n"},
        {0.01, 13, "\nfixed-step order must be in range [1..12].\n"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        folder.write("tchain_.data", kvntest::kChainData);
        folder.write("tchain_.sim", fixedStep(c.h, 1, false).text());
        SimParams sim = fixedStep(c.h, 1, false);
        sim.fixedOrder = c.order;
        folder.write("tchain_.sim", sim.text());
        auto run = kvntest::runModel(folder.path(), "tchain_");
        EXPECT_EQ(run.exitCode, 1) << c.message;
        EXPECT_EQ(run.err.rfind("Unable to open file tchain_.lock\n", 0), std::string::npos);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST(ExplicitRuns, FractionalOrderIsTruncatedAndStatisticsListTitles) {
    TempFolder folder;
    SimParams sim = fixedStep(0.01, 2, false);
    sim.fixedOrder = 2.9;
    sim.statistics = 1;
    folder.write("tchain_.data", kvntest::kChainData);
    folder.write("tchain_.sim", sim.text());
    folder.write("tchain_.state", "first lag\nsecond lag\n");
    auto run = kvntest::runModel(folder.path(), "tchain_");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("State  1 controlled step     0 times\n    first lag\n"
                           "State  2 controlled step     0 times\n    second lag\n"
                           "State  3 controlled step     0 times\n\n"
                           "State  4 controlled step     0 times\n\n"),
              std::string::npos)
        << run.out;
}

// The statistics count the fixed steps, each of the fixed size: the Adams and BDF lines stay
// as they are, and the evaluations are the start output, the first step's derivatives and
// per step the stages and the evaluation after it. The last step is a whole step too, past
// a final time that is no whole number of steps; a run of no length takes no step and names
// no step size.
TEST(ExplicitRuns, StatisticsCountTheFixedSteps) {
    struct Case {
        double start, finalTime, h;
        int order, steps;
    } cases[] = {
        {0.0, 2.0, 0.01, 4, 200},       {0.0, 1.0, 0.3, 2, 4}, {0.0, 1.5, 2e-5, 4, 75000},
        {1000.0, 1000.5, 1e-3, 3, 500}, {0.0, 0.7, 0.1, 1, 7}, {0.5, 0.5, 0.1, 2, 0},
    };
    for (const auto& c : cases) {
        for (bool rungeKutta : {false, true}) {
            SCOPED_TRACE(kvn::format("h %g from %g to %g, order %d, %s", c.h, c.start, c.finalTime,
                                     c.order, rungeKutta ? "Runge-Kutta" : "Adams-Bashforth"));
            TempFolder folder;
            SimParams sim = fixedStep(c.h, c.order, rungeKutta);
            sim.startTime = c.start;
            sim.finalTime = c.finalTime;
            sim.statistics = 1;
            auto run = runChain(folder, sim);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const int stages = rungeKutta ? c.order - 1 : 0;
            const int evaluations = c.steps > 0 ? 2 + c.steps * (1 + stages) : 1;
            EXPECT_NE(run.out.find(kvn::format("\nNumber of function evaluations  %d\n"
                                               "Number of Jacobian evaluations  0\n\n"
                                               "Total number of Adams steps is 0\n\n"
                                               "Total number of BDF steps is  0\n\n",
                                               evaluations)),
                      std::string::npos)
                << run.out;
            std::string steps = kvn::format("Total number of successful steps   %d\n", c.steps);
            if (c.steps > 0)
                steps += kvn::format("Maximum integration step used      %g\n"
                                     "Minimum integration step used      %g\n",
                                     c.h, c.h);
            steps += "Discontinuities processed          0\n";
            EXPECT_NE(run.out.find(steps), std::string::npos) << run.out;
            EXPECT_EQ(run.out.find("controlled step") != std::string::npos, c.steps > 0);
        }
    }
}

// The steps of a stabilising run before the fixed steps count among the run's steps too.
TEST(ExplicitRuns, StepsOfAStabilisingRunAddToTheFixedSteps) {
    TempFolder folder;
    SimParams sim = fixedStep(0.01, 2, false);
    sim.finalTime = 1.0;
    sim.runType |= 4;
    sim.tolerance = 1e-9;
    sim.statistics = 1;
    auto run = runChain(folder, sim);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string bdf = "Total number of BDF steps is  ";
    const size_t at = run.out.find(bdf);
    ASSERT_NE(at, std::string::npos) << run.out;
    const int stabilising = std::atoi(run.out.c_str() + at + bdf.size());
    EXPECT_GT(stabilising, 0);
    EXPECT_NE(run.out.find(kvn::format("Total number of successful steps   %d\n"
                                       "Maximum integration step used      0.01\n"
                                       "Minimum integration step used      0.01\n",
                                       stabilising + 100)),
              std::string::npos)
        << run.out;
}

TEST(ExplicitRuns, StepOrIntervalThatDoesNotMoveTimeEndsTheRun) {
    struct Case {
        double start, h, interval;
        const char* message;
    } cases[] = {
        {4e10, 1e-7, 0.1, "\n\nThe fixed step size 1e-07 no longer moves the time 4e+10.\n\n"},
        {0.0, 0.01, 0.0,
         "\nIllegal communication interval detected (0).\nValue should be positive.\n"},
    };
    for (bool rungeKutta : {false, true}) {
        for (const auto& c : cases) {
            TempFolder folder;
            SimParams sim = fixedStep(c.h, 2, rungeKutta);
            sim.startTime = c.start;
            sim.finalTime = c.start + 1.0;
            sim.interval = c.interval;
            folder.write("tchain_.data", kvntest::kChainData);
            folder.write("tchain_.sim", sim.text());
            auto result = kvntest::runModel(folder.path(), "tchain_");
            ASSERT_FALSE(result.timedOut) << c.message;
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        }
    }
}

} // namespace
