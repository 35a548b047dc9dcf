// DRVMG2A in a program of the earlier run-time revision: the efficiency tables take the
// discontinuity-handling option as it stands, so option 1 watches their intervals and option 2
// does not.
#include "gearbox.h"

#include <gtest/gtest.h>

extern "C" const int kvnRuntimeEarlierRevision = 1;

namespace {

TEST(Drvmg2aEarlierRevision, DiscontinuityHandlingOneWatchesTheEfficiencyTables) {
    ASSERT_NE(kvnEarlierRevision(), 0);
    EXPECT_EQ(kvntest::efficiencyCrossingFlag(1), KVN_DISCON);
    EXPECT_EQ(kvntest::efficiencyCrossingFlag(2), KVN_EVAL_CHECK);
}

} // namespace
