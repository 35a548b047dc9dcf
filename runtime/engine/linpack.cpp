/*
 * Factors and solves dense and banded linear systems by Gaussian elimination with partial
 * pivoting, and estimates how close a dense matrix is to singular. A factor routine overwrites the
 * matrix with U and the negated multipliers and fills ipvt with rows counted from 1; the matching
 * solve routine needs both unchanged and overwrites the right-hand side with the solution. The
 * condition path takes the matrix norm before factoring destroys the matrix, then reads the
 * factors through an abstract view, so the estimate does not depend on how they are stored. A
 * nonzero info from a factor routine names a zero pivot, by which a solve would divide.
 */
#include "engine/linpack.h"

#include "engine/dmessage.h"
#include "engine/getmacheps.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

using std::ptrdiff_t;

// Start of a strided walk over n elements: a negative stride walks from the far end.
ptrdiff_t strideStart(int n, int inc) {
    // With n = 4 and inc = -2 the start is 6, and the walk visits 6, 4, 2, 0, so it never leaves
    // the front of the array.
    return inc < 0 ? static_cast<ptrdiff_t>(1 - n) * inc : 0;
}

// daxpy over unit strides, inline: the factor and solve loops call it once a column on short
// vectors, where the call and its set-up cost more than the work. x and y do not overlap (two
// columns, or a column and the right-hand side), so two elements at a time, each formed as one
// product and one sum as alone, give the same y.
inline void axpyUnit(int count, double factor, const double* x, double* y) {
    using Pair = double __attribute__((vector_size(2 * sizeof(double))));
    // A zero factor leaves y untouched even where x holds an infinity or a NaN.
    if (count < 1 || factor == 0.0) return;
    int i = 0;
    for (; i + 1 < count; i += 2) {
        Pair xs, ys;
        // The copies go through memcpy because a column tail can start at an odd element, where a
        // direct Pair load would assume more alignment than a double has.
        std::memcpy(&xs, x + i, sizeof xs);
        std::memcpy(&ys, y + i, sizeof ys);
        ys = ys + factor * xs;
        std::memcpy(y + i, &ys, sizeof ys);
    }
    if (i < count) y[i] = y[i] + factor * x[i];
}

// The dense factors as the condition estimate reads them.
class DenseFactors final : public kvn::LuFactorsView {
  public:
    // Keeps the pointers without copying, so the matrix and ipvt must outlive the view and stay as
    // dgefa left them.
    DenseFactors(const double* a, int n, const int* ipvt) : a_(a), n_(n), ipvt_(ipvt) {}
    double diagonal(int k) override { return at(k, k); }
    // Neighbours in a row lie one column apart, hence the stride n: for n = 3 and k = 0 the values
    // are at offsets 3 and 6. The last row has none, so callers ask only while k + 1 < n.
    kvn::StridedRow upperRow(int k) override {
        return {a_ + k + static_cast<ptrdiff_t>(k + 1) * n_, n_};
    }
    double lowerDot(int k, const double* z) override {
        int length = n_ - k - 1, one = 1;
        return ddot(&length, &at(k + 1, k), &one, z + k + 1, &one);
    }
    void lowerAxpy(int k, double t, double* z) override {
        int length = n_ - k - 1, one = 1;
        daxpy(&length, &t, &at(k + 1, k), &one, z + k + 1, &one);
    }
    void upperAxpy(int k, double t, double* z) override {
        int one = 1;
        // The length is k itself, so column 0 changes nothing.
        daxpy(&k, &t, &at(0, k), &one, z, &one);
    }
    int pivotRow(int k) override { return ipvt_[k] - 1; }

  private:
    const double& at(int i, int j) const { return a_[i + static_cast<ptrdiff_t>(j) * n_]; }
    const double* a_;
    int n_;
    const int* ipvt_;
};

} // namespace

// The strict comparison keeps the first of equal magnitudes: -3, 3, 2 gives 1. A result of 0 means
// no elements or a stride that is not positive, though a single element gives 1 whatever the
// stride.
extern "C" int idamax(const int* n, const double* x, const int* incx) {
    if (*n < 1) return 0;
    if (*n == 1) return 1;
    if (*incx <= 0) return 0;
    int best = 0;
    double largest = std::fabs(x[0]);
    ptrdiff_t at = 0;
    for (int i = 1; i < *n; ++i) {
        at += *incx;
        if (std::fabs(x[at]) > largest) {
            best = i;
            largest = std::fabs(x[at]);
        }
    }
    return best + 1;
}

extern "C" void dscal(const int* n, const double* a, double* x, const int* incx) {
    const int count = *n;
    const double factor = *a;
    // Unlike in daxpy, a stride of zero or below does nothing here. A zero factor takes no short
    // cut, so infinities and NaNs in x become NaN.
    if (count < 1 || factor == 1.0 || *incx <= 0) return;
    if (*incx != 1) {
        for (ptrdiff_t i = 0, at = 0; i < count; ++i, at += *incx) x[at] = factor * x[at];
        return;
    }
    // The remainder goes first so that the unrolled loop always has whole groups: 12 elements are
    // 2 single steps and then two groups of five.
    const int head = count % 5;
    for (int i = 0; i < head; ++i) x[i] = factor * x[i];
    for (int i = head; i < count; i += 5) {
        x[i] = factor * x[i];
        x[i + 1] = factor * x[i + 1];
        x[i + 2] = factor * x[i + 2];
        x[i + 3] = factor * x[i + 3];
        x[i + 4] = factor * x[i + 4];
    }
}

extern "C" void daxpy(const int* n, const double* a, const double* x, const int* incx, double* y,
                      const int* incy) {
    const int count = *n;
    const double factor = *a;
    if (count < 1 || factor == 0.0) return;
    if (*incx != 1 || *incy != 1) {
        ptrdiff_t ix = strideStart(count, *incx), iy = strideStart(count, *incy);
        for (int i = 0; i < count; ++i, ix += *incx, iy += *incy) y[iy] = y[iy] + factor * x[ix];
        return;
    }
    const int head = count % 5;
    for (int i = 0; i < head; ++i) y[i] = y[i] + factor * x[i];
    for (int i = head; i < count; i += 5) {
        y[i] = y[i] + factor * x[i];
        y[i + 1] = y[i + 1] + factor * x[i + 1];
        y[i + 2] = y[i + 2] + factor * x[i + 2];
        y[i + 3] = y[i + 3] + factor * x[i + 3];
        y[i + 4] = y[i + 4] + factor * x[i + 4];
    }
}

extern "C" double ddot(const int* n, const double* x, const int* incx, const double* y,
                       const int* incy) {
    const int count = *n;
    double sum = 0.0;
    if (count < 1) return sum;
    if (*incx != 1 || *incy != 1) {
        ptrdiff_t ix = strideStart(count, *incx), iy = strideStart(count, *incy);
        for (int i = 0; i < count; ++i, ix += *incx, iy += *incy) sum = sum + x[ix] * y[iy];
        return sum;
    }
    const int head = count % 5;
    for (int i = 0; i < head; ++i) sum = sum + x[i] * y[i];
    // Each group is added left to right onto sum, which keeps the order of additions of the
    // one-by-one loop.
    for (int i = head; i < count; i += 5)
        sum = sum + x[i] * y[i] + x[i + 1] * y[i + 1] + x[i + 2] * y[i + 2] + x[i + 3] * y[i + 3] +
              x[i + 4] * y[i + 4];
    return sum;
}

extern "C" double dasum(int n, const double* x) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += std::fabs(x[i]);
    return sum;
}

// Works column by column: step k picks the pivot, scales the entries below it into multipliers and
// updates the columns to the right. Row swaps are not applied to multipliers of earlier columns,
// so a solve must interleave swaps and eliminations in the same order. For rows (2, 1) and (4, 3),
// ipvt[0] is 2, the stored multiplier is -0.5 and U has 4, 3 and -0.5.
extern "C" void dgefa(double* a, const int* n, int* ipvt, int* info) {
    const int order = *n;
    const int one = 1;
    *info = 0;
    if (order < 1) return;
    auto column = [&](int j) { return a + static_cast<ptrdiff_t>(j) * order; };
    for (int k = 0; k < order - 1; ++k) {
        double* colk = column(k);
        int length = order - k;
        // The answer of idamax counts from 1 at row k, so with k = 2 an answer of 3 means row 4
        // from 0, stored as 5.
        const int l = idamax(&length, colk + k, &one) + k - 1;
        ipvt[k] = l + 1;
        // A zero here is the largest magnitude left in the column, so there is nothing to
        // eliminate. The factoring goes on, and info ends up naming the last such column.
        if (colk[l] == 0.0) {
            *info = k + 1;
            continue;
        }
        if (l != k) {
            double t = colk[l];
            colk[l] = colk[k];
            colk[k] = t;
        }
        // The minus sign lets all later updates be additions: a pivot of 4 above an entry of 2
        // leaves -0.5.
        double t = -1.0 / colk[k];
        length = order - k - 1;
        dscal(&length, &t, colk + k + 1, &one);
        for (int j = k + 1; j < order; ++j) {
            double* colj = column(j);
            // t is the pivot row's entry of this column and must be read before the swap
            // overwrites it.
            t = colj[l];
            if (l != k) {
                colj[l] = colj[k];
                colj[k] = t;
            }
            axpyUnit(length, t, colk + k + 1, colj + k + 1);
        }
    }
    // The last column has no rows to choose from, so it is its own pivot and is tested separately.
    ipvt[order - 1] = order;
    if (column(order - 1)[order - 1] == 0.0) *info = order;
}

// Applies the swaps and multipliers to b going down, then substitutes back through U. With the
// factors of rows (2, 1) and (4, 3), b = (3, 7) becomes (7, -0.5) and then (1, 1).
extern "C" void dgesl(const double* a, const int* n, const int* ipvt, double* b) {
    const int order = *n;
    auto column = [&](int j) { return a + static_cast<ptrdiff_t>(j) * order; };
    for (int k = 0; k < order - 1; ++k) {
        const int l = ipvt[k] - 1;
        double t = b[l];
        if (l != k) {
            b[l] = b[k];
            b[k] = t;
        }
        axpyUnit(order - k - 1, t, column(k) + k + 1, b + k + 1);
    }
    // Once b[k] is final, its multiple of column k is taken from all rows above, so U is read by
    // columns, along storage.
    for (int k = order - 1; k >= 0; --k) {
        b[k] = b[k] / column(k)[k];
        axpyUnit(k, -b[k], column(k), b);
    }
}

namespace kvn {

// Runs four triangular solves, the first two with the transposed factors, to find a vector that
// the inverse enlarges strongly. Entries are scaled down as they grow, to avoid overflow. From the
// third solve on, ynorm gathers every scale factor, so at the end it is the size of y relative to
// z, and dividing by anorm gives the estimate.
double estimateReciprocalCondition(int n, double anorm, LuFactorsView& factors, double* z) {
    const int one = 1;
    auto scaleAll = [&](double s) { dscal(&n, &s, z, &one); };
    auto normalise = [&] {
        double s = 1.0 / dasum(n, z);
        scaleAll(s);
        return s;
    };

    // Solve trans(U) w = e, choosing the signs of e so that w grows.
    double ek = 1.0;
    for (int j = 0; j < n; ++j) z[j] = 0.0;
    for (int k = 0; k < n; ++k) {
        const double diagonal = factors.diagonal(k);
        // Giving ek the sign opposite to z[k] makes the difference add magnitudes: ek = 1 and z[k]
        // = 0.5 give -1.5 rather than 0.5.
        if (z[k] != 0.0) ek = std::copysign(ek, -z[k]);
        // Shrinking z and ek together first keeps the quotient by the diagonal at about 1 or less.
        if (std::fabs(ek - z[k]) > std::fabs(diagonal)) {
            double s = std::fabs(diagonal) / std::fabs(ek - z[k]);
            scaleAll(s);
            ek = s * ek;
        }
        double wk = ek - z[k];
        // wk and wkm are the solutions for the two signs of e; the loop below compares what each
        // does to the entries still to come.
        double wkm = -ek - z[k];
        double s = std::fabs(wk);
        double sm = std::fabs(wkm);
        if (diagonal != 0.0) {
            wk = wk / diagonal;
            wkm = wkm / diagonal;
        } else {
            wk = 1.0;
            wkm = 1.0;
        }
        if (k + 1 < n) {
            const StridedRow row = factors.upperRow(k);
            const double* u = row.values;
            for (int j = k + 1; j < n; ++j, u += row.stride) {
                sm = sm + std::fabs(z[j] + wkm * *u);
                z[j] = z[j] + wk * *u;
                s = s + std::fabs(z[j]);
            }
            // z was already updated with wk. If the other sign promises more growth, adding the
            // difference times the row switches z over without a saved copy.
            if (s < sm) {
                double t = wkm - wk;
                wk = wkm;
                u = row.values;
                for (int j = k + 1; j < n; ++j, u += row.stride) z[j] = z[j] + t * *u;
            }
        }
        z[k] = wk;
    }
    normalise();

    // Solve trans(L) y = w.
    for (int k = n - 1; k >= 0; --k) {
        // The multipliers are stored negated, so the dot product is added. The swap follows the
        // elimination here, the reverse of the order in the next solve.
        if (k < n - 1) z[k] = z[k] + factors.lowerDot(k, z);
        if (std::fabs(z[k]) > 1.0) scaleAll(1.0 / std::fabs(z[k]));
        const int l = factors.pivotRow(k);
        double t = z[l];
        z[l] = z[k];
        z[k] = t;
    }
    normalise();

    // Solve L v = y.
    double ynorm = 1.0;
    for (int k = 0; k < n; ++k) {
        const int l = factors.pivotRow(k);
        double t = z[l];
        z[l] = z[k];
        z[k] = t;
        // t equals the new z[k], and the rows below need it before the scaling that may follow
        // changes z[k].
        if (k < n - 1) factors.lowerAxpy(k, t, z);
        if (std::fabs(z[k]) > 1.0) {
            double s = 1.0 / std::fabs(z[k]);
            scaleAll(s);
            ynorm = s * ynorm;
        }
    }
    ynorm = normalise() * ynorm;

    // Solve U z = v.
    for (int k = n - 1; k >= 0; --k) {
        const double diagonal = factors.diagonal(k);
        // With a zero diagonal and a nonzero z[k], s is 0, which clears z and ynorm, so the
        // estimate becomes 0; the 1.0 below then takes the place of the quotient.
        if (std::fabs(z[k]) > std::fabs(diagonal)) {
            double s = std::fabs(diagonal) / std::fabs(z[k]);
            scaleAll(s);
            ynorm = s * ynorm;
        }
        if (diagonal != 0.0)
            z[k] = z[k] / diagonal;
        else
            z[k] = 1.0;
        factors.upperAxpy(k, -z[k], z);
    }
    ynorm = normalise() * ynorm;

    return anorm != 0.0 ? ynorm / anorm : 0.0;
}

} // namespace kvn

extern "C" void dgeco(double* a, int n, int* ipvt, double* rcond, double* z, int* info) {
    // The 1-norm is the largest column sum of magnitudes and has to be taken now, since dgefa
    // overwrites a.
    double anorm = 0.0;
    for (int j = 0; j < n; ++j) {
        double sum = dasum(n, a + static_cast<ptrdiff_t>(j) * n);
        if (sum > anorm) anorm = sum;
    }
    dgefa(a, &n, ipvt, info);
    // After a zero pivot the estimate is skipped and z is not written.
    if (*info != 0 || n < 1) {
        *rcond = 0.0;
        return;
    }
    DenseFactors factors(a, n, ipvt);
    *rcond = kvn::estimateReciprocalCondition(n, anorm, factors, z);
    // The volatile store rounds the sum to a double, so extra register precision cannot keep a
    // tiny rcond visible. An rcond of 1e-17 gives exactly 1.0.
    volatile double sum = *rcond + 1.0;
    if (sum == 1.0) *info = 1;
}

// Matrix entry (i, j) sits in band row i - j + m of column j, so the diagonal is row m and the
// first ml rows are spare for fill-in from swaps. With ml = mu = 1, m is 3 and entry (2, 1) is in
// band row 4.
extern "C" void dgbfa(double* abd, const int* lda, const int* n, const int* ml, const int* mu,
                      int* ipvt, int* info) {
    const int order = *n, lower = *ml, upper = *mu, leading = *lda;
    const int m = lower + upper + 1;
    const int one = 1;
    *info = 0;
    if (order < 1) return;
    if (lower < 0 || upper < 0 || leading < 2 * lower + upper + 1)
        kvn::fatalf(
            "\n\nCall to dgbfa with invalid band: ml=%d mu=%d lda=%d\nTerminating program\n", lower,
            upper, leading);
    // Band storage addressed from 1, as the band layout is described.
    auto at = [&](int i, int j) -> double& {
        return abd[(i - 1) + static_cast<ptrdiff_t>(j - 1) * leading];
    };

    // The fill-in rows of the first columns start at zero.
    const int j0 = upper + 2;
    const int j1 = (order < m ? order : m) - 1;
    // Only rows that exist in the matrix are cleared: for ml = 2, mu = 1 and a large order, this
    // is just band row 2 of column 3, which is entry (1, 3).
    for (int jz = j0; jz <= j1; ++jz)
        for (int i = m + 1 - jz; i <= lower; ++i) at(i, jz) = 0.0;
    int jz = j1;
    int ju = 0;

    for (int k = 1; k <= order - 1; ++k) {
        // When the order is at least m, this is column k + ml + mu, the furthest that step k can
        // reach, so its fill-in rows are cleared before any update touches them.
        jz = jz + 1;
        if (jz <= order)
            for (int i = 1; i <= lower; ++i) at(i, jz) = 0.0;
        int lm = lower < order - k ? lower : order - k;
        int length = lm + 1;
        // Band row m is matrix row k, so with m = 3 and k = 5 an answer of 2 gives l = 4 and
        // matrix row 6.
        int l = idamax(&length, &at(m, k), &one) + m - 1;
        ipvt[k - 1] = l + k - m;
        if (at(l, k) == 0.0) {
            *info = k;
            continue;
        }
        if (l != m) {
            double t = at(l, k);
            at(l, k) = at(m, k);
            at(m, k) = t;
        }
        double t = -1.0 / at(m, k);
        dscal(&lm, &t, &at(m + 1, k), &one);
        // A pivot row r can extend to column r + mu. ju keeps the furthest reach so far, as rows
        // widened by earlier swaps may still be in play.
        const int reach = upper + ipvt[k - 1];
        ju = ju > reach ? ju : reach;
        if (ju > order) ju = order;
        int mm = m;
        for (int j = k + 1; j <= ju; ++j) {
            // One column to the right, the same matrix row lies one band row higher, so both
            // indices step up together.
            l = l - 1;
            mm = mm - 1;
            t = at(l, j);
            if (l != mm) {
                at(l, j) = at(mm, j);
                at(mm, j) = t;
            }
            daxpy(&lm, &t, &at(m + 1, k), &one, &at(mm + 1, j), &one);
        }
    }
    ipvt[order - 1] = order;
    if (at(m, order) == 0.0) *info = order;
}

// With job 0 solves A x = b, otherwise the transposed system, in place on b.
extern "C" void dgbsl(const double* abd, const int* lda, const int* n, const int* ml, const int* mu,
                      const int* ipvt, double* b, const int* job) {
    const int order = *n, lower = *ml, leading = *lda;
    const int m = *mu + lower + 1;
    const int one = 1;
    auto at = [&](int i, int j) -> const double& {
        return abd[(i - 1) + static_cast<ptrdiff_t>(j - 1) * leading];
    };
    auto rhs = [&](int i) -> double& { return b[i - 1]; };
    if (*job == 0) {
        // Without subdiagonals there are no multipliers and each row is its own pivot, so the
        // forward pass can be skipped.
        if (lower > 0) {
            for (int k = 1; k <= order - 1; ++k) {
                int lm = lower < order - k ? lower : order - k;
                const int l = ipvt[k - 1];
                double t = rhs(l);
                if (l != k) {
                    rhs(l) = rhs(k);
                    rhs(k) = t;
                }
                daxpy(&lm, &t, &at(m + 1, k), &one, &rhs(k + 1), &one);
            }
        }
        for (int k = order; k >= 1; --k) {
            rhs(k) = rhs(k) / at(m, k);
            // Swaps widen U to ml + mu entries above the diagonal, fewer in the first columns.
            // With m = 4, column 2 has one, from band row 3 and b row 1; column 6 has three, from
            // band row 1 and b row 3.
            int lm = (k < m ? k : m) - 1;
            const int la = m - lm, lb = k - lm;
            double t = -rhs(k);
            daxpy(&lm, &t, &at(la, k), &one, &rhs(lb), &one);
        }
        return;
    }
    // Transposing reverses the factors: U goes first, from the top down, with each unknown found
    // by a dot product over those already solved.
    for (int k = 1; k <= order; ++k) {
        int lm = (k < m ? k : m) - 1;
        const int la = m - lm, lb = k - lm;
        double t = ddot(&lm, &at(la, k), &one, &rhs(lb), &one);
        rhs(k) = (rhs(k) - t) / at(m, k);
    }
    if (lower > 0) {
        // The multipliers and swaps are undone from the last column back, each swap after its dot
        // product.
        for (int k = order - 1; k >= 1; --k) {
            int lm = lower < order - k ? lower : order - k;
            rhs(k) = rhs(k) + ddot(&lm, &at(m + 1, k), &one, &rhs(k + 1), &one);
            const int l = ipvt[k - 1];
            if (l != k) {
                double t = rhs(l);
                rhs(l) = rhs(k);
                rhs(k) = t;
            }
        }
    }
}

// The same halving search as getmacheps; starting it one step higher changes nothing.
extern "C" double dmacheps(void) {
    return getmacheps();
}
