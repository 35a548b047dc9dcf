#include "finalsamplemodel.h"

#include "kvntest.h"

#include <cfloat>
#include <cmath>

namespace kvntest {

namespace {

constexpr double kPeriod = 0.1;
constexpr double kClose = 1e-9;

// The last multiple of the period at or before t, or the one before when t lies on a
// multiple, as far as the summed sample instants tell them apart.
bool heldValueFits(double t, double held) {
    const double m = std::floor(t / kPeriod + kClose);
    if (std::fabs(held - m * kPeriod) < kClose) return true;
    return std::fabs(t - m * kPeriod) < kClose && std::fabs(held - (m - 1.0) * kPeriod) < kClose;
}

// v = sum over the whole periods before t of the hold times the period, plus the last hold
// times the time since it; continuous at the sample instants.
double integralOfTheHold(double t) {
    const double m = std::floor(t / kPeriod);
    return kPeriod * kPeriod * m * (m - 1.0) / 2.0 + m * kPeriod * (t - m * kPeriod);
}

} // namespace

void expectSampledRunReachesItsFinalTime(const std::string& program, const FinalSampleCase& c) {
    SCOPED_TRACE(program + " to " + std::to_string(c.finalTime) + ", " + c.where);
    TempFolder folder;
    SimParams sim;
    sim.finalTime = c.finalTime;
    sim.interval = 0.25;
    sim.tolerance = 1e-8;
    folder.write(program + ".sim", sim.text());
    auto run = runModel(folder.path(), program);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("Error detected"), std::string::npos) << run.err;
    auto file = readResults(folder.path(), program + ".results", 6);
    ASSERT_FALSE(file.records.empty());
    // A record at the final time repeats the one at a restart a unit in the last place
    // before it, and is not stored again.
    EXPECT_NEAR(file.records.back()[0], c.finalTime, 5.0 * DBL_EPSILON * c.finalTime);
    for (const auto& r : file.records) {
        const double t = r[0], x = r[1], v = r[2], held = r[5];
        EXPECT_LE(t, c.finalTime);
        EXPECT_NEAR(x, t, 1e-9 * (1.0 + t)) << t;
        EXPECT_NEAR(v, integralOfTheHold(t), 1e-8 * (1.0 + v)) << t;
        EXPECT_TRUE(heldValueFits(t, held)) << "the hold " << held << " at " << t;
    }
}

} // namespace kvntest
