// Whole explicit runs with the variable-step integrator.
#include "chainmodel.h"
#include "finalsamplemodel.h"
#include "kvntest.h"

#include <cmath>
#include <filesystem>

namespace {

using kvntest::exactChain;
using kvntest::kChainVars;
using kvntest::SimParams;
using kvntest::TempFolder;

// Three seconds at an interval of 0.25 s give 12 intervals and the start record, hence 13 records.
// The integration tolerance of 1e-9 is a hundred times tighter than the 1e-7 allowed against the
// exact solution, which leaves room for error that builds up over the run.
TEST(ExplicitIntegrate, RunsMatchTheExactSolutionInBothRevisions) {
    for (const char* program : {"tchain_", "tchain2_"}) {
        TempFolder folder;
        SimParams sim;
        sim.finalTime = 3.0;
        sim.interval = 0.25;
        sim.tolerance = 1e-9;
        sim.statistics = 1;
        folder.write(std::string(program) + ".data", kvntest::kChainData);
        folder.write(std::string(program) + ".sim", sim.text());
        auto run = kvntest::runModel(folder.path(), program);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("Total number of Adams steps is "), std::string::npos);
        auto file =
            kvntest::readResults(folder.path(), std::string(program) + ".results", kChainVars);
        ASSERT_EQ(file.recordCount, 13) << program;
        EXPECT_EQ(file.records.back()[0], 3.0);
        // Column 0 of a record is the time and the states follow it, hence the 1 + k.
        for (const auto& r : file.records)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(r[1 + k], exactChain(k, r[0]), 1e-7) << program << " " << r[0];
    }
}

// The stabilising run brings the chain to its steady state, where the four states are 1, and the
// dynamic run has to stay there. Checking every record, not just the first, also catches a drift
// away from it.
TEST(ExplicitIntegrate, StabilisingRunThenDynamicRun) {
    TempFolder folder;
    SimParams sim;
    // 4 asks for the stabilising run and 8 for the dynamic run after it.
    sim.runType = 4 | 8;
    sim.finalTime = 1.0;
    sim.interval = 0.5;
    sim.tolerance = 1e-9;
    folder.write("tchain_.data", kvntest::kChainData);
    folder.write("tchain_.sim", sim.text());
    auto run = kvntest::runModel(folder.path(), "tchain_");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto file = kvntest::readResults(folder.path(), "tchain_.results", kChainVars);
    ASSERT_GE(file.recordCount, 2);
    for (const auto& r : file.records)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(r[1 + k], 1.0, 1e-7) << r[0];
}

// A final time equal to the start time ends the run normally with the start record, with the
// variable-step and the fixed-step integrators alike and after a stabilising run; a final
// time before the start, or after it by a span too short to integrate, is refused before the
// results file is made.
TEST(ExplicitIntegrate, FinalTimeAtOrBeforeTheStartTime) {
    // In runType, 0x20 selects fixed steps and 0x40 Runge-Kutta in place of Adams-Bashforth. The
    // refused cases do not use state, so its value there has no effect.
    struct Case {
        double start, final;
        int runType;
        const char* message; // null: one record, at the start
        double state;        // the states of that record: the initial 0, or the steady state 1
    } cases[] = {
        {0.0, 0.0, 8, nullptr, 0.0},
        {1.0, 1.0, 8 | 0x20, nullptr, 0.0},
        {1.0, 1.0, 8 | 0x20 | 0x40, nullptr, 0.0},
        {1.0, 1.0, 8 | 4, nullptr, 1.0},
        {1.0, 0.5, 8, "\nThe final time 0.5 is not after the start time 1.\n\n", 0.0},
        {1.0, 0.5, 8 | 0x20, "\nThe final time 0.5 is not after the start time 1.\n\n", 0.0},
        {1.0, 0.5, 8 | 4, "\nThe final time 0.5 is not after the start time 1.\n\n", 0.0},
        {0.0, 1e-158, 8,
         "\nThe time span from the start time 0 to the final time 1e-158 is too short to "
         "integrate (at least 6.71788e-139).\n\n",
         0.0},
    };
    for (const auto& c : cases) {
        // std::to_string prints six decimals, so the final time 1e-158 appears as 0.000000 in the
        // trace.
        SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.final) + " " +
                     std::to_string(c.runType));
        TempFolder folder;
        SimParams sim;
        sim.startTime = c.start;
        sim.finalTime = c.final;
        sim.runType = c.runType;
        sim.tolerance = 1e-9;
        // Fixed steps need a positive step size and an order from 1 to 12; without them the run
        // could be refused for its settings instead of for its times.
        if (c.runType & 0x20) {
            sim.fixedStep = 0.01;
            sim.fixedOrder = 2;
        }
        folder.write("tchain_.data", kvntest::kChainData);
        folder.write("tchain_.sim", sim.text());
        auto run = kvntest::runModel(folder.path(), "tchain_");
        if (!c.message) {
            ASSERT_EQ(run.exitCode, 0) << run.err;
            auto file = kvntest::readResults(folder.path(), "tchain_.results", kChainVars);
            ASSERT_EQ(file.recordCount, 1);
            // The time has to be the start time exactly, while the states get a tolerance because
            // a stabilised state is only close to 1.
            EXPECT_EQ(file.records[0][0], c.start);
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(file.records[0][1 + k], c.state, 1e-7);
            continue;
        }
        EXPECT_EQ(run.exitCode, 1);
        // rfind from position 0 can match only at the very beginning, so the message must come
        // first in the error output; text after it is allowed.
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "tchain_.results"));
    }
}

// The checks are made by the shared helper; this test only supplies the program to run and goes
// through its cases.
TEST(ExplicitIntegrate, TimeEventAtTheFinalTimeEndsTheRunNormally) {
    for (const auto& c : kvntest::kFinalSampleCases)
        kvntest::expectSampledRunReachesItsFinalTime("tfinalsamplex_", c);
}

} // namespace
