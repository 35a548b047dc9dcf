/*
 * Creates piecewise linear functions y(x), addressed by integer handles, and evaluates their
 * value, slope, integral and integral of 1/y. lsplinit_ checks the points, stores them ascending
 * without redundant ones and derives the slopes before the two integral tables, which are built
 * with them. An evaluation resolves the handle, places x on the axis and finds its interval from a
 * held one, kept in the spline or supplied by the caller; intinvbm bypasses this and searches
 * directly. Evaluating with an unknown or freed handle ends the run.
 */
#include "interp/lsplines.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "interp/getint.h"
#include "interp/memtablestore.h"
#include "interp/splineaxis.h"
#include "interp/splineregistry.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

// x is ascending whatever order the caller used. n points give n integrals but n - 1 slopes and
// inverse integrals; with a single point these tables stay empty, so the evaluators deal with that
// case first.
struct LinearSpline {
    std::vector<double> x;
    std::vector<double> y;
    double period = 0.0;
    // Slope of each segment, integral of y from x = 0 to each knot, and of 1/y from the first knot
    // to the end of each segment; built with the spline so that no evaluation allocates or divides
    // twice.
    std::vector<double> slopes;
    std::vector<double> integrals;
    std::vector<double> inverseIntegrals;
    int left = 1;
    int right = 1;
    // Each kind of evaluation holds its own interval, so calls for value, slope and integral at
    // different x do not disturb one another.
    int valueInterval = KVN_NO_INTERVAL;
    int slopeInterval = KVN_NO_INTERVAL;
    int integralInterval = KVN_NO_INTERVAL;
    bool freed = false;
    bool xIsTime = false;

    int n() const { return static_cast<int>(x.size()); }
};

kvn::SplineRegistry<LinearSpline> splines(FreeAllLinearSplines);

const double kNaN = std::numeric_limits<double>::quiet_NaN();

int refuse(const char* first, const char* second) {
    msgerr("%s%s", first, second);
    return -1;
}

// The attribute is true only as long as terminaterun does not return. checked relies on that,
// since it goes on to index the registry after the test.
[[noreturn]] void badHandle(int handle, const char* why) {
    msgerr("\n\nCall to linear spline function with invalid index %d\n%sTerminating program.\n\n",
           handle, why);
    terminaterun(1);
}

LinearSpline& checked(const int* handle) {
    if (!splines.contains(*handle))
        badHandle(*handle, "No linear spline with this index has been created.\n");
    LinearSpline& spline = splines[*handle];
    if (spline.freed) badHandle(*handle, "This linear spline has been freed.\n");
    return spline;
}

// The axis borrows the pointer to the knots, so it must not outlive the spline or a change of its
// points.
kvn::SplineAxis axisOf(const LinearSpline& s) {
    return {s.x.data(), s.n(), s.left == 1, s.right == 1, s.left == 3, s.xIsTime};
}

// Intervals -1 and n - 1 hold the end values. On a flat segment the value is returned without
// arithmetic, which keeps it exact.
inline double valueAt(const LinearSpline& s, int i, double xe) {
    int n = s.n();
    if (i < 0) return s.y[0];
    if (i >= n - 1) return s.y[n - 1];
    if (s.y[i] == s.y[i + 1]) return s.y[i];
    return kvn::lineThrough(xe, s.x[i], s.x[i + 1], s.y[i], s.y[i + 1], s.slopes[i]);
}

// place() off the held segment: the search and the watch.
[[gnu::noinline]] bool placeBySearch(LinearSpline& s, double x, int check, int& held, double& xe,
                                     int& interval) {
    kvn::SplineAxis axis = axisOf(s);
    // Leaves before xe, held and interval are written, so a coordinate without a place does not
    // disturb the held interval. The evaluators turn the false into a NaN.
    if (kvn::unplaceable(x, axis)) return false;
    xe = kvn::placeOnAxis(x, axis);
    interval = kvn::watchAxis(axis, xe, held, check == 1);
    return true;
}

// The interval an evaluation at x uses, x placed on the axis as xe; false for a coordinate
// that has no place.
inline bool place(LinearSpline& s, double x, int check, int& held, double& xe, int& interval) {
    // On the held segment of an axis that does not wrap, x stays where it is and every
    // evaluation, watched or not, keeps the segment.
    if (kvn::staysOnHintedSegment(s.x.data(), s.n(), s.left == 3, held, held, check == 1, x)) {
        xe = x;
        interval = held;
        return true;
    }
    return placeBySearch(s, x, check, held, xe, interval);
}

double value(LinearSpline& s, double x, int check, int& held) {
    if (s.n() == 1) return s.y[0];
    double xe;
    int i;
    if (!place(s, x, check, held, xe, i)) return kNaN;
    return valueAt(s, i, xe);
}

double slope(LinearSpline& s, double x, int check, int& held) {
    if (s.n() == 1) return 0.0;
    double xe;
    int i;
    if (!place(s, x, check, held, xe, i)) return kNaN;
    // Beyond the end knots valueAt holds a constant for these intervals, hence the zero slope.
    if (i < 0 || i >= s.n() - 1) return 0.0;
    return s.slopes[i];
}

double integral(LinearSpline& s, double x, int check, int& held) {
    if (s.n() == 1) return (x - s.x[0]) * s.y[0];
    double xe;
    int i;
    if (!place(s, x, check, held, xe, i)) return kNaN;
    int n = s.n();
    if (i < 0) return (xe - s.x[0]) * s.y[0] + s.integrals[0];
    if (i >= n - 1) return (xe - s.x[n - 1]) * s.y[n - 1] + s.integrals[n - 1];
    // Adds the area from knot i to xe to the stored integral up to that knot. The mean of the two
    // ordinates is exact because y is straight in between.
    return (valueAt(s, i, xe) + s.y[i]) / 2.0 * (xe - s.x[i]) + s.integrals[i];
}

void buildSlopes(LinearSpline& s) {
    int n = s.n();
    kvn::allocating("ComputeSlopes", [&] { s.slopes.resize(static_cast<size_t>(n - 1)); });
    for (int k = 0; k + 1 < n; ++k) s.slopes[k] = (s.y[k + 1] - s.y[k]) / (s.x[k + 1] - s.x[k]);
}

// Sets integrals[0] to the integral from 0 to the first knot, then adds one trapezoid per segment.
// The slopes and the end indicators must be in place, because the value at 0 is taken from the
// spline itself.
void buildIntegrals(LinearSpline& s) {
    int n = s.n();
    kvn::allocating("ComputeIntegrals", [&] { s.integrals.resize(static_cast<size_t>(n)); });
    double zero = 0.0;
    kvn::SplineAxis axis = axisOf(s);
    double atZero = kvn::placeOnAxis(zero, axis);
    int z = GetInterval(&zero, s.x.data(), &n);
    double v0 = valueAt(s, kvn::locateOnAxis(atZero, axis, KVN_NO_INTERVAL), atZero);
    auto trapezoid = [&](int k) { return (s.y[k] + s.y[k + 1]) * (s.x[k + 1] - s.x[k]) / 2.0; };
    double first;
    if (z <= 0) {
        first = (v0 + s.y[0]) * s.x[0] / 2.0;
    } else {
        // Integrates from 0 back to knot z, then takes off the segments before it to arrive at the
        // first knot. With x = -2, -1, 1 and y = 2, 4, 0, z is 1 and v0 is 2: -3 for the part from
        // 0 to -1, less 3 for the first segment, gives -6, and the table becomes -6, -3, 1.
        first = (v0 + s.y[z]) * s.x[z] / 2.0;
        for (int k = 0; k < z; ++k) first -= trapezoid(k);
    }
    s.integrals[0] = first;
    for (int k = 1; k < n; ++k) s.integrals[k] = s.integrals[k - 1] + trapezoid(k - 1);
}

// The integral of 1/y along a straight piece from a to b; a piece on which y reaches or
// crosses zero has none.
double inversePiece(double ya, double yb, double slope, double width) {
    // The negated test also catches NaN ordinates. From y = 1 to y = 2 with slope 1 the result is
    // ln 2; a flat piece at y = 4 of width 2 gives 0.5.
    if (!(ya * yb > 0.0)) return kNaN;
    if (slope != 0.0) return std::log(yb / ya) / slope;
    return width / ya;
}

void buildInverseIntegrals(LinearSpline& s) {
    int n = s.n();
    kvn::allocating("ComputeBMIntegrals",
                    [&] { s.inverseIntegrals.resize(static_cast<size_t>(n - 1)); });
    double sum = 0.0;
    for (int k = 0; k + 1 < n; ++k) {
        // A NaN piece stays in the running sum, so the entries from that segment on are NaN while
        // the earlier ones remain usable.
        sum += inversePiece(s.y[k], s.y[k + 1], s.slopes[k], s.x[k + 1] - s.x[k]);
        s.inverseIntegrals[k] = sum;
    }
}

// Copies the points ascending, leaving out interior points that lie on the straight line
// through their neighbours (equal values first, then equal slopes).
void storePoints(LinearSpline& s, int n, const double* x, const double* y, bool ascending) {
    std::vector<double> xs, ys;
    kvn::allocating("CreateLinearSplineSpace", [&] {
        xs.reserve(static_cast<size_t>(n));
        ys.reserve(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            // Descending input is read from its far end. The neighbours are those of the input,
            // not of the points already kept, so 1, 5, 5, 5, 2 loses only its middle five. The
            // test on k comes first because before or after lies outside the array at the two
            // ends.
            int i = ascending ? k : n - 1 - k;
            int before = ascending ? i - 1 : i + 1;
            int after = ascending ? i + 1 : i - 1;
            if (k > 0 && k < n - 1 && y[i] == y[before] && y[i] == y[after]) continue;
            xs.push_back(x[i]);
            ys.push_back(y[i]);
        }
    });
    std::vector<double> keptX, keptY;
    kvn::allocating("CreateLinearSplineSpace", [&] {
        keptX.reserve(xs.size());
        keptY.reserve(ys.size());
        for (size_t k = 0; k < xs.size(); ++k) {
            // Drops the last kept point while the line into it and the line out of it have exactly
            // the same computed slope. From (0,0), (1,1), (2,2), (3,2) the point (1,1) goes when
            // (2,2) arrives; (2,2) stays because the slope then falls from 1 to 0. The first point
            // is never popped and the last is pushed after the loop, so two or more input points
            // leave at least two.
            while (keptX.size() >= 2) {
                size_t last = keptX.size() - 1;
                double before = (keptY[last] - keptY[last - 1]) / (keptX[last] - keptX[last - 1]);
                double next = (ys[k] - keptY[last]) / (xs[k] - keptX[last]);
                if (before != next) break;
                keptX.pop_back();
                keptY.pop_back();
            }
            keptX.push_back(xs[k]);
            keptY.push_back(ys[k]);
        }
        keptX.shrink_to_fit();
        keptY.shrink_to_fit();
    });
    s.x = std::move(keptX);
    s.y = std::move(keptY);
}

} // namespace

extern "C" int lsplinit_(const int* n, const double* x, const double* y, const int* left,
                         const int* right) {
    int count = *n;
    if (count < 1)
        return refuse("\n\nFor linear splines there must be", " at least 1 data points.\n\n");
    int ascending = 0;
    if (count > 1) {
        int bad = 0;
        if (!IsStrictlyMonotonic(x, count, &ascending, &bad)) {
            // bad counts from 0, the message from 1.
            msgerr("\n\nFor linear splines the x-values must be strictly monotonic (see values "
                   "%d and %d).\n\n",
                   bad + 1, bad + 2);
            return -1;
        }
        if (*left < 1 || *left > 3)
            return refuse("\n\nFor linear splines the left-hand data out of range",
                          " indicator must be 1, 2 or 3.\n\n");
        if (*right < 1 || *right > 3)
            return refuse("\n\nFor linear splines the right-hand data out of range",
                          " indicator must be 1, 2 or 3.\n\n");
        // The ends of a cyclic spline are the same point one period apart, so their values are
        // compared exactly, without a tolerance.
        if (*left == 3 && y[0] != y[count - 1]) {
            msgerr("%s%s%s", "\n\nFor cyclic linear splines the first and ",
                   "last y-values must be the same.\n\n", "Terminating program\n");
            return -1;
        }
    } else if (*left == 3) {
        // One point has no period to repeat.
        return refuse("\n\nFor cyclic linear splines there must be",
                      " at least 2 data points.\n\n");
    }
    LinearSpline spline;
    storePoints(spline, count, x, y, ascending == 1);
    // The indicators must be set before the tables are built, because buildIntegrals reads them
    // through axisOf. The spline is completed here as a local object and enters the registry last.
    spline.left = *left;
    spline.right = *right;
    if (spline.n() > 1) {
        spline.period = std::fabs(spline.x.back() - spline.x.front());
        buildSlopes(spline);
        buildIntegrals(spline);
        buildInverseIntegrals(spline);
    }
    return splines.add(std::move(spline), "CreateLinearSplineSpace");
}

extern "C" double getlspl_(const int* handle, const double* x, const int* check) {
    LinearSpline& s = checked(handle);
    return value(s, *x, *check, s.valueInterval);
}

extern "C" double getlspd_(const int* handle, const double* x, const int* check) {
    LinearSpline& s = checked(handle);
    return slope(s, *x, *check, s.slopeInterval);
}

extern "C" double getlspi_(const int* handle, const double* x, const int* check) {
    LinearSpline& s = checked(handle);
    return integral(s, *x, *check, s.integralInterval);
}

// The variants ending in h keep the held interval with the caller, so several callers can follow
// one spline at different positions. A spline with one point leaves that interval untouched.
extern "C" double getlsplh_(const int* handle, const double* x, const int* check, int* interval) {
    return value(checked(handle), *x, *check, *interval);
}

extern "C" double getlspdh_(const int* handle, const double* x, const int* check, int* interval) {
    return slope(checked(handle), *x, *check, *interval);
}

extern "C" double getlspih_(const int* handle, const double* x, const int* check, int* interval) {
    return integral(checked(handle), *x, *check, *interval);
}

// Integrates 1/y from the first knot to x, so the result is 0 at that knot. Beyond the ends y
// counts as constant at the end value whatever the end indicators say; x is not wrapped, and no
// held interval is read or changed.
extern "C" double intinvbm(const int* handle, const double* x) {
    LinearSpline& s = checked(handle);
    int n = s.n();
    if (n == 1) {
        msgerr("\n\nCall to intinvbm with invalid index %d\n%s%s%s%s", *handle,
               "This linear spline has only one data point.\n",
               "The function intinvbm does not support linear splines\n", "with 1 data point.\n",
               "Terminating program.\n\n");
        terminaterun(1);
    }
    if (std::isnan(*x)) return kNaN;
    int i = GetInterval(x, s.x.data(), &n);
    if (i < 0) return s.y[0] != 0.0 ? (*x - s.x[0]) / s.y[0] : kNaN;
    if (i == n - 1)
        return s.y[n - 1] != 0.0 ? (*x - s.x[n - 1]) / s.y[n - 1] + s.inverseIntegrals[n - 2]
                                 : kNaN;
    double piece = inversePiece(s.y[i], valueAt(s, i, *x), s.slopes[i], *x - s.x[i]);
    // inverseIntegrals[i - 1] reaches up to the start of segment i, and segment 0 has nothing
    // before it. With x = 0, 1, 3 and y = 1, 2, 2, a call at 2 gives 1/2 + ln 2.
    return i > 0 ? piece + s.inverseIntegrals[i - 1] : piece;
}

// Unlike the evaluators, this ignores an unknown or freed handle without a message. Setting the
// flag has no effect when either indicator is 3, while clearing it is not restricted.
extern "C" void lsplxtime_(const int* handle, const int* flag) {
    if (!splines.contains(*handle)) return;
    LinearSpline& s = splines[*handle];
    if (s.freed) return;
    if (*flag != 0 && (s.left == 3 || s.right == 3)) return;
    s.xIsTime = *flag != 0;
}

extern "C" void freelsp(const int* handle) {
    int h = *handle;
    if (!splines.contains(h)) {
        msgerr("\n\nWarning.\n\nCall to freelsp with invalid index %d\n%s%s", h,
               "No linear spline with this index has been created.\n", "Non-fatal error.\n\n");
    } else if (splines[h].freed) {
        msgerr("\n\nWarning.\n\nCall to freelsp with index %d\n%s%s", h,
               "This linear spline has already been freed.\n", "Non-fatal error.\n\n");
    } else {
        // Assigning an empty spline releases the arrays but keeps the slot, so other handles still
        // name their own splines. The mark must follow the assignment, which would otherwise reset
        // it to false.
        splines[h] = LinearSpline();
        splines[h].freed = true;
    }
    // Reached after the warnings as well. A freed slot that is not the last stays behind with its
    // mark, which lets checked tell a freed handle from one that was never created.
    if (splines.isLast(h)) splines.dropLast();
}

extern "C" void FreeAllLinearSplines(void) {
    splines.clear();
}
