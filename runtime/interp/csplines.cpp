/*
 * Keeps cubic splines behind integer handles. splinit_ checks the data, stores it in ascending
 * order with the second derivatives from solveMoments, and returns the handle. getspl, getspd and
 * getsp2 look the handle up through checked, find the interval of x and evaluate one Segment, with
 * the modes deciding what happens beyond the end knots. freespl empties an entry but marks it as
 * freed, so that later use can be reported differently from a handle without an entry.
 */
#include "interp/csplines.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "interp/getint.h"
#include "interp/memtablestore.h"
#include "interp/splineaxis.h"
#include "interp/splineregistry.h"
#include "interp/thomas.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

// x is ascending and moments[i] is the second derivative at x[i]. Mode 1 continues an end as a
// straight line, other values continue the end cubic. Cyclic splines place x on the axis first.
struct CubicSpline {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> moments;
    int leftMode = 1;
    int rightMode = 1;
    bool cyclic = false;
    bool freed = false;

    int n() const { return static_cast<int>(x.size()); }
};

kvn::SplineRegistry<CubicSpline> splines(FreeAllCubicSplines);

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// contains is tested first because the second test indexes the registry.
CubicSpline& checked(const int* handle, const char* caller) {
    const char* why = nullptr;
    if (!splines.contains(*handle))
        why = "No cubic spline with this index has been created.\n";
    else if (splines[*handle].freed)
        why = "This cubic spline has been freed.\n";
    if (why) {
        msgerr("\n\nCall to %s with invalid index %d\n%sTerminating program.\n\n", caller, *handle,
               why);
        terminaterun(1);
    }
    return splines[*handle];
}

// The cubic of segment k, anywhere on the axis.
struct Segment {
    double x0, x1, y0, y1, m0, m1;

    // Copies the data of knots k and k + 1, so k must lie in 0 .. n - 2.
    Segment(const CubicSpline& s, int k)
        : x0(s.x[k]), x1(s.x[k + 1]), y0(s.y[k]), y1(s.y[k + 1]), m0(s.moments[k]),
          m1(s.moments[k + 1]) {}

    double h() const { return x1 - x0; }

    double value(double x) const {
        double a = (x1 - x) / h(), b = (x - x0) / h();
        return a * y0 + b * y1 + ((a * a * a - a) * m0 + (b * b * b - b) * m1) * h() * h() / 6.0;
    }

    double slope(double x) const {
        double a = (x1 - x) / h(), b = (x - x0) / h();
        return (y1 - y0) / h() - (3.0 * a * a - 1.0) * h() * m0 / 6.0 +
               (3.0 * b * b - 1.0) * h() * m1 / 6.0;
    }

    double second(double x) const { return ((x1 - x) * m0 + (x - x0) * m1) / h(); }
};

kvn::SplineAxis axisOf(const CubicSpline& s) {
    return {s.x.data(), s.n(), false, false, s.cyclic, false};
}

// The point placed on the axis and its interval, found anew; false when it has no place.
bool locate(const CubicSpline& s, double x, double& xe, int& k) {
    // On false neither xe nor k is set, so callers return before using them. On true k can still
    // lie outside 0 .. n - 2, which callers test for.
    kvn::SplineAxis axis = axisOf(s);
    if (kvn::unplaceable(x, axis)) return false;
    xe = kvn::placeOnAxis(x, axis);
    int n = s.n();
    k = GetInterval(&xe, s.x.data(), &n);
    return true;
}

// Slope continuity gives h(i-1) m[i-1] + 2 (h(i-1) + h(i)) m[i] + h(i) m[i+1] = 6 (d(i) - d(i-1)).
// With natural ends, x = 0, 1, 2 and y = 0, 1, 4, the middle row is 4 m[1] = 6 (3 - 1), so m[1] =
// 3. Needs the three points that splinit_ insists on.
std::vector<double> solveMoments(const std::vector<double>& x, const std::vector<double>& y,
                                 int leftCondition, double leftSlope, int rightCondition,
                                 double rightSlope) {
    int n = static_cast<int>(x.size());
    std::vector<double> a, b, c, r, m;
    kvn::allocating("splinit_", [&] {
        a.assign(x.size(), 0.0);
        b.assign(x.size(), 0.0);
        c.assign(x.size(), 0.0);
        r.assign(x.size(), 0.0);
        m.assign(x.size(), 0.0);
    });
    auto h = [&](int i) { return x[i + 1] - x[i]; };
    auto d = [&](int i) { return (y[i + 1] - y[i]) / h(i); };
    for (int i = 1; i < n - 1; ++i) {
        a[i] = h(i - 1);
        b[i] = 2.0 * (h(i - 1) + h(i));
        c[i] = h(i);
        r[i] = 6.0 * (d(i) - d(i - 1));
    }
    // Cyclic data ignore the right condition and both slopes. The first and last rows both state
    // slope continuity across the joint.
    if (leftCondition == 3) {
        double joint = 2.0 * (h(0) + h(n - 2));
        b[0] = b[n - 1] = joint;
        r[0] = r[n - 1] = 6.0 * (d(0) - d(n - 2));
        c[0] = h(0);
        a[n - 1] = h(n - 2);
        // Start values of the corner couplings, from the curvature near the joint.
        a[0] = 6.0 * h(n - 2) * (d(n - 2) - d(n - 3)) / (x[n - 1] - x[n - 3]);
        c[n - 1] = 6.0 * h(0) * (d(1) - d(0)) / (x[2] - x[0]);
        modthomas(&n, a.data(), b.data(), c.data(), r.data(), m.data());
        return m;
    }
    if (leftCondition == 1) {
        // Fixes m[0] at 0, with c[0] and r[0] keeping their zero fill.
        b[0] = 1.0;
    } else {
        b[0] = 2.0 * h(0);
        c[0] = h(0);
        r[0] = 6.0 * (d(0) - leftSlope);
    }
    if (rightCondition == 1) {
        b[n - 1] = 1.0;
    } else {
        a[n - 1] = h(n - 2);
        b[n - 1] = 2.0 * h(n - 2);
        r[n - 1] = 6.0 * (rightSlope - d(n - 2));
    }
    thomas(&n, a.data(), b.data(), c.data(), r.data(), m.data());
    return m;
}

} // namespace

// A failed check prints a message and returns -1 before anything is stored.
extern "C" int splinit_(const int* n, const double* x, const double* y, const int* leftCondition,
                        const double* leftSlope, const int* rightCondition,
                        const double* rightSlope, const int* leftMode, const int* rightMode) {
    int count = *n;
    if (count < 3) {
        msgerr("\n\nFor cubic splines there must be at least 3 data points.\n\n");
        return -1;
    }
    int ascending = 0, bad = 0;
    if (!IsStrictlyMonotonic(x, count, &ascending, &bad)) {
        // bad counts from 0, while the message numbers the points from 1.
        msgerr("\n\nFor cubic splines the x-values are not strictly monotonic (see values %d and "
               "%d).\n\n",
               bad + 1, bad + 2);
        return -1;
    }
    if (*leftCondition < 1 || *leftCondition > 3) {
        msgerr("\n\nFor cubic splines the left-hand data out of range indicator must be 1, 2 or "
               "3.\n\n");
        return -1;
    }
    if (*leftCondition != 3 && (*rightCondition < 1 || *rightCondition > 2)) {
        msgerr("\n\nFor cubic splines the right-hand data is inconsistent with the left-hand "
               "indicator.\n\n");
        return -1;
    }
    // An exact comparison: values that differ by rounding are refused, and so is NaN.
    if (*leftCondition == 3 && y[0] != y[count - 1]) {
        msgerr("\n\nFor cyclic cubic splines the first and last y-values must be the same.\n\n");
        return -1;
    }
    CubicSpline spline;
    kvn::allocating("CreateSplineSpace", [&] {
        spline.x.assign(x, x + count);
        spline.y.assign(y, y + count);
    });
    // Both arrays are reversed to keep the pairs together. End conditions, slopes and modes stay
    // as passed, so left refers to the smallest x whatever the input order.
    if (ascending != 1) {
        std::vector<double>(spline.x.rbegin(), spline.x.rend()).swap(spline.x);
        std::vector<double>(spline.y.rbegin(), spline.y.rend()).swap(spline.y);
    }
    // Computed from the reordered copies, so that moments[i] belongs to the stored x[i].
    spline.moments =
        solveMoments(spline.x, spline.y, *leftCondition, *leftSlope, *rightCondition, *rightSlope);
    spline.cyclic = *leftCondition == 3;
    spline.leftMode = *leftMode;
    spline.rightMode = *rightMode;
    return splines.add(std::move(spline), "CreateSplineSpace");
}

extern "C" double getspl(const int* handle, const double* x) {
    const CubicSpline& s = checked(handle, "getspl");
    double xe;
    int k;
    if (!locate(s, *x, xe, k)) return kNaN;
    int n = s.n();
    // Mode 1 follows the tangent at the first knot, which keeps value and slope continuous there.
    if (k < 0) {
        Segment first(s, 0);
        return s.leftMode == 1 ? s.y[0] + (xe - s.x[0]) * first.slope(s.x[0]) : first.value(xe);
    }
    // Segment n - 1 would need a knot n, so from the last knot on segment n - 2 is used.
    if (k >= n - 1) {
        Segment last(s, n - 2);
        return s.rightMode == 1 ? s.y[n - 1] + (xe - s.x[n - 1]) * last.slope(s.x[n - 1])
                                : last.value(xe);
    }
    return Segment(s, k).value(xe);
}

extern "C" double getspd(const int* handle, const double* x) {
    const CubicSpline& s = checked(handle, "getspd");
    double xe;
    int k;
    if (!locate(s, *x, xe, k)) return kNaN;
    int n = s.n();
    // On a linear end the slope is frozen at the end knot's value, matching the tangent getspl
    // follows.
    if (k < 0) return Segment(s, 0).slope(s.leftMode == 1 ? s.x[0] : xe);
    if (k >= n - 1) return Segment(s, n - 2).slope(s.rightMode == 1 ? s.x[n - 1] : xe);
    return Segment(s, k).slope(xe);
}

extern "C" double getsp2(const int* handle, const double* x, int* interval) {
    const CubicSpline& s = checked(handle, "getsp2");
    if (s.cyclic) {
        msgerr("%s%s%s", "\n\nCall to getsp2 for cyclic data.\n", "This is not supported.\n",
               "Terminating program.\n\n");
        terminaterun(1);
    }
    double xe = *x;
    // Returns before *interval is used, so it stays as it was.
    if (std::isnan(xe)) return kNaN;
    int n = s.n();
    // A continued end cubic is no change of branch; a linear end is.
    kvn::SplineAxis axis{s.x.data(), n, s.leftMode != 1, s.rightMode != 1};
    int j = kvn::watchAxis(axis, xe, *interval, true);
    // A straight continuation has no curvature, so the result jumps to 0 here unless the end
    // moment is 0 already.
    if (j < 0) return s.leftMode == 1 ? 0.0 : Segment(s, 0).second(xe);
    if (j >= n - 1) return s.rightMode == 1 ? 0.0 : Segment(s, n - 2).second(xe);
    return Segment(s, j).second(xe);
}

extern "C" void freespl(const int* handle) {
    int h = *handle;
    if (!splines.contains(h)) {
        msgerr("\n\nWarning.\n\nCall to freespl with invalid index %d\n%s%s", h,
               "No cubic spline with this index has been created.\n", "Non-fatal error.\n\n");
    } else if (splines[h].freed) {
        msgerr("\n\nWarning.\n\nCall to freespl with index %d\n%s%s", h,
               "This cubic spline has already been freed.\n", "Non-fatal error.\n\n");
    } else {
        // Assigning an empty spline releases the arrays but also resets freed, so the flag has to
        // be set afterwards.
        splines[h] = CubicSpline();
        splines[h].freed = true;
    }
    // Reached on all paths, including after a warning.
    if (splines.isLast(h)) splines.dropLast();
}

extern "C" void FreeAllCubicSplines(void) {
    splines.clear();
}
