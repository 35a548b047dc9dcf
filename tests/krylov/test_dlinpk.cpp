/*
 * Checks elementary vector routines, dense and banded LU solvers, the unit roundoff and the
 * message settings, all called through pointers to their arguments. The vector routines are
 * compared with plain reference loops, bit for bit where the order of operations is fixed and
 * within a tolerance for the norm. The LU tests build a right-hand side from a known solution,
 * factorise, and hand the overwritten matrix and its pivots to the solve. The message settings are
 * process-wide state, so their test puts the original values back.
 */
#include "kvntest.h"
#include "kvnutils.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// Element positions of a strided vector in the order the published routines walk them.
std::vector<int> walk(int n, int inc) {
    std::vector<int> positions;
    // A negative stride starts at the far end: n = 4 and inc = -1 give positions 3, 2, 1, 0.
    const int start = inc < 0 ? (1 - n) * inc : 0;
    for (int i = 0; i < n; ++i) positions.push_back(start + i * inc);
    return positions;
}

// Values that round differently when summed in another order.
std::vector<double> sample(int length, double seed) {
    std::vector<double> v(length);
    for (int i = 0; i < length; ++i) v[i] = std::sin(seed + 1.7 * i) * std::pow(10.0, i % 5);
    return v;
}

// Smallest array that holds n strided elements, such as 17 for n = 9 and stride 2. An empty vector
// still gets one element, so that there is something to hand over and compare.
int storage(int n, int inc) {
    return n == 0 ? 1 : 1 + (n - 1) * std::abs(inc);
}

const int kStrides[] = {1, 2, -1};

TEST(LevelOne, UnrolledLoopsAgreeWithPlainLoops) {
    // Starts at the empty vector and goes far enough to run leftover elements alone as well as
    // together with an unrolled block.
    for (int n = 0; n <= 9; ++n) {
        for (int incx : kStrides) {
            for (int incy : kStrides) {
                SCOPED_TRACE(testing::Message()
                             << "n " << n << " incx " << incx << " incy " << incy);
                const auto x = sample(storage(n, incx), 0.3);
                const auto y0 = sample(storage(n, incy), 1.1);
                const auto px = walk(n, incx), py = walk(n, incy);
                const double a = 0.7310585786300049;

                auto y = y0, expected = y0;
                for (int i = 0; i < n; ++i) expected[py[i]] += a * x[px[i]];
                daxpy_(&n, &a, x.data(), &incx, y.data(), &incy);
                // Whole arrays are compared, so a write into the gaps between strided elements
                // fails too.
                EXPECT_EQ(y, expected);

                y = y0;
                expected = y0;
                for (int i = 0; i < n; ++i) expected[py[i]] = x[px[i]];
                dcopy_(&n, x.data(), &incx, y.data(), &incy);
                EXPECT_EQ(y, expected);

                double dot = 0.0;
                for (int i = 0; i < n; ++i) dot += x[px[i]] * y0[py[i]];
                // Exact equality requires the products to be added in the order of the plain loop;
                // separate partial sums would round differently.
                EXPECT_EQ(ddot_(&n, x.data(), &incx, y0.data(), &incy), dot);
            }
            SCOPED_TRACE(testing::Message() << "n " << n << " incx " << incx);
            auto x = sample(storage(n, incx), 0.9);
            auto expected = x;
            const double a = -1.3;
            // A stride below 1 scales nothing, as published.
            if (incx > 0)
                for (int p : walk(n, incx)) expected[p] *= a;
            dscal_(&n, &a, x.data(), &incx);
            EXPECT_EQ(x, expected);
        }
    }
}

TEST(LevelOne, AxpyWithZeroFactorLeavesYUntouched) {
    // Zero times NaN is NaN, so y stays as it was only if the routine returns without computing a
    // * x.
    std::vector<double> x = {nan, 1.0, nan}, y = {1.0, 2.0, 3.0};
    const int n = 3, one = 1;
    const double zero = 0.0;
    daxpy_(&n, &zero, x.data(), &one, y.data(), &one);
    EXPECT_EQ(y, (std::vector<double>{1.0, 2.0, 3.0}));
}

TEST(LevelOne, IndexOfLargestMagnitude) {
    struct Case {
        std::vector<double> x;
        // The result counts elements from 1, not array positions: in {5, 9, -7, 9, 7} with stride
        // 2 the -7 is element 2. Zero means that there was nothing to search.
        int n, inc, expected;
    } cases[] = {
        {{1, -3, 3, 2}, 4, 1, 2},    // equal magnitudes: the first
        {{5, 9, -7, 9, 7}, 3, 2, 2}, // elements 5, -7, 7
        {{1, 2}, 0, 1, 0},           // nothing to search
        {{4}, 1, 1, 1},              // a single element
        {{1, 2, 3}, 3, 0, 0},        // no valid stride
        {{0, 0, 0, -1e-300}, 4, 1, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(idamax_(&c.n, c.x.data(), &c.inc), c.expected) << c.n << " " << c.inc;
}

// The Euclidean norm summed pairwise through hypot: accurate at every magnitude.
double referenceNorm(const std::vector<double>& x, int n, int inc) {
    double norm = 0.0;
    for (int i = 0; i < n; ++i) norm = std::hypot(norm, x[i * inc]);
    return norm;
}

// Squaring 1e200 overflows and squaring 1e-200 gives zero, so a plain root of the sum of squares
// fails on these inputs.
TEST(LevelOne, NormWithoutOverflowOrUnderflow) {
    struct Case {
        const char* name;
        std::vector<double> x;
        int inc;
    } cases[] = {
        {"huge pair", {1e200, 1e200}, 1},
        {"tiny values", {1e-200, -2e-200, 3e-200}, 1},
        {"three four", {3, 4}, 1},
        {"every phase", {0, 0, 1e-12, -2e-12, 1.0, 2.0, 1e19, 3.0, 1e-30}, 1},
        {"small then huge", {1e-15, 5e300, 1e-15, 5e300}, 1},
        {"strided", {3, 99, 4, 99, 12}, 2},
        {"all zero", {0, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        // Rounds up so that a last element without a gap behind it counts: 5 values with stride 2
        // give (5 + 1) / 2 = 3 elements, namely 3, 4, 12 with norm 13.
        const int n = static_cast<int>((c.x.size() + c.inc - 1) / c.inc);
        const double expected = referenceNorm(c.x, n, c.inc);
        // The tolerance is relative, so for the all-zero vector it is 0 and the result must be
        // exactly zero.
        EXPECT_NEAR(dnrm2_(&n, c.x.data(), &c.inc), expected, 1e-15 * expected) << c.name;
    }
    const double pair[] = {1e200, 1e200};
    const int two = 2, one = 1, zero = 0;
    EXPECT_NEAR(dnrm2_(&two, pair, &one), 1.4142135623730951e200, 1e185);
    EXPECT_EQ(dnrm2_(&zero, pair, &one), 0.0);
    // A zero stride yields 0, the same as an empty vector.
    EXPECT_EQ(dnrm2_(&two, pair, &zero), 0.0);
    const double tiny[] = {1e-200, 1e-200};
    EXPECT_GT(dnrm2_(&two, tiny, &one), 0.0);
}

TEST(UnitRoundoff, IsTwoToTheMinus52WhateverTheArgument) {
    for (int i : {0, 1, 4, -7}) EXPECT_EQ(d1mach_(&i), 2.220446049250313e-16);
    // 1 + 2^-53 lies halfway between two doubles and rounds to the even one, 1.0. A sum kept in a
    // wider register would come out above 1.
    const double a = 1.0, b = 0x1p-53;
    double c = 0.0;
    dumsum_(&a, &b, &c);
    EXPECT_EQ(c, 1.0);
}

// b = A x or A' x for a matrix given by its elements.
template <typename Element>
std::vector<double> product(int n, Element a, const double* x, bool transposed) {
    std::vector<double> b(n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) b[i] += (transposed ? a(j, i) : a(i, j)) * x[j];
    return b;
}

// A 4 x 4 system with a zero leading element, so that the factorisation must pivot, stored
// with a leading dimension larger than the order.
struct DenseSystem {
    static constexpr int n = 4, lda = 6;
    const double rows[n][n] = {{0, 2, 1, -1}, {4, 1, -2, 3}, {-3, 5, 1, 2}, {1, -1, 6, 2}};
    const double x[n] = {1, -2, 3, 0.5};

    std::vector<double> stored() const {
        // Column by column, with lda - n = 2 spare rows under each column. They are marked with 99
        // to show any write outside the matrix.
        std::vector<double> a(lda * n, 99.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) a[i + j * lda] = rows[i][j];
        return a;
    }
    std::vector<double> product(bool transposed) const {
        // The leading :: is needed because the member of the same name hides the free function.
        return ::product(
            n, [this](int i, int j) { return rows[i][j]; }, x, transposed);
    }
};

TEST(DenseLu, SolvesTheSystemAndItsTranspose) {
    DenseSystem s;
    for (int job : {0, 1}) {
        // A fresh copy for each job, since the factorisation overwrites the matrix with its
        // factors.
        auto a = s.stored();
        std::vector<int> ipvt(s.n);
        int info = -1;
        dgefa_(a.data(), &s.lda, &s.n, ipvt.data(), &info);
        EXPECT_EQ(info, 0);
        // Pivots are row numbers from 1. The last step has no rows left to choose from, so it
        // names itself.
        EXPECT_EQ(ipvt[s.n - 1], s.n);
        EXPECT_EQ(ipvt[0], 2); // the largest of 0, 4, -3, 1
        // A non-zero job solves with the transpose, so the right-hand side is formed with the
        // transpose too.
        auto b = s.product(job != 0);
        dgesl_(a.data(), &s.lda, &s.n, ipvt.data(), b.data(), &job);
        for (int i = 0; i < s.n; ++i) EXPECT_NEAR(b[i], s.x[i], 1e-14) << "job " << job;
        for (int k = s.n; k < s.lda; ++k) EXPECT_EQ(a[k], 99.0); // rows past n untouched
    }
}

TEST(DenseLu, SingularMatrixReportsTheLastZeroPivot) {
    // Columns 1 and 3 are zero: the factorisation goes on past column 1.
    std::vector<double> a = {0, 0, 0, 1, 2, 3, 0, 0, 0};
    const int n = 3;
    std::vector<int> ipvt(n);
    int info = 0;
    dgefa_(a.data(), &n, &n, ipvt.data(), &info);
    // The zero pivot of column 1 is noted first, step 2 finds the pivot 3, and the zero in the
    // last column then replaces the code 1 by 3. The caller learns of the last zero pivot, not the
    // first.
    EXPECT_EQ(info, 3);
    EXPECT_EQ(ipvt[2], 3);
}

// A banded matrix (two sub-diagonals, one super-diagonal) with small diagonal entries, so
// that pivoting reaches into the fill-in rows.
struct BandSystem {
    static constexpr int n = 7, ml = 2, mu = 1;
    // 2 * 2 + 1 + 1 = 6 rows are required, of which the top ml = 2 take the fill from row
    // exchanges. The spare one makes lda differ from that minimum.
    static constexpr int lda = 2 * ml + mu + 1 + 1; // one spare row
    double dense[n][n] = {};
    double x[n] = {1, -1, 2, 0.5, -3, 4, 1.5};

    BandSystem() {
        for (int i = 0; i < n; ++i) {
            for (int j = std::max(0, i - ml); j <= std::min(n - 1, i + mu); ++j)
                dense[i][j] = (i == j) ? 0.01 * (i + 1) : 1.0 + 0.5 * i - 0.25 * j;
        }
    }
    std::vector<double> band() const {
        std::vector<double> abd(lda * n, 7.0); // the factorisation must clear the fill rows
        const int m = ml + mu + 1;
        for (int j = 0; j < n; ++j)
            for (int i = std::max(0, j - mu); i <= std::min(n - 1, j + ml); ++i)
                abd[(i - j + m - 1) + j * lda] = dense[i][j];
        return abd;
    }
    std::vector<double> product(bool transposed) const {
        return ::product(
            n, [this](int i, int j) { return dense[i][j]; }, x, transposed);
    }
};

TEST(BandLu, SolvesTheSystemAndItsTranspose) {
    BandSystem s;
    for (int job : {0, 1}) {
        auto abd = s.band();
        std::vector<int> ipvt(s.n);
        int info = -1;
        dgbfa_(abd.data(), &s.lda, &s.n, &s.ml, &s.mu, ipvt.data(), &info);
        EXPECT_EQ(info, 0);
        auto b = s.product(job != 0);
        dgbsl_(abd.data(), &s.lda, &s.n, &s.ml, &s.mu, ipvt.data(), b.data(), &job);
        for (int i = 0; i < s.n; ++i) EXPECT_NEAR(b[i], s.x[i], 1e-12) << "job " << job;
    }
}

TEST(BandLu, ZeroColumnIsReported) {
    const int n = 3, ml = 1, mu = 1, lda = 4;
    // Band rows: fill, super-diagonal, diagonal, sub-diagonal; column 2 is zero.
    std::vector<double> abd = {0, 0, 2, 1, 0, 0, 0, 0, 0, 1, 3, 0};
    std::vector<int> ipvt(n);
    int info = 0;
    dgbfa_(abd.data(), &lda, &n, &ml, &mu, ipvt.data(), &info);
    EXPECT_EQ(info, 2);
}

TEST(MessageSettings, UnitAndFlagAreKeptAndReturned) {
    const int unit = 1, flag = 2, query = 0, store = 1;
    const int unused = 0;
    const int originalUnit = ixsav_(&unit, &unused, &query);
    const int originalFlag = ixsav_(&flag, &unused, &query);
    // The start-up values; the test relies on nothing having changed them earlier in the process.
    EXPECT_EQ(originalUnit, 6);
    EXPECT_EQ(originalFlag, 1);

    const int badUnit = 0, goodUnit = 9, badFlag = 2, goodFlag = 0;
    // An invalid unit or flag is ignored and the stored value stays, as the query after each call
    // shows.
    xsetun_(&badUnit);
    EXPECT_EQ(ixsav_(&unit, &unused, &query), 6);
    xsetun_(&goodUnit);
    EXPECT_EQ(ixsav_(&unit, &unused, &query), 9);
    xsetf_(&badFlag);
    EXPECT_EQ(ixsav_(&flag, &unused, &query), 1);
    xsetf_(&goodFlag);
    // Also restores the flag for whatever runs afterwards; the unit follows below.
    EXPECT_EQ(ixsav_(&flag, &originalFlag, &store), 0); // returns the old value, then stores
    EXPECT_EQ(ixsav_(&flag, &unused, &query), 1);
    ixsav_(&unit, &originalUnit, &store);
    const int other = 3;
    // A selector other than 1 or 2 returns 0, even when asked to store.
    EXPECT_EQ(ixsav_(&other, &goodUnit, &store), 0);
}

} // namespace
