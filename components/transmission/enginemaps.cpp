/*
 * Reads a table file's curves into the caller's vectors and hands their addresses and sizes to the
 * spline builder, so a map must be read before it is built.
 */
#include "enginemaps.h"

#include "kvnutils.h"

#include <cstdlib>
#include <numeric>

namespace kvn {

bool readCurveMap(const char* file, CurveMap& map) {
    int* points = nullptr;
    double *x = nullptr, *curves = nullptr, *values = nullptr;
    const int count = rtablet1du(file, &points, &x, &curves, &values, nullptr);
    if (count > 0) {
        map.points.assign(points, points + count);
        // Curves of 3 and 5 points take 8 entries in x and in values.
        const int total = std::accumulate(map.points.begin(), map.points.end(), 0);
        map.x.assign(x, x + total);
        map.curves.assign(curves, curves + count);
        map.values.assign(values, values + total);
    }
    // The reader's arrays are released on failure too; freeing a null pointer does nothing.
    std::free(points);
    std::free(x);
    std::free(curves);
    std::free(values);
    return count > 0;
}

int buildCurveMap(const CurveMap& map, int indicator) {
    const int count = static_cast<int>(map.points.size());
    const int linear = 0;
    const double noSlope = 0.0;
    return msplinit_(&count, map.points.data(), map.x.data(), map.curves.data(), map.values.data(),
                     &indicator, &indicator, &indicator, &noSlope, &indicator, &noSlope, &indicator,
                     &indicator, &linear);
}

} // namespace kvn
