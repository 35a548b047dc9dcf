// The store of value lists.
#include "kvntest.h"
#include "kvnutils.h"

#include <cstdlib>

namespace {

// Checks that named lists of doubles can be added, read back as heap copies and dropped at the end
// of a run.
class ValueListStore : public kvntest::RuntimeTest {};

TEST_F(ValueListStore, CountsListsAndCopies) {
    const double values[] = {0.5, 1.5, 2.5};
    EXPECT_EQ(rtable0d_add("list", 3, values), 1);
    EXPECT_EQ(rtable0d_add("empty", 0, nullptr), 2);
    int count = 0;
    double* read = nullptr;
    // ASSERT stops the test here on failure, since read[1] below needs a filled array.
    ASSERT_EQ(rtable0d_from_memory("list", &count, &read), 3);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(read[1], 1.5);
    std::free(read);
    EXPECT_EQ(rtable0d_from_memory("empty", &count, &read), 0);
    // The pointer still held the freed address, so null shows the call reset it.
    EXPECT_EQ(read, nullptr);
    // -1 tells an unknown name from an empty list's 0.
    EXPECT_EQ(rtable0d_from_memory("unknown", &count, &read), -1);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(rtable0d_exists("list"), 1);
    EXPECT_EQ(rtable0d_exists("unknown"), 0);
}

TEST_F(ValueListStore, EmptyAgainAfterTheRun) {
    const double values[] = {1};
    rtable0d_add("list", 1, values);
    runatend(0);
    EXPECT_EQ(rtable0d_exists("list"), 0);
    // Returning 1, not 2, shows the count restarted too.
    EXPECT_EQ(rtable0d_add("list", 1, values), 1);
}

} // namespace
