// Rectangular grids of the linear splines of two and more inputs: creation checks, axes
// stored ascending with their values re-indexed, and the watched multilinear evaluation.
#ifndef KVN_SPLINEGRID_H
#define KVN_SPLINEGRID_H

#include "engine/dmessage.h"
#include "interp/getint.h"
#include "interp/memtablestore.h"
#include "interp/splineaxis.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace kvn {

// The knots ascending: reversed when they were given descending.
inline std::vector<double> ascendingKnots(const double* knots, int n, bool ascending,
                                          const char* who) {
    std::vector<double> stored;
    allocating(who, [&] { stored.assign(knots, knots + n); });
    if (!ascending) std::vector<double>(stored.rbegin(), stored.rend()).swap(stored);
    return stored;
}

// The grid values (the first axis varying fastest) re-indexed for the axes given descending.
template <int D>
std::vector<double> ascendingGrid(const double* values, const int (&counts)[D],
                                  const bool (&ascending)[D], const char* who) {
    size_t total = 1;
    for (int a = 0; a < D; ++a) total *= static_cast<size_t>(counts[a]);
    std::vector<double> stored;
    allocating(who, [&] { stored.resize(total); });
    for (size_t flat = 0; flat < total; ++flat) {
        size_t rest = flat, from = 0, stride = 1;
        for (int a = 0; a < D; ++a) {
            size_t n = static_cast<size_t>(counts[a]);
            size_t index = rest % n;
            rest /= n;
            from += stride * (ascending[a] ? index : n - 1 - index);
            stride *= n;
        }
        stored[flat] = values[from];
    }
    return stored;
}

// The cell of a multilinear grid at the point. A watched evaluation holds and reports each
// axis's interval (see splineaxis.h); an unwatched one leaves the held intervals alone. Each
// search starts from the axis's hint, which follows the point. False, and nothing moved, for
// a point with a coordinate that has no place.
template <int D>
bool locateGridCell(const SplineAxis (&axes)[D], const double (&point)[D], int (&held)[D],
                    int (&hints)[D], bool watched, AxisCell (&cells)[D]) {
    for (int a = 0; a < D; ++a)
        if (unplaceable(point[a], axes[a])) return false;
    for (int a = 0; a < D; ++a) {
        double x = placeOnAxis(point[a], axes[a]);
        int interval = watchAxis(axes[a], x, held[a], watched, hints[a]);
        cells[a] = cellOnAxis(axes[a], interval, x);
    }
    return true;
}

// The last cell an evaluator of a grid spline computed and its result. A model evaluates the
// same cell at the same coordinates again and again (in the Jacobian columns of the states
// that the spline's inputs do not depend on); the same segments, the same coordinates to the
// bit and the same derivative give the same result while the grid values stay.
template <int D> class CellMemo {
  public:
    // multilinearCell(axes, cells, values, strides, along), the kept result when it is that.
    double cell(const SplineAxis (&axes)[D], const AxisCell (&cells)[D], const double* values,
                const size_t (&strides)[D], int along) {
        if (along >= 0 && cells[along].side != 0) return 0.0;
        bool same = along == along_;
        for (int a = 0; a < D; ++a) {
            const std::uint64_t at = std::bit_cast<std::uint64_t>(cells[a].at);
            same = same && segments_[a] == cells[a].segment && at_[a] == at;
            segments_[a] = cells[a].segment;
            at_[a] = at;
        }
        if (same) return result_;
        along_ = along;
        return result_ = multilinearCell(axes, cells, values, strides, along);
    }

    // The grid values changed.
    void forget() { along_ = kNothingKept; }

  private:
    static constexpr int kNothingKept = -2;
    int along_ = kNothingKept;
    int segments_[D] = {};
    std::uint64_t at_[D] = {};
    double result_ = 0.0;
};

// The record of a linear spline over a D-dimensional grid. Indicators per axis side: left 1
// extend, 2 hold, 3 cyclic; right extends when extendRight says so, else holds.
template <int D> struct LinearGridSpline {
    std::vector<double> knots[D];
    std::vector<double> values; // the first axis varying fastest
    std::vector<double> slopes[D];
    size_t strides[D] = {};
    double periods[D] = {};
    int left[D] = {};
    int right[D] = {};
    bool extendRight[D] = {};
    int valueHeld[D];
    int slopeHeld[D];
    // Where the last search of each evaluator ended, watched or not.
    int valueHint[D];
    int slopeHint[D];
    CellMemo<D> valueMemo;
    CellMemo<D> slopeMemo;

    LinearGridSpline() {
        for (int a = 0; a < D; ++a)
            valueHeld[a] = slopeHeld[a] = valueHint[a] = slopeHint[a] = KVN_NO_INTERVAL;
    }

    int count(int a) const { return static_cast<int>(knots[a].size()); }

    SplineAxis axis(int a) const {
        return {knots[a].data(), count(a), left[a] == 1, extendRight[a], left[a] == 3, false};
    }

    double value(const double (&point)[D], int check) {
        return evaluate(point, check, valueHeld, valueHint, valueMemo, -1);
    }

    double slope(const double (&point)[D], int check, int along) {
        return evaluate(point, check, slopeHeld, slopeHint, slopeMemo, along);
    }

    // The value at the flat index of the grid (the first axis varying fastest).
    void setValue(size_t flat, double value) {
        values[flat] = value;
        valueMemo.forget();
        slopeMemo.forget();
    }

    // The slopes between neighbouring knots along axis a, at every place of the other axes.
    void computeSlopes(int a, const char* who) {
        size_t total = values.size() / static_cast<size_t>(count(a)) * (knots[a].size() - 1);
        allocating(who, [&] { slopes[a].assign(total, 0.0); });
        size_t out = 0;
        for (size_t flat = 0; flat < values.size(); ++flat) {
            size_t index = flat / strides[a] % knots[a].size();
            if (index + 1 == knots[a].size()) continue;
            slopes[a][out++] = (values[flat + strides[a]] - values[flat]) /
                               (knots[a][index + 1] - knots[a][index]);
        }
    }

  private:
    // The value, or the partial derivative along axis `along`, at the point; NaN for a point
    // that has no place.
    double evaluate(const double (&point)[D], int check, int (&held)[D], int (&hints)[D],
                    CellMemo<D>& memo, int along) {
        SplineAxis axes[D];
        for (int a = 0; a < D; ++a) axes[a] = axis(a);
        AxisCell cells[D];
        if (!onHintedCell(point, check == 1, held, hints, cells) &&
            !locateGridCell(axes, point, held, hints, check == 1, cells))
            return std::numeric_limits<double>::quiet_NaN();
        return memo.cell(axes, cells, values.data(), strides, along);
    }

    // The cell of a point that lies, on every axis, on the segment its hint names, where that
    // axis does not wrap and a watched evaluation holds that segment: the cell locateGridCell
    // gives there, with nothing to move, found without its search and watch. False otherwise.
    bool onHintedCell(const double (&point)[D], bool watched, const int (&held)[D],
                      const int (&hints)[D], AxisCell (&cells)[D]) const {
        for (int a = 0; a < D; ++a) {
            const int i = hints[a];
            if (!staysOnHintedSegment(knots[a].data(), count(a), left[a] == 3, i, held[a], watched,
                                      point[a]))
                return false;
            cells[a] = {i, point[a], 0};
        }
        return true;
    }
};

// Texts of the creation messages of one family of grid splines.
struct GridSplineTexts {
    const char* tooFew[2];
    const char* notMonotonic[3]; // per axis, followed by the pair of the bad values
    const char* leftHand[2];
    const char* rightHand[2];
    const char* memory;
};

// Checks the sizes, axes and indicators of a grid spline and stores it ascending; false after
// a message. Cyclic consistency is the caller's, between the checks and the storing.
template <int D, class CyclicCheck>
bool buildGridSpline(LinearGridSpline<D>& spline, const GridSplineTexts& texts,
                     const int (&counts)[D], const double* const (&knots)[D], const double* values,
                     const int (&left)[D], const int (&right)[D], const bool (&extendRight)[D],
                     CyclicCheck cyclicConsistent) {
    for (int a = 0; a < D; ++a)
        if (counts[a] < 2) {
            msgerr("%s%s", texts.tooFew[0], texts.tooFew[1]);
            return false;
        }
    size_t total = 0;
    if (!countProduct(counts, D, &total)) {
        msgerr("%s%s", texts.tooFew[0], texts.tooFew[1]);
        return false;
    }
    bool ascending[D];
    for (int a = 0; a < D; ++a) {
        int up = 0, bad = 0;
        if (!IsStrictlyMonotonic(knots[a], counts[a], &up, &bad)) {
            msgerr("%s must be strictly monotonic (see values %d and %d).\n\n",
                   texts.notMonotonic[a], bad + 1, bad + 2);
            return false;
        }
        ascending[a] = up == 1;
    }
    for (int a = 0; a < D; ++a)
        if (left[a] < 1 || left[a] > 3) {
            msgerr("%s%s", texts.leftHand[0], texts.leftHand[1]);
            return false;
        }
    for (int a = 0; a < D; ++a)
        if (right[a] < 1 || right[a] > 3) {
            msgerr("%s%s", texts.rightHand[0], texts.rightHand[1]);
            return false;
        }
    if (!cyclicConsistent()) return false;
    size_t stride = 1;
    for (int a = 0; a < D; ++a) {
        spline.knots[a] = ascendingKnots(knots[a], counts[a], ascending[a], texts.memory);
        spline.periods[a] = std::fabs(spline.knots[a].back() - spline.knots[a].front());
        spline.strides[a] = stride;
        stride *= static_cast<size_t>(counts[a]);
        spline.left[a] = left[a];
        spline.right[a] = right[a];
        spline.extendRight[a] = extendRight[a];
    }
    spline.values = ascendingGrid(values, counts, ascending, texts.memory);
    return true;
}

} // namespace kvn

#endif
