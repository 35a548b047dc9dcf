// The Jacobian columns of the generated chain model against full evaluations.
#include "chainmodel.h"
#include "columnharness.h"
#include "kvntest.h"

namespace {

using ChainColumns = kvntest::ModelFolderTest;

TEST_F(ChainColumns, EveryColumnAgreesWithFullEvaluations) {
    kvntest::startGeneratedModel(folder.path(), "tchain_", kvntest::SimParams().text(),
                                 kvntest::kChainData);
    const KvnGeneratedModel& model = kvnGeneratedModel;
    // Each point below holds four values, so the test stops here if the model has another number
    // of states.
    ASSERT_EQ(model.nstates, 4);
    // Equal states at the origin could hide a column that reads the wrong slot; the second point
    // gives each state its own value.
    const double points[][4] = {{0.0, 0.0, 0.0, 0.0}, {0.5, -1.0, 2.0, 0.25}};
    for (const auto& point : points) {
        kvntest::ColumnCheck at;
        at.t = 1.5;
        at.y = point;
        EXPECT_EQ(kvntest::checkColumns(kvntest::generatedModel(), at), kvntest::Findings{});
    }
}

} // namespace
