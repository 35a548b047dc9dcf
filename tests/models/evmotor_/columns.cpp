// The generated model of evmotor_ called in process: its Jacobian columns against full
// evaluations at points of the example run, what the columns of the final drive's angle and of
// the engaged ratio re-run, the implicit variables' residuals and a column outside the states.
#include "columnharness.h"
#include "evmotortest.h"
#include "exampleinput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using namespace evmotortest;

// The model set up from the example's files, with the records of one run of the program.
class EvmotorModel : public kvntest::ModelFolderTest {
  protected:
    static void SetUpTestSuite() {
        runFolder = std::make_unique<kvntest::TempFolder>();
        results = runExample(runFolder->path(), "activity.sim");
    }
    static void TearDownTestSuite() { runFolder.reset(); }

    void SetUp() override {
        setenv("KVN", examplesFolder().c_str(), 1);
        copyExample(folder.path());
        const std::string data = kvntest::readFile(folder.path() / "evmotor_.data");
        kvntest::startGeneratedModel(folder.path(), "evmotor_",
                                     kvntest::readFile(folder.path() / "evmotor_.sim"),
                                     data.c_str());
    }
    void TearDown() override {
        unsetenv("KVN");
        kvntest::ModelFolderTest::TearDown();
    }

    // The states of the run near time t, with its discrete variables put in place, and
    // derivatives that make the explicit residuals vanish there.
    struct Point {
        double t = 0.0;
        std::vector<double> y, yp;
    };
    static Point pointNear(double t) {
        const std::vector<double>& record = recordNear(results, t);
        const KvnGeneratedModel& model = kvnGeneratedModel;
        Point p;
        p.t = record[0];
        p.y.resize(kStates);
        for (int k = 0; k < kStates; ++k) p.y[k] = slot(record, model.stateSlots[k]);
        for (int j = 0; j < model.ndiscrete; ++j)
            model.discrete[j] = slot(record, model.discreteSlots[j]);
        p.yp.assign(kStates, 0.0);
        std::vector<double> delta = evaluate(p, KVN_EVAL_INITIALISING);
        for (int k = 0; k < model.nexplicit; ++k) p.yp[k] = delta[k];
        return p;
    }

    static std::vector<double> evaluate(Point& p, int flagValue = KVN_EVAL_NORMAL) {
        std::vector<double> delta(kStates, 0.0);
        int flag = flagValue;
        model_equations(p.t, p.y.data(), p.yp.data(), delta.data(), &flag);
        return delta;
    }

    static inline std::unique_ptr<kvntest::TempFolder> runFolder;
    static inline kvnresults::ResultsFile results;
};

// Both as the iteration matrix takes them and as the re-initialisation's linearisation does,
// in place of full evaluations at the flag 5.
TEST_F(EvmotorModel, EveryColumnAgreesWithFullEvaluationsAlongTheRun) {
    // At rest at the start, pulling away and cruising in the first ratio, cruising in the
    // second between the two shift curves, and braking back to rest.
    for (double t : {0.0, 16.0, 70.0, 170.0, 182.0}) {
        for (bool linearisation : {false, true}) {
            Point p = pointNear(t);
            SCOPED_TRACE(p.t);
            SCOPED_TRACE(linearisation ? "linearisation" : "iteration matrix");
            kvntest::ColumnCheck at;
            at.t = p.t;
            at.y = p.y.data();
            at.yp = p.yp.data();
            at.linearisation = linearisation;
            EXPECT_EQ(kvntest::checkColumns(kvntest::generatedModel(), at), kvntest::Findings{});
        }
    }
}

// The final drive's angle reaches nothing but the final drive; the engaged ratio reaches the
// switch that holds it, the gearbox and the final drive.
TEST_F(EvmotorModel, ColumnsReRunOnlyWhatDependsOnTheirState) {
    EXPECT_EQ(kvntest::columnInstances(5), (std::vector<std::string>{"RL04 #1"}));
    EXPECT_EQ(kvntest::columnEntries(5), (std::vector<int>{4, 5}));
    EXPECT_EQ(kvntest::columnInstances(12),
              (std::vector<std::string>{"SWITCH01 #1", "DRVMG2A #1", "RL04 #1"}));
    EXPECT_EQ(kvntest::columnEntries(12), (std::vector<int>{4, 5, 6, 12}));
}

// With the engaged ratio at what the switch computes its residual vanishes, and every row
// after the switch sees the integrator's value, not a freshly computed one.
TEST_F(EvmotorModel, ImplicitVariablesAreWhatTheirRowsSeeAfterThem) {
    Point p = pointNear(170.0);
    std::vector<double> delta = evaluate(p);
    EXPECT_EQ(delta[12], 0.0);
    EXPECT_NEAR(delta[13], 0.0, 1e-4 * (1.0 + std::fabs(p.y[13])));
    // A ratio between the two: the switch's held choice gives the second ratio's input, the
    // residual is the difference, and the store keeps the integrator's value.
    p.y[12] = 1.75;
    delta = evaluate(p);
    EXPECT_EQ(kvnGeneratedModel.vars[kGear], 1.75);
    EXPECT_EQ(kvnGeneratedModel.vars[110], 1.75);
    EXPECT_EQ(delta[12], kvnGeneratedModel.vars[kGearIfSecond] - 1.75);
}

// A column over the engaged ratio runs the switch with the flag 1: a ratio across the
// switch's threshold leaves its held choice. Between the two shift curves the switch's two
// inputs differ (stay in the second ratio, or stay in the first).
TEST_F(EvmotorModel, ColumnOfTheRatioKeepsTheSwitchsHeldChoice) {
    Point p = pointNear(170.0);
    ASSERT_EQ(p.y[12], 2.0);
    ASSERT_EQ(kvnGeneratedModel.vars[kGearIfSecond], 2.0);
    ASSERT_EQ(kvnGeneratedModel.vars[kGearIfFirst], 1.0);
    evaluate(p, KVN_EVAL_INITIALISING);
    std::vector<double> moved = p.y;
    moved[12] = 1.0;
    std::vector<double> delta(kStates, 0.0);
    model_jacobian_column(p.t, moved.data(), p.yp.data(), delta.data(), 12);
    // Still the second ratio's input: a residual of 2 - 1.
    EXPECT_EQ(delta[12], 1.0);
}

TEST_F(EvmotorModel, ColumnOutsideTheStatesChangesNothingButTheCount) {
    Point p = pointNear(70.0);
    evaluate(p);
    const std::vector<double> store(kvnGeneratedModel.vars, kvnGeneratedModel.vars + kVars);
    for (int column : {-1, kStates, kStates + 3}) {
        std::vector<double> delta(kStates, 7.0);
        const int count = getfunctioncount();
        model_jacobian_column(p.t, p.y.data(), p.yp.data(), delta.data(), column);
        EXPECT_EQ(delta, std::vector<double>(kStates, 7.0)) << column;
        EXPECT_EQ(std::vector<double>(kvnGeneratedModel.vars, kvnGeneratedModel.vars + kVars),
                  store)
            << column;
        EXPECT_EQ(getfunctioncount(), count + 1) << column;
    }
}

int fullEvaluations = 0;

void countedEquations(double t, double* y, double* yp, double* delta, int* flag) {
    ++fullEvaluations;
    model_equations(t, y, yp, delta, flag);
}

std::vector<uint64_t> bitsOf(const std::vector<double>& values) {
    std::vector<uint64_t> bits(values.size());
    std::memcpy(bits.data(), values.data(), values.size() * sizeof(double));
    return bits;
}

// The re-initialisation's two blocks over every state come from column evaluations about one
// full one, and are bit for bit the blocks that full evaluations give (here over the same
// states as the free states of a linear analysis), counted as as many evaluations. No row of
// the model reads a state derivative, so the derivatives' block takes no evaluation beyond it.
TEST_F(EvmotorModel, TheLinearisationsColumnsGiveTheFullEvaluationsBlocks) {
    EXPECT_EQ(kvnGeneratedModel.derivativesOnlyInExplicitResiduals, 1);
    kvnBindDaeModel(countedEquations, model_jacobian_column);
    for (double t : {16.0, 170.0, 182.0}) {
        Point p = pointNear(t);
        SCOPED_TRACE(p.t);
        for (bool derivatives : {false, true}) {
            SCOPED_TRACE(derivatives ? "state derivatives" : "states");
            struct Block {
                std::vector<double> values;
                int counted = 0, full = 0;
            };
            auto block = [&](int allStates) {
                Block b;
                SparseMatrix* m = GetSparseMatrixPtr(kStates, kStates, 0);
                evaluate(p);
                const int counted = getfunctioncount();
                fullEvaluations = 0;
                const auto f = derivatives ? JacobianWrtStateDerivatives : JacobianWrtStates;
                EXPECT_EQ(f(kStates, kStates, p.t, p.y.data(), p.yp.data(), allStates, m), 1);
                b.counted = getfunctioncount() - counted;
                b.full = fullEvaluations;
                b.values.assign(m->dense, m->dense + kStates * kStates);
                FreeSparseMatrix(m);
                return b;
            };
            const Block byColumns = block(1), full = block(0);
            EXPECT_EQ(bitsOf(byColumns.values), bitsOf(full.values));
            EXPECT_EQ(byColumns.counted, full.counted);
            EXPECT_EQ(full.full, full.counted);
            EXPECT_EQ(byColumns.full, 1);
        }
    }
    kvnBindDaeModel(nullptr, nullptr);
}

} // namespace
