/*
 * Forwards one-dimensional tables to the n-D grid store, so they share its names and size checks.
 */
#include "interp/rtable1d_in_memory.h"

#include "interp/rtablend_in_memory.h"

#include <cstdlib>

extern "C" void rtable1d_add(const char* name, int n, const double* x, const double* y) {
    rtablend_add(name, 1, &n, x, y, nullptr);
}

extern "C" int rtable1d_from_memory(const char* name, int* n, double** x, double** y) {
    *n = -1;
    // Asking for dimension 1 makes the grid store refuse other grids.
    int dimension = 1;
    int* points = nullptr;
    if (rtablend_from_memory(name, &dimension, &points, x, y, nullptr) < 0) return -1;
    *n = points[0];
    std::free(points);
    return *n;
}
