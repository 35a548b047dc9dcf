// 3-D linear splines t(x1, x2, x3): trilinear interpolation over a rectangular grid,
// addressed by integer handles. Out-of-range indicators per axis side: 2 hold the boundary
// value, 3 (left) cyclic, anything else extend the end cell. A watching evaluation (check
// flag 1) keeps its cell while the integrator's branches are locked and reports a change.
#ifndef KVN_LSPLINES3D_H
#define KVN_LSPLINES3D_H

#ifdef __cplusplus
extern "C" {
#endif

// t holds nx*ny*nz values, the value at (x[i], y[j], z[l]) at i + nx*j + nx*ny*l. The new
// handle, or -1 after a message.
int lsplinit3_(const int* nx, const int* ny, const int* nz, const double* x, const double* y,
               const double* z, const double* t, const int* x1left, const int* x1right,
               const int* x2left, const int* x2right, const int* x3left, const int* x3right);

double getlspl3_(const int* handle, const double* x1, const double* x2, const double* x3,
                 const int* check);
// Partial derivatives along axes 1, 2 and 3; they share one set of held intervals.
double getlsp3ddx_(const int* handle, const double* x1, const double* x2, const double* x3,
                   const int* check);
double getlsp3ddy_(const int* handle, const double* x1, const double* x2, const double* x3,
                   const int* check);
double getlsp3ddz_(const int* handle, const double* x1, const double* x2, const double* x3,
                   const int* check);

void ComputeSlopes3d(const int* handle, int direction);
void FreeAllLinearSplines3d(void);

#ifdef __cplusplus
}
#endif

#endif
