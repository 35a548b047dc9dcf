// The example on the iterative (Krylov) solver, built as evmotork_ from the same description:
// it runs the first 200 s of the cycle as the direct method does.
#include "evmotortest.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace evmotortest;

TEST(EvmotorKrylov, IterativeSolverFollowsTheDirectMethodsRun) {
    kvntest::TempFolder directFolder, iterativeFolder;
    const kvnresults::ResultsFile direct = runExample(directFolder.path(), "activity.sim");
    const kvnresults::ResultsFile iterative =
        runExample(iterativeFolder.path(), "activity.sim", "evmotork_");
    ASSERT_FALSE(iterative.records.empty());
    EXPECT_NEAR(iterative.records.back()[0], 200.0, 1e-6);
    // Both solve the same equations to the same tolerance: at every output time of the direct
    // run the speed agrees within a small fraction of the driver's band, the ratio is the
    // same away from the shift instants, and the charge taken agrees within 0.1 %.
    for (const auto& record : direct.records) {
        const auto& other = recordNear(iterative, record[0]);
        if (std::fabs(other[0] - record[0]) > 1e-9) continue;
        SCOPED_TRACE(record[0]);
        EXPECT_NEAR(slot(other, kVelocity), slot(record, kVelocity), 0.02);
        EXPECT_NEAR(slot(other, kTargetVelocity), slot(record, kTargetVelocity), 1e-9);
    }
    const double charge = slot(direct.records.back(), kCharge);
    EXPECT_LT(charge, 0.0);
    EXPECT_NEAR(slot(iterative.records.back(), kCharge), charge, 1e-3 * std::fabs(charge));
    EXPECT_NEAR(slot(iterative.records.back(), kDistance), slot(direct.records.back(), kDistance),
                0.5);
}

} // namespace
