// The renumbered build edrive2_: its columns against full evaluations along its run, its
// checks and layout, and its runs against those of edrive_, variable for variable through the
// renumbering; the data files of both builds cut short in the sampled controller's block.
#include "checkrecorder.h"
#include "columnharness.h"
#include "edrivetest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace edrivetest;

// Runs of both builds on their examples, with LSODA and with the fixed-step method.
class BothBuilds : public kvntest::ModelFolderTest {
  protected:
    static void SetUpTestSuite() {
        for (int k = 0; k < 4; ++k) folders[k] = std::make_unique<kvntest::TempFolder>();
        first = runExample("edrive_", folders[0]->path());
        second = runExample("edrive2_", folders[1]->path());
        firstFixed = runExample("edrive_", folders[2]->path(), "fixed-step.sim");
        secondFixed = runExample("edrive2_", folders[3]->path(), "fixed-step.sim");
    }
    static void TearDownTestSuite() {
        for (auto& folder : folders) folder.reset();
    }

    void SetUp() override {
        takeRecordedChecks();
        startExampleModel("edrive2_", folder.path());
        checksAtStart = takeRecordedChecks();
    }

    std::vector<std::string> checksAtStart;
    static inline std::unique_ptr<kvntest::TempFolder> folders[4];
    static inline kvnresults::ResultsFile first, second, firstFixed, secondFixed;
};

TEST_F(BothBuilds, TheRenumberedLayoutIsTheOneOfItsOwn) {
    const KvnGeneratedModel& model = kvnGeneratedModel;
    ASSERT_EQ(model.nstates, kStates);
    ASSERT_EQ(model.nvars, kVars);
    const int stateSlots[kStates] = {98, 117, 119, 124, 136, 137, 156, 158};
    const int discreteSlots[4] = {140, 141, 142, 143};
    for (int k = 0; k < kStates; ++k) EXPECT_EQ(model.stateSlots[k], stateSlots[k]) << k;
    for (int j = 0; j < 4; ++j) EXPECT_EQ(model.discreteSlots[j], discreteSlots[j]) << j;
    // The slots the data file fills, in its order.
    const std::vector<int> perturbable = {4, 8, 19, 20, 22, 28, 35, 42, 45, 9, 48, 52, 133, 134};
    ASSERT_EQ(model.perturbList[0], static_cast<int>(perturbable.size()));
    EXPECT_EQ(std::vector<int>(model.perturbList + 1, model.perturbList + 1 + perturbable.size()),
              perturbable);
}

TEST_F(BothBuilds, EveryColumnAgreesWithFullEvaluationsAlongTheRun) {
    for (double t : {0.0, 0.0105, 0.3005, 1.2505}) {
        SCOPED_TRACE(t);
        const std::vector<double> y = statesOf(recordAt(second, t));
        kvntest::ColumnCheck at;
        at.t = t;
        at.y = y.data();
        EXPECT_EQ(kvntest::checkColumns(kvntest::generatedModel(), at), kvntest::Findings{});
    }
}

// Column c of edrive2_ re-runs what the column of the same state re-runs in edrive_: the
// load's angle (edrive_'s column 1) only the load, the machine's angle (column 5) the machine,
// the torque loop's controller and the load.
TEST_F(BothBuilds, ColumnsFollowTheirStatesThroughTheRenumbering) {
    EXPECT_EQ(instancesOfColumn(secondState(1)), (std::vector<std::string>{"RL04 #1"}));
    EXPECT_EQ(instancesOfColumn(secondState(5)),
              (std::vector<std::string>{"EMDBLM01 #1", "SIGZPID00 #1", "RL04 #1"}));
}

TEST_F(BothBuilds, InstancesWithoutDataFileLinesAreCheckedInTheirOrder) {
    const std::vector<std::string> expected = {"SPLT0 #2",    "SPLT0 #1",  "EMDDPT01 #1",
                                               "EMDRPT01 #1", "EB3N03 #1", "EBVS01 #1",
                                               "EB4N04 #1",   "JUN3M #1"};
    EXPECT_EQ(checksAtStart, expected);
}

// The fixed-step method advances every state by its own derivatives, so the two builds,
// which compute the same relations in the same order, give the same numbers bit for bit.
TEST_F(BothBuilds, FixedStepRunsAreTheSameThroughTheRenumbering) {
    ASSERT_EQ(firstFixed.records.size(), 3001u);
    ASSERT_EQ(secondFixed.records.size(), firstFixed.records.size());
    int differences = 0;
    for (size_t k = 0; k < firstFixed.records.size(); ++k) {
        const auto& a = firstFixed.records[k];
        const auto& b = secondFixed.records[k];
        ASSERT_EQ(a[0], b[0]) << "record " << k;
        for (int s = 0; s < kVars; ++s)
            if (!(slot(a, s) == slot(b, secondSlot(s))) && ++differences < 10)
                ADD_FAILURE() << "record " << k << " slot " << s << ": " << slot(a, s)
                              << " against " << slot(b, secondSlot(s));
    }
    EXPECT_EQ(differences, 0);
}

// LSODA sums and factors over the states in their order, so the two builds' step sequences
// part at the rounding of the first milliseconds; their trajectories stay within a few parts
// in a million of each variable's range (the d-axis current, which stays within a milliampere
// of 0, within its noise).
TEST_F(BothBuilds, LsodaRunsAgreeThroughTheRenumbering) {
    ASSERT_EQ(first.records.size(), 3001u);
    ASSERT_EQ(second.records.size(), first.records.size());
    for (int s = 0; s < kVars; ++s) {
        double scale = 0.0, worst = 0.0;
        for (size_t k = 0; k < first.records.size(); ++k) {
            scale = std::max(scale, std::fabs(slot(first.records[k], s)));
            worst = std::max(worst, std::fabs(slot(first.records[k], s) -
                                              slot(second.records[k], secondSlot(s))));
        }
        EXPECT_LE(worst, 2e-5 * scale + 1e-3) << "slot " << s;
    }
    for (size_t k = 0; k < first.records.size(); ++k)
        EXPECT_EQ(first.records[k][0], second.records[k][0]) << "record " << k;
}

// A data file that ends in the sampled controller's block, before its last discrete initial
// value, is the controller's fault, with the data file's name, in both builds.
TEST(ShortDataFile, MissingDiscreteValueNamesTheSampledController) {
    struct Case {
        const char* program;
        int cut; // the controller's fourth discrete value and the blocks after it
    };
    // edrive_: the current controller's 12 lines follow; edrive2_: the load's 8, then those.
    for (const Case& c : {Case{"edrive_", 1 + 12}, Case{"edrive2_", 1 + 8 + 12}}) {
        SCOPED_TRACE(c.program);
        const std::string program = c.program;
        kvntest::TempFolder folder;
        copyExample(program, folder.path());
        folder.write(program + ".data",
                     withoutLastLines(readFile(folder.path() / (program + ".data")), c.cut));
        kvntest::ProcessResult run = kvntest::runModel(folder.path(), program);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("Unable to read file " + program +
                               ".data.\nCheck parameters of SIGZPID00 instance 1\n"),
                  std::string::npos)
            << run.err;
    }
}

} // namespace
