// DRVMS0A: the emitted masses grow by their flows, in the store's units.
#include "componentbench.h"
#include "drvms0a.h"
#include "endofrun.h"
#include "kvntest.h"

#include <cmath>
#include <string>

namespace {

// Drives the emission mass component in two ways: its calculation is integrated under constant
// flows, and its check is run in child processes because a rejected mass ends the process.
class Drvms0a : public kvntest::RuntimeTest {};

TEST_F(Drvms0a, EachMassGrowsByItsFlow) {
    const double flows[4] = {0.35, 0.012, 0.08, 0.0015};
    const double start[4] = {2.0, 0.0, 0.5, 0.0};
    const int instance = 1;
    // The flows sit at indices 2 to 5, so mass k belongs to ports[2 + k]. The array outlives every
    // evaluation, so any change a call left in it would carry into the next one.
    double ports[7] = {42.0, 600.0, flows[0], flows[1], flows[2], flows[3], 0.98};
    kvntest::ComponentBench bench(
        {start[0], start[1], start[2], start[3]},
        [&](double, double* y, double* dy, int*) {
            drvms0a_calc(&instance, &y[0], &dy[0], &y[1], &dy[1], &y[2], &dy[2], &y[3], &dy[3],
                         &ports[0], &ports[1], &ports[2], &ports[3], &ports[4], &ports[5],
                         &ports[6]);
        },
        kvntest::BenchSettings{0.25});
    bench.start();
    ASSERT_TRUE(bench.run(120.0));
    for (int k = 0; k < 4; ++k) {
        const double mass = start[k] + flows[k] * 120.0;
        // Constant flows make the exact mass linear in time, so only rounding is tolerated: the
        // first mass ends at 2.0 + 0.35 * 120 = 44.
        EXPECT_NEAR(bench.y()[k], mass, 1e-13 * (1.0 + mass)) << k;
        EXPECT_NEAR(bench.dy()[k], flows[k], 1e-15) << k;
        // The ports are back in the store's units after the call.
        EXPECT_NEAR(ports[2 + k], flows[k], 1e-16) << k;
    }
    // This port is allowed rounding error, while the two below must be bit-identical.
    EXPECT_NEAR(ports[0], 42.0, 1e-13);
    EXPECT_EQ(ports[1], 600.0);
    EXPECT_EQ(ports[6], 0.98);
}

TEST(Drvms0aCheck, InitialMassesMustNotBeNegativeAndTheFirstFaultEndsTheRun) {
    // The order must match the mass arguments of drvms0a_check, since bad indexes both.
    const char* species[4] = {"CO", "HC", "NOx", "soot"};
    auto ok = kvntest::runInChild([] {
        const int instance = 1;
        // Zero must pass, although the fault message says "positive".
        double m[4] = {0.0, 0.0, 1e6, 3.0};
        drvms0a_check(&instance, &m[0], &m[1], &m[2], &m[3]);
    });
    EXPECT_EQ(ok.exitCode, kvntest::kBodyReturned);
    EXPECT_EQ(ok.err, "");
    for (int bad = 0; bad < 4; ++bad) {
        auto result = kvntest::runInChild([&] {
            const int instance = 2;
            double m[4] = {1.0, 1.0, 1.0, 1.0};
            // With bad = 1 the masses are 1, -1e-9, -1, -1, so the value in the message shows
            // which one was reported.
            m[bad] = -1e-9;
            // Every later mass is bad too: the first fault alone is reported.
            for (int k = bad + 1; k < 4; ++k) m[k] = -1.0;
            drvms0a_check(&instance, &m[0], &m[1], &m[2], &m[3]);
        });
        EXPECT_EQ(result.exitCode, 1) << bad;
        EXPECT_EQ(result.err,
                  kvntest::endedAbnormally(
                      std::string("\nSubmodel DRVMS0A instance 2\n\ninitial value for ") +
                      species[bad] +
                      " mass must be positive.\n\nValue is -1e-09\n\nTerminating "
                      "program\n\n"))
            << bad;
    }
}

} // namespace
