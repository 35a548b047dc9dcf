// The driven mass-spring-damper of tmsd_: the run settles on the steady oscillation of the
// closed form, and every Jacobian column agrees with full evaluations along the run.
#include "columnharness.h"
#include "exampleinput.h"
#include "kvntest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kVars = 10;
constexpr int kVelocity = 0, kPosition = 1;
// The data file's mass, damping, stiffness, force amplitude and angular frequency.
constexpr double kMass = 1.0, kDamping = 2.0, kStiffness = 100.0, kForce = 10.0, kOmega = 8.0;

fs::path modelFolder() {
    return fs::path(KVN_TESTS_SOURCE_DIR) / "models" / "msd";
}

double slot(const std::vector<double>& record, int s) {
    return record[1 + s];
}

class Oscillator : public kvntest::ModelFolderTest {
  protected:
    static void SetUpTestSuite() {
        runFolder = std::make_unique<kvntest::TempFolder>();
        for (const char* name : {"tmsd_.data", "tmsd_.sim"})
            fs::copy_file(modelFolder() / name, runFolder->path() / name);
        kvntest::ProcessResult run = kvntest::runModel(runFolder->path(), "tmsd_");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        results = kvntest::readResults(runFolder->path(), "tmsd_.results", kVars);
    }
    static void TearDownTestSuite() { runFolder.reset(); }

    static inline std::unique_ptr<kvntest::TempFolder> runFolder;
    static inline kvnresults::ResultsFile results;
};

// Damped at 1/s (c / 2m), the start has died away by 20 s to some 1e-9 of itself.
TEST_F(Oscillator, SettlesOnTheSteadyOscillationOfTheClosedForm) {
    const double detuning = kStiffness - kMass * kOmega * kOmega;
    const double amplitude = kForce / std::hypot(detuning, kDamping * kOmega);
    const double lag = std::atan2(kDamping * kOmega, detuning);
    ASSERT_NEAR(results.records.back()[0], 30.0, 1e-9);
    int compared = 0;
    for (const auto& record : results.records) {
        const double t = record[0];
        if (t < 20.0) continue;
        SCOPED_TRACE(t);
        EXPECT_NEAR(slot(record, kPosition), amplitude * std::sin(kOmega * t - lag), 1e-7);
        EXPECT_NEAR(slot(record, kVelocity), amplitude * kOmega * std::cos(kOmega * t - lag), 1e-6);
        ++compared;
    }
    EXPECT_EQ(compared, 1001);
}

TEST_F(Oscillator, EveryColumnAgreesWithFullEvaluationsAlongTheRun) {
    kvntest::startGeneratedModel(folder.path(), "tmsd_",
                                 kvntest::readFile(modelFolder() / "tmsd_.sim"),
                                 kvntest::readFile(modelFolder() / "tmsd_.data").c_str());
    for (size_t k : {size_t{0}, size_t{57}, size_t{2500}}) {
        const auto& record = results.records.at(k);
        SCOPED_TRACE(record[0]);
        const std::vector<double> y = {slot(record, kVelocity), slot(record, kPosition)};
        kvntest::ColumnCheck at;
        at.t = record[0];
        at.y = y.data();
        EXPECT_EQ(kvntest::checkColumns(kvntest::generatedModel(), at), kvntest::Findings{});
    }
}

} // namespace
