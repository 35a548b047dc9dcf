/*
 * Builds piecewise-cubic interpolants on rectangular grids and evaluates them. Slopes along grid
 * lines come from C2 spline systems: firstDerivatives solves one per line, mixedDerivative
 * differentiates those results again, and the coefficient builders turn corner values and slopes
 * into a polynomial block stored under the cell's lower corner. The order is fixed, since later
 * stages read what earlier ones wrote. One SlopeWork serves all lines of a build in turn. The
 * one-dimensional route is separate: SplineMoments1d solves for second derivatives, which the
 * CubicSegment functions read.
 */
#include "interp/bicubic.h"

#include "interp/memtablestore.h"
#include "interp/thomas.h"

#include <array>
#include <vector>

namespace {

enum { kNotAKnot = 0, kNatural = 1, kGivenSlope = 2, kPeriodic = 3 };

using Matrix64 = std::array<int, 64 * 64>;

// The tricubic matrix is the tensor product of the cubic Hermite matrix of one axis, whose
// columns are f(0), f(1), f'(0), f'(1), regrouped into the corner order of the block.
constexpr Matrix64 buildTriCubicMatrix() {
    // Row p gives the coefficient of t^p on [0, 1]: row 2 reads -3 f(0) + 3 f(1) - 2 f'(0) -
    // f'(1).
    constexpr int hermite[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {-3, 3, -2, -1}, {2, -2, 1, 1}};
    // Derivative orders (x, y, z) of the eight groups.
    constexpr int groups[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                  {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    Matrix64 m{};
    for (int r = 0; r < 64; ++r) {
        // Row r belongs to the powers p[0], p[1], p[2] with r = p[0] + 4 p[1] + 16 p[2]; r = 27
        // splits into 3, 2 and 1.
        int p[3] = {r % 4, (r / 4) % 4, r / 16};
        for (int c = 0; c < 64; ++c) {
            int group = c / 8, corner = c % 8;
            int entry = 1;
            for (int axis = 0; axis < 3; ++axis) {
                int at = (corner >> axis) & 1;
                // The corner bit picks the end and the derivative order picks value or slope,
                // giving a Hermite column from 0 to 3. For r = 2, c = 1 (f at the corner with x =
                // 1) the factors are 3, 1 and 1, so the entry is 3.
                entry *= hermite[p[axis]][at + 2 * groups[group][axis]];
            }
            m[static_cast<size_t>(r * 64 + c)] = entry;
        }
    }
    return m;
}

// Evaluated at compile time and kept in static storage, so the pointer TriCubicMatrix hands out
// stays valid for the whole run.
constexpr Matrix64 kTriCubicMatrix = buildTriCubicMatrix();

// Scratch for one grid line at a time. A solve refills what it reads, so lines of different
// lengths can share one object, provided it was sized for the longest axis and the solves do not
// run concurrently.
struct SlopeWork {
    std::vector<double> inverseWidths, diag, off, border;

    SlopeWork(int longest, const char* who) {
        kvn::allocating(who, [&] {
            for (auto* v : {&inverseWidths, &diag, &off, &border})
                v->resize(static_cast<size_t>(longest));
        });
    }
};

int longestAxis(const int* counts, int dims) {
    int longest = 0;
    for (int a = 0; a < dims; ++a) longest = counts[a] > longest ? counts[a] : longest;
    return longest;
}

// Walks the grid lines along one axis, giving the flat index of each line's first point.
template <class Body> void forEachLine(const int* counts, const int* strides, int axis, Body body) {
    // The two remaining axes in ascending order. On a 3 x 4 x 5 grid with axis 1 these are 0 and
    // 2, giving 15 lines that start at i + 12 j.
    int other[2], n = 0;
    for (int a = 0; a < 3; ++a)
        if (a != axis) other[n++] = a;
    for (int j = 0; j < counts[other[1]]; ++j)
        for (int i = 0; i < counts[other[0]]; ++i)
            body(i * strides[other[0]] + j * strides[other[1]]);
}

// A view of the caller's arrays, which must outlive it. indicators and endValues hold a (left,
// right) pair per axis, at 2 * axis and 2 * axis + 1.
struct Grid3 {
    int counts[3];
    int strides[3];
    const double* knots[3];
    const int* indicators;
    const double* endValues;
};

Grid3 makeGrid(const int* counts, const double* const* knots, int dims, const int* indicators,
               const double* endValues) {
    Grid3 g{};
    int stride = 1;
    // Axes beyond dims get one point and no knots, which lets the three-axis loops serve a plane:
    // 4 x 3 points give counts {4, 3, 1} and strides {1, 4, 12}. The products are int, so the
    // total number of points must fit one.
    for (int a = 0; a < 3; ++a) {
        g.counts[a] = a < dims ? counts[a] : 1;
        g.knots[a] = a < dims ? knots[a] : nullptr;
        g.strides[a] = stride;
        stride *= g.counts[a];
    }
    g.indicators = indicators;
    g.endValues = endValues;
    return g;
}

void slopesOnLine(const Grid3& g, int axis, int start, const double* values, double* slopes,
                  int left, int right, SlopeWork& w) {
    SplineSlopes(g.knots[axis], values + start, slopes + start, g.counts[axis], left, right,
                 w.inverseWidths.data(), w.diag.data(), w.off.data(), w.border.data(),
                 g.strides[axis]);
}

// First derivatives along every line of the axis, with the axis's own end codes.
void firstDerivatives(const Grid3& g, int axis, const double* f, double* d, SlopeWork& w) {
    int left = g.indicators[2 * axis], right = g.indicators[2 * axis + 1];
    int last = (g.counts[axis] - 1) * g.strides[axis];
    forEachLine(g.counts, g.strides, axis, [&](int start) {
        // SplineSlopes takes a given slope from the slope array itself, so it has to be in place
        // before the solve. One pair of end values serves all lines of the axis; for other codes
        // endValues is not read.
        if (left == kGivenSlope) d[start] = g.endValues[2 * axis];
        if (right == kGivenSlope) d[start + last] = g.endValues[2 * axis + 1];
        slopesOnLine(g, axis, start, f, d, left, right, w);
    });
}

// The mixed derivative along axes a and b in the plane through base: the b-derivative is
// differentiated along a on the first and last lines of b (natural ends), then the
// a-derivative along b on every line, its ends taken from those two lines.
void mixedDerivative(const Grid3& g, int a, int b, int base, const double* db, const double* da,
                     double* out, SlopeWork& w) {
    // These two lines come first: they leave the derivative of db along a in out at both ends of
    // b, where the second loop's kGivenSlope codes pick it up as known slopes. With the loops
    // swapped, those solves would read whatever out held before. The grid's own end codes play no
    // part here.
    for (int jb : {0, g.counts[b] - 1})
        slopesOnLine(g, a, base + jb * g.strides[b], db, out, kNatural, kNatural, w);
    for (int ia = 0; ia < g.counts[a]; ++ia)
        slopesOnLine(g, b, base + ia * g.strides[a], da, out, kGivenSlope, kGivenSlope, w);
}

// The periodic line solves for d_0..d_(n-2), the last of them as the bordered unknown that
// rows 0 and n-3 couple to; d_(n-1) repeats d_0.
void solvePeriodicSlopes(const double* y, double* d, int n, const double* w, double* diag,
                         double* off, double* border, int stride) {
    // The rise of segment i over its width squared, which is the chord slope times w[i].
    auto r = [&](int i) { return (y[(i + 1) * stride] - y[i * stride]) * w[i] * w[i]; };
    int m = n - 1;
    // The work array may still hold an earlier line's border, and entries without a coupling must
    // be zero.
    for (int i = 0; i < m; ++i) border[i] = 0.0;
    diag[0] = 2.0 * (w[0] + w[n - 2]);
    d[0] = 3.0 * (r(0) + r(n - 2));
    for (int i = 1; i < m; ++i) {
        diag[i] = 2.0 * (w[i - 1] + w[i]);
        d[i * stride] = 3.0 * (r(i - 1) + r(i));
    }
    // off joins the first m - 1 unknowns among themselves, while links to the last unknown live in
    // border. With n = 5 that means off[0], off[1], border[0] = w[3] across the joint and
    // border[2] = w[2] from the ordinary neighbour.
    for (int i = 0; i + 2 < m; ++i) off[i] = w[i];
    // Added rather than assigned because with n = 3 both land on border[0], where the two unknowns
    // meet through both segments: w[1] + w[0].
    border[0] += w[n - 2];
    border[m - 2] += w[n - 3];
    SolveCyclicTridiag(diag, off, border, d, m, stride);
    d[(n - 1) * stride] = d[0];
}

} // namespace

// Gaussian elimination without pivoting, so the reduced diagonal must not reach zero. By symmetry
// one off array serves both sides of the diagonal, and it is left unchanged. For diag {2, 2}, off
// {1}, rhs {3, 3} the factor is 0.5, the second row becomes 1.5 x = 1.5, and both unknowns are 1.
extern "C" void SolveSymTridiag(double* diag, const double* off, double* rhs, int n, int stride) {
    if (n < 1) return;
    for (int i = 1; i < n; ++i) {
        double factor = off[i - 1] / diag[i - 1];
        diag[i] -= factor * off[i - 1];
        rhs[i * stride] -= factor * rhs[(i - 1) * stride];
    }
    rhs[(n - 1) * stride] /= diag[n - 1];
    for (int i = n - 2; i >= 0; --i)
        rhs[i * stride] = (rhs[i * stride] - off[i] * rhs[(i + 1) * stride]) / diag[i];
}

// The last row is reduced alongside the forward sweep, then back substitution follows. off is read
// up to index n - 3; the link between the last two unknowns belongs in border[n - 2]. For diag {4,
// 4, 4}, off {1}, border {1, 1}, rhs {6, 6, 6} the last row shrinks to 3.75 x = 4.5, then to 3.6 x
// = 3.6, and all unknowns are 1.
extern "C" void SolveCyclicTridiag(double* diag, const double* off, double* border, double* rhs,
                                   int n, int stride) {
    if (n < 1) return;
    if (n == 1) {
        rhs[0] /= diag[0];
        return;
    }
    int last = n - 1;
    // Row `last` reads border[] as its coefficients, eliminated alongside the rows above.
    double lastDiag = diag[last], lastRhs = rhs[last * stride], coupling = border[0];
    for (int j = 0; j < last; ++j) {
        // coupling is the last row's coefficient of unknown j after the eliminations so far.
        double factor = coupling / diag[j];
        lastDiag -= factor * border[j];
        lastRhs -= factor * rhs[j * stride];
        if (j + 1 < last) {
            double down = off[j] / diag[j];
            diag[j + 1] -= down * off[j];
            rhs[(j + 1) * stride] -= down * rhs[j * stride];
            // Takes border[j + 1] before the next line reduces it: the last row starts from the
            // original coefficient and applies its own factor. Swapping the two lines would
            // eliminate the same amount twice.
            coupling = border[j + 1] - factor * off[j];
            border[j + 1] -= down * border[j];
        }
    }
    double tail = lastRhs / lastDiag;
    rhs[last * stride] = tail;
    for (int i = last - 1; i >= 0; --i) {
        double sum = rhs[i * stride] - border[i] * tail;
        // Row last - 1 has its right neighbour in border, already subtracted above, so off is left
        // out there.
        if (i + 1 < last) sum -= off[i] * rhs[(i + 1) * stride];
        rhs[i * stride] = sum / diag[i];
    }
}

namespace {

// The end row of a not-a-knot line: a continuous third derivative at the first interior
// knot, with the neighbouring row's slope eliminated and the row scaled so that its
// off-diagonal is the end's own w and the system stays symmetric. end and next are the w and
// r of the end segment and of its neighbour.
void notAKnotRow(double wEnd, double wNext, double rEnd, double rNext, double* diag, double* rhs) {
    // With w = 1 on both segments p is 1 and scale 1/4, so the row reads 0.5 d0 + d1 = (5 rEnd +
    // rNext) / 4. For y = x^2 at 0, 1, 2 the r values are 1 and 3, and d0 = 0, d1 = 2 satisfy it:
    // 2 = 8 / 4. The diagonal is smaller than the off-diagonal, yet on ascending knots elimination
    // leaves wEnd + wNext as the neighbour's pivot at the left end, which is positive.
    double p = wEnd / wNext;
    double scale = p / ((p + 1.0) * (p + 1.0));
    *diag = (p + 1.0) * wEnd * scale;
    *rhs = ((2.0 * p + 3.0) * rEnd + rNext) * scale;
}

} // namespace

// Differentiates the Newton form at the three knots; half is the second divided difference, the
// coefficient of x^2. For x = 0, 1, 3 and y = 0, 1, 9 the chords are 1 and 4, half is 1 and the
// slopes are 0, 2 and 6.
extern "C" void ParabolicSlopes(const double* x, const double* y, double* d, int stride) {
    double h0 = x[1] - x[0], h1 = x[2] - x[1];
    double s0 = (y[stride] - y[0]) / h0, s1 = (y[2 * stride] - y[stride]) / h1;
    double half = (s1 - s0) / (h0 + h1);
    d[0] = s0 - half * h0;
    d[stride] = s0 + half * h0;
    d[2 * stride] = s1 + half * h1;
}

// Finds the slopes that make the second derivative continuous. d changes roles: its ends bring in
// given slopes, then it holds the right-hand sides, which the solver replaces with the slopes. y
// and d must not overlap, as y is still read after d has been written, and neighbouring knots must
// differ because widths are inverted.
extern "C" void SplineSlopes(const double* x, const double* y, double* d, int n, int leftCode,
                             int rightCode, double* work0, double* work1, double* work2,
                             double* work3, int stride) {
    if (n < 2) {
        if (n == 1) d[0] = 0.0;
        return;
    }
    double* w = work0;
    for (int i = 0; i + 1 < n; ++i) w[i] = 1.0 / (x[i + 1] - x[i]);
    auto r = [&](int i) { return (y[(i + 1) * stride] - y[i * stride]) * w[i] * w[i]; };
    // A line of two points has no interior row: the chord, unless an end slope is given.
    if (n == 2 && leftCode != kGivenSlope && rightCode != kGivenSlope) {
        d[0] = d[stride] = (y[stride] - y[0]) * w[0];
        return;
    }
    // Three points are the minimum because the periodic solve reads w[n - 3].
    if (leftCode == kPeriodic && n >= 3) {
        solvePeriodicSlopes(y, d, n, w, work1, work2, work3, stride);
        return;
    }
    // Three points with both ends not-a-knot: the two conditions fall on the one interior
    // knot, and the single cubic through three points is their parabola.
    if (n == 3 && leftCode == kNotAKnot && rightCode == kNotAKnot) {
        ParabolicSlopes(x, y, d, stride);
        return;
    }
    int first = leftCode == kGivenSlope ? 1 : 0;
    int last = rightCode == kGivenSlope ? n - 2 : n - 1;
    // Two points with both slopes given yield first = 1 and last = 0: nothing is unknown and d
    // keeps its preset values.
    if (first > last) return;
    // Rows of given slopes leave the system, so row i is system row i - first.
    double* diag = work1;
    double* off = work2;
    for (int i = first; i <= last; ++i) {
        double rhs;
        // Matching third derivatives takes a second segment, so with two points this end falls
        // through to the natural row.
        if (i == 0 && leftCode == kNotAKnot && n >= 3) {
            notAKnotRow(w[0], w[1], r(0), r(1), &diag[i - first], &rhs);
        } else if (i == 0) {
            // Zero second derivative at the end: 2 d0 + d1 equals three times the chord slope,
            // here multiplied by w[0].
            diag[i - first] = 2.0 * w[0];
            rhs = 3.0 * r(0);
        } else if (i == n - 1 && rightCode == kNotAKnot && n >= 3) {
            notAKnotRow(w[n - 2], w[n - 3], r(n - 2), r(n - 3), &diag[i - first], &rhs);
        } else if (i == n - 1) {
            diag[i - first] = 2.0 * w[n - 2];
            rhs = 3.0 * r(n - 2);
        } else {
            // Equal second derivatives on both sides of knot i: w[i-1] d[i-1] + 2 (w[i-1] + w[i])
            // d[i] + w[i] d[i+1] = 3 (r(i-1) + r(i)).
            diag[i - first] = 2.0 * (w[i - 1] + w[i]);
            rhs = 3.0 * (r(i - 1) + r(i));
        }
        // A known neighbour's term moves to the right-hand side. With three points and both slopes
        // given, the single row i = 1 takes both corrections.
        if (i == 1 && leftCode == kGivenSlope) rhs -= w[0] * d[0];
        if (i == n - 2 && rightCode == kGivenSlope) rhs -= w[n - 2] * d[(n - 1) * stride];
        if (i < last) off[i - first] = w[i];
        d[i * stride] = rhs;
    }
    SolveSymTridiag(diag, off, d + first * stride, last - first + 1, stride);
}

// The powers are of real distances from the lower corner, unlike in the tricubic blocks. Sixteen
// of a block's 64 doubles are written, and blocks of points on the upper x or y edge stay
// untouched, as no cell starts there.
extern "C" void BiCubicCoefficients(const double* x, const double* y, const double* f, int nx,
                                    int ny, const double* fx, const double* fy, const double* fxy,
                                    double* coefficients) {
    for (int j = 0; j + 1 < ny; ++j) {
        for (int i = 0; i + 1 < nx; ++i) {
            int p00 = i + nx * j, p10 = p00 + 1, p01 = p00 + nx, p11 = p01 + 1;
            double hx = x[i + 1] - x[i], hy = y[j + 1] - y[j];
            double hx2 = hx * hx, hy2 = hy * hy;
            // Chord slopes of f along the lower edges; ex and ey are the chords of fy along x and
            // of fx along y.
            double dx = (f[p10] - f[p00]) / hx, dy = (f[p01] - f[p00]) / hy;
            double ex = (fy[p10] - fy[p00]) / hx, ey = (fx[p01] - fx[p00]) / hy;
            double* c = coefficients + static_cast<size_t>(p00) * KVN_CUBIC_BLOCK;
            c[0] = f[p00];
            c[1] = fx[p00];
            c[4] = fy[p00];
            c[5] = fxy[p00];
            // One-dimensional Hermite formulas along the edges: for f in c[2], c[3] and c[8],
            // c[12], for fy along x in c[6], c[7], and for fx along y in c[9], c[13].
            c[2] = (3.0 * dx - 2.0 * fx[p00] - fx[p10]) / hx;
            c[3] = (fx[p10] + fx[p00] - 2.0 * dx) / hx2;
            c[8] = (3.0 * dy - 2.0 * fy[p00] - fy[p01]) / hy;
            c[12] = (fy[p01] + fy[p00] - 2.0 * dy) / hy2;
            c[6] = (3.0 * ex - fxy[p10] - 2.0 * fxy[p00]) / hx;
            c[7] = (fxy[p10] + fxy[p00] - 2.0 * ex) / hx2;
            c[9] = (3.0 * ey - fxy[p01] - 2.0 * fxy[p00]) / hy;
            c[13] = (fxy[p01] + fxy[p00] - 2.0 * ey) / hy2;
            // What remains at the upper corner after subtracting the twelve terms above: a for f,
            // b for fx, cc for fy, dd for fxy, scaled by the widths. The last four coefficients
            // follow from these. For f = x^2 y^2 on a unit cell they are 1, 2, 2 and 4, so c[10] =
            // 9 - 6 - 6 + 4 = 1 and c[11], c[14], c[15] are 0.
            double a = (f[p11] + f[p00] - f[p10] - f[p01]) / (hx2 * hy2) -
                       (fx[p01] - fx[p00]) / (hx * hy2) - (fy[p10] - fy[p00]) / (hx2 * hy) +
                       fxy[p00] / (hx * hy);
            double b = (fx[p11] + fx[p00] - fx[p10] - fx[p01]) / (hx * hy2) -
                       (fxy[p10] - fxy[p00]) / (hx * hy);
            double cc = (fy[p11] + fy[p00] - fy[p10] - fy[p01]) / (hx2 * hy) -
                        (fxy[p01] - fxy[p00]) / (hx * hy);
            double dd = (fxy[p11] + fxy[p00] - fxy[p10] - fxy[p01]) / (hx * hy);
            c[10] = 9.0 * a - 3.0 * b - 3.0 * cc + dd;
            c[11] = (-6.0 * a + 3.0 * b + 2.0 * cc - dd) / hx;
            c[14] = (-6.0 * a + 2.0 * b + 3.0 * cc - dd) / hy;
            c[15] = (4.0 * a - 2.0 * b - 2.0 * cc + dd) / (hx * hy);
        }
    }
}

extern "C" void BiCubicSpline(const double* x, const double* y, const double* f, int nx, int ny,
                              double* coefficients, double* fx, double* fy, double* fxy,
                              const int* indicators, const double* endValues) {
    int counts[2] = {nx, ny};
    const double* knots[2] = {x, y};
    Grid3 g = makeGrid(counts, knots, 2, indicators, endValues);
    SlopeWork work(longestAxis(counts, 2), "BiCubicSpline");
    firstDerivatives(g, 0, f, fx, work);
    firstDerivatives(g, 1, f, fy, work);
    // Differentiates fy along x on the first and last rows and fx along y on all columns, so both
    // must be complete by now.
    mixedDerivative(g, 0, 1, 0, fy, fx, fxy, work);
    BiCubicCoefficients(x, y, f, nx, ny, fx, fy, fxy, coefficients);
}

extern "C" void TriCubicCoefficients(const double* const* knots, const int* counts, const double* f,
                                     const double* const* derivatives, double* coefficients) {
    int nx = counts[0], ny = counts[1], nz = counts[2];
    int strides[3] = {1, nx, nx * ny};
    const double* groups[8] = {f,
                               derivatives[0],
                               derivatives[1],
                               derivatives[2],
                               derivatives[3],
                               derivatives[4],
                               derivatives[5],
                               derivatives[6]};
    for (int k = 0; k + 1 < nz; ++k) {
        for (int j = 0; j + 1 < ny; ++j) {
            for (int i = 0; i + 1 < nx; ++i) {
                int index[3] = {i, j, k};
                double h[3];
                for (int a = 0; a < 3; ++a) h[a] = knots[a][index[a] + 1] - knots[a][index[a]];
                // With t = (x - x_i) / h, a derivative in t is h times the one in x. Scaling the
                // groups this way lets one integer matrix serve cells of any size.
                double scale[8] = {1.0,         h[0],        h[1],        h[2],
                                   h[0] * h[1], h[0] * h[2], h[1] * h[2], h[0] * h[1] * h[2]};
                int lower = i + nx * j + nx * ny * k;
                double b[64];
                for (int group = 0; group < 8; ++group) {
                    for (int corner = 0; corner < 8; ++corner) {
                        int at = lower;
                        // The bits of corner select the upper neighbour per axis: corner 5 is
                        // lower + 1 + nx * ny.
                        for (int a = 0; a < 3; ++a) at += ((corner >> a) & 1) * strides[a];
                        b[group * 8 + corner] = scale[group] * groups[group][at];
                    }
                }
                // Widened before the multiplication by 64, which could overflow int on a large
                // grid.
                double* block = coefficients + static_cast<size_t>(lower) * KVN_CUBIC_BLOCK;
                for (int r = 0; r < 64; ++r) {
                    double sum = 0.0;
                    for (int c = 0; c < 64; ++c)
                        sum += kTriCubicMatrix[static_cast<size_t>(r * 64 + c)] * b[c];
                    block[r] = sum;
                }
            }
        }
    }
}

extern "C" const int* TriCubicMatrix(void) {
    return kTriCubicMatrix.data();
}

namespace kvn {

// Solves h(i-1) m[i-1] + 2 (h(i-1) + h(i)) m[i] + h(i) m[i+1] = 6 (slope(i) - slope(i-1)) for the
// second derivatives m. A natural end sets m to zero. Codes other than natural, and periodic on
// the left, get the given-slope row and read endValues.
void SplineMoments1d(const CubicGrid& grid, const double* endValues, double* moments) {
    int n = grid.counts[0];
    const double* x = grid.knots[0];
    const double* y = grid.values;
    if (n < 2) {
        if (n == 1) moments[0] = 0.0;
        return;
    }
    std::vector<double> a, b, c, r;
    allocating("SplineMoments1d", [&] {
        // The zero fill matters: natural end rows set b and rely on the other arrays being 0.
        for (auto* v : {&a, &b, &c, &r}) v->assign(static_cast<size_t>(n), 0.0);
    });
    auto h = [&](int i) { return x[i + 1] - x[i]; };
    auto slope = [&](int i) { return (y[i + 1] - y[i]) / h(i); };
    for (int i = 1; i + 1 < n; ++i) {
        a[i] = h(i - 1);
        b[i] = 2.0 * (h(i - 1) + h(i));
        c[i] = h(i);
        r[i] = 6.0 * (slope(i) - slope(i - 1));
    }
    int last = n - 1;
    // Rows 0 and last both describe the joint where the last segment meets the first. slope(n - 3)
    // and x[2] are read below, so this branch needs at least three points.
    if (grid.indicators[0] == kPeriodic) {
        for (int row : {0, last}) {
            b[row] = 2.0 * (h(0) + h(n - 2));
            r[row] = 6.0 * (slope(0) - slope(n - 2));
        }
        c[0] = h(0);
        a[last] = h(n - 2);
        // Start values of the corner couplings, from divided differences at each end.
        a[0] = 6.0 * h(n - 2) * (slope(n - 2) - slope(n - 3)) / (x[last] - x[n - 3]);
        c[last] = 6.0 * h(0) * (slope(1) - slope(0)) / (x[2] - x[0]);
        modthomas(&n, a.data(), b.data(), c.data(), r.data(), moments);
        return;
    }
    if (grid.indicators[0] == kNatural) {
        b[0] = 1.0;
    } else {
        // The slope at the first knot is slope(0) - h(0) (2 m[0] + m[1]) / 6; this row sets it
        // equal to endValues[0].
        b[0] = 2.0 * h(0);
        c[0] = h(0);
        r[0] = 6.0 * (slope(0) - endValues[0]);
    }
    if (grid.indicators[1] == kNatural) {
        b[last] = 1.0;
    } else {
        a[last] = h(n - 2);
        b[last] = 2.0 * h(n - 2);
        r[last] = 6.0 * (endValues[1] - slope(n - 2));
    }
    thomas(&n, a.data(), b.data(), c.data(), r.data(), moments);
}

void TriCubicSpline(const CubicGrid& grid, const double* endValues, double* const* derivatives,
                    double* coefficients) {
    Grid3 g = makeGrid(grid.counts, grid.knots, 3, grid.indicators, endValues);
    SlopeWork work(longestAxis(grid.counts, 3), "TriCubicSpline");
    double *fx = derivatives[0], *fy = derivatives[1], *fz = derivatives[2];
    double *fxy = derivatives[3], *fxz = derivatives[4], *fyz = derivatives[5];
    double* fxyz = derivatives[6];
    const double* f = grid.values;
    firstDerivatives(g, 0, f, fx, work);
    firstDerivatives(g, 1, f, fy, work);
    firstDerivatives(g, 2, f, fz, work);
    for (int k = 0; k < g.counts[2]; ++k)
        mixedDerivative(g, 0, 1, k * g.strides[2], fy, fx, fxy, work);
    for (int j = 0; j < g.counts[1]; ++j)
        mixedDerivative(g, 0, 2, j * g.strides[1], fz, fx, fxz, work);
    for (int i = 0; i < g.counts[0]; ++i) {
        mixedDerivative(g, 1, 2, i, fz, fy, fyz, work);
        // f_xyz is the mixed y-z derivative of f_x, so f_xz and f_xy take the places of f_z and
        // f_y. Both must be finished, hence this loop comes after the other two.
        mixedDerivative(g, 1, 2, i, fxz, fxy, fxyz, work);
    }
    TriCubicCoefficients(grid.knots, grid.counts, f, derivatives, coefficients);
}

// a and b are linear weights adding up to 1, and the cubic terms vanish at both knots, so the
// moments do not disturb y there. For y = x^2 on [0, 2] with moments 2 and 2, at = 1 gives 2 from
// the chord and -1 from the moments, hence 1.
double CubicSegmentValue(const double* x, const double* y, const double* moments, int k,
                         double at) {
    double h = x[k + 1] - x[k];
    double a = (x[k + 1] - at) / h, b = (at - x[k]) / h;
    return a * y[k] + b * y[k + 1] +
           ((a * a * a - a) * moments[k] + (b * b * b - b) * moments[k + 1]) * h * h / 6.0;
}

// a falls and b rises by 1 / h per unit of x, hence the opposite signs of the two moment terms.
double CubicSegmentSlope(const double* x, const double* y, const double* moments, int k,
                         double at) {
    double h = x[k + 1] - x[k];
    double a = (x[k + 1] - at) / h, b = (at - x[k]) / h;
    return (y[k + 1] - y[k]) / h - (3.0 * a * a - 1.0) * h * moments[k] / 6.0 +
           (3.0 * b * b - 1.0) * h * moments[k + 1] / 6.0;
}

double CubicSegmentSecond(const double* x, const double* moments, int k, double at) {
    return ((x[k + 1] - at) * moments[k] + (at - x[k]) * moments[k + 1]) / (x[k + 1] - x[k]);
}

namespace {

// Powers s^p (order 0) and their first and second derivatives, each derivative divided by
// the cell width once per order.
struct Basis {
    // Indexed [derivative][power]; entries basisAt does not set stay zero, such as the slope of
    // the constant.
    double order[3][4];
};

Basis basisAt(double s, double width) {
    Basis b{};
    double s2 = s * s;
    b.order[0][0] = 1.0;
    b.order[0][1] = s;
    b.order[0][2] = s2;
    b.order[0][3] = s2 * s;
    b.order[1][1] = 1.0 / width;
    b.order[1][2] = 2.0 * s / width;
    b.order[1][3] = 3.0 * s2 / width;
    b.order[2][2] = 2.0 / (width * width);
    b.order[2][3] = 6.0 * s / (width * width);
    return b;
}

// Sums coefficient times one basis factor per axis, with orders choosing the derivative on that
// axis. In two dimensions the first 16 coefficients are read and orders[2] is ignored.
double patchTerm(const double* coefficients, const Basis* bases, int dims, const int* orders) {
    double sum = 0.0;
    int rs = dims == 3 ? 4 : 1;
    for (int r = 0; r < rs; ++r) {
        double z = dims == 3 ? bases[2].order[orders[2]][r] : 1.0;
        // A zero factor wipes out all 16 products of this slice, as for r = 0 in a z derivative.
        if (z == 0.0) continue;
        for (int q = 0; q < 4; ++q) {
            double yz = bases[1].order[orders[1]][q] * z;
            for (int p = 0; p < 4; ++p)
                sum += coefficients[p + 4 * q + 16 * r] * bases[0].order[orders[0]][p] * yz;
        }
    }
    return sum;
}

PatchValues evaluatePatch(const double* coefficients, const Basis* bases, int dims) {
    PatchValues out{};
    int orders[3] = {0, 0, 0};
    out.value = patchTerm(coefficients, bases, dims, orders);
    for (int s = 0; s < dims; ++s) {
        orders[s] = 1;
        out.first[s] = patchTerm(coefficients, bases, dims, orders);
        orders[s] = 0;
    }
    int packed = 0;
    for (int s = 0; s < dims; ++s) {
        for (int t = s; t < dims; ++t) {
            // Raising both counters gives order 2 when s equals t and a mixed derivative
            // otherwise; both return to zero before the next pair.
            ++orders[s];
            ++orders[t];
            out.second[packed++] = patchTerm(coefficients, bases, dims, orders);
            orders[s] = orders[t] = 0;
        }
    }
    return out;
}

} // namespace

PatchValues BiCubicPatch(const double* c, double dx, double dy) {
    // Width 1 because bicubic coefficients refer to real distances; tricubic blocks use normalised
    // coordinates and need h to convert their derivatives.
    Basis bases[2] = {basisAt(dx, 1.0), basisAt(dy, 1.0)};
    return evaluatePatch(c, bases, 2);
}

PatchValues TriCubicPatch(const double* a, const double* t, const double* h) {
    Basis bases[3] = {basisAt(t[0], h[0]), basisAt(t[1], h[1]), basisAt(t[2], h[2])};
    return evaluatePatch(a, bases, 3);
}

} // namespace kvn
