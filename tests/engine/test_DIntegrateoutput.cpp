// The output times of the integration driver near the final time: an output time less than
// 1e-4 intervals before the final time is replaced by the final time.
#include "decaymodel.h"
#include "kvntest.h"
#include "resultsreader.h"

#include <cmath>

namespace {

using kvntest::SimParams;
using kvntest::TempFolder;

TEST(ImplicitRunOutputs, OutputTimeJustBeforeTheFinalTimeBecomesTheFinalTime) {
    // Interval 0.25: the output time 1 lies 2e-5 (below 1e-4 x 0.25) or 3e-5 (above) before
    // the final time.
    struct Case {
        double finalTime;
        int records;
    } cases[] = {{1.00002, 5}, {1.00003, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.finalTime);
        TempFolder folder;
        SimParams sim;
        sim.finalTime = c.finalTime;
        sim.interval = 0.25;
        folder.write("tdecay_.data", kvntest::kDecayData);
        folder.write("tdecay_.sim", sim.text());
        auto run = kvntest::runModel(folder.path(), "tdecay_");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        auto file = kvntest::readResults(folder.path(), "tdecay_.results", 4);
        ASSERT_EQ(file.recordCount, c.records);
        EXPECT_NEAR(file.records[3][0], 0.75, 1e-12);
        EXPECT_EQ(file.records.back()[0], c.finalTime);
        if (c.records == 6) {
            EXPECT_NEAR(file.records[4][0], 1.0, 1e-12);
        }
    }
}

} // namespace
