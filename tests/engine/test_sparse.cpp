/*
 * Checks the column-wise sparse matrix routines by doing one operation at a time and then reading
 * the matrix's raw column lists, so that entry order, stored zeros and spare capacity show as well
 * as the values. Sizes are given as columns then rows, but elements are addressed as row then
 * column, and dense arrays run down each column in turn. The earlier tests use small cases worked
 * by hand. A long random run then compares the routines with a dense model, and the last test
 * covers the calls that end the process with a message.
 */
#include "kvntest.h"
#include "kvnutils.h"
#include "sparsetest.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using kvntest::MatrixPtr;
using kvntest::newMatrix;

namespace {

// A NaN compares unequal even to itself, so results that should be NaN are checked with std::isnan
// and not with EXPECT_EQ.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

class SparseMatrixTest : public kvntest::RuntimeTest {};

// Sets one column to the given rows and values, in order.
void fillColumn(SparseMatrix* m, int col, const std::vector<int>& rows,
                const std::vector<double>& values) {
    // The loop is bounded by rows alone, so values must be at least as long. A zero among the
    // values removes an entry instead of adding one.
    for (size_t i = 0; i < rows.size(); ++i) SetSparseElement(m, rows[i], col, values[i]);
}

// Copies the first colCount entries only; the slots from there up to colCapacity are spare. An
// empty column whose lists were never allocated gives an empty vector.
std::vector<int> rowsOf(const SparseMatrix* m, int col) {
    return std::vector<int>(m->colRows[col], m->colRows[col] + m->colCount[col]);
}

std::vector<double> valuesOf(const SparseMatrix* m, int col) {
    return std::vector<double>(m->colValues[col], m->colValues[col] + m->colCount[col]);
}

// The braces zero every other member of the arrays, so the state count is the only thing that
// differs from one call to the next.
void bindStates(int nstates) {
    KvnModelArrays arrays{};
    arrays.nstates = nstates;
    kvnBindModelArrays(&arrays);
}

TEST_F(SparseMatrixTest, MoreThanFiftyStatesSelectTheSparseKind) {
    // 50 and 51 lie on either side of the limit: 50 states still give the dense kind, 51 the
    // sparse one.
    for (int nstates : {1, 50, 51, 400}) {
        bindStates(nstates);
        EXPECT_EQ(UseSparse(), nstates > 50 ? 1 : 0) << nstates;
        // Decided once for the run.
        bindStates(nstates > 50 ? 10 : 100);
        EXPECT_EQ(UseSparse(), nstates > 50 ? 1 : 0) << nstates;
        // Ends the run so that the next size is decided afresh. Without it the pass with 51 states
        // would still see the 0 settled by the pass with 1 state.
        runatend(0);
    }
}

TEST_F(SparseMatrixTest, SetUseSparseTakesOnlyZeroOrOne) {
    bindStates(100);
    for (int ignored : {-1, 2, 7}) SetUseSparse(&ignored);
    SetUseSparse(nullptr);
    // With 100 states bound the sparse kind would be chosen by default, so reading 0 here proves
    // that the explicit setting wins. The later 1 shows that it can still be changed after it has
    // been read.
    int dense = 0;
    SetUseSparse(&dense);
    EXPECT_EQ(UseSparse(), 0);
    int sparse = 1;
    SetUseSparse(&sparse);
    EXPECT_EQ(UseSparse(), 1);
}

TEST_F(SparseMatrixTest, CreationGivesEmptyOrZeroMatrices) {
    // A size that is not positive gives a null pointer, not the fatal exit that an allocation
    // failure causes.
    EXPECT_EQ(GetSparseMatrixPtr(0, 3, 1), nullptr);
    EXPECT_EQ(GetSparseMatrixPtr(3, -1, 0), nullptr);
    FreeSparseMatrix(nullptr);

    MatrixPtr sparse = newMatrix(3, 4, 1);
    EXPECT_EQ(sparse->kind, 1);
    EXPECT_EQ(sparse->ncols, 3);
    EXPECT_EQ(sparse->nrows, 4);
    EXPECT_EQ(sparse->dense, nullptr);
    // A new sparse matrix owns no column lists yet; they appear with the first entry. Reading an
    // element of such a column must still give zero.
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(sparse->colCount[j], 0);
        EXPECT_EQ(sparse->colCapacity[j], 0);
        EXPECT_EQ(sparse->colValues[j], nullptr);
        EXPECT_EQ(sparse->pivots[j], 0);
        EXPECT_EQ(GetSparseElement(sparse.get(), 3, j), 0.0);
    }

    for (int kind : {0, 7}) {
        MatrixPtr dense = newMatrix(3, 2, kind);
        // Only the two kinds exist: any other request gives the dense one.
        EXPECT_EQ(dense->kind, 0);
        EXPECT_EQ(dense->colCount, nullptr);
        // Index 5 is the last of the 3 * 2 elements, so clearing that stopped short would leave
        // the 2 behind.
        dense->dense[5] = 2;
        ZeroSparseMatrix(dense.get());
        for (int i = 0; i < 6; ++i) EXPECT_EQ(dense->dense[i], 0.0);
    }
}

TEST_F(SparseMatrixTest, SetRemovesZerosAndGrowsByOneEntry) {
    MatrixPtr m = newMatrix(2, 6);
    SparseMatrix* p = m.get();
    // The rows arrive as 4, 1, 2, so the second and third insertions must shift later entries to
    // keep the list ascending.
    fillColumn(p, 0, {4, 1, 2}, {4, 1, 2});
    EXPECT_EQ(rowsOf(p, 0), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(p->colCapacity[0], 3);
    // Setting a row that has no entry to zero stores nothing, while the same call on row 2 below
    // removes its entry. The removal gives back no memory: capacity stays at 3 with two entries
    // left.
    SetSparseElement(p, 3, 0, 0.0);
    EXPECT_EQ(rowsOf(p, 0), (std::vector<int>{1, 2, 4}));
    SetSparseElement(p, 2, 0, 0.0);
    EXPECT_EQ(rowsOf(p, 0), (std::vector<int>{1, 4}));
    EXPECT_EQ(valuesOf(p, 0), (std::vector<double>{1, 4}));
    EXPECT_EQ(p->colCapacity[0], 3);
    SetSparseElement(p, 4, 0, -8);
    EXPECT_EQ(valuesOf(p, 0), (std::vector<double>{1, -8}));
    // Two entries sit in three slots here. Row 0 takes the free slot and row 5 forces growth by
    // exactly one, to 4.
    fillColumn(p, 0, {0, 5}, {9, 5});
    EXPECT_EQ(rowsOf(p, 0), (std::vector<int>{0, 1, 4, 5}));
    EXPECT_EQ(p->colCapacity[0], 4);
    EXPECT_EQ(GetSparseElement(p, 5, 0), 5.0);
    EXPECT_EQ(GetSparseElement(p, 3, 0), 0.0);

    // A NaN or an infinity is a value, not a zero.
    SetSparseElement(p, 2, 1, nan);
    SetSparseElement(p, 3, 1, -inf);
    EXPECT_EQ(rowsOf(p, 1), (std::vector<int>{2, 3}));
    EXPECT_TRUE(std::isnan(GetSparseElement(p, 2, 1)));
}

TEST_F(SparseMatrixTest, SwapRowsKeepsTheColumnAscending) {
    // Each case starts from rows 1, 3, 5 holding 10, 30, 50. The result is the value that ends up
    // in row a, or 0 if that row is then empty. Swapping 2 and 5 moves 50 up to row 2 and returns
    // 50; swapping 1 and 4 moves 10 down past 30 and returns 0.
    struct Case {
        int a, b;
        double result;
        std::vector<int> rows;
        std::vector<double> values;
    } cases[] = {
        {0, 2, 0, {1, 3, 5}, {10, 30, 50}},  {1, 3, 30, {1, 3, 5}, {30, 10, 50}},
        {1, 4, 0, {3, 4, 5}, {30, 10, 50}},  {2, 5, 50, {1, 2, 3}, {10, 50, 30}},
        {0, 7, 0, {1, 3, 5}, {10, 30, 50}},  {4, 7, 0, {1, 3, 5}, {10, 30, 50}},
        {6, 7, 0, {1, 3, 5}, {10, 30, 50}},  {5, 7, 0, {1, 3, 7}, {10, 30, 50}},
        {0, 1, 10, {0, 3, 5}, {10, 30, 50}}, {3, 3, 30, {1, 3, 5}, {10, 30, 50}},
        {0, 5, 50, {0, 1, 3}, {50, 10, 30}}, {1, 7, 0, {3, 5, 7}, {30, 50, 10}},
    };
    for (const auto& c : cases) {
        MatrixPtr m = newMatrix(2, 8);
        fillColumn(m.get(), 1, {1, 3, 5}, {10, 30, 50});
        EXPECT_EQ(SparseColumnSwapRows(m.get(), 1, c.a, c.b), c.result) << c.a << " " << c.b;
        EXPECT_EQ(rowsOf(m.get(), 1), c.rows) << c.a << " " << c.b;
        EXPECT_EQ(valuesOf(m.get(), 1), c.values) << c.a << " " << c.b;
        // Column 0 was never filled: the swap returns 0 and must not create entries.
        EXPECT_EQ(SparseColumnSwapRows(m.get(), 0, c.a, c.b), 0.0);
        EXPECT_EQ(m->colCount[0], 0);
    }
}

TEST_F(SparseMatrixTest, AddKeepsCancellationsAndSubtractDropsThem) {
    MatrixPtr m = newMatrix(1, 6);
    SparseMatrix* p = m.get();
    fillColumn(p, 0, {0, 2, 4}, {1, 2, 3});
    const std::vector<int> rows = {1, 2, 3};
    std::vector<double> values = {5, -1, 7};
    // The factor is 2 and the start row 2. Row 2 becomes 2 + 2 * -1 = 0 and stays as a stored
    // zero, and row 3 is new with 2 * 7 = 14.
    AddSparseColumns(values.data(), rows.data(), 3, p, 0, 2.0, 2);
    // Row 0 lies above the start row, packed row 1 too; row 2 cancels exactly.
    EXPECT_EQ(rowsOf(p, 0), (std::vector<int>{0, 2, 3, 4}));
    EXPECT_EQ(valuesOf(p, 0), (std::vector<double>{1, 0, 14, 3}));
    // Growth here leaves room to spare, 14 slots for four entries, unlike the single slot that
    // SetSparseElement adds.
    EXPECT_EQ(p->colCapacity[0], 14);

    // Even with nothing to subtract, the column is swept from the start row on, which drops the
    // zero that the addition left in row 2.
    SubtractSparseColumns(nullptr, nullptr, 0, p, 0, 1.0, 1);
    EXPECT_EQ(rowsOf(p, 0), (std::vector<int>{0, 3, 4}));
    values = {5, 1, 7};
    // With start row 3 only the last packed entry counts: 14 - 2 * 7 = 0, so row 3 goes, and rows
    // 1 and 2 are left alone.
    SubtractSparseColumns(values.data(), rows.data(), 3, p, 0, 2.0, 3);
    EXPECT_EQ(rowsOf(p, 0), (std::vector<int>{0, 4}));
    EXPECT_EQ(valuesOf(p, 0), (std::vector<double>{1, 3}));
    // From row 0 all three packed entries apply. The target has none of these rows, so each is
    // stored as 0 minus twice its value.
    SubtractSparseColumns(values.data(), rows.data(), 3, p, 0, 2.0, 0);
    EXPECT_EQ(rowsOf(p, 0), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(valuesOf(p, 0), (std::vector<double>{1, -10, -2, -14, 3}));
    // A difference within 100 units in the last place of its operands is dropped.
    values = {1e-10 * (1 + 1e-15)};
    const std::vector<int> one = {4};
    SetSparseElement(p, 4, 0, 1e-10);
    SubtractSparseColumns(values.data(), one.data(), 1, p, 0, 1.0, 0);
    EXPECT_EQ(GetSparseElement(p, 4, 0), 0.0);
    EXPECT_EQ(p->colCount[0], 4);
}

TEST_F(SparseMatrixTest, IncludeReplacesTheColumnWithItsNonZeros) {
    MatrixPtr m = newMatrix(2, 5);
    SparseMatrix* p = m.get();
    std::vector<double> column = {0, 1, 0, nan, -inf};
    IncludeExpandedColumnToSparseMatrix(p, column.data(), 1);
    EXPECT_EQ(rowsOf(p, 1), (std::vector<int>{1, 3, 4}));
    // Three non-zeros get six slots, so the column can take more entries before its lists must be
    // moved.
    EXPECT_EQ(p->colCapacity[1], 6);
    // Kept to show that the all-zero column below empties the lists in place: same address, same
    // capacity, count 0.
    double* lists = p->colValues[1];
    column = {0, 0, 0, 0, 0};
    IncludeExpandedColumnToSparseMatrix(p, column.data(), 1);
    EXPECT_EQ(p->colCount[1], 0);
    EXPECT_EQ(p->colValues[1], lists);
    EXPECT_EQ(p->colCapacity[1], 6);
    // An all-zero column put where no lists exist allocates none.
    IncludeExpandedColumnToSparseMatrix(p, column.data(), 0);
    EXPECT_EQ(p->colValues[0], nullptr);
}

TEST_F(SparseMatrixTest, ZeroKeepsTheListsForRefilling) {
    MatrixPtr m = newMatrix(2, 3);
    fillColumn(m.get(), 0, {0, 2}, {1, 2});
    // The address is compared after clearing, because a refill must reuse these lists and not
    // allocate new ones.
    double* values = m->colValues[0];
    ZeroSparseMatrix(m.get());
    EXPECT_EQ(m->colCount[0], 0);
    EXPECT_EQ(m->colCapacity[0], 2);
    EXPECT_EQ(m->colValues[0], values);
    EXPECT_EQ(GetSparseElement(m.get(), 2, 0), 0.0);
}

TEST_F(SparseMatrixTest, WeightedNorm) {
    MatrixPtr empty = newMatrix(2, 2);
    std::vector<double> w = {1, 2};
    EXPECT_EQ(MatrixNorm(empty.get(), w.data()), 0.0);
    // The array runs by columns, so column 0 is {1, 3} and column 1 is {-2, 4}. Elements count by
    // magnitude, and the norm is the largest row sum.
    MatrixPtr m = kvntest::sparseFromDense({1, 3, -2, 4}, 2, 2);
    // Rows: 1 * (1/1 + 2/2) = 2 and 2 * (3/1 + 4/2) = 10.
    EXPECT_EQ(MatrixNorm(m.get(), w.data()), 10.0);
}

TEST_F(SparseMatrixTest, MultiplyAddMatchesTheDenseProduct) {
    // A is 3 x 2, B 2 x 2, C 3 x 2 (rows x columns); C(0, 1) cancels to zero.
    const std::vector<double> a = {1, 0, 2, 0, 3, 4}, b = {1, 2, 5, 0}, c = {0, 1, -5, -5, 0, 9};
    // Both helper sizes are columns then rows, the reverse of the usual way to state a shape,
    // hence 2, 3 for the 3 x 2 matrices.
    MatrixPtr ma = kvntest::sparseFromDense(a, 2, 3), mb = kvntest::sparseFromDense(b, 2, 2),
              mc = kvntest::sparseFromDense(c, 2, 3);
    SparseMultiplyAdd(ma.get(), mb.get(), mc.get());
    // The product is added to what C already holds, so the reference starts from a copy of c and
    // not from zeros.
    std::vector<double> expected = c;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            for (int r = 0; r < 2; ++r) expected[i + 3 * j] += a[i + 3 * r] * b[r + 2 * j];
    EXPECT_EQ(kvntest::denseFromSparse(mc.get()), expected);
    EXPECT_EQ(expected[3], 0.0);
    // In column 1, row 0 gives -5 + 1 * 5 = 0 and row 1 gives 0 + 0. Neither may remain as an
    // entry, which leaves row 2 alone with 9 + 2 * 5 = 19.
    EXPECT_EQ(rowsOf(mc.get(), 1), (std::vector<int>{2}));
}

TEST(DifferenceOrZero, CancelsWithinAHundredUnitsInTheLastPlace) {
    const double tiny = std::numeric_limits<double>::denorm_min();
    // The limit itself is outside the tolerance: a difference of 99 units in the last place of 1
    // becomes zero, one of 100 is returned unchanged. Near zero the unit is the smallest
    // subnormal, so 0 - tiny vanishes too, while 1e-300 - 0 is far above it and survives.
    struct Case {
        double a, b, expected;
    } cases[] = {
        {1, 1 - std::ldexp(1, -52), 0},
        {1, 0.5, 0.5},
        {1, 1, 0},
        {1 + 99 * std::ldexp(1, -52), 1, 0},
        {1 + 100 * std::ldexp(1, -52), 1, 100 * std::ldexp(1, -52)},
        {1e-300, 0, 1e-300},
        {0, tiny, 0},
        {DBL_MAX, 1, DBL_MAX},
        {inf, 1, inf},
        {-3, 2, -5},
    };
    for (const auto& c : cases) EXPECT_EQ(DifferenceOrZero(c.a, c.b), c.expected) << c.a;
    EXPECT_TRUE(std::isnan(DifferenceOrZero(nan, 1)));
    EXPECT_TRUE(std::isnan(DifferenceOrZero(inf, inf)));

    // The unit comes from the operand of larger magnitude, whatever its sign. For -4 and 2 that is
    // 4 = 2^2, whose last place is 2^(2-52) = 2^-50; for DBL_MAX it is 2^(1023-52) = 2^971.
    EXPECT_EQ(UlpTolerance(1, 0), 100 * std::ldexp(1, -52));
    EXPECT_EQ(UlpTolerance(-4, 2), 100 * std::ldexp(1, -50));
    EXPECT_EQ(UlpTolerance(0, 0), 100 * tiny);
    EXPECT_EQ(UlpTolerance(DBL_MAX, 0), 100 * std::ldexp(1, 971));
}

TEST(SparseDiagnostics, DifferencesAndAscendingRows) {
    MatrixPtr m = kvntest::sparseFromDense({1, 3, 0, 2}, 2, 2);
    const std::vector<double> same = {1, 3, 0, 2}, other = {1, 5, 0, 3};
    EXPECT_EQ(CompareSparseWithDense(m.get(), same.data()), 0);
    // Run in a child process so that its standard output and error can be captured. Elements 3
    // against 5 and 2 against 3 differ, giving a count of 2 and one message for each.
    auto result = kvntest::runInChild(
        [&] { std::printf("%d", CompareSparseWithDense(m.get(), other.data())); });
    EXPECT_EQ(result.out, "2");
    EXPECT_EQ(result.err, "diff in the matrix\ndiff in the matrix\n");

    EXPECT_EQ(SparseRowsAscending(m.get()), 1);
    // Column 0 holds rows 0 and 1. Writing 0 makes a duplicate and writing 2 goes past the last
    // row; both must be reported. Putting 1 back shows that the damage was the only cause.
    m->colRows[0][1] = 0;
    EXPECT_EQ(SparseRowsAscending(m.get()), 0);
    m->colRows[0][1] = 2;
    EXPECT_EQ(SparseRowsAscending(m.get()), 0);
    m->colRows[0][1] = 1;
    EXPECT_EQ(SparseRowsAscending(m.get()), 1);
}

// The small matrix must come first: working space sized for its 3 rows would be too short for the
// 3000 rows that follow in the same process.
TEST_F(SparseMatrixTest, ScratchGrowsWithLaterLargerOperands) {
    MatrixPtr small = newMatrix(3, 3);
    const std::vector<int> smallRows = {0, 1, 2};
    const std::vector<double> smallValues = {1, 2, 3};
    AddSparseColumns(smallValues.data(), smallRows.data(), 3, small.get(), 0, 1, 0);
    std::vector<double> w(3, 1.0);
    EXPECT_EQ(MatrixNorm(small.get(), w.data()), 3.0);

    const int n = 3000;
    std::vector<int> rows(n);
    std::vector<double> values(n, 1.0), dense(n, 2.0);
    for (int i = 0; i < n; ++i) rows[i] = i;
    MatrixPtr large = newMatrix(n, n);
    // Each row of column 0 goes 2 + 1 * 1 = 3, then 3 - 4 * 1 = -1. No entry cancels, so the count
    // stays at n and the norm with unit weights is 1.
    IncludeExpandedColumnToSparseMatrix(large.get(), dense.data(), 0);
    AddSparseColumns(values.data(), rows.data(), n, large.get(), 0, 1, 0);
    SubtractSparseColumns(values.data(), rows.data(), n, large.get(), 0, 4, 0);
    EXPECT_EQ(large->colCount[0], n);
    EXPECT_EQ(GetSparseElement(large.get(), n - 1, 0), -1.0);
    w.assign(n, 1.0);
    EXPECT_EQ(MatrixNorm(large.get(), w.data()), 1.0);
}

// A dense mirror that also knows which elements the sparse kind stores.
struct Mirror {
    int ncols, nrows;
    std::vector<double> value;
    // Needed besides the value because an addition that cancels leaves a stored zero. An element
    // not stored must always have the value 0, since reads are checked against value alone.
    std::vector<char> stored;
    Mirror(int c, int r) : ncols(c), nrows(r), value(c * r, 0.0), stored(c * r, 0) {}
    double& at(int i, int j) { return value[i + j * nrows]; }
    char& has(int i, int j) { return stored[i + j * nrows]; }
};

// Builds the expected lists by walking the rows upwards, so equality checks order, stored zeros
// and values at once. The ASSERT macros need a void function and, on failure, leave only this one.
void expectColumnMatches(SparseMatrix* m, Mirror& mirror, int col, const std::string& step) {
    ASSERT_LE(m->colCount[col], m->colCapacity[col]) << step;
    std::vector<int> rows;
    std::vector<double> values;
    for (int i = 0; i < mirror.nrows; ++i) {
        if (!mirror.has(i, col)) continue;
        rows.push_back(i);
        values.push_back(mirror.at(i, col));
    }
    ASSERT_EQ(rowsOf(m, col), rows) << step;
    ASSERT_EQ(valuesOf(m, col), values) << step;
}

TEST_F(SparseMatrixTest, RandomOperationsAgreeWithADenseMirror) {
    // The fixed seed makes a failure repeatable, and the step text "trial/op" says where it
    // happened. Adding or reordering a pick changes all the operations after it.
    std::mt19937 random(2024);
    const double pool[] = {-2, -1, -0.5, 0.5, 1, 2, 3, 0.1, -0.3};
    // Taking the remainder directly keeps the sequence the same with every standard library, which
    // the library's distributions do not promise.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // The 9 must match the length of pool. The pool holds no zero, so zeros enter only where a
    // case asks for them or where values cancel.
    auto someValue = [&] { return pool[pick(9)]; };
    for (int trial = 0; trial < 12; ++trial) {
        const int ncols = 1 + pick(8), nrows = 1 + pick(30);
        MatrixPtr matrix = newMatrix(ncols, nrows);
        SparseMatrix* m = matrix.get();
        Mirror mirror(ncols, nrows);
        for (int op = 0; op < 1500; ++op) {
            const int col = pick(ncols);
            const std::string step = std::to_string(trial) + "/" + std::to_string(op);
            switch (pick(6)) {
            case 0: {
                const int row = pick(nrows);
                const double v = pick(4) == 0 ? 0.0 : someValue();
                SetSparseElement(m, row, col, v);
                mirror.at(row, col) = v;
                mirror.has(row, col) = v != 0.0;
                break;
            }
            case 1:
            case 2: {
                const bool subtract = pick(2) == 1;
                std::vector<int> rows;
                std::vector<double> values;
                // Walking upwards gives the packed rows in the strictly ascending order that the
                // routines demand. About a third of the rows are taken, and none at all is a valid
                // outcome.
                for (int i = 0; i < nrows; ++i) {
                    if (pick(3) != 0) continue;
                    rows.push_back(i);
                    values.push_back(someValue());
                }
                const double factor = pick(3) == 0 ? -1.0 : someValue();
                // The start may equal nrows, in which case nothing in the column changes.
                const int start = pick(nrows + 1);
                for (size_t e = 0; e < rows.size(); ++e) {
                    const int i = rows[e];
                    if (i < start) continue;
                    // Values are compared exactly, so the mirror has to scale first and then add
                    // or subtract, to round as the routines do.
                    const double scaled = factor * values[e];
                    double& old = mirror.at(i, col);
                    if (subtract)
                        old = DifferenceOrZero(mirror.has(i, col) ? old : 0.0, scaled);
                    else
                        old = mirror.has(i, col) ? old + scaled : scaled;
                    // Marked as stored even if the result is zero: that is right for an addition,
                    // and a subtraction clears it in the sweep below.
                    mirror.has(i, col) = 1;
                }
                // The sweep covers every row from start on, not just the packed ones, since a
                // subtraction also drops zeros left by earlier additions. Zeros above start stay
                // stored.
                if (subtract) {
                    for (int i = start; i < nrows; ++i)
                        if (mirror.at(i, col) == 0.0) mirror.has(i, col) = 0;
                    SubtractSparseColumns(values.data(), rows.data(), static_cast<int>(rows.size()),
                                          m, col, factor, start);
                } else {
                    AddSparseColumns(values.data(), rows.data(), static_cast<int>(rows.size()), m,
                                     col, factor, start);
                }
                break;
            }
            case 3: {
                int a = pick(nrows), b = pick(nrows);
                // SparseColumnSwapRows ends the program if the first row is greater than the
                // second.
                if (a > b) std::swap(a, b);
                std::swap(mirror.at(a, col), mirror.at(b, col));
                std::swap(mirror.has(a, col), mirror.has(b, col));
                // Read after the mirror's swap, so this is the value that has moved into row a.
                const double expected = mirror.has(a, col) ? mirror.at(a, col) : 0.0;
                ASSERT_EQ(SparseColumnSwapRows(m, col, a, b), expected) << step;
                break;
            }
            case 4: {
                std::vector<double> column(nrows, 0.0);
                for (auto& v : column) v = pick(2) == 0 ? 0.0 : someValue();
                IncludeExpandedColumnToSparseMatrix(m, column.data(), col);
                for (int i = 0; i < nrows; ++i) {
                    mirror.at(i, col) = column[i];
                    mirror.has(i, col) = column[i] != 0.0;
                }
                break;
            }
            default: {
                const int row = pick(nrows);
                ASSERT_EQ(GetSparseElement(m, row, col), mirror.at(row, col)) << step;
                // Clearing is kept rare, about one in fifty of these reads, so that columns have
                // time to fill up and hold stored zeros.
                if (pick(50) == 0) {
                    ZeroSparseMatrix(m);
                    mirror = Mirror(ncols, nrows);
                }
            }
            }
            ASSERT_EQ(SparseRowsAscending(m), 1) << step;
            expectColumnMatches(m, mirror, col, step);
        }
        // Each step compares only the column it worked on; this last pass finds a change that
        // spilled into another column.
        for (int j = 0; j < ncols; ++j) expectColumnMatches(m, mirror, j, "end");
    }
}

TEST(SparseMatrixMisuse, EndsTheRunWithAMessage) {
    // Each operand breaks one rule only: both rows of unordered exist in m but descend, and the 3
    // in outside is the first row past its end. The matrix wide has 3 columns and 2 rows, so it is
    // not square.
    MatrixPtr m = newMatrix(2, 3), dense = newMatrix(2, 2, 0), wide = newMatrix(3, 2);
    const std::vector<int> unordered = {2, 1}, outside = {3};
    const std::vector<double> values = {1, 1};
    // Each entry holds a label, the call and the exact message expected. In the swap, rows 2 and 1
    // both exist; only their order is wrong, and the message names the first. The product fails
    // because m has 2 columns but 3 rows. The allocation message ends with one newline fewer than
    // the others.
    kvntest::expectFatal({
        {"null", [] { GetSparseElement(nullptr, 0, 0); },
         "\n\nCall to GetSparseElement with an invalid matrix\nTerminating program\n\n"},
        {"dense kind", [&] { SetSparseElement(dense.get(), 0, 0, 1); },
         "\n\nCall to SetSparseElement with an invalid matrix\nTerminating program\n\n"},
        {"row", [&] { GetSparseElement(m.get(), 3, 0); },
         "\n\nCall to GetSparseElement with invalid row 3\nTerminating program\n\n"},
        {"column", [&] { SetSparseElement(m.get(), 0, -1, 1); },
         "\n\nCall to SetSparseElement with invalid column -1\nTerminating program\n\n"},
        {"swap order", [&] { SparseColumnSwapRows(m.get(), 0, 2, 1); },
         "\n\nCall to SparseColumnSwapRows with invalid row 2\nTerminating program\n\n"},
        {"packed order",
         [&] { AddSparseColumns(values.data(), unordered.data(), 2, m.get(), 0, 1, 0); },
         "\n\nCall to AddSparseColumns with an invalid column\nTerminating program\n\n"},
        {"packed range",
         [&] { SubtractSparseColumns(values.data(), outside.data(), 1, m.get(), 0, 1, 0); },
         "\n\nCall to SubtractSparseColumns with an invalid column\nTerminating program\n\n"},
        {"include column", [&] { IncludeExpandedColumnToSparseMatrix(m.get(), values.data(), 2); },
         "\n\nCall to IncludeExpandedColumnToSparseMatrix with invalid column 2\n"
         "Terminating program\n\n"},
        {"norm of a non-square matrix", [&] { MatrixNorm(wide.get(), values.data()); },
         "\n\nCall to MatrixNorm with an invalid matrix\nTerminating program\n\n"},
        {"product shapes", [&] { SparseMultiplyAdd(m.get(), m.get(), m.get()); },
         "\n\nCall to SparseMultiplyAdd with matrices that do not fit\nTerminating program\n\n"},
        {"zero null", [] { ZeroSparseMatrix(nullptr); },
         "\n\nCall to ZeroSparseMatrix with an invalid matrix\nTerminating program\n\n"},
        {"huge dense", [] { GetSparseMatrixPtr(INT_MAX, INT_MAX, 0); },
         "\n\nCould not allocate storage in GetSparseMatrixPtr\nTerminating program\n"},
    });
}

} // namespace
