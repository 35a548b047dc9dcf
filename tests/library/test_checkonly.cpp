// The check functions of the check-only types and the shared check protocol.
#include "checkonly.h"
#include "kvntest.h"
#include "submodel.h"

#include <cmath>
#include <functional>
#include <limits>

using kvntest::runInChild;

namespace {

// Feeds each check NaN or hugely negative inputs, which a check that looked at its values would be
// likely to report, and expects silence on both streams.
TEST(CheckOnlyTypes, PrintNothingWhateverTheirValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The two entries catch different styles of test: x < 0 lets NaN through but flags -1e300,
    // while !(x >= 0) flags both.
    double rp[2] = {nan, -1e300};
    double value = nan, other = -5.0;
    const int instance = 3;
    // The checks take one, two or three pointers, so each call is wrapped to fit one signature.
    // The lambdas capture by reference, so the locals above must outlive the loop.
    std::function<void()> checks[] = {
        [&] { rcon00_check(&instance); },
        [&] { lcon13_check(&instance); },
        [&] { forc_check(&instance); },
        [&] { omegc0_check(&instance); },
        [&] { drvn0c_check(&instance); },
        [&] { ebes11_check(&instance); },
        [&] { eb3n03_check(&instance); },
        [&] { jun3p_check(&instance); },
        [&] { jun3m_check(&instance); },
        [&] { splt0_check(&instance); },
        [&] { mul00_check(&instance); },
        [&] { sgn10_check(&instance); },
        [&] { recei0_check(&instance); },
        [&] { ssink_check(&instance); },
        [&] { ga00_check(&instance, rp); },
        [&] { tt010_check(&instance, rp); },
        [&] { tt000_check(&instance, rp); },
        [&] { vt000_check(&instance, rp); },
        [&] { at001_check(&instance, rp); },
        [&] { wt000_check(&instance, rp); },
        [&] { wt010_check(&instance, rp); },
        [&] { cons0_check(&instance, &value); },
        [&] { f000_check(&instance, &value); },
        [&] { t000_check(&instance, &value); },
        [&] { zfs_1dof_check(&instance, &value); },
        [&] { ebzv01_check(&instance, &value); },
        [&] { w000_check(&instance, &value, &other); },
    };
    // One child runs the whole list, so a failure here does not tell which check printed or
    // exited.
    auto result = runInChild([&] {
        for (auto& check : checks) check();
    });
    EXPECT_EQ(result.exitCode, kvntest::kBodyReturned);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

TEST(CheckOnlyTypes, TemperatureSourceRefusesAbsoluteZero) {
    // The limit itself is refused: -273.0 passes, being 0.15 above it, while -273.15 is fatal. NaN
    // must be fatal too, which a plain t <= limit comparison would miss.
    struct Case {
        double temperature;
        bool fatal;
    } cases[] = {
        {20.0, false}, {-273.0, false}, {-273.15, true}, {-300.0, true}, {std::nan(""), true}};
    for (const auto& c : cases) {
        // A fatal check ends its process with code 1, so each temperature needs its own child for
        // the loop to go on.
        auto result = runInChild([&] {
            int instance = 2;
            double t = c.temperature;
            thts1_check(&instance, &t);
        });
        if (c.fatal) {
            EXPECT_EQ(result.exitCode, 1) << c.temperature;
            // rfind with position 0 can match only at the start, so this is a prefix test and
            // later output is tolerated.
            EXPECT_EQ(result.err.rfind("\ntemperature port 1 below absolute zero !\n"
                                       "\nFatal error in THTS1 instance 2.\n"
                                       "Terminating the program.\n",
                                       0),
                      0u)
                << result.err;
        } else {
            EXPECT_EQ(result.exitCode, kvntest::kBodyReturned) << c.temperature;
            EXPECT_EQ(result.err, "");
        }
    }
}

TEST(SubmodelCheck, EveryTestReportsThenOneClosingLine) {
    auto result = runInChild([] {
        kvn::SubmodelCheck check("RL04", 1);
        // Bounds are inclusive and only misses print: 0 and 1001 are reported, 2 in [1..3] is not.
        check.range(0, 1, 3, "modulo option");
        check.range(1001, 1, 1000, "column to use for u");
        check.range(2, 1, 3, "fine option");
        // Zero fails positive but passes nonNegative; NaN fails both.
        check.positive(0.0, "\nMass must be positive\n");
        check.positive(std::nan(""), "\nInertia must be positive\n");
        check.nonNegative(0.0, "\nRotary damping must be >= 0");
        check.nonNegative(std::nan(""), "\nStiffness must be >= 0\n");
        // Errors do not stop the run at once: five of the seven tests report, in call order, and
        // finish then prints the closing line and exits with 1.
        check.finish();
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("\nmodulo option must be in range [1..3].\n"
                               "\ncolumn to use for u must be in range [1..1000].\n"
                               "\nMass must be positive\n"
                               "\nInertia must be positive\n"
                               "\nStiffness must be >= 0\n"
                               "\nFatal error in RL04 instance 1.\nTerminating the program.\n",
                               0),
              0u)
        << result.err;

    // With warnings alone, finish names the instance and returns, so the body completes.
    result = runInChild([] {
        kvn::SubmodelCheck check("FX00", 4);
        check.warn("\nthe table is short\n");
        check.finish();
    });
    EXPECT_EQ(result.exitCode, kvntest::kBodyReturned);
    // Compared whole, unlike the fatal case: the blank line comes from the warning's final newline
    // meeting the closing line's leading one.
    EXPECT_EQ(result.err, "\nthe table is short\n\nWarning in FX00 instance 4.\n");
}

} // namespace
