// Piecewise-cubic patches of the cubic n-D splines, built once when a spline is created:
// knot second derivatives along one axis, bicubic and tricubic coefficients per grid cell
// from C2 spline slopes along the grid lines, and the patch polynomials with their
// derivatives.
//
// End codes of a grid line: 0 not-a-knot, 1 natural, 2 given slope (preset in the slope
// array), 3 periodic (left code; the right one is then not consulted).
#ifndef KVN_BICUBIC_H
#define KVN_BICUBIC_H

#ifdef __cplusplus
extern "C" {
#endif

// Doubles of the coefficient block that every grid point owns.
enum { KVN_CUBIC_BLOCK = 64 };

// First derivatives d along one grid line of n points: values y and slopes d are read and
// written at multiples of stride, the knots x are contiguous. The four work arrays hold at
// least n doubles each.
void SplineSlopes(const double* x, const double* y, double* d, int n, int leftCode, int rightCode,
                  double* work0, double* work1, double* work2, double* work3, int stride);
// Slopes of the parabola through three points (a line of three points whose ends are both
// not-a-knot), at multiples of stride.
void ParabolicSlopes(const double* x, const double* y, double* d, int stride);
// Symmetric tridiagonal system: diag[i] and off[i] (coupling rows i and i+1); the solution
// replaces rhs (strided). diag is overwritten.
void SolveSymTridiag(double* diag, const double* off, double* rhs, int n, int stride);
// As SolveSymTridiag with a last unknown that every row may couple to: border[i] is the
// coefficient of unknown n-1 in row i < n-1 (and, by symmetry, that of unknown i in row n-1).
// diag and border are overwritten.
void SolveCyclicTridiag(double* diag, const double* off, double* border, double* rhs, int n,
                        int stride);

// Bicubic blocks of a grid with nx x ny points (x fastest): f_x, f_y and f_xy are filled, one
// value per grid point; indicators holds the (left, right) end codes of x, then of y, and
// endValues the left and right slopes of x, then of y, read where the code is 2.
void BiCubicSpline(const double* x, const double* y, const double* f, int nx, int ny,
                   double* coefficients, double* fx, double* fy, double* fxy, const int* indicators,
                   const double* endValues);
// c[p + 4q] of dx^p dy^q in the block of the lower corner of every cell.
void BiCubicCoefficients(const double* x, const double* y, const double* f, int nx, int ny,
                         const double* fx, const double* fy, const double* fxy,
                         double* coefficients);
// a[p + 4q + 16r] of tx^p ty^q tz^r (coordinates normalised on the cell) in the block of the
// lower corner of every cell. derivatives: f_x, f_y, f_z, f_xy, f_xz, f_yz, f_xyz.
void TriCubicCoefficients(const double* const* knots, const int* counts, const double* f,
                          const double* const* derivatives, double* coefficients);
// The 64 x 64 tricubic interpolation matrix, row-major: coefficients from the corner values
// f, hx f_x, hy f_y, hz f_z, hx hy f_xy, hx hz f_xz, hy hz f_yz, hx hy hz f_xyz, each group
// over the corners with x fastest.
const int* TriCubicMatrix(void);

#ifdef __cplusplus
}

namespace kvn {

// The stored axes of a cubic grid, as the builders read them.
struct CubicGrid {
    int counts[3];
    const double* knots[3];
    const double* values;  // axis 0 fastest
    const int* indicators; // (left, right) per axis
};

// Knot second derivatives along axis 0 (end values: left and right slope).
void SplineMoments1d(const CubicGrid& grid, const double* endValues, double* moments);
// Tricubic blocks; derivatives are seven arrays of one value per grid point, filled as work.
void TriCubicSpline(const CubicGrid& grid, const double* endValues, double* const* derivatives,
                    double* coefficients);

// A cubic segment k in moment form at any x, inside or outside [x_k, x_k+1].
double CubicSegmentValue(const double* x, const double* y, const double* moments, int k, double at);
double CubicSegmentSlope(const double* x, const double* y, const double* moments, int k, double at);
double CubicSegmentSecond(const double* x, const double* moments, int k, double at);

// A patch and its derivatives at one point: first[s] along axis s, second[] the packed upper
// triangle (xx, xy, yy) in two dimensions, (xx, xy, xz, yy, yz, zz) in three.
struct PatchValues {
    double value;
    double first[3];
    double second[6];
};

// Bicubic block at dx, dy from the cell's lower corner.
PatchValues BiCubicPatch(const double* c, double dx, double dy);
// Tricubic block at the normalised coordinates t of a cell with widths h.
PatchValues TriCubicPatch(const double* a, const double* t, const double* h);

} // namespace kvn

#endif

#endif
