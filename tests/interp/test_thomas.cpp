// The tridiagonal and periodic tridiagonal solvers against dense LU solves.
#include "kvntest.h"
#include "kvnutils.h"

#include <cmath>
#include <random>
#include <vector>

namespace {

using Vector = std::vector<double>;

// Solves the dense column-major n x n system.
Vector denseSolve(Vector matrix, Vector rhs) {
    int n = static_cast<int>(rhs.size());
    std::vector<int> pivots(static_cast<size_t>(n));
    int info = 0;
    // The factors overwrite the matrix and the solution overwrites the right-hand side, which is
    // why both arguments are taken by value.
    dgefa(matrix.data(), &n, pivots.data(), &info);
    EXPECT_EQ(info, 0);
    dgesl(matrix.data(), &n, pivots.data(), rhs.data());
    return rhs;
}

// Row i reads a[i] u[i-1] + b[i] u[i] + c[i] u[i+1] = r[i], so a[0] and c[n-1] have no unknown of
// their own.
struct System {
    Vector a, b, c, r;
};

System randomSystem(std::mt19937& random, int n, double dominance) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    System s{Vector(n), Vector(n), Vector(n), Vector(n)};
    for (int i = 0; i < n; ++i) {
        s.a[i] = unit(random);
        s.c[i] = unit(random);
        // The off-diagonal entries add up to at most 2 in size, so a dominance above 2 keeps
        // elimination without pivoting stable. The diagonal takes either sign.
        s.b[i] = (dominance + std::abs(unit(random))) * (unit(random) < 0 ? -1 : 1);
        s.r[i] = 10 * unit(random);
    }
    return s;
}

Vector tridiagonal(const System& s, bool periodic) {
    size_t n = s.b.size();
    Vector m(n * n, 0.0);
    auto at = [&](size_t row, size_t column) -> double& { return m[column * n + row]; };
    for (size_t i = 0; i < n; ++i) {
        at(i, i) += s.b[i];
        if (i > 0) at(i, i - 1) += s.a[i];
        if (i + 1 < n) at(i, i + 1) += s.c[i];
    }
    if (periodic) {
        // The corners couple row 0 to unknown n-2 and the last row to unknown 1, not to each
        // other, because the first and last points of a period are the same point. For n = 3 both
        // land in column 1, on entries already filled, hence the additions.
        at(0, n - 2) += s.c[n - 2];
        at(n - 1, 1) += s.a[1];
    }
    return m;
}

TEST(Thomas, SmallSystem) {
    int n = 3;
    // With all unknowns 1 the rows give 2 + 1 = 3, 1 + 2 + 1 = 4 and 1 + 2 = 3.
    double a[] = {0, 1, 1}, b[] = {2, 2, 2}, c[] = {1, 1, 0}, r[] = {3, 4, 3}, u[3];
    thomas(&n, a, b, c, r, u);
    for (double v : u) EXPECT_DOUBLE_EQ(v, 1.0);
}

TEST(Thomas, AgreesWithDenseSolve) {
    std::mt19937 random(3);
    // Sizes 1 and 2 have no interior row, so they try the end rows alone.
    for (int n : {1, 2, 3, 7, 40}) {
        for (int trial = 0; trial < 10; ++trial) {
            System s = randomSystem(random, n, 2.5);
            Vector expected = denseSolve(tridiagonal(s, false), s.r);
            Vector u(static_cast<size_t>(n));
            thomas(&n, s.a.data(), s.b.data(), s.c.data(), s.r.data(), u.data());
            for (int i = 0; i < n; ++i) EXPECT_NEAR(u[i], expected[i], 1e-12) << n << " " << i;
        }
    }
}

TEST(Thomas, PeriodicSystemsAgreeWithDenseSolve) {
    std::mt19937 random(5);
    for (int n : {3, 4, 9, 30}) {
        for (int trial = 0; trial < 10; ++trial) {
            System s = randomSystem(random, n, 4.0);
            Vector expected = denseSolve(tridiagonal(s, true), s.r);
            // Start values of the corner terms: the couplings times a rough guess.
            System in = s;
            in.a[0] = s.c[n - 2] * 0.5;
            in.c[n - 1] = s.a[1] * -0.5;
            // The solver must leave all four inputs as they were, since a caller may use them
            // again.
            System copy = in;
            Vector u(static_cast<size_t>(n));
            modthomas(&n, in.a.data(), in.b.data(), in.c.data(), in.r.data(), u.data());
            for (int i = 0; i < n; ++i) EXPECT_NEAR(u[i], expected[i], 1e-10) << n << " " << i;
            EXPECT_EQ(in.a, copy.a);
            EXPECT_EQ(in.b, copy.b);
            EXPECT_EQ(in.c, copy.c);
            EXPECT_EQ(in.r, copy.r);
        }
    }
}

// The moment equations of a cyclic cubic spline on equal spacings: diagonal 4h, both
// neighbours h, and rows 0 and n-1 coupled through the corners.
TEST(Thomas, CyclicSplineMoments) {
    int n = 8;
    double h = 0.5;
    System s{Vector(n, h), Vector(n, 4 * h), Vector(n, h), Vector(n)};
    for (int i = 0; i < n; ++i) s.r[i] = std::sin(i * 0.7);
    // The first and last rows describe the same point, so their right-hand sides must agree.
    s.r[n - 1] = s.r[0];
    Vector expected = denseSolve(tridiagonal(s, true), s.r);
    // Here the corner terms start from zero instead of from a guess.
    s.a[0] = 0;
    s.c[n - 1] = 0;
    Vector u(static_cast<size_t>(n));
    modthomas(&n, s.a.data(), s.b.data(), s.c.data(), s.r.data(), u.data());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(u[i], expected[i], 1e-12) << i;
}

} // namespace
