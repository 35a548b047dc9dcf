// Factorisation and solve of iteration matrices: sparse column lists against the dense LU,
// for a banded and a randomly scattered pattern. Reported per factorisation (or solve);
// "fill" is the number of stored entries after the factorisation over the number before.
#include "kvnutils.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Rows on each side of the diagonal, so an inner banded column has 11 entries.
constexpr int kBandwidth = 5;
// Draws besides the diagonal. Repeated rows are merged, so a random column has 1 to 4 entries.
constexpr int kRandomPerColumn = 3;

// The values double as the first benchmark argument, which the benchmarks cast back to Pattern.
enum Pattern { kBanded, kRandom };

// One column of the matrix: values[e] belongs to row rows[e], with the rows ascending and
// distinct.
struct Column {
    std::vector<int> rows;
    std::vector<double> values;
};

// Diagonally dominant columns, as the iteration matrix of a stiff model with a small step
// tends to be: the banded one needs no interchanges, the random one a few.
std::vector<Column> makeColumns(Pattern pattern, int n) {
    // The fixed seed gives the same matrix for the same pattern and n, so the sparse and dense
    // figures are for identical systems.
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> value(-1, 1);
    std::uniform_int_distribution<int> anyRow(0, n - 1);
    std::vector<Column> columns(n);
    for (int j = 0; j < n; ++j) {
        std::vector<int> rows;
        if (pattern == kBanded) {
            // The band is cut off at the matrix edges: column 2 of 100 gets rows 0 to 7, which is
            // 8 entries.
            for (int i = std::max(0, j - kBandwidth); i <= std::min(n - 1, j + kBandwidth); ++i)
                rows.push_back(i);
        } else {
            // The diagonal goes in first so that it is present whatever the draws give. A draw may
            // hit it or repeat another row, and unique removes only neighbouring duplicates, hence
            // the sort before it.
            rows.push_back(j);
            for (int e = 0; e < kRandomPerColumn; ++e) rows.push_back(anyRow(random));
            std::sort(rows.begin(), rows.end());
            rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        }
        for (int i : rows) {
            columns[j].rows.push_back(i);
            // A banded diagonal lies between 11 and 13, above the sum of at most 10 neighbours
            // below 1 in size. A random diagonal lies between 0.5 and 2.5, so a single
            // off-diagonal entry can exceed it and force an interchange.
            columns[j].values.push_back(i == j ? (pattern == kBanded ? 12.0 : 1.5) + value(random)
                                               : value(random));
        }
    }
    return columns;
}

long long storedEntries(const SparseMatrix* m) {
    long long count = 0;
    for (int j = 0; j < m->ncols; ++j) count += m->colCount[j];
    return count;
}

// Puts the original values back into m, which the factorisation replaces with its factors.
void refill(SparseMatrix* m, const std::vector<Column>& columns) {
    ZeroSparseMatrix(m);
    for (int j = 0; j < m->ncols; ++j)
        AddSparseColumns(columns[j].values.data(), columns[j].rows.data(),
                         static_cast<int>(columns[j].rows.size()), m, j, 1.0, 0);
}

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void SparseFactor(benchmark::State& state) {
    const auto pattern = static_cast<Pattern>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    const std::vector<Column> columns = makeColumns(pattern, n);
    SparseMatrix* m = GetSparseMatrixPtr(n, n, 1);
    refill(m, columns);
    // Counted before the first factorisation, as the base of the fill ratio.
    const long long before = storedEntries(m);
    long long after = 0;
    int info = 0;
    for (auto _ : state) {
        refill(m, columns);
        // The clock starts after the refill, so only the factorisation is timed.
        const auto start = std::chrono::steady_clock::now();
        SparseLUFactor(m, &info);
        state.SetIterationTime(seconds(start));
        after = storedEntries(m);
    }
    // Each iteration factors the same values, so the info of the last one speaks for them all.
    if (info != 0) state.SkipWithError("singular");
    state.counters["entries"] = static_cast<double>(before);
    state.counters["fill"] = static_cast<double>(after) / static_cast<double>(before);
    FreeSparseMatrix(m);
}

// Factors once before the loop and then times repeated solves with the same factors.
void SparseSolve(benchmark::State& state) {
    const auto pattern = static_cast<Pattern>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    const std::vector<Column> columns = makeColumns(pattern, n);
    SparseMatrix* m = GetSparseMatrixPtr(n, n, 1);
    refill(m, columns);
    int info = 0;
    SparseLUFactor(m, &info);
    // Once an error is set the loop below runs no iterations, and control still reaches the
    // release of m.
    if (info != 0) state.SkipWithError("singular");
    std::vector<double> b(n, 1.0);
    for (auto _ : state) {
        SparseLUSolve(m, b.data());
        benchmark::DoNotOptimize(b.data());
        // The solution replaces the right-hand side in b, so the ones are restored for the next
        // solve. This small fill is part of the measured time.
        std::fill(b.begin(), b.end(), 1.0);
    }
    FreeSparseMatrix(m);
}

// Expands the columns into the column-major array that dgefa and dgesl work on: with n = 100, row
// 3 of column 2 lands at index 203. Entries not listed stay 0.
std::vector<double> denseOf(const std::vector<Column>& columns, int n) {
    std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
    for (int j = 0; j < n; ++j)
        for (size_t e = 0; e < columns[j].rows.size(); ++e)
            a[columns[j].rows[e] + static_cast<size_t>(j) * n] = columns[j].values[e];
    return a;
}

void DenseFactor(benchmark::State& state) {
    const auto pattern = static_cast<Pattern>(state.range(0));
    int n = static_cast<int>(state.range(1));
    const std::vector<double> original = denseOf(makeColumns(pattern, n), n);
    std::vector<double> a(original.size());
    std::vector<int> ipvt(n);
    int info = 0;
    for (auto _ : state) {
        // dgefa overwrites a with the factors, so each iteration starts from a new copy, made
        // before the clock starts.
        std::memcpy(a.data(), original.data(), a.size() * sizeof(double));
        const auto start = std::chrono::steady_clock::now();
        dgefa(a.data(), &n, ipvt.data(), &info);
        state.SetIterationTime(seconds(start));
    }
    if (info != 0) state.SkipWithError("singular");
}

void DenseSolve(benchmark::State& state) {
    const auto pattern = static_cast<Pattern>(state.range(0));
    int n = static_cast<int>(state.range(1));
    std::vector<double> a = denseOf(makeColumns(pattern, n), n);
    std::vector<int> ipvt(n);
    int info = 0;
    // dgesl needs the factors in a together with the interchanges in ipvt, so both must come from
    // the same dgefa call.
    dgefa(a.data(), &n, ipvt.data(), &info);
    if (info != 0) state.SkipWithError("singular");
    std::vector<double> b(n, 1.0);
    for (auto _ : state) {
        dgesl(a.data(), &n, ipvt.data(), b.data());
        benchmark::DoNotOptimize(b.data());
        std::fill(b.begin(), b.end(), 1.0);
    }
}

// The arguments are in the order the benchmarks read them, pattern then n. The label "random"
// shows 0 for the banded pattern and 1 for the scattered one.
void sparseSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"random", "n"});
    for (int pattern : {kBanded, kRandom})
        for (int n : {100, 1000, 10000}) b->Args({pattern, n});
}

// Stops at 1000, as n = 10000 would take 800 MB for each dense array.
void denseSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"random", "n"});
    for (int pattern : {kBanded, kRandom})
        for (int n : {100, 1000}) b->Args({pattern, n});
}

} // namespace

// The factorisations report the time they pass to SetIterationTime, which needs UseManualTime. The
// solves set no time of their own and use the library's timing of the whole loop.
BENCHMARK(SparseFactor)->Apply(sparseSizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(DenseFactor)->Apply(denseSizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(SparseSolve)->Apply(sparseSizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(DenseSolve)->Apply(denseSizes)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
