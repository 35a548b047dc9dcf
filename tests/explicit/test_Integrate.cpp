// Whole explicit runs with the variable-step integrator.
#include "chainmodel.h"
#include "finalsamplemodel.h"
#include "kvntest.h"

#include <cmath>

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

TEST(ExplicitIntegrate, FinalTimeAtTheStartTime) {
    TempFolder folder;
    SimParams sim;
    sim.finalTime = 0.0;
    folder.write("tchain_.data", kvntest::kChainData);
    folder.write("tchain_.sim", sim.text());
    auto run = kvntest::runModel(folder.path(), "tchain_");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto file = kvntest::readResults(folder.path(), "tchain_.results", kChainVars);
    EXPECT_EQ(file.recordCount, 1);
}

TEST(ExplicitIntegrate, TimeEventAtTheFinalTimeEndsTheRunNormally) {
    for (const auto& c : kvntest::kFinalSampleCases)
        kvntest::expectSampledRunReachesItsFinalTime("tfinalsamplex_", c);
}

} // namespace
