/*
 * Tests doubles for infinity and NaN; an empty array counts as having none.
 */
#include "engine/badnum.h"

#include <cmath>

extern "C" int badnum(double x) {
    return std::isfinite(x) ? 0 : 1;
}

extern "C" int anybadnum(int n, const double* values) {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(values[i])) return 1;
    }
    return 0;
}
