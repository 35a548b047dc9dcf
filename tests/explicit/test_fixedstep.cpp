// The fixed-step integrators: observed orders on a known solution, the communication
// interval fitted to the step, and whole explicit runs.
#include "chainmodel.h"
#include "explicit/explicitmodel.h"
#include "explicit/fixedstep.h"
#include "kvntest.h"
#include "kvnutils.h"

#include <cmath>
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
