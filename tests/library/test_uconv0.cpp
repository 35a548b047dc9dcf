// UCONV0: the check stores the factor and offset between its two units, or ends the run.
#include "checkonly.h"
#include "kvntest.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// The project's units file from the platform folder; the test folder holds none.
class UnitConversionCheck : public kvntest::RuntimeTest {
  protected:
    // The last argument makes setenv replace a KVN already present in the environment, so the
    // result does not depend on the caller's settings.
    void SetUp() override { setenv("KVN", KVN_SOURCE_DIR "/examples", 1); }

    kvntest::TempFolder folder;
    kvntest::InFolder here{folder.path()};
};

TEST_F(UnitConversionCheck, StoresTheFactorAndOffset) {
    const double pi = 3.141592653589793;
    struct Case {
        const char* from;
        const char* to;
        // The conversion is factor * value + offset. From degF to degC the offset is already
        // scaled: 10 gives 10 * 5/9 - 32 * 5/9, about -12.22.
        double factor, offset;
    } cases[] = {
        {"degC", "degF", 1.8, 32.0},
        {"degF", "degC", 5.0 / 9.0, -32.0 * 5.0 / 9.0},
        {"rev/min", "rad/s", 2.0 * pi / 60.0, 0.0},
        {"km/h", "m/s", 1.0 / 3.6, 0.0},
        {"bar", "Pa", 1e5, 0.0},
    };
    for (const auto& c : cases) {
        // Each conversion runs in a child because a failed one ends its process; the remaining
        // units are still tried.
        auto result = kvntest::runInChild([&] {
            int instance = 1;
            std::string from = c.from, to = c.to;
            char* tp[2] = {from.data(), to.data()};
            // Starting from zero, a factor that was never stored misses every expected one, since
            // none of them is zero.
            double rs[2] = {0.0, 0.0};
            uconv0_check(&instance, tp, rs);
            // The output of 10 in the first unit, as the model code computes it.
            bool good = std::fabs(rs[0] - c.factor) <= 1e-14 * c.factor &&
                        std::fabs(10.0 * rs[0] + rs[1] - (10.0 * c.factor + c.offset)) <=
                            1e-12 * std::fabs(10.0 * c.factor + c.offset);
            // The verdict leaves the child as its exit code. The 3 tells wrong numbers from the 1
            // of a run ended by a fatal error, which the next test expects.
            std::exit(good ? 0 : 3);
        });
        EXPECT_EQ(result.exitCode, 0) << c.from << " to " << c.to << ": " << result.err;
        EXPECT_EQ(result.err, "") << c.from << " to " << c.to;
    }
}

TEST_F(UnitConversionCheck, AFailedConversionEndsTheRun) {
    struct Case {
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {"m", "s", "No bridge from domains 'Length' to 'Time'\n"},
        {"furlong", "m",
         "\nUnable to find conversion factor for token 'furlong'"
         "\nUnable to convert from unit 'furlong' to unit 'm'\n"},
    };
    for (const auto& c : cases) {
        auto result = kvntest::runInChild([&] {
            int instance = 2;
            std::string from = c.from, to = c.to;
            char* tp[2] = {from.data(), to.data()};
            double rs[2] = {0.0, 0.0};
            uconv0_check(&instance, tp, rs);
        });
        EXPECT_EQ(result.exitCode, 1) << c.from;
        const std::string expected =
            std::string(c.message) +
            "\nFatal error in UCONV0 instance 2.\nTerminating the program.\n";
        // Only the beginning is compared: the conversion's own message must come first and the
        // fatal line directly after it, while anything that follows is left open.
        EXPECT_EQ(result.err.rfind(expected, 0), 0u) << result.err;
    }
}

} // namespace
