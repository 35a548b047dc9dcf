// The store of n-D grid tables.
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Stores grid tables of any number of axes and checks the contract of the reader: who owns the
// arrays, how a demanded dimension is matched, and what a failure leaves behind. The dimension is
// both input and output, so its value before each read matters. The first table under a name
// stays, and sizes that cannot be held end the process.
class NdStore : public kvntest::RuntimeTest {};

const int kPoints[] = {2, 3};
// The axes lie end to end: 0 and 1 for the first, then 10, 20 and 30 for the second. The grid has
// 2 * 3 = 6 values.
const double kAxes[] = {0, 1, 10, 20, 30};
const double kValues[] = {1, 2, 3, 4, 5, 6};

TEST_F(NdStore, ReadsBackFreshCopies) {
    rtablend_add("map", 2, kPoints, kAxes, kValues, "Nm");
    // Zero on input accepts a table of any dimension, as -1 does further down; a positive value is
    // a demand that must match.
    int dimension = 0;
    int* points = nullptr;
    double *axes = nullptr, *values = nullptr;
    char* units[] = {nullptr, nullptr, nullptr};
    ASSERT_EQ(rtablend_from_memory("map", &dimension, &points, &axes, &values, units), 6);
    EXPECT_EQ(dimension, 2);
    EXPECT_EQ(std::vector<int>(points, points + 2), std::vector<int>({2, 3}));
    EXPECT_EQ(std::vector<double>(axes, axes + 5), std::vector<double>(kAxes, kAxes + 5));
    EXPECT_EQ(std::vector<double>(values, values + 6), std::vector<double>(kValues, kValues + 6));
    EXPECT_STREQ(units[0], "Nm");
    // Writes to the copy, so that the second read can tell whether the store shares its memory.
    values[0] = 99;
    std::free(points);
    std::free(axes);
    std::free(values);
    std::free(units[0]);

    dimension = 2;
    ASSERT_EQ(rtablend_from_memory("map", &dimension, &points, &axes, &values, nullptr), 6);
    EXPECT_EQ(values[0], 1) << "the store keeps its own copy";
    std::free(points);
    std::free(axes);
    std::free(values);
    EXPECT_EQ(rtablend_exists("map", &dimension), 1);
    EXPECT_EQ(rtablend_exists("MAP", nullptr), 0);
}

TEST_F(NdStore, WrongDimensionOrUnknownName) {
    rtablend_add("map", 2, kPoints, kAxes, kValues, nullptr);
    kvntest::MessageCapture capture;
    int dimension = 3;
    // A pointer that is not null and never followed; only with such a start does the null check
    // below prove that the output was cleared.
    int* points = reinterpret_cast<int*>(1);
    double *axes = nullptr, *values = nullptr;
    EXPECT_EQ(rtablend_from_memory("map", &dimension, &points, &axes, &values, nullptr), -1);
    EXPECT_EQ(capture.err(), "Table dimension does not correspond to requested value (3 and 2).\n");
    EXPECT_EQ(points, nullptr) << "outputs are cleared first";
    // Empties the capture, so that the next comparison sees only what the second lookup writes.
    capture.takeErr();
    EXPECT_EQ(rtablend_from_memory("other", &dimension, &points, &axes, &values, nullptr), -1);
    EXPECT_EQ(capture.err(), "") << "an unknown name is silent";

    char* units[] = {nullptr};
    dimension = -1;
    ASSERT_EQ(rtablend_from_memory("map", &dimension, &points, &axes, &values, units), 6);
    EXPECT_EQ(units[0], nullptr) << "a table without text gives none";
    std::free(points);
    std::free(axes);
    std::free(values);
}

TEST_F(NdStore, FirstTableOfANameWins) {
    rtablend_add("t", 2, kPoints, kAxes, kValues, nullptr);
    const int one[] = {1};
    const double x[] = {5}, y[] = {7};
    rtablend_add("t", 1, one, x, y, nullptr);
    int dimension = 0;
    EXPECT_EQ(rtablend_exists("t", &dimension), 1);
    // The later table has one axis, so a dimension of 2 shows that the first one is still there.
    EXPECT_EQ(dimension, 2);
}

TEST_F(NdStore, ImpossibleSizesAreRefused) {
    struct Case {
        int dimension;
        // A negative dimension, a negative point count, and 2000 * 2000 * 2000 = 8e9 values, more
        // than a 32-bit int can count.
        std::vector<int> points;
    } cases[] = {{-1, {}}, {2, {3, -1}}, {3, {2000, 2000, 2000}}};
    for (const auto& c : cases) {
        auto result = kvntest::runInChild(
            [&] { rtablend_add("bad", c.dimension, c.points.data(), kAxes, kValues, nullptr); });
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(
            result.err,
            "\nrtablend_add: invalid size of table 'bad'.\nKorvan model  did an abnormal exit!\n");
    }
}

} // namespace
