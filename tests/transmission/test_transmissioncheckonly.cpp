// The check functions of the transmission connectors and of the battery terminal voltage.
#include "checkfailure.h"
#include "kvntest.h"
#include "transmissioncheckonly.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

using kvntest::runInChild;

TEST(TransmissionCheckOnly, ConnectorsPrintNothing) {
    auto result = runInChild([] {
        for (int instance : {1, 4}) {
            torqc_check(&instance);
            trdi0a_check(&instance);
            drvn0a_check(&instance);
            splt1_check(&instance);
        }
    });
    // Reaching the end of the lambda means none of the four checks ended the child for either
    // instance number.
    EXPECT_EQ(result.exitCode, kvntest::kBodyReturned);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

TEST(TransmissionCheckOnly, BatteryVoltageMustLieBetweenAMicrovoltAndAMegavolt) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::string refused =
        "\nBattery terminal voltage (+) must be in range [1.0e-6, 1.0e6].\n";
    // Both limits are themselves accepted, while 1.0e-7 and 1.000001e6 fall outside. NaN fails
    // every ordered comparison, so a check that only asked whether the voltage is below 1.0e-6 or
    // above 1.0e6 would let it through.
    struct Case {
        double voltage;
        bool accepted;
    } cases[] = {{1.0e6, true},  {1.0e-6, true},      {12.6, true}, {1.0e-7, false}, {0.0, false},
                 {-12.0, false}, {1.000001e6, false}, {nan, false}, {inf, false}};
    for (const auto& c : cases) {
        auto result = runInChild([&] {
            const int instance = 2;
            // The accepted voltages must pass with NaN in the other three arguments, so the
            // outcome rests on the voltage alone.
            double unused[3] = {nan, nan, nan}, voltage = c.voltage;
            drvbat0a_check(&instance, &unused[0], &voltage, &unused[1], &unused[2]);
        });
        // The 2 has to match the instance number handed to the check above.
        kvntest::expectCheckOutcome(result, c.accepted ? "" : refused, "DRVBAT0A", 2,
                                    std::to_string(c.voltage));
    }
}

} // namespace
