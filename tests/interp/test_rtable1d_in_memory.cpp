// One-dimensional tables in the grid store.
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"

#include <cstdlib>

namespace {

// Stores curves and grids by name and reads them back through the one-dimensional reader, showing
// that a curve is held as a grid with one axis. The arrays handed out belong to the caller, who
// frees them.
class OneDStore : public kvntest::RuntimeTest {};

TEST_F(OneDStore, PairsComeBackAsAGridOfOneAxis) {
    const double x[] = {0, 1, 2}, y[] = {5, 6, 8};
    rtable1d_add("curve", 3, x, y);
    int dimension = 0;
    EXPECT_EQ(rtablend_exists("curve", &dimension), 1);
    EXPECT_EQ(dimension, 1);
    int n = 0;
    double *xs = nullptr, *ys = nullptr;
    ASSERT_EQ(rtable1d_from_memory("curve", &n, &xs, &ys), 3);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(xs[2], 2);
    EXPECT_EQ(ys[2], 8);
    std::free(xs);
    std::free(ys);
    EXPECT_EQ(rtable1d_from_memory("none", &n, &xs, &ys), -1);
    EXPECT_EQ(n, -1);
}

TEST_F(OneDStore, AGridOfTwoAxesIsNoCurve) {
    const int points[] = {1, 2};
    // One point on the first axis and two on the second take 1 + 2 = 3 coordinates and 1 * 2 = 2
    // values.
    const double axes[] = {0, 1, 2}, values[] = {3, 4};
    rtablend_add("map", 2, points, axes, values, nullptr);
    kvntest::MessageCapture capture;
    int n = 0;
    double *xs = nullptr, *ys = nullptr;
    EXPECT_EQ(rtable1d_from_memory("map", &n, &xs, &ys), -1);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(capture.err(), "Table dimension does not correspond to requested value (1 and 2).\n");
}

} // namespace
