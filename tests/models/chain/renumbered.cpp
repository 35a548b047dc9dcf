// The renumbered build of the chain: its columns against full evaluations, and its run against
// the first build's, variable for variable through the renumbering.
#include "chainmodel.h"
#include "columnharness.h"
#include "kvntest.h"

namespace {

// Its data file: the second lag's start value, the first lag's level, kind and start value,
// then the third and the fourth lag's.
constexpr const char* kRenumberedData = "0\n1\nstep\n0\n0\n0\n";

using RenumberedChain = kvntest::ModelFolderTest;

TEST_F(RenumberedChain, EveryColumnAgreesWithFullEvaluations) {
    kvntest::startGeneratedModel(folder.path(), "tchainr_", kvntest::SimParams().text(),
                                 kRenumberedData);
    const double point[4] = {0.25, 2.0, -1.0, 0.5};
    kvntest::ColumnCheck at;
    at.y = point;
    EXPECT_EQ(kvntest::checkColumns(kvntest::generatedModel(), at), kvntest::Findings{});
}

TEST(RenumberedChainRun, GivesTheFirstBuildsTrajectoryThroughTheRenumbering) {
    kvntest::SimParams sim;
    sim.finalTime = 2.0;
    sim.interval = 0.25;
    sim.tolerance = 1e-9;
    kvntest::TempFolder first, second;
    first.write("tchain_.sim", sim.text());
    first.write("tchain_.data", kvntest::kChainData);
    second.write("tchainr_.sim", sim.text());
    second.write("tchainr_.data", kRenumberedData);
    auto a = kvntest::runModel(first.path(), "tchain_");
    auto b = kvntest::runModel(second.path(), "tchainr_");
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    auto fa = kvntest::readResults(first.path(), "tchain_.results", kvntest::kChainVars);
    auto fb = kvntest::readResults(second.path(), "tchainr_.results", kvntest::kChainVars);
    ASSERT_EQ(fa.recordCount, 9);
    ASSERT_EQ(fb.recordCount, fa.recordCount);
    for (size_t k = 0; k < fa.records.size(); ++k) {
        EXPECT_EQ(fb.records[k][0], fa.records[k][0]);
        // Slot s of the first build is slot 7 - s of the second.
        for (int s = 0; s < kvntest::kChainVars; ++s)
            EXPECT_NEAR(fb.records[k][1 + 7 - s], fa.records[k][1 + s], 1e-12)
                << "record " << k << " slot " << s;
        for (int lag = 0; lag < 4; ++lag)
            EXPECT_NEAR(fa.records[k][1 + lag], kvntest::exactChain(lag, fa.records[k][0]), 1e-7);
    }
}

} // namespace
