// 2-D linear splines z(x1, x2): bilinear interpolation over a rectangular grid, addressed by
// integer handles. Out-of-range indicators per axis: left 1 extend the first cell, 2 hold the
// boundary value, 3 cyclic; right 1 extend the last cell, anything else hold. A watching
// evaluation (check flag 1) keeps its cell while the integrator's branches are locked and
// reports a change of cell.
#ifndef KVN_LSPLINES2D_H
#define KVN_LSPLINES2D_H

#ifdef __cplusplus
extern "C" {
#endif

// z holds nx*ny values, the value at (x[i], y[j]) at i + nx*j. The new handle, or -1 after a
// message.
int lsplinit2_(const int* nx, const int* ny, const double* x, const double* y, const double* z,
               const int* x1left, const int* x1right, const int* x2left, const int* x2right);

double getlspl2_(const int* handle, const double* x1, const double* x2, const int* check);
// Partial derivatives along axis 1 and axis 2; they share one pair of held intervals.
double getlspdx_(const int* handle, const double* x1, const double* x2, const int* check);
double getlsp2d_(const int* handle, const double* x1, const double* x2, const int* check);

// Sets the value at the 0-based indices of the stored (ascending) grid.
void setlspl2point_(const int* handle, int i, int j, double value);

void ComputeSlopes2d(const int* handle, int direction);
void FreeAllLinearSplines2d(void);

#ifdef __cplusplus
}
#endif

#endif
