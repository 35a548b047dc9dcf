/*
 * Linearises an implicit model at chosen times and writes the matrices to result files.
 * ReadLinearAnalysisSpec fills the plan, NextLinearAnalysisTime hands out its times in order, and
 * WriteLinearAnalysis does the work for one time: it forms the blocks of E x' = A x + B u and y =
 * C x + D u + G x' by finite differences, reduces E away and folds G into the outputs.
 * differenceColumn computes a column for each kind of block. The plan, the file counter and the
 * current control perturbation are file-wide state, reset by a function registered for the end of
 * the run.
 */
#include "engine/LAfuncs.h"

#include "engine/DASSL.h"
#include "engine/dsparse.h"
#include "engine/kvnmodel.h"
#include "kvnutils.h"
#include "platform/filewrite.h"
#include "platform/platform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <numeric>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Stands for "no analysis time left" in plan.next and in the return value of
// NextLinearAnalysisTime.
constexpr double kNoTime = 1e30;
// Put into a control variable's slot before an evaluation; finding it there afterwards shows that
// nothing wrote the control.
constexpr double kUnsetSlot = -1e30;
constexpr int kEstimates = 5;
constexpr int kTries = 3;
// The step grows by a factor of 4 between estimates and the leading error of a central difference
// goes with its square, hence 16.
constexpr double kRichardsonRatio = 16.0;
// Linearisations with more free states than this are reduced on sparse matrices.
constexpr int kLargestDenseSystem = 50;
constexpr int kFirstLineSize = 2049;
constexpr int kLineSize = 2048;

constexpr const char* kCantRead = "Can't read linear analysis file";
constexpr const char* kBadFixedStates =
    "Error in specification of fixed states in linear analysis file";

// What the linear analysis file asked for, plus the position in its list of times. While times are
// left, next equals times[index]; after the last one it is kNoTime.
struct AnalysisPlan {
    std::vector<double> times;
    int index = 0;
    double next = kNoTime;
    int active = 0;
    // Makes the first NextLinearAnalysisTime call position index without handing out a time.
    int firstCall = 1;
    int nfixed = 0;
    // States the file counts beyond the explicit ones; together they set the range allowed for
    // fixed state numbers.
    int nextra = 0;
    // Sorted and distinct; every other state is free, the implicit variables that the
    // linear analysis file does not count included.
    std::vector<int> fixedStates;
    std::vector<int> controls;
    std::vector<int> observers;
    int nexplicit = 0;
    double relativeTolerance = 0.0;
    double absoluteTolerance = 0.0;
    double timeSpan = 0.0;
};

AnalysisPlan plan;
int resultCounter = 0;
// Callers that want the residual blocks from full evaluations, whatever the model offers.
int fullEvaluationsAsked = 0;
// Shared between ControlColumn, which sets it, and PerturbControlVariable, which applies it during
// an evaluation. A negative variable means that no control is being perturbed.
kvn::ControlPerturbation perturbation;
std::vector<int> reportedControls;
bool cleanupRegistered = false;

// Clearing cleanupRegistered as well lets the next run register this function again.
void resetLinearAnalysis(int, void*) {
    plan = AnalysisPlan();
    resultCounter = 0;
    perturbation = kvn::ControlPerturbation();
    reportedControls.clear();
    cleanupRegistered = false;
}

void registerCleanup() {
    if (cleanupRegistered) return;
    cleanupRegistered = true;
    KvncallAtEnd(resetLinearAnalysis, nullptr);
}

// Differs from v != 0.0 for a NaN, which counts as zero here. The pivoting, the solves and the
// zero tests rely on this, so non-finite values have to be caught separately by allFinite and
// differenceColumn.
bool nonZero(double v) {
    return v < 0.0 || v > 0.0;
}

// The extrapolation table in ascending order as the exchange sort leaves it. Without NaNs and
// zeros, equal values are the same bits and every sort gives that order; otherwise the
// exchange sort itself decides where a NaN or a signed zero ends.
void sortTable(double* table, int size) {
    if (std::all_of(table, table + size, nonZero)) {
        std::sort(table, table + size);
        return;
    }
    // A NaN breaks the ordering std::sort requires, so this loop handles it: {3, NaN, 1} becomes
    // {1, NaN, 3}, because comparisons with the NaN are false and it stays put.
    for (int a = 0; a < size; ++a)
        for (int b = a + 1; b < size; ++b)
            if (table[b] < table[a]) std::swap(table[a], table[b]);
}

// ---- The linear analysis file reader ----

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// Drops the whole selection along with the message, so a file refused halfway leaves an inactive
// plan with empty lists.
void LinearAnalysisSpecError(const char* message) {
    msgprint(stderr, "%s\n", message);
    plan.times.clear();
    plan.index = 0;
    plan.next = kNoTime;
    plan.active = 0;
    plan.nfixed = 0;
    plan.fixedStates.clear();
    plan.controls.clear();
    plan.observers.clear();
}

// The next non-blank line; false at the end of the file and for a line that does not fit.
bool readLine(FILE* file, int size, std::string& line) {
    std::vector<char> buffer(static_cast<size_t>(size));
    if (!ReadNextNonBlankLine(buffer.data(), size, file)) return false;
    const size_t length = std::strlen(buffer.data());
    // A line that fills the buffer may have been cut off, so it is refused. With a size of 2048
    // the longest accepted line has 2046 characters.
    if (length + 1 >= static_cast<size_t>(size)) return false;
    line.assign(buffer.data(), length);
    return true;
}

// The int at the start of text (blanks before it skipped, anything after it ignored).
bool leadingInt(const char* text, int* value, const char** end = nullptr) {
    // On failure value is left untouched. "12 fixed" gives 12 with end at the blank after it;
    // "99999999999" is refused because it exceeds INT_MAX.
    char* stop = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text, &stop, 10);
    if (stop == text || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
    *value = static_cast<int>(parsed);
    if (end) *end = stop;
    return true;
}

bool leadingTime(const char* text, double* value) {
    char* stop = nullptr;
    const double parsed = std::strtod(text, &stop);
    // strtod also accepts "inf" and "nan" and returns infinity for 1e400; none of these can be an
    // analysis time.
    if (stop == text || !std::isfinite(parsed)) return false;
    *value = parsed;
    return true;
}

// The cast matters: isspace is undefined for a negative char, which a byte above 127 can be.
const char* skipBlanks(const char* p) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// "%d fixed states %d": the second number only after both words.
bool readFixedStatesLine(const std::string& line, int* nfixed, int* nextra) {
    // "3 fixed states 2" gives nfixed 3 and nextra 2. A line with just "3" also succeeds and
    // leaves nextra as it was; only a missing first number is an error.
    const char* p = nullptr;
    if (!leadingInt(line.c_str(), nfixed, &p)) return false;
    p = skipBlanks(p);
    if (std::strncmp(p, "fixed", 5) != 0) return true;
    p = skipBlanks(p + 5);
    if (std::strncmp(p, "states", 6) != 0) return true;
    int extra = 0;
    if (leadingInt(p + 6, &extra)) *nextra = extra;
    return true;
}

// kShort means the file gave fewer integers than announced, kNoMemory that the list could not
// grow.
enum class ListResult { kRead, kShort, kNoMemory };

// n integers of any layout, read one at a time so that a count the file does not back
// allocates nothing.
ListResult readIndexList(FILE* file, int n, std::vector<int>& list) {
    list.clear();
    try {
        for (int i = 0; i < n; ++i) {
            int value = 0;
            if (ReadIntegerValues(file, 1, &value) != 1) return ListResult::kShort;
            list.push_back(value);
        }
    } catch (const std::bad_alloc&) {
        return ListResult::kNoMemory;
    } catch (const std::length_error&) {
        return ListResult::kNoMemory;
    }
    return ListResult::kRead;
}

// Indices count from 0, so limit itself is out of range. The limit is a long long because the sum
// of two state counts may not fit an int. An empty list passes.
bool allInRange(const std::vector<int>& list, long long limit) {
    return std::all_of(list.begin(), list.end(), [&](int v) { return v >= 0 && v < limit; });
}

// Reads a control or observer list: false after the reader's error.
bool readVariableList(FILE* file, int nvars, std::vector<int>& list, const char* noMemory,
                      const char* outOfRange) {
    // The count stands on a line of its own before the indices. A count of zero or less gives an
    // empty list and succeeds without reading further.
    std::string line;
    int count = 0;
    if (!readLine(file, kLineSize, line) || !leadingInt(line.c_str(), &count)) {
        LinearAnalysisSpecError(kCantRead);
        return false;
    }
    list.clear();
    if (count <= 0) return true;
    switch (readIndexList(file, count, list)) {
    case ListResult::kShort:
        LinearAnalysisSpecError(kCantRead);
        return false;
    case ListResult::kNoMemory:
        LinearAnalysisSpecError(noMemory);
        return false;
    case ListResult::kRead:
        break;
    }
    if (!allInRange(list, nvars)) {
        LinearAnalysisSpecError(outOfRange);
        return false;
    }
    return true;
}

// A result file of the model: the model's file name, ".jac", a counter of any width, then
// the run suffix when there is one.
bool isResultFileName(const std::string& name, const std::string& prefix, const char* suffix) {
    // With the prefix "m.jac" and no suffix, "m.jac12" matches, but "m.jac" has no counter and
    // "m.jac12.b1" has something after it. With the suffix "b1" only the last of the three
    // matches.
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    size_t at = prefix.size();
    const size_t digits = at;
    while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at]))) ++at;
    if (at == digits) return false;
    if (!suffix) return at == name.size();
    return name.compare(at, std::string::npos, std::string(".") + suffix) == 0;
}

// Removes the result files that earlier runs of the model left, whatever their outcome.
void deleteOldResultFiles(const std::string& model, const char* suffix) {
    namespace fs = std::filesystem;
    // Without a model name the prefix would be a bare ".jac", matching files of no particular
    // model.
    if (model.empty()) return;
    const fs::path modelPath(model);
    const fs::path folder = modelPath.has_parent_path() ? modelPath.parent_path() : fs::path(".");
    const std::string prefix = modelPath.filename().string() + ".jac";
    // The names are gathered first and removed after the loop, because deleting entries during the
    // iteration leaves open what the iterator still sees.
    std::vector<fs::path> old;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kindError;
        if (it->is_directory(kindError)) continue;
        if (isResultFileName(it->path().filename().string(), prefix, suffix))
            old.push_back(it->path());
    }
    for (const fs::path& path : old) fs::remove(path, error);
}

// ---- The blocks ----

// The caller's counts and matrix must fit the block's rows and columns.
void checkBlock(const char* who, const SparseMatrix* matrix, int nrows, int ncols, size_t rows,
                size_t columns) {
    // The sign is tested before the cast, which would turn a negative count into a huge one.
    auto fits = [](int count, size_t wanted) {
        return count >= 0 && static_cast<size_t>(count) == wanted;
    };
    if (!matrix || !fits(nrows, rows) || !fits(ncols, columns) || !fits(matrix->nrows, rows) ||
        !fits(matrix->ncols, columns))
        kvn::fatalf("\n\nCall to %s with a matrix that does not fit\nTerminating program\n", who);
}

// Maps a block's row or column number to its state number. With four states and state 1 fixed the
// list is {0, 2, 3}, so block row 1 belongs to state 2.
std::vector<int> selectedStates(int nstates, bool allStates) {
    std::vector<int> states;
    for (int i = 0; i < nstates; ++i)
        if (allStates || IsFreeState(i)) states.push_back(i);
    return states;
}

// The blocks over every state of a generated implicit model take column evaluations in place
// of full ones, run with the full evaluations' flag 5: a column gives the full evaluation's
// residual bit for bit (the model tests show it). The derivatives' block does so only where the
// generator found that no row reads a state derivative: then the derivatives reach the
// residuals only as the explicit residuals' differences, and a derivative's column needs no
// evaluation at all. Not inside a sample, where a full evaluation also hands the sampled
// variables back, nor while a caller asks for full evaluations.
bool columnsStandIn(int nstates, bool allStates, bool wrtDerivatives) {
    const KvnGeneratedModel* model = kvn::boundImplicitModel();
    return allStates && model && model->nstates == nstates &&
           (!wrtDerivatives || model->derivativesOnlyInExplicitResiduals) &&
           fullEvaluationsAsked == 0 && kvnDaeColumnsInUse(nstates) && !InSample();
}

// residualBlock by column evaluations about one full evaluation at the point, which the run
// statistics do not count; each column evaluation, and each residual a state derivative's step
// gives without an evaluation, counts as the evaluation it stands for.
void residualBlockByColumns(int n, double t, double* y, double* yp, SparseMatrix* matrix,
                            bool wrtDerivatives, kvn::LinearAnalysisWork& work) {
    // The residual at the unperturbed point, from which each perturbed column starts.
    std::vector<double>& base = work.residual;
    setlaperturb();
    EvalModelForLinearization(t, y, yp, base.data());
    clearlaperturb();
    uncountfunction();
    const int nexplicit = kvn::boundImplicitModel()->nexplicit;
    // Copied so that the values of the base evaluation are kept, whatever later evaluations leave
    // in that storage.
    const std::vector<double> derivatives(kvn::evaluationDerivatives(),
                                          kvn::evaluationDerivatives() + nexplicit);
    kvn::ColumnFlag standIn(KVN_EVAL_PERTURBATION);
    kvn::ColumnBase columns(wrtDerivatives ? nullptr : kvn::boundModel());
    for (int col = 0; col < n; ++col) {
        double* x = wrtDerivatives ? &yp[col] : &y[col];
        const double x0 = *x;
        kvn::differenceColumn(x0, n, wrtDerivatives ? -1.0 : 1.0, work,
                              [&](double offset, double* values) {
                                  // A column evaluation rewrites just the rows that depend on the
                                  // state; the others must hold the base residual so that their
                                  // difference is zero.
                                  std::copy(base.begin(), base.end(), values);
                                  if (wrtDerivatives) {
                                      // An explicit residual is the derivative minus yp, so a step
                                      // h changes row col alone, by -h. The central difference is
                                      // -1 and the sign -1 turns it into the 1 on E's diagonal.
                                      // For a col from nexplicit on the column stays zero.
                                      if (col < nexplicit)
                                          values[col] = derivatives[col] - (x0 + offset);
                                      countfunction();
                                      return;
                                  }
                                  *x = x0 + offset;
                                  kvnDaeColumn(t, y, yp, values, col);
                                  *x = x0;
                              });
        kvn::storeColumn(matrix, work.result.data(), col);
    }
}

int residualBlock(const char* who, int nstates, int nrows, double t, double* y, double* yp,
                  bool allStates, SparseMatrix* matrix, bool wrtDerivatives) {
    // Computes dF/dy, or -dF/dy' when wrtDerivatives is set; the minus sign puts the derivatives
    // on the left of E x' = A x. Returns 0 only when the work arrays cannot be allocated; counts
    // that do not fit the matrix go to kvn::fatalf.
    const std::vector<int> rows = selectedStates(nstates, allStates);
    const int n = static_cast<int>(rows.size());
    checkBlock(who, matrix, nrows, nrows, rows.size(), rows.size());
    kvn::LinearAnalysisWork work;
    if (!kvn::AllocLinearAnalysisWork(work, true, nrows, nstates)) return 0;
    // Switches off a control perturbation left from an earlier block, which PerturbControlVariable
    // would otherwise still apply in these evaluations.
    perturbation.variable = -1;
    if (columnsStandIn(nstates, allStates, wrtDerivatives)) {
        residualBlockByColumns(n, t, y, yp, matrix, wrtDerivatives, work);
        return 1;
    }
    for (int col = 0; col < n; ++col) {
        double* x = wrtDerivatives ? &yp[rows[col]] : &y[rows[col]];
        const double x0 = *x;
        kvn::differenceColumn(x0, nrows, wrtDerivatives ? -1.0 : 1.0, work,
                              [&](double offset, double* values) {
                                  *x = x0 + offset;
                                  EvalModelForLinearization(t, y, yp, work.residual.data());
                                  *x = x0;
                                  // The evaluation fills the residuals of all states; just the
                                  // selected rows go into the block.
                                  for (int r = 0; r < n; ++r) values[r] = work.residual[rows[r]];
                              });
        kvn::storeColumn(matrix, work.result.data(), col);
    }
    return 1;
}

// Reads the model's current variables, so it must directly follow the evaluation whose outputs are
// wanted.
void readObservers(double* values) {
    for (size_t r = 0; r < plan.observers.size(); ++r) values[r] = getvar(plan.observers[r]);
}

int observerStateBlock(const char* who, int nstates, int nrows, double t, double* y, double* yp,
                       SparseMatrix* matrix, bool wrtDerivatives) {
    // Rows are observers and columns are free states. Both the C and the G block keep the plain
    // sign, because the derivatives' term stays on the right-hand side of y = C x + D u + G x'.
    const std::vector<int> columns = selectedStates(nstates, false);
    checkBlock(who, matrix, nrows, static_cast<int>(columns.size()), plan.observers.size(),
               columns.size());
    kvn::LinearAnalysisWork work;
    if (!kvn::AllocLinearAnalysisWork(work, true, nrows, nstates)) return 0;
    perturbation.variable = -1;
    for (size_t col = 0; col < columns.size(); ++col) {
        double* x = wrtDerivatives ? &yp[columns[col]] : &y[columns[col]];
        const double x0 = *x;
        kvn::differenceColumn(x0, nrows, 1.0, work, [&](double offset, double* values) {
            *x = x0 + offset;
            EvalModelForLinearization(t, y, yp, work.residual.data());
            *x = x0;
            readObservers(values);
        });
        kvn::storeColumn(matrix, work.result.data(), static_cast<int>(col));
    }
    return 1;
}

int controlBlock(const char* who, int nstates, int nrows, int ncols, double t, double* y,
                 double* yp, SparseMatrix* matrix, bool observers) {
    // For observers the rows come from the plan, so no state list is needed.
    const std::vector<int> rows = observers ? std::vector<int>() : selectedStates(nstates, false);
    checkBlock(who, matrix, nrows, ncols, observers ? plan.observers.size() : rows.size(),
               plan.controls.size());
    kvn::LinearAnalysisWork work;
    if (!kvn::AllocLinearAnalysisWork(work, true, nrows, nstates)) return 0;
    for (int col = 0; col < ncols; ++col) {
        int flag = KVN_EVAL_NORMAL;
        // The evaluations of the previous column left perturbed values in the model's variables.
        // This normal one brings them back to the operating point, and it must come before
        // ControlColumn, whose constructor reads the control's base value.
        kvnDaeResidual(t, y, yp, work.residual.data(), &flag);
        kvn::ControlColumn control(ControlVariableIndex(col));
        kvn::differenceColumn(control.value(), nrows, 1.0, work,
                              [&](double offset, double* values) {
                                  // Runs the body with the control shifted by offset. The body may
                                  // run twice, the second time overwriting values, when nothing
                                  // writes the control.
                                  control.evaluate(offset, [&] {
                                      EvalModelForLinearization(t, y, yp, work.residual.data());
                                      if (observers)
                                          readObservers(values);
                                      else
                                          for (int r = 0; r < nrows; ++r)
                                              values[r] = work.residual[rows[r]];
                                  });
                              });
        kvn::storeColumn(matrix, work.result.data(), col);
    }
    return 1;
}

void reportUnwrittenControl(int variable) {
    // One message per control variable is enough: the same control comes up for the B and the D
    // block and at each analysis time.
    if (std::find(reportedControls.begin(), reportedControls.end(), variable) !=
        reportedControls.end())
        return;
    reportedControls.push_back(variable);
    msgprint(stderr,
             "\nLinear analysis: no submodel writes control variable %d; it is perturbed "
             "directly.\n",
             variable);
}

// ---- The dense reduction ----

double& at(SparseMatrix* m, int i, int j) {
    // Dense storage is column by column: in a matrix of 3 rows, element (1, 2) is at index 7. The
    // cast keeps the product from overflowing an int.
    return m->dense[i + static_cast<size_t>(j) * m->nrows];
}
double at(const SparseMatrix* m, int i, int j) {
    return m->dense[i + static_cast<size_t>(j) * m->nrows];
}

void swapDenseRows(SparseMatrix* m, int a, int b) {
    // The input-derivative matrices do not exist until a reduction pass creates them.
    if (!m) return;
    for (int j = 0; j < m->ncols; ++j) std::swap(at(m, a, j), at(m, b, j));
}

// The full-pivot search over the trailing part of E with its interchanges; E's pivots
// follow the column interchanges.
void DoFullPivoting(int k, double* largest, SparseMatrix* e, SparseMatrix* a, SparseMatrix* b,
                    SparseMatrix* b1, SparseMatrix* b2, SparseMatrix* b3) {
    const int n = e->ncols;
    *largest = 0.0;
    int row = k, col = k;
    for (int j = k; j < n; ++j) {
        for (int i = k; i < n; ++i) {
            const double v = std::fabs(at(e, i, j));
            // The strict comparison never picks a NaN and keeps the first of equal candidates in
            // column order.
            if (v > *largest) {
                *largest = v;
                row = i;
                col = j;
            }
        }
    }
    // What is left of E is zero: no interchange is made and the zero in largest tells the caller
    // to stop at row k.
    if (!(*largest > 0.0)) return;
    // Rows are equations, so an interchange has to reach each matrix that holds their
    // coefficients.
    if (row != k)
        for (SparseMatrix* m : {e, a, b, b1, b2, b3}) swapDenseRows(m, k, row);
    // Columns are states, and just E's are moved; A keeps the states' own order. pivots[s] is the
    // column of E that holds state s: swapping columns 0 and 2 of three turns {0, 1, 2} into {2,
    // 1, 0}. The full columns are swapped, because the rows above k already belong to the
    // triangle.
    if (col != k) {
        std::swap_ranges(&at(e, 0, k), &at(e, 0, k) + n, &at(e, 0, col));
        const int atK = IndexOfInt(k, n, e->pivots);
        const int atC = IndexOfInt(col, n, e->pivots);
        std::swap(e->pivots[atK], e->pivots[atC]);
    }
}

double densePivot(int k, SparseMatrix* e, SparseMatrix* a, SparseMatrix* const inputs[4]) {
    double largest = 0.0;
    DoFullPivoting(k, &largest, e, a, inputs[0], inputs[1], inputs[2], inputs[3]);
    return largest;
}

// Subtracts multiples of row k from the rows below it, in E, A and the input matrices alike, so
// the equations stay equivalent. The pivot must be nonzero, which the caller ensures by testing
// the pivot step's result first.
void denseRowOps(int k, SparseMatrix* e, SparseMatrix* a, SparseMatrix* const inputs[4]) {
    const int n = e->ncols;
    const double pivot = at(e, k, k);
    for (int i = k + 1; i < n; ++i) {
        const double l = at(e, i, k) / pivot;
        if (!nonZero(l)) continue;
        for (int j = k + 1; j < n; ++j)
            at(e, i, j) = DifferenceOrZero(at(e, i, j), l * at(e, k, j));
        // The eliminated entries are set to an exact zero instead of a rounding remainder.
        for (int j = 0; j <= k; ++j) at(e, i, j) = 0.0;
        for (int j = 0; j < n; ++j) at(a, i, j) = DifferenceOrZero(at(a, i, j), l * at(a, k, j));
        for (int x = 0; x < 4; ++x) {
            SparseMatrix* m = inputs[x];
            if (!m) continue;
            for (int j = 0; j < m->ncols; ++j) at(m, i, j) = at(m, i, j) - l * at(m, k, j);
        }
    }
}

// X := E^-1 X with the upper-triangular E, column by column from the last row up, then row
// i of the result is row pivots(i) of the solved matrix: the states' own order.
bool denseSolve(const SparseMatrix* e, SparseMatrix* x) {
    // pivots must still describe E's column order. Returns false only when the copy cannot be
    // allocated, after x has already been changed.
    const int n = e->ncols;
    for (int j = 0; j < x->ncols; ++j) {
        for (int k = n - 1; k >= 0; --k) {
            // A zero entry contributes nothing to the rows above, so the whole inner step is
            // skipped.
            if (!nonZero(at(x, k, j))) continue;
            at(x, k, j) /= at(e, k, k);
            const double factor = -at(x, k, j);
            for (int i = 0; i < k; ++i) at(x, i, j) += factor * at(e, i, k);
        }
    }
    // The reordering reads rows in another order than it writes them, so it needs a copy. With
    // pivots {2, 1, 0}, state 0 takes row 2 of the solved matrix.
    std::vector<double> solved;
    try {
        solved.assign(x->dense, x->dense + static_cast<size_t>(x->nrows) * x->ncols);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int j = 0; j < x->ncols; ++j)
        for (int i = 0; i < x->nrows; ++i)
            at(x, i, j) = solved[e->pivots[i] + static_cast<size_t>(j) * x->nrows];
    return true;
}

// Differentiates the algebraic rows from k on; true when a state coefficient moved (the
// input terms do not count here).
bool denseDifferentiate(int k, SparseMatrix* e, SparseMatrix* a, SparseMatrix* const inputs[4]) {
    // From row k on E is zero, so a row reads 0 = A x + B u. Its derivative in time is -A x' = B
    // u', so A moves into E with its sign turned and each input term moves on to the next higher
    // derivative. From 0 = 2 x + u, E gets -2 and the first-derivative matrix gets 1.
    const int n = e->ncols;
    bool moved = false;
    for (int i = k; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const double v = at(a, i, j);
            if (nonZero(v)) moved = true;
            // A is in the states' order while E's columns have been interchanged, hence the index
            // through pivots.
            at(e, i, e->pivots[j]) = -v;
            at(a, i, j) = 0.0;
        }
        // From the highest derivative down, so that each matrix is copied on before it is
        // overwritten; B itself ends with zeros in the row.
        for (int x = 3; x >= 0; --x) {
            SparseMatrix* target = inputs[x];
            if (!target) continue;
            SparseMatrix* source = x > 0 ? inputs[x - 1] : nullptr;
            for (int j = 0; j < target->ncols; ++j)
                at(target, i, j) = source ? at(source, i, j) : 0.0;
        }
    }
    return moved;
}

const kvn::ReductionSteps denseSteps = {densePivot, denseRowOps, denseSolve, denseDifferentiate};

// Adds the product g x to y. The columns of g must match the rows of x, and the result's shape is
// taken from y.
void denseMultiplyAdd(SparseMatrix* g, SparseMatrix* x, SparseMatrix* y) {
    for (int j = 0; j < y->ncols; ++j) {
        for (int i = 0; i < y->nrows; ++i) {
            double sum = at(y, i, j);
            for (int l = 0; l < g->ncols; ++l) sum += at(g, i, l) * at(x, l, j);
            at(y, i, j) = sum;
        }
    }
}

// Counts the pass of a reduction stopped at an algebraic row, creates the input-derivative
// matrices the pass needs and refuses the passes that cannot be completed.
bool beginReductionPass(int* pass, const SparseMatrix* e, const SparseMatrix* b,
                        const SparseMatrix* c, const SparseMatrix* d, const SparseMatrix* g,
                        SparseMatrix** b1, SparseMatrix** b2, SparseMatrix** b3, SparseMatrix** d1,
                        SparseMatrix** d2, SparseMatrix** d3) {
    *pass += 1;
    // The number of inputs, and below it the number of observers, taken from whichever output
    // matrix exists.
    const int m = b ? b->ncols : 0;
    const int p = g ? g->nrows : c ? c->nrows : d ? d->nrows : 0;
    // Pass 1 creates B1 and D1, pass 2 B2 and D2, pass 3 B3 and D3. A matrix the caller already
    // has is kept.
    if (*pass <= 3) {
        SparseMatrix** inputs[] = {b1, b2, b3};
        SparseMatrix** outputs[] = {d1, d2, d3};
        SparseMatrix** input = inputs[*pass - 1];
        SparseMatrix** output = outputs[*pass - 1];
        if (!*input) *input = GetSparseMatrixPtr(m, e->nrows, e->kind);
        if (!*output) *output = GetSparseMatrixPtr(m, p, e->kind);
    }
    // Past the third derivative of the inputs no matrix could hold the input terms.
    if (*pass >= 7 || (*pass >= 4 && m > 0)) {
        msgprint(stderr, "\n\nUnable to complete linearization.\n");
        msgprint(stderr, "Was not able to reduce implicit system.\n");
        return false;
    }
    return true;
}

// ---- One linearisation ----

struct LinearSystem {
    // The coefficients of E x' = A x + B u and y = C x + D u + G x'. B1 to B3 and D1 to D3 belong
    // to the first to third time derivatives of u and stay null until a reduction pass needs them.
    SparseMatrix *e = nullptr, *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr, *g = nullptr;
    SparseMatrix *b1 = nullptr, *b2 = nullptr, *b3 = nullptr, *d1 = nullptr, *d2 = nullptr,
                 *d3 = nullptr;
    std::array<SparseMatrix*, 12> all() const { return {e, a, b, c, d, g, b1, b2, b3, d1, d2, d3}; }
};

bool allFinite(const SparseMatrix* m) {
    // A matrix that was never created has nothing to refuse. For a sparse one just the stored
    // entries are looked at, colCount[j] of them in column j.
    if (!m) return true;
    if (m->kind == 1) {
        for (int j = 0; j < m->ncols; ++j)
            for (int e = 0; e < m->colCount[j]; ++e)
                if (!std::isfinite(m->colValues[j][e])) return false;
        return true;
    }
    const size_t count = static_cast<size_t>(m->ncols) * m->nrows;
    return std::all_of(m->dense, m->dense + count, [](double v) { return std::isfinite(v); });
}

bool computeBlocks(LinearSystem& s, int nstates, int nf, int nu, int no, double t, double* y,
                   double* yp) {
    // Blocks without rows or columns are skipped, so a plan without free states can still yield D.
    // False means that a block could not get its work arrays.
    if (nf > 0) {
        if (!JacobianWrtStateDerivatives(nstates, nf, t, y, yp, 0, s.e)) return false;
        if (!JacobianWrtStates(nstates, nf, t, y, yp, 0, s.a)) return false;
        if (nu > 0 && !JacobianWrtControls(nstates, nf, nu, t, y, yp, s.b)) return false;
    }
    if (no > 0) {
        if (nf > 0 && !ObserverJacobianWrtStates(nstates, no, t, y, yp, s.c)) return false;
        if (nu > 0 && !ObserverJacobianWrtControls(nstates, no, nu, t, y, yp, s.d)) return false;
        if (nf > 0 && !ObserverJacobianWrtStateDerivatives(nstates, no, t, y, yp, s.g))
            return false;
    }
    return true;
}

bool reduce(LinearSystem& s, int* pass) {
    // After the reduction x' = A x + B u + B1 u' and so on. Putting that into y = C x + D u + G x'
    // gives C + G A for the states, D + G B for the inputs and G B1, G B2 and G B3 for the input
    // derivatives.
    const bool sparse = s.e->kind == 1;
    int reduced = sparse ? SparseReduceImplicitSystem(pass, s.e, s.a, s.b, s.c, s.d, s.g, &s.b1,
                                                      &s.b2, &s.b3, &s.d1, &s.d2, &s.d3)
                         : ReduceImplicitSystem(pass, s.e, s.a, s.b, s.c, s.d, s.g, &s.b1, &s.b2,
                                                &s.b3, &s.d1, &s.d2, &s.d3);
    if (!reduced) return false;
    if (sparse) {
        SparseMatrixProducts(s.g, s.a, s.b, s.b1, s.b2, s.b3, s.c, s.d, s.d1, s.d2, s.d3);
        return true;
    }
    SparseMatrix* const from[] = {s.a, s.b, s.b1, s.b2, s.b3};
    SparseMatrix* const into[] = {s.c, s.d, s.d1, s.d2, s.d3};
    // Pairs whose matrix does not exist are passed over, such as B2 and D2 after a single pass.
    for (int x = 0; x < 5; ++x)
        if (s.g && from[x] && into[x]) denseMultiplyAdd(s.g, from[x], into[x]);
    return true;
}

bool writeResult(FILE* file, const LinearSystem& s, int nstates, int nf, int nu, int no, double t,
                 const double* y, int pass) {
    // The order is fixed: the counts and the time, A to D, the number of differentiation passes,
    // the input-derivative pairs, then the free states' values.
    std::fprintf(file, "%d %d %d %25.14le\n", nf, nu, no, t);
    for (const SparseMatrix* m : {s.a, s.b, s.c, s.d})
        if (m) PrintMatrix(file, m);
    std::fprintf(file, "Index of nilpotency is %d\n", pass);
    for (const SparseMatrix* m : {s.b1, s.d1, s.b2, s.d2, s.b3, s.d3})
        if (m) PrintMatrix(file, m);
    PrintFreeStateValues(file, nstates, nf, y);
    // Output is buffered, so a full disk may show up only at the flush; testing it here keeps a
    // truncated file from counting as a result.
    return std::fflush(file) == 0 && !std::ferror(file);
}

void releaseLinearisation(FILE* file, double t, const char* fileName, const LinearSystem& s) {
    // Also the normal way out: with a null fileName the called function just frees the matrices
    // and closes the file.
    LinearizationFailed(file, t, fileName, s.e, s.a, s.b, s.c, s.d, s.g, s.b1, s.b2, s.b3, s.d1,
                        s.d2, s.d3);
}

} // namespace

namespace kvn {

ControlPerturbation& controlPerturbation() {
    return perturbation;
}

bool AllocLinearAnalysisWork(LinearAnalysisWork& work, bool withResiduals, int nrows, int nstates) {
    // A negative count gives empty arrays. residual is sized by the states, not by the rows,
    // because an evaluation fills the residuals of all of them.
    const size_t rows = static_cast<size_t>(std::max(nrows, 0));
    const size_t states = static_cast<size_t>(std::max(nstates, 0));
    try {
        work.residual.assign(withResiduals ? states : 0, 0.0);
        work.forward.assign(rows, 0.0);
        work.backward.assign(rows, 0.0);
        for (auto& estimate : work.estimates) estimate.assign(rows, 0.0);
        work.result.assign(std::max(rows, states), 0.0);
    } catch (const std::bad_alloc&) {
        // Gives back whatever was allocated before the failure.
        work = LinearAnalysisWork();
        msgprint(stderr, "\n\nCan't malloc storage for linear analysis array\n\n");
        return false;
    }
    return true;
}

void differenceColumn(double x0, int nrows, double sign, LinearAnalysisWork& work,
                      const BlockEvaluation& evaluate) {
    // The step follows the size of the value, and the constant part keeps it above zero at x0 = 0.
    // For x0 = 2 it is 2.1e-7.
    double h = std::fabs(x0) * 1e-7 + 1e-8;
    setlaperturb();
    bool nonFinite = false;
    auto estimate = [&](double step, std::vector<double>& into) {
        evaluate(step, work.forward.data());
        evaluate(-step, work.backward.data());
        for (int r = 0; r < nrows; ++r) {
            // Central difference: the even error terms cancel, which is what the extrapolation in
            // powers of 16 builds on.
            into[r] = sign * (work.forward[r] - work.backward[r]) / (2.0 * step);
            if (!std::isfinite(into[r])) nonFinite = true;
        }
    };
    bool found = false;
    // When no row reacts, the step may be too small to show, so it is enlarged by 1000 up to
    // twice: 2.1e-7, 2.1e-4, 0.21 for x0 = 2. If none of the three shows a change, the column
    // stays zero.
    for (int attempt = 0; attempt < kTries && !found; ++attempt) {
        if (attempt > 0) h *= 1000.0;
        estimate(h, work.estimates[0]);
        found = !IsZeroVector(nrows, work.estimates[0].data());
    }
    std::fill(work.result.begin(), work.result.end(), 0.0);
    if (found) {
        // Four more estimates with steps 4, 16, 64 and 256 times the first that showed a reaction;
        // estimates[0] therefore belongs to the smallest step.
        for (int k = 1; k < kEstimates; ++k) {
            h *= 4.0;
            estimate(h, work.estimates[k]);
        }
        double* columns[kEstimates];
        for (int k = 0; k < kEstimates; ++k) columns[k] = work.estimates[k].data();
        RichardsonExtrapolate(columns, nrows, kEstimates, kRichardsonRatio, work.result.data());
    }
    // The zero test takes a NaN for zero; a linearisation must not take it for a result.
    if (nonFinite && islinearising())
        std::fill(work.result.begin(), work.result.end(), std::nan(""));
    clearlaperturb();
}

// While at least one such object lives, columnsStandIn refuses column evaluations. A counter
// instead of a flag lets these objects nest.
FullEvaluationBlocks::FullEvaluationBlocks() {
    ++fullEvaluationsAsked;
}

FullEvaluationBlocks::~FullEvaluationBlocks() {
    --fullEvaluationsAsked;
}

// Reads the control's base value at construction, so the model must have been evaluated at the
// operating point just before.
ControlColumn::ControlColumn(int variable)
    : variable_(variable), x0_(getvar(variable)), direct_(isperturbvar(variable) != 0) {
    registerCleanup();
    perturbation.variable = variable;
}

// A control is shifted in one of two ways. A direct one is overwritten with x0 plus the offset,
// and factor 0 keeps PerturbControlVariable from shifting it again. Otherwise the slot gets the
// marker, and PerturbControlVariable adds factor times step to the value written there: an offset
// of -2e-7 becomes step 2e-7 and factor -1.
void ControlColumn::prepare(double offset) {
    perturbation.step = std::fabs(offset);
    if (direct_) {
        perturbation.factor = 0.0;
        setvar(variable_, x0_ + offset);
    } else {
        perturbation.factor = offset > 0.0 ? 1.0 : -1.0;
        setvar(variable_, kUnsetSlot);
    }
}

void ControlColumn::evaluate(double offset, const std::function<void()>& body) {
    prepare(offset);
    body();
    // The marker survived, so nothing wrote the control and the first result is useless. The
    // object turns direct for the rest of its column, and the body runs again to replace that
    // result.
    if (!direct_ && getvar(variable_) == kUnsetSlot) {
        reportUnwrittenControl(variable_);
        direct_ = true;
        prepare(offset);
        body();
    }
    // Puts the base value back in either mode, so the marker does not stay in the model.
    setvar(variable_, x0_);
}

void storeColumn(SparseMatrix* matrix, const double* column, int col) {
    // column may be longer than the matrix has rows; in the dense case exactly nrows values are
    // copied.
    if (matrix->kind == 1)
        IncludeExpandedColumnToSparseMatrix(matrix, column, col);
    else
        std::copy(column, column + matrix->nrows,
                  matrix->dense + static_cast<size_t>(col) * matrix->nrows);
}

// Has to agree with selectedStates for the free states, because checkBlock stops the program when
// the counts differ.
int freeStateCount(int nstates) {
    int count = 0;
    for (int i = 0; i < nstates; ++i) count += IsFreeState(i);
    return count;
}

int reduceImplicitSystem(const ReductionSteps& steps, int* pass, SparseMatrix* e, SparseMatrix* a,
                         SparseMatrix* b, SparseMatrix* c, SparseMatrix* d, SparseMatrix* g,
                         SparseMatrix** b1, SparseMatrix** b2, SparseMatrix** b3, SparseMatrix** d1,
                         SparseMatrix** d2, SparseMatrix** d3) {
    // Turns E x' = A x + B u into x' = A x + B u + B1 u' and so on, in place. E is eliminated
    // until no pivot is left at row k; the rows from k on are then algebraic, are differentiated,
    // and the elimination starts again from row 0. For x1' = -x1 and 0 = 2 x1 - x2, one pass gives
    // E the second row -2, 1, which makes it regular, and pass ends at 1.
    const int n = e->ncols;
    // pivots starts as the identity only for a new reduction; a caller that comes back with pass
    // above 0 goes on with the interchanges already made.
    if (*pass == 0) std::iota(e->pivots, e->pivots + n, 0);
    for (;;) {
        // Built anew in each round, because a pass may have created further input matrices.
        SparseMatrix* const inputs[4] = {b, *b1, *b2, *b3};
        int k = 0;
        while (k < n && steps.pivot(k, e, a, inputs) > 0.0) steps.eliminate(k++, e, a, inputs);
        if (k == n) {
            for (SparseMatrix* x : {a, b, *b1, *b2, *b3})
                if (x && !steps.solve(e, x)) return 0;
            return 1;
        }
        if (!beginReductionPass(pass, e, b, c, d, g, b1, b2, b3, d1, d2, d3)) return 0;
        SparseMatrix* const created[4] = {b, *b1, *b2, *b3};
        // The algebraic rows held no state coefficient, so differentiating made their rows of E
        // zero. Another round could not find a pivot there either.
        if (!steps.differentiate(k, e, a, created)) {
            msgprint(stderr, "\n\nUnable to complete linearization.\n");
            msgprint(stderr, "\n\nWas not able to reduce implicit system.\n");
            return 0;
        }
    }
}

std::string nextLinearAnalysisFileName() {
    registerCleanup();
    // The number is used up even when no name can be formed. With the stem "m.jac" the names run
    // "m.jac0", "m.jac1" and, with a batch suffix "b2", "m.jac1.b2". An empty string means there
    // is no stem.
    const int counter = resultCounter++;
    const char* stem = getjacname();
    if (!stem) return std::string();
    const char* suffix = getbatchsuffix();
    return suffix ? kvn::format("%s%d.%s", stem, counter, suffix)
                  : kvn::format("%s%d", stem, counter);
}

} // namespace kvn

extern "C" void ReadLinearAnalysisSpec(const char* fileName, int nexplicit, int nvars,
                                       double startTime, double relativeTolerance,
                                       double absoluteTolerance, double timeSpan) {
    // Reads, in this order, the number of times, one time per line, the fixed states line with its
    // indices, the controls and the observers. Any error goes through LinearAnalysisSpecError,
    // which leaves no analysis active.
    registerCleanup();
    plan.nexplicit = nexplicit;
    plan.relativeTolerance = relativeTolerance;
    plan.absoluteTolerance = absoluteTolerance;
    plan.timeSpan = timeSpan;
    const std::string model = getmodelname() ? getmodelname() : "";

    // A folder opens as a stream that reads as empty.
    if (fileName && kvnIsFolder(fileName)) {
        LinearAnalysisSpecError(kCantRead);
        msgprint(stderr, "File %s is a folder.\n", fileName);
        return;
    }
    File file(fileName ? std::fopen(fileName, "r") : nullptr, &std::fclose);
    if (file) {
        std::string refusal = kvn::refusedTextStart(file.get(), fileName);
        if (!refusal.empty()) return LinearAnalysisSpecError(refusal.c_str());
    }
    std::string line;
    int ntimes = 0;
    if (!file || !readLine(file.get(), kFirstLineSize, line) || !leadingInt(line.c_str(), &ntimes))
        return LinearAnalysisSpecError(kCantRead);
    // Not an error: the function returns before the plan is made active and prints nothing.
    if (ntimes < 1) {
        plan.times.clear();
        return;
    }

    plan.times.clear();
    try {
        for (int i = 0; i < ntimes; ++i) {
            double time = 0.0;
            if (!readLine(file.get(), kLineSize, line) || !leadingTime(line.c_str(), &time))
                return LinearAnalysisSpecError(kCantRead);
            plan.times.push_back(time);
        }
    } catch (const std::bad_alloc&) {
        return LinearAnalysisSpecError("Can't allocate storage for linear analysis times");
    }
    // NextLinearAnalysisTime walks the list once from front to back, so it must be ascending; the
    // file may give the times in any order.
    std::qsort(plan.times.data(), plan.times.size(), sizeof(double), CompareDoubles);

    int nfixed = 0;
    if (!readLine(file.get(), kLineSize, line) || !readFixedStatesLine(line, &nfixed, &plan.nextra))
        return LinearAnalysisSpecError(kCantRead);
    plan.nfixed = nfixed;
    // Summed as long long, since two large counts from the model and the file may exceed an int.
    const long long nstates = static_cast<long long>(nexplicit) + plan.nextra;
    if (nfixed < 0 || nexplicit < 0 || plan.nextra < 0 || nfixed > nstates)
        return LinearAnalysisSpecError(kBadFixedStates);

    plan.fixedStates.clear();
    if (nfixed > 0) {
        std::vector<int> fixed;
        switch (readIndexList(file.get(), nfixed, fixed)) {
        case ListResult::kShort:
            return LinearAnalysisSpecError(kCantRead);
        case ListResult::kNoMemory:
            return LinearAnalysisSpecError("Can't allocate storage for fixed states");
        case ListResult::kRead:
            break;
        }
        if (!allInRange(fixed, nstates)) return LinearAnalysisSpecError(kBadFixedStates);
        // IsFreeState uses a binary search, which needs a sorted list. {3, 1, 3} becomes {1, 3},
        // while plan.nfixed keeps the count given in the file.
        std::sort(fixed.begin(), fixed.end());
        fixed.erase(std::unique(fixed.begin(), fixed.end()), fixed.end());
        plan.fixedStates = std::move(fixed);
    }

    if (!readVariableList(file.get(), nvars, plan.controls,
                          "Can't allocate storage for control variables",
                          "Error in specification of control variable in linear analysis file"))
        return;
    if (!readVariableList(file.get(), nvars, plan.observers,
                          "Can't allocate storage for observer variables",
                          "Error in specification of observer variable in linear analysis file"))
        return;

    const long long nfree = nstates - nfixed;
    const long long ncontrols = static_cast<long long>(plan.controls.size());
    const long long nobservers = static_cast<long long>(plan.observers.size());
    // Without states D is the one block that can have entries, and it needs at least one control
    // and one observer.
    const bool noStates = nfree + plan.nextra == 0 || nfree + ncontrols + nobservers == 0;
    if (noStates && (ncontrols == 0 || nobservers == 0))
        return LinearAnalysisSpecError(
            "Arrays A, B, C and D are all null, can't do linear analysis\n");

    // Reached only when the whole file has been accepted, so a refused file leaves the results of
    // earlier runs in place.
    plan.active = 1;
    deleteOldResultFiles(model, getbatchsuffix());
    // With a fresh plan this is the positioning call. For times 1, 5 and 9 and a start at 2, index
    // becomes 1 and next becomes 5; when all times lie before the start, the plan turns inactive.
    NextLinearAnalysisTime(startTime);
}

extern "C" int LinearAnalysisActive(void) {
    return plan.active;
}

// Asks whether a time is due without handing it out, so it can be called any number of times.
bool kvn::linearAnalysisDueBy(double t) {
    return plan.active && plan.index < static_cast<int>(plan.times.size()) &&
           plan.times[plan.index] <= t;
}

extern "C" double NextLinearAnalysisTime(double t) {
    const int count = static_cast<int>(plan.times.size());
    if (plan.firstCall) {
        registerCleanup();
        plan.firstCall = 0;
        plan.index = static_cast<int>(
            std::find_if(plan.times.begin(), plan.times.end(), [&](double v) { return v >= t; }) -
            plan.times.begin());
        plan.next = plan.index < count ? plan.times[plan.index] : kNoTime;
        if (plan.index == count) plan.active = 0;
        return kNoTime;
    }
    // One time is handed out per call, so if t has passed two of them, two calls are needed. The
    // return value is the planned time, which may be earlier than t.
    if (t >= plan.next) {
        const double due = plan.next;
        plan.index += 1;
        plan.next = plan.index < count ? plan.times[plan.index] : kNoTime;
        return due;
    }
    // The plan stays active while its last time is being dealt with and turns inactive at the next
    // call.
    if (plan.index >= count) plan.active = 0;
    return kNoTime;
}

extern "C" int IsFreeState(int i) {
    return std::binary_search(plan.fixedStates.begin(), plan.fixedStates.end(), i) ? 0 : 1;
}

// Outside the list the result is -1, which PerturbControlVariable takes as no control at all.
extern "C" int ControlVariableIndex(int i) {
    return i >= 0 && i < static_cast<int>(plan.controls.size()) ? plan.controls[i] : -1;
}

extern "C" int ObserverVariableIndex(int i) {
    return i >= 0 && i < static_cast<int>(plan.observers.size()) ? plan.observers[i] : -1;
}

extern "C" void GetLinearAnalysisSettings(int* nfixed, int* ncontrols, int* nobservers,
                                          int* nexplicit, double* relativeTolerance,
                                          double* absoluteTolerance, double* timeSpan) {
    // A null pointer leaves out a value the caller does not want.
    if (nfixed) *nfixed = plan.nfixed;
    if (ncontrols) *ncontrols = static_cast<int>(plan.controls.size());
    if (nobservers) *nobservers = static_cast<int>(plan.observers.size());
    if (nexplicit) *nexplicit = plan.nexplicit;
    if (relativeTolerance) *relativeTolerance = plan.relativeTolerance;
    if (absoluteTolerance) *absoluteTolerance = plan.absoluteTolerance;
    if (timeSpan) *timeSpan = plan.timeSpan;
}

extern "C" int CompareDoubles(const void* a, const void* b) {
    const double x = *static_cast<const double*>(a);
    const double y = *static_cast<const double*>(b);
    // Written as a negated >= so that a NaN on either side also gives -1.
    if (!(x >= y)) return -1;
    if (x > y) return 1;
    return 0;
}

extern "C" void PrintMatrix(FILE* file, const SparseMatrix* matrix) {
    if (!file || !matrix) return;
    // One text line per row, whichever way the matrix is stored. A matrix without columns prints
    // nothing, not even line ends.
    for (int i = 0; i < matrix->nrows; ++i) {
        for (int j = 0; j < matrix->ncols; ++j) {
            const double v = matrix->kind == 1
                                 ? GetSparseElement(matrix, i, j)
                                 : matrix->dense[i + static_cast<size_t>(j) * matrix->nrows];
            std::fprintf(file, "%25.14e", v);
            std::fputc(j + 1 < matrix->ncols ? ' ' : '\n', file);
        }
    }
}

extern "C" void PrintFreeStateValues(FILE* file, int nstates, int nfree, const double* y) {
    if (!file || nfree <= 0) return;
    for (int i = 0; i < nstates; ++i)
        if (IsFreeState(i)) std::fprintf(file, "%25.14e\n", y[i]);
}

// Writes one linearisation to a new numbered file. On failure the file is removed and a message
// printed; the simulation itself is not stopped.
extern "C" void WriteLinearAnalysis(int nstates, double t, double* y, double* yp) {
    int nfixed = 0, nu = 0, no = 0, nexplicit = 0;
    double relativeTolerance = 0, absoluteTolerance = 0, timeSpan = 0;
    GetLinearAnalysisSettings(&nfixed, &nu, &no, &nexplicit, &relativeTolerance, &absoluteTolerance,
                              &timeSpan);
    const int nf = kvn::freeStateCount(nstates);

    const std::string name = kvn::nextLinearAnalysisFileName();
    FILE* file = name.empty() ? nullptr : kvnCreateFreshFile(name.c_str(), "w");
    if (!file) {
        msgprint(stderr, "\n\nUnable to open file for linear analysis results.\n\n");
        return;
    }
    // One kind serves all the matrices of a linearisation, as the reduction works on them
    // together.
    const int kind = nf > kLargestDenseSystem ? 1 : 0;
    LinearSystem s;
    // The column count comes first: B has nf rows and nu columns.
    s.e = GetSparseMatrixPtr(nf, nf, kind);
    s.a = GetSparseMatrixPtr(nf, nf, kind);
    s.b = GetSparseMatrixPtr(nu, nf, kind);
    s.c = GetSparseMatrixPtr(nf, no, kind);
    s.d = GetSparseMatrixPtr(nu, no, kind);
    s.g = GetSparseMatrixPtr(nf, no, kind);
    // While this is set, differenceColumn marks a column with non-finite estimates as NaN. It has
    // to be cleared on the way out.
    setlinearising(1);

    int pass = 0;
    auto finite = [&] {
        const auto matrices = s.all();
        return std::all_of(matrices.begin(), matrices.end(), allFinite);
    };
    // The chain stops at the first failure. Finiteness is tested before the reduction, whose pivot
    // search passes over NaNs, and again after it, since divisions by small pivots can overflow.
    // Without free states there is nothing to reduce.
    const bool done = computeBlocks(s, nstates, nf, nu, no, t, y, yp) && finite() &&
                      (nf == 0 || reduce(s, &pass)) && finite() &&
                      writeResult(file, s, nstates, nf, nu, no, t, y, pass);
    releaseLinearisation(file, t, done ? nullptr : name.c_str(), s);
    setlinearising(0);
}

extern "C" int ReduceImplicitSystem(int* pass, SparseMatrix* e, SparseMatrix* a, SparseMatrix* b,
                                    SparseMatrix* c, SparseMatrix* d, SparseMatrix* g,
                                    SparseMatrix** b1, SparseMatrix** b2, SparseMatrix** b3,
                                    SparseMatrix** d1, SparseMatrix** d2, SparseMatrix** d3) {
    // The dense steps index the dense array directly, so a sparse E is refused.
    if (!e || !a || e->kind != 0) return 0;
    return kvn::reduceImplicitSystem(denseSteps, pass, e, a, b, c, d, g, b1, b2, b3, d1, d2, d3);
}

extern "C" void LinearizationFailed(FILE* file, double t, const char* fileName, SparseMatrix* e,
                                    SparseMatrix* a, SparseMatrix* b, SparseMatrix* c,
                                    SparseMatrix* d, SparseMatrix* g, SparseMatrix* b1,
                                    SparseMatrix* b2, SparseMatrix* b3, SparseMatrix* d1,
                                    SparseMatrix* d2, SparseMatrix* d3) {
    for (SparseMatrix* m : {e, a, b, c, d, g, b1, b2, b3, d1, d2, d3}) FreeSparseMatrix(m);
    // Closed before it is removed, because Windows does not delete a file that fopen holds open.
    if (file) std::fclose(file);
    if (!fileName) return;
    std::remove(fileName);
    msgprint(stderr, "Linearization at time %e unsuccessful\n", t);
}

extern "C" int JacobianWrtStateDerivatives(int nstates, int nrows, double t, double* y, double* yp,
                                           int allStates, SparseMatrix* matrix) {
    // Gives -dF/dy', so an explicit state, whose residual is its derivative minus yp, gets a 1 on
    // the diagonal.
    return residualBlock("JacobianWrtStateDerivatives", nstates, nrows, t, y, yp, allStates != 0,
                         matrix, true);
}

extern "C" int JacobianWrtStates(int nstates, int nrows, double t, double* y, double* yp,
                                 int allStates, SparseMatrix* matrix) {
    return residualBlock("JacobianWrtStates", nstates, nrows, t, y, yp, allStates != 0, matrix,
                         false);
}

extern "C" int JacobianWrtControls(int nstates, int nrows, int ncols, double t, double* y,
                                   double* yp, SparseMatrix* matrix) {
    // The B block: residual rows of the free states, one column per control in the plan.
    return controlBlock("JacobianWrtControls", nstates, nrows, ncols, t, y, yp, matrix, false);
}

extern "C" int ObserverJacobianWrtStates(int nstates, int nrows, double t, double* y, double* yp,
                                         SparseMatrix* matrix) {
    return observerStateBlock("ObserverJacobianWrtStates", nstates, nrows, t, y, yp, matrix, false);
}

extern "C" int ObserverJacobianWrtControls(int nstates, int nrows, int ncols, double t, double* y,
                                           double* yp, SparseMatrix* matrix) {
    return controlBlock("ObserverJacobianWrtControls", nstates, nrows, ncols, t, y, yp, matrix,
                        true);
}

extern "C" int ObserverJacobianWrtStateDerivatives(int nstates, int nrows, double t, double* y,
                                                   double* yp, SparseMatrix* matrix) {
    return observerStateBlock("ObserverJacobianWrtStateDerivatives", nstates, nrows, t, y, yp,
                              matrix, true);
}

extern "C" void EvalModelForLinearization(double t, double* y, double* yp, double* residual) {
    // A local flag, so whatever the evaluation reports in it is dropped. residual must have room
    // for all states, not just the free ones.
    int flag = KVN_EVAL_PERTURBATION;
    kvnDaeResidual(t, y, yp, residual, &flag);
}

extern "C" void RichardsonTable(double* table, int m, double r, double ratio) {
    // table holds m estimates, smallest step first, and needs room for m(m+1)/2 values: 15 for 5.
    // Each level combines neighbours to cancel one more error term. With estimates 1.01 and 1.16
    // and r = 16, (16 * 1.01 - 1.16) / 15 gives 1. The next level uses r = 256.
    double* level = table;
    for (;;) {
        double* appended = level + m;
        for (int j = 0; j + 1 < m; ++j) appended[j] = (r * level[j] - level[j + 1]) / (r - 1.0);
        if (m < 3) return;
        level = appended;
        m -= 1;
        r *= ratio;
    }
}

extern "C" void RichardsonExtrapolate(double** columns, int n, int k, double ratio,
                                      double* result) {
    // Takes, row by row, the middle of the three closest neighbours in the sorted table, so
    // outliers from too small or too large steps drop out. k must be at least 2, or the table has
    // no three values.
    const int size = k * (k + 1) / 2;
    std::vector<double> table;
    try {
        table.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        // Without memory for the table, the estimates of the smallest step serve as the result.
        for (int i = 0; i < n; ++i) result[i] = columns[0][i];
        return;
    }
    for (int i = 0; i < n; ++i) {
        bool allZero = true;
        for (int e = 0; e < k; ++e) {
            table[e] = columns[e][i];
            if (nonZero(table[e])) allZero = false;
        }
        // A row without any reaction gives an exact zero, which keeps the block's zero pattern.
        if (allZero) {
            result[i] = 0.0;
            continue;
        }
        RichardsonTable(table.data(), k, ratio, ratio);
        sortTable(table.data(), size);
        int best = 0;
        double spread = table[2] - table[0];
        // For the sorted values 0.9, 1.0, 1.001, 1.002, 1.5 and 2 the narrowest three start at
        // index 1 with a spread of 0.002, and the result is 1.001.
        for (int w = 1; w + 2 < size; ++w) {
            double s = table[w + 2] - table[w];
            if (s < spread) {
                spread = s;
                best = w;
            }
        }
        result[i] = table[best + 1];
    }
}

extern "C" int IsZeroVector(int n, const double* v) {
    // An empty vector counts as zero, and so does one that holds NaNs and zeros alone.
    for (int i = 0; i < n; ++i)
        if (nonZero(v[i])) return 0;
    return 1;
}

extern "C" void PerturbControlVariable(int* flag) {
    if (perturbation.variable < 0) return;
    double value = getvar(perturbation.variable);
    // Nothing has written the control yet; shifting the marker would hide that from
    // ControlColumn::evaluate, which compares for equality.
    if (value == kUnsetSlot) return;
    // Applied on top of the value just written: 2 with factor -1 and step 2.1e-7 becomes
    // 1.99999979. For a directly perturbed control the factor is 0 and the value stays.
    setvar(perturbation.variable, perturbation.factor * perturbation.step + value);
    *flag = KVN_EVAL_NORMAL;
}
