/*
 * Interpolates over families of curves by blending linearly between neighbouring members.
 * msplinit_ checks the data, creates one 1-D spline per curve and keeps their handles sorted by
 * curve value; m3dsplinit_ does the same one level up, where each member is itself a multiple
 * spline. The evaluators find their record by handle and go through blend, which picks the two
 * members around the blended input and asks only those for a value or slope. Each evaluator has
 * its own held interval in the record, so watching one quantity does not move the interval of
 * another at that level.
 */
#include "interp/msplines.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "interp/csplines.h"
#include "interp/getint.h"
#include "interp/lsplines.h"
#include "interp/memtablestore.h"
#include "interp/splineaxis.h"
#include "interp/splineregistry.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Members (1-D splines, or multiple splines for the 3-D kind) at ascending values of the
// blended input.
struct Blend {
    // Parallel arrays: members[i] is the handle of the member at at[i], so any reordering has to
    // move both. For a MultiSpline the handles belong to the 1-D splines, for a MultiSpline3d to
    // multiSplines.
    std::vector<double> at;
    std::vector<int> members;
    int top = 2;
    int bottom = 2;
    double period = 0.0;

    int n() const { return static_cast<int>(at.size()); }

    // The axis borrows the buffer of at, so it is built anew for each search and must not outlive
    // a change to that vector. Whether the blended input is cyclic is decided by top.
    kvn::SplineAxis axis() const {
        return {at.data(), n(), bottom == 1, top == 1, top == 3, false};
    }
};

// The interval an evaluator holds across the members, and the hint its search starts from,
// which follows the blended input in unwatched evaluations too.
struct Held {
    int interval = KVN_NO_INTERVAL;
    int hint = KVN_NO_INTERVAL;
};

// type says which 1-D library owns the member handles: 0 for the linear splines, 1 for those made
// by splinit_. Creation and evaluation must agree on it, because a handle means something only to
// the library that issued it.
struct MultiSpline : Blend {
    int type = 0;
    Held valueInterval;
    Held slopeAcrossInterval;
    Held slopeInterval;
};

// Needs no type of its own: each group is a MultiSpline that carries it. The extra interval is
// there because a slope can be taken across the groups or across the curves within them.
struct MultiSpline3d : Blend {
    Held valueInterval;
    Held slopeAcrossGroupsInterval;
    Held slopeAcrossCurvesInterval;
    Held slopeInterval;
};

// The two kinds are numbered in separate registries, so a handle is meaningful only to the
// evaluators of its own kind.
kvn::SplineRegistry<MultiSpline> multiSplines(FreeAllMultiSplines);
kvn::SplineRegistry<MultiSpline3d> multiSplines3d(FreeAllMultiSplines3d);

template <class Record>
Record& checked(kvn::SplineRegistry<Record>& registry, const int* handle, const char* caller,
                const char* what) {
    if (!registry.contains(*handle)) {
        msgerr("\n\nCall to %s with invalid index %d\nNo multiple %s with this index has been "
               "created.\nTerminating program.\n\n",
               caller, *handle, what);
        // The lookup below depends on the run ending here.
        terminaterun(1);
    }
    return registry[*handle];
}

enum class Across { no, yes };

// The members' values at the point blended at z, or (across) the slope between the two
// members that the blend uses. Only those members are evaluated.
template <class Member>
double blend(const Blend& b, double z, int check, Held& held, Across across, Member member) {
    // Works in two stages: find the segment k of z among the members, then combine members k and k
    // + 1. With members at 10 and 30 giving 4 and 8, the slope across them is (8 - 4) / 20 = 0.2.
    int n = b.n();
    double at = z;
    int k = held.hint;
    // Shortcut for an input still on the hinted segment: the axis is not built and z is used as it
    // came, so at keeps its initial value.
    if (!kvn::staysOnHintedSegment(b.at.data(), n, b.top == 3, k, held.interval, check == 1, z)) {
        kvn::SplineAxis axis = b.axis();
        // Tested before watchAxis, so an input that cannot be placed gives NaN without reaching
        // the held interval and hint.
        if (kvn::unplaceable(z, axis)) return kNaN;
        // From here on the placed value counts, not z: both the search and the blend below must
        // use it.
        at = kvn::placeOnAxis(z, axis);
        k = kvn::watchAxis(axis, at, held.interval, check == 1, held.hint);
    }
    bool slope = across == Across::yes;
    // Outside the segments the end member stands alone. Its value does not vary with z there,
    // hence the zero slope, and no member is evaluated for it.
    if (k < 0) return slope ? 0.0 : member(b.members[0]);
    if (k >= n - 1) return slope ? 0.0 : member(b.members[n - 1]);
    double low = member(b.members[k]);
    double high = member(b.members[k + 1]);
    // The divisor cannot be zero, because checkDistinct refuses equal member values before a
    // spline is stored.
    if (slope) return (high - low) / (b.at[k + 1] - b.at[k]);
    return kvn::lineThrough(at, b.at[k], b.at[k + 1], low, high);
}

// Returns -1 so that a check or a creation function can report and fail in one statement.
int refuse(const char* first, const char* second) {
    msgerr("%s%s", first, second);
    return -1;
}

// The checks of the modes and the type shared by both kinds; -1 after a message, else 0.
int checkModes(int type, int left, int right, int top, int bottom) {
    const char* range = " indicator must be 1, 2 or 3.\n\n";
    if (type < 0 || type > 1)
        return refuse("\n\nFor multiple splines, the spline type",
                      " indicator must be 0 or 1.\n\n");
    if (left < 1 || left > 3)
        return refuse("\n\nFor multiple splines the left-hand data out of range", range);
    if (right < 1 || right > 3)
        return refuse("\n\nFor multiple splines the right-hand data out of range", range);
    if (top < 1 || top > 3)
        return refuse("\n\nFor multiple splines the top data out of range", range);
    if (bottom < 1 || bottom > 3)
        return refuse("\n\nFor multiple splines the bottom data out of range", range);
    return 0;
}

// Blending between members at the same value would divide by zero.
int checkDistinct(const double* values, int n, const char* what) {
    for (int i = 0; i < n; ++i) {
        // Has to precede the comparisons: NaN equals nothing, so it would pass as distinct and
        // then leave sortMembers without a usable order. By the time value i is compared, all
        // earlier ones are known to be finite.
        if (!std::isfinite(values[i])) {
            msgerr("\n\nFor multiple splines the %s value of the spline # %d is not a finite "
                   "number.\n\n",
                   what, i + 1);
            return -1;
        }
        // Looks back only, so each pair is tested once. For 1, 3, 1 the message names splines # 1
        // and # 3.
        for (int j = 0; j < i; ++j)
            if (values[j] == values[i]) {
                msgerr("\n\nFor multiple splines the %s values must differ (splines # %d and # %d "
                       "have the same).\n\n",
                       what, j + 1, i + 1);
                return -1;
            }
    }
    return 0;
}

int memberFailed() {
    msgerr("%s%s", "\nError in multiple spline structure initialisation.\n",
           "Terminating program\n\n");
    return -1;
}

// Members by ascending value: each position takes every later smaller one in exchange.
void sortMembers(Blend& b) {
    // For values 3, 1, 2 the first pass swaps to 1, 3, 2 and the second to 1, 2, 3. The handles
    // make the same moves, which keeps each member with its value.
    for (int i = 0; i < b.n(); ++i)
        for (int j = i + 1; j < b.n(); ++j)
            if (b.at[j] < b.at[i]) {
                std::swap(b.at[i], b.at[j]);
                std::swap(b.members[i], b.members[j]);
            }
    // Taken after the sort, so it is the full span of the member values. It needs a non-empty
    // list; both creation functions refuse fewer than two members.
    b.period = std::fabs(b.at.back() - b.at.front());
}

int cyclicMismatch(const char* last) {
    msgerr("%s%s%s", "\n\nError in multiple splines: ", "for cyclic linear splines the first and ",
           last);
    return -1;
}

// Each member's point count and knots; the offsets of the members' points on success.
int checkMembers(int n, const int* counts, const double* x, std::vector<size_t>& offsets) {
    kvn::allocating("CreateMultiSplineSpace", [&] { offsets.resize(static_cast<size_t>(n)); });
    // The points of all members lie back to back in one array, so each member starts where the
    // previous one ended: counts 3, 4, 2 give offsets 0, 3, 7.
    size_t offset = 0;
    for (int i = 0; i < n; ++i) {
        // Must be tested before the count is used to read the knots or to advance the offset.
        if (counts[i] < 2) {
            msgerr("%s%s", "\n\nFor multiple splines, each spline must",
                   " have at least 2 data points.\n");
            msgerr("This is not the case for the spline # %d\n\n", i + 1);
            return -1;
        }
        int ascending = 0, bad = 0;
        // Ascending and descending knots both pass. bad is the 0-based index of the first knot of
        // the offending pair, so the message prints bad + 1 and bad + 2.
        if (!IsStrictlyMonotonic(x + offset, counts[i], &ascending, &bad)) {
            msgerr("\n\nError in multiple splines: the x-values of the spline # %d are not "
                   "strictly monotonic (see values %d and %d).\n\n",
                   i + 1, bad + 1, bad + 2);
            return -1;
        }
        offsets[static_cast<size_t>(i)] = offset;
        offset += static_cast<size_t>(counts[i]);
    }
    return 0;
}

// Reads y through the offsets, so checkMembers must have succeeded first. All comparisons are
// exact.
int checkCyclic(int n, const int* counts, const double* y, const std::vector<size_t>& offsets,
                int left, int top, int bottom) {
    if (left == 3)
        for (int i = 0; i < n; ++i) {
            size_t first = offsets[static_cast<size_t>(i)];
            if (y[first] != y[first + static_cast<size_t>(counts[i]) - 1]) {
                msgerr("%s%s%s", "\n\nError in multiple splines: ",
                       "for cyclic linear splines the first and ",
                       "last z-values must be the same.\n");
                msgerr("This is not the case in the spline %d.\n\n", i + 1);
                return -1;
            }
        }
    if (top == 3 || bottom == 3) {
        // Equal counts are required before the values are compared, since the loop below runs over
        // the points of the first member and reads the last one at the same positions.
        if (counts[0] != counts[n - 1])
            return cyclicMismatch("last splines must have the same number of points.\n\n");
        size_t last = offsets[static_cast<size_t>(n - 1)];
        for (int k = 0; k < counts[0]; ++k)
            if (y[k] != y[last + static_cast<size_t>(k)])
                return cyclicMismatch("last z-values must be the same.\n\n");
    }
    return 0;
}

} // namespace

extern "C" int msplinit_(const int* n, const int* counts, const double* x, const double* z,
                         const double* y, const int* top, const int* bottom,
                         const int* leftCondition, const double* leftSlope,
                         const int* rightCondition, const double* rightSlope, const int* left,
                         const int* right, const int* type) {
    int count = *n;
    if (count < 2)
        return refuse("\n\nFor multiple splines there must be", " at least 2 splines!\n\n");
    std::vector<size_t> offsets;
    // All checks on the family as a whole run before the first 1-D spline is created, so data they
    // refuse leaves no members behind. This one comes first because checkCyclic needs its offsets.
    if (checkMembers(count, counts, x, offsets) != 0) return -1;
    if (checkModes(*type, *left, *right, *top, *bottom) != 0) return -1;
    if (checkCyclic(count, counts, y, offsets, *left, *top, *bottom) != 0) return -1;
    if (checkDistinct(z, count, "z") != 0) return -1;
    MultiSpline spline;
    kvn::allocating("CreateMultiSplineSpace", [&] {
        spline.at.assign(z, z + count);
        spline.members.resize(static_cast<size_t>(count));
    });
    size_t offset = 0;
    for (int i = 0; i < count; ++i) {
        const double* xs = x + offset;
        const double* ys = y + offset;
        // left and right govern x inside each member, while top and bottom govern the blend
        // between members. The end conditions and end slopes reach only the splines of type 1.
        int member = *type == 0 ? lsplinit_(&counts[i], xs, ys, left, right)
                                : splinit_(&counts[i], xs, ys, leftCondition, leftSlope,
                                           rightCondition, rightSlope, left, right);
        if (member < 0) return memberFailed();
        spline.members[static_cast<size_t>(i)] = member;
        offset += static_cast<size_t>(counts[i]);
    }
    spline.top = *top;
    spline.bottom = *bottom;
    spline.type = *type;
    // Only now, with every handle in place: the loop above fills members in the caller's order,
    // which matches at until the sort.
    sortMembers(spline);
    return multiSplines.add(std::move(spline), "CreateMultiSplineSpace");
}

// The two inputs are handled apart: blend places z among the members, and each chosen member
// places x itself. The check flag reaches the linear members as well, so they can watch x; getspl
// takes no such flag, so for type 1 only z is watched through it.
extern "C" double getmspl_(const int* handle, const double* x, const double* z, const int* check) {
    MultiSpline& s = checked(multiSplines, handle, "getmspl_", "spline");
    bool linear = s.type == 0;
    return blend(s, *z, *check, s.valueInterval, Across::no, [&](int member) {
        return linear ? getlspl_(&member, x, check) : getspl(&member, x);
    });
}

// Blends the members' own slopes in x at the given z, so past a held end it is the slope of the
// end member, not zero.
extern "C" double getmspdx_(const int* handle, const double* x, const double* z, const int* check) {
    MultiSpline& s = checked(multiSplines, handle, "getmspdx_", "spline");
    bool linear = s.type == 0;
    return blend(s, *z, *check, s.slopeInterval, Across::no, [&](int member) {
        return linear ? getlspd_(&member, x, check) : getspd(&member, x);
    });
}

// The slope along z: the difference of two member values at the same x over the distance between
// the members. It is constant between neighbours and jumps from one segment to the next.
extern "C" double getmspdy_(const int* handle, const double* x, const double* z, const int* check) {
    MultiSpline& s = checked(multiSplines, handle, "getmspdy_", "spline");
    bool linear = s.type == 0;
    return blend(s, *z, *check, s.slopeAcrossInterval, Across::yes, [&](int member) {
        return linear ? getlspl_(&member, x, check) : getspl(&member, x);
    });
}

extern "C" int m3dsplinit_(const int* n, const int* totalCurves, const int* pointsPerCurve,
                           const int* curvesPerGroup, const double* x, const double* curveValues,
                           const double* groupValues, const double* y, const int* top,
                           const int* bottom, const int* leftCondition, const double* leftSlope,
                           const int* rightCondition, const double* rightSlope, const int* left,
                           const int* right, const int* type) {
    (void)totalCurves;
    int count = *n;
    if (count < 2)
        return refuse("\n\nFor multiple splines there must be",
                      " at least 2 splines in the z-direction!\n\n");
    // msplinit_ would refuse such a group too, but only after the groups before it had been
    // created.
    for (int g = 0; g < count; ++g)
        if (curvesPerGroup[g] < 2) {
            msgerr("%s%s", "\n\nFor multiple splines, each z-direction must",
                   " have at least 2 data points.\n");
            msgerr("This is not the case for the spline # %d\n\n", g + 1);
            return -1;
        }
    if (checkModes(*type, *left, *right, *top, *bottom) != 0) return -1;
    if (checkDistinct(groupValues, count, "group") != 0) return -1;
    MultiSpline3d spline;
    kvn::allocating("CreateMultiSpline3dSpace", [&] {
        spline.at.assign(groupValues, groupValues + count);
        spline.members.resize(static_cast<size_t>(count));
    });
    // Two cursors, because the arrays advance at different rates: curve indexes pointsPerCurve and
    // curveValues, point indexes x and y. If group 0 has two curves of 3 and 4 points, group 1
    // starts at curve 2 and point 7.
    size_t curve = 0, point = 0;
    for (int g = 0; g < count; ++g) {
        // The same top and bottom serve twice: here for the curves within a group, and below for
        // the blend between groups.
        int group = msplinit_(&curvesPerGroup[g], pointsPerCurve + curve, x + point,
                              curveValues + curve, y + point, top, bottom, leftCondition, leftSlope,
                              rightCondition, rightSlope, left, right, type);
        if (group < 0) return memberFailed();
        spline.members[static_cast<size_t>(g)] = group;
        // Must run before curve moves on, as it adds up the point counts of the group just
        // created.
        for (int c = 0; c < curvesPerGroup[g]; ++c)
            point += static_cast<size_t>(pointsPerCurve[curve + static_cast<size_t>(c)]);
        curve += static_cast<size_t>(curvesPerGroup[g]);
    }
    spline.top = *top;
    spline.bottom = *bottom;
    sortMembers(spline);
    return multiSplines3d.add(std::move(spline), "CreateMultiSplineSpace");
}

// Nested blends: z selects the groups here and y becomes the blended input of getmspl_, so one
// call evaluates at most four 1-D splines. The interval for y is held in each group's own record.
extern "C" double getm3dspl_(const int* handle, const double* x, const double* y, const double* z,
                             const int* check) {
    MultiSpline3d& s = checked(multiSplines3d, handle, "getm3dspl_", "3d spline");
    return blend(s, *z, *check, s.valueInterval, Across::no,
                 [&](int group) { return getmspl_(&group, x, y, check); });
}

extern "C" double getm3dspdx_(const int* handle, const double* x, const double* y, const double* z,
                              const int* check) {
    MultiSpline3d& s = checked(multiSplines3d, handle, "getm3dspdx_", "3d spline");
    return blend(s, *z, *check, s.slopeInterval, Across::no,
                 [&](int group) { return getmspdx_(&group, x, y, check); });
}

// The difference across curves is formed inside getmspdy_; at this level the resulting slopes are
// only blended in z, hence Across::no.
extern "C" double getm3dspdy_(const int* handle, const double* x, const double* y, const double* z,
                              const int* check) {
    MultiSpline3d& s = checked(multiSplines3d, handle, "getm3dspdy_", "3d spline");
    return blend(s, *z, *check, s.slopeAcrossCurvesInterval, Across::no,
                 [&](int group) { return getmspdy_(&group, x, y, check); });
}

// Takes group values through getmspl_, as getm3dspl_ does, so the two share the y intervals held
// in the groups. Only the interval in z is separate.
extern "C" double getmspdz_(const int* handle, const double* x, const double* y, const double* z,
                            const int* check) {
    MultiSpline3d& s = checked(multiSplines3d, handle, "getmspdz_", "spline");
    return blend(s, *z, *check, s.slopeAcrossGroupsInterval, Across::yes,
                 [&](int group) { return getmspl_(&group, x, y, check); });
}

// Clears the multiple splines alone; their 1-D members sit in registries of their own. The 3-D
// kind reaches its groups through this registry and so depends on its records.
extern "C" void FreeAllMultiSplines(void) {
    multiSplines.clear();
}

extern "C" void FreeAllMultiSplines3d(void) {
    multiSplines3d.clear();
}
