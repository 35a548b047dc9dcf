// The generated model of evbattery_ (or of evbattery2_, the same description on the earlier
// run-time revision) called in process: every Jacobian column against full evaluations at
// points of the example run, what the columns re-run, and the data file's battery values.
#include "evbatterytest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace evbatterytest;

#ifdef KVN_EARLIER_REVISION
const std::string kProgram = "evbattery2_";
#else
const std::string kProgram = "evbattery_";
#endif

class EvbatteryModel : public kvntest::ModelFolderTest {
  protected:
    static void SetUpTestSuite() {
        runFolder = std::make_unique<kvntest::TempFolder>();
        results = runExample(kProgram, runFolder->path());
    }
    static void TearDownTestSuite() { runFolder.reset(); }

    void SetUp() override {
        copyExample(kProgram, folder.path());
        const std::string data = readFile(folder.path() / (kProgram + ".data"));
        kvntest::startGeneratedModel(folder.path(), kProgram,
                                     readFile(folder.path() / (kProgram + ".sim")), data.c_str());
    }

    static std::vector<double> pointAt(double t) {
        const std::vector<double> record = recordAt(results, t);
        std::vector<double> y(kStates);
        for (int k = 0; k < kStates; ++k) y[k] = slot(record, kvnGeneratedModel.stateSlots[k]);
        return y;
    }

    static inline std::unique_ptr<kvntest::TempFolder> runFolder;
    static inline kvnresults::ResultsFile results;
};

TEST_F(EvbatteryModel, EveryColumnAgreesWithFullEvaluationsAlongTheRun) {
    // Standing with the holding brake, accelerating, cruising, braking with regeneration in
    // the urban part, at the top speed of the extra-urban part and braking from it.
    for (double t : {5.0, 13.5, 70.0, 158.5, 1118.5, 1138.5}) {
        SCOPED_TRACE(t);
        const std::vector<double> y = pointAt(t);
        kvntest::ColumnCheck at;
        at.t = t;
        at.y = y.data();
        EXPECT_EQ(kvntest::checkColumns(kvntest::generatedModel(), at), kvntest::Findings{});
    }
}

// The state of charge reaches the battery's open-circuit voltage and its derivatives; the
// charge reaches only its own calculation; the shaft angle only the shaft.
TEST_F(EvbatteryModel, ColumnsReRunOnlyWhatDependsOnTheirState) {
    EXPECT_EQ(kvntest::columnEntries(4), (std::vector<int>{4, 12, 13}));
    EXPECT_EQ(kvntest::columnEntries(13), (std::vector<int>{4, 12, 13}));
    EXPECT_EQ(kvntest::columnEntries(10), (std::vector<int>{9, 10}));
}

std::vector<std::string> instancesOf(int column) {
    const KvnColumnContent& content = kvnGeneratedLayout.columns[column];
    std::vector<std::string> names;
    for (int k = 0; k < content.ninstances; ++k) {
        const KvnInstanceStores& stores = kvnGeneratedLayout.instances[content.instances[k]];
        names.push_back(std::string(stores.type) + " #" + std::to_string(stores.instance));
    }
    return names;
}

// The mission profile and its sensor depend on time alone: no column re-runs them.
TEST_F(EvbatteryModel, NoColumnReRunsTheMissionProfileOrItsSensor) {
    for (int c = 0; c < kStates; ++c)
        for (const std::string& name : instancesOf(c)) {
            EXPECT_NE(name, "DRVMP1A #1") << c;
            EXPECT_NE(name, "DRVGVS0A #1") << c;
        }
    EXPECT_EQ(instancesOf(13), (std::vector<std::string>{"DRVBAT01C #1"}));
    EXPECT_EQ(instancesOf(10), (std::vector<std::string>{"RL04 #1"}));
}

// The battery's values follow its texts in the order: the negative terminal's potential,
// then the terminal voltage, the state of charge and the charge.
TEST_F(EvbatteryModel, TheBatteryStatesAreReadInTheirDataFileOrder) {
    EXPECT_EQ(kvnGeneratedModel.y[12], 367.2);
    EXPECT_EQ(kvnGeneratedModel.y[4], 90.0);
    EXPECT_EQ(kvnGeneratedModel.y[13], 0.0);
    EXPECT_EQ(kvnGeneratedModel.vars[75], 0.0);
}

// A column of the state of charge leaves the battery's stored open-circuit voltage as the
// last full evaluation left it, so the later columns read the right one.
TEST_F(EvbatteryModel, TheStateOfChargeColumnRestoresTheBatteryStore) {
    std::vector<double> y = pointAt(158.5);
    std::vector<double> dy(kStates, 0.0);
    int flag = 1;
    model_equations(dy.data(), y.data(), 158.5, &flag);
    const KvnColumnContent& content = kvnGeneratedLayout.columns[4];
    ASSERT_EQ(content.ninstances, 1);
    const double* store = kvnGeneratedLayout.instances[content.instances[0]].rs;
    const double before = store[0];
    y[4] -= 10.0;
    model_jacobian_column(dy.data(), y.data(), 158.5, 4);
    EXPECT_EQ(store[0], before);
}

} // namespace
