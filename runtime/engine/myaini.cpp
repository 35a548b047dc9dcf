/*
 * Finds starting values for a model, either a steady state or consistent derivatives, by pseudo
 * time stepping. myaini prepares statuses and a first step through PrepareInitIteration, then lets
 * mynewton solve one implicit step after another, growing the step on success and cutting it on
 * failure. A step that crosses a discontinuity is bisected by LocateDiscontinuity, and the
 * iteration restarts there. The functions share the file-wide run object, so calls must not
 * overlap, and exported helpers such as myanrm need the arrays that myaini sizes first.
 */
#include "engine/myaini.h"

#include "engine/DASSL.h"
#include "engine/LAfuncs.h"
#include "engine/dsparse.h"
#include "engine/kvnmodel.h"
#include "engine/linpack.h"
#include "kvnutils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

// The trace of the initialisation iteration: a compile-time option (KVN_TRACE_INIT), off by
// default.
#ifdef KVN_TRACE_INIT
#define TRACE_INIT(...) std::fprintf(stderr, __VA_ARGS__)
#else
#define TRACE_INIT(...) ((void)0)
#endif

namespace {

// From this step upward AddDiagonalShift leaves the diagonal alone, as 1/1e30 is lost in rounding
// beside ordinary entries.
constexpr double kNoShift = 1e30;

// The order carries meaning: comparisons with kDerivative split unknowns that are values (below
// it) from unknowns that are derivatives (from it upward). kZeroColumnDerivative is provisional;
// myjac and CombineIterationMatrix turn it back into kValue before they test the column again.
enum Status { kValue = 0, kAlgebraicValue = 1, kDerivative = 2, kZeroColumnDerivative = 3 };

// Lives on between calls to myaini. The options carry over, and so do the statuses while the
// number of equations stays the same, so a later call starts from what an earlier one left here.
struct InitRun {
    bool allocated = false;
    int neq = 0;
    std::vector<double> w, x0, residual, ynew, ypnew, work, z, column, unknowns;
    std::vector<double> pointY, pointYp; // the bisection point of LocateDiscontinuity
    // Starts at 1 and drops to 0 at the first nonzero residual; until then mynewton leaves that
    // unknown at its exact starting value.
    std::vector<int> frozen;
    std::vector<int> status;
    // The pseudo step of each unknown, possibly negative; 0 marks a row reduced to a unit
    // diagonal.
    std::vector<double> shift;
    bool statusesAssigned = false;
    bool implicitOutsideAlgebraic = false;
    double h = 1.0;
    double pseudoTime = 0.0;
    double acceptedPseudoTime = 0.0;
    double damping = 0.75;
    double rcond = 1.0;
    bool lockNonPropagating = false;
    bool signedShift = false;
    bool zeroColumn = false;
    // -1 asks mynewton for a new matrix; 0 means the factors at hand may be used again.
    int jcalc = -1;
    bool firstRunMark = false;
    bool optionsTaken = false;
    int optionWord = 0;
    int newtonLimit = 20;
    double epsilon = 2.220446049250313e-16;
    double rtol = 0.0, atol = 0.0;
};
InitRun run;

// The flag is a copy, so whatever the model answers through it is dropped. Code that needs the
// answer, such as LocateDiscontinuity, passes its own flag.
void evaluate(double t, double* y, double* yp, double* residual, int flag) {
    kvnDaeResidual(t, y, yp, residual, &flag);
}

// A consistent-values run takes no samples, so the samples and time events due at a restart
// are taken first: the values it seeks are then those of the commands that hold after it.
void takeSamplesDue(double t, double* y, double* yp, double* residual) {
    if (!isconstartrun()) return;
    clearconstartrun();
    evaluate(t, y, yp, residual, KVN_EVAL_INITIALISING);
    setconstartrun();
}

template <typename T> void sized(std::vector<T>& v, int n, T fill = T()) {
    try {
        v.assign(static_cast<size_t>(n), fill);
    } catch (const std::bad_alloc&) {
        memoryerror("myaini");
    }
}

// The unknown of state i: its value, or its derivative while the value is held.
double& unknown(int i, double* y, double* yp) {
    return run.status[i] >= kDerivative ? yp[i] : y[i];
}

// With rtol 1e-3, atol 1e-6 and an unknown of 2 the weight is 0.002001. The norms divide by these
// weights, so atol has to be positive where an unknown may be zero.
void weightsFromUnknowns(int neq, double* y, double* yp) {
    for (int i = 0; i < neq; ++i) run.w[i] = run.rtol * std::fabs(unknown(i, y, yp)) + run.atol;
}

void storeUnknowns(int neq, double* y, double* yp) {
    for (int i = 0; i < neq; ++i) run.x0[i] = unknown(i, y, yp);
    weightsFromUnknowns(neq, y, yp);
}

void restoreUnknowns(int neq, double* y, double* yp) {
    for (int i = 0; i < neq; ++i) unknown(i, y, yp) = run.x0[i];
    weightsFromUnknowns(neq, y, yp);
}

// Kind 1 holds a count with value and row lists per column; otherwise the matrix is one dense
// array in column order, with column c starting at c * nrows.
double columnAbsSum(const SparseMatrix* m, int c) {
    double sum = 0.0;
    if (m->kind == 1) {
        for (int k = 0; k < m->colCount[c]; ++k) sum += std::fabs(m->colValues[c][k]);
    } else {
        const double* col = m->dense + static_cast<size_t>(c) * m->nrows;
        for (int r = 0; r < m->nrows; ++r) sum += std::fabs(col[r]);
    }
    return sum;
}

double diagonalOf(const SparseMatrix* m, int c) {
    if (m->kind == 1) return GetSparseElement(m, c, c);
    return m->dense[c + static_cast<size_t>(c) * m->nrows];
}

void addToDiagonal(SparseMatrix* m, int c, double value) {
    if (m->kind == 1)
        SetSparseElement(m, c, c, GetSparseElement(m, c, c) + value);
    else
        m->dense[c + static_cast<size_t>(c) * m->nrows] += value;
}

// A frozen unknown: its row holds only a unit diagonal, so its correction is exactly zero.
void freezeRow(SparseMatrix* m, int c) {
    if (m->kind == 1) {
        for (int j = 0; j < m->ncols; ++j) SetSparseElement(m, c, j, 0.0);
        SetSparseElement(m, c, c, 1.0);
    } else {
        for (int j = 0; j < m->ncols; ++j) m->dense[c + static_cast<size_t>(j) * m->nrows] = 0.0;
        m->dense[c + static_cast<size_t>(c) * m->nrows] = 1.0;
    }
}

// An empty sparse column is skipped, so the target column must be empty beforehand;
// CombineIterationMatrix clears the whole matrix first.
void copyColumn(const SparseMatrix* from, SparseMatrix* to, int c) {
    if (to->kind == 1) {
        if (from->colCount[c] > 0)
            AddSparseColumns(from->colValues[c], from->colRows[c], from->colCount[c], to, c, 1.0,
                             0);
    } else {
        size_t offset = static_cast<size_t>(c) * to->nrows;
        std::copy(from->dense + offset, from->dense + offset + to->nrows, to->dense + offset);
    }
}

bool columnIsZero(const SparseMatrix* m, int c) {
    if (m->kind == 1) {
        for (int k = 0; k < m->colCount[c]; ++k)
            if (m->colValues[c][k] < 0.0 || m->colValues[c][k] > 0.0) return false;
        return true;
    }
    const double* col = m->dense + static_cast<size_t>(c) * m->nrows;
    return IsZeroVector(m->nrows, col) != 0;
}

void negate(SparseMatrix* m) {
    if (m->kind == 1) {
        for (int c = 0; c < m->ncols; ++c)
            for (int k = 0; k < m->colCount[c]; ++k) m->colValues[c][k] = -m->colValues[c][k];
    } else {
        size_t count = static_cast<size_t>(m->ncols) * m->nrows;
        for (size_t k = 0; k < count; ++k) m->dense[k] = -m->dense[k];
    }
}

// Factors the matrix with a condition estimate; 0 or the factorisation's info.
int factorWithCondition(SparseMatrix* m) {
    int info = 0;
    sized(run.z, m->ncols, 0.0);
    if (m->kind == 1)
        SparseConditionEstimate(m, &run.rcond, run.z.data(), &info);
    else
        dgeco(m->dense, m->ncols, m->pivots, &run.rcond, run.z.data(), &info);
    return info;
}

// Original column at each elimination position after a full-pivot rank computation.
std::vector<int> pivotOrder(const SparseMatrix* m, const std::vector<int>& densePermutation) {
    int n = m->ncols;
    std::vector<int> order(static_cast<size_t>(n));
    for (int p = 0; p < n; ++p)
        order[p] = m->kind == 1 ? IndexOfInt(p, n, m->pivots) : densePermutation[p];
    return order;
}

// Filled by the dense branch of JacobianRank and overwritten by its next call, so
// ReportRankDeficiency reads it before trying other statuses.
std::vector<int> lastDensePermutation;

void printTitle(int state) {
    std::fflush(stdout);
    PrintStateTitle(stdout, state);
}

// One pseudo step: a damped Newton iteration on (x - x0)/d - F(x) = 0.
struct NewtonResult {
    bool done = false;
    bool success = false;
    int iterations = 0;
};

int myjac(SparseMatrix* matrix, int neq, double t, double* y, double* yp, double* base);

// Solves one pseudo step from run.x0, updating y and yp in place. k counts iterations over the
// whole call, j those since the latest matrix. Leaving the loop without success means a rejected
// step, after which myaini restores the unknowns.
NewtonResult mynewton(SparseMatrix* matrix, int neq, double* y, double* yp, int* iwork, double t,
                      int outer) {
    NewtonResult out;
    // Set at the first outer step and kept, because myaini later judges iteration counts against
    // it: 3 equations give 20, 10 give 50.
    if (outer == 1) run.newtonLimit = std::max(5 * neq, 20);
    const int limit = run.newtonLimit;
    weightsFromUnknowns(neq, y, yp);
    double n0 = ddanrm(&neq, run.x0.data(), run.w.data());
    double rate = 0.0;
    double reference = 0.0;
    int k = 0, j = 0;
    int matricesThisCall = 0;
    setjacobianeval();
    bool first = true;
    double* residual = run.residual.data();
    // This buffer is also the scratch space of GetColumnOfJac, so the correction must be filled
    // after myjac has run.
    double* correction = run.work.data();
    for (;;) {
        // A call that still converges may pass the limit: with a limit of 20 and a rate below 0.9
        // it can go on until k reaches 500.
        if (k > limit && (rate >= 0.9 || k >= 25 * limit)) break;
        j += 1;
        int flag = KVN_EVAL_NORMAL;
        evalfunc(t, y, yp, residual, &flag);
        if (first) {
            clearjacobianeval();
            first = false;
        }
        if (takepanicrequest()) break;
        // On the first pass of a later step, a residual this small beside the unknowns, about
        // 2.2e-11 of n0 with the default epsilon, ends the whole iteration. The first outer step
        // is exempt, so a correction is attempted before this test can apply.
        if (outer >= 2 && j == 1 && myanrm(neq, residual, run.w.data()) <= 1e5 * run.epsilon * n0) {
            out.done = true;
            out.success = true;
            break;
        }
        for (int i = 0; i < neq; ++i)
            if (run.frozen[i] && residual[i] != 0.0) run.frozen[i] = 0;
        if (run.jcalc == -1) {
            int ier = myjac(matrix, neq, t, y, yp, residual);
            // The reference norm belongs to one matrix, so the rate measurement restarts with the
            // new one.
            j = 1;
            matricesThisCall += 1;
            if (ier != 0) break;
            run.jcalc = 0;
            SetDampingFromCondition();
        }
        // The right side is the step equation itself: with x - x0 = 0.5, a shift of 0.1 and a
        // residual of 2 it is 5 - 2 = 3. Where the shift is 0 the row is a unit diagonal, so a
        // zero here keeps that unknown unchanged.
        for (int i = 0; i < neq; ++i) {
            correction[i] = run.shift[i] == 0.0
                                ? 0.0
                                : (unknown(i, y, yp) - run.x0[i]) / run.shift[i] - residual[i];
        }
        ddaslv(matrix, &neq, correction, iwork, nullptr);
        // Tested before the update so that bad numbers do not reach the unknowns.
        if (anybadnum(neq, correction)) break;
        for (int i = 0; i < neq; ++i)
            if (!run.frozen[i]) unknown(i, y, yp) -= run.damping * correction[i];
        // Dividing by the damping tightens the tests when corrections are shortened: at damping
        // 0.1 a correction norm of 0.02 counts as 0.2.
        double norm = ddanrm(&neq, correction, run.w.data()) / run.damping;
        if (norm <= 100.0 * run.epsilon * n0) {
            out.success = true;
            break;
        }
        if (j == 1) {
            reference = 1.5 * norm;
        } else {
            // The mean reduction per iteration since the reference. If the first norm was 1, the
            // reference is 1.5, and a norm of 0.06 at j = 3 gives the square root of 0.04, a rate
            // of 0.2.
            rate = std::pow(norm / reference, 1.0 / (j - 1));
            if (matricesThisCall > 5 && rate > 0.99) break;
            if (rate > 0.9) {
                run.jcalc = -1;
            } else if (j > 5 && rate > 0.8 &&
                       neq + j <
                           0.8 * std::log(100.0 * run.epsilon * n0 / reference) / std::log(rate)) {
                // The logarithms predict how many iterations the old matrix needs to reach
                // rounding level. For a ratio of 1e-14 and a rate of 0.85 that is about 198; 0.8
                // of it is 158, so with 50 equations at j = 6 a new matrix, which costs about one
                // evaluation per column, is the cheaper way.
                run.jcalc = -1;
            }
            for (int i = 0; i < neq; ++i) run.unknowns[i] = unknown(i, y, yp);
            n0 = ddanrm(&neq, run.unknowns.data(), run.w.data());
            // The error still to come is estimated by the geometric series rate * norm / (1 -
            // rate). With rate 0.2 and norm 0.06 that is 0.015, well under 0.33, so the step is
            // accepted.
            if (rate < 1.0 && rate * norm <= 0.33 * (1.0 - rate)) {
                out.success = true;
                break;
            }
        }
        k += 1;
    }
    if (first) clearjacobianeval();
    out.iterations = k;
    return out;
}

// Builds the iteration matrix by differencing one unknown at a time against base, which must be
// the residual at the present y and yp. The diagonal shift comes last because it depends on the
// finished column sums. Returns the factorisation's info, nonzero when the matrix cannot be used.
int myjac(SparseMatrix* matrix, int neq, double t, double* y, double* yp, double* base) {
    ZeroSparseMatrix(matrix);
    countjacobian();
    sized(run.column, neq, 0.0);
    double* out = run.column.data();
    const double root = std::sqrt(run.epsilon);
    kvn::ColumnBase columns(kvn::boundModel());
    for (int c = 0; c < neq; ++c) {
        if (run.status[c] == kZeroColumnDerivative) run.status[c] = kValue;
        for (int round = 0; round < 2; ++round) {
            double& x = unknown(c, y, yp);
            const double saved = x, saveY = y[c], saveYp = yp[c];
            // About 1.5e-8 of the unknown's size, so an unknown of 4 moves by 6e-8. The weight
            // takes over near zero, and the sign follows the unknown so that it moves away from
            // zero.
            double delta = root * std::max(std::fabs(saved), run.w[c]);
            if (delta == 0.0) delta = root;
            if (saved < 0.0) delta = -delta;
            while ((saved + delta) - saved == 0.0) delta *= 10.0;
            // Takes the change that survives rounding, so the quotient divides by the distance
            // really moved.
            delta = (saved + delta) - saved;
            int zeros = neq;
            // An all-zero column may just mean too small a change, so it is tried again with 100
            // and then 10000 times the change before it is believed.
            for (int attempt = 0; attempt < 3 && zeros == neq; ++attempt) {
                if (attempt > 0) delta *= 100.0;
                x = saved + delta;
                if (run.status[c] < kDerivative) yp[c] = 0.0;
                zeros = GetColumnOfJac(neq, c, delta, t, y, yp, base, out);
            }
            y[c] = saveY;
            yp[c] = saveYp;
            // The value has no effect on any residual. The second round then holds it and
            // differences the derivative instead; unknown() has to be looked up again because the
            // status has changed.
            if (zeros == neq && run.status[c] == kValue && run.lockNonPropagating && round == 0) {
                run.status[c] = kZeroColumnDerivative;
                continue;
            }
            if (matrix->kind == 1)
                IncludeExpandedColumnToSparseMatrix(matrix, out, c);
            else
                std::copy(out, out + neq, matrix->dense + static_cast<size_t>(c) * neq);
            break;
        }
    }
    AddDiagonalShift(neq, run.status.data(), run.h, matrix, run.shift.data());
    return factorWithCondition(matrix);
}

// Counters that steer the pseudo step.
struct Counters {
    int acceptedSinceChange = 0; // A
    int streak = 0;              // S
    int growth = 0;
    int acceptedSinceRejection = 0;
    int consecutiveRejections = 0;
    int consecutiveDiscontinuities = 0;
    // The two consecutive counts are left alone, since they run across the rejections and
    // discontinuities that call this.
    void clear() {
        acceptedSinceChange = 0;
        streak = 0;
        growth = 0;
        acceptedSinceRejection = 0;
    }
};

// Adding the residual closes an explicit equation in one go: with yp = 1 and a residual of 2 the
// derivative becomes 3. The residual is then zeroed to match the new derivative.
void derivativesFromResidual(int nexplicit, double* yp) {
    for (int i = 0; i < nexplicit; ++i) {
        if (run.status[i] == kDerivative) {
            yp[i] += run.residual[i];
            run.residual[i] = 0.0;
        }
    }
}

void listExtremeValues(int neq, const double* y, int* result) {
    bool first = true;
    for (int i = 0; i < neq; ++i) {
        if (!(std::fabs(y[i]) > 1e10)) continue;
        if (first) {
            msgprint(stderr, "\n\tThe following state variable value(s) have very extreme "
                             "values.\n");
            msgprint(stderr, "\tConfidence in the results is low.\n");
            *result = 2;
            first = false;
        }
        msgprint(stderr, "\t%d %e ", i + 1, y[i]);
        PrintStateTitle(stderr, i + 1);
        msgprint(stderr, "\n");
    }
}

} // namespace

// Root mean square over the unknowns that are values; weighted entries 3 and 4 give 3.54. Held
// states are left out, and if nothing remains the norm is 0, which passes the convergence test in
// mynewton.
extern "C" double myanrm(int neq, const double* v, const double* w) {
    double sum = 0.0;
    int m = 0;
    for (int i = 0; i < neq; ++i) {
        if (run.status[i] >= kDerivative) continue;
        double r = v[i] / w[i];
        sum += r * r;
        ++m;
    }
    return m == 0 ? 0.0 : std::sqrt(sum / m);
}

extern "C" void SetDampingFromCondition(void) {
    double r = run.rcond;
    if (r < 1e-7)
        run.damping = 0.1;
    else if (r <= 1e-5)
        run.damping = 0.325 * (std::log10(r) + 7.0) + 0.1;
    else
        run.damping = 0.75;
}

// Chooses a pseudo step for each column and adds its inverse to the diagonal: an entry of 2 with h
// = 0.1 becomes 12. With signedShift, algebraic and derivative unknowns follow the sign of their
// diagonal, so -3 becomes -13 instead of being pushed through zero.
extern "C" void AddDiagonalShift(int n, int* status, double h, SparseMatrix* matrix,
                                 double* shift) {
    for (int c = 0; c < n; ++c) {
        double sum = columnAbsSum(matrix, c);
        bool zero = !(sum > 0.0);
        if (zero) run.zeroColumn = true;
        if (zero)
            shift[c] = status[c] == kZeroColumnDerivative ? 0.0 : h / 2.0;
        else if (status[c] == kValue)
            shift[c] = h;
        else if (!run.signedShift)
            shift[c] = kNoShift;
        else
            shift[c] = diagonalOf(matrix, c) < 0.0 ? -h : h;
        // The shifts are still recorded, but at this size neither the diagonal nor a row is
        // touched.
        if (!(h < kNoShift)) continue;
        if (shift[c] == 0.0)
            freezeRow(matrix, c);
        else
            addToDiagonal(matrix, c, 1.0 / shift[c]);
    }
}

// Expects y and yp already moved by h in one unknown. Base minus moved residual gives the negated
// derivative: for F = -2x, going from 1 to 1.5 gives (-2 + 3) / 0.5 = 2. Returns the number of
// zero entries; n means the column is empty.
extern "C" int GetColumnOfJac(int n, int column, double h, double t, double* y, double* yp,
                              const double* base, double* out) {
    sized(run.work, n, 0.0);
    double* work = run.work.data();
    // Starting from base makes an entry that the evaluation leaves untouched difference to zero.
    std::copy(base, base + n, work);
    if (n >= 4 && !getfullresjac())
        kvnDaeColumn(t, y, yp, work, column);
    else
        evaluate(t, y, yp, work, KVN_EVAL_NORMAL);
    int zeros = 0;
    double inverse = 1.0 / h;
    for (int i = 0; i < n; ++i) {
        // The row of a derivative unknown keeps just its own diagonal entry, so its correction
        // does not depend on the other unknowns.
        out[i] = (i == column || run.status[i] < kDerivative) ? (base[i] - work[i]) * inverse : 0.0;
        if (out[i] == 0.0) ++zeros;
    }
    return zeros;
}

// Picks each column from b when the unknown is a value and from a when it is a derivative. Both
// sources stay intact, so other statuses or steps can be tried without evaluating the model again.
extern "C" void CombineIterationMatrix(int neq, int* status, double h, double* shift,
                                       SparseMatrix* matrix, SparseMatrix* a, SparseMatrix* b) {
    ZeroSparseMatrix(matrix);
    for (int c = 0; c < neq; ++c) {
        if (status[c] == kZeroColumnDerivative) status[c] = kValue;
        const SparseMatrix* source = b;
        if (status[c] < kDerivative) {
            if (columnIsZero(b, c) && status[c] == kValue && run.lockNonPropagating) {
                status[c] = kZeroColumnDerivative;
                source = a;
            }
        } else {
            source = a;
        }
        copyColumn(source, matrix, c);
    }
    AddDiagonalShift(neq, status, h, matrix, shift);
}

extern "C" int NumericalJacobians(int neq, double t, double* y, double* yp, int* status, double h,
                                  SparseMatrix* matrix, double* shift, SparseMatrix* a,
                                  SparseMatrix* b) {
    ZeroSparseMatrix(a);
    ZeroSparseMatrix(b);
    if (!JacobianWrtStateDerivatives(neq, neq, t, y, yp, 1, a) ||
        !JacobianWrtStates(neq, neq, t, y, yp, 1, b))
        return -1;
    // Gives the value columns the same sign as those of GetColumnOfJac, which the added diagonal
    // term relies on.
    negate(b);
    CombineIterationMatrix(neq, status, h, shift, matrix, a, b);
    return 0;
}

// Called when column k has no pivot left. Brings the largest entry of the later columns to
// position (k, k) and records the column exchange; if those are all zero too, largest stays 0 and
// nothing is moved.
extern "C" void DoColumnOps(int n, double* dense, int k, double* largest, int* permutation) {
    *largest = 0.0;
    int row = -1, col = -1;
    for (int i = k; i < n; ++i) {
        for (int j = k + 1; j < n; ++j) {
            double v = std::fabs(dense[i + static_cast<size_t>(j) * n]);
            if (v > *largest) {
                *largest = v;
                row = i;
                col = j;
            }
        }
    }
    if (!(*largest > 0.0)) return;
    if (row != k) {
        // Column k is zero from row k down, so its entries need no exchange.
        for (int j = k + 1; j < n; ++j)
            std::swap(dense[row + static_cast<size_t>(j) * n],
                      dense[k + static_cast<size_t>(j) * n]);
    }
    // Rows above k are left as they are, because the elimination no longer reads them and the
    // result serves for the rank alone.
    for (int i = k; i < n; ++i)
        std::swap(dense[i + static_cast<size_t>(col) * n], dense[i + static_cast<size_t>(k) * n]);
    std::swap(permutation[k], permutation[col]);
}

// Eliminates in place, so the matrix must be combined again before it is factored. A pivot counts
// as soon as it is not exactly zero. For rows (1, 2) and (2, 4) the second pivot is 2 - 0.5 * 4 =
// 0 and the rank is 1.
extern "C" int JacobianRank(SparseMatrix* matrix) {
    if (matrix->kind == 1) return SparseFullPivoting(matrix);
    const int n = matrix->ncols;
    double* a = matrix->dense;
    lastDensePermutation.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) lastDensePermutation[i] = i;
    auto at = [&](int i, int j) -> double& { return a[i + static_cast<size_t>(j) * n]; };
    for (int k = 0; k < n; ++k) {
        int p = k;
        double largest = 0.0;
        for (int i = k; i < n; ++i) {
            if (std::fabs(at(i, k)) > largest) {
                largest = std::fabs(at(i, k));
                p = i;
            }
        }
        if (!(largest > 0.0)) {
            DoColumnOps(n, a, k, &largest, lastDensePermutation.data());
            if (!(largest > 0.0)) return k;
            p = k;
        }
        if (p != k)
            for (int j = k; j < n; ++j) std::swap(at(p, j), at(k, j));
        for (int i = k + 1; i < n; ++i) {
            double multiplier = at(i, k) / at(k, k);
            if (multiplier == 0.0) continue;
            for (int j = k + 1; j < n; ++j) at(i, j) -= multiplier * at(k, j);
            at(i, k) = 0.0;
        }
    }
    return n;
}

// Prints which states lack a pivot, then flips one state at a time to see whether the rank rises.
// The statuses are put back at the end, but matrix and shift hold the last trial, so the caller
// has to combine them again.
extern "C" void ReportRankDeficiency(int n, int rank, int* status, double h, double* shift,
                                     SparseMatrix* matrix, SparseMatrix* a, SparseMatrix* b) {
    std::vector<int> order = pivotOrder(matrix, lastDensePermutation);
    msgprint(stdout, "\n\nLinearization indicates that the system with\n");
    msgprint(stdout, "current locked variables and starting values\n");
    msgprint(stdout, "may not be solvable.\n");
    msgprint(stdout, "\nThere are %d states. Rank of Jacobian is %d.\n", n, rank);
    // Positions from rank upward found no pivot: with 5 states and rank 3 these are positions 4
    // and 3.
    for (int p = n - 1; p >= rank; --p) {
        msgprint(stdout, "   Cannot solve for state %d:", order[p] + 1);
        printTitle(order[p] + 1);
        msgprint(stdout, "\n");
    }
    std::vector<int> saved(status, status + n);
    bool helped = false;
    auto tryChange = [&](int from, int to, const char* change, const char* good) {
        for (int i = 0; i < n; ++i) {
            if (saved[i] != from) continue;
            // Each trial starts from the saved statuses, because CombineIterationMatrix may itself
            // have changed some in the trial before.
            std::copy(saved.begin(), saved.end(), status);
            status[i] = to;
            CombineIterationMatrix(n, status, h, shift, matrix, a, b);
            int changed = JacobianRank(matrix);
            if (changed > rank) {
                helped = true;
                msgprint(stdout, "      With state %d %s rank of Jacobian is %d\n", i + 1, change,
                         changed);
                if (changed == n)
                    msgprint(stdout, "      Good solution %s state %d:", good, i + 1);
                else
                    msgprint(stdout, "      ");
                printTitle(i + 1);
                msgprint(stdout, "\n");
            }
        }
    };
    tryChange(kDerivative, kValue, "unlocked", "unlock");
    tryChange(kValue, kDerivative, "locked", "lock");
    std::copy(saved.begin(), saved.end(), status);
    if (!helped) {
        msgprint(stdout, "   Changing the locked/unlocked status of a single\n");
        msgprint(stdout, "   state does not help.\n");
        if (std::count(saved.begin(), saved.end(), static_cast<int>(kDerivative)) > 1)
            msgprint(stdout, "   Try unlocking two or more locked states.\n\n");
        if (std::count(saved.begin(), saved.end(), static_cast<int>(kValue)) > 1)
            msgprint(stdout, "   Try locking two or more unlocked states.\n\n");
    }
    msgprint(stdout, "Will try to do run anyway!\n");
}

// Chooses which unknowns are values or derivatives, then looks for a large step that gives a
// matrix of full rank, dividing the step by 1000 after each failure. If one is found and factors,
// jcalc becomes 0 and mynewton can start with it. Returns whether an implicit variable outside the
// algebraic set has been seen.
extern "C" int PrepareInitIteration(SparseMatrix* matrix, int neq, int nexplicit, double t,
                                    double* y, double* yp, double* residual, double*, int* status,
                                    double* shift, const int* algebraic, double* h, int* jcalc) {
    evaluate(t, y, yp, residual, KVN_EVAL_NORMAL);
    bool stabilising = isstabrun() != 0;
    for (int i = 0; i < neq; ++i) {
        bool isImplicit = i >= nexplicit;
        if (isImplicit && !algebraic[i]) run.implicitOutsideAlgebraic = true;
        // A steady-state run solves for the values of unlocked states; a consistent-values run
        // holds the states and solves for their derivatives. Algebraic implicit variables are
        // solved as values in both.
        if (!run.statusesAssigned) {
            if (isImplicit && algebraic[i])
                status[i] = kAlgebraicValue;
            else if (stabilising)
                status[i] = (!isImplicit && IsStateLocked(i)) ? kDerivative : kValue;
            else
                status[i] = kDerivative;
        } else if (!stabilising && status[i] != kAlgebraicValue) {
            status[i] = kDerivative;
        }
    }
    run.statusesAssigned = true;
    // A negative step means no preference: the search starts without a diagonal term and goes
    // 1e30, 1e27, 1e24 and so on.
    if (*h < 0.0) *h = kNoShift;
    SparseMatrix* a = GetSparseMatrixPtr(matrix->ncols, matrix->nrows, matrix->kind);
    SparseMatrix* b = GetSparseMatrixPtr(matrix->ncols, matrix->nrows, matrix->kind);
    int best = -1;
    int rank = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        ZeroSparseMatrix(matrix);
        if (attempt == 0) {
            // Without the two Jacobians the caller goes on with step 1, and mynewton builds its
            // own matrix.
            if (NumericalJacobians(neq, t, y, yp, status, *h, matrix, shift, a, b) != 0) {
                *jcalc = -1;
                *h = 1.0;
                FreeSparseMatrix(a);
                FreeSparseMatrix(b);
                return run.implicitOutsideAlgebraic;
            }
            countjacobian();
        } else {
            CombineIterationMatrix(neq, status, *h, shift, matrix, a, b);
        }
        rank = JacobianRank(matrix);
        TRACE_INIT("init prepare: try %d, shift %g, rank %d of %d\n", attempt, *h, rank, neq);
        // A falling rank means that smaller steps make matters worse, so the search ends there.
        if (rank < best || rank == neq) break;
        best = rank;
        if (attempt == 0 && rank < neq && (run.optionWord & 2))
            ReportRankDeficiency(neq, rank, status, *h, shift, matrix, a, b);
        *h /= 1000.0;
    }
    if (rank == neq) {
        // JacobianRank has destroyed the matrix, so it is built again for the factorisation.
        CombineIterationMatrix(neq, status, *h, shift, matrix, a, b);
        if (factorWithCondition(matrix) == 0) {
            *jcalc = 0;
            SetDampingFromCondition();
        } else {
            *jcalc = -1;
        }
    }
    FreeSparseMatrix(a);
    FreeSparseMatrix(b);
    return run.implicitOutsideAlgebraic;
}

// Bisects between x0, before the discontinuity, and the unknowns in y and yp, beyond it. With ends
// 0 and 1 and a change at 0.3, the midpoint 0.5 becomes the upper end, then 0.25 the lower one. On
// a normal end both sides are neighbouring numbers and y, yp lie just past the change.
extern "C" void LocateDiscontinuity(int n, double t, double* y, double* yp, double* x0,
                                    double* residual, int* flag) {
    std::vector<double>& pointY = run.pointY;
    std::vector<double>& pointYp = run.pointYp;
    sized(pointY, n, 0.0);
    sized(pointYp, n, 0.0);
    if (kvnGetEvalfuncOption()) {
        std::copy(y, y + n, pointY.begin());
        std::copy(yp, yp + n, pointYp.begin());
        for (int i = 0; i < n; ++i) unknown(i, pointY.data(), pointYp.data()) = x0[i];
        evaluate(t, pointY.data(), pointYp.data(), residual, KVN_EVAL_INITIALISING);
    }
    std::copy(y, y + n, pointY.begin());
    std::copy(yp, yp + n, pointYp.begin());
    *flag = KVN_EVAL_CHECK;
    for (;;) {
        bool room = false;
        for (int i = 0; i < n; ++i) {
            double hi = unknown(i, y, yp);
            double mid = (x0[i] + hi) * 0.5;
            unknown(i, pointY.data(), pointYp.data()) = mid;
            // A midpoint equal to one of its ends shows that no number lies between them; the
            // search stops when this holds for all unknowns.
            if (mid != x0[i] && mid != hi) room = true;
        }
        if (!room) return;
        *flag = KVN_EVAL_CHECK;
        kvnDaeResidual(t, pointY.data(), pointYp.data(), residual, flag);
        if (*flag == KVN_DISCON_SOFT) return;
        for (int i = 0; i < n; ++i) {
            double mid = unknown(i, pointY.data(), pointYp.data());
            // An unchanged flag means that no discontinuity was met up to the midpoint.
            if (*flag == KVN_EVAL_CHECK)
                x0[i] = mid;
            else
                unknown(i, y, yp) = mid;
        }
    }
}

// The run flags are cleared before the last evaluation, so the model sees it as belonging to
// neither kind of run.
extern "C" void EndInitRun(double t, double* y, double* yp, double* residual) {
    clearstabrun();
    clearconstartrun();
    evaluate(t, y, yp, residual, KVN_EVAL_INITIALISING);
}

// Drives the whole search. y and yp come in as the first guess and leave as the answer; result
// becomes 0 for success, 1 when no solution was reached and 2 when a solution holds values above
// 1e10 in size.
extern "C" void myaini(SparseMatrix* matrix, const int* nexplicitPtr, double* t, double* y,
                       double* yp, const int* neqPtr, double* rwork, int* iwork,
                       const double* epsilon, const double* rtol, const double* atol,
                       const double* timeSpan, int* bdfCounts, const int* algebraic, int* rejected,
                       int* discontinuities, const int* optionWord, int* result,
                       const int* evalOption, int firstRun) {
    const int neq = *neqPtr;
    const int nexplicit = *nexplicitPtr;
    if (!isstabrun()) setconstartrun();
    // A new problem size also discards the statuses, since they belong to the old unknowns.
    if (!run.allocated || run.neq != neq) {
        sized(run.w, neq, 0.0);
        sized(run.x0, neq, 0.0);
        sized(run.residual, neq, 0.0);
        sized(run.ynew, neq, 0.0);
        sized(run.ypnew, neq, 0.0);
        sized(run.work, neq, 0.0);
        sized(run.unknowns, neq, 0.0);
        sized(run.frozen, neq, 1);
        sized(run.status, neq, 0);
        sized(run.shift, neq, 0.0);
        run.statusesAssigned = false;
        run.allocated = true;
        run.neq = neq;
    }
    std::fill(run.frozen.begin(), run.frozen.end(), 1);
    run.epsilon = *epsilon;
    run.rtol = *rtol;
    run.atol = *atol;
    run.jcalc = -1;
    iwork[3] = 2;
    run.pseudoTime = 0.0;
    run.acceptedPseudoTime = 0.0;
    if (firstRun) run.firstRunMark = true;
    bool records = firstRun && !isconrun();
    // Lies before t for any sign of t: 5 gives -10.1, and the 0.1 keeps it below when t is 0.
    SetStepStart(-2.0 * std::fabs(*t) - 0.1);
    SetEvalTime(*t);
    // Read at the first call and then kept; later values of these arguments have no effect. Bit 1
    // locks non-propagating states, bit 2 asks for the rank report and bit 4 gives signed shifts.
    if (!run.optionsTaken) {
        run.optionWord = *optionWord;
        if (run.optionWord & 1) run.lockNonPropagating = true;
        if (run.optionWord & 4) run.signedShift = true;
        kvnSetEvalfuncOption(*evalOption, neq);
        run.optionsTaken = true;
    }
    clearresetflag();
    double* residual = run.residual.data();
    *result = 0;

    if (!run.firstRunMark) {
        // Saved before the samples are taken, so that a variable they alter counts as changed. If
        // nothing has changed, the derivatives follow directly from the residual and the iteration
        // is skipped.
        savevars();
        takeSamplesDue(*t, y, yp, residual);
        evaluate(*t, y, yp, residual, KVN_EVAL_NORMAL);
        evaluate(*t, y, yp, residual, KVN_EVAL_INITIALISING);
        evaluate(*t, y, yp, residual, KVN_EVAL_NORMAL);
        if (!varschanged()) {
            for (int i = 0; i < nexplicit; ++i) yp[i] += residual[i];
            EndInitRun(*t, y, yp, residual);
            return;
        }
    } else {
        std::fill(yp, yp + neq, 0.0);
        evaluate(*t, y, yp, residual, KVN_EVAL_INITIALISING);
    }

    run.h = run.signedShift ? 1.0 : -1.0;
    bool implicitOutside =
        PrepareInitIteration(matrix, neq, nexplicit, *t, y, yp, residual, run.z.data(),
                             run.status.data(), run.shift.data(), algebraic, &run.h, &run.jcalc);
    for (int i = 0; i < neq; ++i)
        if (run.status[i] == kValue) yp[i] = 0.0;
    // Without a usable matrix from the preparation the first step is 1.
    if (run.jcalc == -1 || !(run.h > 0.0)) run.h = 1.0;
    derivativesFromResidual(nexplicit, yp);
    storeUnknowns(neq, y, yp);

    Counters counters;
    bool done = false;
    double previousNorm = 0.0;
    int recordFlag = KVN_EVAL_NORMAL;
    for (int i = 1; i <= 10000 && !done; ++i) {
        run.pseudoTime = run.acceptedPseudoTime + run.h;
        // After 1000 slow steps, states whose values affect no residual are held, as the option
        // bit would have done from the start.
        if (!run.lockNonPropagating && run.zeroColumn && i > 1000 &&
            counters.acceptedSinceRejection > 100 && run.h < 1e6) {
            msgprint(stderr, "\n\tConvergence is very slow. The run will continue\n");
            msgprint(stderr, "\twith non-propagating states locked.\n");
            run.lockNonPropagating = true;
            run.jcalc = -1;
        }
        NewtonResult newton = mynewton(matrix, neq, y, yp, iwork, *t, i);
        TRACE_INIT("init %d: step %g, pseudo time %g, newton %d %s, rejected %d, A %d, S %d, "
                   "growth %d\n",
                   i, run.h, run.pseudoTime, newton.iterations,
                   newton.done ? "done" : (newton.success ? "accepted" : "rejected"), *rejected,
                   counters.acceptedSinceChange, counters.streak, counters.growth);
        if (newton.done) {
            done = true;
            bdfCounts[0] += 1;
            break;
        }
        if (!newton.success) {
            *rejected += 1;
            run.pseudoTime = run.acceptedPseudoTime;
            run.jcalc = -1;
            counters.consecutiveDiscontinuities = 0;
            // After accepted steps the cut is mild: by 2 after a good streak, otherwise by 10.
            // Repeated failures cut by 10 once and then by 1000. A first step of 1e30 that fails
            // falls straight to 1, and failures after it give 0.1, 1e-4, 1e-7.
            if (counters.acceptedSinceChange > 0) {
                run.h = counters.streak > 3 ? run.h / 2.0 : run.h / 10.0;
                counters.consecutiveRejections = 0;
            } else {
                counters.consecutiveRejections += 1;
                if (counters.consecutiveRejections > 50) break;
                if (counters.consecutiveRejections == 5 && !run.signedShift) run.signedShift = true;
                if (i == 1 && run.h > 1.0) {
                    run.h = 1.0;
                    counters.consecutiveRejections = 0;
                } else {
                    run.h = counters.consecutiveRejections == 1 ? run.h / 10.0 : run.h / 1000.0;
                }
            }
            counters.clear();
            restoreUnknowns(neq, y, yp);
            continue;
        }
        // Accepted steps 1, 101, 201 and so on are recorded.
        if (records && (i - 1) % 100 == 0) {
            outputresults(*t, y, yp, &recordFlag);
            writeerrcounts(0);
        }
        bdfCounts[0] += 1;
        counters.acceptedSinceRejection += 1;
        counters.acceptedSinceChange += 1;
        counters.consecutiveRejections = 0;
        int answer = KVN_EVAL_CHECK;
        evalfunc(*t, y, yp, residual, &answer);
        // No discontinuity was crossed, so the point becomes the start of the next step.
        if (answer == KVN_EVAL_PERTURBATION || answer < KVN_DISCON) {
            counters.consecutiveDiscontinuities = 0;
            storeUnknowns(neq, y, yp);
            // During the first nine steps the statuses, matrix and step are worked out anew at the
            // accepted point. The step is positive by now, so the search starts from it instead of
            // from 1e30.
            if (i <= 9 && !run.signedShift) {
                evaluate(*t, y, yp, residual, KVN_EVAL_INITIALISING);
                PrepareInitIteration(matrix, neq, nexplicit, *t, y, yp, residual, run.z.data(),
                                     run.status.data(), run.shift.data(), algebraic, &run.h,
                                     &run.jcalc);
            }
            // With so long a pseudo time the diagonal term has vanished and the point solves the
            // model itself. Two accepted steps of 1e30 are enough.
            if (i > 1 && run.pseudoTime > 1e30) {
                done = true;
                break;
            }
            double n = ddanrm(&neq, run.x0.data(), run.w.data());
            // Unknowns that grow by 1 % or more step after step suggest divergence: 10 in a row
            // bring a new matrix, 200 end the search as failed.
            if (n >= 1.01 * previousNorm) {
                counters.growth += 1;
                if (counters.growth == 10) run.jcalc = -1;
                if (counters.growth == 200) break;
            } else {
                counters.growth = 0;
            }
            run.acceptedPseudoTime = run.pseudoTime;
            previousNorm = n;
            const int m = newton.iterations;
            // With a limit of 20, the step grows tenfold after more than 10 easy steps if this one
            // took at most 5 iterations, or after more than 25 accepted steps in any case.
            if ((counters.streak > 10 && m <= run.newtonLimit / 4) ||
                counters.acceptedSinceChange > 25) {
                run.h = 10.0 * run.h;
                counters.growth = 0;
                counters.streak = 0;
                counters.acceptedSinceChange = 0;
                // Above this size the diagonal term hardly counts, so the old factors can serve
                // on.
                if (run.h < 1e10) run.jcalc = -1;
            } else if (m > run.newtonLimit / 2) {
                run.jcalc = -1;
                counters.streak = 0;
            } else {
                counters.streak += 1;
            }
        } else {
            *discontinuities += 1;
            // Counts discontinuities met on the very first step after a restart. The second in a
            // row forces a reset below, which breaks a cycle of returning to the same point.
            if (counters.acceptedSinceRejection == 1)
                counters.consecutiveDiscontinuities += 1;
            else
                counters.consecutiveDiscontinuities = 0;
            int flag = KVN_EVAL_CHECK;
            LocateDiscontinuity(neq, *t, y, yp, run.x0.data(), residual, &flag);
            run.pseudoTime = run.acceptedPseudoTime;
            run.jcalc = -1;
            counters.clear();
            for (int k = 0; k < nexplicit; ++k) yp[k] = 0.0;
            // The model may now follow other equations, so each unknown has to show a nonzero
            // residual again before it moves.
            std::fill(run.frozen.begin(), run.frozen.end(), 1);
            bool forced = counters.consecutiveDiscontinuities > 1;
            if (forced) forcereset();
            evaluate(*t, y, yp, residual, KVN_EVAL_INITIALISING);
            if (forced) unforcereset();
            derivativesFromResidual(nexplicit, yp);
            storeUnknowns(neq, y, yp);
            PrepareInitIteration(matrix, neq, nexplicit, *t, y, yp, residual, run.z.data(),
                                 run.status.data(), run.shift.data(), algebraic, &run.h,
                                 &run.jcalc);
        }
    }
    if (!done) {
        msgprint(stderr, "No good solution obtained for stabilizing/consistent");
        msgprint(stderr, " starting values run.\n");
        *result = 1;
    } else {
        listExtremeValues(neq, y, result);
        // Implicit variables outside the algebraic set still need derivatives, so DASSL's starting
        // step is tried with 0.001 of the time span. Its derivatives are copied on success, while
        // the values found above stay.
        if (isconstartrun() && firstRun && implicitOutside) {
            double h = 0.001 * *timeSpan;
            double hmin = 1e-10 * *timeSpan;
            int idid = 0;
            // A copy, so that the trial step cannot move the caller's time.
            double x = *t;
            ddaini(matrix, &x, y, yp, run.ynew.data(), run.ypnew.data(), &neq, &h, run.w.data(),
                   &idid, residual, rwork + 40, iwork, hmin, *epsilon, 0, *rtol, *atol);
            if (idid == 1) {
                for (int i = nexplicit; i < neq; ++i)
                    if (run.status[i] == kAlgebraicValue || run.status[i] == kDerivative)
                        yp[i] = run.ypnew[i];
            }
        }
    }
    // From here on a call without firstRun may take the short way out through varschanged.
    run.firstRunMark = false;
    EndInitRun(*t, y, yp, residual);
}
