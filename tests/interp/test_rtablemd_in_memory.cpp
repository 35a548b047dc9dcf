// The store of curve families.
#include "kvntest.h"
#include "kvnutils.h"

#include <cstdlib>
#include <vector>

namespace {

// Keeps families of curves under a name, each curve with its own number of points and one
// parameter value, and hands out copies that the caller frees. Points of successive curves lie end
// to end, so the point counts are the key to the flat arrays. Refusals end the process and are
// therefore watched from a child.
class CurveFamilyStore : public kvntest::RuntimeTest {};

TEST_F(CurveFamilyStore, ReadsBackEveryCurve) {
    const int points[] = {3, 2};
    // Curve 0 owns the first three entries of x and values, curve 1 the last two.
    const double x[] = {0, 1, 2, 0, 5}, curves[] = {10, 20}, values[] = {1, 2, 3, 4, 5};
    const char* units[] = {"Nm", "rad/s", "K"};
    rtablemd_add("family", 2, points, x, curves, values, units);
    EXPECT_EQ(rtablemd_exists("family"), 1);
    int* readPoints = nullptr;
    double *readX = nullptr, *readCurves = nullptr, *readValues = nullptr;
    ASSERT_EQ(
        rtablemd_from_memory("family", &readPoints, &readX, &readCurves, &readValues, nullptr), 2);
    EXPECT_EQ(std::vector<int>(readPoints, readPoints + 2), std::vector<int>({3, 2}));
    EXPECT_EQ(std::vector<double>(readX, readX + 5), std::vector<double>(x, x + 5));
    EXPECT_EQ(readCurves[1], 20);
    EXPECT_EQ(readValues[4], 5);
    for (void* p : {static_cast<void*>(readPoints), static_cast<void*>(readX),
                    static_cast<void*>(readCurves), static_cast<void*>(readValues)})
        std::free(p);
    EXPECT_EQ(rtablemd_from_memory("other", &readPoints, &readX, &readCurves, &readValues, nullptr),
              -1);
    // The pointer still held the freed address, so null here proves that a failed lookup clears
    // it.
    EXPECT_EQ(readPoints, nullptr);
}

TEST_F(CurveFamilyStore, MissingArraysAreRefused) {
    const int points[] = {3};
    auto result = kvntest::runInChild(
        [&] { rtablemd_add("bad", 1, points, nullptr, nullptr, nullptr, nullptr); });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(
        result.err,
        "\nrtablemd_add: invalid size of table 'bad'.\nKorvan model  did an abnormal exit!\n");
}

} // namespace
