// The generated model of driveline_ called in process: its Jacobian columns against full
// evaluations at points of the example run, what some columns re-run, a column outside the
// states, and the communication interval its reader hands on.
#include "drivelinetest.h"
#include "engine/runparams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using namespace drivelinetest;

class DrivelineModel : public kvntest::ModelFolderTest {
  protected:
    static void SetUpTestSuite() {
        runFolder = std::make_unique<kvntest::TempFolder>();
        results = runExample(runFolder->path());
    }
    static void TearDownTestSuite() { runFolder.reset(); }

    void SetUp() override {
        copyExample(folder.path());
        const std::string data = readFile(folder.path() / "driveline_.data");
        kvntest::startGeneratedModel(folder.path(), "driveline_",
                                     readFile(folder.path() / "driveline_.sim"), data.c_str());
    }

    static std::vector<double> pointAt(double t) {
        const std::vector<double>& record = recordFrom(results, t);
        std::vector<double> y(kStates);
        for (int k = 0; k < kStates; ++k) y[k] = slot(record, kvnGeneratedModel.stateSlots[k]);
        return y;
    }

    static inline std::unique_ptr<kvntest::TempFolder> runFolder;
    static inline kvnresults::ResultsFile results;
};

// At rest in neutral, while the countershaft's synchroniser slips, at the steady creep in
// gear, and while the brakes stop the car.
TEST_F(DrivelineModel, EveryColumnAgreesWithFullEvaluationsAlongTheRun) {
    for (double t : {0.0, 2.0, 8.0, 11.5}) {
        SCOPED_TRACE(t);
        const std::vector<double> y = pointAt(t);
        kvntest::ColumnCheck at;
        at.t = t;
        at.y = y.data();
        EXPECT_EQ(kvntest::checkColumns(kvntest::generatedModel(), at), kvntest::Findings{});
    }
}

// The travelled distance reaches the vehicle alone; the emitted masses reach their
// integrator alone; the gearbox output shaft's speed reaches the most calculations.
TEST_F(DrivelineModel, ColumnsReRunWhatDependsOnTheirState) {
    EXPECT_EQ(kvntest::columnInstances(1), (std::vector<std::string>{"TRVEH03 #1"}));
    EXPECT_EQ(kvntest::columnEntries(1), (std::vector<int>{0, 1}));
    for (int c = 15; c <= 18; ++c) {
        EXPECT_EQ(kvntest::columnInstances(c), (std::vector<std::string>{"DRVMS0A #1"})) << c;
        EXPECT_EQ(kvntest::columnEntries(c), (std::vector<int>{15, 16, 17, 18})) << c;
    }
    EXPECT_EQ(kvntest::columnInstances(22).size(), 15u);
    size_t most = 0;
    for (int c = 0; c < kStates; ++c) most = std::max(most, kvntest::columnInstances(c).size());
    // Column 28 re-runs 21 rows, two of them output functions of gears it re-runs anyway.
    EXPECT_EQ(kvntest::columnInstances(28).size(), 19u);
    EXPECT_EQ(most, 19u);
}

TEST_F(DrivelineModel, AColumnOutsideTheStatesChangesNothingButTheCount) {
    const double t = 8.0;
    std::vector<double> y = pointAt(t);
    std::vector<double> dy(kStates, 0.0);
    int flag = 1;
    model_equations(dy.data(), y.data(), t, &flag);
    const std::vector<double> store(kvnGeneratedModel.vars, kvnGeneratedModel.vars + kVars);
    for (int column : {-1, kStates}) {
        std::vector<double> marked(kStates, 7.0);
        const int before = getfunctioncount();
        model_jacobian_column(marked.data(), y.data(), t, column);
        EXPECT_EQ(getfunctioncount(), before + 1) << column;
        EXPECT_EQ(marked, std::vector<double>(kStates, 7.0)) << column;
        EXPECT_EQ(std::vector<double>(kvnGeneratedModel.vars, kvnGeneratedModel.vars + kVars),
                  store)
            << column;
    }
}

// The perturbable slots are the 72 values the data file puts straight into the store, in its
// order.
TEST_F(DrivelineModel, ThePerturbableSlotsAreTheDataFilesStoreValues) {
    std::vector<int> expected = {26, 28, 30, 32, 34, 0, 51};
    auto range = [&expected](int first, int last) {
        for (int s = first; s <= last; ++s) expected.push_back(s);
    };
    range(85, 91);
    expected.insert(expected.end(), {103, 104, 111, 82, 83});
    range(127, 133);
    expected.insert(expected.end(), {149, 150});
    range(141, 147);
    expected.insert(expected.end(), {112, 136, 163, 124, 125});
    range(95, 101);
    expected.insert(expected.end(),
                    {188, 189, 219, 224, 225, 226, 247, 264, 197, 198, 268, 269, 218, 306});
    range(180, 186);
    expected.insert(expected.end(), {330, 190, 381, 172});
    const int* list = kvnGeneratedModel.perturbList;
    ASSERT_EQ(list[0], 72);
    EXPECT_EQ(std::vector<int>(list + 1, list + 1 + list[0]), expected);
}

// This build's reader widens the communication interval by ten machine epsilons itself.
TEST_F(DrivelineModel, TheCommunicationIntervalIsWidenedByTheReader) {
    const double widened = 0.01 * (getmacheps() * 10.0 + 1.0);
    EXPECT_NE(widened, 0.01);
    EXPECT_EQ(getcomminterval(), widened);
}

} // namespace
