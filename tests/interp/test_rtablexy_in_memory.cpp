// The store of rows-by-columns tables.
#include "kvntest.h"
#include "kvnutils.h"

#include <cstdlib>
#include <vector>

namespace {

// Keeps tables of rows by columns with one unit text and reads them back as a flat array, whose
// length is the return value. The caller frees the array and the text.
class XYStore : public kvntest::RuntimeTest {};

TEST_F(XYStore, ReadsBackWithItsText) {
    const double values[] = {1, 2, 3, 4, 5, 6};
    rtablexy_add("grid", 3, 2, values, "rpm");
    // A second table of the same name changes nothing: the read below still gives 3 by 2 with the
    // first text.
    rtablexy_add("grid", 1, 1, values, nullptr);
    EXPECT_EQ(rtablexy_exists("grid"), 1);
    int rows = 0, columns = 0;
    double* read = nullptr;
    char* units[] = {nullptr, nullptr};
    ASSERT_EQ(rtablexy_from_memory("grid", &rows, &columns, &read, units), 6);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(std::vector<double>(read, read + 6), std::vector<double>(values, values + 6));
    EXPECT_STREQ(units[0], "rpm");
    std::free(read);
    std::free(units[0]);
    EXPECT_EQ(rtablexy_from_memory("nothing", &rows, &columns, &read, nullptr), -1);
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(rtablexy_exists("nothing"), 0);
}

TEST_F(XYStore, NegativeRowsAreRefused) {
    // The negative row count ends the process, so the call needs a child.
    auto result = kvntest::runInChild([] { rtablexy_add("bad", -2, 3, nullptr, nullptr); });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(
        result.err,
        "\nrtablexy_add: invalid size of table 'bad'.\nKorvan model  did an abnormal exit!\n");
}

} // namespace
