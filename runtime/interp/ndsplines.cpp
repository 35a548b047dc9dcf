/*
 * Interpolates a table over several axes by steps, multilinear cells or cubics, and returns
 * values, derivatives or, with one effective axis, an integral from zero. Creation checks the
 * input, fills a registry record with ascending axes, moves single-point axes last, then compacts
 * a one-axis step or linear table or builds cubic coefficients, and returns a handle. Evaluation
 * finds the record by handle, places the point on each effective axis, works in stored axis order
 * and maps results back to the caller's order. Evaluating writes interval and scratch state into
 * the record, so even a read changes it. A change to the table must also drop or rebuild the
 * integrals and coefficients derived from it.
 */
#include "interp/ndsplines.h"

#include "engine/dlimit.h"
#include "engine/dmessage.h"
#include "interp/bicubic.h"
#include "interp/getint.h"
#include "interp/linter.h"
#include "interp/memtablestore.h"
#include "interp/splineaxis.h"
#include "interp/splineregistry.h"

#include <cmath>
#include <cstdarg>
#include <limits>
#include <new>
#include <vector>

namespace {

// The kind decides which derived arrays a record carries: moments or coefficients exist for kCubic
// alone, while the cumulative integrals are built for the other two.
enum Kind { kConstant = 0, kLinear = 1, kCubic = 2 };
// Values of the stored end indicators that the code tests by name. Only the left indicator of an
// axis is compared with kCyclic; kHold matters to axisOf for the constant and linear kinds,
// because cubic ends are governed by modes instead.
enum { kHold = 2, kCyclic = 3 };
// kAllFirst writes one output per given axis and kAllSecond one per unordered pair, given * (given
// + 1) / 2, so three given axes need room for 3 and 6 numbers. The other modes write one number.
enum Mode { kIntegral = -1, kValue = 0, kFirst = 1, kSecond = 2, kAllFirst = 3, kAllSecond = 4 };

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One spline. Per-axis vectors are indexed by stored position: the first `effective` positions are
// the axes used in evaluation, the remaining ones up to `given` hold a single point each. Since
// those contribute a factor of 1, values.size() is also the product of the effective counts.
// Whatever reorders one per-axis vector must reorder them all, as permuteAxes does.
struct SplineNd {
    int index = 0;
    int kind = kLinear;
    int effective = 0;
    int given = 0;
    std::vector<int> counts;
    std::vector<std::vector<double>> axes;
    // The table with stored axis 0 varying fastest; an entry lies at the sum of index times
    // stride.
    std::vector<double> values;
    std::vector<int> indicators; // (left, right) per stored axis
    std::vector<int> order;      // given axis of each stored axis
    std::vector<int> inverse;    // stored position of each given axis
    int corners = 0;
    std::vector<int> strides;
    int check = 0;
    std::vector<int> cached; // interval accepted last, per stored axis
    std::vector<int> timeFlags;
    std::vector<int> rangeStates;
    // Scratch for halveCorners with room for 2 to the power `given` corners; its contents do not
    // outlive one derivative or value.
    std::vector<double> cornerValues;
    std::vector<int> located;
    std::vector<double> point;
    // Integral from 0 to each knot, built by the first integral request; empty means not built, so
    // clearing it is how a table change invalidates it.
    std::vector<double> integrals;
    std::vector<double> moments;      // effective dimension 1, cubic
    std::vector<double> coefficients; // effective dimension 2 or 3, cubic
    std::vector<int> modes;           // cubic: (left, right) per stored axis
    std::vector<double> endValues;    // cubic: (left, right) slope per stored axis
};

// Emptiness doubles as the free mark: a record stays in the registry after splfree and counts as
// free until createRecord gives it axes and values again.
bool isFreed(const SplineNd& s) {
    return s.axes.empty() || s.values.empty();
}

kvn::SplineRegistry<SplineNd> registry(FreeAllSplinesNd);

// The live record of a handle, or null after the caller's message.
SplineNd* live(const int* handle, const char* who) {
    // Callers must drop a handle once it is freed, since takeRecord hands the same number to the
    // next spline and this test would then accept it for that other spline.
    int h = *handle;
    if (!registry.contains(h) || isFreed(registry[h])) {
        msgprint(stderr, "\n\nCall to %s with invalid index %d\n", who, h);
        return nullptr;
    }
    return &registry[h];
}

// Position of the pair (i, j) in an upper triangle stored row by row; it needs i <= j. For n = 3
// the pairs 00, 01, 02, 11, 12, 22 map to 0 to 5, for example (1, 2) gives 3 + 2 - 1 = 4.
int packedIndex(int i, int j, int n) {
    return i * n + j - i * (i + 1) / 2;
}

// Counts 3, 4, 2 give strides 1, 3, 12. It has to run after each change of counts, because cell
// lookup, splsetpt and the transposition all rely on the strides matching them.
void computeStrides(SplineNd& s) {
    int stride = 1;
    for (int a = 0; a < s.given; ++a) {
        s.strides[static_cast<size_t>(a)] = stride;
        stride *= s.counts[static_cast<size_t>(a)];
    }
}

// Reorders (left, right) pairs, reading from a copy because a slot may be overwritten before its
// old content is needed. The empty case is normal: modes and endValues are filled for cubic
// records only.
template <class T> void permutePairs(std::vector<T>& pairs, const std::vector<int>& perm) {
    if (pairs.empty()) return;
    std::vector<T> old = pairs;
    for (size_t s = 0; s < perm.size(); ++s) {
        pairs[2 * s] = old[2 * static_cast<size_t>(perm[s])];
        pairs[2 * s + 1] = old[2 * static_cast<size_t>(perm[s]) + 1];
    }
}

template <class T> void permuteEach(std::vector<T>& items, const std::vector<int>& perm) {
    std::vector<T> old = items;
    for (size_t s = 0; s < perm.size(); ++s) items[s] = old[static_cast<size_t>(perm[s])];
}

// New stored axis s is old stored axis perm[s]: the table is transposed and every per-axis
// field follows.
void permuteAxes(SplineNd& s, const std::vector<int>& perm) {
    // The old counts are needed after s.counts has been permuted, to decode each flat index of the
    // untransposed table.
    std::vector<int> oldCounts = s.counts;
    std::vector<double> transposed;
    std::vector<size_t> newStride(perm.size());
    kvn::allocating("CreateLinearSplineSpace", [&] { transposed.resize(s.values.size()); });
    permuteEach(s.counts, perm);
    computeStrides(s);
    int given = s.given;
    // newStride is indexed by old axis. With counts 2, 3 and perm 1, 0 the new counts are 3, 2 and
    // the new strides 1, 3, so old axis 0 moves by 3 and old axis 1 by 1.
    for (size_t t = 0; t < perm.size(); ++t)
        newStride[static_cast<size_t>(perm[t])] = static_cast<size_t>(s.strides[t]);
    for (size_t flat = 0; flat < s.values.size(); ++flat) {
        // Peels off the old index of each axis, fastest first, and adds its new stride. In the 2
        // by 3 example flat 4 is index (0, 2), which lands at 0 * 3 + 2 * 1 = 2.
        size_t rest = flat, target = 0;
        for (size_t a = 0; a < static_cast<size_t>(given); ++a) {
            size_t n = static_cast<size_t>(oldCounts[a]);
            target += (rest % n) * newStride[a];
            rest /= n;
        }
        transposed[target] = s.values[flat];
    }
    s.values.swap(transposed);
    permuteEach(s.axes, perm);
    permuteEach(s.cached, perm);
    permuteEach(s.timeFlags, perm);
    permuteEach(s.rangeStates, perm);
    permutePairs(s.indicators, perm);
    permutePairs(s.modes, perm);
    permutePairs(s.endValues, perm);
    std::vector<int> newOrder(static_cast<size_t>(given));
    // Composes the permutation with the one already in force, so `order` keeps naming the caller's
    // axes however often a record is reordered. `inverse` is rebuilt from it, and storedAxis
    // depends on the two agreeing.
    for (int t = 0; t < given; ++t)
        newOrder[static_cast<size_t>(t)] =
            s.order[static_cast<size_t>(perm[static_cast<size_t>(t)])];
    s.order = newOrder;
    for (int t = 0; t < given; ++t)
        s.inverse[static_cast<size_t>(s.order[static_cast<size_t>(t)])] = t;
}

// Identity, with single-point axes taken out from the second-last down to the first and
// appended, so that the axes with several points come first in their given order.
std::vector<int> axisOrder(const int* counts, int dim, int* effective) {
    std::vector<int> order(static_cast<size_t>(dim));
    for (int a = 0; a < dim; ++a) order[static_cast<size_t>(a)] = a;
    // Going downwards keeps the positions still to be visited unaffected by the erase. Counts 1,
    // 5, 1, 4 go from 0, 1, 2, 3 to 0, 1, 3, 2 and then to 1, 3, 2, 0, leaving two effective axes.
    // The last axis needs no visit, as it is already behind the others if it has one point.
    for (int p = dim - 2; p >= 0; --p) {
        int axis = order[static_cast<size_t>(p)];
        if (counts[axis] >= 2) continue;
        order.erase(order.begin() + p);
        order.push_back(axis);
    }
    // Counts the single-point axes at the end. When every axis has one point the result is still
    // 1, so that evaluation has an axis to work on.
    int trailing = 0;
    for (int p = dim - 1; p >= 0 && counts[order[static_cast<size_t>(p)]] < 2; --p) ++trailing;
    *effective = dim - trailing < 1 ? 1 : dim - trailing;
    return order;
}

void printBoundaryRange(const char* kind, int high, int axis) {
    msgprint(stderr, "\n\n%s interpolation requires the boundary condition", kind);
    msgprint(stderr, " indicator be in range 1 to %d.\n\n", high);
    msgprint(stderr, "Please check the boundary conditions of axis %d.\n\n", axis + 1);
}

// Axes with several points come first, so a requirement of 2 can fail only when all axes have a
// single point and `effective` was raised to 1. The constant kind asks for 1 and therefore accepts
// such a table.
bool enoughPoints(const char* kind, int required, const int* counts, const std::vector<int>& order,
                  int effective) {
    for (int s = 0; s < effective; ++s) {
        if (counts[order[static_cast<size_t>(s)]] >= required) continue;
        msgprint(stderr,
                 "\n\n%s interpolation requires at least %d data points in each direction.\n", kind,
                 required);
        msgprint(stderr, "Please check axis %d.\n\n", s + 1);
        return false;
    }
    return true;
}

// Takes a freed record, lowest handle first, or appends one.
int takeRecord() {
    // Reuse keeps the registry from growing when splines are created and freed in turns. The
    // record returned is still marked free until its axes and values are filled.
    for (int h = 0; h < registry.count(); ++h)
        if (isFreed(registry[h])) return h;
    return registry.add(SplineNd{}, "CreateLinearSplineSpace");
}

// Values along every line of an axis with a left indicator of 3 must start and end alike.
bool cyclicEndsMatch(const SplineNd& s, int axis) {
    size_t stride = static_cast<size_t>(s.strides[static_cast<size_t>(axis)]);
    size_t n = static_cast<size_t>(s.counts[static_cast<size_t>(axis)]);
    for (size_t flat = 0; flat < s.values.size(); ++flat) {
        // Selects the first entry of each line along the axis. With counts 3, 2 and axis 0 these
        // are flat 0 and 3, compared with flat 2 and 5. The comparison is exact, so ends that
        // differ by rounding are refused.
        if ((flat / stride) % n != 0) continue;
        if (s.values[flat] != s.values[flat + (n - 1) * stride]) return false;
    }
    return true;
}

// The common checks and the filled record (kind linear, identity order) or -1.
int createRecord(int dim, const int* counts, const double* const* axes, const double* values,
                 const std::vector<int>& indicators, size_t tableSize, int check) {
    // All checks that need only the caller's arrays come before takeRecord, so a refusal here
    // leaves the registry untouched.
    for (int a = 0; a < dim; ++a) {
        int left = indicators[static_cast<size_t>(2 * a)],
            right = indicators[static_cast<size_t>(2 * a + 1)];
        if (left < 1 || left > 3 || right < 1 || right > 3) {
            printBoundaryRange("Spline", 3, a);
            return -1;
        }
    }
    for (int a = 0; a < dim; ++a) {
        int ascending = 0, bad = 0;
        // `bad` is the zero-based position of the first item of the offending pair, hence the + 1
        // and + 2 in the message.
        if (IsStrictlyMonotonic(axes[a], counts[a], &ascending, &bad)) continue;
        msgprint(stderr, "\n\nSpline interpolation requires strictly monotonic x values.\n");
        msgprint(stderr, "Please check items %d and %d of axis %d.\n\n", bad + 1, bad + 2, a + 1);
        return -1;
    }
    for (int a = 0; a < dim; ++a) {
        // The wrap needs a period, and the cubic set-up of a cyclic axis three points.
        if (indicators[static_cast<size_t>(2 * a)] != kCyclic || counts[a] >= 3) continue;
        msgprint(stderr, "\n\nFor cyclic mode, at least 3 data points are required.\n");
        msgprint(stderr, "Check the values of u in direction %d\n", a + 1);
        return -1;
    }
    int handle = takeRecord();
    SplineNd& s = registry[handle];
    kvn::allocating("CreateLinearSplineSpace", [&] {
        size_t d = static_cast<size_t>(dim);
        // Starting from an empty record keeps a reused slot from inheriting integrals,
        // coefficients or interval state of the spline that held it before.
        s = SplineNd{};
        s.index = handle;
        s.kind = kLinear;
        s.effective = s.given = dim;
        s.check = check;
        // Sized by the given dimension, which is at least the effective one, so the corner buffer
        // stays large enough after single-point axes are set aside.
        s.corners = 1 << dim;
        s.indicators = indicators;
        s.counts.assign(counts, counts + dim);
        s.located.assign(d, -1);
        s.timeFlags.assign(d, 0);
        s.rangeStates.assign(d, 0);
        s.order.resize(d);
        s.inverse.resize(d);
        for (int a = 0; a < dim; ++a)
            s.order[static_cast<size_t>(a)] = s.inverse[static_cast<size_t>(a)] = a;
        s.cached.assign(d, KVN_NO_INTERVAL);
        s.strides.resize(d);
        s.point.assign(d, 0.0);
        s.cornerValues.assign(static_cast<size_t>(s.corners), 0.0);
        s.axes.resize(d);
        s.values.resize(tableSize);
    });
    computeStrides(s);
    // Axes given descending are stored ascending, the table reversed along them.
    std::vector<bool> descending(static_cast<size_t>(dim));
    for (int a = 0; a < dim; ++a) {
        int n = counts[a];
        // Monotonicity was checked above, so the first two points tell the direction. The
        // indicators are not swapped for a descending axis: left refers to the smallest
        // coordinate, not to the caller's first point.
        descending[static_cast<size_t>(a)] = n >= 2 && axes[a][0] > axes[a][1];
        kvn::allocating("CreateLinearSplineSpace",
                        [&] { s.axes[static_cast<size_t>(a)].resize(static_cast<size_t>(n)); });
        for (int i = 0; i < n; ++i)
            s.axes[static_cast<size_t>(a)][static_cast<size_t>(i)] =
                axes[a][descending[static_cast<size_t>(a)] ? n - 1 - i : i];
    }
    // Reads the caller's table with the same strides, first axis fastest, mirroring the index on
    // reversed axes. An axis 3, 2, 1 with values 30, 20, 10 is stored as 1, 2, 3 with 10, 20, 30.
    for (size_t flat = 0; flat < tableSize; ++flat) {
        size_t rest = flat, source = 0;
        for (int a = 0; a < dim; ++a) {
            size_t n = static_cast<size_t>(counts[a]);
            size_t index = rest % n;
            rest /= n;
            if (descending[static_cast<size_t>(a)]) index = n - 1 - index;
            source += index * static_cast<size_t>(s.strides[static_cast<size_t>(a)]);
        }
        s.values[flat] = values[source];
    }
    for (int a = 0; a < dim; ++a) {
        // Needs the filled table, so this check comes after the record was taken and has to give
        // the record back on failure.
        if (indicators[static_cast<size_t>(2 * a)] != kCyclic || cyclicEndsMatch(s, a)) continue;
        msgprint(stderr, "\n\nFor cyclic mode, the first and");
        msgprint(stderr, " the last u values must be identical.\n");
        msgprint(stderr, "Check the values of u in direction %d\n", a + 1);
        splfree(&handle);
        return -1;
    }
    return handle;
}

// A 1-D table loses the points that change nothing: for the constant kind a point equal to
// the one before, for the linear kind an interior point between equal slopes. A cyclic axis
// keeps its ends (and so its period); one whose values are all equal is no longer cyclic.
void compact(SplineNd& s) {
    std::vector<double>& x = s.axes[0];
    std::vector<double>& y = s.values;
    int n = s.counts[0];
    bool cyclic = s.indicators[0] == kCyclic;
    std::vector<bool> keep(static_cast<size_t>(n), true);
    // Decisions are made on the original points before any of them is moved, so a run of equal
    // values or collinear points goes as a whole. The first point is kept in both kinds.
    for (int i = 1; i < n; ++i) {
        size_t k = static_cast<size_t>(i);
        if (s.kind == kConstant) {
            // Steps 5, 5, 7, 7 keep the first 5 and the first 7. On a cyclic axis the last point
            // stays even when it repeats its neighbour, since it marks the end of the period.
            keep[k] = !(y[k] == y[k - 1]) || (cyclic && i == n - 1);
        } else if (i >= 2) {
            // With x 0, 1, 2, 4 and y 0, 1, 2, 2 the slopes are 1, 1, 0: the point at 1 is dropped
            // and the one at 2 kept. The slopes must be exactly equal, so a point that is
            // collinear only up to rounding stays.
            double before = (y[k - 1] - y[k - 2]) / (x[k - 1] - x[k - 2]);
            double after = (y[k] - y[k - 1]) / (x[k] - x[k - 1]);
            keep[k - 1] = !(before == after);
        }
    }
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        if (!keep[static_cast<size_t>(i)]) continue;
        x[static_cast<size_t>(kept)] = x[static_cast<size_t>(i)];
        y[static_cast<size_t>(kept)] = y[static_cast<size_t>(i)];
        ++kept;
    }
    if (kept == n) return;
    // The other axes have one point each, so the table length equals the count of axis 0 and both
    // can shrink together.
    s.counts[0] = kept;
    x.resize(static_cast<size_t>(kept));
    y.resize(static_cast<size_t>(kept));
    x.shrink_to_fit();
    y.shrink_to_fit();
    computeStrides(s);
    // In a cyclic table the end values agree, so fewer than three remaining points mean a flat
    // table, for which holding the ends gives the same values as wrapping.
    if (cyclic && kept < 3) s.indicators[0] = s.indicators[1] = kHold;
}

// Coefficients of a cubic record from its table; false when the arrays cannot be had.
bool buildCubic(SplineNd& s) {
    try {
        // The unused directions keep a count of 1 and a null knot pointer. Knots, values and
        // indicators are borrowed from the record, so they must not be resized while the
        // coefficients are computed.
        kvn::CubicGrid grid{
            {1, 1, 1}, {nullptr, nullptr, nullptr}, s.values.data(), s.indicators.data()};
        for (int a = 0; a < s.effective; ++a) {
            grid.counts[a] = s.counts[static_cast<size_t>(a)];
            grid.knots[a] = s.axes[static_cast<size_t>(a)].data();
        }
        // Only one of the two arrays may be filled, and the record may hold results for an earlier
        // axis order when splreorder calls again.
        s.moments.clear();
        s.coefficients.clear();
        if (s.effective == 1) {
            s.moments.resize(static_cast<size_t>(grid.counts[0]));
            kvn::SplineMoments1d(grid, s.endValues.data(), s.moments.data());
            return true;
        }
        size_t points = s.values.size();
        // Work tables for the partial derivatives at the grid points: three for two axes, seven
        // for three. They are dropped once the patch coefficients exist.
        std::vector<std::vector<double>> work(s.effective == 2 ? 3 : 7,
                                              std::vector<double>(points));
        // One block per grid point rather than per cell, so cellOffset can address blocks with the
        // strides of the table. Blocks at the last knot of an axis are not looked up, because
        // locate limits the segment to n - 2.
        s.coefficients.resize(points * KVN_CUBIC_BLOCK);
        if (s.effective == 2) {
            BiCubicSpline(grid.knots[0], grid.knots[1], s.values.data(), grid.counts[0],
                          grid.counts[1], s.coefficients.data(), work[0].data(), work[1].data(),
                          work[2].data(), s.indicators.data(), s.endValues.data());
            return true;
        }
        double* derivatives[7];
        for (size_t i = 0; i < 7; ++i) derivatives[i] = work[i].data();
        kvn::TriCubicSpline(grid, s.endValues.data(), derivatives, s.coefficients.data());
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Common path of the three creating functions. The checks run first, then the record is created in
// the caller's axis order, permuted, and only then compacted or given its coefficients, because
// those last steps expect the effective axes in front. The result is a handle, or -1 after a
// message.
int createSpline(const char* who, int kind, const int* dimension, const int* counts,
                 const double* const* axes, const double* values, const int* indicators,
                 const double* endValues, const int* modes, const int* check) {
    int dim = *dimension;
    if (dim > KVN_SPLINE_MAX_DIM) {
        msgprint(stderr, "\n\nCall to %s with dim=%d.", who, dim);
        msgprint(stderr, "\nMaximum dimension is %d.\n", KVN_SPLINE_MAX_DIM);
        return -1;
    }
    if (dim < 1) {
        msgprint(stderr, "\nThe dimension of splines must be strictly positive.\n");
        return -1;
    }
    for (int a = 0; a < dim; ++a) {
        if (counts[a] >= 1) continue;
        msgprint(stderr,
                 "\n\nSpline interpolation requires at least %d data points in each direction.\n",
                 1);
        msgprint(stderr, "Please check axis %d.\n\n", a + 1);
        return -1;
    }
    size_t tableSize = 0;
    // The product is checked before it sizes the table and before any entry of it is read.
    if (!kvn::countProduct(counts, dim, &tableSize)) {
        msgprint(stderr, "\n\nSpline interpolation table is too large.\n\n");
        return -1;
    }
    int effective = 0;
    std::vector<int> order = axisOrder(counts, dim, &effective);
    // A copy, since the constant kind renumbers its indicators and the caller's array is const.
    std::vector<int> stored(indicators, indicators + 2 * dim);
    if (kind == kConstant) {
        if (!enoughPoints("Constant", 1, counts, order, effective)) return -1;
        for (int a = 0; a < dim; ++a) {
            int left = indicators[2 * a], right = indicators[2 * a + 1];
            if (left >= 1 && left <= 2 && right >= 1 && right <= 2) continue;
            printBoundaryRange("Constant", 2, a);
            return -1;
        }
        // The constant kind numbers its ends 1 hold and 2 cyclic; adding one turns them into kHold
        // and kCyclic, so the later code needs no special case.
        for (int& v : stored) ++v;
    } else if (kind == kLinear) {
        if (!enoughPoints("Linear", 2, counts, order, effective)) return -1;
    } else {
        // The limit applies to axes with several points, so a table with counts 4, 1, 5, 1, 6 is
        // accepted as a cubic in three axes.
        if (effective > 3) {
            msgprint(stderr, "\n\nCall to splinitnd with dim=%d.", dim);
            if (effective < dim) msgprint(stderr, "(simplified to %d).", effective);
            msgprint(stderr, "\nMaximum dimension is %d for cubic interpolation.\n", 3);
            return -1;
        }
        if (!enoughPoints("Cubic", 2, counts, order, effective)) return -1;
        for (int a = 0; a < dim; ++a) {
            int left = modes[2 * a], right = modes[2 * a + 1];
            if (left >= 1 && left <= 2 && right >= 1 && right <= 2) continue;
            msgprint(stderr, "\n\nCubic interpolation requires the extrapolation mode");
            msgprint(stderr, " indicator be in range 1 to 2.\n\n");
            msgprint(stderr, "Please check 'ext_mode' on axis %d.\n\n", a + 1);
            return -1;
        }
    }
    int handle = createRecord(dim, counts, axes, values, stored, tableSize, *check);
    if (handle < 0) return -1;
    SplineNd& s = registry[handle];
    // Must precede permuteAxes, which moves the extrapolation modes and end slopes along with
    // their axes.
    if (kind == kCubic) {
        kvn::allocating("CreateLinearSplineSpace", [&] {
            s.modes.assign(modes, modes + 2 * dim);
            s.endValues.assign(endValues, endValues + 2 * dim);
        });
    }
    bool identity = true;
    for (int a = 0; a < dim; ++a) identity = identity && order[static_cast<size_t>(a)] == a;
    if (!identity) permuteAxes(s, order);
    s.kind = kind;
    s.effective = effective;
    // Cubics are left whole: taking out a knot would change the curve on its neighbouring
    // segments, even where the points happen to be collinear.
    if (kind != kCubic && effective == 1 && s.counts[0] > 2) compact(s);
    if (kind == kCubic && !buildCubic(s)) {
        splfree(&handle);
        msgprint(stderr, "\n\nUnable to allocate memory for cubic spline.\n");
        return -1;
    }
    return handle;
}

// One evaluation of a record: the point located on every axis with several points.
struct Evaluation {
    SplineNd& s;
    // The other arrays here are indexed by stored axis, so this one has to be read through
    // s.order.
    const double* at; // given axis order
    int segment[KVN_SPLINE_MAX_DIM];
    // Zero when the cell's own slope applies; the first derivatives of the linear kind are 0
    // otherwise, and a negative side stops the integral at its knot value.
    int side[KVN_SPLINE_MAX_DIM];
    double x[KVN_SPLINE_MAX_DIM];       // coordinate after wrapping
    double clamped[KVN_SPLINE_MAX_DIM]; // cubic: where the patch is evaluated
    bool marked[KVN_SPLINE_MAX_DIM];    // cubic: extended linearly beyond an end
};

// Describes one stored axis to the placement helpers, pointing into the record's own knots. The
// extension flags are set for constant and linear records only; locate treats the ends of a cubic
// itself through modes.
kvn::SplineAxis axisOf(const SplineNd& s, int a) {
    size_t k = static_cast<size_t>(a);
    int n = s.counts[k];
    kvn::SplineAxis axis{s.axes[k].data(), n};
    axis.cyclic = s.indicators[2 * k] == kCyclic;
    axis.time = s.timeFlags[k] == 1;
    if (s.kind != kCubic) {
        axis.extendLeft = s.indicators[2 * k] != kHold;
        axis.extendRight = s.indicators[2 * k + 1] != kHold && n >= 2;
    }
    return axis;
}

// False (and nothing moved) when a coordinate cannot be placed on its axis.
bool locate(Evaluation& e, bool watched) {
    SplineNd& s = e.s;
    // A separate pass ahead of the placement: if the third coordinate were refused midway, the
    // interval state of the first two would already have been updated. Coordinates of the
    // single-point axes are not looked at.
    for (int a = 0; a < s.effective; ++a)
        if (kvn::unplaceable(e.at[s.order[static_cast<size_t>(a)]], axisOf(s, a))) return false;
    for (int a = 0; a < s.effective; ++a) {
        size_t k = static_cast<size_t>(a);
        kvn::SplineAxis axis = axisOf(s, a);
        double x = kvn::placeOnAxis(e.at[s.order[k]], axis);
        // Receives the cached interval of the axis, the state that a watched evaluation carries
        // from one call to the next.
        s.located[k] = kvn::watchAxis(axis, x, s.cached[k], watched);
        s.point[k] = e.x[a] = x;
        e.marked[a] = false;
        e.clamped[a] = x;
        e.side[a] = 0;
        if (s.kind == kConstant) {
            // A step takes the value at the left knot of its interval, and the index may be that
            // of the last knot. In front of the first knot the first value applies, with side -1
            // and the coordinate moved to that knot.
            e.segment[a] = s.located[k] < 0 ? 0 : s.located[k];
            if (s.located[k] < 0) {
                e.side[a] = -1;
                e.x[a] = axis.knots[0];
            }
        } else if (s.kind == kLinear) {
            kvn::AxisCell cell = kvn::cellOnAxis(axis, s.located[k], x);
            e.segment[a] = cell.segment;
            e.side[a] = cell.side;
            e.x[a] = cell.at;
        } else {
            // Outside the knots the nearest end segment is used. Mode 1 clamps to the end knot and
            // marks the axis for a linear extension; mode 2 leaves `clamped` at x, so the end
            // polynomial itself is continued. With knots 0, 1, 3 and x = 4 in interval 2, the
            // segment becomes 1, and mode 1 evaluates at 3 with 1 left to extend.
            int n = axis.n, interval = s.located[k];
            if (interval < 0) {
                interval = 0;
                e.marked[a] = s.modes[2 * k] == 1;
                if (e.marked[a]) e.clamped[a] = axis.knots[0];
            } else if (interval >= n - 1) {
                interval = n - 2;
                e.marked[a] = s.modes[2 * k + 1] == 1;
                if (e.marked[a]) e.clamped[a] = axis.knots[n - 1];
            }
            e.segment[a] = interval;
        }
    }
    return true;
}

// Flat index of the cell's lowest corner, used both for the table and, times the block size, for
// the coefficients. Segments 2, 1 with strides 1, 4 give 6.
size_t cellOffset(const Evaluation& e) {
    size_t offset = 0;
    for (int a = 0; a < e.s.effective; ++a)
        offset += static_cast<size_t>(e.segment[a]) *
                  static_cast<size_t>(e.s.strides[static_cast<size_t>(a)]);
    return offset;
}

// The multilinear cell halved axis by axis in the listed order: interpolated at x, then the
// last `derivatives` axes by their segment slopes.
double halveCorners(Evaluation& e, const int* list, int derivatives) {
    SplineNd& s = e.s;
    int count = s.effective;
    double* corners = s.cornerValues.data();
    // The loop below relies on corners being gathered so that neighbours 2c and 2c + 1 differ
    // along list[0], and after each pass along the next listed axis.
    GatherCorners(count - 1, list, s.strides.data(), e.segment, 0, s.values.data(), corners);
    for (int m = 0; m < count; ++m) {
        int a = list[m];
        const double* knots = s.axes[static_cast<size_t>(a)].data();
        double k0 = knots[e.segment[a]], k1 = knots[e.segment[a] + 1];
        int remaining = 1 << (count - m - 1);
        bool slope = m >= count - derivatives;
        // Works in place, since entry c is written only after the pair at 2c has been read and
        // later pairs lie further on. Corners 1, 3, 5, 9 of a unit cell at (0.5, 0.5) become 2, 7
        // and then 4.5; with one derivative the last pass gives 7 - 2 = 5 instead.
        for (int c = 0; c < remaining; ++c)
            corners[c] = slope ? SegmentSlope(k0, k1, corners[2 * c], corners[2 * c + 1])
                               : LinearInterp(e.x[a], k0, k1, corners[2 * c], corners[2 * c + 1]);
    }
    return corners[0];
}

double linearValue(Evaluation& e) {
    int list[KVN_SPLINE_MAX_DIM];
    for (int a = 0; a < e.s.effective; ++a) list[a] = a;
    return halveCorners(e, list, 0);
}

// Swaps the wanted axis into the last place, where halveCorners takes slopes. If s is already
// last, the two assignments leave the list as it was.
double linearDerivative(Evaluation& e, int s) {
    int list[KVN_SPLINE_MAX_DIM], count = e.s.effective;
    for (int a = 0; a < count; ++a) list[a] = a;
    list[s] = count - 1;
    list[count - 1] = s;
    return halveCorners(e, list, 1);
}

// Needs s and t to differ: with equal axes the list would get one entry too many and the last two
// passes would no longer be the two slopes. evalSecond answers that case beforehand, and the loop
// over all pairs starts at a + 1.
double linearMixed(Evaluation& e, int s, int t) {
    int list[KVN_SPLINE_MAX_DIM], n = 0, count = e.s.effective;
    for (int a = 0; a < count; ++a)
        if (a != s && a != t) list[n++] = a;
    list[n++] = t;
    list[n] = s;
    return halveCorners(e, list, 2);
}

// Value, slopes and second derivatives at the clamped point. A single axis is computed from its
// moments, two or three axes from the coefficient block of the cell.
kvn::PatchValues cubicPatch(const Evaluation& e) {
    const SplineNd& s = e.s;
    if (s.effective == 1) {
        const double* x = s.axes[0].data();
        int k = e.segment[0];
        double c = e.clamped[0];
        kvn::PatchValues p{};
        p.value = kvn::CubicSegmentValue(x, s.values.data(), s.moments.data(), k, c);
        p.first[0] = kvn::CubicSegmentSlope(x, s.values.data(), s.moments.data(), k, c);
        p.second[0] = kvn::CubicSegmentSecond(x, s.moments.data(), k, c);
        return p;
    }
    const double* block = s.coefficients.data() + cellOffset(e) * KVN_CUBIC_BLOCK;
    double lower[3], width[3];
    for (int a = 0; a < s.effective; ++a) {
        const double* knots = s.axes[static_cast<size_t>(a)].data();
        lower[a] = knots[e.segment[a]];
        width[a] = knots[e.segment[a] + 1] - lower[a];
    }
    // The two patch forms expect different coordinates: the bicubic takes distances from the lower
    // knots, the tricubic fractions of the cell together with its widths. For a cell from 2 to 6
    // and a point at 3 these are 1 and 0.25.
    if (s.effective == 2)
        return kvn::BiCubicPatch(block, e.clamped[0] - lower[0], e.clamped[1] - lower[1]);
    double t[3];
    for (int a = 0; a < 3; ++a) t[a] = (e.clamped[a] - lower[a]) / width[a];
    return kvn::TriCubicPatch(block, t, width);
}

// Slope of the extended function, which is the patch value plus (x - clamped) times the slope for
// each marked axis.
double cubicFirst(const Evaluation& e, const kvn::PatchValues& p, int s) {
    int count = e.s.effective;
    double d = p.first[s];
    // Along a marked axis the clamped point does not move with x, so just the constant slope at
    // the end remains.
    if (e.marked[s]) return d;
    // Along an unmarked axis the slopes in the extension terms change as well, which adds the
    // mixed second derivative times the distance beyond the end. A slope of 2 and a mixed
    // derivative of 0.5 at a distance of 3 give 3.5.
    for (int k = 0; k < count; ++k)
        if (e.marked[k])
            d += (e.x[k] - e.clamped[k]) *
                 p.second[packedIndex(s < k ? s : k, s < k ? k : s, count)];
    return d;
}

double cubicSecond(const Evaluation& e, const kvn::PatchValues& p, int s, int t) {
    // The extension is a sum of terms each linear in one marked coordinate, so differentiating
    // twice in marked coordinates leaves nothing.
    if (e.marked[s] && e.marked[t]) return 0.0;
    int count = e.s.effective;
    return p.second[packedIndex(s < t ? s : t, s < t ? t : s, count)];
}

// Effective-axis results spread over the given axes; the single-point axes get 0.
void spreadFirst(const SplineNd& s, const double* effective, double* output) {
    for (int a = 0; a < s.given; ++a) output[a] = 0.0;
    for (int a = 0; a < s.effective; ++a) output[s.order[static_cast<size_t>(a)]] = effective[a];
}

void spreadSecond(const SplineNd& s, const double* effective, double* output) {
    int d = s.given, e = s.effective;
    for (int i = 0; i < d * (d + 1) / 2; ++i) output[i] = 0.0;
    for (int a = 0; a < e; ++a)
        for (int b = a; b < e; ++b) {
            // Stored order may run against the given order, so the pair is sorted before it is
            // packed. With three given axes and order 2, 0, 1, the stored pair (0, 1) is the given
            // pair (0, 2) and goes to output 2.
            int i = s.order[static_cast<size_t>(a)], j = s.order[static_cast<size_t>(b)];
            output[packedIndex(i < j ? i : j, i < j ? j : i, d)] = effective[packedIndex(a, b, e)];
        }
}

// Trapezoid sums over the knots, kept in s.integrals, plus one partial trapezoid up to the point.
// The first call for a table builds the sums; later calls reuse them until splsetpt or splreorder
// clears them.
double integral(Evaluation& e) {
    SplineNd& s = e.s;
    const std::vector<double>& x = s.axes[0];
    const std::vector<double>& y = s.values;
    int n = s.counts[0];
    if (s.integrals.empty()) {
        kvn::allocating("ComputeIntegrals", [&] { s.integrals.resize(static_cast<size_t>(n)); });
        // Finds where 0 lies among the knots, since the integral is measured from there. y0 is the
        // table's value at 0, taken through the nearest end segment if 0 lies outside the knots.
        double zero = 0.0;
        int m = GetInterval(&zero, x.data(), &n);
        double y0 = y[0];
        if (n >= 2) {
            int seg = m < 0 ? 0 : m > n - 2 ? n - 2 : m;
            y0 = LinearInterp(0.0, x[static_cast<size_t>(seg)], x[static_cast<size_t>(seg) + 1],
                              y[static_cast<size_t>(seg)], y[static_cast<size_t>(seg) + 1]);
        }
        double first = 0.0;
        if (m <= 0) {
            first = (y0 + y[0]) * x[0] * 0.5;
        } else {
            // For x -2, -1, 1 and y 0, 2, 4, zero lies in interval 1 and y0 is 3. The full
            // trapezoid gives -1 and the partial one (3 + 2) * -1 * 0.5 = -2.5, so the integral
            // from 0 back to -2 is -3.5.
            for (int i = 0; i < m; ++i) {
                size_t k = static_cast<size_t>(i);
                first -= (y[k + 1] + y[k]) * (x[k + 1] - x[k]) * 0.5;
            }
            first += (y0 + y[static_cast<size_t>(m)]) * x[static_cast<size_t>(m)] * 0.5;
        }
        s.integrals[0] = first;
        // Adds one trapezoid per segment: the example continues with -2.5 at -1 and 3.5 at 1.
        for (size_t k = 1; k < static_cast<size_t>(n); ++k)
            s.integrals[k] = s.integrals[k - 1] + (y[k] + y[k - 1]) * (x[k] - x[k - 1]) * 0.5;
    }
    size_t k = static_cast<size_t>(e.segment[0]);
    double at = e.x[0];
    // The constant kind keeps the last interval at and beyond the last knot, where the table
    // has no further segment: the integral stays at its end value there, as at a held end.
    if (k + 1 >= static_cast<size_t>(n) || e.side[0] < 0) return s.integrals[k];
    if (at == x[k]) return s.integrals[k];
    // In the example a point at 0 has yx = 3 and gives -2.5 + (3 + 2) * 1 * 0.5 = 0, as an
    // integral starting at zero must.
    double yx = LinearInterp(at, x[k], x[k + 1], y[k], y[k + 1]);
    return s.integrals[k] + (yx + y[k]) * (at - x[k]) * 0.5;
}

// Evaluates mode at the point into output (one value, or the arrays of modes 3 and 4);
// directions are stored positions.
void evaluate(SplineNd& s, const double* at, int mode, int d1, int d2, double* output) {
    // For a cubic only the second derivatives are watched: value and slope run smoothly through
    // the interior knots, while the second derivative has kinks there.
    bool watched = s.check == 1 && (s.kind != kCubic || mode == kSecond || mode == kAllSecond);
    Evaluation e{s, at, {}, {}, {}, {}, {}};
    int outputs = mode == kAllFirst    ? s.given
                  : mode == kAllSecond ? s.given * (s.given + 1) / 2
                                       : 1;
    if (!locate(e, watched)) {
        // Each output is set to NaN, and the calling functions still return 1, so a caller
        // recognises an unplaceable point by the result and not by the return code.
        for (int i = 0; i < outputs; ++i) output[i] = kNaN;
        return;
    }
    int count = s.effective;
    // Cleared because the linear branch for all second derivatives writes mixed pairs only; the
    // pure ones have to be 0.
    double effective[KVN_SPLINE_MAX_DIM * (KVN_SPLINE_MAX_DIM + 1) / 2] = {};
    if (s.kind == kConstant) {
        if (mode == kValue)
            output[0] = s.values[cellOffset(e)];
        else if (mode == kIntegral)
            output[0] = integral(e);
        else
            for (int i = 0; i < outputs; ++i) output[i] = 0.0;
    } else if (s.kind == kLinear) {
        switch (mode) {
        case kValue:
            output[0] = linearValue(e);
            break;
        case kIntegral:
            output[0] = integral(e);
            break;
        case kFirst:
            // A stored position of count or more is a single-point axis, along which the table
            // cannot vary. A nonzero side likewise gives 0 instead of the cell's slope.
            output[0] = d1 < count && e.side[d1] == 0 ? linearDerivative(e, d1) : 0.0;
            break;
        case kSecond:
            output[0] = d1 < count && d2 < count ? linearMixed(e, d1, d2) : 0.0;
            break;
        case kAllFirst:
            // Each axis gathers the corners afresh, because halveCorners overwrites them while
            // reducing.
            for (int a = 0; a < count; ++a)
                effective[a] = e.side[a] == 0 ? linearDerivative(e, a) : 0.0;
            spreadFirst(s, effective, output);
            break;
        default:
            for (int a = 0; a < count; ++a)
                for (int b = a + 1; b < count; ++b)
                    effective[packedIndex(a, b, count)] = linearMixed(e, a, b);
            spreadSecond(s, effective, output);
        }
    } else {
        kvn::PatchValues p = cubicPatch(e);
        switch (mode) {
        case kValue: {
            // Adds the linear extension beyond the ends: value 5 and slope 2 at the end knot give
            // 11 at a distance of 3. Unmarked axes add nothing, even when mode 2 has continued the
            // polynomial outside the knots.
            double v = p.value;
            for (int k = 0; k < count; ++k)
                if (e.marked[k]) v += (e.x[k] - e.clamped[k]) * p.first[k];
            output[0] = v;
            break;
        }
        case kFirst:
            output[0] = d1 < count ? cubicFirst(e, p, d1) : 0.0;
            break;
        case kSecond:
            output[0] = d1 < count && d2 < count ? cubicSecond(e, p, d1, d2) : 0.0;
            break;
        case kAllFirst:
            for (int a = 0; a < count; ++a) effective[a] = cubicFirst(e, p, a);
            spreadFirst(s, effective, output);
            break;
        default:
            for (int a = 0; a < count; ++a)
                for (int b = a; b < count; ++b)
                    effective[packedIndex(a, b, count)] =
                        a == b && e.marked[a] ? 0.0 : p.second[packedIndex(a, b, count)];
            spreadSecond(s, effective, output);
        }
    }
    s.cornerValues[0] = output[0];
}

// Turns the caller's direction, counted from 1 in given order, into a stored position; the
// direction must have passed validDirection.
int storedAxis(const SplineNd& s, int direction) {
    return s.inverse[static_cast<size_t>(direction - 1)];
}

bool validDirection(const SplineNd& s, int direction) {
    return direction >= 1 && direction <= s.given;
}

int evalFirst(const int* handle, const int* direction, const double* point, double* result,
              const char* who) {
    SplineNd* s = live(handle, who);
    if (!s) return 0;
    if (!validDirection(*s, *direction)) {
        msgprint(stderr, "\n\nCall to %s with invalid direction %d\n", who, *direction);
        return 0;
    }
    // The constant kind answers 0 without a message and leaves *result untouched, in contrast to
    // evalSecond and the all-directions modes, which deliver zeros and return 1.
    if (s->kind == kConstant) return 0;
    evaluate(*s, point, kFirst, storedAxis(*s, *direction), 0, result);
    return 1;
}

int evalSecond(const int* handle, const int* directions, const double* point, double* result,
               const char* who) {
    SplineNd* s = live(handle, who);
    if (!s) return 0;
    for (int i = 0; i < 2; ++i) {
        if (validDirection(*s, directions[i])) continue;
        msgprint(stderr, "\n\nCall to %s with invalid %s direction : %d\n", who,
                 i == 0 ? "first" : "second", directions[i]);
        return 0;
    }
    // The second derivative along a single linear axis is zero inside a cell, and linearMixed
    // cannot take equal axes. The point is not placed in this case, so no NaN arises and the
    // interval state stays as it was.
    if (s->kind == kConstant || (s->kind == kLinear && directions[0] == directions[1])) {
        *result = 0.0;
        return 1;
    }
    evaluate(*s, point, kSecond, storedAxis(*s, directions[0]), storedAxis(*s, directions[1]),
             result);
    return 1;
}

int evalAll(const int* handle, const double* point, double* output, int mode, const char* who) {
    SplineNd* s = live(handle, who);
    if (!s) return 0;
    evaluate(*s, point, mode, 0, 0, output);
    return 1;
}

// The pointer variants: one pointer per coordinate, then one per output.
int evalPointers(const int* handle, int mode, const int* directions, va_list args,
                 const char* who) {
    SplineNd* s = live(handle, who);
    if (!s) return 0;
    double point[KVN_SPLINE_MAX_DIM];
    double output[KVN_SPLINE_MAX_DIM * (KVN_SPLINE_MAX_DIM + 1) / 2];
    // The caller passes one double pointer for each given axis, single-point axes included, and
    // then as many output pointers as the mode needs. The argument list carries no count, so a
    // shorter list would be read past its end.
    for (int a = 0; a < s->given; ++a) point[a] = *va_arg(args, const double*);
    int outputs = mode == kAllFirst    ? s->given
                  : mode == kAllSecond ? s->given * (s->given + 1) / 2
                                       : 1;
    int done = 1;
    if (mode == kFirst) {
        done = evalFirst(handle, directions, point, output, who);
    } else if (mode == kSecond) {
        done = evalSecond(handle, directions, point, output, who);
    } else {
        evaluate(*s, point, mode, 0, 0, output);
    }
    // On failure the output pointers are not fetched and the caller's variables keep their values.
    if (!done) return 0;
    for (int i = 0; i < outputs; ++i) *va_arg(args, double*) = output[i];
    return 1;
}

} // namespace

// Step interpolation; each axis takes an end indicator of 1 hold or 2 cyclic on either side.
extern "C" int csplinitnd(const int* dim, const int* counts, const double* const* axes,
                          const double* values, const int* indicators, const int* check) {
    return createSpline("csplinitnd", kConstant, dim, counts, axes, values, indicators, nullptr,
                        nullptr, check);
}

// Multilinear interpolation, with end indicators 1 extend, 2 hold or 3 cyclic.
extern "C" int lsplinitnd(const int* dim, const int* counts, const double* const* axes,
                          const double* values, const int* indicators, const int* check) {
    return createSpline("lsplinitnd", kLinear, dim, counts, axes, values, indicators, nullptr,
                        nullptr, check);
}

// Cubic interpolation over at most three axes with several points. Unlike the other two creating
// functions it also reads two end slopes and two extrapolation modes for each given axis.
extern "C" int splinitnd(const int* dim, const int* counts, const double* const* axes,
                         const double* values, const int* indicators, const double* endValues,
                         const int* modes, const int* check) {
    return createSpline("splinitnd", kCubic, dim, counts, axes, values, indicators, endValues,
                        modes, check);
}

// Replaces the record by an empty one, which releases its arrays and makes the slot available to
// takeRecord. Its index is carried over, and a second call on the same handle is refused.
extern "C" int splfree(const int* handle) {
    SplineNd* s = live(handle, "splfree");
    if (!s) return 0;
    int index = s->index;
    *s = SplineNd{};
    s->index = index;
    return 1;
}

extern "C" void FreeAllSplinesNd(void) {
    registry.clear();
}

extern "C" int splreorder(const int* handle, const int* order) {
    int h = *handle;
    if (!registry.contains(h)) {
        msgprint(stderr, "\n\nCall to splreorder with invalid index %d\n", h);
        return 0;
    }
    SplineNd& s = registry[h];
    if (isFreed(s)) {
        msgprint(stderr, "\n\nThe spline %d seems to be freed.\n", h);
        return 0;
    }
    // `order` lists current stored positions counted from 0, one for each effective axis; the
    // single-point axes stay where they are. With three effective axes, 2, 0, 1 is accepted and 0,
    // 0, 1 is not. The whole list is checked before anything is moved, and the evaluation
    // functions keep taking points and directions in the given order.
    std::vector<int> perm(static_cast<size_t>(s.given));
    std::vector<bool> seen(static_cast<size_t>(s.effective), false);
    for (int a = 0; a < s.given; ++a) {
        int p = a < s.effective ? order[a] : a;
        if (a < s.effective) {
            if (p < 0 || p >= s.effective || seen[static_cast<size_t>(p)]) {
                msgprint(stderr, "\n\nCall to splreorder with an order that is no permutation.\n");
                return 0;
            }
            seen[static_cast<size_t>(p)] = true;
        }
        perm[static_cast<size_t>(a)] = p;
    }
    permuteAxes(s, perm);
    s.integrals.clear();
    // The patches belong to the old axis order.
    if (s.kind == kCubic && !buildCubic(s)) memoryerror("splreorder");
    return 1;
}

// Overwrites one table value of a constant or linear spline. Cubics are refused because a single
// value influences coefficients throughout the spline.
extern "C" int splsetpt(const int* handle, const int* index, const double* value) {
    SplineNd* s = live(handle, "splsetpt");
    if (!s) return 0;
    if (s->kind == kCubic) {
        msgprint(stderr, "\n\nCall to splsetpt for cubic spline.\n");
        return 0;
    }
    // The index addresses the stored table: axes in stored order, ascending coordinates and, for a
    // table with one effective axis, the points left by compact. Single-point axes take no index,
    // since theirs could only be 0.
    size_t flat = 0;
    for (int a = 0; a < s->effective; ++a) {
        if (index[a] < 0 || index[a] >= s->counts[static_cast<size_t>(a)]) {
            msgprint(stderr, "\n\nCall to splsetpt with invalid point index %d on axis %d\n",
                     index[a], a + 1);
            return 0;
        }
        flat +=
            static_cast<size_t>(index[a]) * static_cast<size_t>(s->strides[static_cast<size_t>(a)]);
    }
    s->values[flat] = *value;
    // The cumulative integrals follow the table.
    s->integrals.clear();
    return 1;
}

// Sets the flag that axisOf passes to the placement helpers; only the value 1 counts as time
// there. The axis is a stored position counted from 0, unlike the directions of splevald, which
// start at 1.
extern "C" int splxtime(const int* handle, const int* axis, const int* flag) {
    SplineNd* s = live(handle, "splxtime");
    if (!s) return 0;
    if (*axis < 0 || *axis >= s->effective) {
        msgprint(stderr, "\n\nCall to splxtime with invalid axis index %d\n", *axis);
        return 0;
    }
    size_t a = static_cast<size_t>(*axis);
    // A cyclic axis is left unflagged and the call still succeeds, so no axis is ever both
    // periodic and time.
    if (*flag != 0 && s->indicators[2 * a] == kCyclic) return 1;
    s->timeFlags[a] = *flag;
    return 1;
}

// Returns 1 when some axis has just entered a nonzero range state. Repeating the call in the same
// state gives 0, and so does coming back to state 0, which makes the signal a one-time notice per
// excursion.
extern "C" int splextrapol(const int* handle, const double* point) {
    SplineNd* s = live(handle, "splextrapol");
    if (!s) return 0;
    int left = 0;
    for (int a = 0; a < s->effective; ++a) {
        size_t k = static_cast<size_t>(a);
        int before = s->rangeStates[k];
        // The loop has no early exit, because the range state of each axis must be brought up to
        // date even after a change was found on an earlier one.
        dlimit(&point[a], &s->axes[k].front(), &s->axes[k].back(), &s->rangeStates[k]);
        if (s->rangeStates[k] != 0 && s->rangeStates[k] != before) left = 1;
    }
    return left;
}

extern "C" int spleval(const int* handle, const double* point, double* result) {
    return evalAll(handle, point, result, kValue, "spleval");
}

extern "C" int splevald(const int* handle, const int* direction, const double* point,
                        double* result) {
    return evalFirst(handle, direction, point, result, "splevald");
}

extern "C" int splevald2(const int* handle, const int* directions, const double* point,
                         double* result) {
    return evalSecond(handle, directions, point, result, "splevald2");
}

extern "C" int splevalalld(const int* handle, const double* point, double* output) {
    return evalAll(handle, point, output, kAllFirst, "splevalalld");
}

extern "C" int splevalalld2(const int* handle, const double* point, double* output) {
    return evalAll(handle, point, output, kAllSecond, "splevalalld2");
}

// The integral is defined for one effective axis, so a table with counts 1, 5, 1 qualifies.
// `point` is still indexed by given axis, here point[1]. Cubics are refused, as the sums are built
// from trapezoids.
extern "C" int splevali(const int* handle, const double* point, double* result) {
    SplineNd* s = live(handle, "splevali");
    if (!s) return 0;
    if (s->effective >= 2) {
        msgprint(stderr, "\n\nCall to splevali with spline of dimension greater than 1.\n");
        return 0;
    }
    if (s->kind == kCubic) {
        msgprint(stderr, "\n\nCall to splevali for cubic spline.\n");
        return 0;
    }
    evaluate(*s, point, kIntegral, 0, 0, result);
    return 1;
}

// Takes its coordinates and results as separate pointers instead of arrays. This wrapper and the
// four below own the va_list and close it on each path, since evalPointers returns normally after
// a failure too.
extern "C" int splevalv(const int* handle, ...) {
    va_list args;
    va_start(args, handle);
    int done = evalPointers(handle, kValue, nullptr, args, "splevalv");
    va_end(args);
    return done;
}

extern "C" int splevalvd(const int* handle, const int* direction, ...) {
    va_list args;
    va_start(args, direction);
    int done = evalPointers(handle, kFirst, direction, args, "splevalvd");
    va_end(args);
    return done;
}

// `directions` holds two entries counted from 1; the coordinate pointers follow, then one result
// pointer.
extern "C" int splevalvd2(const int* handle, const int* directions, ...) {
    va_list args;
    va_start(args, directions);
    int done = evalPointers(handle, kSecond, directions, args, "splevalvd2");
    va_end(args);
    return done;
}

extern "C" int splevalvalld(const int* handle, ...) {
    va_list args;
    va_start(args, handle);
    int done = evalPointers(handle, kAllFirst, nullptr, args, "splevalvalld");
    va_end(args);
    return done;
}

// Needs a result pointer for each unordered pair of given axes in packedIndex order: for two axes
// these are 11, 12 and 22, after the two coordinates.
extern "C" int splevalvalld2(const int* handle, ...) {
    va_list args;
    va_start(args, handle);
    int done = evalPointers(handle, kAllSecond, nullptr, args, "splevalvalld2");
    va_end(args);
    return done;
}
