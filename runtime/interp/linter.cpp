/*
 * Evaluates straight-line interpolation in one and two dimensions, gathers the corner values of
 * grid cells and computes a friction law with sticking. The held variants take their interval from
 * the caller: an initialising evaluation, or an unusable held value, locates it afresh, while a
 * locked one goes on using the old segment and raises a departure as a discontinuity. The friction
 * law follows the same scheme, with its sliding state in place of an interval.
 */
#include "interp/linter.h"

#include "engine/discon.h"
#include "interp/getint.h"

#include <cmath>

namespace {

double segment(double x, const double* knots, const double* values, int k) {
    return ((knots[k + 1] - x) * values[k] + (x - knots[k]) * values[k + 1]) /
           (knots[k + 1] - knots[k]);
}

double slope(const double* knots, const double* values, int k) {
    return (values[k + 1] - values[k]) / (knots[k + 1] - knots[k]);
}

bool locked() {
    return GetDisconPhase() != KVN_EVAL_INITIALISING;
}

// In a locked evaluation the held interval stays and a point that has left it is reported,
// soft when it lies within eps beyond the crossed knot. A held interval that names no
// interval (none held yet, or out of range) is located afresh, never used as an index.
void holdOrLocate(double x, const double* knots, const double* values, int n, int* held) {
    int k = *held;
    if (!locked() || k < -1 || k > n - 1) {
        *held = GetInterval(&x, knots, &n);
        return;
    }
    double eps = (values[n - 1] - values[0]) / 1e8;
    int walked = k;
    GetIntervalFromHint(&x, knots, &n, &walked);
    if (walked == k) return;
    int changed = 1;
    // walked < k implies k >= 0, and walked > k implies k + 1 <= n - 1, so the knot read in either
    // case exists. A NaN walks to -1 and fails the comparison, which makes the change a hard one.
    int soft = walked < k ? knots[k] - x <= eps : x - knots[k + 1] <= eps;
    RaiseDiscon2(&changed, &soft);
}

// As holdOrLocate, every change reported hard.
void holdOrLocateHard(double x, const double* knots, int n, int* held) {
    int k = *held;
    if (!locked() || k < -1 || k > n - 1) {
        *held = GetInterval(&x, knots, &n);
        return;
    }
    int walked = k;
    GetIntervalFromHint(&x, knots, &n, &walked);
    if (walked == k) return;
    int changed = 1;
    int soft = 0;
    RaiseDiscon2(&changed, &soft);
}

// The segment that interval k evaluates on, or -1 when it holds an end value.
int segmentOf(int k, int n, int extrapolate) {
    if (k >= 0 && k <= n - 2) return k;
    if (extrapolate != 1) return -1;
    return k < 0 ? 0 : n - 2;
}

} // namespace

extern "C" double LinearInterp(double x, double a, double b, double ya, double yb) {
    // Equal end values come back free of rounding, and also when a equals b, where the quotient
    // would be 0/0.
    if (ya == yb) return ya;
    return ((a - x) * yb - (b - x) * ya) / (a - b);
}

extern "C" double SegmentSlope(double a, double b, double ya, double yb) {
    return (yb - ya) / (b - a);
}

// Bit m of the corner number picks the lower or upper neighbour along axes[m]. With axes 0 and 1,
// strides 1 and 4, intervals 2 and 1 and start 0, the offsets read are 6, 7, 10 and 11. The upper
// neighbour of each interval must exist in the table.
extern "C" void GatherCorners(int level, const int* axes, const int* strides, const int* intervals,
                              int start, const double* table, double* output) {
    if (level < 0) return;
    int corners = 1 << (level + 1);
    for (int c = 0; c < corners; ++c) {
        long offset = start;
        for (int m = 0; m <= level; ++m) {
            int axis = axes[m];
            offset += static_cast<long>(intervals[axis] + ((c >> m) & 1)) * strides[axis];
        }
        output[c] = table[offset];
    }
}

extern "C" void GatherCellCorners(int level, const int* counts, const int* indices,
                                  const double* table, double* output) {
    if (level < 0) return;
    int corners = 1 << (level + 1);
    for (int c = 0; c < corners; ++c) {
        long offset = 0;
        // Horner's scheme from the slowest axis down: with counts 4 and 3, indices 2 and 1 and c =
        // 3, the offset goes from 0 to 2 and then to 2 * 4 + 3 = 11.
        for (int axis = level; axis >= 0; --axis)
            offset = offset * counts[axis] + indices[axis] + ((c >> axis) & 1);
        output[c] = table[offset];
    }
}

extern "C" double LinearInterpHeld(const double* x, const double* knots, const double* values,
                                   const int* n, int* held, const int* extrapolate) {
    int count = *n;
    if (count == 1) return values[0];
    holdOrLocate(*x, knots, values, count, held);
    int k = segmentOf(*held, count, *extrapolate);
    // Without a segment an end value holds, and the sign of the held interval tells which one.
    if (k < 0) return *held < 0 ? values[0] : values[count - 1];
    return segment(*x, knots, values, k);
}

extern "C" double LinearSlopeHeld(const double* x, const double* knots, const double* values,
                                  const int* n, int* held, const int* extrapolate) {
    int count = *n;
    if (count == 1) return 0.0;
    holdOrLocate(*x, knots, values, count, held);
    int k = segmentOf(*held, count, *extrapolate);
    return k < 0 ? 0.0 : slope(knots, values, k);
}

extern "C" double BilinearInterpHeld(const double* x1, const double* x2, const int* n1,
                                     const double* knots1, const int* n2, const double* knots2,
                                     const double* values, int* held1, int* held2,
                                     const int* extrapolate) {
    // With a single point on one axis the grid is a plain table along the other, and the held
    // interval of the single-point axis is left untouched.
    if (*n1 == 1) return LinearInterpHeld(x2, knots2, values, n2, held2, extrapolate);
    if (*n2 == 1) return LinearInterpHeld(x1, knots1, values, n1, held1, extrapolate);
    // Both axes are placed before a row is evaluated. The row calls pass held1 through
    // LinearInterpHeld once more, so in a locked evaluation a departure along the first axis is
    // raised there again.
    holdOrLocateHard(*x1, knots1, *n1, held1);
    holdOrLocateHard(*x2, knots2, *n2, held2);
    int rows = *n2;
    int j = *held2;
    auto row = [&](int i) {
        return LinearInterpHeld(x1, knots1, values + static_cast<long>(i) * *n1, n1, held1,
                                extrapolate);
    };
    int k = segmentOf(j, rows, *extrapolate);
    if (k < 0) return row(j < 0 ? 0 : rows - 1);
    return LinearInterp(*x2, knots2[k], knots2[k + 1], row(k), row(k + 1));
}

// Tests the held interval directly and, when the point has left it, bisects the whole array. The
// cost therefore does not grow with the distance moved, as it does in the walk of
// GetIntervalFromHint.
extern "C" int GetIntervalRebisect(const double* x, const double* knots, const int* n, int* held) {
    int count = *n;
    int clamped = 0;
    if (*held < -1) {
        *held = -1;
        clamped = 1;
    } else if (*held > count - 1) {
        *held = count - 1;
        clamped = 1;
    }
    int k = *held;
    double v = *x;
    bool inside;
    if (count < 1)
        inside = true;
    else if (k == -1)
        inside = v < knots[0];
    else if (k == count - 1)
        inside = v >= knots[count - 1];
    else
        inside = knots[k] <= v && v < knots[k + 1];
    if (inside) return clamped;
    *held = GetInterval(x, knots, n);
    return 1;
}

extern "C" void StickSlipFriction(const double* J, const double* k1, const double* T,
                                  const double* k2, const double* Fc, double* Fs, const double* kq,
                                  double* w, double* output, int* state) {
    double inertia = *J;
    double torque = *T;
    auto perInertia = [inertia](double force) { return inertia != 0.0 ? force / inertia : force; };
    // With both dry friction levels zero nothing can stick, so the state is neither read nor
    // written and no change is raised.
    if (*Fc == 0.0 && *Fs == 0.0) {
        double v = *w;
        double quadratic = v < 0.0 ? *kq * v * v : -*kq * v * v;
        *output = perInertia(torque - *k2 * v + quadratic - *k1 * v);
        return;
    }
    bool initialising = GetDisconPhase() == KVN_EVAL_INITIALISING;
    // Before the state is chosen anew, a velocity that crossed zero against the previous sliding
    // direction is put back to zero, so that the element can stick. Without inertia Fs is also
    // lifted to the applied torque: at v = 0 the strict comparison below then fails.
    if (initialising && !isfirstcall()) {
        if (*state == 1) {
            if (*w < 0.0) *w = 0.0;
            if (inertia == 0.0 && torque > *Fs) *Fs = torque;
        } else if (*state == -1) {
            if (*w > 0.0) *w = 0.0;
            if (inertia == 0.0 && -torque > *Fs) *Fs = -torque;
        }
    }
    double v = *w;
    // The sign of the velocity decides first; only at rest must the torque exceed Fs. With Fs = 5,
    // Fc = 3, J = 2 and v = 0, a torque of 4 sticks, while 6 slides forward with output (6 - 3) /
    // 2 = 1.5.
    int forward = v > 0.0 || (v == 0.0 && torque > *Fs);
    int backward = v < 0.0 || (v == 0.0 && -torque > *Fs);
    if (initialising) *state = forward ? 1 : backward ? -1 : 0;
    if (*state == 0) {
        *output = 0.0;
        // A held state that no longer fits the motion still supplies the output of this evaluation
        // and only raises the change. Directly after the choice above the flag is 0.
        int changed = forward || backward;
        RaiseDiscon(&changed);
    } else if (*state == -1) {
        *output = perInertia(torque + *Fc - *k2 * v + *kq * v * v - *k1 * v);
        int changed = !backward;
        RaiseDiscon(&changed);
    } else {
        *output = perInertia(torque - *Fc - *k2 * v - *kq * v * v - *k1 * v);
        int changed = !forward;
        RaiseDiscon(&changed);
    }
}
