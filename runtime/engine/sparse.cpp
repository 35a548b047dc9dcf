/*
 * Stores a matrix as packed columns or as one dense array, and does element access, row swaps,
 * column merges, products and norms on the packed kind. A packed column is two parallel lists,
 * rows and values, with a count and a capacity; searches and merges rely on its rows ascending
 * strictly. The public element and column operations check the matrix and its indices, end the run
 * on bad ones, and then work through unchecked cores that factorisations can call directly. Merges
 * and the norm share file-level scratch vectors, so they must not run at the same time. At-end
 * callbacks drop the scratch and the sparse or dense choice.
 */
#include "engine/sparse.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "engine/memoryerror.h"
#include "engine/modelstore.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

// Models with more states than this get sparse iteration matrices.
constexpr int kLargestDenseModel = 50;

// -1 means not decided yet, 0 dense and 1 sparse.
int sparseSwitch = -1;
bool switchRegistered = false;

// Merge and norm scratch, grown to the operands of each call and kept for reuse.
std::vector<double> mergedValues;
std::vector<int> mergedRows;
std::vector<double> rowSums;
bool scratchRegistered = false;

// Going back to undecided lets the next call of UseSparse choose again from the state count of
// that moment.
void forgetSwitch(int, void*) {
    sparseSwitch = -1;
    switchRegistered = false;
}

void releaseScratch(int, void*) {
    // Assigning an empty vector gives the memory back, where clear() would keep the capacity.
    mergedValues = std::vector<double>();
    mergedRows = std::vector<int>();
    rowSums = std::vector<double>();
    scratchRegistered = false;
}

void setSwitch(int value) {
    if (!switchRegistered) {
        KvncallAtEnd(forgetSwitch, nullptr);
        switchRegistered = true;
    }
    sparseSwitch = value;
}

// Makes the buffer at least size long and never shrinks it. Old contents are not cleared, so a
// caller must write each element before reading it. One callback serves all three buffers, hence
// the single flag.
template <typename T> void ensureScratch(std::vector<T>& buffer, size_t size, const char* who) {
    if (!scratchRegistered) {
        KvncallAtEnd(releaseScratch, nullptr);
        scratchRegistered = true;
    }
    if (buffer.size() >= size) return;
    try {
        buffer.resize(size);
    } catch (const std::bad_alloc&) {
        memoryerror(who);
    } catch (const std::length_error&) {
        memoryerror(who);
    }
}

[[noreturn]] void invalidArgument(const char* who, const char* what) {
    kvn::fatalf("\n\nCall to %s with %s\nTerminating program\n", who, what);
}

void checkColumn(const char* who, const SparseMatrix* matrix, int col) {
    if (col < 0 || col >= matrix->ncols)
        kvn::fatalf("\n\nCall to %s with invalid column %d\nTerminating program\n", who, col);
}

[[noreturn]] void invalidRow(const char* who, int row) {
    kvn::fatalf("\n\nCall to %s with invalid row %d\nTerminating program\n", who, row);
}

void checkRow(const char* who, const SparseMatrix* matrix, int row) {
    if (row < 0 || row >= matrix->nrows) invalidRow(who, row);
}

// The merge walks both row lists in step, so packed rows must be in range and ascend strictly,
// which also rules out duplicates. Null lists are accepted only with a count of 0.
void checkPacked(const char* who, const SparseMatrix* matrix, const double* values, const int* rows,
                 int count) {
    if (count < 0 || (count > 0 && (!values || !rows))) invalidArgument(who, "an invalid column");
    for (int i = 0; i < count; ++i) {
        if (rows[i] < 0 || rows[i] >= matrix->nrows || (i > 0 && rows[i] <= rows[i - 1]))
            invalidArgument(who, "an invalid column");
    }
}

// Callers compute the wanted length in long long, since doubling a count or adding to it could
// overflow int: 2 * 1200000000 comes out as INT_MAX, not as a negative length.
int clampedCapacity(long long wanted) {
    return wanted > INT_MAX ? INT_MAX : static_cast<int>(wanted);
}

void* allocateZeroed(size_t count, size_t size, const char* who) {
    // A byte total that does not fit size_t is handled as running out of memory.
    if (count > SIZE_MAX / size) memoryerror(who);
    // calloc may return null for zero elements, which would look like a failure; asking for one
    // avoids that.
    void* block = std::calloc(count > 0 ? count : 1, size);
    if (!block) memoryerror(who);
    return block;
}

// Reallocates both lists of a column to the given capacity.
void growColumn(SparseMatrix* matrix, int col, int capacity, const char* who) {
    // Callers pass a capacity of at least 1, so realloc is never asked for an empty block. Each
    // new pointer is stored at once because the old block may be gone, and the capacity changes
    // only when both lists have the new length. Pointers into the column taken before the call are
    // stale after it.
    const size_t length = static_cast<size_t>(capacity);
    void* values = std::realloc(matrix->colValues[col], length * sizeof(double));
    if (!values) memoryerror(who);
    matrix->colValues[col] = static_cast<double*>(values);
    void* rows = std::realloc(matrix->colRows[col], length * sizeof(int));
    if (!rows) memoryerror(who);
    matrix->colRows[col] = static_cast<int*>(rows);
    matrix->colCapacity[col] = capacity;
}

// Columns are short as a rule: a few steps of a plain scan beat bisection there.
inline int lowerBound(const int* rows, int from, int count, int row) {
    constexpr int kShortColumn = 16;
    // Either way the result is an index from the start of rows, not from `from`. With rows {2, 5,
    // 9}, row 5 gives 1, row 6 gives 2 and row 10 gives 3, the count.
    if (count - from > kShortColumn)
        return static_cast<int>(std::lower_bound(rows + from, rows + count, row) - rows);
    while (from < count && rows[from] < row) ++from;
    return from;
}

// A value is left out of the column lists only when it is an exact zero: a NaN or an
// infinity is kept, so that it reaches the solution as it would in a dense matrix.
bool isStored(double value) {
    return value != 0.0;
}

inline double combined(double old, double scaled, bool subtract) {
    return subtract ? DifferenceOrZero(old, scaled) : old + scaled;
}

// Merges factor times a packed column into the rows >= startRow of a column. The
// subtracting form cancels tiny differences and keeps no zeros.
void mergeIntoColumn(const double* values, const int* rows, int count, SparseMatrix* matrix,
                     int col, double factor, int startRow, bool subtract, std::vector<int>* newRows,
                     const char* who) {
    // Works in two phases: updates in place while no entry has to move, then a merge of the
    // remaining tails through scratch. Adding 2 times {row 1: 1, row 3: 5} to {row 1: 2, row 4: 3}
    // turns row 1 into 4 in place, stops at the missing row 3, merges the tails into {row 3: 10,
    // row 4: 3} and ends with rows {1, 3, 4}. Entries above startRow in either column are left out
    // of the work.
    const int stored = matrix->colCount[col];
    double* colValues = matrix->colValues[col];
    const int* colRows = matrix->colRows[col];
    int a = lowerBound(colRows, 0, stored, startRow);
    int b = lowerBound(rows, 0, count, startRow);

    // In place for as long as the packed rows are stored already and nothing is dropped,
    // which is every update of a refactored matrix whose fill-in exists.
    while (b < count) {
        while (a < stored && colRows[a] < rows[b] && (!subtract || isStored(colValues[a]))) ++a;
        // The packed row has no entry here, or the scan stopped at a stored zero that the
        // subtracting form must drop. Both need entries to move, so the merge takes over.
        if (a == stored || colRows[a] != rows[b]) break;
        const double value = combined(colValues[a], factor * values[b], subtract);
        // Leaves before a and b advance, so the merge computes this element again from its
        // unchanged old value and drops it.
        if (subtract && !isStored(value)) break;
        colValues[a++] = value;
        ++b;
    }
    if (b == count) {
        // Adding drops nothing, so it is finished. Subtracting still has to look for zeros stored
        // behind the last packed row.
        if (!subtract) return;
        while (a < stored && isStored(colValues[a])) ++a;
        if (a == stored) return;
    }

    // Everything before this position is final. The merge must go on from the current a and b,
    // since starting over would apply the factor twice to the entries already updated.
    const int first = a;
    // Enough for the case where no row is common to both tails and nothing is dropped.
    const size_t most = static_cast<size_t>(stored - first) + static_cast<size_t>(count - b);
    ensureScratch(mergedValues, most, who);
    ensureScratch(mergedRows, most, who);
    double* outValues = mergedValues.data();
    int* outRows = mergedRows.data();
    int merged = 0;
    while (a < stored || b < count) {
        int row;
        double value;
        bool isNew = false;
        if (b >= count || (a < stored && colRows[a] < rows[b])) {
            row = colRows[a];
            value = colValues[a++];
        } else if (a >= stored || rows[b] < colRows[a]) {
            row = rows[b];
            // A new row counts as an old value of zero, so the subtracting form stores the negated
            // product.
            value = subtract ? DifferenceOrZero(0.0, factor * values[b]) : factor * values[b];
            ++b;
            isNew = true;
        } else {
            row = colRows[a];
            value = combined(colValues[a], factor * values[b], subtract);
            ++a;
            ++b;
        }
        // The test comes before the report, so newRows gets only rows that really enter the
        // column. Rows are appended in ascending order and what the vector held before is kept.
        if (subtract && !isStored(value)) continue;
        if (isNew && newRows) newRows->push_back(row);
        outRows[merged] = row;
        outValues[merged] = value;
        ++merged;
    }
    const int newCount = first + merged;
    // The ten spare places let the next few new rows go in without another realloc: 12 entries in
    // a column with room for 8 make its capacity 22.
    if (newCount > matrix->colCapacity[col])
        growColumn(matrix, col, clampedCapacity(static_cast<long long>(newCount) + 10), who);
    if (merged > 0) {
        // The lists are read from the matrix again because growColumn may have moved them; the
        // local pointers from the start are no longer usable here.
        std::copy_n(outValues, merged, matrix->colValues[col] + first);
        std::copy_n(outRows, merged, matrix->colRows[col] + first);
    }
    matrix->colCount[col] = newCount;
}

void mergePacked(const char* who, const double* values, const int* rows, int count,
                 SparseMatrix* matrix, int col, double factor, int startRow, bool subtract) {
    kvn::checkSparseMatrix(who, matrix, false);
    checkColumn(who, matrix, col);
    checkPacked(who, matrix, values, rows, count);
    mergeIntoColumn(values, rows, count, matrix, col, factor, startRow, subtract, nullptr, who);
}

} // namespace

namespace kvn {

// Tests the kind before any column list is touched: a dense matrix has null list pointers.
void checkSparseMatrix(const char* who, const SparseMatrix* matrix, bool square) {
    if (!matrix || matrix->kind != 1 || (square && matrix->ncols != matrix->nrows))
        invalidArgument(who, "an invalid matrix");
}

int sparseLowerBound(const SparseMatrix* matrix, int col, int row) {
    return lowerBound(matrix->colRows[col], 0, matrix->colCount[col], row);
}

double sparseElement(const SparseMatrix* matrix, int row, int col) {
    const int at = sparseLowerBound(matrix, col, row);
    if (at < matrix->colCount[col] && matrix->colRows[col][at] == row)
        return matrix->colValues[col][at];
    return 0.0;
}

// Exchanges rows a and b of one column and returns the value that row a holds afterwards, 0 when
// it has no entry. It needs a <= b, because the search for b starts at the place found for a. The
// count never changes: a lone entry takes the other row number and moves to where that number
// belongs.
double sparseSwapRows(SparseMatrix* matrix, int col, int a, int b) {
    const int n = matrix->colCount[col];
    if (n == 0) return 0.0;
    double* values = matrix->colValues[col];
    int* rows = matrix->colRows[col];
    int pa = lowerBound(rows, 0, n, a);
    const bool aStored = pa < n && rows[pa] == a;
    if (pa == n) pa = n - 1;
    int pb = lowerBound(rows, pa, n, b);
    const bool bStored = pb < n && rows[pb] == b;
    if (!aStored && !bStored) return 0.0;
    if (!bStored) pb = pb == n ? n - 1 : pb - 1;
    if (aStored && bStored) {
        std::swap(values[pa], values[pb]);
        return values[pa];
    }
    // Only a is stored: the entries between the two rows move down one place and the entry goes in
    // behind them. With rows {1, 4, 7}, swapping 1 and 5 gives {4, 5, 7}.
    if (aStored) {
        const double moved = values[pa];
        std::copy(values + pa + 1, values + pb + 1, values + pa);
        std::copy(rows + pa + 1, rows + pb + 1, rows + pa);
        values[pb] = moved;
        rows[pb] = b;
        return 0.0;
    }
    const double moved = values[pb];
    // Only b is stored: the entries between move up one place. With rows {1, 4, 7}, swapping 2 and
    // 7 gives {1, 2, 4}. The ranges overlap upwards, so the copy runs from the back.
    std::copy_backward(values + pa, values + pb, values + pb + 1);
    std::copy_backward(rows + pa, rows + pb, rows + pb + 1);
    values[pa] = moved;
    rows[pa] = a;
    return moved;
}

void sparseAddColumn(const double* values, const int* rows, int count, SparseMatrix* matrix,
                     int col, double factor, int startRow, std::vector<int>* newRows) {
    // Takes the adding form, which keeps an entry that becomes exactly zero, so the rows already
    // stored in the column stay stored.
    mergeIntoColumn(values, rows, count, matrix, col, factor, startRow, false, newRows,
                    "AddSparseColumns");
}

} // namespace kvn

extern "C" void SetUseSparse(const int* value) {
    // A null pointer or a value other than 0 and 1 leaves the present choice as it is.
    if (value && (*value == 0 || *value == 1)) setSwitch(*value);
}

extern "C" int UseSparse(void) {
    // Decides once and keeps the answer, so the state count must be known by the first call. 50
    // states give dense, 51 give sparse; a value given earlier through SetUseSparse wins.
    if (sparseSwitch == -1) setSwitch(getnumstates() > kLargestDenseModel ? 1 : 0);
    return sparseSwitch;
}

extern "C" SparseMatrix* GetSparseMatrixPtr(int ncols, int nrows, int kind) {
    // A size below 1 gives a null pointer instead of ending the run, so callers have to test for
    // it.
    if (ncols < 1 || nrows < 1) return nullptr;
    const char* who = "GetSparseMatrixPtr";
    auto* matrix = static_cast<SparseMatrix*>(allocateZeroed(1, sizeof(SparseMatrix), who));
    const size_t columns = static_cast<size_t>(ncols);
    // Only the two kinds exist: anything but 1 is stored, and reported, as dense.
    matrix->kind = kind == 1 ? 1 : 0;
    if (matrix->kind == 1) {
        matrix->colCount = static_cast<int*>(allocateZeroed(columns, sizeof(int), who));
        matrix->colCapacity = static_cast<int*>(allocateZeroed(columns, sizeof(int), who));
        matrix->colDiag = static_cast<int*>(allocateZeroed(columns, sizeof(int), who));
        matrix->colValues = static_cast<double**>(allocateZeroed(columns, sizeof(double*), who));
        // The lists themselves start as null with capacity 0; the first entry of a column
        // allocates them through growColumn.
        matrix->colRows = static_cast<int**>(allocateZeroed(columns, sizeof(int*), who));
    } else {
        matrix->dense = static_cast<double*>(
            allocateZeroed(columns * static_cast<size_t>(nrows), sizeof(double), who));
    }
    matrix->pivots = static_cast<int*>(allocateZeroed(columns, sizeof(int), who));
    matrix->ncols = ncols;
    matrix->nrows = nrows;
    return matrix;
}

extern "C" void FreeSparseMatrix(SparseMatrix* matrix) {
    if (!matrix) return;
    std::free(matrix->pivots);
    if (matrix->kind == 1) {
        std::free(matrix->colCount);
        std::free(matrix->colCapacity);
        std::free(matrix->colDiag);
        // The lists of each column go before the arrays that point to them. Columns that never had
        // an entry hold null, which free accepts.
        for (int j = 0; j < matrix->ncols; ++j) {
            std::free(matrix->colValues[j]);
            std::free(matrix->colRows[j]);
        }
        std::free(matrix->colValues);
        std::free(matrix->colRows);
    } else {
        std::free(matrix->dense);
    }
    std::free(matrix);
}

extern "C" void ZeroSparseMatrix(SparseMatrix* matrix) {
    if (!matrix) invalidArgument("ZeroSparseMatrix", "an invalid matrix");
    if (matrix->kind == 1) {
        // Only the counts are reset. The lists and capacities stay, so filling the matrix again
        // with a similar pattern needs no allocation.
        std::fill_n(matrix->colCount, matrix->ncols, 0);
    } else {
        std::fill_n(matrix->dense,
                    static_cast<size_t>(matrix->ncols) * static_cast<size_t>(matrix->nrows), 0.0);
    }
}

extern "C" double GetSparseElement(const SparseMatrix* matrix, int row, int col) {
    const char* who = "GetSparseElement";
    kvn::checkSparseMatrix(who, matrix, false);
    checkRow(who, matrix, row);
    checkColumn(who, matrix, col);
    return kvn::sparseElement(matrix, row, col);
}

extern "C" int SetSparseElement(SparseMatrix* matrix, int row, int col, double value) {
    const char* who = "SetSparseElement";
    kvn::checkSparseMatrix(who, matrix, false);
    checkRow(who, matrix, row);
    checkColumn(who, matrix, col);
    const int count = matrix->colCount[col];
    const int at = kvn::sparseLowerBound(matrix, col, row);
    const bool present = at < count && matrix->colRows[col][at] == row;
    // Storing a zero means removing the entry: the tail moves down one place and the capacity
    // stays. A zero for a row without an entry changes nothing.
    if (!isStored(value)) {
        if (present) {
            double* values = matrix->colValues[col];
            int* rows = matrix->colRows[col];
            std::copy(values + at + 1, values + count, values + at);
            std::copy(rows + at + 1, rows + count, rows + at);
            matrix->colCount[col] = count - 1;
        }
        return 0;
    }
    if (present) {
        matrix->colValues[col][at] = value;
        return 0;
    }
    // Grows by exactly one place, so filling a full column entry by entry reallocates each time;
    // IncludeExpandedColumnToSparseMatrix sets a whole column with one allocation at most.
    if (count + 1 > matrix->colCapacity[col]) growColumn(matrix, col, count + 1, who);
    double* values = matrix->colValues[col];
    int* rows = matrix->colRows[col];
    // Opens a gap at the insertion point, which keeps the rows ascending. Copying from the back
    // saves each entry before its place is overwritten.
    std::copy_backward(values + at, values + count, values + count + 1);
    std::copy_backward(rows + at, rows + count, rows + count + 1);
    values[at] = value;
    rows[at] = row;
    matrix->colCount[col] = count + 1;
    return 0;
}

extern "C" double SparseColumnSwapRows(SparseMatrix* matrix, int col, int a, int b) {
    const char* who = "SparseColumnSwapRows";
    kvn::checkSparseMatrix(who, matrix, false);
    checkColumn(who, matrix, col);
    checkRow(who, matrix, a);
    checkRow(who, matrix, b);
    // The core searches for b from the place of a onwards, so a reversed pair is refused.
    if (a > b) invalidRow(who, a);
    return kvn::sparseSwapRows(matrix, col, a, b);
}

extern "C" void AddSparseColumns(const double* values, const int* rows, int count,
                                 SparseMatrix* matrix, int col, double factor, int startRow) {
    mergePacked("AddSparseColumns", values, rows, count, matrix, col, factor, startRow, false);
}

extern "C" void SubtractSparseColumns(const double* values, const int* rows, int count,
                                      SparseMatrix* matrix, int col, double factor, int startRow) {
    mergePacked("SubtractSparseColumns", values, rows, count, matrix, col, factor, startRow, true);
}

// Adds the product a * b to c, one element at a time. An old c element of 1 with a's row {2, 3}
// and b's column {4, 5} becomes 1 + 8 + 15 = 24. c must be a different matrix from a and b, as
// later sums still read both.
extern "C" void SparseMultiplyAdd(const SparseMatrix* a, const SparseMatrix* b, SparseMatrix* c) {
    const char* who = "SparseMultiplyAdd";
    kvn::checkSparseMatrix(who, a, false);
    kvn::checkSparseMatrix(who, b, false);
    kvn::checkSparseMatrix(who, c, false);
    if (b->nrows != a->ncols || c->nrows != a->nrows || c->ncols != b->ncols)
        invalidArgument(who, "matrices that do not fit");
    for (int j = 0; j < b->ncols; ++j) {
        const int count = b->colCount[j];
        for (int i = 0; i < a->nrows; ++i) {
            double sum = kvn::sparseElement(c, i, j);
            for (int e = 0; e < count; ++e)
                sum += kvn::sparseElement(a, i, b->colRows[j][e]) * b->colValues[j][e];
            SetSparseElement(c, i, j, sum);
        }
    }
}

// The largest weighted row sum: |a(i, j)| / weights[j] summed over a row, times weights[i]. For
// rows {1, 2} and {0, 3} with weights {1, 2} the sums are 1 + 1 = 2 and 1.5 * 2 = 3, so the norm
// is 3. The weights must not be zero, since each one is divided by.
extern "C" double MatrixNorm(const SparseMatrix* matrix, const double* weights) {
    const char* who = "MatrixNorm";
    kvn::checkSparseMatrix(who, matrix, true);
    const size_t n = static_cast<size_t>(matrix->nrows);
    ensureScratch(rowSums, n, who);
    // The scratch can be longer than n and still holds the sums of an earlier call, so the part in
    // use is cleared first.
    std::fill_n(rowSums.begin(), n, 0.0);
    for (int j = 0; j < matrix->ncols; ++j) {
        const double inverse = 1.0 / weights[j];
        const double* values = matrix->colValues[j];
        const int* rows = matrix->colRows[j];
        for (int e = 0; e < matrix->colCount[j]; ++e)
            rowSums[rows[e]] += std::fabs(values[e]) * inverse;
    }
    double norm = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double rowNorm = rowSums[i] * weights[i];
        if (rowNorm > norm) norm = rowNorm;
    }
    return norm;
}

// Replaces a whole column by the nonzeros of a full-length array of nrows values. It counts them
// first so that the lists grow at most once, before any entry is written.
extern "C" void IncludeExpandedColumnToSparseMatrix(SparseMatrix* matrix, const double* column,
                                                    int col) {
    const char* who = "IncludeExpandedColumnToSparseMatrix";
    kvn::checkSparseMatrix(who, matrix, false);
    checkColumn(who, matrix, col);
    int count = 0;
    for (int i = 0; i < matrix->nrows; ++i)
        if (isStored(column[i])) ++count;
    // Twice the count leaves room for later fill-in: 6 nonzeros in a column that is too small give
    // it a capacity of 12.
    if (count > matrix->colCapacity[col])
        growColumn(matrix, col, clampedCapacity(2LL * count), who);
    double* values = matrix->colValues[col];
    int* rows = matrix->colRows[col];
    int at = 0;
    for (int i = 0; i < matrix->nrows; ++i) {
        if (!isStored(column[i])) continue;
        values[at] = column[i];
        rows[at] = i;
        ++at;
    }
    matrix->colCount[col] = count;
}

// One hundred times the spacing of doubles at the larger magnitude: about 2.2e-14 for 1.0.
extern "C" double UlpTolerance(double a, double b) {
    const double m = std::fmax(std::fabs(a), std::fabs(b));
    const double above = std::nextafter(m, std::numeric_limits<double>::infinity());
    // Above the largest double the gap below stands in for the missing one above.
    const double gap = std::isinf(above) && !std::isinf(m) ? m - std::nextafter(m, 0.0) : above - m;
    return 100.0 * gap;
}

// Treats a difference within rounding noise as a full cancellation. 0.1 + 0.2 less 0.3 leaves
// about 5.6e-17, under the tolerance of about 5.6e-15, and gives 0. NaN and infinite differences
// fail the comparison and are returned unchanged.
extern "C" double DifferenceOrZero(double a, double b) {
    const double d = a - b;
    if ((d < 0.0 || d > 0.0) && std::fabs(d) < UlpTolerance(a, b)) return 0.0;
    return d;
}

extern "C" int CompareSparseWithDense(const SparseMatrix* matrix, const double* dense) {
    kvn::checkSparseMatrix("CompareSparseWithDense", matrix, true);
    const int n = matrix->ncols;
    int differences = 0;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const double sparseValue = kvn::sparseElement(matrix, i, j);
            const double denseValue = dense[i + static_cast<size_t>(j) * n];
            // The match is exact, with no tolerance. Two NaNs count as equal here, though == would
            // call them different.
            if (sparseValue == denseValue || (std::isnan(sparseValue) && std::isnan(denseValue)))
                continue;
            msgprint(stderr, "diff in the matrix\n");
            ++differences;
        }
    }
    return differences;
}

extern "C" int SparseRowsAscending(const SparseMatrix* matrix) {
    kvn::checkSparseMatrix("SparseRowsAscending", matrix, false);
    for (int j = 0; j < matrix->ncols; ++j) {
        const int* rows = matrix->colRows[j];
        for (int e = 0; e < matrix->colCount[j]; ++e) {
            // Also catches rows out of range and duplicates; an empty column passes.
            if (rows[e] < 0 || rows[e] >= matrix->nrows || (e > 0 && rows[e] <= rows[e - 1]))
                return 0;
        }
    }
    return 1;
}
