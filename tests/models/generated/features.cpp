// The generator's test model: what one evaluation leaves in the store and the residuals, its
// columns against full evaluations, and a whole run against the closed forms.
#include "columnharness.h"
#include "kvntest.h"

#include <cmath>

namespace {

// a = 1, x0 = 0, the fan's weights 0.5 and 1.5, the gain 0.25, u = 2, w0 = 0, the latch's
// threshold 1 and its start level 0.
constexpr const char* kData = "1\n0\n0.5\n1.5\n0.25\n2\n0\n1\n0\n";

class GeneratedForms : public kvntest::ModelFolderTest {
  protected:
    const KvnGeneratedModel& model = kvnGeneratedModel;

    void SetUp() override {
        kvntest::startGeneratedModel(folder.path(), "tgen_", kvntest::SimParams().text(), kData);
    }
};

TEST_F(GeneratedForms, TheArraysFollowTheDescription) {
    EXPECT_EQ(model.nstates, 3);
    EXPECT_EQ(model.nexplicit, 2);
    EXPECT_EQ(model.nvars, 12);
    EXPECT_EQ(model.ndiscrete, 1);
    EXPECT_EQ(model.discreteSlots[0], 3);
    EXPECT_EQ(model.stateSlots[2], 2);
    EXPECT_EQ(model.algebraic[0] + model.algebraic[1], 0);
    EXPECT_EQ(model.algebraic[2], 1);
    EXPECT_EQ(model.derivativesOnlyInExplicitResiduals, 1); // no row reads d[0] or d[1]
    ASSERT_EQ(model.perturbList[0], 1);
    EXPECT_EQ(model.perturbList[1], 4);
    EXPECT_EQ(model.vars[4], 2.0); // straight from the data file
    EXPECT_EQ(isperturbvar(4), 1);
    EXPECT_EQ(kvnGeneratedLayout.ninstances, 8);
}

TEST_F(GeneratedForms, OneEvaluationThroughEveryKindOfRow) {
    double y[3] = {1.0, 0.5, 1.7}, yp[3] = {0.1, 0.2, 0.3}, delta[3] = {};
    int flag = KVN_EVAL_NORMAL;
    model_equations(0.0, y, yp, delta, &flag);
    const double* v = model.vars;
    EXPECT_EQ(v[5], 1.0);           // u - a x
    EXPECT_EQ(delta[0], 1.0 - 0.1); // d[0] - yp[0]
    EXPECT_EQ(v[6], 0.5);           // fan elements 0 and 1, scattered in order
    EXPECT_EQ(v[7], 1.5);
    EXPECT_EQ(v[8], 1.5 + 2.0 * 0.5); // gathered as 7, 6: 1.5 is element 0
    EXPECT_EQ(v[9], 0.25 * 2.5);      // the output function's result
    EXPECT_EQ(v[10], std::sqrt(0.625) * 1.5 - 1.0 + 1.0);
    EXPECT_EQ(delta[2], 2.0 - 1.7); // the implicit variable's residual ...
    EXPECT_EQ(v[2], 1.7);           // ... and its slot back at the integrator's value
    EXPECT_EQ(v[11], 1.7);
    EXPECT_EQ(delta[1], 1.7 - 0.2); // w' = z - yp[1]
    EXPECT_EQ(v[3], 0.0);           // the latch holds outside an initialising evaluation
    EXPECT_EQ(flag, KVN_EVAL_NORMAL);
    // An initialising evaluation decides the latch and hands the level back to the variable.
    flag = KVN_EVAL_INITIALISING;
    model_equations(0.0, y, yp, delta, &flag);
    y[0] = 1.5;
    flag = KVN_EVAL_INITIALISING;
    model_equations(0.0, y, yp, delta, &flag);
    EXPECT_EQ(v[3], 1.0);
    EXPECT_EQ(model.discrete[0], 1.0);
}

TEST_F(GeneratedForms, EveryColumnAgreesWithFullEvaluations) {
    const double points[][3] = {{1.0, 0.5, 1.7}, {0.999999, -3.0, 2.0}};
    const double yp[3] = {0.1, 0.2, 0.3};
    for (const auto& point : points) {
        kvntest::ColumnCheck at;
        at.t = 0.5;
        at.y = point;
        at.yp = yp;
        EXPECT_EQ(kvntest::checkColumns(kvntest::generatedModel(), at), kvntest::Findings{});
    }
}

TEST(GeneratedFormsRun, FollowsTheClosedFormsThroughTheLatchSwitch) {
    kvntest::TempFolder folder;
    kvntest::SimParams sim;
    sim.finalTime = 2.0;
    sim.interval = 0.1;
    sim.tolerance = 1e-8;
    folder.write("tgen_.sim", sim.text());
    folder.write("tgen_.data", kData);
    auto run = kvntest::runModel(folder.path(), "tgen_");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto file = kvntest::readResults(folder.path(), "tgen_.results", 12);
    ASSERT_EQ(file.recordCount, 21);
    for (const auto& r : file.records) {
        double t = r[0], decay = std::exp(-t);
        double x = 2.0 - 2.0 * decay;
        EXPECT_NEAR(r[1], x, 1e-6) << t;
        EXPECT_NEAR(r[2], 4.0 * t - 4.0 * (1.0 - decay), 1e-6) << t;
        EXPECT_NEAR(r[3], 2.0 * x, 1e-6) << t;
        EXPECT_EQ(r[4], x > 1.0 ? 1.0 : 0.0) << t;
        EXPECT_NEAR(r[6], 2.0 - x, 1e-6) << t;
    }
}

} // namespace
