// Locating a point on one axis of a spline and watching its interval, shared by every spline
// family (linear 1-D/2-D/3-D, cubic, multiple and n-D splines).
//
// A family describes each axis of a spline with a SplineAxis (its knots and the policy of its
// ends) and keeps one held interval per axis and evaluator (start it at KVN_NO_INTERVAL). One
// evaluation, per axis:
//
//     SplineAxis axis{knots, n, extendLeft, extendRight, cyclic, time};
//     if (unplaceable(x, axis)) return NaN;   // NaN, or an infinite cyclic coordinate
//     double at = placeOnAxis(x, axis);       // wrapped into the knot range when cyclic
//     int interval = watchAxis(axis, at, held, check == 1);
//
// watchAxis locates the interval from the held one, and decides which interval is used:
// - in an initialising evaluation (phase 0), unwatched, or before anything is held: the one
//   found, which becomes the held interval (a family that must not move its held interval in
//   unwatched evaluations passes a search hint of its own, which then follows x instead);
// - otherwise (branches locked) the held one: a change is reported, as a discontinuity, or on
//   a time axis moving up as a time event at the first knot crossed; on a cyclic axis the
//   coordinate moves by a period to the copy nearest the held segment, so that a wrap keeps
//   the held branch smooth.
// The discontinuity services pass reports on only in the check phase, so a family that
// reports there alone needs no test of its own.
//
// An extended end (the end segment goes on beyond the knots) is no change of branch: leaving
// the knot range there keeps the interval of the end segment. A held end keeps -1 or n-1;
// cellOnAxis then takes the end knot as the coordinate, and a derivative across it is 0.
//
// Nothing here keeps state or allocates.
#ifndef KVN_SPLINEAXIS_H
#define KVN_SPLINEAXIS_H

#include "engine/discon.h"
#include "interp/getint.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>

namespace kvn {

struct SplineAxis {
    const double* knots; // strictly ascending
    int n;               // at least 2
    bool extendLeft = false;
    bool extendRight = false;
    // Coordinates are brought into [first knot, last knot) by whole periods.
    bool cyclic = false;
    // The coordinate is the simulation time: a knot crossed in the check is a time event.
    bool time = false;
};

// A held interval names a place only inside -1..n-1; anything else (-2 before the first
// evaluation, or a caller's int that was never set) means none is held.
inline bool holdsInterval(int held, int n) {
    return held >= -1 && held <= n - 1;
}

// A coordinate that no interval can hold: the evaluation gives NaN and leaves the axis alone.
inline bool unplaceable(double x, const SplineAxis& axis) {
    return std::isnan(x) || (axis.cyclic && std::isinf(x));
}

inline double placeOnAxis(double x, const SplineAxis& axis) {
    return axis.cyclic ? WrapCyclic(&x, axis.knots, &axis.n) : x;
}

// True when x lies on segment i itself (a NaN lies on none).
inline bool onSegment(const double* knots, int n, int i, double x) {
    return i >= 0 && i <= n - 2 && knots[i] <= x && x < knots[i + 1];
}

// True when x lies on the segment its search hint names, on an axis that does not wrap, and a
// watched evaluation holds that segment: the search and the watch would find that segment and
// move nothing, so an evaluation may take it without them.
inline bool staysOnHintedSegment(const double* knots, int n, bool cyclic, int hint, int held,
                                 bool watched, double x) {
    return !cyclic && (!watched || held == hint) && onSegment(knots, n, hint, x);
}

// The interval of x that bisection finds, tried first on the hint's segment and its
// neighbours: successive evaluations mostly stay on a segment or step to the next one. Any
// hint gives the same interval (the knots ascend strictly); a far one only costs the bisection.
inline int searchInterval(double x, const double* knots, int n, int hint) {
    if (hint >= 0 && hint <= n - 2) {
        if (knots[hint] <= x) {
            if (x < knots[hint + 1]) return hint;
            if (hint + 1 == n - 1) return n - 1;
            if (x < knots[hint + 2]) return hint + 1;
        } else if (x < knots[hint]) {
            if (hint == 0) return -1;
            if (knots[hint - 1] <= x) return hint - 1;
        }
    } else if (hint == -1) {
        if (!(x >= knots[0])) return -1;
    } else if (hint == n - 1) {
        if (x >= knots[n - 1]) return n - 1;
    }
    return GetInterval(&x, knots, &n);
}

// The interval of x searched from the hint, with the extended ends folded in.
inline int locateOnAxis(double x, const SplineAxis& axis, int hint) {
    int n = axis.n;
    int i = searchInterval(x, axis.knots, n, hint);
    if (i < 0 && axis.extendLeft) return 0;
    if (i == n - 1 && axis.extendRight) return n - 2;
    return i;
}

// A held interval that x has left: a time axis that moved up registers the first knot it
// crossed as a time event, so that no knot is passed on the held segment's extension; any
// other change is a discontinuity.
inline void reportIntervalChange(const SplineAxis& axis, double x, int held, int found) {
    if (axis.time && found > held && held + 1 <= axis.n - 1 && x >= axis.knots[held + 1]) {
        RegisterTimeDiscon(&axis.knots[held + 1]);
        return;
    }
    int changed = 1;
    RaiseDiscon(&changed);
}

// On a cyclic axis the held segment is evaluated, extended, at the copy of x (x or x moved by
// one period) that lies nearest to it. A jump from an end segment that is neither to its
// neighbour nor across the wrap is more than the held segment can follow: the integrator is
// asked for a panic step reduction.
inline void followHeldSegment(const SplineAxis& axis, double& x, int held, int found) {
    int n = axis.n;
    if (held < 0 || held > n - 2) return;
    if ((held == 0 && found != 1 && found != n - 2) ||
        (held == n - 2 && found != 0 && found != n - 3))
        requestpanic();
    double low = axis.knots[held];
    double high = axis.knots[held + 1];
    double period = axis.knots[n - 1] - axis.knots[0];
    auto distance = [&](double v) { return v < low ? low - v : v > high ? v - high : 0.0; };
    double best = x;
    for (double copy : {x - period, x + period})
        if (distance(copy) < distance(best)) best = copy;
    x = best;
}

// Of the interval found and the one held, the interval that a watched evaluation uses; x is
// the placed coordinate and may be moved along a cyclic axis. See the top of this header.
inline int watchedInterval(const SplineAxis& axis, double& x, int& held, int found) {
    if (found == held) return held;
    if (GetDisconPhase() == KVN_EVAL_INITIALISING || !holdsInterval(held, axis.n)) {
        held = found;
        return found;
    }
    reportIntervalChange(axis, x, held, found);
    if (axis.cyclic) followHeldSegment(axis, x, held, found);
    return held;
}

// The interval an evaluation at x uses, searched from the held one; an unwatched evaluation
// moves the held interval to the one found.
inline int watchAxis(const SplineAxis& axis, double& x, int& held, bool watched) {
    int found = locateOnAxis(x, axis, held);
    if (!watched) return held = found;
    return watchedInterval(axis, x, held, found);
}

// As above for a family whose held interval stays put in unwatched evaluations: the search
// starts from a hint of its own that follows x in every evaluation.
inline int watchAxis(const SplineAxis& axis, double& x, int& held, bool watched, int& hint) {
    int found = locateOnAxis(x, axis, hint);
    hint = found;
    return watched ? watchedInterval(axis, x, held, found) : found;
}

// Where an interval puts the evaluation of a multilinear cell: the segment, the coordinate
// on it, and the side (-1 below, +1 above the knot range, 0 inside or extended) at which a
// held end takes the end knot as the coordinate.
struct AxisCell {
    int segment;
    double at;
    int side;
};

inline AxisCell cellOnAxis(const SplineAxis& axis, int interval, double x) {
    if (interval < 0) return {0, axis.knots[0], -1};
    if (interval >= axis.n - 1) return {axis.n - 2, axis.knots[axis.n - 1], 1};
    return {interval, x, 0};
}

// The straight line through (k0, a) and (k1, b) at c, also outside [k0, k1]. Measured from
// the nearer knot, so that the line gives each knot's value exactly. The slope, when given,
// is the one of (b - a) / (k1 - k0) kept from before.
inline double lineThrough(double c, double k0, double k1, double a, double b, double slope) {
    return c - k0 <= k1 - c ? a + (c - k0) * slope : b - (k1 - c) * slope;
}

inline double lineThrough(double c, double k0, double k1, double a, double b) {
    return lineThrough(c, k0, k1, a, b, (b - a) / (k1 - k0));
}

// The multilinear function of one grid cell: its value, or its partial derivative along
// axis `along` (0 across a held end). values holds the grid with the given stride per axis.
template <int D>
double multilinearCell(const SplineAxis (&axes)[D], const AxisCell (&cells)[D],
                       const double* values, const size_t (&strides)[D], int along = -1) {
    if (along >= 0 && cells[along].side != 0) return 0.0;
    double lower[D], upper[D];
    size_t base = 0;
    for (int a = 0; a < D; ++a) {
        double k0 = axes[a].knots[cells[a].segment];
        double k1 = axes[a].knots[cells[a].segment + 1];
        double h = k1 - k0;
        if (a == along) {
            lower[a] = -1.0 / h;
            upper[a] = 1.0 / h;
        } else {
            lower[a] = (k1 - cells[a].at) / h;
            upper[a] = (cells[a].at - k0) / h;
        }
        base += strides[a] * static_cast<size_t>(cells[a].segment);
    }
    if constexpr (D == 2) {
        // The corners of the loop below in its order, each weight and sum formed as there.
        const double* corner = values + base;
        double sum = 0.0;
        sum += lower[0] * lower[1] * corner[0];
        sum += upper[0] * lower[1] * corner[strides[0]];
        sum += lower[0] * upper[1] * corner[strides[1]];
        sum += upper[0] * upper[1] * corner[strides[0] + strides[1]];
        return sum;
    }
    double sum = 0.0;
    for (unsigned corner = 0; corner < (1u << D); ++corner) {
        double weight = 1.0;
        size_t offset = base;
        for (int a = 0; a < D; ++a) {
            if (corner & (1u << a)) {
                weight *= upper[a];
                offset += strides[a];
            } else {
                weight *= lower[a];
            }
        }
        sum += weight * values[offset];
    }
    return sum;
}

} // namespace kvn

#endif
