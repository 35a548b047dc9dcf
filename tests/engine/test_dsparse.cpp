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
std::atomic<long> allocations{0};
}

[[gnu::noinline]] void* operator new(std::size_t size) {
    ++allocations;
    if (void* block = std::malloc(size > 0 ? size : 1)) return block;
    throw std::bad_alloc();
}
// Kept out of line, so that the compiler does not pair a free with an inlined new.
[[gnu::noinline]] void operator delete(void* block) noexcept {
    std::free(block);
}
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
    auto at = [&](int i, int j) -> double& { return a[i + j * n]; };
    for (int k = 0; k < n; ++k) {
        int r = k, c = k;
        for (int j = k; j < n; ++j)
            for (int i = k; i < n; ++i)
                if (std::fabs(at(i, j)) > std::fabs(at(r, c))) r = i, c = j;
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
    AddSparseColumns(ones.data(), rows.data(), static_cast<int>(rows.size()), m, col, 0.0, 0);
}

Dense hilbert(int n) {
    Dense a(n * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) a[i + j * n] = 1.0 / (i + j + 1);
    return a;
}

TEST_F(SparseLUTest, RandomMatricesAgreeWithTheDenseRoutines) {
    std::mt19937 random(4711);
    std::uniform_real_distribution<double> value(-1, 1);
    for (int n = 51; n <= 120; ++n) {
        const double density = 0.01 + 0.06 * ((n * 7) % 10) / 10.0;
        const Dense a = randomMatrix(n, density, random);
        Dense x(n);
        for (auto& v : x) v = value(random);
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
        for (int k = 0; k < n; ++k) ASSERT_EQ(m->pivots[k] + 1, ipvt[k]) << n << " " << k;
        EXPECT_LT(relativeDifference(kvntest::denseFromSparse(m.get()), lu), 1e-12) << n;
        Dense solution = b;
        SparseLUSolve(m.get(), solution.data());
        EXPECT_LE(relativeDifference(solution, denseSolution), 1e-12) << n;
        EXPECT_LT(relativeDifference(solution, x), 1e-8) << n;

        Dense copy = a, denseZ(n), z(n);
        double denseRcond = -1, rcond = -1;
        dgeco(copy.data(), n, ipvt.data(), &denseRcond, denseZ.data(), &denseInfo);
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
        std::sort(zeroRows.begin(), zeroRows.end());
        for (int j = 0; j < n; j += 2) storeZeros(m.get(), cols[j], zeroRows);

        const int expected = denseRank(a, n);
        ASSERT_EQ(expected, r) << n;
        EXPECT_EQ(SparseFullPivoting(m.get()), r) << n;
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
    EXPECT_GT(1.0 / rcond, 28375.0 / 10);
    EXPECT_LT(1.0 / rcond, 28375.0 * 10);
    EXPECT_LE(std::fabs(rcond - denseRcond), 1e-10 * denseRcond);
}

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
        const std::vector<double> lastColumn(m->colValues[c.n - 1],
                                             m->colValues[c.n - 1] + m->colCount[c.n - 1]);
        int info = 0;
        SparseLUFactor(m.get(), &info);
        EXPECT_EQ(info, c.info) << c.name;
        if (c.info < c.n) {
            // The columns after the failed step are left as they were.
            EXPECT_EQ(std::vector<double>(m->colValues[c.n - 1],
                                          m->colValues[c.n - 1] + m->colCount[c.n - 1]),
                      lastColumn)
                << c.name;
        }
    }
}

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
    storeZeros(last.get(), 1, {1});
    SparseLUFactor(last.get(), &info);
    EXPECT_EQ(info, 2);
}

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
    SparseLUFactor(tie.get(), &info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(tie->pivots[0], 1);
    EXPECT_EQ(tie->pivots[2], 2);
}

TEST_F(SparseLUTest, FullPivotingMovesTheOnlyEntryToTheCorner) {
    MatrixPtr m = newMatrix(3, 3);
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
    for (const auto& c : cases) {
        MatrixPtr matrix = sparseFromDense(c.a, c.n, c.n);
        EXPECT_EQ(SparseFullPivoting(matrix.get()), c.rank) << c.n;
    }

    // A column of stored zeros is passed to the full-pivot search, not divided by.
    MatrixPtr zeros = sparseFromDense({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, 3);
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
    std::iota(a->pivots, a->pivots + 3, 0);
    double max = 0;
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
    EXPECT_EQ(kvntest::denseFromSparse(a.get()), (Dense{9, 3, 0, 0, 4, 0, 2, 1, 0}));
    EXPECT_EQ(std::vector<int>(a->pivots, a->pivots + 3), (std::vector<int>{2, 0, 1}));

    MatrixPtr empty = newMatrix(2, 2);
    FindFullPivot(0, &max, empty.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(max, 0.0);
}

TEST(IndexOfInt, FirstPositionOrMinusOne) {
    const int values[] = {4, 2, 7, 2};
    EXPECT_EQ(IndexOfInt(2, 4, values), 1);
    EXPECT_EQ(IndexOfInt(4, 4, values), 0);
    EXPECT_EQ(IndexOfInt(7, 2, values), -1);
    EXPECT_EQ(IndexOfInt(9, 4, values), -1);
    EXPECT_EQ(IndexOfInt(9, 0, nullptr), -1);
}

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
    ZeroSparseMatrix(m);
    for (int j = 0; j < m->ncols; ++j)
        AddSparseColumns(p.values[j].data(), p.rows[j].data(), static_cast<int>(p.rows[j].size()),
                         m, j, 1.0, 0);
}

TEST_F(SparseLUTest, RefactoringAnUnchangedPatternAllocatesNothing) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> value(-1, 1);
    const int n = 300;
    Dense banded(n * n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = std::max(0, j - 5); i <= std::min(n - 1, j + 5); ++i)
            banded[i + j * n] = value(random);
    for (const Dense& a : {banded, randomMatrix(n, 0.01, random)}) {
        const Packed p = pack(a, n);
        MatrixPtr m = newMatrix(n, n);
        refill(m.get(), p);
        int info = -1;
        SparseLUFactor(m.get(), &info);
        ASSERT_EQ(info, 0);
        double rcond = 0;
        Dense z(n);
        refill(m.get(), p);
        SparseConditionEstimate(m.get(), &rcond, z.data(), &info);
        const std::vector<double*> lists(m->colValues, m->colValues + n);
        const std::vector<int> capacities(m->colCapacity, m->colCapacity + n);

        const long before = allocations.load();
        for (int repeat = 0; repeat < 3; ++repeat) {
            refill(m.get(), p);
            SparseLUFactor(m.get(), &info);
            refill(m.get(), p);
            SparseConditionEstimate(m.get(), &rcond, z.data(), &info);
        }
        EXPECT_EQ(allocations.load(), before);
        EXPECT_EQ(std::vector<double*>(m->colValues, m->colValues + n), lists);
        EXPECT_EQ(std::vector<int>(m->colCapacity, m->colCapacity + n), capacities);
    }
}

TEST(SparseLUMisuse, EndsTheRunWithAMessage) {
    MatrixPtr unfactored = sparseFromDense({1, 0, 0, 1}, 2, 2);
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
             FindFullPivot(0, &max, square.get(), narrow.get(), nullptr, nullptr, nullptr, nullptr);
         },
         "\n\nCall to FindFullPivot with matrices that do not fit\nTerminating program\n\n"},
    });
}

} // namespace
