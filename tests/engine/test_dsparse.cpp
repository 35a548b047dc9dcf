/*
 * Checks the sparse LU factorisation, solver, condition estimate, full pivoting and reduction of
 * implicit systems, mostly by running the dense routines on the same numbers. Matrices start as
 * column-major vectors, where element (i, j) sits at i + j * nrows, and sparseFromDense turns them
 * into sparse ones. Factoring and pivoting overwrite their matrix, so a comparison needing the
 * original builds a fresh one. The global allocation functions are replaced here to count
 * allocations, which affects every test in the program.
 */
#include "kvntest.h"
#include "kvnutils.h"
#include "sparsetest.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <numeric>
#include <random>
#include <vector>

// Counts the allocations of the whole test program, so that a test can show that a
// stretch of code allocates nothing.
namespace {
// Atomic, because allocations may come from several threads at once.
std::atomic<long> allocations{0};
}

[[gnu::noinline]] void* operator new(std::size_t size) {
    ++allocations;
    // malloc may return null for a size of 0, while operator new must return a valid pointer, so
    // at least one byte is requested.
    if (void* block = std::malloc(size > 0 ? size : 1)) return block;
    throw std::bad_alloc();
}
// Kept out of line, so that the compiler does not pair a free with an inlined new.
[[gnu::noinline]] void operator delete(void* block) noexcept {
    std::free(block);
}
// The compiler may choose this form when it knows the size. It has to be replaced too, since the
// block came from malloc.
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

using kvntest::MatrixPtr;
using kvntest::newMatrix;
using kvntest::sparseFromDense;

namespace {

class SparseLUTest : public kvntest::RuntimeTest {};

using Dense = std::vector<double>;

// A random n x n matrix with the given density that is structurally non-singular (one
// entry on a random permutation in every column) and needs row interchanges.
Dense randomMatrix(int n, double density, std::mt19937& random) {
    std::uniform_real_distribution<double> value(-1, 1), chance(0, 1);
    std::vector<int> permutation(n);
    std::iota(permutation.begin(), permutation.end(), 0);
    std::shuffle(permutation.begin(), permutation.end(), random);
    Dense a(n * n, 0.0);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i)
            if (chance(random) < density) a[i + j * n] = value(random);
        // Written after the random fill, so each column surely has an entry in a row that no other
        // column got from the permutation.
        a[permutation[j] + j * n] = value(random);
    }
    return a;
}

Dense times(const Dense& a, int n, const Dense& x) {
    Dense b(n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) b[i] += a[i + j * n] * x[j];
    return b;
}

// Largest absolute difference divided by the largest magnitude in b, which is the reference. If b
// is all zero, the absolute difference is returned.
double relativeDifference(const Dense& a, const Dense& b) {
    double difference = 0.0, scale = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        difference = std::max(difference, std::fabs(a[i] - b[i]));
        scale = std::max(scale, std::fabs(b[i]));
    }
    return scale > 0 ? difference / scale : difference;
}

// Gaussian elimination with full pivoting and exact zero tests.
int denseRank(Dense a, int n) {
    // The matrix was passed by value, so elimination through this reference leaves the caller's
    // copy intact.
    auto at = [&](int i, int j) -> double& { return a[i + j * n]; };
    for (int k = 0; k < n; ++k) {
        int r = k, c = k;
        for (int j = k; j < n; ++j)
            for (int i = k; i < n; ++i)
                if (std::fabs(at(i, j)) > std::fabs(at(r, c))) r = i, c = j;
        // The largest remaining entry is zero, so the whole remaining block is, and the k pivots
        // found so far are the rank.
        if (at(r, c) == 0.0) return k;
        for (int j = 0; j < n; ++j) std::swap(at(k, j), at(r, j));
        for (int i = 0; i < n; ++i) std::swap(at(i, k), at(i, c));
        for (int i = k + 1; i < n; ++i) {
            const double l = at(i, k) / at(k, k);
            if (l == 0.0) continue;
            for (int j = k; j < n; ++j) at(i, j) -= l * at(k, j);
        }
    }
    return n;
}

// Stores exact zeros in the given rows of a column, as elimination can leave them.
void storeZeros(SparseMatrix* m, int col, const std::vector<int>& rows) {
    std::vector<double> ones(rows.size(), 1.0);
    // The factor 0.0 multiplies the ones, so the positions become stored entries whose value is
    // exactly zero.
    AddSparseColumns(ones.data(), rows.data(), static_cast<int>(rows.size()), m, col, 0.0, 0);
}

Dense hilbert(int n) {
    Dense a(n * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) a[i + j * n] = 1.0 / (i + j + 1);
    return a;
}

// Runs the same system through dgefa, dgesl and dgeco and through the sparse routines, then
// compares pivots, factors, solution and condition estimate. Tests use a fixed seed so that a
// failure can be repeated.
TEST_F(SparseLUTest, RandomMatricesAgreeWithTheDenseRoutines) {
    std::mt19937 random(4711);
    std::uniform_real_distribution<double> value(-1, 1);
    for (int n = 51; n <= 120; ++n) {
        // The density varies with n between 0.01 and 0.064. For n = 51, 357 % 10 = 7 gives 0.01 +
        // 0.06 * 0.7 = 0.052.
        const double density = 0.01 + 0.06 * ((n * 7) % 10) / 10.0;
        const Dense a = randomMatrix(n, density, random);
        Dense x(n);
        for (auto& v : x) v = value(random);
        // The right side is built from a known x, so the solution can also be checked against the
        // truth and not just against the dense result.
        const Dense b = times(a, n, x);

        Dense lu = a, denseSolution = b;
        std::vector<int> ipvt(n);
        int denseInfo = -1;
        dgefa(lu.data(), &n, ipvt.data(), &denseInfo);
        ASSERT_EQ(denseInfo, 0) << n;
        dgesl(lu.data(), &n, ipvt.data(), denseSolution.data());

        MatrixPtr m = sparseFromDense(a, n, n);
        int info = -1;
        SparseLUFactor(m.get(), &info);
        ASSERT_EQ(info, 0) << n;
        // The sparse pivots count from 0, those of dgefa from 1.
        for (int k = 0; k < n; ++k) ASSERT_EQ(m->pivots[k] + 1, ipvt[k]) << n << " " << k;
        // Comparing entry by entry works only because both factorisations store multipliers and
        // upper triangle in the same layout and sign.
        EXPECT_LT(relativeDifference(kvntest::denseFromSparse(m.get()), lu), 1e-12) << n;
        Dense solution = b;
        SparseLUSolve(m.get(), solution.data());
        EXPECT_LE(relativeDifference(solution, denseSolution), 1e-12) << n;
        // Looser than the comparison between the two solvers, because the condition of the matrix
        // enters the error against the true x.
        EXPECT_LT(relativeDifference(solution, x), 1e-8) << n;

        Dense copy = a, denseZ(n), z(n);
        double denseRcond = -1, rcond = -1;
        dgeco(copy.data(), n, ipvt.data(), &denseRcond, denseZ.data(), &denseInfo);
        // m now holds its factors, and the estimate factors its argument itself, so it needs the
        // original matrix again.
        MatrixPtr fresh = sparseFromDense(a, n, n);
        SparseConditionEstimate(fresh.get(), &rcond, z.data(), &info);
        EXPECT_EQ(info, 0) << n;
        ASSERT_GT(denseRcond, 0.0) << n;
        EXPECT_LE(std::fabs(rcond - denseRcond), 1e-10 * denseRcond) << n;
        EXPECT_LE(relativeDifference(z, denseZ), 1e-10) << n;
    }
}

TEST_F(SparseLUTest, RankOfRandomDeficientMatricesAgreesWithDenseElimination) {
    std::mt19937 random(99);
    for (int n = 51; n <= 120; n += 3) {
        // A non-singular block of order r placed on random rows and columns; the other
        // rows and columns are zero, some of them as stored zeros.
        const int r = n / 2 + static_cast<int>(random() % static_cast<unsigned>(n / 2));
        // r runs from n / 2 to at most n - 1, so at least one row and one column stay empty. For n
        // = 51 that is 25 to 49.
        const Dense block = randomMatrix(r, 0.05, random);
        std::vector<int> rows(n), cols(n);
        std::iota(rows.begin(), rows.end(), 0);
        std::iota(cols.begin(), cols.end(), 0);
        std::shuffle(rows.begin(), rows.end(), random);
        std::shuffle(cols.begin(), cols.end(), random);
        Dense a(n * n, 0.0);
        for (int j = 0; j < r; ++j)
            for (int i = 0; i < r; ++i) a[rows[i] + cols[j] * n] = block[i + j * r];
        MatrixPtr m = sparseFromDense(a, n, n);
        std::vector<int> zeroRows(rows.begin() + r, rows.end());
        // The shuffled rows are put in ascending order before they are added to the columns.
        std::sort(zeroRows.begin(), zeroRows.end());
        // Every second column gets zeros stored in the empty rows, in block columns as well as
        // empty ones. They must not raise the rank.
        for (int j = 0; j < n; j += 2) storeZeros(m.get(), cols[j], zeroRows);

        const int expected = denseRank(a, n);
        // Confirms that the random block really has full rank r before the sparse routine is
        // judged by it.
        ASSERT_EQ(expected, r) << n;
        EXPECT_EQ(SparseFullPivoting(m.get()), r) << n;
        // Whatever the interchanges were, pivots has to remain a permutation of 0 to n - 1, also
        // when the rank is deficient.
        std::vector<int> permutation(m->pivots, m->pivots + n);
        std::sort(permutation.begin(), permutation.end());
        for (int i = 0; i < n; ++i) ASSERT_EQ(permutation[i], i) << n;

        MatrixPtr full = sparseFromDense(randomMatrix(n, 0.04, random), n, n);
        EXPECT_EQ(SparseFullPivoting(full.get()), n) << n;
    }
}

TEST_F(SparseLUTest, HilbertConditionNumber) {
    const int n = 4;
    MatrixPtr m = sparseFromDense(hilbert(n), n, n);
    Dense z(n), denseZ(n), a = hilbert(n);
    double rcond = 0, denseRcond = 0;
    int info = -1, denseInfo = -1;
    std::vector<int> ipvt(n);
    SparseConditionEstimate(m.get(), &rcond, z.data(), &info);
    dgeco(a.data(), n, ipvt.data(), &denseRcond, denseZ.data(), &denseInfo);
    EXPECT_EQ(info, 0);
    // 28375 is the condition number of the 4 x 4 Hilbert matrix in the 1-norm. An estimator need
    // not hit it, so a factor of ten either way is accepted.
    EXPECT_GT(1.0 / rcond, 28375.0 / 10);
    EXPECT_LT(1.0 / rcond, 28375.0 * 10);
    EXPECT_LE(std::fabs(rcond - denseRcond), 1e-10 * denseRcond);
}

// info is the step, counted from 1, at which no pivot was found. In the second row, column 1 holds
// an entry in row 0 only, which lies above the diagonal and cannot serve as pivot, so info is 2.
TEST_F(SparseLUTest, MissingPivotsAreReportedBeforeTheColumnsAfterThem) {
    struct Case {
        const char* name;
        int n;
        Dense a;
        int info;
    } cases[] = {
        {"empty column", 3, {2, 0, 0, 0, 0, 0, 1, 1, 1}, 2},
        {"rows above the diagonal only", 3, {2, 0, 0, 1, 0, 0, 0, 0, 1}, 2},
        {"empty first column", 2, {0, 0, 1, 1}, 1},
        {"last diagonal missing", 2, {1, 0, 1, 0}, 2},
        {"one element not stored", 1, {0}, 1},
    };
    for (const auto& c : cases) {
        MatrixPtr m = sparseFromDense(c.a, c.n, c.n);
        // Taken before factoring, so that it can be compared with the column after the failed
        // step.
        const std::vector<double> lastColumn(m->colValues[c.n - 1],
                                             m->colValues[c.n - 1] + m->colCount[c.n - 1]);
        int info = 0;
        SparseLUFactor(m.get(), &info);
        EXPECT_EQ(info, c.info) << c.name;
        // When info equals n, the last column is the failing one itself and has no columns after
        // it to compare.
        if (c.info < c.n) {
            // The columns after the failed step are left as they were.
            EXPECT_EQ(std::vector<double>(m->colValues[c.n - 1],
                                          m->colValues[c.n - 1] + m->colCount[c.n - 1]),
                      lastColumn)
                << c.name;
        }
    }
}

// Column 0 has entries, but all are exact zeros. Taking one as pivot would divide by zero and
// spread infinities or NaNs, which the loop over all stored values looks for.
TEST_F(SparseLUTest, StoredZerosAreNoPivot) {
    MatrixPtr m = sparseFromDense({0, 0, 0, 1, 2, 0, 3, 0, 4}, 3, 3);
    storeZeros(m.get(), 0, {0, 1, 2});
    int info = 0;
    SparseLUFactor(m.get(), &info);
    EXPECT_EQ(info, 1);
    for (int j = 0; j < 3; ++j)
        for (int e = 0; e < m->colCount[j]; ++e) EXPECT_TRUE(std::isfinite(m->colValues[j][e]));

    // The last diagonal element stored as an exact zero.
    MatrixPtr last = sparseFromDense({1, 0, 0, 0}, 2, 2);
    // The element (1, 1) now exists with the value 0, and must be reported as step 2 just like a
    // missing one.
    storeZeros(last.get(), 1, {1});
    SparseLUFactor(last.get(), &info);
    EXPECT_EQ(info, 2);
}

// A failed factorisation gives rcond exactly 0, and info still names the failing step, so a caller
// can tell a singular matrix from a badly conditioned one.
TEST_F(SparseLUTest, SingularMatricesHaveConditionEstimateZero) {
    struct Case {
        const char* name;
        Dense a;
        std::vector<int> storedZeros; // in column 0
        int info;
    } cases[] = {
        {"no entries", Dense(9, 0.0), {}, 1},
        {"stored zeros only", {0, 0, 0, 1, 2, 0, 3, 0, 4}, {1, 2}, 1},
        {"last diagonal missing", {1, 0, 0, 0, 1, 0, 0, 0, 0}, {}, 3},
    };
    for (const auto& c : cases) {
        MatrixPtr m = sparseFromDense(c.a, 3, 3);
        storeZeros(m.get(), 0, c.storedZeros);
        // Starts at -1, so a 0 afterwards shows that the routine wrote it on the failing path as
        // well.
        double rcond = -1;
        int info = 0;
        Dense z(3);
        SparseConditionEstimate(m.get(), &rcond, z.data(), &info);
        EXPECT_EQ(info, c.info) << c.name;
        EXPECT_EQ(rcond, 0.0) << c.name;
    }
}

TEST_F(SparseLUTest, SmallCases) {
    MatrixPtr one = sparseFromDense({4}, 1, 1);
    int info = -1;
    SparseLUFactor(one.get(), &info);
    EXPECT_EQ(info, 0);
    double b = 8;
    SparseLUSolve(one.get(), &b);
    EXPECT_EQ(b, 2.0);

    // Equal magnitudes in the pivot column: the one nearer the diagonal is taken.
    MatrixPtr tie = sparseFromDense({0, -3, 3, 1, 1, 0, 0, 1, 1}, 3, 3);
    // Column 0 holds -3 in row 1 and 3 in row 2, so row 1 is taken. The last step has no row left
    // to choose from, hence pivots[2] stays 2.
    SparseLUFactor(tie.get(), &info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(tie->pivots[0], 1);
    EXPECT_EQ(tie->pivots[2], 2);
}

TEST_F(SparseLUTest, FullPivotingMovesTheOnlyEntryToTheCorner) {
    MatrixPtr m = newMatrix(3, 3);
    // Row 1, column 2. Bringing it to the corner interchanges rows 0 and 1 and columns 0 and 2,
    // and pivots records only the columns.
    SetSparseElement(m.get(), 1, 2, 5.0);
    EXPECT_EQ(SparseFullPivoting(m.get()), 1);
    EXPECT_EQ(std::vector<int>(m->pivots, m->pivots + 3), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(GetSparseElement(m.get(), 0, 0), 5.0);
    EXPECT_EQ(m->colCount[1] + m->colCount[2], 0);

    struct Case {
        int n;
        Dense a;
        int rank;
    } cases[] = {
        {3, Dense(9, 0.0), 0},
        {1, {0}, 0},
        {1, {2}, 1},
        {2, {1, 2, 2, 4}, 1},
        {3, {0, 0, 0, 1, 0, 0, 0, 1, 0}, 2},
        {3, {1, 0, 0, 0, 0, 0, 0, 0, 1}, 2},
    };
    // The rank must not depend on the diagonal being filled: {1, 2, 2, 4} has a second column
    // twice the first and so rank 1, while two entries next to an empty first column still give
    // rank 2.
    for (const auto& c : cases) {
        MatrixPtr matrix = sparseFromDense(c.a, c.n, c.n);
        EXPECT_EQ(SparseFullPivoting(matrix.get()), c.rank) << c.n;
    }

    // A column of stored zeros is passed to the full-pivot search, not divided by.
    MatrixPtr zeros = sparseFromDense({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, 3);
    // The same matrix as one of the rows above, now with its empty column stored as zeros; the
    // rank has to stay 2.
    storeZeros(zeros.get(), 0, {0, 1, 2});
    EXPECT_EQ(SparseFullPivoting(zeros.get()), 2);
    for (int j = 0; j < 3; ++j)
        for (int e = 0; e < zeros->colCount[j]; ++e)
            EXPECT_TRUE(std::isfinite(zeros->colValues[j][e]));
}

TEST_F(SparseLUTest, FindFullPivotInterchangesTheCompanions) {
    // A: largest entry 9 at row 2 of column 1.
    MatrixPtr a = sparseFromDense({1, 0, 2, 0, 3, 9, 4, 0, 0}, 3, 3);
    MatrixPtr b = sparseFromDense({1, 2, 3, 4, 5, 6, 7, 8, 9}, 3, 3);
    MatrixPtr c = sparseFromDense({1, 0, 3, 0, 5, 0}, 2, 3);
    MatrixPtr d = sparseFromDense({0, 0, 7, 8, 0, 0}, 2, 3);
    // The search updates pivots by interchanging entries, so they have to start as the identity.
    std::iota(a->pivots, a->pivots + 3, 0);
    double max = 0;
    // Rows 0 and 2 and columns 0 and 1 of the first matrix are interchanged to bring the 9 to the
    // corner. The companions follow in their rows only: column 1, 2, 3 of b turns into 3, 2, 1,
    // and its columns keep their order.
    FindFullPivot(0, &max, a.get(), b.get(), c.get(), d.get(), nullptr, nullptr);
    EXPECT_EQ(max, 9.0);
    EXPECT_EQ(kvntest::denseFromSparse(a.get()), (Dense{9, 3, 0, 2, 0, 1, 0, 0, 4}));
    EXPECT_EQ(kvntest::denseFromSparse(b.get()), (Dense{3, 2, 1, 6, 5, 4, 9, 8, 7}));
    EXPECT_EQ(kvntest::denseFromSparse(c.get()), (Dense{3, 0, 1, 0, 5, 0}));
    EXPECT_EQ(kvntest::denseFromSparse(d.get()), (Dense{7, 0, 0, 0, 0, 8}));
    EXPECT_EQ(std::vector<int>(a->pivots, a->pivots + 3), (std::vector<int>{1, 0, 2}));

    // From step 1 on, column 0 and row 0 stay as they are.
    FindFullPivot(1, &max, a.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(max, 4.0);
    // Columns 1 and 2 trade places as a whole, so row 0 now reads 9, 0, 2. Rows 1 and 2 are
    // interchanged from column 1 on, which is why the 3 in column 0 keeps its row.
    EXPECT_EQ(kvntest::denseFromSparse(a.get()), (Dense{9, 3, 0, 0, 4, 0, 2, 1, 0}));
    // pivots[j] is the place that original column j has reached: column 0 went to 1 and then to 2,
    // column 1 sits at 0, and column 2 moved to 1.
    EXPECT_EQ(std::vector<int>(a->pivots, a->pivots + 3), (std::vector<int>{2, 0, 1}));

    MatrixPtr empty = newMatrix(2, 2);
    FindFullPivot(0, &max, empty.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(max, 0.0);
}

TEST(IndexOfInt, FirstPositionOrMinusOne) {
    const int values[] = {4, 2, 7, 2};
    EXPECT_EQ(IndexOfInt(2, 4, values), 1);
    EXPECT_EQ(IndexOfInt(4, 4, values), 0);
    // The 7 is at position 2, outside the two elements searched.
    EXPECT_EQ(IndexOfInt(7, 2, values), -1);
    EXPECT_EQ(IndexOfInt(9, 4, values), -1);
    // With a count of 0 the list is not read, so null is allowed.
    EXPECT_EQ(IndexOfInt(9, 0, nullptr), -1);
}

// The dense routines set the standard: info and each component must match theirs. The bad column
// says whether the dense solution contains an invalid number, which a NaN in the matrix causes
// here but the two infinities do not, since dividing by them gives zeros.
TEST_F(SparseLUTest, InvalidNumbersReachTheSolutionAsInTheDenseRoutines) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const int n = 3;
    struct Case {
        int at;
        double value;
        bool bad;
    } cases[] = {{0, nan, true}, {4, nan, true}, {5, nan, true}, {7, inf, false}, {1, -inf, false}};
    for (const auto& c : cases) {
        Dense a = {4, 1, 0, 1, 4, 1, 0, 1, 4};
        a[c.at] = c.value;
        Dense dense = a, denseB = {1, 2, 3}, b = {1, 2, 3};
        std::vector<int> ipvt(n);
        int denseInfo = 0, info = 0;
        dgefa(dense.data(), &n, ipvt.data(), &denseInfo);
        dgesl(dense.data(), &n, ipvt.data(), denseB.data());
        MatrixPtr m = sparseFromDense(a, n, n);
        SparseLUFactor(m.get(), &info);
        EXPECT_EQ(info, denseInfo) << c.at;
        SparseLUSolve(m.get(), b.data());
        EXPECT_EQ(anybadnum(n, denseB.data()), c.bad ? 1 : 0) << c.at;
        for (int i = 0; i < n; ++i) {
            // A NaN is not equal to itself, so it needs its own test.
            if (std::isnan(denseB[i]))
                EXPECT_TRUE(std::isnan(b[i])) << c.at << " " << i;
            else
                EXPECT_EQ(b[i], denseB[i]) << c.at << " " << i;
        }
    }
}

// Packed columns of a matrix, to refill it as the iteration-matrix code does.
struct Packed {
    std::vector<std::vector<double>> values;
    std::vector<std::vector<int>> rows;
};

Packed pack(const Dense& a, int n) {
    Packed p{std::vector<std::vector<double>>(n), std::vector<std::vector<int>>(n)};
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            if (a[i + j * n] != 0.0) {
                p.values[j].push_back(a[i + j * n]);
                p.rows[j].push_back(i);
            }
    return p;
}

void refill(SparseMatrix* m, const Packed& p) {
    // AddSparseColumns adds to what is stored, so the old factors have to be set to zero first.
    ZeroSparseMatrix(m);
    for (int j = 0; j < m->ncols; ++j)
        AddSparseColumns(p.values[j].data(), p.rows[j].data(), static_cast<int>(p.rows[j].size()),
                         m, j, 1.0, 0);
}

// Repeated factoring of the same pattern should reuse the column lists and work space of the first
// round. The test counts calls of operator new and also compares list addresses and capacities,
// which would reveal a list that was replaced.
TEST_F(SparseLUTest, RefactoringAnUnchangedPatternAllocatesNothing) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> value(-1, 1);
    const int n = 300;
    Dense banded(n * n, 0.0);
    // Up to five entries on either side of the diagonal, cut off at the edges of the matrix.
    for (int j = 0; j < n; ++j)
        for (int i = std::max(0, j - 5); i <= std::min(n - 1, j + 5); ++i)
            banded[i + j * n] = value(random);
    for (const Dense& a : {banded, randomMatrix(n, 0.01, random)}) {
        const Packed p = pack(a, n);
        MatrixPtr m = newMatrix(n, n);
        refill(m.get(), p);
        int info = -1;
        // This first factorisation and the estimate after it let the lists grow for the fill-in,
        // and are left out of the count.
        SparseLUFactor(m.get(), &info);
        ASSERT_EQ(info, 0);
        double rcond = 0;
        Dense z(n);
        refill(m.get(), p);
        SparseConditionEstimate(m.get(), &rcond, z.data(), &info);
        // Copied before the counter is read, because building these vectors allocates as well.
        const std::vector<double*> lists(m->colValues, m->colValues + n);
        const std::vector<int> capacities(m->colCapacity, m->colCapacity + n);

        const long before = allocations.load();
        for (int repeat = 0; repeat < 3; ++repeat) {
            refill(m.get(), p);
            SparseLUFactor(m.get(), &info);
            refill(m.get(), p);
            SparseConditionEstimate(m.get(), &rcond, z.data(), &info);
        }
        // Has to come before the next two checks, whose temporary vectors allocate themselves.
        EXPECT_EQ(allocations.load(), before);
        EXPECT_EQ(std::vector<double*>(m->colValues, m->colValues + n), lists);
        EXPECT_EQ(std::vector<int>(m->colCapacity, m->colCapacity + n), capacities);
    }
}

TEST(SparseLUMisuse, EndsTheRunWithAMessage) {
    MatrixPtr unfactored = sparseFromDense({1, 0, 0, 1}, 2, 2);
    // The sizes are columns, then rows, so wide has three columns and two rows.
    MatrixPtr wide = newMatrix(3, 2), square = newMatrix(2, 2), narrow = newMatrix(1, 2);
    kvntest::expectFatal({
        {"solve before factoring",
         [&] {
             double b[2] = {1, 1};
             SparseLUSolve(unfactored.get(), b);
         },
         "\n\nCall to SparseLUSolve with a matrix that has not been factored\n"
         "Terminating program\n\n"},
        {"factor a non-square matrix",
         [&] {
             int info = 0;
             SparseLUFactor(wide.get(), &info);
         },
         "\n\nCall to SparseLUFactor with an invalid matrix\nTerminating program\n\n"},
        {"rank of nothing", [] { SparseFullPivoting(nullptr); },
         "\n\nCall to SparseFullPivoting with an invalid matrix\nTerminating program\n\n"},
        {"companion of another width",
         [&] {
             double max = 0;
             // The first companion has one column against two in the square matrix and is refused.
             // The second and third companions of the pivot test had fewer columns than their
             // matrix and were accepted.
             FindFullPivot(0, &max, square.get(), narrow.get(), nullptr, nullptr, nullptr, nullptr);
         },
         "\n\nCall to FindFullPivot with matrices that do not fit\nTerminating program\n\n"},
    });
}

// ---- The reduction of linearised implicit systems ----

// A column-major matrix of rows x cols, with the kind asked for (null when a size is 0).
struct System {
    // e and a are n x n, b is n x m, c and g are p x n and d is p x m, given as rows by columns.
    int n, m, p;
    std::vector<double> e, a, b, c, d, g;
};

MatrixPtr matrixOf(const std::vector<double>& values, int ncols, int nrows, int kind) {
    // A system without inputs or outputs thus passes null for the matrices concerned, as the
    // index-two test does with p = 0.
    if (ncols < 1 || nrows < 1) return nullptr;
    if (kind == 1) return sparseFromDense(values, ncols, nrows);
    auto matrix = newMatrix(ncols, nrows, 0);
    std::copy(values.begin(), values.end(), matrix->dense);
    return matrix;
}

std::vector<double> valuesOf(const SparseMatrix* m) {
    // Null becomes an empty vector, which later marks a matrix that was not created.
    if (!m) return {};
    if (m->kind == 1) return kvntest::denseFromSparse(m);
    return std::vector<double>(m->dense, m->dense + static_cast<size_t>(m->ncols) * m->nrows);
}

// The reduced system: A, B, C, D, then B1, D1, B2, D2, B3, D3 (empty when not created).
struct Reduced {
    int ok = 0, pass = 0;
    std::vector<std::vector<double>> matrices;
};

// Builds the system in the storage asked for, reduces it in place and collects the values, so that
// both kinds can be compared as plain vectors. a to d are overwritten with the reduced matrices; s
// itself stays unchanged.
Reduced reduce(const System& s, int kind) {
    auto e = matrixOf(s.e, s.n, s.n, kind), a = matrixOf(s.a, s.n, s.n, kind);
    auto b = matrixOf(s.b, s.m, s.n, kind), c = matrixOf(s.c, s.n, s.p, kind);
    auto d = matrixOf(s.d, s.m, s.p, kind), g = matrixOf(s.g, s.n, s.p, kind);
    // These start as null and are created by the reduction as far as the passes need them. They
    // have no owner here and are freed at the end, after their values were copied.
    SparseMatrix *b1 = nullptr, *b2 = nullptr, *b3 = nullptr, *d1 = nullptr, *d2 = nullptr,
                 *d3 = nullptr;
    Reduced r;
    auto* reduceIt = kind == 1 ? SparseReduceImplicitSystem : ReduceImplicitSystem;
    r.ok = reduceIt(&r.pass, e.get(), a.get(), b.get(), c.get(), d.get(), g.get(), &b1, &b2, &b3,
                    &d1, &d2, &d3);
    if (kind == 1)
        SparseMatrixProducts(g.get(), a.get(), b.get(), b1, b2, b3, c.get(), d.get(), d1, d2, d3);
    // This order fixes the indices used below and in the tests: 0 to 3 are A, B, C, D, then 4 and
    // 5 are B1 and D1, 6 and 7 B2 and D2, 8 and 9 B3 and D3.
    for (const SparseMatrix* x : {a.get(), b.get(), c.get(), d.get(), b1, d1, b2, d2, b3, d3})
        r.matrices.push_back(valuesOf(x));
    if (kind == 0) {
        // The observer products of the dense side, here in plain loops: C += G A, Dk += G Bk.
        const std::vector<double> gv = valuesOf(g.get());
        for (int k : {0, 1, 4, 6, 8}) {
            const std::vector<double>& x = r.matrices[k];
            // A feeds C, B feeds D, and each Bk feeds the Dk stored right after it.
            std::vector<double>& y = r.matrices[k == 0 ? 2 : k == 1 ? 3 : k + 1];
            // Skips matrices that were not created, and everything when there are no outputs.
            if (x.empty() || y.empty()) continue;
            const int cols = static_cast<int>(x.size()) / s.n;
            for (int j = 0; j < cols; ++j)
                for (int i = 0; i < s.p; ++i)
                    for (int l = 0; l < s.n; ++l)
                        y[i + j * s.p] += gv[i + l * s.p] * x[l + j * s.n];
        }
    }
    for (SparseMatrix* x : {b1, b2, b3, d1, d2, d3}) FreeSparseMatrix(x);
    return r;
}

TEST_F(SparseLUTest, SparseReductionOfAnIndexTwoSystem) {
    // x' = -x + l, 0 = x - u: l' = -x + l + u''.
    System s{2, 1, 0, {1, 0, 0, 0}, {-1, 1, 1, 0}, {0, -1}, {}, {}, {}};
    // The constraint gives x = u, so l = x' + x = u' + u and l' = u'' + u'. Putting u' = x' = -x +
    // l into that yields l' = -x + l + u'', the row expected for l. The second derivative of u is
    // why the entry appears in B2 while B1 stays zero.
    Reduced r = reduce(s, 1);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.pass, 2);
    EXPECT_EQ(r.matrices[0], (std::vector<double>{-1, -1, 1, 1}));
    EXPECT_EQ(r.matrices[1], (std::vector<double>{0, 0}));
    EXPECT_EQ(r.matrices[4], (std::vector<double>{0, 0})) << "B1";
    EXPECT_EQ(r.matrices[6], (std::vector<double>{0, 1})) << "B2";
    EXPECT_TRUE(r.matrices[8].empty()) << "no B3";
}

// 55 states: differential states with couplings in E, four index-one algebraic variables l
// (each with its own equation) and an index-two multiplier mu whose equation is 0 = x3 - u0
// while mu enters x3's equation only. Row i is the equation of state i.
System paddedSystem() {
    const int n = 55, m = 3, p = 4;
    System s{n, m, p, {}, {}, {}, {}, {}, {}};
    s.e.assign(n * n, 0.0);
    s.a.assign(n * n, 0.0);
    s.b.assign(n * m, 0.0);
    std::mt19937 generator(20240611);
    std::uniform_real_distribution<double> value(-1.0, 1.0), chance(0.0, 1.0);
    auto at = [n](std::vector<double>& x, int i, int j) -> double& { return x[i + j * n]; };
    const std::vector<int> multipliers = {9, 21, 30, 44};
    const int mu = 50, x3 = 3;
    // True for states whose rows and columns in E stay zero.
    auto algebraic = [&](int j) {
        return j == mu || std::find(multipliers.begin(), multipliers.end(), j) != multipliers.end();
    };
    for (int i = 0; i < n; ++i) {
        // The row and column of mu are left out of the random fill. Extra entries there could
        // lower the index and spoil the two passes the test expects.
        if (i == mu) continue;
        for (int j = 0; j < n; ++j) {
            if (j == mu) continue;
            if (!algebraic(i) && !algebraic(j) && (i == j || chance(generator) < 0.05))
                at(s.e, i, j) = i == j ? 2.0 + chance(generator) : 0.3 * value(generator);
            if (i == j || chance(generator) < 0.1) at(s.a, i, j) = value(generator);
        }
        // Replaces the random diagonal, so that each of the four equations can be solved for its
        // own variable.
        if (algebraic(i)) at(s.a, i, i) = -1.5;
        for (int k = 0; k < m; ++k)
            if (chance(generator) < 0.2) s.b[i + k * n] = value(generator);
    }
    at(s.a, x3, mu) = 1.0;
    at(s.a, mu, x3) = 1.0;
    // Column 0 of B, which completes the equation 0 = x3 - u0.
    s.b[mu] = -1.0;
    for (auto* x : {&s.c, &s.d, &s.g}) {
        x->resize(x == &s.d ? p * m : p * n);
        for (double& v : *x) v = chance(generator) < 0.3 ? value(generator) : 0.0;
    }
    return s;
}

// Both reductions work on the same system and must create the same matrices with nearly equal
// values. The dense result is also checked against the original equations, so that a shared
// mistake does not pass as agreement.
TEST_F(SparseLUTest, DenseAndSparseReductionsAgree) {
    const System s = paddedSystem();
    const Reduced dense = reduce(s, 0);
    const Reduced sparse = reduce(s, 1);
    ASSERT_EQ(dense.ok, 1);
    ASSERT_EQ(sparse.ok, 1);
    EXPECT_EQ(dense.pass, 2);
    EXPECT_EQ(sparse.pass, dense.pass);
    // The reduced x' satisfies the differential equations: E Ar = A, E Br = B, E Bk = 0.
    for (int i = 0; i < s.n; ++i) {
        // Rows with a zero diagonal in E are the algebraic ones, where E x' = A x + B u says
        // nothing about x'.
        if (s.e[i + i * s.n] == 0.0) continue;
        for (int k : {0, 1, 4, 6}) {
            const int cols = static_cast<int>(dense.matrices[k].size()) / s.n;
            for (int j = 0; j < cols; ++j) {
                double product = 0.0;
                for (int l = 0; l < s.n; ++l)
                    product += s.e[i + l * s.n] * dense.matrices[k][l + j * s.n];
                // For B1 and B2 the product has to vanish, because derivatives of the input may
                // act on the algebraic variables only.
                const double original = k == 0 ? s.a[i + j * s.n] : k == 1 ? s.b[i + j * s.n] : 0.0;
                EXPECT_NEAR(product, original, 1e-12) << k << " row " << i << " column " << j;
            }
        }
    }
    ASSERT_EQ(dense.matrices.size(), sparse.matrices.size());
    for (size_t k = 0; k < dense.matrices.size(); ++k) {
        // Different sizes also reveal a matrix that only one of the two reductions created.
        ASSERT_EQ(dense.matrices[k].size(), sparse.matrices[k].size()) << k;
        for (size_t i = 0; i < dense.matrices[k].size(); ++i) {
            const double x = dense.matrices[k][i];
            // The tolerance is absolute for small values and grows with the magnitude of large
            // ones.
            EXPECT_NEAR(sparse.matrices[k][i], x, 1e-12 * (1.0 + std::fabs(x))) << k << " " << i;
        }
    }
}

} // namespace
