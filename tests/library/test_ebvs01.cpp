// EBVS01: the voltage source follows its input signal.
#include "ebvs01.h"
#include "kvntest.h"

#include <cmath>

namespace {

TEST(VoltageSource, FollowsItsSignalAndGivesTheCurrentBack) {
    auto result = kvntest::runInChild([] {
        const int instance = 1;
        ebvs01_check(&instance);
        const double other = 1e9, signal = 48.0;
        double voltage = 0, current = 1.0;
        for (double portCurrent : {12.5, -3.0, 0.0}) {
            ebvs01_calc(&instance, &other, &portCurrent, &signal, &voltage, &current);
            if (voltage != signal || current != -portCurrent) std::exit(3);
        }
        // The sign of a zero current follows the negation.
        std::exit(std::signbit(current) ? kvntest::kBodyReturned : 4);
    });
    EXPECT_EQ(result.exitCode, kvntest::kBodyReturned);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

} // namespace
