/*
 * Checks the vector kernels, the dense and banded LU routines, the condition estimate and the
 * machine epsilon against plain loops, hand-worked values or systems built backwards from a chosen
 * solution. The solve tests draw a matrix and x, form b by plain multiplication, factor a copy of
 * the matrix and let the solver overwrite b, which must then agree with x. Matrices are stored by
 * columns, while pivot indices and a nonzero info count from 1. The generators have fixed seeds,
 * so a failure can be repeated.
 */
#include "kvntest.h"
#include "kvnutils.h"
#include "sparsetest.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

double naiveDot(const std::vector<double>& x, const std::vector<double>& y) {
    double sum = 0.0;
    for (size_t i = 0; i < x.size(); ++i) sum += x[i] * y[i];
    return sum;
}

// Column-major n x n matrix times x.
std::vector<double> times(const std::vector<double>& a, int n, const std::vector<double>& x) {
    std::vector<double> b(n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) b[i] += a[i + j * n] * x[j];
    return b;
}

// Loops over the length of a, so b must be at least as long.
double largestDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0.0;
    for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

std::vector<double> hilbert(int n) {
    std::vector<double> a(n * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) a[i + j * n] = 1.0 / (i + j + 1);
    return a;
}

// Positions count from 1, and 0 means there was nothing to search. With increment 2 and n = 3 the
// elements seen of {1, 9, 2, 0, 4} are 1, 2 and 4, so the answer is 3, counted in strides.
// Comparisons with NaN are false, so a leading NaN keeps its place as the largest and a later one
// is passed over.
TEST(Idamax, FirstOfTheLargestMagnitudes) {
    struct Case {
        std::vector<double> x;
        int n, inc, expected;
    } cases[] = {
        {{1, -3, 3, 2}, 4, 1, 2},   {{5}, 1, 1, 1},
        {{1, 2}, 0, 1, 0},          {{1, 2}, -1, 1, 0},
        {{1, 9, 2, 0, 4}, 3, 2, 3}, {{0, 0, 0}, 3, 1, 1},
        {{nan, 1, 2}, 3, 1, 1},     {{1, nan, 2}, 3, 1, 3},
        {{1, 2}, 2, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(idamax(&c.n, c.x.data(), &c.inc), c.expected) << c.x.size() << " " << c.inc;
}

TEST(VectorRoutines, UnrolledLoopsMatchPlainLoopsForEveryRemainder) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-2, 2);
    const int one = 1;
    // Lengths from 0 to 12 cover empty vectors, vectors shorter than an unrolled block and the
    // various leftovers after whole blocks.
    for (int n = 0; n <= 12; ++n) {
        std::vector<double> x(n), y(n);
        for (auto& v : x) v = value(random);
        for (auto& v : y) v = value(random);
        // Exact equality is intended: the unrolled sum must round just as the left-to-right loop
        // does, so a reordered summation could fail here.
        EXPECT_EQ(ddot(&n, x.data(), &one, y.data(), &one), naiveDot(x, y)) << n;
        double a = 0.75;
        std::vector<double> expected = y;
        for (int i = 0; i < n; ++i) expected[i] = y[i] + a * x[i];
        daxpy(&n, &a, x.data(), &one, y.data(), &one);
        EXPECT_EQ(y, expected) << n;
        for (int i = 0; i < n; ++i) expected[i] = a * x[i];
        dscal(&n, &a, x.data(), &one);
        EXPECT_EQ(x, expected) << n;
        // By now x holds the values scaled by dscal, and the reference sum is taken from those.
        double sum = 0.0;
        for (double v : x) sum += std::fabs(v);
        EXPECT_EQ(dasum(n, x.data()), sum) << n;
    }
}

TEST(VectorRoutines, StridesWalkAsPublished) {
    std::vector<double> x = {1, 2, 3, 4, 5, 6}, y = {10, 20, 30};
    int n = 3, two = 2, one = 1, minusOne = -1;
    EXPECT_EQ(ddot(&n, x.data(), &two, y.data(), &one), 1 * 10 + 3 * 20 + 5 * 30);
    // A negative stride starts from the far end of the vector.
    EXPECT_EQ(ddot(&n, x.data(), &one, y.data(), &minusOne), 1 * 30 + 2 * 20 + 3 * 10);
    double a = 2;
    // x is read as 1, 3, 5 while y is filled from its last element back, so 30 gains 2 * 1 and 10
    // gains 2 * 5.
    daxpy(&n, &a, x.data(), &two, y.data(), &minusOne);
    EXPECT_EQ(y, (std::vector<double>{10 + 2 * 5, 20 + 2 * 3, 30 + 2 * 1}));
    dscal(&n, &a, x.data(), &two);
    EXPECT_EQ(x, (std::vector<double>{2, 2, 6, 4, 10, 6}));
    // A negative stride makes dscal do nothing, unlike ddot and daxpy, which walk backwards.
    dscal(&n, &a, x.data(), &minusOne);
    EXPECT_EQ(x, (std::vector<double>{2, 2, 6, 4, 10, 6}));
}

TEST(VectorRoutines, ShortcutsLeaveTheVectorAlone) {
    int n = 3, one = 1;
    // The NaN shows whether x is used at all: 0 * NaN is NaN, so a daxpy that multiplied by zero
    // instead of returning early would spoil y[0].
    std::vector<double> x = {nan, 1, 2}, y = {1, 2, 3};
    double zero = 0, unit = 1;
    daxpy(&n, &zero, x.data(), &one, y.data(), &one);
    EXPECT_EQ(y, (std::vector<double>{1, 2, 3}));
    dscal(&n, &unit, y.data(), &one);
    EXPECT_EQ(y, (std::vector<double>{1, 2, 3}));
    int none = 0;
    double two = 2;
    dscal(&none, &two, y.data(), &one);
    daxpy(&none, &two, x.data(), &one, y.data(), &one);
    EXPECT_EQ(y, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(ddot(&none, x.data(), &one, y.data(), &one), 0.0);
    EXPECT_EQ(dasum(0, x.data()), 0.0);
}

TEST(DenseLU, SolvesRandomSystems) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> value(-1, 1);
    for (int n : {1, 2, 3, 7, 20, 51}) {
        std::vector<double> a(n * n), x(n);
        for (auto& v : a) v = value(random);
        for (auto& v : x) v = value(random);
        // dgefa overwrites its matrix with the factors, so b is formed from a and only the copy is
        // factored.
        std::vector<double> b = times(a, n, x), lu = a;
        std::vector<int> ipvt(n);
        int info = -1;
        dgefa(lu.data(), &n, ipvt.data(), &info);
        // Stops the test on a zero pivot, since dgesl divides by the pivots.
        ASSERT_EQ(info, 0) << n;
        EXPECT_EQ(ipvt[n - 1], n);
        dgesl(lu.data(), &n, ipvt.data(), b.data());
        EXPECT_LT(largestDifference(b, x), 1e-10) << n;
    }
}

TEST(DenseLU, ZeroColumnIsReportedAndTheRestIsFactored) {
    // The first column is zero; elimination carries on with the second.
    int n = 3;
    // In column 2 the larger of 2 and 4 is the pivot, so rows 2 and 3 swap and the multiplier is
    // stored negated, -2/4 = -0.5. Column 3 becomes 3, 5, 1 and its last entry 1 - 0.5 * 5 = -1.5.
    std::vector<double> a = {0, 0, 0, 1, 2, 4, 3, 1, 5};
    std::vector<int> ipvt(n);
    int info = 0;
    dgefa(a.data(), &n, ipvt.data(), &info);
    EXPECT_EQ(info, 1);
    EXPECT_EQ(ipvt, (std::vector<int>{1, 3, 3}));
    EXPECT_EQ(a, (std::vector<double>{0, 0, 0, 1, 4, -0.5, 3, 5, -1.5}));

    // The last pivot has no elimination step of its own, so a zero there needs a separate check.
    std::vector<double> lastZero = {1, 0, 0, 0};
    n = 2;
    dgefa(lastZero.data(), &n, ipvt.data(), &info);
    EXPECT_EQ(info, 2);
}

TEST(DenseLU, ConditionOfTheHilbertMatrix) {
    const int n = 4;
    std::vector<double> a = hilbert(n), z(n);
    std::vector<int> ipvt(n);
    double rcond = 0;
    int info = -1;
    dgeco(a.data(), n, ipvt.data(), &rcond, z.data(), &info);
    EXPECT_EQ(info, 0);
    ASSERT_GT(rcond, 0.0);
    // 28375 is the condition number of this matrix in the 1-norm. The estimate need only be within
    // a factor of ten.
    EXPECT_GT(1.0 / rcond, 28375.0 / 10);
    EXPECT_LT(1.0 / rcond, 28375.0 * 10);
    // The estimated norm of the inverse is a lower bound, so rcond is never below the truth.
    EXPECT_GE(rcond, 1.0 / 28375.0 * (1 - 1e-12));
}

// In these cases info is 1 when rcond is tiny but nonzero and 2 when it is exactly 0. For {1, 0,
// 0, 1e-20} the norm is 1 and that of the inverse 1e20, which gives rcond near 1e-20.
TEST(DenseLU, ConditionEstimateOfOrthogonalAndNearlySingularMatrices) {
    struct Case {
        std::vector<double> a;
        int info;
        double rcondAtLeast, rcondAtMost;
    } cases[] = {
        {{1, 0, 0, 1}, 0, 1.0, 1.0},
        {{0, 1, 1, 0}, 0, 1.0 - 1e-15, 1.0 + 1e-15},
        // Far below the unit roundoff although no pivot is zero.
        {{1, 0, 0, 1e-20}, 1, 1e-21, 1e-19},
        {{1, 2, 2, 4}, 2, 0.0, 0.0},
        {{0, 0, 0, 0}, 2, 0.0, 0.0},
    };
    for (auto& c : cases) {
        std::vector<double> z(2);
        std::vector<int> ipvt(2);
        double rcond = -1;
        int info = -1;
        dgeco(c.a.data(), 2, ipvt.data(), &rcond, z.data(), &info);
        EXPECT_EQ(info, c.info);
        EXPECT_GE(rcond, c.rcondAtLeast);
        EXPECT_LE(rcond, c.rcondAtMost);
    }
}

// Band storage of a dense matrix with ml lower and mu upper diagonals.
std::vector<double> toBand(const std::vector<double>& a, int n, int ml, int mu, int lda) {
    std::vector<double> abd(lda * n, 0.0);
    // The diagonal lands in row ml + mu, counted from 0, and the first ml rows stay zero to take
    // the fill-in from row swaps. With ml = mu = 1 the diagonal is row 2 and row 0 is spare.
    const int m = ml + mu + 1;
    for (int j = 0; j < n; ++j)
        for (int i = std::max(0, j - mu); i <= std::min(n - 1, j + ml); ++i)
            abd[(i - j + m - 1) + j * lda] = a[i + j * n];
    return abd;
}

TEST(BandedLU, SolvesBothTheSystemAndItsTranspose) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> value(-1, 1);
    // The shapes include a purely diagonal matrix, bands on one side only and a band as wide as
    // the full matrix.
    struct Case {
        int n, ml, mu;
    } cases[] = {{1, 0, 0}, {6, 0, 2}, {12, 2, 3}, {9, 3, 0}, {5, 4, 4}, {30, 1, 1}};
    for (const auto& c : cases) {
        const int n = c.n, lda = 2 * c.ml + c.mu + 1;
        std::vector<double> a(n * n, 0.0), x(n);
        for (int j = 0; j < n; ++j)
            for (int i = std::max(0, j - c.mu); i <= std::min(n - 1, j + c.ml); ++i)
                a[i + j * n] = value(random);
        for (auto& v : x) v = value(random);
        std::vector<double> abd = toBand(a, n, c.ml, c.mu, lda);
        std::vector<int> ipvt(n);
        int info = -1;
        dgbfa(abd.data(), &lda, &n, &c.ml, &c.mu, ipvt.data(), &info);
        ASSERT_EQ(info, 0) << n;

        std::vector<double> b = times(a, n, x);
        int job = 0;
        dgbsl(abd.data(), &lda, &n, &c.ml, &c.mu, ipvt.data(), b.data(), &job);
        EXPECT_LT(largestDifference(b, x), 1e-9) << n << " " << c.ml << " " << c.mu;

        // The dense transpose serves only to form the right-hand side; job 1 solves with the same
        // factors as job 0.
        std::vector<double> transposed(n * n);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) transposed[j + i * n] = a[i + j * n];
        b = times(transposed, n, x);
        job = 1;
        dgbsl(abd.data(), &lda, &n, &c.ml, &c.mu, ipvt.data(), b.data(), &job);
        EXPECT_LT(largestDifference(b, x), 1e-9) << n << " " << c.ml << " " << c.mu;
    }
}

TEST(BandedLU, ZeroPivotIsReported) {
    int n = 3, ml = 1, mu = 1, lda = 4;
    // Tridiagonal with an all-zero first column.
    std::vector<double> a = {0, 0, 0, 1, 2, 1, 0, 1, 2};
    std::vector<double> abd = toBand(a, n, ml, mu, lda);
    std::vector<int> ipvt(n);
    int info = 0;
    // Later columns still have nonzero pivots, 2 and 1.5, so info keeps the index of the first.
    dgbfa(abd.data(), &lda, &n, &ml, &mu, ipvt.data(), &info);
    EXPECT_EQ(info, 1);
}

TEST(BandedLU, ABandThatDoesNotFitItsStorageEndsTheRun) {
    kvntest::expectFatal({{"lda below 2 ml + mu + 1",
                           [] {
                               // Three rows would hold the band itself, but not the extra ml rows
                               // for fill-in, so at least four are needed.
                               int n = 4, ml = 1, mu = 1, lda = 3, info = 0;
                               std::vector<double> abd(lda * n, 1.0);
                               std::vector<int> ipvt(n);
                               dgbfa(abd.data(), &lda, &n, &ml, &mu, ipvt.data(), &info);
                           },
                           "\n\nCall to dgbfa with invalid band: ml=1 mu=1 lda=3\n"
                           "Terminating program\n\n"}});
}

TEST(MachineEpsilon, DmachepsIsTwoToTheMinus52) {
    EXPECT_EQ(dmacheps(), std::ldexp(1.0, -52));
    EXPECT_EQ(dmacheps(), 2.220446049250313e-16);
}

} // namespace
