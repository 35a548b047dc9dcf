// Slopes, moments, bicubic and tricubic patches against polynomials they must reproduce,
// closed forms of periodic splines and dense solves.
#include "kvntest.h"
#include "kvnutils.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

using Vector = std::vector<double>;

Vector randomKnots(std::mt19937& random, int n, double start = -1.0) {
    std::uniform_real_distribution<double> width(0.3, 1.5);
    Vector x(static_cast<size_t>(n));
    x[0] = start;
    for (int i = 1; i < n; ++i) x[i] = x[i - 1] + width(random);
    return x;
}

// The floor of 1 turns this into an absolute error for small scales, so a wanted value of 0 causes
// no division by zero. An error of 1e-10 counts as 1e-10 at scale 0.5, but as 5e-13 at scale 200.
double relativeError(double got, double want, double scale) {
    return std::abs(got - want) / std::max(1.0, scale);
}

// Hermite cubic on one segment: second derivatives at its two ends.
struct EndCurvatures {
    double left, right;
};

// Differentiates the Hermite form twice, so h must not be 0. For t^3 on [0, 1] the input is y0 =
// 0, y1 = 1, d0 = 0, d1 = 3: the chord is 1, the left end gives 6 - 0 - 6 = 0 and the right end -6
// + 0 + 12 = 6, as 6t demands.
EndCurvatures hermiteCurvatures(double h, double y0, double y1, double d0, double d1) {
    double chord = (y1 - y0) / h;
    return {(6.0 * chord - 4.0 * d0 - 2.0 * d1) / h, (-6.0 * chord + 2.0 * d0 + 4.0 * d1) / h};
}

// Here d is input and output at once: for an end with code 2 the caller stores the slope in d[0]
// or d[n - 1] before solve, which then fills the rest. The length handed to the solver comes from
// x, so the object must have been constructed with that same n.
struct Slopes {
    Vector d;
    Vector w0, w1, w2, w3;
    explicit Slopes(int n) : d(n), w0(n), w1(n), w2(n), w3(n) {}
    void solve(const Vector& x, const Vector& y, int left, int right) {
        int n = static_cast<int>(x.size());
        SplineSlopes(x.data(), y.data(), d.data(), n, left, right, w0.data(), w1.data(), w2.data(),
                     w3.data(), 1);
    }
};

// The 64 x 64 map from tricubic coefficients to the corner quantities, straight from its
// definition.
Vector cornerMap() {
    // Rows run over 8 derivative groups of 8 corners each, columns over the powers as p + 4q +
    // 16r. Row 9 is the x-derivative at corner (1, 0, 0); its column 2 stands for x^2, so the
    // entry is 2 * 1 * 1 = 2.
    Vector map(64 * 64, 0.0);
    const int groups[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                              {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    auto power = [](int p, int order, double t) {
        // The constant needs its own branch: at t = 0 the general formula would give 0 times
        // pow(0, -1), which is not a number. The undifferentiated case relies on pow(0, 0) being
        // 1, so that constant terms survive at the corners with coordinate 0.
        if (order == 1) return p == 0 ? 0.0 : p * std::pow(t, p - 1);
        return std::pow(t, p);
    };
    for (int row = 0; row < 64; ++row) {
        int group = row / 8, corner = row % 8;
        for (int column = 0; column < 64; ++column) {
            int p[3] = {column % 4, (column / 4) % 4, column / 16};
            double entry = 1.0;
            // Bit a of the corner number is its coordinate on axis a, so corner 5 is (1, 0, 1).
            // The product works because a monomial's mixed derivative is the product of its
            // derivatives along the single axes.
            for (int a = 0; a < 3; ++a) entry *= power(p[a], groups[group][a], (corner >> a) & 1);
            map[static_cast<size_t>(row * 64 + column)] = entry;
        }
    }
    return map;
}

TEST(TriCubicMatrix, InvertsTheCornerMap) {
    const int* m = TriCubicMatrix();
    Vector map = cornerMap();
    int nonZero = 0;
    // Both limits follow from the one-dimensional Hermite inverse, with rows (1, 0, 0, 0), (0, 0,
    // 1, 0), (-3, 3, -2, -1) and (2, -2, 1, 1). It has 10 non-zero entries, the largest of size 3;
    // the product over three axes therefore has 10^3 = 1000 non-zero entries, none larger than 3^3
    // = 27.
    for (int i = 0; i < 64 * 64; ++i) {
        nonZero += m[i] != 0;
        EXPECT_LE(std::abs(m[i]), 27);
    }
    EXPECT_EQ(nonZero, 1000);
    for (int r = 0; r < 64; ++r) {
        for (int c = 0; c < 64; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 64; ++k)
                sum += m[r * 64 + k] * map[static_cast<size_t>(k * 64 + c)];
            // Exact comparison is right here: both matrices hold small integers, so the sums in
            // double carry no rounding. The assertion stops at the first wrong entry instead of
            // reporting up to 4096 of them.
            ASSERT_EQ(sum, r == c ? 1.0 : 0.0) << r << " " << c;
        }
    }
}

// The solutions satisfy the systems they solve (residuals of a dense product).
TEST(SolveTridiag, SymmetricAndCyclicSolutionsSatisfyTheirSystems) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int n : {1, 2, 3, 4, 9}) {
        Vector diag(n), off(n), border(n, 0.0), rhs(n);
        for (int i = 0; i < n; ++i) {
            // Diagonal entries of at least 3 against at most two neighbours of size 1 or less make
            // the symmetric matrix strictly diagonally dominant, so it can be solved for each n,
            // down to the single equation of n = 1.
            diag[i] = 4.0 + unit(random);
            off[i] = unit(random);
            rhs[i] = 5.0 * unit(random);
        }
        for (int i = 0; i + 1 < n; ++i) border[i] = unit(random);
        Vector sym(n * n, 0.0), cyc(n * n, 0.0);
        auto at = [n](Vector& m, int r, int c) -> double& { return m[r * n + c]; };
        for (int i = 0; i < n; ++i) {
            at(sym, i, i) = diag[i];
            if (i + 1 < n) at(sym, i, i + 1) = at(sym, i + 1, i) = off[i];
            at(cyc, i, i) = diag[i];
            // The cyclic matrix is tridiagonal only in its first n - 1 rows and columns; its last
            // row and column come from border. That is why off stops one entry earlier than in the
            // symmetric matrix: with n = 3 only off[0] is used, and border[1] couples rows 1 and
            // 2.
            if (i + 2 < n) at(cyc, i, i + 1) = at(cyc, i + 1, i) = off[i];
            if (i + 1 < n) at(cyc, i, n - 1) = at(cyc, n - 1, i) = border[i];
        }
        // Multiplies the dense matrix by the solution, which sits in every third place, and
        // compares with the untouched rhs. This checks the solvers without a second solver to
        // trust.
        auto expectSolves = [&](Vector& m, const Vector& strided) {
            for (int r = 0; r < n; ++r) {
                double sum = 0.0;
                for (int c = 0; c < n; ++c) sum += at(m, r, c) * strided[3 * c];
                EXPECT_NEAR(sum, rhs[r], 1e-12) << n << " " << r;
            }
        };
        // Strided right-hand sides, the places between left alone.
        Vector strided(3 * n, 99.0);
        for (int i = 0; i < n; ++i) strided[3 * i] = rhs[i];
        // The solver gets a copy of the diagonal, so that the second solve starts from the
        // original values whatever the first one leaves behind. The right-hand side is likewise
        // refilled below, because the solution has replaced it in place.
        Vector d = diag;
        SolveSymTridiag(d.data(), off.data(), strided.data(), n, 3);
        expectSolves(sym, strided);
        for (int i = 0; i + 1 < n; ++i) EXPECT_EQ(strided[3 * i + 1], 99.0);
        for (int i = 0; i < n; ++i) strided[3 * i] = rhs[i];
        d = diag;
        Vector b = border;
        SolveCyclicTridiag(d.data(), off.data(), b.data(), strided.data(), n, 3);
        expectSolves(cyc, strided);
    }
}

// A cubic is its own clamped spline: given its end slopes, every slope is exact.
TEST(SplineSlopes, ClampedEndsReproduceACubic) {
    std::mt19937 random(3);
    for (int n : {2, 3, 4, 11}) {
        Vector x = randomKnots(random, n);
        auto f = [](double t) { return 0.5 - t + 2.0 * t * t - 0.75 * t * t * t; };
        auto df = [](double t) { return -1.0 + 4.0 * t - 2.25 * t * t; };
        Vector y(n);
        for (int i = 0; i < n; ++i) y[i] = f(x[i]);
        Slopes s(n);
        // The end slopes have to be in d before the solve, as code 2 reads them from there. With n
        // = 2 both slopes are given and no interior one is left to find, so that case checks that
        // they come through unharmed.
        s.d[0] = df(x[0]);
        s.d[n - 1] = df(x[n - 1]);
        s.solve(x, y, 2, 2);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(s.d[i], df(x[i]), 1e-12) << n << " " << i;
    }
}

// Every code gives a C2 spline: matching second derivatives at the interior knots, zero at a
// natural end, the given slope at a clamped end, and across the joint of a periodic line.
TEST(SplineSlopes, EveryEndCodeGivesACurvatureContinuousSpline) {
    struct Case {
        int left, right, n;
    };
    // The cases with 3 on the left vary the right code over 1, 2 and 3, yet all are held to the
    // same periodic checks. The two-point cases have no interior knot and exercise the end
    // conditions alone.
    const Case cases[] = {{1, 1, 5}, {1, 2, 6}, {2, 1, 4}, {2, 2, 7}, {3, 1, 3},
                          {3, 2, 4}, {3, 3, 8}, {2, 1, 2}, {1, 2, 2}};
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(-2.0, 2.0);
    for (const Case& c : cases) {
        Vector x = randomKnots(random, c.n);
        Vector y(c.n);
        for (double& v : y) v = unit(random);
        // A periodic line must close: its last value has to repeat the first, which random data
        // would not do by themselves.
        if (c.left == 3) y[c.n - 1] = y[0];
        Slopes s(c.n);
        // Both slopes are drawn even where the codes do not use them. For the case {3, 2, 4} the
        // right one is stored in d as well, and the periodic result must overwrite it with the
        // slope of the first knot.
        double givenLeft = unit(random), givenRight = unit(random);
        if (c.left == 2) s.d[0] = givenLeft;
        if (c.right == 2) s.d[c.n - 1] = givenRight;
        s.solve(x, y, c.left, c.right);
        std::vector<EndCurvatures> k;
        for (int i = 0; i + 1 < c.n; ++i)
            k.push_back(hermiteCurvatures(x[i + 1] - x[i], y[i], y[i + 1], s.d[i], s.d[i + 1]));
        // Neighbouring segments share the value and slope at their common knot, so the first
        // derivative is continuous by construction and only the second needs checking. Segment i -
        // 1 ends at the knot where segment i begins.
        for (int i = 1; i + 1 < c.n; ++i) EXPECT_NEAR(k[i - 1].right, k[i].left, 1e-10);
        if (c.left == 1) {
            EXPECT_NEAR(k.front().left, 0.0, 1e-10);
        }
        if (c.left == 2) {
            EXPECT_EQ(s.d[0], givenLeft);
        }
        if (c.left == 3) {
            EXPECT_EQ(s.d[c.n - 1], s.d[0]);
            EXPECT_NEAR(k.back().right, k.front().left, 1e-10);
            // Skips the checks of the right end, whose code does not describe a periodic line:
            // with right code 1 the curvature there need not be 0, and with 2 the given slope is
            // not kept.
            continue;
        }
        if (c.right == 1) {
            EXPECT_NEAR(k.back().right, 0.0, 1e-10);
        }
        if (c.right == 2) {
            EXPECT_EQ(s.d[c.n - 1], givenRight);
        }
    }
}

// Not-a-knot ends need no end data and reproduce any cubic on non-uniform knots: one end or
// both, and on three points the parabola through them.
TEST(SplineSlopes, NotAKnotEndsReproduceACubic) {
    std::mt19937 random(5);
    auto f = [](double t) { return 0.5 - t + 2.0 * t * t - 0.75 * t * t * t; };
    auto df = [](double t) { return -1.0 + 4.0 * t - 2.25 * t * t; };
    struct Case {
        int left, right, n;
    };
    // Each case carries just enough data to fix a cubic: four points with two free ends, or three
    // points and one given slope. Fewer data could not tell the cubic from others through the same
    // points.
    for (const Case& c : {Case{0, 0, 4}, Case{0, 0, 9}, Case{0, 2, 5}, Case{2, 0, 6}, Case{0, 2, 3},
                          Case{2, 0, 3}}) {
        Vector x = randomKnots(random, c.n);
        Vector y(c.n);
        for (int i = 0; i < c.n; ++i) y[i] = f(x[i]);
        Slopes s(c.n);
        if (c.left == 2) s.d[0] = df(x[0]);
        if (c.right == 2) s.d[c.n - 1] = df(x[c.n - 1]);
        s.solve(x, y, c.left, c.right);
        for (int i = 0; i < c.n; ++i)
            EXPECT_NEAR(s.d[i], df(x[i]), 1e-10) << c.left << c.right << c.n << " " << i;
    }
    Vector x = randomKnots(random, 3);
    auto g = [](double t) { return 3.0 - 2.0 * t + 0.5 * t * t; };
    Vector y = {g(x[0]), g(x[1]), g(x[2])};
    Slopes s(3);
    s.solve(x, y, 0, 0);
    // The derivative of g is -2 + t. Three values alone cannot determine a cubic, so a parabola
    // serves as the reference here.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.d[i], -2.0 + x[i], 1e-12) << i;
}

TEST(SplineSlopes, TwoPointsWithoutGivenSlopeGiveTheChord) {
    Vector x = {1.0, 3.0}, y = {2.0, 7.0};
    Slopes s(2);
    s.solve(x, y, 1, 1);
    // The chord is (7 - 2) / (3 - 1) = 2.5. All the numbers involved are exact in binary, which
    // allows the comparison without a tolerance.
    EXPECT_EQ(s.d[0], 2.5);
    EXPECT_EQ(s.d[1], 2.5);
}

// Uniform periodic samples of cos: d_i = -3 sin(theta) sin(theta i) / (h (2 + cos(theta))).
TEST(SplineSlopes, PeriodicSamplesOfACosine) {
    int n = 9;
    // Nine samples span eight intervals and one full turn, so theta is a quarter of pi. At i = 2
    // the closed form gives about -1.5672, while the cosine itself has slope -1.5708: the test
    // expects the spline's slope and not that of the sampled function.
    double h = 0.5, theta = 2.0 * M_PI / (n - 1);
    Vector x(n), y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = 1.0 + i * h;
        y[i] = std::cos(theta * i);
    }
    // The computed cosine of a rounded full turn may differ from 1 in its last digits; the copy
    // makes the two end values identical.
    y[n - 1] = y[0];
    Slopes s(n);
    s.solve(x, y, 3, 1);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(s.d[i],
                    -3.0 * std::sin(theta) * std::sin(theta * i) / (h * (2.0 + std::cos(theta))),
                    1e-12);
}

// The caller fills x, y, both indicators and both ends, with y as long as x; build then sizes m
// and writes one second derivative per knot. The grid only borrows pointers to these members and
// lives no longer than the call.
struct Moments {
    Vector x, y, m;
    int indicators[2];
    double ends[2];
    void build() {
        m.assign(x.size(), 0.0);
        // A line is passed as a grid whose other two axes have one point and no knots.
        kvn::CubicGrid grid{
            {static_cast<int>(x.size()), 1, 1}, {x.data(), nullptr, nullptr}, y.data(), indicators};
        kvn::SplineMoments1d(grid, ends, m.data());
    }
};

TEST(SplineMoments1d, NaturalThreePoints) {
    Moments s{{0, 1, 2}, {0, 1, 0}, {}, {1, 1}, {0, 0}};
    s.build();
    EXPECT_DOUBLE_EQ(s.m[0], 0.0);
    // With unit widths and zero moments at the ends the interior equation is 4 M = 6 (-1 - 1), so
    // M = -3. At 0.5 the chord value 0.5 is raised by (0.125 - 0.5) * -3 / 6 = 0.1875 to 0.6875,
    // and the second derivative is half of -3.
    EXPECT_DOUBLE_EQ(s.m[1], -3.0);
    EXPECT_DOUBLE_EQ(s.m[2], 0.0);
    EXPECT_DOUBLE_EQ(kvn::CubicSegmentValue(s.x.data(), s.y.data(), s.m.data(), 0, 0.5), 0.6875);
    EXPECT_DOUBLE_EQ(kvn::CubicSegmentSecond(s.x.data(), s.m.data(), 0, 0.5), -1.5);
}

TEST(SplineMoments1d, ClampedEndsReproduceACubicAndCyclicEndsACosine) {
    auto f = [](double t) { return 1.0 + t - t * t + 0.5 * t * t * t; };
    auto df = [](double t) { return 1.0 - 2.0 * t + 1.5 * t * t; };
    auto d2f = [](double t) { return -2.0 + 3.0 * t; };
    std::mt19937 random(5);
    Moments s;
    s.x = randomKnots(random, 6);
    for (double t : s.x) s.y.push_back(f(t));
    s.indicators[0] = s.indicators[1] = 2;
    s.ends[0] = df(s.x.front());
    s.ends[1] = df(s.x.back());
    s.build();
    for (size_t i = 0; i < s.x.size(); ++i) EXPECT_NEAR(s.m[i], d2f(s.x[i]), 1e-12);
    // The knots start at -1 and end at 6.5 at the latest, so 9.0 lies outside segment 2 and
    // outside the whole grid. Since all segments belong to the same cubic, the continued segment
    // must still give its slope, 1 - 18 + 121.5 = 104.5.
    EXPECT_NEAR(kvn::CubicSegmentSlope(s.x.data(), s.y.data(), s.m.data(), 2, 9.0), df(9.0), 1e-10);

    // Uniform periodic samples: M_i = 6 (cos(theta) - 1) cos(theta i) / (h^2 (2 + cos(theta))).
    int n = 9;
    double h = 0.25, theta = 2.0 * M_PI / (n - 1);
    Moments c;
    for (int i = 0; i < n; ++i) {
        c.x.push_back(i * h);
        c.y.push_back(std::cos(theta * i));
    }
    c.y[n - 1] = c.y[0];
    c.indicators[0] = 3;
    c.indicators[1] = 1;
    c.build();
    // This is the moment at i = 0, about -10.39, where the cosine itself has second derivative
    // -9.87. The tolerance below is scaled by it because the moments grow with 1 / h^2.
    double scale = 6.0 * (std::cos(theta) - 1.0) / (h * h * (2.0 + std::cos(theta)));
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(c.m[i], scale * std::cos(theta * i), 1e-9 * std::abs(scale));
}

// A random polynomial of degree 3 per axis, with its derivatives.
struct Polynomial {
    int dims;
    Vector c; // c[p + 4q + 16r]
    double operator()(const double* at, const int* orders) const {
        double sum = 0.0;
        // In two dimensions r stays 0, so only the first 16 coefficients count, and the loop over
        // the axes below never reads at[2] or orders[2].
        for (int r = 0; r < (dims == 3 ? 4 : 1); ++r)
            for (int q = 0; q < 4; ++q)
                for (int p = 0; p < 4; ++p) {
                    int powers[3] = {p, q, r};
                    double term = c[p + 4 * q + 16 * r];
                    for (int a = 0; a < dims; ++a) {
                        int k = powers[a], o = orders[a];
                        // Differentiating x^k more than k times leaves nothing; leaving early also
                        // avoids a negative exponent, which would be infinite at 0. Otherwise the
                        // factor is k (k - 1) ... over o terms: for k = 3 and o = 2 it is 6, times
                        // x.
                        if (k < o) {
                            term = 0.0;
                            break;
                        }
                        double factor = 1.0;
                        for (int j = 0; j < o; ++j) factor *= k - j;
                        term *= factor * std::pow(at[a], k - o);
                    }
                    sum += term;
                }
        return sum;
    }
};

Polynomial randomPolynomial(std::mt19937& random, int dims) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    Polynomial p{dims, Vector(64, 0.0)};
    for (int i = 0; i < (dims == 3 ? 64 : 16); ++i) p.c[i] = unit(random);
    return p;
}

// The grid, its sampled values and derivatives, and coefficient blocks.
struct Sampled {
    // Points are numbered with x running fastest. In two dimensions counts[2] remains 1, so the
    // same formulas serve both cases. The derivative tables must keep the order noted beside them,
    // because the coefficient builders receive them by position.
    int dims;
    int counts[3] = {1, 1, 1};
    Vector knots[3];
    Vector f;
    std::vector<Vector> derivatives; // 2-D: fx, fy, fxy; 3-D: fx, fy, fz, fxy, fxz, fyz, fxyz
    Vector blocks;

    size_t points() const { return static_cast<size_t>(counts[0] * counts[1] * counts[2]); }
    // Inverts i + counts[0] * (j + counts[1] * k). With counts 4, 3, 3 the flat index 17 gives i =
    // 1, j = 4 % 3 = 1 and k = 17 / 12 = 1. Only the first dims entries of at are written.
    void point(size_t flat, double* at) const {
        int i = static_cast<int>(flat) % counts[0];
        int j = (static_cast<int>(flat) / counts[0]) % counts[1];
        int k = static_cast<int>(flat) / (counts[0] * counts[1]);
        int index[3] = {i, j, k};
        for (int a = 0; a < dims; ++a) at[a] = knots[a][index[a]];
    }
};

Sampled sample(std::mt19937& random, int dims, const int* counts,
               const std::function<double(const double*, const int*)>& g) {
    Sampled s;
    s.dims = dims;
    for (int a = 0; a < dims; ++a) {
        s.counts[a] = counts[a];
        s.knots[a] = randomKnots(random, counts[a], -0.7 * (a + 1));
    }
    const int orders2[3][3] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const int orders3[7][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0},
                               {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    size_t n = s.points();
    s.f.resize(n);
    s.derivatives.assign(dims == 3 ? 7 : 3, Vector(n));
    for (size_t flat = 0; flat < n; ++flat) {
        // In two dimensions at[2] stays unset here, so a g meant for two axes must not read it.
        double at[3];
        s.point(flat, at);
        int zero[3] = {0, 0, 0};
        s.f[flat] = g(at, zero);
        for (size_t d = 0; d < s.derivatives.size(); ++d)
            s.derivatives[d][flat] = g(at, dims == 3 ? orders3[d] : orders2[d]);
    }
    // There is one block for each grid point, not for each cell: a cell finds its block under the
    // number of its lower corner, and the blocks of the last points on an axis are never looked
    // up.
    s.blocks.assign(n * KVN_CUBIC_BLOCK, 0.0);
    return s;
}

// The patch at a point of the cell whose lower corner is index.
kvn::PatchValues patchAt(const Sampled& s, const int* index, const double* at) {
    // The index must name a cell, so each entry stays below the point count minus 1; nothing here
    // checks it. The two kinds of patch take different coordinates: the 2-D one the distance from
    // the lower corner, the 3-D one the fraction of the cell together with the cell widths.
    int flat = index[0] + s.counts[0] * (index[1] + s.counts[1] * (s.dims == 3 ? index[2] : 0));
    const double* block = s.blocks.data() + static_cast<size_t>(flat) * KVN_CUBIC_BLOCK;
    if (s.dims == 2)
        return kvn::BiCubicPatch(block, at[0] - s.knots[0][index[0]], at[1] - s.knots[1][index[1]]);
    double t[3], h[3];
    for (int a = 0; a < 3; ++a) {
        h[a] = s.knots[a][index[a] + 1] - s.knots[a][index[a]];
        t[a] = (at[a] - s.knots[a][index[a]]) / h[a];
    }
    return kvn::TriCubicPatch(block, t, h);
}

// Uses the derivatives stored by sample, so no spline is solved and an error must lie in the
// coefficients or the patch evaluation. The spline tests instead let the library find the
// derivatives itself.
void buildCoefficients(Sampled& s) {
    if (s.dims == 2) {
        BiCubicCoefficients(s.knots[0].data(), s.knots[1].data(), s.f.data(), s.counts[0],
                            s.counts[1], s.derivatives[0].data(), s.derivatives[1].data(),
                            s.derivatives[2].data(), s.blocks.data());
        return;
    }
    const double* knots[3] = {s.knots[0].data(), s.knots[1].data(), s.knots[2].data()};
    const double* d[7];
    for (int i = 0; i < 7; ++i) d[i] = s.derivatives[i].data();
    TriCubicCoefficients(knots, s.counts, s.f.data(), d, s.blocks.data());
}

// Random points of every cell: value, first and second derivatives against g.
void expectPatchesReproduce(std::mt19937& random, const Sampled& s,
                            const std::function<double(const double*, const int*)>& g,
                            double tolerance) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The single layer in the third direction lets the triple loop serve 2-D grids too, with k
    // fixed at 0.
    int cells[3] = {s.counts[0] - 1, s.counts[1] - 1, s.dims == 3 ? s.counts[2] - 1 : 1};
    for (int k = 0; k < cells[2]; ++k)
        for (int j = 0; j < cells[1]; ++j)
            for (int i = 0; i < cells[0]; ++i) {
                int index[3] = {i, j, k};
                double at[3];
                for (int a = 0; a < s.dims; ++a)
                    at[a] = s.knots[a][index[a]] +
                            unit(random) * (s.knots[a][index[a] + 1] - s.knots[a][index[a]]);
                kvn::PatchValues p = patchAt(s, index, at);
                int orders[3] = {0, 0, 0};
                double want = g(at, orders);
                EXPECT_LE(relativeError(p.value, want, std::abs(want)), tolerance);
                int packed = 0;
                for (int a = 0; a < s.dims; ++a) {
                    orders[a] = 1;
                    want = g(at, orders);
                    EXPECT_LE(relativeError(p.first[a], want, std::abs(want)), tolerance) << a;
                    orders[a] = 0;
                    for (int b = a; b < s.dims; ++b) {
                        // For a mixed derivative this sets two orders to 1; for a == b the same
                        // axis is raised twice and reaches 2. The packed order is thus xx, xy, yy
                        // in the plane and xx, xy, xz, yy, yz, zz in space, and both orders are
                        // cleared before the next pair.
                        ++orders[a];
                        ++orders[b];
                        want = g(at, orders);
                        EXPECT_LE(relativeError(p.second[packed], want, std::abs(want)), tolerance)
                            << a << b;
                        ++packed;
                        orders[a] = orders[b] = 0;
                    }
                }
            }
}

TEST(CubicCoefficients, ExactCornerDataReproduceRandomPolynomials) {
    std::mt19937 random(17);
    // The corner data match the number of coefficients: 4 corners with 4 quantities give 16, and 8
    // corners with 8 give 64. A polynomial of degree 3 per axis is therefore reproduced exactly,
    // up to rounding.
    for (int dims : {2, 3}) {
        for (int trial = 0; trial < 3; ++trial) {
            Polynomial poly = randomPolynomial(random, dims);
            auto g = [&](const double* at, const int* orders) { return poly(at, orders); };
            int counts[3] = {4, 3, 3};
            Sampled s = sample(random, dims, counts, g);
            buildCoefficients(s);
            expectPatchesReproduce(random, s, g, 1e-12);
        }
    }
}

// The natural-end build of x*y: c0 = x_i y_j, c1 = y_j, c4 = x_i, c5 = 1, nothing else.
TEST(BiCubicSpline, BilinearDataGiveBilinearBlocks) {
    std::mt19937 random(23);
    int counts[2] = {5, 4};
    auto g = [](const double* at, const int* o) {
        double x = o[0] ? 1.0 : at[0], y = o[1] ? 1.0 : at[1];
        return (o[0] > 1 || o[1] > 1) ? 0.0 : x * y;
    };
    Sampled s = sample(random, 2, counts, g);
    // Fresh arrays go to the build, not the exact derivatives that sample has stored, so the
    // splines have to find them. Natural ends cost no accuracy, because x*y has no second
    // derivative along either axis.
    Vector fx(s.points()), fy(s.points()), fxy(s.points());
    int indicators[4] = {1, 1, 1, 1};
    double ends[4] = {0, 0, 0, 0};
    BiCubicSpline(s.knots[0].data(), s.knots[1].data(), s.f.data(), 5, 4, s.blocks.data(),
                  fx.data(), fy.data(), fxy.data(), indicators, ends);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i) {
            const double* c = &s.blocks[static_cast<size_t>(i + 5 * j) * KVN_CUBIC_BLOCK];
            double xi = s.knots[0][i], yj = s.knots[1][j];
            for (int p = 0; p < 16; ++p) {
                // Expanding (xi + u)(yj + v) gives xi yj + yj u + xi v + u v. For xi = 2 and yj =
                // 3 the coefficients 0, 1, 4 and 5 are 6, 3, 2 and 1, with u and v measured in the
                // units of the knots.
                double want = p == 0 ? xi * yj : p == 1 ? yj : p == 4 ? xi : p == 5 ? 1.0 : 0.0;
                EXPECT_NEAR(c[p], want, 1e-12) << i << " " << j << " " << p;
            }
        }
    expectPatchesReproduce(random, s, g, 1e-12);
}

// x*y*z: the blocks of the tricubic build are those of the trilinear polynomial.
TEST(TriCubicSpline, TrilinearDataGiveTrilinearBlocks) {
    std::mt19937 random(29);
    int counts[3] = {4, 3, 5};
    auto g = [](const double* at, const int* o) {
        double v = 1.0;
        for (int a = 0; a < 3; ++a) {
            if (o[a] > 1) return 0.0;
            v *= o[a] ? 1.0 : at[a];
        }
        return v;
    };
    Sampled s = sample(random, 3, counts, g);
    std::vector<Vector> work(7, Vector(s.points()));
    double* d[7];
    for (int i = 0; i < 7; ++i) d[i] = work[i].data();
    int indicators[6] = {1, 1, 1, 1, 1, 1};
    double ends[6] = {};
    kvn::CubicGrid grid{{4, 3, 5},
                        {s.knots[0].data(), s.knots[1].data(), s.knots[2].data()},
                        s.f.data(),
                        indicators};
    kvn::TriCubicSpline(grid, ends, d, s.blocks.data());
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i) {
                const double* a = &s.blocks[static_cast<size_t>(i + 4 * (j + 3 * k)) * 64];
                double x = s.knots[0][i], y = s.knots[1][j], z = s.knots[2][k];
                double hx = s.knots[0][i + 1] - x, hy = s.knots[1][j + 1] - y,
                       hz = s.knots[2][k + 1] - z;
                // The tricubic block is written in fractions of the cell, so each linear factor
                // carries a width: (x + hx t)(y + hy u)(z + hz v). With x = 2, y = 3, z = 5 and hx
                // = 0.5, entry 0 is 30 and entry 1 is 7.5. Entry 21 = 1 + 4 + 16 is the product of
                // all three widths.
                Vector want(64, 0.0);
                want[0] = x * y * z;
                want[1] = hx * y * z;
                want[4] = x * hy * z;
                want[16] = x * y * hz;
                want[5] = hx * hy * z;
                want[17] = hx * y * hz;
                want[20] = x * hy * hz;
                want[21] = hx * hy * hz;
                for (int r = 0; r < 64; ++r) EXPECT_NEAR(a[r], want[r], 1e-12) << r;
            }
    expectPatchesReproduce(random, s, g, 1e-12);
}

// Random data: every patch meets the table at its corners, and neighbouring patches agree
// in value and gradient on the faces they share.
TEST(CubicSpline, FullBuildsAreExactAtNodesAndSmoothAcrossFaces) {
    std::mt19937 random(31);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    struct Case {
        int dims;
        int counts[3];
        int indicators[6];
    };
    const Case cases[] = {{2, {5, 4, 1}, {1, 2, 2, 1, 0, 0}},
                          {2, {2, 6, 1}, {2, 2, 3, 1, 0, 0}},
                          {3, {4, 3, 4}, {1, 1, 2, 2, 3, 1}},
                          {3, {3, 4, 2}, {3, 1, 1, 2, 1, 1}}};
    for (const Case& c : cases) {
        Sampled s;
        s.dims = c.dims;
        for (int a = 0; a < c.dims; ++a) {
            s.counts[a] = c.counts[a];
            s.knots[a] = randomKnots(random, c.counts[a]);
        }
        s.f.resize(s.points());
        for (double& v : s.f) v = unit(random);
        // Periodic axes need equal end values on every line.
        for (int a = 0; a < c.dims; ++a) {
            if (c.indicators[2 * a] != 3) continue;
            // The stride is the distance between neighbours along axis a. With counts 3, 4, 2 and
            // a periodic x axis, flat index 5 has index 2, the last on its line, and takes the
            // value at 5 - 2 = 3, the first.
            int stride = a == 0 ? 1 : a == 1 ? s.counts[0] : s.counts[0] * s.counts[1];
            for (size_t flat = 0; flat < s.points(); ++flat) {
                int index = static_cast<int>(flat) / stride % s.counts[a];
                if (index == s.counts[a] - 1)
                    s.f[flat] = s.f[flat - static_cast<size_t>((s.counts[a] - 1) * stride)];
            }
        }
        double ends[6];
        for (double& e : ends) e = unit(random);
        s.blocks.assign(s.points() * KVN_CUBIC_BLOCK, 0.0);
        std::vector<Vector> work(7, Vector(s.points()));
        double* d[7];
        for (int i = 0; i < 7; ++i) d[i] = work[i].data();
        if (c.dims == 2) {
            BiCubicSpline(s.knots[0].data(), s.knots[1].data(), s.f.data(), s.counts[0],
                          s.counts[1], s.blocks.data(), d[0], d[1], d[2], c.indicators, ends);
        } else {
            kvn::CubicGrid grid{{s.counts[0], s.counts[1], s.counts[2]},
                                {s.knots[0].data(), s.knots[1].data(), s.knots[2].data()},
                                s.f.data(),
                                c.indicators};
            kvn::TriCubicSpline(grid, ends, d, s.blocks.data());
        }
        int cells[3] = {s.counts[0] - 1, s.counts[1] - 1, c.dims == 3 ? s.counts[2] - 1 : 1};
        for (int k = 0; k < cells[2]; ++k)
            for (int j = 0; j < cells[1]; ++j)
                for (int i = 0; i < cells[0]; ++i) {
                    int index[3] = {i, j, k};
                    // Bit a of the corner number moves the node one step along axis a, giving 4
                    // corners in the plane and 8 in space. Random data have no polynomial to
                    // compare with, so the table values at the nodes are the reference.
                    for (int corner = 0; corner < (1 << c.dims); ++corner) {
                        double at[3];
                        int node[3] = {i, j, k};
                        for (int a = 0; a < c.dims; ++a) {
                            node[a] += (corner >> a) & 1;
                            at[a] = s.knots[a][node[a]];
                        }
                        size_t flat = static_cast<size_t>(
                            node[0] +
                            s.counts[0] * (node[1] + s.counts[1] * (c.dims == 3 ? node[2] : 0)));
                        EXPECT_NEAR(patchAt(s, index, at).value, s.f[flat], 1e-12);
                    }
                    // The face to the next cell along each axis.
                    for (int a = 0; a < c.dims; ++a) {
                        // The last cell on an axis has no neighbour beyond it.
                        if (index[a] + 1 >= cells[a]) continue;
                        int next[3] = {i, j, k};
                        ++next[a];
                        double at[3];
                        for (int b = 0; b < c.dims; ++b) {
                            double lo = s.knots[b][index[b]], hi = s.knots[b][index[b] + 1];
                            // Factors between 0.1 and 0.9 keep the point away from the edges of
                            // the face. The coordinate on axis a must be overwritten after this
                            // loop, so that the point lies exactly on the shared knot: the far end
                            // of this cell and the near end of the next.
                            at[b] = lo + (hi - lo) * (0.5 + 0.4 * unit(random));
                        }
                        at[a] = s.knots[a][next[a]];
                        kvn::PatchValues below = patchAt(s, index, at),
                                         above = patchAt(s, next, at);
                        EXPECT_NEAR(below.value, above.value, 1e-11);
                        // The case b == a checks the slope across the face, which needs the
                        // derivative tables to agree on both sides; the other directions follow
                        // the face itself.
                        for (int b = 0; b < c.dims; ++b)
                            EXPECT_NEAR(below.first[b], above.first[b], 1e-10) << a << b;
                    }
                }
    }
}

} // namespace
