// Drives the sparse matrix with arbitrary operations, arguments out of range included, and
// checks it against a dense mirror: lists ascending and within capacity, the same values,
// and the same LU and solution as the dense routines.
#include "engine/dmessage.h"
#include "engine/dsparse.h"
#include "engine/kvnatexit.h"
#include "engine/linpack.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Carries a run-ending error from inside the engine back to the loop in run(), so that the process
// and the remaining input carry on.
struct RunEnded {};

void throwOnEnd(int) {
    throw RunEnded{};
}

// Takes the place of message output; rejected arguments are frequent here and would otherwise
// flood the log.
int quiet(FILE*, const char*, va_list) {
    return 0;
}

// Hands out the input byte by byte. Past the end it yields 0, so an operation cut short still gets
// all its arguments, and the loop in run() stops at its next test.
class Bytes {
  public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    int next() { return at_ < size_ ? data_[at_++] : 0; }
    // Mostly in range, sometimes just outside it.
    int index(int limit) {
        // Bytes 250 to 255 give limit - 2 to limit + 3. With a limit of 9, byte 250 gives 7, 252
        // gives 9 and 255 gives 12; with a limit of 1, byte 250 gives -1.
        int b = next();
        return b >= 250 ? limit + (b - 252) : b % limit;
    }
    double value() {
        // The pool mixes plain values with extremes: 1e300 times 1e300 overflows to infinity and
        // 1e-300 times 1e-300 underflows to zero. Byte 17 picks entry 7, which is 1e300.
        static const double pool[] = {0, 1, -1, 0.5, -2, 3, 1e-300, 1e300, 0.1, -0.25};
        int b = next();
        if (b == 255) return std::numeric_limits<double>::quiet_NaN();
        if (b == 254) return std::numeric_limits<double>::infinity();
        return pool[b % 10];
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Names the broken expectation before stopping, so that a finding explains itself.
#define require(condition)                                                                         \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition);                   \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// NaN counts as equal to NaN, which == alone would deny; zeros of either sign are equal too.
bool same(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Dense copy of the matrix, column by column as the dense routines expect: with 3 rows, element
// (1, 2) is at 1 + 2 * 3 = 7. The stored flags are kept apart from the values because an entry can
// be stored and still be zero, for instance after an addition that cancels.
struct Mirror {
    int ncols, nrows;
    std::vector<double> value;
    std::vector<char> stored;
    double& at(int i, int j) { return value[i + j * nrows]; }
    char& has(int i, int j) { return stored[i + j * nrows]; }
};

// Walks each column in row order with e as the position in its list. Every stored mirror entry
// must be the next list entry, and the final comparison of e with the count catches entries that
// the mirror does not have.
void check(const SparseMatrix* m, Mirror& mirror) {
    require(SparseRowsAscending(m) == 1);
    for (int j = 0; j < m->ncols; ++j) {
        require(m->colCount[j] <= m->colCapacity[j]);
        int e = 0;
        for (int i = 0; i < m->nrows; ++i) {
            if (!mirror.has(i, j)) continue;
            // The count is tested first, so a list that is too short is reported before it is read
            // past its end.
            require(e < m->colCount[j] && m->colRows[j][e] == i);
            require(same(m->colValues[j][e], mirror.at(i, j)));
            ++e;
        }
        require(e == m->colCount[j]);
    }
}

// Gives the factorizations a matrix of their own to work on, so the one under test keeps matching
// the mirror. Stored zeros are not carried over as entries, since setting an element to zero
// leaves none (see operation 0 in run).
SparseMatrix* copyOf(Mirror& mirror) {
    SparseMatrix* copy = GetSparseMatrixPtr(mirror.ncols, mirror.nrows, 1);
    for (int j = 0; j < mirror.ncols; ++j)
        for (int i = 0; i < mirror.nrows; ++i)
            if (mirror.has(i, j)) SetSparseElement(copy, i, j, mirror.at(i, j));
    return copy;
}

// Needs a square mirror. Each of the three parts starts from a fresh copy, because the one before
// has already worked on its matrix.
void compareWithDense(Mirror& mirror) {
    int n = mirror.ncols;
    SparseMatrix* m = copyOf(mirror);
    std::vector<double> a = mirror.value, b(n), denseB(n);
    // The right-hand side is 1, 2, ..., n for both solvers.
    for (int i = 0; i < n; ++i) b[i] = denseB[i] = 1.0 + i;
    std::vector<int> ipvt(n);
    int info = 0, denseInfo = 0;
    dgefa(a.data(), &n, ipvt.data(), &denseInfo);
    SparseLUFactor(m, &info);
    // Where an infinity or NaN arises, the dense routines also multiply it by the zeros
    // that the lists leave out; the two agree exactly while everything stays finite.
    bool finite = true;
    for (double v : mirror.value) finite = finite && std::isfinite(v);
    // After dgefa, a holds the factors, so this also notices an overflow that arose during
    // elimination from finite input.
    for (double v : a) finite = finite && std::isfinite(v);
    if (finite) {
        require((info == 0) == (denseInfo == 0));
        if (info == 0) {
            // The sparse pivots count rows from 0, those of dgefa from 1.
            for (int k = 0; k < n; ++k) require(m->pivots[k] + 1 == ipvt[k]);
            dgesl(a.data(), &n, ipvt.data(), denseB.data());
            SparseLUSolve(m, b.data());
            // Finite factors can still overflow in the solve, for example when dividing by a pivot
            // of 1e-300; such solutions are not compared.
            bool solutionFinite = true;
            for (double v : denseB) solutionFinite = solutionFinite && std::isfinite(v);
            for (int i = 0; i < n && solutionFinite; ++i) require(same(b[i], denseB[i]));
        }
    }
    FreeSparseMatrix(m);

    m = copyOf(mirror);
    std::vector<double> z(n);
    double rcond = -1;
    SparseConditionEstimate(m, &rcond, z.data(), &info);
    // A failed factorization must give exactly 0. Otherwise the test is written as "not negative",
    // which lets a NaN through.
    require(info != 0 ? rcond == 0.0 : !(rcond < 0.0));
    FreeSparseMatrix(m);

    m = copyOf(mirror);
    const int rank = SparseFullPivoting(m);
    require(rank >= 0 && rank <= n);
    FreeSparseMatrix(m);
}

// Applies each operation to the matrix first and to the mirror only afterwards. When the call ends
// the run, the exception skips the mirror's update, so check() then demands that a rejected call
// has left the matrix as it was. Keep this order in new operations: the mirror does not test its
// indices itself and relies on bad ones having thrown.
void run(Bytes& in) {
    const int ncols = 1 + in.next() % 9, nrows = 1 + in.next() % 9;
    SparseMatrix* m = GetSparseMatrixPtr(ncols, nrows, 1);
    Mirror mirror{ncols, nrows, std::vector<double>(ncols * nrows, 0.0),
                  std::vector<char>(ncols * nrows, 0)};
    while (!in.empty()) {
        try {
            const int op = in.next() % 7;
            const int col = in.index(ncols);
            if (op == 0) {
                const int row = in.index(nrows);
                const double v = in.value();
                SetSparseElement(m, row, col, v);
                mirror.at(row, col) = v;
                // Setting zero removes the entry; a NaN differs from zero and is stored.
                mirror.has(row, col) = v != 0.0;
            } else if (op == 1 || op == 2) {
                const bool subtract = op == 2;
                const int count = in.next() % 6;
                std::vector<int> rows(count);
                std::vector<double> values(count);
                for (int e = 0; e < count; ++e) {
                    rows[e] = in.index(nrows);
                    values[e] = in.value();
                }
                const double factor = in.value();
                const int start = in.next() % (nrows + 1);
                // The expected result is built on a copy, which replaces the mirror only once the
                // call has returned.
                Mirror after = mirror;
                for (int e = 0; e < count; ++e) {
                    const int i = rows[e];
                    // Rows outside the matrix or above the start row contribute nothing to the
                    // expected result.
                    if (i < 0 || i >= nrows || col < 0 || col >= ncols || i < start) continue;
                    double& old = after.at(i, col);
                    const double scaled = factor * values[e];
                    // Rows may repeat, and each repeat builds on the one before: row 2 twice with
                    // values 1 and 0.5 and factor 3 adds 3 and then 1.5, giving 4.5.
                    const double base = after.has(i, col) ? old : 0.0;
                    old = subtract ? DifferenceOrZero(base, scaled)
                                   : (after.has(i, col) ? old + scaled : scaled);
                    after.has(i, col) = 1;
                }
                // Subtraction drops zeros in every row from start on, including zeros that an
                // earlier addition left stored in rows not named here. Addition keeps its zeros as
                // entries.
                if (subtract && col >= 0 && col < ncols)
                    for (int i = start; i < nrows; ++i)
                        if (after.at(i, col) == 0.0) after.has(i, col) = 0;
                if (subtract)
                    SubtractSparseColumns(values.data(), rows.data(), count, m, col, factor, start);
                else
                    AddSparseColumns(values.data(), rows.data(), count, m, col, factor, start);
                mirror = after;
            } else if (op == 3) {
                const int a = in.index(nrows), b = in.index(nrows);
                const double result = SparseColumnSwapRows(m, col, a, b);
                std::swap(mirror.at(a, col), mirror.at(b, col));
                std::swap(mirror.has(a, col), mirror.has(b, col));
                // The call returns what row a holds after the swap, or 0 when that row is left
                // without an entry.
                require(same(result, mirror.has(a, col) ? mirror.at(a, col) : 0.0));
            } else if (op == 4) {
                std::vector<double> column(nrows);
                for (auto& v : column) v = in.value();
                // Replaces the whole column, so rows with a zero lose their entry.
                IncludeExpandedColumnToSparseMatrix(m, column.data(), col);
                for (int i = 0; i < nrows; ++i) {
                    mirror.at(i, col) = column[i];
                    mirror.has(i, col) = column[i] != 0.0;
                }
            } else if (op == 5) {
                const int row = in.index(nrows);
                const double v = GetSparseElement(m, row, col);
                require(same(v, mirror.has(row, col) ? mirror.at(row, col) : 0.0));
            } else if (ncols == nrows) {
                // Operation 6 does nothing on a matrix that is not square, as the factorizations
                // need as many rows as columns.
                compareWithDense(mirror);
            }
        } catch (const RunEnded&) {
            runatend(0);
        }
        // Outside the try block, so it runs after rejected operations as well.
        check(m, mirror);
    }
    FreeSparseMatrix(m);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Both hooks must be in place before the first engine call, or a rejected argument would not
    // come back as an exception.
    kvn::setEndHook(throwOnEnd);
    setmsghook(quiet);
    Bytes in(data, size);
    run(in);
    runatend(0);
    return 0;
}
