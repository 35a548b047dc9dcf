// The store of curve groups.
#include "kvntest.h"
#include "kvnutils.h"

#include <cstdlib>
#include <vector>

namespace {

// Adds named tables made of groups of curves and reads them back as separate flat arrays, each of
// which the caller frees. The sizes of those arrays follow from the two count arrays, so a reader
// needs the counts before the data. A bad size ends the process, so that test runs in a child.
class CurveGroupStore : public kvntest::RuntimeTest {};

TEST_F(CurveGroupStore, ReadsBackEveryGroup) {
    // Two groups: the first with curves of 2 and 1 points, the second with one of 2 points.
    const int points[] = {2, 1, 2}, curvesPerGroup[] = {2, 1};
    // One x per point gives 2 + 1 + 2 = 5, one y per curve gives 3 and one z per group gives 2.
    const double x[] = {0, 1, 0, 0, 3}, y[] = {5, 6, 7}, z[] = {100, 200};
    const double values[] = {1, 2, 3, 4, 5};
    const char* units[] = {"Nm", "", nullptr, "K"};
    EXPECT_EQ(rtablem3d_add("groups", 2, 3, points, curvesPerGroup, x, y, z, values, units), 1);
    // The add returns 2 here after 1 for the first table, and null is accepted in place of the
    // unit texts.
    EXPECT_EQ(rtablem3d_add("plain", 2, 3, points, curvesPerGroup, x, y, z, values, nullptr), 2);
    EXPECT_EQ(rtablem3d_exists("groups"), 1);

    int groups = 0;
    int *readPoints = nullptr, *readCurves = nullptr;
    double *readX = nullptr, *readY = nullptr, *readZ = nullptr, *readValues = nullptr;
    // The result is the number of curves, 3; the number of groups, 2, comes back through the
    // pointer.
    ASSERT_EQ(rtablem3d_from_memory("groups", &groups, &readPoints, &readCurves, &readX, &readY,
                                    &readZ, &readValues, nullptr),
              3);
    EXPECT_EQ(groups, 2);
    EXPECT_EQ(std::vector<int>(readPoints, readPoints + 3), std::vector<int>({2, 1, 2}));
    EXPECT_EQ(std::vector<int>(readCurves, readCurves + 2), std::vector<int>({2, 1}));
    EXPECT_EQ(std::vector<double>(readX, readX + 5), std::vector<double>(x, x + 5));
    EXPECT_EQ(std::vector<double>(readY, readY + 3), std::vector<double>(y, y + 3));
    EXPECT_EQ(readZ[1], 200);
    EXPECT_EQ(readValues[4], 5);
    for (void* p :
         {static_cast<void*>(readPoints), static_cast<void*>(readCurves), static_cast<void*>(readX),
          static_cast<void*>(readY), static_cast<void*>(readZ), static_cast<void*>(readValues)})
        std::free(p);
    EXPECT_EQ(rtablem3d_from_memory("none", &groups, &readPoints, &readCurves, &readX, &readY,
                                    &readZ, &readValues, nullptr),
              -1);
    EXPECT_EQ(groups, -1);
}

TEST_F(CurveGroupStore, NegativeCountsAreRefused) {
    auto result = kvntest::runInChild([] {
        rtablem3d_add("bad", -1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(
        result.err,
        "\nrtablem3d_add: invalid size of table 'bad'.\nKorvan model  did an abnormal exit!\n");
}

} // namespace
