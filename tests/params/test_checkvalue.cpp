/*
 * Checks that checkvalue accepts a value within a closed range, prints a message for one outside
 * it or for a NaN, and ends the run when its last argument is 1. The fatal case runs in a child
 * process, because it would otherwise end the test program.
 */
#include "endofrun.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"

#include <limits>

namespace {

class CheckValue : public kvntest::RuntimeTest {};

TEST_F(CheckValue, ValuesInsideTheClosedRangePass) {
    kvntest::MessageCapture capture;
    checkvalue(5, 0, 5, "RL04", 1, "Mass must be +ve", 1);
    checkvalue(0, 0, 5, "RL04", 1, "Mass must be +ve", 1);
    EXPECT_EQ(capture.err(), "");
}

TEST_F(CheckValue, OutsideOrNotANumberPrintsTheMessage) {
    kvntest::MessageCapture capture;
    // A NaN is neither below 0 nor above 5, so a test for those two alone would let it pass.
    checkvalue(std::numeric_limits<double>::quiet_NaN(), 0, 5, "SAT0", 2, "Bad value", 0);
    checkvalue(-1, 0, 5, "SAT0", 3, "Bad value", -1);
    EXPECT_EQ(capture.err(), "\nSubmodel SAT0 instance 2\nBad value\nValue is nan\n\n"
                             "\nSubmodel SAT0 instance 3\nBad value\nValue is -1\n\n");
}

TEST_F(CheckValue, FatalFailureEndsTheRun) {
    auto result =
        kvntest::runInChild([] { checkvalue(6, 0, 5, "RL04", 1, "Mass must be +ve", 1); });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, kvntest::endedAbnormally("\nSubmodel RL04 instance 1\nMass must be +ve\n"
                                                   "Value is 6\n\nTerminating program\n\n"));
}

} // namespace
