// n-D splines: creation checks and messages, multilinear and cubic reproduction of exact
// data, end rules, integrals, the watched intervals in scripted phases, and handles.
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"
#include "phasescript.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Vector = std::vector<double>;

// Adds nothing of its own to RuntimeTest. Several tests count on starting with no splines made,
// since they expect the first creation to return handle 0.
class NdSplineTest : public kvntest::RuntimeTest {};

// A grid table in given axis order and the creators over it.
struct Table {
    std::vector<Vector> axes;
    Vector values;
    std::vector<int> indicators = {}; // two per axis; all 1 when left empty
    // Handed to the creators as their last argument. The tests that expect events for a change of
    // interval set it to 1 before they create the spline.
    int check = 0;

    int dim() const { return static_cast<int>(axes.size()); }
    std::vector<int> counts() const {
        std::vector<int> c;
        for (const Vector& a : axes) c.push_back(static_cast<int>(a.size()));
        return c;
    }
    // The pointers lead into the axes themselves, so they hold only as long as no axis is changed
    // or resized.
    std::vector<const double*> pointers() const {
        std::vector<const double*> p;
        for (const Vector& a : axes) p.push_back(a.data());
        return p;
    }
    // A list that is given goes through unchecked, so it must have two entries per axis. This lets
    // the tests pass bad indicators on to the creators.
    std::vector<int> ends() const {
        return indicators.empty() ? std::vector<int>(2 * axes.size(), 1) : indicators;
    }
    // Values from f over the grid, the first axis fastest.
    void fill(const std::function<double(const Vector&)>& f) {
        // The product of the axis lengths. One empty axis makes it 0, and then no value is
        // computed.
        size_t total = 1;
        for (const Vector& a : axes) total *= a.size();
        // The old values are replaced as a whole, so a table can be filled again after its axes
        // have changed length.
        values.assign(total, 0.0);
        for (size_t flat = 0; flat < total; ++flat) {
            size_t rest = flat;
            Vector at;
            for (const Vector& a : axes) {
                // Splits the flat index into one index per axis, the first axis being the lowest
                // digit. With axes of 3 and 2 points, flat 4 gives 4 % 3 = 1 on the first axis,
                // then 4 / 3 = 1 and 1 % 2 = 1 on the second.
                at.push_back(a[rest % a.size()]);
                rest /= a.size();
            }
            values[flat] = f(at);
        }
    }
    using Creator = int (*)(const int*, const int*, const double* const*, const double*, const int*,
                            const int*);
    // Calls the creator through its pointer interface and returns its handle, or -1 on refusal.
    // The arrays are named locals so that they outlive the call that reads them.
    int create(Creator creator) const {
        int d = dim();
        auto c = counts();
        auto p = pointers();
        auto e = ends();
        return creator(&d, c.data(), p.data(), values.data(), e.data(), &check);
    }
    int linear() const { return create(lsplinitnd); }
    int constant() const { return create(csplinitnd); }
    // Has its own call because splinitnd also takes end slopes and extrapolation modes, two per
    // axis each. Left empty, the slopes become 0 and the modes 2, so a test names only what it is
    // about.
    int cubic(Vector slopes = {}, std::vector<int> modes = {}) const {
        if (slopes.empty()) slopes.assign(2 * axes.size(), 0.0);
        if (modes.empty()) modes.assign(2 * axes.size(), 2);
        int d = dim();
        auto c = counts();
        auto p = pointers();
        auto e = ends();
        return splinitnd(&d, c.data(), p.data(), values.data(), e.data(), slopes.data(),
                         modes.data(), &check);
    }
};

// The result starts at -99 so that a call which fails without writing also spoils the comparison
// made by the caller, besides the failed expectation here.
double value(int h, Vector point) {
    double r = -99.0;
    EXPECT_EQ(spleval(&h, point.data(), &r), 1);
    return r;
}

// The direction counts from 1, so the derivative along the first axis is asked for with 1.
double first(int h, int direction, Vector point) {
    double r = -99.0;
    EXPECT_EQ(splevald(&h, &direction, point.data(), &r), 1);
    return r;
}

double second(int h, int d1, int d2, Vector point) {
    double r = -99.0;
    int d[2] = {d1, d2};
    EXPECT_EQ(splevald2(&h, d, point.data(), &r), 1);
    return r;
}

Vector allFirst(int h, Vector point) {
    Vector out(point.size(), -99.0);
    EXPECT_EQ(splevalalld(&h, point.data(), out.data()), 1);
    return out;
}

// The second derivatives come packed as the upper triangle of a symmetric matrix, so n axes need n
// * (n + 1) / 2 places: 1 for one axis, 6 for three.
Vector allSecond(int h, Vector point) {
    Vector out(point.size() * (point.size() + 1) / 2, -99.0);
    EXPECT_EQ(splevalalld2(&h, point.data(), out.data()), 1);
    return out;
}

// Integrates from 0 to x, not from the first knot, and takes splines of one axis only.
double integral(int h, double x) {
    double r = -99.0;
    EXPECT_EQ(splevali(&h, &x, &r), 1);
    return r;
}

TEST_F(NdSplineTest, CreationChecksAndTheirMessages) {
    Table line{{{0, 1, 2}}, {0, 1, 4}};
    struct Case {
        const char* name;
        std::function<int()> create;
        std::string err;
    };
    // Each closure owns a copy of the table and sets the indicators on that copy, so the cases
    // don't disturb each other or the shared table. Kind 0 is constant, 1 linear and anything else
    // cubic.
    auto withIndicators = [&](std::vector<int> ind, int kind) {
        return [line, ind, kind]() mutable {
            line.indicators = ind;
            return kind == 0 ? line.constant() : kind == 1 ? line.linear() : line.cubic();
        };
    };
    Table nine;
    for (int a = 0; a < 9; ++a) nine.axes.push_back({0.0, 1.0});
    nine.fill([](const Vector&) { return 1.0; });
    Table four, five;
    for (int a = 0; a < 4; ++a) four.axes.push_back({0.0, 1.0});
    // Copied before the fill, then given a fifth axis with a single point. That axis is dropped on
    // creation, which is why the message expected below speaks of 5 simplified to 4.
    five = four;
    five.axes.push_back({2.0});
    four.fill([](const Vector&) { return 1.0; });
    five.fill([](const Vector&) { return 1.0; });
    // The repeated knot 1 sits at items 2 and 3, counted from 1 as in the message.
    Table flat{{{0, 1, 1, 2}}, {0, 1, 2, 3}};
    // The first axis is cyclic (3) and runs fastest, so its first line of values is 1, 2, 3. The
    // ends 1 and 3 differ.
    Table cyclicBad{{{0, 1, 2}, {0, 1}}, {1, 2, 3, 4, 5, 6}, {3, 1, 1, 1}};
    // The end values agree here, so that the number of points is the only thing left to refuse.
    Table cyclicShort{{{0, 1}}, {2, 2}, {3, 1}};
    const std::string boundary = "\n\nSpline interpolation requires the boundary condition"
                                 " indicator be in range 1 to 3.\n\n"
                                 "Please check the boundary conditions of axis 1.\n\n";
    const Case cases[] = {
        {"linear dim 9", [&] { return nine.linear(); },
         "\n\nCall to lsplinitnd with dim=9.\nMaximum dimension is 8.\n"},
        {"constant dim 9", [&] { return nine.constant(); },
         "\n\nCall to csplinitnd with dim=9.\nMaximum dimension is 8.\n"},
        {"cubic dim 9", [&] { return nine.cubic(); },
         "\n\nCall to splinitnd with dim=9.\nMaximum dimension is 8.\n"},
        {"constant indicator 3", withIndicators({1, 3}, 0),
         "\n\nConstant interpolation requires the boundary condition indicator be in range 1 "
         "to 2.\n\nPlease check the boundary conditions of axis 1.\n\n"},
        {"linear indicator 0", withIndicators({0, 1}, 1), boundary},
        {"linear indicator 4", withIndicators({1, 4}, 1), boundary},
        {"cubic indicator 4", withIndicators({4, 1}, 2), boundary},
        {"cubic four axes", [&] { return four.cubic(); },
         "\n\nCall to splinitnd with dim=4.\nMaximum dimension is 3 for cubic interpolation.\n"},
        {"cubic five axes simplified", [&] { return five.cubic(); },
         "\n\nCall to splinitnd with dim=5.(simplified to 4).\nMaximum dimension is 3 for cubic "
         "interpolation.\n"},
        {"cubic mode 3",
         [&] {
             return line.cubic({}, {1, 3});
         },
         "\n\nCubic interpolation requires the extrapolation mode indicator be in range 1 to "
         "2.\n\nPlease check 'ext_mode' on axis 1.\n\n"},
        {"equal knots", [&] { return flat.linear(); },
         "\n\nSpline interpolation requires strictly monotonic x values.\nPlease check items 2 "
         "and 3 of axis 1.\n\n"},
        {"cyclic ends differ", [&] { return cyclicBad.linear(); },
         "\n\nFor cyclic mode, the first and the last u values must be identical.\nCheck the "
         "values of u in direction 1\n"},
        {"cyclic of two points", [&] { return cyclicShort.linear(); },
         "\n\nFor cyclic mode, at least 3 data points are required.\nCheck the values of u in "
         "direction 1\n"},
        {"linear single point",
         [] {
             return Table{{{1.0}}, {2.0}}.linear();
         },
         "\n\nLinear interpolation requires at least 2 data points in each direction.\nPlease "
         "check axis 1.\n\n"},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps the expected text to the message of that case alone.
        kvntest::MessageCapture capture;
        EXPECT_EQ(c.create(), -1) << c.name;
        EXPECT_EQ(capture.err(), c.err) << c.name;
    }
    // Covers all the creations that follow, which must succeed without writing anything.
    kvntest::MessageCapture capture;
    for (int i : {1, 2, 3}) {
        Table ok = line;
        // Indicator 3 is cyclic and needs equal ends, so the values become 0, 1, 0 and suit all
        // three indicators.
        ok.values.back() = ok.values.front();
        ok.indicators = {i, i};
        // The constant kind takes only 1 and 2; 3 would be refused, as one of the cases above
        // shows.
        if (i < 3) {
            EXPECT_GE(ok.constant(), 0);
        }
        EXPECT_GE(ok.linear(), 0);
        EXPECT_GE(ok.cubic(), 0);
    }
    // With two axes cut to one point, only two of the four count towards the limit of 3. The table
    // must be filled again, since it shrinks from 16 values to 4.
    four.axes[1] = {3.0};
    four.axes[2] = {4.0};
    four.fill([](const Vector&) { return 1.0; });
    EXPECT_GE(four.cubic(), 0);
    // Axes 0, 1 and 4 keep two points and the other two have one, which leaves exactly the three
    // axes that the cubic kind allows.
    five.axes[0] = {0.0, 1.0};
    five.axes[4] = {0.0, 1.0};
    five.axes[2] = {4.0};
    five.axes[3] = {4.0};
    five.fill([](const Vector&) { return 1.0; });
    EXPECT_GE(five.cubic(), 0);
    EXPECT_EQ(capture.err(), "");
}

// The dimension is refused before any count is read.
TEST_F(NdSplineTest, ADimensionBelowOneIsRefusedFirst) {
    kvntest::MessageCapture capture;
    int dim = 0, check = 0;
    EXPECT_EQ(lsplinitnd(&dim, nullptr, nullptr, nullptr, nullptr, &check), -1);
    EXPECT_EQ(capture.err(), "\nThe dimension of splines must be strictly positive.\n");
}

TEST_F(NdSplineTest, AFailedCreationLeavesItsRecordForTheNext) {
    kvntest::MessageCapture capture;
    Table good{{{0, 1, 2}}, {0, 1, 0}};
    // Cyclic at its first end, with end values 0 and 2, so its creation fails.
    Table bad{{{0, 1, 2}}, {0, 1, 2}, {3, 1}};
    EXPECT_EQ(good.linear(), 0);
    EXPECT_EQ(bad.linear(), -1);
    // The next handle is 1 and not 2: the refused creation used up no index.
    EXPECT_EQ(good.linear(), 1);
    int first = 0;
    EXPECT_EQ(splfree(&first), 1);
    // Index 0 is given out again once it has been freed.
    EXPECT_EQ(good.linear(), 0);
}

// Random multilinear polynomials, single-point and descending axes mixed in, are
// reproduced with their first and mixed second derivatives, inside and beyond the grid.
TEST_F(NdSplineTest, LinearKindReproducesMultilinearPolynomials) {
    // A fixed seed makes each run build the same tables and sample points, so a failure can be
    // repeated.
    std::mt19937 random(41);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int dims = 1; dims <= 8; ++dims) {
        for (int trial = 0; trial < 3; ++trial) {
            Table t;
            std::vector<bool> single(static_cast<size_t>(dims));
            for (int a = 0; a < dims; ++a) {
                // Above five axes an axis gets at most two points, which keeps the grid small:
                // with the one axis of three points, eight axes need at most 3 * 128 = 384 values.
                int n = dims > 5 ? 1 + static_cast<int>(random() % 2)
                                 : 1 + static_cast<int>(random() % 4);
                // One axis, a different one from trial to trial where there are enough, has three
                // points. It gives each table an inner knot and keeps it from consisting of
                // single-point axes only.
                if (a == trial % dims) n = 3;
                Vector axis;
                double x = unit(random);
                // Steps of at least 0.3 keep the knots strictly ascending and well apart, so that
                // differences between them lose little precision.
                for (int i = 0; i < n; ++i) axis.push_back(x += 0.3 + std::abs(unit(random)));
                if (random() % 2) std::reverse(axis.begin(), axis.end());
                single[static_cast<size_t>(a)] = n == 1;
                t.axes.push_back(axis);
            }
            // One coefficient for each subset of the axes, the bits of the index telling which
            // axes are in it.
            Vector c(static_cast<size_t>(1) << dims);
            for (double& v : c) v = unit(random);
            // f = sum over axis subsets S of c_S * product over S of x_a.
            auto f = [&](const Vector& at, int d1, int d2) {
                double sum = 0.0;
                for (size_t subset = 0; subset < c.size(); ++subset) {
                    double term = c[subset];
                    for (int a = 0; a < dims; ++a) {
                        bool in = (subset >> a) & 1;
                        bool derivative = a == d1 || a == d2;
                        if (derivative && !in) term = 0.0;
                        if (in && !derivative) term *= at[static_cast<size_t>(a)];
                    }
                    sum += term;
                }
                return sum;
            };
            t.fill([&](const Vector& at) { return f(at, -1, -1); });
            // Rounding follows the size of the terms, which cancel in the derivatives.
            auto tolerance = [&](const Vector& at) {
                double size = 0.0;
                for (size_t subset = 0; subset < c.size(); ++subset) {
                    double term = std::abs(c[subset]);
                    for (int a = 0; a < dims; ++a)
                        if ((subset >> a) & 1)
                            term *= std::max(1.0, std::abs(at[static_cast<size_t>(a)]));
                    size += term;
                }
                return 1e-12 * size;
            };
            int h = t.linear();
            // Stops the test on failure, as the calls below need a valid handle.
            ASSERT_GE(h, 0);
            for (int sample = 0; sample < 5; ++sample) {
                Vector at;
                // Points on axes with several knots lie between -3 and 3, often outside the grid,
                // so the extension of the end cells is tested too. On a single-point axis the
                // coordinate is moved off the knot on purpose.
                for (int a = 0; a < dims; ++a)
                    at.push_back(single[static_cast<size_t>(a)]
                                     ? t.axes[static_cast<size_t>(a)][0] + unit(random)
                                     : 3.0 * unit(random));
                // Coordinates of single-point axes are not read: f sees their knot.
                Vector seen = at;
                for (int a = 0; a < dims; ++a)
                    if (single[static_cast<size_t>(a)])
                        seen[static_cast<size_t>(a)] = t.axes[static_cast<size_t>(a)][0];
                EXPECT_NEAR(value(h, at), f(seen, -1, -1), tolerance(seen));
                Vector grad = allFirst(h, at), hess = allSecond(h, at);
                // Walks through the packed array in step with the pairs a <= b, row by row.
                int packed = 0;
                for (int a = 0; a < dims; ++a) {
                    // The spline doesn't vary along a single-point axis, so its derivative there
                    // is 0 even though the polynomial has a slope in that direction.
                    double want = single[static_cast<size_t>(a)] ? 0.0 : f(seen, a, -1);
                    EXPECT_NEAR(grad[static_cast<size_t>(a)], want, 10 * tolerance(seen))
                        << dims << " " << a;
                    EXPECT_NEAR(first(h, a + 1, at), want, 10 * tolerance(seen));
                    for (int b = a; b < dims; ++b, ++packed) {
                        // The diagonal must be set to 0 here. Given the same axis twice, f would
                        // leave out its factor once and return the first derivative instead.
                        bool zero = a == b || single[static_cast<size_t>(a)] ||
                                    single[static_cast<size_t>(b)];
                        double mixed = zero ? 0.0 : f(seen, a, b);
                        EXPECT_NEAR(hess[static_cast<size_t>(packed)], mixed, 10 * tolerance(seen))
                            << dims << " " << a << b;
                        EXPECT_NEAR(second(h, a + 1, b + 1, at), mixed, 10 * tolerance(seen));
                    }
                }
            }
        }
    }
}

TEST_F(NdSplineTest, LinearEndsExtendOrHold) {
    Table t{{{0, 1, 2}}, {0, 10, 0}};
    int extended = t.linear();
    // Only the spline created next gets the held ends. The one already made keeps extending, as
    // the checks below show.
    t.indicators = {2, 2};
    int held = t.linear();
    EXPECT_DOUBLE_EQ(value(extended, {3.0}), -10.0);
    // The first segment has slope 10 and starts at value 0, so one unit before it the extension
    // gives -10.
    EXPECT_DOUBLE_EQ(value(extended, {-1.0}), -10.0);
    // With indicator 2 the end value 0 stays in force beyond the knot, so both ways of asking for
    // the slope give 0 as well.
    EXPECT_DOUBLE_EQ(value(held, {3.0}), 0.0);
    EXPECT_DOUBLE_EQ(first(held, 1, {3.0}), 0.0);
    EXPECT_DOUBLE_EQ(allFirst(held, {3.0})[0], 0.0);
    EXPECT_DOUBLE_EQ(first(extended, 1, {3.0}), -10.0);
}

TEST_F(NdSplineTest, IntegralsOfAOneAxisSpline) {
    Table t{{{0, 1, 2}}, {0, 1, 1}};
    int extended = t.linear();
    t.indicators = {1, 2};
    int held = t.linear();
    EXPECT_DOUBLE_EQ(integral(extended, 1.0), 0.5);
    EXPECT_DOUBLE_EQ(integral(extended, 2.0), 1.5);
    // The last segment is flat at 1 and goes on so, which adds 1 to the 1.5 reached at the last
    // knot.
    EXPECT_DOUBLE_EQ(integral(extended, 3.0), 2.5);
    // Beyond an end that is held, the integral stops growing and keeps its value at the last knot.
    EXPECT_DOUBLE_EQ(integral(held, 3.0), 1.5);
    // On the extended first segment f(x) = x, and its integral from 0 back to -1 is +0.5.
    EXPECT_DOUBLE_EQ(integral(extended, -1.0), 0.5);
    // A grid that does not hold 0 integrates from 0 along its end segment.
    Table shifted{{{1, 2, 4}}, {1, 2, 0}};
    int h = shifted.linear();
    EXPECT_DOUBLE_EQ(integral(h, 1.0), 0.5);
    // The first segment is y = x and gives 0.5 up to knot 1. Then come two trapezoids: (1 + 2) / 2
    // up to 2, and (2 + 1) / 2 up to 3, where the falling segment has reached 1.
    EXPECT_DOUBLE_EQ(integral(h, 3.0), 0.5 + 1.5 + 1.5);
    Table step{{{0, 1, 2}}, {1, 2, 3}};
    int c = step.constant();
    EXPECT_DOUBLE_EQ(integral(c, 2.0), 4.0);
    EXPECT_DOUBLE_EQ(integral(c, 5.0), 4.0);
    kvntest::MessageCapture capture;
    Table plane{{{0, 1}, {0, 1}}, {0, 1, 2, 3}};
    int p = plane.linear();
    double r = 0.0, x[2] = {0.5, 0.5};
    // A refusal returns 0 and writes one message. The text compared at the end holds both refusals
    // in the order of the calls.
    EXPECT_EQ(splevali(&p, x, &r), 0);
    int cubic = t.cubic();
    EXPECT_EQ(splevali(&cubic, x, &r), 0);
    EXPECT_EQ(capture.err(), "\n\nCall to splevali with spline of dimension greater than 1.\n"
                             "\n\nCall to splevali for cubic spline.\n");
}

TEST_F(NdSplineTest, ConstantKind) {
    Table t{{{0, 1, 2, 3}}, {1, 2, 2, 3}};
    int h = t.constant();
    EXPECT_EQ(value(h, {-1.0}), 1.0);
    EXPECT_EQ(value(h, {1.5}), 2.0);
    // Between two knots the value of the lower one counts: 2 from the knot at 2, not 3 from the
    // knot at 3.
    EXPECT_EQ(value(h, {2.5}), 2.0);
    EXPECT_EQ(value(h, {7.0}), 3.0);
    // A value that no evaluation here could give, so that the check below shows the refused call
    // left the output alone.
    double r = 42.0, x = 0.5;
    int direction = 1, directions[2] = {1, 1};
    EXPECT_EQ(splevald(&h, &direction, &x, &r), 0);
    EXPECT_EQ(r, 42.0);
    // Unlike the first derivative, the second one is answered, with 0.
    EXPECT_EQ(splevald2(&h, directions, &x, &r), 1);
    EXPECT_EQ(r, 0.0);
    // Cyclic (the caller's 2): one period further gives the same step.
    Table wheel{{{0, 1, 2, 3}}, {5, 6, 7, 5}, {2, 2}};
    int c = wheel.constant();
    EXPECT_EQ(value(c, {1.5 + 3.0}), 6.0);
    // One period of 3 further on, -0.5 becomes 2.5, which lies on the step that starts at knot 2.
    EXPECT_EQ(value(c, {-0.5}), 7.0);
}

TEST_F(NdSplineTest, DescendingAxesAndSinglePointAxes) {
    Table t{{{3, 2, 1}}, {30, 20, 10}};
    // The knots and values are given from 3 down to 1, yet the table still reads as y = 10 x.
    int h = t.linear();
    EXPECT_DOUBLE_EQ(value(h, {1.5}), 15.0);
    // Counts 1, 4, 5: the stored axes are the given axes 1, 2, 0.
    Table cube{{{7.0}, {0, 1, 2, 3}, {0, 1, 2, 3, 4}}, {}};
    cube.fill([](const Vector& a) { return a[0] + 2.0 * a[1] - a[2] + a[1] * a[2]; });
    int c = cube.linear();
    // The first coordinate is far from the knot 7 and must have no effect: the expected value uses
    // 7.
    Vector at = {100.0, 1.5, 2.5};
    EXPECT_DOUBLE_EQ(value(c, at), 7.0 + 3.0 - 2.5 + 3.75);
    Vector g = allFirst(c, at);
    EXPECT_EQ(g[0], 0.0);
    EXPECT_DOUBLE_EQ(g[1], 2.0 + 2.5);
    EXPECT_DOUBLE_EQ(g[2], -1.0 + 1.5);
    kvntest::MessageCapture capture;
    // Axis indices count from 0 here. The single-point axis can't be marked, so of the three given
    // axes only 0 and 1 are accepted.
    int axis = 2, flag = 1;
    EXPECT_EQ(splxtime(&c, &axis, &flag), 0);
    EXPECT_EQ(capture.err(), "\n\nCall to splxtime with invalid axis index 2\n");
    // A 3-D table whose second axis has one point.
    Table middle{{{0, 1, 2}, {5.0}, {0, 1}}, {}};
    middle.fill([](const Vector& a) { return a[0] * a[2] + a[1]; });
    int m = middle.linear();
    Vector mg = allFirst(m, {0.5, 9.0, 0.5});
    EXPECT_EQ(mg[1], 0.0);
    Vector mh = allSecond(m, {0.5, 9.0, 0.5});
    // Packed (1,1) (1,2) (1,3) (2,2) (2,3) (3,3).
    const double want[6] = {0.0, 0.0, 1.0, 0.0, 0.0, 0.0};
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(mh[static_cast<size_t>(i)], want[i]) << i;
}

// Compaction is seen in the watch: a dropped knot is no change of interval.
TEST_F(NdSplineTest, OneAxisTablesDropPointsThatChangeNothing) {
    // The points at 0, 1 and 2 lie on one line, so knot 1 can go. Knot 2 stays because the slope
    // changes there.
    Table line{{{0, 1, 2, 3}}, {0, 1, 2, 5}};
    line.check = 1;
    // The value at knot 2 repeats the one at knot 1, so that knot starts no new step.
    Table steps{{{0, 1, 2, 3}}, {1, 2, 2, 3}};
    steps.check = 1;
    int l = line.linear(), s = steps.constant();
    kvntest::PhaseScript script;
    // The initialising call sets the intervals that the later check calls are compared with: the
    // first one of the line and the step of value 2.
    script.call(KVN_EVAL_INITIALISING, [&] { return value(l, {0.5}) + value(s, {1.5}); });
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_CHECK, [&] { return value(l, {1.5}); }), 1.5);
    EXPECT_EQ(script.call(KVN_EVAL_CHECK, [&] { return value(s, {2.5}); }), 2.0);
    EXPECT_TRUE(script.raised().empty());
    // Crosses knot 2, which was kept, and so raises the one event.
    script.call(KVN_EVAL_CHECK, [&] { return value(l, {2.5}); });
    EXPECT_EQ(script.raised().size(), 1u);
    // All-equal values on a cyclic axis leave two points, no longer cyclic.
    Table level{{{0, 1, 2, 3}}, {4, 4, 4, 4}, {3, 1}};
    int flat = level.linear();
    EXPECT_EQ(value(flat, {10.0}), 4.0);
}

TEST_F(NdSplineTest, WatchedIntervalsInLockedPhases) {
    Table plane{{{0, 1, 2}, {0, 1}}, {}};
    plane.fill([](const Vector& a) { return a[0] * a[0] + a[1]; });
    plane.check = 1;
    int h = plane.linear();
    kvntest::PhaseScript script;
    script.call(KVN_EVAL_INITIALISING, [&] { return value(h, {0.5, 0.5}); });
    // Across knot 1 the first cell goes on: x*x + y on it is x + y.
    double held = script.call(KVN_EVAL_CHECK, [&] { return value(h, {1.5, 0.5}); });
    EXPECT_DOUBLE_EQ(held, 2.0);
    ASSERT_EQ(script.raised().size(), 1u);
    EXPECT_EQ(script.raised()[0].flag, KVN_DISCON);
    script.clear();
    // A new initialising call moves the watch to the second cell, where x * x + y becomes 3x - 2 +
    // y. That gives 3.0 at x = 1.5 and 3.3 at 1.6, now without an event.
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_INITIALISING, [&] { return value(h, {1.5, 0.5}); }), 3.0);
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_CHECK, [&] { return value(h, {1.6, 0.5}); }), 3.3);
    EXPECT_TRUE(script.raised().empty());
}

TEST_F(NdSplineTest, ATimeAxisRegistersTheKnotAsATimeEvent) {
    Table t{{{0, 5, 10}}, {0, 1, 0}};
    t.check = 1;
    int h = t.linear();
    int axis = 0, flag = 1;
    // Marks the axis as time, so that crossing its knot is reported with the time of the knot and
    // not as an ordinary change.
    EXPECT_EQ(splxtime(&h, &axis, &flag), 1);
    kvntest::PhaseScript script(4.0, 4.0);
    script.call(KVN_EVAL_INITIALISING, [&] { return value(h, {4.0}); });
    script.setTime(6.0);
    script.call(KVN_EVAL_CHECK, [&] { return value(h, {6.0}); });
    ASSERT_EQ(script.raised().size(), 1u);
    EXPECT_EQ(script.raised()[0].flag, KVN_DISCON_TIME);
    // The event carries the knot between 4 and 6, not the time 6 at which the crossing was
    // noticed.
    EXPECT_EQ(script.raised()[0].eventTime, 5.0);
    // On a cyclic axis the flag is ignored: the crossing is an ordinary change.
    Table wheel{{{0, 5, 10}}, {0, 1, 0}, {3, 3}};
    wheel.check = 1;
    int w = wheel.linear();
    // The call still returns 1 on a cyclic axis, so the caller can't tell from it that the mark
    // has no effect.
    EXPECT_EQ(splxtime(&w, &axis, &flag), 1);
    script.clear();
    script.startStep(4.0);
    script.setTime(4.0);
    script.call(KVN_EVAL_INITIALISING, [&] { return value(w, {4.0}); });
    script.setTime(6.0);
    script.call(KVN_EVAL_CHECK, [&] { return value(w, {6.0}); });
    ASSERT_EQ(script.raised().size(), 1u);
    EXPECT_EQ(script.raised()[0].flag, KVN_DISCON);
}

TEST_F(NdSplineTest, CubicKindReportsOnlyFromSecondDerivatives) {
    Table t{{{0, 1, 2, 3}}, {0, 1, 0, 1}};
    t.check = 1;
    int h = t.cubic();
    kvntest::PhaseScript script;
    script.call(KVN_EVAL_INITIALISING, [&] { return second(h, 1, 1, {0.5}); });
    // The value and the slope of a cubic spline run smoothly through a knot, so crossing knot 1
    // here needs no event.
    script.call(KVN_EVAL_CHECK, [&] { return value(h, {1.5}) + first(h, 1, {1.5}); });
    EXPECT_TRUE(script.raised().empty());
    script.call(KVN_EVAL_INITIALISING, [&] { return second(h, 1, 1, {0.5}); });
    // The second derivative has a kink at the knots, so the same crossing raises an event when it
    // is what the caller asks for.
    script.call(KVN_EVAL_CHECK, [&] { return second(h, 1, 1, {1.5}); });
    EXPECT_EQ(script.raised().size(), 1u);
}

// A cubic is its own clamped spline; beyond the last knot mode 1 goes on with the end slope,
// mode 2 with the cubic itself.
TEST_F(NdSplineTest, OneAxisCubicEndsAndExtrapolation) {
    auto p = [](double x) { return 1.0 - x + 0.5 * x * x + 0.25 * x * x * x; };
    auto dp = [](double x) { return -1.0 + x + 0.75 * x * x; };
    auto d2p = [](double x) { return 1.0 + 1.5 * x; };
    Table t{{{-1, 0, 0.5, 2, 3}}, {}, {2, 2}};
    t.fill([&](const Vector& a) { return p(a[0]); });
    // With indicator 2 the slopes at both ends are prescribed. Taking them from p itself makes p
    // the only possible spline, so the checks can ask for near exact agreement.
    Vector slopes = {dp(-1.0), dp(3.0)};
    // The modes are set for each end: here the first end goes on as the cubic and only the last
    // one as a straight line.
    int linearEnd = t.cubic(slopes, {2, 1});
    int cubicEnd = t.cubic(slopes, {2, 2});
    for (double x : {-1.0, -0.3, 0.7, 2.9}) {
        EXPECT_NEAR(value(cubicEnd, {x}), p(x), 1e-12);
        EXPECT_NEAR(first(cubicEnd, 1, {x}), dp(x), 1e-12);
        EXPECT_NEAR(second(cubicEnd, 1, 1, {x}), d2p(x), 1e-12);
    }
    for (double x : {3.5, 5.0}) {
        EXPECT_NEAR(value(cubicEnd, {x}), p(x), 1e-11);
        EXPECT_NEAR(second(cubicEnd, 1, 1, {x}), d2p(x), 1e-11);
        // The tangent at the last knot has p(3) = 9.25 and slope 8.75, so at 3.5 the expected
        // value is 13.625.
        EXPECT_NEAR(value(linearEnd, {x}), p(3.0) + (x - 3.0) * dp(3.0), 1e-11);
        EXPECT_NEAR(first(linearEnd, 1, {x}), dp(3.0), 1e-11);
        EXPECT_EQ(second(linearEnd, 1, 1, {x}), 0.0);
    }
    // Before the first knot this spline has mode 2, so it still follows the cubic there.
    EXPECT_NEAR(value(linearEnd, {-2.0}), p(-2.0), 1e-11);
    // Cyclic: samples of a cosine, one period apart alike.
    Table wheel{{{}}, {}, {3, 3}};
    for (int i = 0; i <= 16; ++i) wheel.axes[0].push_back(i * M_PI / 8.0);
    wheel.fill([](const Vector& a) { return std::cos(a[0]); });
    // Cyclic ends must be identical, and the cosine at the rounded end of the period need not
    // match cos(0) to the last bit.
    wheel.values.back() = wheel.values.front();
    int w = wheel.cubic();
    // A cosine isn't a cubic, so the tolerances here allow for the interpolation error, unlike
    // those for p above.
    EXPECT_NEAR(value(w, {0.3}), std::cos(0.3), 2e-4);
    EXPECT_NEAR(value(w, {0.3 + 4.0 * M_PI}), value(w, {0.3}), 1e-12);
    EXPECT_NEAR(first(w, 1, {-0.3}), std::sin(0.3), 5e-3);
}

// Natural-end builds of x*y (with two single-point axes) and x*y*z reproduce them, also
// beyond the grid: continuing the end patches along every axis, or linearly along one.
TEST_F(NdSplineTest, CubicKindReproducesBilinearAndTrilinearData) {
    std::mt19937 random(43);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    Table plane{{{0, 0.5, 2, 3}, {4.0}, {-1, 0, 1.5}, {2.0}}, {}};
    plane.fill([](const Vector& a) { return a[0] * a[2]; });
    Table cube{{{0, 1, 2.5}, {-1, 0, 1, 3}, {0, 0.5, 1}}, {}};
    cube.fill([](const Vector& a) { return a[0] * a[1] * a[2]; });
    for (int mode : {1, 2}) {
        // Modes are passed for all four given axes, two each, although the two with a single point
        // are dropped.
        int p = plane.cubic({}, std::vector<int>(8, mode));
        int c = cube.cubic({}, std::vector<int>(6, mode));
        for (int sample = 0; sample < 20; ++sample) {
            // Linear extension along two axes at once drops their cross term.
            double wide = mode == 2 ? 2.0 : 1.0;
            Vector at = {4.0 * unit(random), unit(random), wide * unit(random), unit(random)};
            EXPECT_NEAR(value(p, at), at[0] * at[2], 1e-12);
            Vector g = allFirst(p, at);
            const double gw[4] = {at[2], 0.0, at[0], 0.0};
            for (int a = 0; a < 4; ++a) EXPECT_NEAR(g[static_cast<size_t>(a)], gw[a], 1e-12);
            Vector x = {1.5 * unit(random), wide * unit(random) * 1.5,
                        0.5 + wide * unit(random) * 0.5};
            EXPECT_NEAR(value(c, x), x[0] * x[1] * x[2], 1e-12);
            Vector gc = allFirst(c, x);
            EXPECT_NEAR(gc[0], x[1] * x[2], 1e-12);
            EXPECT_NEAR(gc[1], x[0] * x[2], 1e-12);
            EXPECT_NEAR(gc[2], x[0] * x[1], 1e-12);
        }
        Vector inside = {0.7, 0.2, 0.6};
        Vector hc = allSecond(c, inside);
        // Packed (1,1) (1,2) (1,3) (2,2) (2,3) (3,3).
        const double want[6] = {0.0, 0.6, 0.2, 0.0, 0.7, 0.0};
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(hc[static_cast<size_t>(i)], want[i], 1e-12);
        // The same entry asked for with the directions the other way round.
        EXPECT_NEAR(second(c, 3, 1, inside), 0.2, 1e-12);
    }
}

TEST_F(NdSplineTest, PointerVariantsMatchTheArrayForms) {
    Table plane{{{0, 1, 2}, {0, 1}}, {}};
    plane.fill([](const Vector& a) { return a[0] * a[0] + 3.0 * a[1] * a[0]; });
    int h = plane.linear();
    double x = 0.5, y = 0.25, r = 0.0;
    // These variants take one pointer per coordinate instead of an array, followed by the pointers
    // for the results.
    EXPECT_EQ(splevalv(&h, &x, &y, &r), 1);
    EXPECT_DOUBLE_EQ(r, value(h, {x, y}));
    int direction = 2;
    EXPECT_EQ(splevalvd(&h, &direction, &x, &y, &r), 1);
    EXPECT_DOUBLE_EQ(r, first(h, 2, {x, y}));
    int directions[2] = {2, 1};
    EXPECT_EQ(splevalvd2(&h, directions, &x, &y, &r), 1);
    // On the first cell the table is x + 3 x y, so its mixed derivative is 3.
    EXPECT_DOUBLE_EQ(r, 3.0);
    double gx = 0, gy = 0;
    EXPECT_EQ(splevalvalld(&h, &x, &y, &gx, &gy), 1);
    EXPECT_DOUBLE_EQ(gx, allFirst(h, {x, y})[0]);
    EXPECT_DOUBLE_EQ(gy, allFirst(h, {x, y})[1]);
    // The two that should become 0 start at 1, which shows that the call writes them.
    double hxx = 1, hxy = 0, hyy = 1;
    EXPECT_EQ(splevalvalld2(&h, &x, &y, &hxx, &hxy, &hyy), 1);
    EXPECT_EQ(hxx, 0.0);
    EXPECT_DOUBLE_EQ(hxy, 3.0);
    EXPECT_EQ(hyy, 0.0);
}

TEST_F(NdSplineTest, ReorderSetPointAndRangeStates) {
    Table plane{{{0, 1, 2}, {0, 1, 3}}, {}};
    plane.fill([](const Vector& a) { return a[0] * a[1] + 2.0 * a[0] - a[1]; });
    int l = plane.linear(), c = plane.cubic({}, std::vector<int>(4, 2));
    Vector at = {1.5, 2.0};
    int swap[2] = {1, 0};
    // The points and directions stay in the caller's order after a reorder, so value and slopes
    // must not change for either kind.
    for (int h : {l, c}) {
        double before = value(h, at);
        Vector g = allFirst(h, at);
        EXPECT_EQ(splreorder(&h, swap), 1);
        EXPECT_NEAR(value(h, at), before, 1e-12);
        EXPECT_NEAR(allFirst(h, at)[0], g[0], 1e-12);
        EXPECT_NEAR(first(h, 2, at), g[1], 1e-12);
    }
    // Indices in the stored order, now (y, x).
    int index[2] = {2, 1};
    double v = 10.0;
    EXPECT_EQ(splsetpt(&l, index, &v), 1);
    EXPECT_DOUBLE_EQ(value(l, {1.0, 3.0}), 10.0);
    Table line{{{0, 1, 2}}, {0, 1, 1}};
    int h = line.linear();
    EXPECT_DOUBLE_EQ(integral(h, 2.0), 1.5);
    int node = 2;
    v = 3.0;
    EXPECT_EQ(splsetpt(&h, &node, &v), 1);
    // Raising the last value from 1 to 3 turns the second trapezoid from 1 into 2, so the integral
    // must follow a changed point: 0.5 + 2.
    EXPECT_DOUBLE_EQ(integral(h, 2.0), 2.5);
    kvntest::MessageCapture capture;
    node = 3;
    EXPECT_EQ(splsetpt(&h, &node, &v), 0);
    EXPECT_EQ(splsetpt(&c, index, &v), 0);
    int notAPermutation[2] = {0, 0};
    EXPECT_EQ(splreorder(&l, notAPermutation), 0);
    EXPECT_EQ(capture.err(), "\n\nCall to splsetpt with invalid point index 3 on axis 1\n"
                             "\n\nCall to splsetpt for cubic spline.\n"
                             "\n\nCall to splreorder with an order that is no permutation.\n");
    kvntest::PhaseScript script;
    double inside = 1.0, outside = 5.0;
    EXPECT_EQ(script.call(KVN_EVAL_INITIALISING, [&] { return splextrapol(&h, &inside); }), 0);
    EXPECT_EQ(script.call(KVN_EVAL_INITIALISING, [&] { return splextrapol(&h, &outside); }), 1);
    // The same point outside the range is reported once; asked again, the answer is 0.
    EXPECT_EQ(script.call(KVN_EVAL_INITIALISING, [&] { return splextrapol(&h, &outside); }), 0);
}

// Every function that takes a handle refuses one out of range or freed, with its message,
// and the run goes on.
TEST_F(NdSplineTest, HandlesOutOfRangeOrFreedAreRefused) {
    Table line{{{0, 1, 2}}, {0, 1, 0}};
    struct Call {
        // Must be the exact function name, because the expected message is built from it.
        const char* name;
        std::function<int(int)> call;
    };
    double point[2] = {0.5, 0.5}, out[3];
    int one = 1, pair[2] = {1, 1}, index[1] = {0};
    const Call calls[] = {
        {"spleval", [&](int h) { return spleval(&h, point, out); }},
        {"splevalv", [&](int h) { return splevalv(&h, &point[0], out); }},
        {"splevald", [&](int h) { return splevald(&h, &one, point, out); }},
        {"splevalvd", [&](int h) { return splevalvd(&h, &one, &point[0], out); }},
        {"splevald2", [&](int h) { return splevald2(&h, pair, point, out); }},
        {"splevalvd2", [&](int h) { return splevalvd2(&h, pair, &point[0], out); }},
        {"splevalalld", [&](int h) { return splevalalld(&h, point, out); }},
        {"splevalvalld", [&](int h) { return splevalvalld(&h, &point[0], out); }},
        {"splevalalld2", [&](int h) { return splevalalld2(&h, point, out); }},
        {"splevalvalld2", [&](int h) { return splevalvalld2(&h, &point[0], out); }},
        {"splevali", [&](int h) { return splevali(&h, point, out); }},
        {"splfree", [&](int h) { return splfree(&h); }},
        {"splsetpt", [&](int h) { return splsetpt(&h, index, point); }},
        {"splxtime", [&](int h) { return splxtime(&h, &one, &one); }},
        {"splextrapol", [&](int h) { return splextrapol(&h, point); }},
    };
    for (const Call& c : calls) {
        for (bool freed : {false, true}) {
            // Each call gets a child process of its own, so its exit and its spline don't reach
            // the other cases. No spline is made here beforehand, which is why the child gets
            // handle 0, as the message for a freed one expects.
            auto run = kvntest::runInChild([&] {
                int h = line.linear();
                if (freed) splfree(&h);
                // Exit code 0 means that the call returned to its caller and refused the handle; 3
                // means that it accepted it.
                std::exit(c.call(freed ? h : 7) == 0 ? 0 : 3);
            });
            EXPECT_EQ(run.exitCode, 0) << c.name;
            EXPECT_EQ(run.err,
                      kvn::format("\n\nCall to %s with invalid index %d\n", c.name, freed ? 0 : 7))
                << c.name;
        }
    }
    kvntest::MessageCapture capture;
    // splreorder is tested apart from the table, as its message for a freed handle has another
    // wording.
    int h = line.linear();
    int bad = 9;
    EXPECT_EQ(splreorder(&bad, pair), 0);
    splfree(&h);
    EXPECT_EQ(splreorder(&h, pair), 0);
    int zero = 0, three[2] = {1, 3};
    // Both the handle and the direction are wrong here. The message names the index, so the handle
    // is checked first.
    EXPECT_EQ(splevald(&bad, &zero, point, out), 0);
    int live = line.linear();
    EXPECT_EQ(splevald(&live, &zero, point, out), 0);
    // The first direction is valid and the second, 3, goes beyond the only axis, so the message is
    // about the second alone.
    EXPECT_EQ(splevald2(&live, three, point, out), 0);
    EXPECT_EQ(capture.err(), "\n\nCall to splreorder with invalid index 9\n"
                             "\n\nThe spline 0 seems to be freed.\n"
                             "\n\nCall to splevald with invalid index 9\n"
                             "\n\nCall to splevald with invalid direction 0\n"
                             "\n\nCall to splevald2 with invalid second direction : 3\n");
}

} // namespace
