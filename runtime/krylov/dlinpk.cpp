/*
 * Factorises and solves dense and banded linear systems and supplies the vector loops they run on.
 * dgefa_ and dgbfa_ overwrite a matrix with its triangular factors and fill ipvt; dgesl_ and
 * dgbsl_ then need those factors, the same dimensions and the same ipvt. Multipliers are stored
 * negated, so elimination and solve both add multiples through daxpy_. dnrm2_ hands its work to a
 * small state machine that changes its scaling with the size of the elements. The message settings
 * are plain file-level variables that keep their values between calls.
 */
#include "krylov/dlinpk.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace {

// A named object rather than a literal, because the routines take their strides by address.
constexpr int kUnitStride = 1;

// A negative stride walks the vector from its far end, as the published routines do.
int firstElement(int n, int inc) {
    // With n = 4 and inc = -2 the start is offset 6 and the walk visits 6, 4, 2 and 0, so it does
    // not run below the base address.
    return inc < 0 ? (1 - n) * inc : 0;
}

// Column-major element (i, j), both counted from 1.
template <typename T> struct ColumnMajor {
    T* base;
    int ld;
    T& operator()(int i, int j) const {
        // The column offset is formed in ptrdiff_t, so a large j times ld does not overflow int.
        // With ld = 3, element (2, 3) is base[1 + 2 * 3] = base[7].
        return base[(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * ld];
    }
};

// The classic four-phase norm: plain squares in mid range, sums scaled by the running
// maximum while the elements are small or large enough to underflow or overflow.
class ScaledNorm {
  public:
    ScaledNorm(int n, const double* x, int inc) : n_(n), x_(x), inc_(inc) {}

    // Handles one element per pass according to the phase. When midRange() returns false it has
    // already stepped past the element that ended it, hence continue: a break would reach
    // advance() and skip an element.
    double run() {
        while (count_ <= n_) {
            const double v = x_[pos_];
            switch (phase_) {
            case Phase::Start:
                if (std::fabs(v) > kCutLow) {
                    if (midRange()) return std::sqrt(sum_);
                    continue;
                }
                phase_ = Phase::Zeros;
                xmax_ = 0.0;
                [[fallthrough]];
            // A leading zero falls through to here and is passed over. xmax_ stays 0 until a
            // nonzero element arrives, so an all-zero vector gives 0 * sqrt(0) = 0.
            case Phase::Zeros:
                if (v == 0.0) break;
                if (std::fabs(v) > kCutLow) {
                    if (midRange()) return std::sqrt(sum_);
                    continue;
                }
                phase_ = Phase::Small;
                xmax_ = std::fabs(v);
                sum_ += (v / xmax_) * (v / xmax_);
                break;
            case Phase::Small:
                if (std::fabs(v) > kCutLow) {
                    // sum_ held squares relative to xmax_; multiplying back restores the true sum
                    // before midRange() adds unscaled squares to it.
                    sum_ = (sum_ * xmax_) * xmax_;
                    if (midRange()) return std::sqrt(sum_);
                    continue;
                }
                addScaled(v);
                break;
            case Phase::Large:
                addScaled(v);
                break;
            }
            advance();
        }
        return xmax_ * std::sqrt(sum_);
    }

  private:
    // Magnitudes up to kCutLow are summed scaled. kCutHigh is divided by the length in midRange(),
    // so a longer vector switches to scaling at smaller elements.
    static constexpr double kCutLow = 8.232e-11;
    static constexpr double kCutHigh = 1.304e19;
    enum class Phase { Start, Zeros, Small, Large };

    void advance() {
        ++count_;
        pos_ += inc_;
    }

    // Keeps the norm equal to xmax_ * sqrt(sum_), with xmax_ the largest magnitude so far. After 3
    // (xmax_ 3, sum_ 1) the value 4 gives sum_ = 1 + 9/16 = 1.5625 and xmax_ = 4, a norm of 4 *
    // 1.25 = 5.
    void addScaled(double v) {
        const double a = std::fabs(v);
        if (a <= xmax_) {
            sum_ += (v / xmax_) * (v / xmax_);
        } else {
            sum_ = 1.0 + sum_ * (xmax_ / v) * (xmax_ / v);
            xmax_ = a;
        }
    }

    // Sums squares unscaled; true when the vector ended there, false when an element large
    // enough to overflow the sum switched to the scaled large phase.
    bool midRange() {
        const double hitest = kCutHigh / n_;
        for (; count_ <= n_; advance()) {
            const double v = x_[pos_];
            if (std::fabs(v) >= hitest) {
                phase_ = Phase::Large;
                // Two divisions avoid forming v * v, which can overflow. The plain sum is now
                // relative to the new xmax_, to which v itself contributes exactly 1.
                sum_ = (sum_ / v) / v;
                xmax_ = std::fabs(v);
                sum_ += (v / xmax_) * (v / xmax_);
                advance();
                return false;
            }
            sum_ += v * v;
        }
        return true;
    }

    int n_;
    const double* x_;
    int inc_;
    int count_ = 1;
    std::ptrdiff_t pos_ = 0;
    Phase phase_ = Phase::Start;
    double sum_ = 0.0;
    double xmax_ = 0.0;
};

constexpr int kDefaultMessageUnit = 6;
// -1 marks a unit not chosen yet; ixsav_ replaces it with the default when the unit is first asked
// for or set.
int messageUnit = -1;
int messageFlag = 1;

} // namespace

extern "C" void daxpy_(const int* n, const double* da, const double* dx, const int* incx,
                       double* dy, const int* incy) {
    const int count = *n;
    const double a = *da;
    // A zero factor returns before dx is read, so dy stays as it is even if dx holds infinities or
    // NaN.
    if (count <= 0 || a == 0.0) return;
    if (*incx == kUnitStride && *incy == kUnitStride) {
        // The remainder goes first so that the unrolled loop sees whole groups: count = 10 gives m
        // = 2, then groups starting at 2 and 6.
        const int m = count % 4;
        for (int i = 0; i < m; ++i) dy[i] += a * dx[i];
        for (int i = m; i < count; i += 4) {
            dy[i] += a * dx[i];
            dy[i + 1] += a * dx[i + 1];
            dy[i + 2] += a * dx[i + 2];
            dy[i + 3] += a * dx[i + 3];
        }
        return;
    }
    int ix = firstElement(count, *incx), iy = firstElement(count, *incy);
    for (int i = 0; i < count; ++i, ix += *incx, iy += *incy) dy[iy] += a * dx[ix];
}

extern "C" void dcopy_(const int* n, const double* dx, const int* incx, double* dy,
                       const int* incy) {
    const int count = *n;
    if (count <= 0) return;
    if (*incx == kUnitStride && *incy == kUnitStride) {
        const int m = count % 7;
        for (int i = 0; i < m; ++i) dy[i] = dx[i];
        for (int i = m; i < count; i += 7) {
            dy[i] = dx[i];
            dy[i + 1] = dx[i + 1];
            dy[i + 2] = dx[i + 2];
            dy[i + 3] = dx[i + 3];
            dy[i + 4] = dx[i + 4];
            dy[i + 5] = dx[i + 5];
            dy[i + 6] = dx[i + 6];
        }
        return;
    }
    int ix = firstElement(count, *incx), iy = firstElement(count, *incy);
    for (int i = 0; i < count; ++i, ix += *incx, iy += *incy) dy[iy] = dx[ix];
}

extern "C" void dscal_(const int* n, const double* da, double* dx, const int* incx) {
    const int count = *n, inc = *incx;
    const double a = *da;
    // Unlike in daxpy_ and dcopy_, a negative stride is not walked from the far end here; dx is
    // left unchanged.
    if (count <= 0 || inc <= 0) return;
    if (inc == kUnitStride) {
        const int m = count % 5;
        for (int i = 0; i < m; ++i) dx[i] *= a;
        for (int i = m; i < count; i += 5) {
            dx[i] *= a;
            dx[i + 1] *= a;
            dx[i + 2] *= a;
            dx[i + 3] *= a;
            dx[i + 4] *= a;
        }
        return;
    }
    // The bound is formed in ptrdiff_t because count * inc can exceed int. With count = 3 and inc
    // = 2 it touches offsets 0, 2 and 4.
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(count) * inc; i += inc) dx[i] *= a;
}

extern "C" double ddot_(const int* n, const double* dx, const int* incx, const double* dy,
                        const int* incy) {
    const int count = *n;
    double sum = 0.0;
    if (count <= 0) return sum;
    if (*incx == kUnitStride && *incy == kUnitStride) {
        const int m = count % 5;
        for (int i = 0; i < m; ++i) sum += dx[i] * dy[i];
        // sum stands first, so the additions run left to right and round in the same order as a
        // one-at-a-time loop.
        for (int i = m; i < count; i += 5)
            sum = sum + dx[i] * dy[i] + dx[i + 1] * dy[i + 1] + dx[i + 2] * dy[i + 2] +
                  dx[i + 3] * dy[i + 3] + dx[i + 4] * dy[i + 4];
        return sum;
    }
    int ix = firstElement(count, *incx), iy = firstElement(count, *incy);
    for (int i = 0; i < count; ++i, ix += *incx, iy += *incy) sum += dx[ix] * dy[iy];
    return sum;
}

extern "C" double dnrm2_(const int* n, const double* dx, const int* incx) {
    // ScaledNorm relies on this test: it divides by n_ and walks forwards from element 0.
    if (*n < 1 || *incx < 1) return 0.0;
    return ScaledNorm(*n, dx, *incx).run();
}

extern "C" int idamax_(const int* n, const double* dx, const int* incx) {
    const int count = *n, inc = *incx;
    if (count < 1) return 0;
    if (count == 1) return 1;
    if (inc <= 0) return 0;
    int best = 1;
    double largest = std::fabs(dx[0]);
    std::ptrdiff_t pos = inc;
    for (int i = 2; i <= count; ++i, pos += inc) {
        // The strict comparison keeps the first of equal magnitudes: for -3, 3 the result is 1.
        if (std::fabs(dx[pos]) > largest) {
            best = i;
            largest = std::fabs(dx[pos]);
        }
    }
    return best;
}

// Gaussian elimination column by column. For rows (1, 2) and (3, 4), row 2 becomes the pivot row:
// the stored multiplier is -1/3, column 2 is exchanged to (4, 2), and the update leaves 2 - 4/3 =
// 2/3.
extern "C" void dgefa_(double* a, const int* lda, const int* n, int* ipvt, int* info) {
    const int order = *n;
    const ColumnMajor<double> A{a, *lda};
    *info = 0;
    if (order < 1) return;
    for (int k = 1; k <= order - 1; ++k) {
        const int tail = order - k + 1, below = order - k;
        // idamax_ counts from the diagonal element, so k - 1 turns its answer into a row number of
        // the whole matrix.
        const int l = idamax_(&tail, &A(k, k), &kUnitStride) + k - 1;
        ipvt[k - 1] = l;
        if (A(l, k) == 0.0) {
            // This column is triangular already; the elimination goes on with the next.
            *info = k;
            continue;
        }
        if (l != k) std::swap(A(l, k), A(k, k));
        double t = -1.0 / A(k, k);
        dscal_(&below, &t, &A(k + 1, k), &kUnitStride);
        // The row exchange is done together with the update, for columns right of k. Multipliers
        // in earlier columns are not exchanged, and dgesl_ depends on that.
        for (int j = k + 1; j <= order; ++j) {
            t = A(l, j);
            if (l != k) {
                A(l, j) = A(k, j);
                A(k, j) = t;
            }
            daxpy_(&below, &t, &A(k + 1, k), &kUnitStride, &A(k + 1, j), &kUnitStride);
        }
    }
    ipvt[order - 1] = order;
    // The last column has no elimination step, so its diagonal is tested here. A nonzero info
    // means that dgesl_ would divide by zero.
    if (A(order, order) == 0.0) *info = order;
}

extern "C" void dgesl_(const double* a, const int* lda, const int* n, const int* ipvt, double* b,
                       const int* job) {
    const int order = *n;
    const ColumnMajor<const double> A{a, *lda};
    if (*job == 0) {
        // Each exchange comes right before the elimination with the same column, as in dgefa_.
        // Doing all exchanges first would pair the multipliers with the wrong entries of b.
        for (int k = 1; k <= order - 1; ++k) {
            const int l = ipvt[k - 1], below = order - k;
            const double t = b[l - 1];
            if (l != k) {
                b[l - 1] = b[k - 1];
                b[k - 1] = t;
            }
            daxpy_(&below, &t, &A(k + 1, k), &kUnitStride, &b[k], &kUnitStride);
        }
        for (int k = order; k >= 1; --k) {
            const int above = k - 1;
            b[k - 1] /= A(k, k);
            const double t = -b[k - 1];
            daxpy_(&above, &t, &A(1, k), &kUnitStride, b, &kUnitStride);
        }
        return;
    }
    // The transposed system takes the factors in the opposite order: U' forwards with dot
    // products, then L' backwards, with the exchanges applied from last to first.
    for (int k = 1; k <= order; ++k) {
        const int above = k - 1;
        const double t = ddot_(&above, &A(1, k), &kUnitStride, b, &kUnitStride);
        b[k - 1] = (b[k - 1] - t) / A(k, k);
    }
    for (int k = order - 1; k >= 1; --k) {
        const int below = order - k;
        b[k - 1] += ddot_(&below, &A(k + 1, k), &kUnitStride, &b[k], &kUnitStride);
        const int l = ipvt[k - 1];
        if (l != k) std::swap(b[l - 1], b[k - 1]);
    }
}

// Element (i, j) of the matrix is A(i - j + m, j), so the diagonal lies in storage row m. With ml
// = mu = 1, m is 3, element (1, 2) is A(2, 2) and element (2, 1) is A(4, 1).
extern "C" void dgbfa_(double* abd, const int* lda, const int* n, const int* ml, const int* mu,
                       int* ipvt, int* info) {
    const int order = *n, lower = *ml, upper = *mu;
    const ColumnMajor<double> A{abd, *lda};
    const int m = lower + upper + 1;
    *info = 0;
    if (order < 1) return;

    // Zero the fill-in rows of the columns that the first pivots can reach.
    const int j0 = upper + 2, j1 = std::min(order, m) - 1;
    for (int jz = j0; jz <= j1; ++jz)
        for (int i = m + 1 - jz; i <= lower; ++i) A(i, jz) = 0.0;
    int jz = j1;
    int ju = 0;

    for (int k = 1; k <= order - 1; ++k) {
        // Column jz comes within reach of fill-in at this step. Its top rows are cleared now
        // because the caller need not have set them.
        ++jz;
        if (jz <= order)
            for (int i = 1; i <= lower; ++i) A(i, jz) = 0.0;

        const int lm = std::min(lower, order - k), candidates = lm + 1;
        int l = idamax_(&candidates, &A(m, k), &kUnitStride) + m - 1;
        ipvt[k - 1] = l + k - m;
        if (A(l, k) == 0.0) {
            *info = k;
            continue;
        }
        if (l != m) std::swap(A(l, k), A(m, k));
        double t = -1.0 / A(m, k);
        dscal_(&lm, &t, &A(m + 1, k), &kUnitStride);

        // ju is the last column that the pivot rows chosen so far can reach, and it does not
        // shrink. With mu = 1 and row 2 as first pivot, it becomes 3.
        ju = std::min(std::max(ju, upper + ipvt[k - 1]), order);
        int mm = m;
        for (int j = k + 1; j <= ju; ++j) {
            // A matrix row lies one storage row higher in the next column, so the pivot row l and
            // the diagonal row mm climb together.
            --l;
            --mm;
            t = A(l, j);
            if (l != mm) {
                A(l, j) = A(mm, j);
                A(mm, j) = t;
            }
            daxpy_(&lm, &t, &A(m + 1, k), &kUnitStride, &A(mm + 1, j), &kUnitStride);
        }
    }
    ipvt[order - 1] = order;
    if (A(m, order) == 0.0) *info = order;
}

extern "C" void dgbsl_(const double* abd, const int* lda, const int* n, const int* ml,
                       const int* mu, const int* ipvt, double* b, const int* job) {
    const int order = *n, lower = *ml, upper = *mu;
    const ColumnMajor<const double> A{abd, *lda};
    const int m = upper + lower + 1;
    if (*job == 0) {
        // Without subdiagonals there are no multipliers, and dgbfa_ can choose no pivot but the
        // diagonal, so the forward pass has nothing to do.
        if (lower != 0) {
            for (int k = 1; k <= order - 1; ++k) {
                const int lm = std::min(lower, order - k), l = ipvt[k - 1];
                const double t = b[l - 1];
                if (l != k) {
                    b[l - 1] = b[k - 1];
                    b[k - 1] = t;
                }
                daxpy_(&lm, &t, &A(m + 1, k), &kUnitStride, &b[k], &kUnitStride);
            }
        }
        for (int k = order; k >= 1; --k) {
            b[k - 1] /= A(m, k);
            // lm is the number of stored entries above the diagonal, fewer near the left edge.
            // With m = 3 and k = 2 it is 1, so the update reads A(2, 2) and changes b[0].
            const int lm = std::min(k, m) - 1, la = m - lm, lb = k - lm;
            const double t = -b[k - 1];
            daxpy_(&lm, &t, &A(la, k), &kUnitStride, &b[lb - 1], &kUnitStride);
        }
        return;
    }
    for (int k = 1; k <= order; ++k) {
        const int lm = std::min(k, m) - 1, la = m - lm, lb = k - lm;
        const double t = ddot_(&lm, &A(la, k), &kUnitStride, &b[lb - 1], &kUnitStride);
        b[k - 1] = (b[k - 1] - t) / A(m, k);
    }
    if (lower == 0) return;
    for (int k = order - 1; k >= 1; --k) {
        const int lm = std::min(lower, order - k);
        b[k - 1] += ddot_(&lm, &A(m + 1, k), &kUnitStride, &b[k], &kUnitStride);
        const int l = ipvt[k - 1];
        if (l != k) std::swap(b[l - 1], b[k - 1]);
    }
}

extern "C" void dumsum_(const double* a, const double* b, double* c) {
    *c = *a + *b;
}

// Halves u until 1 + u rounds to 1, then steps back once. With IEEE doubles rounding to nearest,
// the loop stops at 2^-53 and the result is 2^-52, about 2.2e-16.
extern "C" double d1mach_(const int*) {
    const double one = 1.0;
    double u = 1.0, sum = 0.0;
    // The sum goes through memory so that it is rounded to a stored double.
    do {
        u *= 0.5;
        dumsum_(&one, &u, &sum);
    } while (sum != 1.0);
    return 2.0 * u;
}

// Returns the value from before the call, and stores the new one if iset is nonzero. A selector
// other than 1 or 2 changes nothing and gives 0.
extern "C" int ixsav_(const int* ipar, const int* ivalue, const int* iset) {
    int old = 0;
    if (*ipar == 1) {
        if (messageUnit == -1) messageUnit = kDefaultMessageUnit;
        old = messageUnit;
        if (*iset) messageUnit = *ivalue;
    } else if (*ipar == 2) {
        old = messageFlag;
        if (*iset) messageFlag = *ivalue;
    }
    return old;
}

extern "C" void xsetf_(const int* mflag) {
    const int selectFlag = 2, store = 1;
    if (*mflag == 0 || *mflag == 1) ixsav_(&selectFlag, mflag, &store);
}

extern "C" void xsetun_(const int* lun) {
    const int selectUnit = 1, store = 1;
    // Units below 1 are ignored, which also keeps -1 free as the mark for an unset unit.
    if (*lun > 0) ixsav_(&selectUnit, lun, &store);
}
