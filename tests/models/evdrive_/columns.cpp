// The generated model of evdrive_ called in process: its Jacobian columns against full
// evaluations at points of the first hill of the example's cycle, what columns re-run, and
// the residuals of the three implicit variables.
#include "columnharness.h"
#include "evdrivetest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using namespace evdrivetest;

class EvdriveModel : public kvntest::ModelFolderTest {
  protected:
    static void SetUpTestSuite() {
        runFolder = std::make_unique<kvntest::TempFolder>();
        results = runFirstHill(runFolder->path());
    }
    static void TearDownTestSuite() { runFolder.reset(); }

    void SetUp() override { startExampleModel("evdrive_", folder.path()); }

    // The states and implicit variables of the run at time t; its discrete variables are
    // put in place.
    static std::vector<double> pointAt(double t) { return statesOf(recordAt(results, t)); }

    static std::vector<double> evaluate(std::vector<double> y, double t, int flagValue = 1) {
        std::vector<double> yp(kStates, 0.0), delta(kStates, 0.0);
        int flag = flagValue;
        model_equations(t, y.data(), yp.data(), delta.data(), &flag);
        return delta;
    }

    static inline std::unique_ptr<kvntest::TempFolder> runFolder;
    static inline kvnresults::ResultsFile results;
};

// At rest before the cycle starts, while accelerating, cruising and braking by
// regeneration; both as the iteration matrix takes the columns and as the re-initialisation's
// linearisation does, in place of full evaluations at the flag 5.
TEST_F(EvdriveModel, EveryColumnAgreesWithFullEvaluationsAlongTheRun) {
    for (double t : {0.0, 12.0, 20.0, 24.6, 27.0}) {
        for (bool linearisation : {false, true}) {
            SCOPED_TRACE(t);
            SCOPED_TRACE(linearisation ? "linearisation" : "iteration matrix");
            const std::vector<double> y = pointAt(t);
            const std::vector<double> yp(kStates, 0.0);
            kvntest::ColumnCheck at;
            at.t = t;
            at.y = y.data();
            at.yp = yp.data();
            at.linearisation = linearisation;
            EXPECT_EQ(kvntest::checkColumns(kvntest::generatedModel(), at), kvntest::Findings{});
        }
    }
}

std::vector<int> entriesOf(int column) {
    const KvnColumnContent& content = kvnGeneratedLayout.columns[column];
    return std::vector<int>(content.entries, content.entries + content.nentries);
}

// The axle's angle reaches nothing but the axle; the driver's three states reach the same
// rows, and so do the current controller's two integral terms.
TEST_F(EvdriveModel, ColumnsReRunWhatDependsOnTheirState) {
    EXPECT_EQ(instancesOfColumn(4), (std::vector<std::string>{"RL04 #1"}));
    EXPECT_EQ(entriesOf(4), (std::vector<int>{3, 4}));
    for (int c : {6, 7}) {
        EXPECT_EQ(instancesOfColumn(c), instancesOfColumn(5)) << c;
        EXPECT_EQ(entriesOf(c), entriesOf(5)) << c;
    }
    EXPECT_EQ(instancesOfColumn(16), instancesOfColumn(15));
    EXPECT_EQ(entriesOf(16), entriesOf(15));
    // The link voltage's column re-runs the link's sensor chain and the drive after it, and
    // writes its own residual first.
    EXPECT_EQ(entriesOf(17).front(), 18);
}

TEST_F(EvdriveModel, ColumnOutsideTheStatesChangesNothingButTheCount) {
    const double t = 20.0;
    std::vector<double> y = pointAt(t);
    evaluate(y, t);
    const std::vector<double> store(kvnGeneratedModel.vars, kvnGeneratedModel.vars + kVars);
    std::vector<double> yp(kStates, 0.0);
    for (int column : {-1, kStates, kStates + 5}) {
        std::vector<double> delta(kStates, 7.0);
        const int count = getfunctioncount();
        model_jacobian_column(t, y.data(), yp.data(), delta.data(), column);
        EXPECT_EQ(delta, std::vector<double>(kStates, 7.0)) << column;
        EXPECT_EQ(std::vector<double>(kvnGeneratedModel.vars, kvnGeneratedModel.vars + kVars),
                  store)
            << column;
        EXPECT_EQ(getfunctioncount(), count + 1) << column;
    }
}

// Away from a consistent point the rows of the implicit variables leave their slots at the
// integrator's values and return what their equations give less those values.
TEST_F(EvdriveModel, ImplicitRowsReturnTheirResidualsAndKeepTheIntegratorsValues) {
    const double t = 20.0;
    std::vector<double> y = pointAt(t);
    y[17] += 3.0;
    y[18] -= 2.0;
    y[19] += 1.5;
    const std::vector<double> delta = evaluate(y, t);
    const double* vars = kvnGeneratedModel.vars;
    EXPECT_EQ(vars[kLinkVoltage], y[17]);
    EXPECT_EQ(vars[kRmsVoltage], y[18]);
    EXPECT_EQ(vars[kPackCurrentCopy], y[19]);
    EXPECT_NEAR(delta[17], vars[kPackVoltage] + kCableResistance * vars[kLinkCurrent] - y[17],
                1e-9);
    EXPECT_EQ(delta[18], vars[kScaledLinkVoltage] - y[18]);
    EXPECT_EQ(delta[19], vars[kPackCurrentSum] - y[19]);
    EXPECT_EQ(vars[kZeroSlot], 0.0);
}

// The pack's switches read the triggers' held outputs before the triggers run: in a deciding
// evaluation while the pack is discharged, with the resistance trigger's held output set to
// charging, the switch passes the charge table's resistance, and the trigger, deciding after
// it, goes back to discharging.
TEST_F(EvdriveModel, SwitchesReadTheTriggersHeldOutputs) {
    const double t = 13.0;
    const std::vector<double> y = pointAt(t);
    ASSERT_LT(slot(recordAt(results, t), kLinkCurrent), -5.0);
    const double* vars = kvnGeneratedModel.vars;
    constexpr int kResistanceTrigger = 1, kSelected = 131, kCharging = 168, kDischarging = 169;
    constexpr int kTriggerOutput = 167;
    for (double held : {1.0, 0.0}) {
        SCOPED_TRACE(held);
        kvnGeneratedModel.discrete[kResistanceTrigger] = held;
        evaluate(y, t, 0);
        EXPECT_NE(vars[kCharging], vars[kDischarging]);
        EXPECT_EQ(vars[kSelected], held == 1.0 ? vars[kCharging] : vars[kDischarging]);
        EXPECT_EQ(vars[kTriggerOutput], 0.0);
    }
}

} // namespace
