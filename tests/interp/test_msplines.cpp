// Multiple splines: members blended across a second input, and groups of them across a third.
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"
#include "phasescript.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

const std::string kAbnormal = "Korvan model  did an abnormal exit!\n";

struct Members {
    std::vector<int> counts;
    std::vector<double> x, z, y;

    void add(double at, const std::vector<double>& xs, const std::function<double(double)>& f) {
        counts.push_back(static_cast<int>(xs.size()));
        z.push_back(at);
        for (double v : xs) {
            x.push_back(v);
            y.push_back(f(v));
        }
    }
};

struct Settings {
    int top = 1, bottom = 1;
    int left = 1, right = 1;
    int type = 0;
};

int make(const Members& m, Settings s = {}) {
    int n = static_cast<int>(m.counts.size());
    int natural = 1;
    double none = 0.0;
    return msplinit_(&n, m.counts.data(), m.x.data(), m.z.data(), m.y.data(), &s.top, &s.bottom,
                     &natural, &none, &natural, &none, &s.left, &s.right, &s.type);
}

double value(int h, double x, double z, int check = 0) {
    return getmspl_(&h, &x, &z, &check);
}
double alongX(int h, double x, double z, int check = 0) {
    return getmspdx_(&h, &x, &z, &check);
}
double acrossZ(int h, double x, double z, int check = 0) {
    return getmspdy_(&h, &x, &z, &check);
}

class MultipleSplines : public kvntest::RuntimeTest {};

// f(x) + z g(x) with f and g piecewise linear on the members' knots, which differ.
double f(double x) {
    return x < 1 ? 2 * x : 2 + 0.5 * (x - 1);
}
double g(double x) {
    return x < 2 ? 1 - x : -1 + 3 * (x - 2);
}

TEST_F(MultipleSplines, LinearMembersReproduceTheBlendForAnyZ) {
    Members m;
    for (double z : {-1.0, 0.5, 3.0})
        m.add(z, {-1, 0, 1, 2, 4}, [z](double x) { return f(x) + z * g(x); });
    int h = make(m);
    for (double x : {-2.0, -0.5, 0.7, 1.5, 3.0, 5.0})
        for (double z : {-4.0, -1.0, 0.0, 1.2, 3.0, 7.0}) {
            EXPECT_NEAR(value(h, x, z), f(x) + z * g(x), 1e-12) << x << ", " << z;
            EXPECT_NEAR(acrossZ(h, x, z), g(x), 1e-12) << x << ", " << z;
        }
    EXPECT_NEAR(alongX(h, 0.5, 2.0), 2.0 - 2.0, 1e-12);
    EXPECT_NEAR(alongX(h, 3.0, 2.0), 0.5 + 6.0, 1e-12);
}

TEST_F(MultipleSplines, CubicMembersOfLinearDataBlendExactly) {
    Members m;
    for (double z : {0.0, 2.0})
        m.add(z, {0, 1, 2.5, 3}, [z](double x) { return 1 + x + z * (2 - x); });
    int h = make(m, {1, 1, 1, 1, 1});
    for (double x : {-1.0, 0.4, 2.8, 4.0})
        for (double z : {-1.0, 1.0, 2.5}) {
            EXPECT_NEAR(value(h, x, z), 1 + x + z * (2 - x), 1e-12);
            EXPECT_NEAR(alongX(h, x, z), 1 - z, 1e-12);
            EXPECT_NEAR(acrossZ(h, x, z), 2 - x, 1e-12);
        }
}

TEST_F(MultipleSplines, MembersAreSortedByZ) {
    Members m;
    m.add(2, {0, 1}, [](double) { return 20.0; });
    m.add(0, {0, 1}, [](double) { return 0.0; });
    m.add(1, {0, 1}, [](double) { return 10.0; });
    int h = make(m, {2, 2, 1, 1, 0});
    EXPECT_DOUBLE_EQ(value(h, 0.5, 0.5), 5.0);
    EXPECT_DOUBLE_EQ(value(h, 0.5, 1.5), 15.0);
}

TEST_F(MultipleSplines, TopAndBottomModes) {
    Members m;
    m.add(0, {0, 1}, [](double x) { return x; });
    m.add(1, {0, 1}, [](double x) { return 2 * x + 1; });
    int held = make(m, {2, 2, 1, 1, 0});
    int extended = make(m, {1, 1, 1, 1, 0});
    EXPECT_DOUBLE_EQ(value(held, 0.5, 3.0), 2.0);
    EXPECT_DOUBLE_EQ(acrossZ(held, 0.5, 3.0), 0.0);
    EXPECT_DOUBLE_EQ(value(held, 0.5, -3.0), 0.5);
    EXPECT_DOUBLE_EQ(value(extended, 0.5, 3.0), 0.5 + 3 * 1.5);
    EXPECT_DOUBLE_EQ(acrossZ(extended, 0.5, 3.0), 1.5);
    EXPECT_DOUBLE_EQ(acrossZ(extended, 0.5, -3.0), 1.5);
}

TEST_F(MultipleSplines, ACyclicTopWrapsZ) {
    Members m;
    m.add(0, {0, 1}, [](double x) { return x; });
    m.add(1, {0, 1}, [](double x) { return 5 * x; });
    m.add(2, {0, 1}, [](double x) { return x; });
    int h = make(m, {3, 2, 1, 1, 0});
    EXPECT_DOUBLE_EQ(value(h, 0.5, 4.0), value(h, 0.5, 0.0));
    EXPECT_DOUBLE_EQ(value(h, 0.5, -1.5), value(h, 0.5, 0.5));
}

TEST_F(MultipleSplines, TheWatchKeepsThePairInALockedPhase) {
    Members m;
    m.add(0, {0, 1}, [](double) { return 0.0; });
    m.add(1, {0, 1}, [](double) { return 1.0; });
    m.add(2, {0, 1}, [](double) { return 5.0; });
    int h = make(m);
    kvntest::PhaseScript script;
    const int watch = 1;
    auto at = [&](double z) { return [&, z] { return value(h, 0.5, z, watch); }; };
    script.call(KVN_EVAL_INITIALISING, at(0.5));
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_CHECK, at(1.5)), 1.5);
    ASSERT_EQ(script.raised().size(), 1u);
    EXPECT_EQ(script.raised()[0].flag, KVN_DISCON);
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_INITIALISING, at(1.5)), 3.0);
    // Held, the pair at 1 and 2 goes on below 1; unwatched evaluations leave it alone.
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_NORMAL, at(0.5)), -1.0);
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_NORMAL, [&] { return value(h, 0.5, 0.5, 0); }), 0.5);
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_NORMAL, at(0.5)), -1.0);
    // Unwatched evaluations that jump across the members and beyond them find their own pair
    // each time, and the watched one still holds its pair afterwards.
    for (double z : {1.8, -0.5, 0.25, 2.5, 1.8})
        EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_NORMAL, [&] { return value(h, 0.5, z, 0); }),
                         z < 1.0 ? z : 1.0 + 4.0 * (z - 1.0))
            << z;
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_NORMAL, at(0.5)), -1.0);
}

TEST_F(MultipleSplines, CreationRefusals) {
    auto twoMembers = [](double z0, double z1) {
        Members m;
        m.add(z0, {0, 1}, [](double x) { return x; });
        m.add(z1, {0, 1}, [](double x) { return 1 - x; });
        return m;
    };
    Members one;
    one.add(0, {0, 1}, [](double x) { return x; });
    Members shortMember = twoMembers(0, 1);
    shortMember.counts = {2, 1};
    shortMember.x.pop_back();
    shortMember.y.pop_back();
    Members unordered = twoMembers(0, 1);
    unordered.x[3] = 0;
    Members differentCounts = twoMembers(0, 1);
    differentCounts.add(2, {0, 1, 2}, [](double x) { return x; });
    Members differentEnds = twoMembers(0, 1);
    differentEnds.add(2, {0, 1}, [](double x) { return 2 * x; });
    const std::string range = " indicator must be 1, 2 or 3.\n\n";
    struct Case {
        Members members;
        Settings settings;
        std::string message;
    } cases[] = {
        {one, {}, "\n\nFor multiple splines there must be at least 2 splines!\n\n"},
        {shortMember,
         {},
         "\n\nFor multiple splines, each spline must have at least 2 data points.\nThis is not "
         "the case for the spline # 2\n\n"},
        {unordered,
         {},
         "\n\nError in multiple splines: the x-values of the spline # 2 are not strictly "
         "monotonic (see values 1 and 2).\n\n"},
        {twoMembers(0, 1),
         {1, 1, 1, 1, 2},
         "\n\nFor multiple splines, the spline type indicator must be 0 or 1.\n\n"},
        {twoMembers(0, 1),
         {1, 1, 0, 1, 0},
         "\n\nFor multiple splines the left-hand data out of range" + range},
        {twoMembers(0, 1),
         {1, 1, 1, 4, 0},
         "\n\nFor multiple splines the right-hand data out of range" + range},
        {twoMembers(0, 1),
         {0, 1, 1, 1, 0},
         "\n\nFor multiple splines the top data out of range" + range},
        {twoMembers(0, 1),
         {1, 4, 1, 1, 0},
         "\n\nFor multiple splines the bottom data out of range" + range},
        {twoMembers(0, 1),
         {1, 1, 3, 1, 0},
         "\n\nError in multiple splines: for cyclic linear splines the first and last z-values "
         "must be the same.\nThis is not the case in the spline 1.\n\n"},
        {differentCounts,
         {3, 1, 1, 1, 0},
         "\n\nError in multiple splines: for cyclic linear splines the first and last splines "
         "must have the same number of points.\n\n"},
        {differentEnds,
         {1, 3, 1, 1, 0},
         "\n\nError in multiple splines: for cyclic linear splines the first and last z-values "
         "must be the same.\n\n"},
        {twoMembers(1, 1),
         {},
         "\n\nFor multiple splines the z values must differ (splines # 1 and # 2 have the "
         "same).\n\n"},
        {twoMembers(0, std::nan("")),
         {},
         "\n\nFor multiple splines the z value of the spline # 2 is not a finite number.\n\n"},
        {twoMembers(0, 1),
         {1, 1, 1, 1, 1},
         "\n\nFor cubic splines there must be at least 3 data points.\n\n\nError in multiple "
         "spline structure initialisation.\nTerminating program\n\n"},
    };
    for (const auto& c : cases) {
        kvntest::MessageCapture capture;
        EXPECT_EQ(make(c.members, c.settings), -1);
        EXPECT_EQ(capture.err(), c.message);
    }
}

// Groups at w of curves at z: f(x) + z g(x) + w h(x).
struct Groups {
    std::vector<int> points, curves;
    std::vector<double> x, curveValues, groupValues, y;
};

Groups blendOfThree() {
    Groups groups;
    for (double w : {1.0, -2.0}) {
        groups.groupValues.push_back(w);
        groups.curves.push_back(2);
        for (double z : {0.0, 1.0}) {
            groups.curveValues.push_back(z);
            groups.points.push_back(4);
            for (double x : {0.0, 1.0, 2.0, 3.0}) {
                groups.x.push_back(x);
                groups.y.push_back(f(x) + z * g(x) + w * (x < 1 ? x : 1.0));
            }
        }
    }
    return groups;
}

int make3d(const Groups& g, Settings s = {}) {
    int n = static_cast<int>(g.groupValues.size());
    int total = static_cast<int>(g.curveValues.size());
    int natural = 1;
    double none = 0.0;
    return m3dsplinit_(&n, &total, g.points.data(), g.curves.data(), g.x.data(),
                       g.curveValues.data(), g.groupValues.data(), g.y.data(), &s.top, &s.bottom,
                       &natural, &none, &natural, &none, &s.left, &s.right, &s.type);
}

TEST_F(MultipleSplines, ThreeInputsBlendGroupsOfCurves) {
    int h = make3d(blendOfThree());
    const int check = 0;
    for (double x : {0.5, 2.0})
        for (double z : {-1.0, 0.3, 2.0})
            for (double w : {-3.0, 0.0, 1.0}) {
                double hx = x < 1 ? x : 1.0;
                EXPECT_NEAR(getm3dspl_(&h, &x, &z, &w, &check), f(x) + z * g(x) + w * hx, 1e-12);
                EXPECT_NEAR(getm3dspdy_(&h, &x, &z, &w, &check), g(x), 1e-12);
                EXPECT_NEAR(getmspdz_(&h, &x, &z, &w, &check), hx, 1e-12);
            }
    double x = 2.0, z = 0.5, w = 0.5;
    EXPECT_NEAR(getm3dspdx_(&h, &x, &z, &w, &check), 0.5 + 0.5 * 3.0, 1e-12);
}

TEST_F(MultipleSplines, ThreeInputRefusals) {
    Groups one = blendOfThree();
    one.groupValues.pop_back();
    one.curves.pop_back();
    Groups single = blendOfThree();
    single.curves = {1, 3};
    Groups same = blendOfThree();
    same.groupValues = {1.0, 1.0};
    struct Case {
        Groups groups;
        std::string message;
    } cases[] = {
        {one, "\n\nFor multiple splines there must be at least 2 splines in the z-direction!\n\n"},
        {single,
         "\n\nFor multiple splines, each z-direction must have at least 2 data points.\nThis is "
         "not the case for the spline # 1\n\n"},
        {same, "\n\nFor multiple splines the group values must differ (splines # 1 and # 2 have "
               "the same).\n\n"},
    };
    for (const auto& c : cases) {
        kvntest::MessageCapture capture;
        EXPECT_EQ(make3d(c.groups), -1);
        EXPECT_EQ(capture.err(), c.message);
    }
}

TEST_F(MultipleSplines, BadHandlesEndTheRun) {
    double v = 0.0;
    const int check = 0, bad = 3;
    struct Case {
        std::function<void()> body;
        std::string message;
    } cases[] = {
        {[&] { getmspl_(&bad, &v, &v, &check); },
         "\n\nCall to getmspl_ with invalid index 3\nNo multiple spline with this index has been "
         "created.\n"},
        {[&] { getmspdy_(&bad, &v, &v, &check); },
         "\n\nCall to getmspdy_ with invalid index 3\nNo multiple spline with this index has "
         "been created.\n"},
        {[&] { getm3dspl_(&bad, &v, &v, &v, &check); },
         "\n\nCall to getm3dspl_ with invalid index 3\nNo multiple 3d spline with this index has "
         "been created.\n"},
        {[&] { getmspdz_(&bad, &v, &v, &v, &check); },
         "\n\nCall to getmspdz_ with invalid index 3\nNo multiple spline with this index has "
         "been created.\n"},
    };
    for (const auto& c : cases) {
        auto result = kvntest::runInChild(c.body);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, c.message + "Terminating program.\n\n" + kAbnormal);
    }
}

} // namespace
