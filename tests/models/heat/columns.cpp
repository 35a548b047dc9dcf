// The Jacobian columns of the generated heat model against full evaluations.
#include "columnharness.h"
#include "kvntest.h"

#include <cmath>

namespace {

using HeatColumns = kvntest::ModelFolderTest;

TEST_F(HeatColumns, EveryColumnAgreesWithFullEvaluations) {
    kvntest::startGeneratedModel(folder.path(), "theat_", kvntest::SimParams().text(), nullptr);
    const KvnGeneratedModel& model = kvnGeneratedModel;
    ASSERT_EQ(model.nstates, 60);
    // The start profile the checks set, then an uneven one.
    std::vector<double> y(model.y, model.y + 60), yp(60, 0.0);
    kvntest::ColumnCheck at;
    at.y = y.data();
    at.yp = yp.data();
    EXPECT_EQ(kvntest::checkColumns(kvntest::generatedModel(), at), kvntest::Findings{});
    for (int i = 0; i < 60; ++i) {
        y[i] = std::cos(0.7 * i) + 0.01 * i;
        yp[i] = 0.5 * i;
    }
    at.t = 0.25;
    EXPECT_EQ(kvntest::checkColumns(kvntest::generatedModel(), at), kvntest::Findings{});
    // As the re-initialisation's linearisation takes them, in place of full evaluations at the
    // flag 5.
    at.linearisation = true;
    EXPECT_EQ(kvntest::checkColumns(kvntest::generatedModel(), at), kvntest::Findings{});
}

} // namespace
