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
        for (const auto& r : file.records)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(r[1 + k], exactChain(k, r[0]), 1e-7) << program << " " << r[0];
    }
}

TEST(ExplicitIntegrate, StabilisingRunThenDynamicRun) {
    TempFolder folder;
    SimParams sim;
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

// A dynamic run that would integrate nothing is refused before its results file is made,
// with the variable-step and the fixed-step integrators alike.
TEST(ExplicitIntegrate, FinalTimeNotAfterTheStartTimeIsRefused) {
    struct Case {
        double start, final;
        int runType;
        const char* message;
    } cases[] = {
        {0.0, 0.0, 8, "\nThe final time 0 is not after the start time 0.\n\n"},
        {1.0, 0.5, 8, "\nThe final time 0.5 is not after the start time 1.\n\n"},
        {1.0, 0.5, 8 | 0x20, "\nThe final time 0.5 is not after the start time 1.\n\n"},
        {1.0, 0.5, 8 | 4, "\nThe final time 0.5 is not after the start time 1.\n\n"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        SimParams sim;
        sim.startTime = c.start;
        sim.finalTime = c.final;
        sim.runType = c.runType;
        if (c.runType & 0x20) {
            sim.fixedStep = 0.01;
            sim.fixedOrder = 2;
        }
        folder.write("tchain_.data", kvntest::kChainData);
        folder.write("tchain_.sim", sim.text());
        auto run = kvntest::runModel(folder.path(), "tchain_");
        EXPECT_EQ(run.exitCode, 1) << c.runType;
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "tchain_.results"));
    }
}

// The explicit driver moves its output times by the rule the implicit one uses: an interval
// that no longer moves the output time ends the run with its message.
TEST(ExplicitIntegrate, IntervalThatNoLongerMovesTheOutputTimeEndsTheRun) {
    TempFolder folder;
    SimParams sim;
    sim.startTime = 4e10;
    sim.finalTime = 4e10 + 1e3;
    sim.interval = 1e-6;
    folder.write("tchain_.data", kvntest::kChainData);
    folder.write("tchain_.sim", sim.text());
    auto run = kvntest::runModel(folder.path(), "tchain_");
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(
        run.err.find(
            "\n\nThe communication interval 1e-06 no longer moves the output time 4e+10.\n\n"),
        std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("Apparent infinite loop"), std::string::npos) << run.err;
    auto file = kvntest::readResults(folder.path(), "tchain_.results", kChainVars);
    EXPECT_EQ(file.recordCount, 1) << "the record at the start time";
}

TEST(ExplicitIntegrate, TimeEventAtTheFinalTimeEndsTheRunNormally) {
    for (const auto& c : kvntest::kFinalSampleCases)
        kvntest::expectSampledRunReachesItsFinalTime("tfinalsamplex_", c);
}

} // namespace
