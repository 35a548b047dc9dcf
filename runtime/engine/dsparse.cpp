#include "engine/dsparse.h"

#include "engine/LAfuncs.h"
#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "engine/linpack.h"
#include "engine/memoryerror.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

// The rows of the matrix being eliminated, kept beside its column lists so that a step
// visits only the columns that hold its pivot rows instead of every later column. Each
// row's list names the columns storing that row; it is exact for the columns not yet
// eliminated, which is all a step asks of it. Columns are named by identities that stay
// with their lists when full pivoting exchanges two columns.
struct RowIndex {
    std::vector<int> head;     // first node of each row's list, -1 when empty
    std::vector<int> next;     // per node: the next node of the same row
    std::vector<int> owner;    // per node: the column identity storing the row
    std::vector<int> position; // current position of each column identity
    std::vector<int> identity; // identity of the column at each position
    std::vector<int> seen;     // the step that last gathered each identity
    std::vector<int> columns;  // positions of the columns the current step updates
    std::vector<int> newRows;  // fill-in reported by one column update
};

RowIndex rowIndex;
std::vector<double> upperRowValues;   // one row of U, spread out for the condition estimate
std::vector<int> upperRowColumns;     // where upperRowValues holds non-zeros
std::vector<double> stateOrderColumn; // one column of a reduced matrix in the states' order
std::vector<int> stateOrderRows;      // the row of the result that each solved row becomes
bool scratchRegistered = false;

void releaseScratch(int, void*) {
    rowIndex = RowIndex();
    upperRowValues = std::vector<double>();
    upperRowColumns = std::vector<int>();
    stateOrderColumn = std::vector<double>();
    stateOrderRows = std::vector<int>();
    scratchRegistered = false;
}

void registerScratch() {
    if (scratchRegistered) return;
    KvncallAtEnd(releaseScratch, nullptr);
    scratchRegistered = true;
}

// Runs body, turning a failed allocation of the scratch into the run's memory error.
template <typename Body> auto withScratch(const char* who, Body body) {
    registerScratch();
    try {
        return body();
    } catch (const std::bad_alloc&) {
        memoryerror(who);
    } catch (const std::length_error&) {
        memoryerror(who);
    }
}

void addToRow(int row, int id) {
    rowIndex.next.push_back(rowIndex.head[row]);
    rowIndex.owner.push_back(id);
    rowIndex.head[row] = static_cast<int>(rowIndex.owner.size()) - 1;
}

void buildRowIndex(const SparseMatrix* matrix) {
    const int n = matrix->ncols;
    rowIndex.head.assign(static_cast<size_t>(matrix->nrows), -1);
    rowIndex.next.clear();
    rowIndex.owner.clear();
    rowIndex.position.resize(static_cast<size_t>(n));
    std::iota(rowIndex.position.begin(), rowIndex.position.end(), 0);
    rowIndex.identity = rowIndex.position;
    rowIndex.seen.assign(static_cast<size_t>(n), -1);
    for (int j = 0; j < n; ++j)
        for (int e = 0; e < matrix->colCount[j]; ++e) addToRow(matrix->colRows[j][e], j);
}

// Positions after k of the columns that store row k or the row exchanged with it.
void gatherColumns(int k, int otherRow) {
    rowIndex.columns.clear();
    for (int row : {k, otherRow}) {
        for (int node = rowIndex.head[row]; node >= 0; node = rowIndex.next[node]) {
            const int id = rowIndex.owner[node];
            const int at = rowIndex.position[id];
            if (at <= k || rowIndex.seen[id] == k) continue;
            rowIndex.seen[id] = k;
            rowIndex.columns.push_back(at);
        }
        if (otherRow == k) break;
    }
}

// Position of the largest magnitude among the entries from d on; the first one wins ties.
int largestFrom(const SparseMatrix* matrix, int col, int d) {
    const double* values = matrix->colValues[col];
    int best = d;
    for (int e = d + 1; e < matrix->colCount[col]; ++e)
        if (std::fabs(values[e]) > std::fabs(values[best])) best = e;
    return best;
}

// Brings the entry at position best of column k into row k (position d).
void movePivotToDiagonal(SparseMatrix* matrix, int k, int d, int best) {
    const int pivotRow = matrix->colRows[k][best];
    if (pivotRow == k) return;
    if (matrix->colRows[k][d] == k)
        std::swap(matrix->colValues[k][d], matrix->colValues[k][best]);
    else
        kvn::sparseSwapRows(matrix, k, k, pivotRow);
}

// One elimination step: column k holds its pivot in row k at position d; swapRow is the
// row the later columns still exchange with row k (k when that is done already).
void eliminate(SparseMatrix* matrix, int k, int d, int swapRow) {
    gatherColumns(k, swapRow);
    if (swapRow != k) std::swap(rowIndex.head[k], rowIndex.head[swapRow]);
    double* values = matrix->colValues[k];
    const int* rows = matrix->colRows[k];
    const int tail = matrix->colCount[k] - d - 1;
    const int one = 1;
    const double scale = -1.0 / values[d];
    dscal(&tail, &scale, values + d + 1, &one);
    for (int j : rowIndex.columns) {
        const double t = swapRow != k ? kvn::sparseSwapRows(matrix, j, k, swapRow)
                                      : kvn::sparseElement(matrix, k, j);
        if (t == 0.0 || tail == 0) continue;
        rowIndex.newRows.clear();
        kvn::sparseAddColumn(values + d + 1, rows + d + 1, tail, matrix, j, t, k + 1,
                             &rowIndex.newRows);
        for (int row : rowIndex.newRows) addToRow(row, rowIndex.identity[j]);
    }
}

void factor(SparseMatrix* matrix, int* info) {
    const int n = matrix->ncols;
    *info = 0;
    buildRowIndex(matrix);
    for (int k = 0; k < n - 1; ++k) {
        const int d = kvn::sparseLowerBound(matrix, k, k);
        if (d == matrix->colCount[k]) {
            *info = k + 1;
            return;
        }
        matrix->colDiag[k] = d;
        const int best = largestFrom(matrix, k, d);
        // Only stored zeros at and below the diagonal: no pivot, as for a missing one.
        if (matrix->colValues[k][best] == 0.0) {
            *info = k + 1;
            return;
        }
        matrix->pivots[k] = matrix->colRows[k][best];
        movePivotToDiagonal(matrix, k, d, best);
        eliminate(matrix, k, d, matrix->pivots[k]);
    }
    if (kvn::sparseElement(matrix, n - 1, n - 1) != 0.0) {
        matrix->pivots[n - 1] = n - 1;
        matrix->colDiag[n - 1] = matrix->colCount[n - 1] - 1;
    } else {
        *info = n;
    }
}

struct Pivot {
    double magnitude = 0.0;
    int row = 0;
    int col = 0;
};

Pivot largestTrailing(const SparseMatrix* a, int k) {
    Pivot pivot;
    for (int j = k; j < a->ncols; ++j) {
        const double* values = a->colValues[j];
        const int* rows = a->colRows[j];
        for (int e = kvn::sparseLowerBound(a, j, k); e < a->colCount[j]; ++e) {
            if (std::fabs(values[e]) > pivot.magnitude) {
                pivot.magnitude = std::fabs(values[e]);
                pivot.row = rows[e];
                pivot.col = j;
            }
        }
    }
    return pivot;
}

void swapRowsInColumns(SparseMatrix* matrix, int from, int to, int a, int b) {
    if (!matrix) return;
    for (int j = from; j < to; ++j) kvn::sparseSwapRows(matrix, j, a, b);
}

void exchangeColumns(SparseMatrix* a, int k, int c) {
    const int n = a->ncols;
    const int atK = IndexOfInt(k, n, a->pivots);
    const int atC = IndexOfInt(c, n, a->pivots);
    if (atK >= 0 && atC >= 0) std::swap(a->pivots[atK], a->pivots[atC]);
    std::swap(a->colValues[k], a->colValues[c]);
    std::swap(a->colRows[k], a->colRows[c]);
    std::swap(a->colCount[k], a->colCount[c]);
    std::swap(a->colCapacity[k], a->colCapacity[c]);
}

// The full-pivot search; with tracked, the row index follows the interchanges.
double findFullPivot(int k, SparseMatrix* a, SparseMatrix* b, SparseMatrix* c, SparseMatrix* d,
                     SparseMatrix* e, SparseMatrix* f, bool tracked) {
    const Pivot pivot = largestTrailing(a, k);
    if (pivot.magnitude > 0.0 && pivot.row != k) {
        swapRowsInColumns(a, k, a->ncols, k, pivot.row);
        if (b) swapRowsInColumns(b, 0, b->ncols, k, pivot.row);
        if (c) {
            for (SparseMatrix* m : {c, d, e, f}) swapRowsInColumns(m, 0, c->ncols, k, pivot.row);
        }
        if (tracked) std::swap(rowIndex.head[k], rowIndex.head[pivot.row]);
    }
    if (pivot.magnitude > 0.0 && pivot.col != k) {
        exchangeColumns(a, k, pivot.col);
        if (tracked) {
            std::swap(rowIndex.identity[k], rowIndex.identity[pivot.col]);
            rowIndex.position[rowIndex.identity[k]] = k;
            rowIndex.position[rowIndex.identity[pivot.col]] = pivot.col;
        }
    }
    return pivot.magnitude;
}

int rank(SparseMatrix* matrix) {
    const int n = matrix->ncols;
    std::iota(matrix->pivots, matrix->pivots + n, 0);
    buildRowIndex(matrix);
    for (int k = 0; k < n - 1; ++k) {
        int d = kvn::sparseLowerBound(matrix, k, k);
        int swapRow = k;
        bool needFullPivot = d == matrix->colCount[k];
        if (!needFullPivot) {
            const int best = largestFrom(matrix, k, d);
            if (matrix->colValues[k][best] == 0.0) {
                needFullPivot = true;
            } else {
                swapRow = matrix->colRows[k][best];
                movePivotToDiagonal(matrix, k, d, best);
            }
        }
        if (needFullPivot) {
            if (findFullPivot(k, matrix, nullptr, nullptr, nullptr, nullptr, nullptr, true) == 0.0)
                return k;
            d = kvn::sparseLowerBound(matrix, k, k);
        }
        eliminate(matrix, k, d, swapRow);
    }
    return kvn::sparseElement(matrix, n - 1, n - 1) != 0.0 ? n : n - 1;
}

// The factors of SparseLUFactor as the condition estimate reads them; valid right after
// the factorisation, whose row index still lists the rows of U.
class SparseFactors final : public kvn::LuFactorsView {
  public:
    explicit SparseFactors(const SparseMatrix* m) : m_(m) {
        upperRowValues.assign(static_cast<size_t>(m->ncols), 0.0);
        upperRowColumns.clear();
    }
    double diagonal(int k) override { return m_->colValues[k][m_->colDiag[k]]; }
    kvn::StridedRow upperRow(int k) override {
        for (int j : upperRowColumns) upperRowValues[j] = 0.0;
        upperRowColumns.clear();
        for (int node = rowIndex.head[k]; node >= 0; node = rowIndex.next[node]) {
            const int j = rowIndex.owner[node];
            if (j <= k) continue;
            upperRowValues[j] = kvn::sparseElement(m_, k, j);
            upperRowColumns.push_back(j);
        }
        return {upperRowValues.data() + k + 1, 1};
    }
    double lowerDot(int k, const double* z) override {
        double sum = 0.0;
        for (int e = m_->colDiag[k] + 1; e < m_->colCount[k]; ++e)
            sum = sum + m_->colValues[k][e] * z[m_->colRows[k][e]];
        return sum;
    }
    void lowerAxpy(int k, double t, double* z) override {
        if (t == 0.0) return;
        for (int e = m_->colDiag[k] + 1; e < m_->colCount[k]; ++e)
            z[m_->colRows[k][e]] += t * m_->colValues[k][e];
    }
    void upperAxpy(int k, double t, double* z) override {
        if (t == 0.0) return;
        for (int e = 0; e < m_->colDiag[k]; ++e) z[m_->colRows[k][e]] += t * m_->colValues[k][e];
    }
    int pivotRow(int k) override { return m_->pivots[k]; }

  private:
    const SparseMatrix* m_;
};

bool nonZero(double v) {
    return v < 0.0 || v > 0.0;
}

// One elimination step of the reduction: E's column k below its diagonal becomes the
// multipliers, which update the later columns of E and every column of A and the inputs
// from row k + 1 on; then E's column k ends at its diagonal.
void DoSparseRowOps(int k, SparseMatrix* e, SparseMatrix* a, SparseMatrix* const inputs[4]) {
    const int d = kvn::sparseLowerBound(e, k, k);
    if (d == e->colCount[k] || e->colRows[k][d] != k) {
        msgprint(stderr, "A pivot has not been found in DoSparseRowOps\n");
        return;
    }
    double* multipliers = e->colValues[k] + d + 1;
    const int* rows = e->colRows[k] + d + 1;
    const int count = e->colCount[k] - d - 1;
    const double scale = 1.0 / e->colValues[k][d];
    for (int i = 0; i < count; ++i) multipliers[i] *= scale;
    auto update = [&](SparseMatrix* m, int firstColumn, bool subtract) {
        for (int j = firstColumn; j < m->ncols; ++j) {
            const double factor = kvn::sparseElement(m, k, j);
            if (!nonZero(factor)) continue;
            if (subtract)
                SubtractSparseColumns(multipliers, rows, count, m, j, factor, k + 1);
            else
                AddSparseColumns(multipliers, rows, count, m, j, -factor, k + 1);
        }
    };
    if (count > 0) {
        update(e, k + 1, true);
        update(a, 0, true);
        for (int x = 0; x < 4; ++x)
            if (inputs[x]) update(inputs[x], 0, false);
    }
    e->colCount[k] = d + 1;
}

// X := E^-1 X with the eliminated E, whose columns end at their diagonals.
void sparseBackSubstitute(const SparseMatrix* e, SparseMatrix* x) {
    for (int j = 0; j < x->ncols; ++j) {
        for (int k = e->ncols - 1; k >= 0; --k) {
            const int at = kvn::sparseLowerBound(x, j, k);
            if (at == x->colCount[j] || x->colRows[j][at] != k) continue;
            if (!nonZero(x->colValues[j][at])) continue;
            const int count = e->colCount[k];
            x->colValues[j][at] /= e->colValues[k][count - 1];
            const double factor = -x->colValues[j][at];
            if (count > 1)
                AddSparseColumns(e->colValues[k], e->colRows[k], count - 1, x, j, factor, 0);
        }
    }
}

// Row i of the result is row pivots(i) of the solved matrix: the states' own order.
void SparseInterchangeRows(const SparseMatrix* e, SparseMatrix* x) {
    const size_t n = static_cast<size_t>(e->nrows);
    withScratch("SparseInterchangeRows", [&] {
        stateOrderColumn.resize(std::max(stateOrderColumn.size(), n));
        stateOrderRows.resize(std::max(stateOrderRows.size(), n));
    });
    for (size_t i = 0; i < n; ++i) stateOrderRows[e->pivots[i]] = static_cast<int>(i);
    for (int j = 0; j < x->ncols; ++j) {
        std::fill_n(stateOrderColumn.begin(), n, 0.0);
        for (int k = 0; k < x->colCount[j]; ++k)
            stateOrderColumn[stateOrderRows[x->colRows[j][k]]] = x->colValues[j][k];
        IncludeExpandedColumnToSparseMatrix(x, stateOrderColumn.data(), j);
    }
}

// Moves the entries at rows >= k of a source column to a target column, replacing the
// target's entries there; true when a moved value is not zero.
bool moveRows(SparseMatrix* source, int sourceCol, SparseMatrix* target, int targetCol, int k,
              double factor) {
    const int from = kvn::sparseLowerBound(source, sourceCol, k);
    const int count = source->colCount[sourceCol] - from;
    target->colCount[targetCol] = kvn::sparseLowerBound(target, targetCol, k);
    const double* values = source->colValues[sourceCol] + from;
    const bool moved = std::any_of(values, values + count, nonZero);
    if (count > 0)
        AddSparseColumns(values, source->colRows[sourceCol] + from, count, target, targetCol,
                         factor, k);
    source->colCount[sourceCol] = from;
    return moved;
}

// Differentiates the algebraic rows from k on: their state terms move into E, negated, in
// the columns the states now stand in, and every input term to the next derivative.
bool sparseDifferentiate(int k, SparseMatrix* e, SparseMatrix* a, SparseMatrix* const inputs[4]) {
    bool moved = false;
    for (int j = 0; j < a->ncols; ++j) moved = moveRows(a, j, e, e->pivots[j], k, -1.0) || moved;
    for (int x = 3; x >= 0; --x) {
        SparseMatrix* target = inputs[x];
        SparseMatrix* source = x > 0 ? inputs[x - 1] : nullptr;
        if (!target) continue;
        for (int j = 0; j < target->ncols; ++j) {
            if (source)
                moved = moveRows(source, j, target, j, k, 1.0) || moved;
            else
                target->colCount[j] = kvn::sparseLowerBound(target, j, k);
        }
    }
    return moved;
}

double sparsePivot(int k, SparseMatrix* e, SparseMatrix* a, SparseMatrix* const inputs[4]) {
    double largest = 0.0;
    FindFullPivot(k, &largest, e, a, inputs[0], inputs[1], inputs[2], inputs[3]);
    return largest;
}

bool sparseSolve(const SparseMatrix* e, SparseMatrix* x) {
    sparseBackSubstitute(e, x);
    SparseInterchangeRows(e, x);
    return true;
}

const kvn::ReductionSteps sparseSteps = {sparsePivot, DoSparseRowOps, sparseSolve,
                                         sparseDifferentiate};

[[noreturn]] void notFactored() {
    kvn::fatalf("\n\nCall to SparseLUSolve with a matrix that has not been factored\n"
                "Terminating program\n");
}

} // namespace

extern "C" void SparseLUFactor(SparseMatrix* matrix, int* info) {
    const char* who = "SparseLUFactor";
    kvn::checkSparseMatrix(who, matrix, true);
    withScratch(who, [&] { factor(matrix, info); });
}

extern "C" void SparseLUSolve(const SparseMatrix* matrix, double* b) {
    kvn::checkSparseMatrix("SparseLUSolve", matrix, true);
    const int n = matrix->ncols;
    for (int k = 0; k < n; ++k) {
        const int d = matrix->colDiag[k];
        if (d < 0 || d >= matrix->colCount[k] || matrix->colRows[k][d] != k ||
            matrix->pivots[k] < k || matrix->pivots[k] >= n)
            notFactored();
    }
    for (int k = 0; k < n - 1; ++k) {
        const int l = matrix->pivots[k];
        const double t = b[l];
        if (l != k) {
            b[l] = b[k];
            b[k] = t;
        }
        // As in the dense solve, a zero multiple adds nothing, even of an infinity.
        if (t == 0.0) continue;
        const double* values = matrix->colValues[k];
        const int* rows = matrix->colRows[k];
        for (int e = matrix->colDiag[k] + 1; e < matrix->colCount[k]; ++e)
            b[rows[e]] += t * values[e];
    }
    for (int k = n - 1; k >= 0; --k) {
        const double* values = matrix->colValues[k];
        const int* rows = matrix->colRows[k];
        const int d = matrix->colDiag[k];
        b[k] = b[k] / values[d];
        const double t = -b[k];
        if (t == 0.0) continue;
        for (int e = 0; e < d; ++e) b[rows[e]] += t * values[e];
    }
}

extern "C" void SparseConditionEstimate(SparseMatrix* matrix, double* rcond, double* z, int* info) {
    const char* who = "SparseConditionEstimate";
    kvn::checkSparseMatrix(who, matrix, true);
    double anorm = 0.0;
    for (int j = 0; j < matrix->ncols; ++j)
        anorm = std::max(anorm, dasum(matrix->colCount[j], matrix->colValues[j]));
    withScratch(who, [&] {
        factor(matrix, info);
        // A failed factorisation leaves columns without a diagonal to estimate from.
        if (*info != 0 || anorm == 0.0) {
            *rcond = 0.0;
            return;
        }
        SparseFactors factors(matrix);
        *rcond = kvn::estimateReciprocalCondition(matrix->ncols, anorm, factors, z);
    });
}

extern "C" int SparseFullPivoting(SparseMatrix* matrix) {
    const char* who = "SparseFullPivoting";
    kvn::checkSparseMatrix(who, matrix, true);
    return withScratch(who, [&] { return rank(matrix); });
}

extern "C" void FindFullPivot(int k, double* max, SparseMatrix* a, SparseMatrix* b, SparseMatrix* c,
                              SparseMatrix* d, SparseMatrix* e, SparseMatrix* f) {
    const char* who = "FindFullPivot";
    kvn::checkSparseMatrix(who, a, false);
    auto fits = [&](const SparseMatrix* m, int ncols) {
        if (!m) return;
        kvn::checkSparseMatrix(who, m, false);
        if (m->nrows != a->nrows || m->ncols != ncols)
            kvn::fatalf("\n\nCall to %s with matrices that do not fit\nTerminating program\n", who);
    };
    fits(b, a->ncols);
    if (c) {
        fits(c, c->ncols);
        for (const SparseMatrix* m : {d, e, f}) fits(m, c->ncols);
    }
    if (k < 0 || k >= a->ncols)
        kvn::fatalf("\n\nCall to %s with invalid step %d\nTerminating program\n", who, k);
    *max = findFullPivot(k, a, b, c, d, e, f, false);
}

extern "C" int IndexOfInt(int value, int count, const int* array) {
    if (!array) return -1;
    for (int i = 0; i < count; ++i)
        if (array[i] == value) return i;
    return -1;
}

extern "C" int SparseReduceImplicitSystem(int* pass, SparseMatrix* e, SparseMatrix* a,
                                          SparseMatrix* b, SparseMatrix* c, SparseMatrix* d,
                                          SparseMatrix* g, SparseMatrix** b1, SparseMatrix** b2,
                                          SparseMatrix** b3, SparseMatrix** d1, SparseMatrix** d2,
                                          SparseMatrix** d3) {
    const char* who = "SparseReduceImplicitSystem";
    kvn::checkSparseMatrix(who, e, true);
    kvn::checkSparseMatrix(who, a, true);
    return kvn::reduceImplicitSystem(sparseSteps, pass, e, a, b, c, d, g, b1, b2, b3, d1, d2, d3);
}

extern "C" void SparseMatrixProducts(const SparseMatrix* g, const SparseMatrix* a,
                                     const SparseMatrix* b, const SparseMatrix* b1,
                                     const SparseMatrix* b2, const SparseMatrix* b3,
                                     SparseMatrix* c, SparseMatrix* d, SparseMatrix* d1,
                                     SparseMatrix* d2, SparseMatrix* d3) {
    if (!g) return;
    const SparseMatrix* const from[] = {a, b, b1, b2, b3};
    SparseMatrix* const into[] = {c, d, d1, d2, d3};
    for (int x = 0; x < 5; ++x)
        if (from[x] && into[x]) SparseMultiplyAdd(g, from[x], into[x]);
}
