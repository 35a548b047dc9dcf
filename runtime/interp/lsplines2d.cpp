/*
 * Offers bilinear splines to callers that hold only an integer handle. lsplinit2_ gathers its
 * arguments into per-axis arrays, has the shared grid code check and build the spline, and moves
 * the result into a registry private to this unit; a refused grid gives -1. Evaluation, point
 * changes and ComputeSlopes2d resolve the handle through one check that ends the run on an invalid
 * one, then leave the work to the grid spline.
 */
#include "interp/lsplines2d.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "interp/splinegrid.h"
#include "interp/splineregistry.h"

namespace {

using Spline2d = kvn::LinearGridSpline<2>;

kvn::SplineRegistry<Spline2d> splines(FreeAllLinearSplines2d);

// Filled by position, so the order of the entries matters. The list of axis texts ends in nullptr
// because this grid has no third axis to name.
const kvn::GridSplineTexts kTexts = {
    {"\n\nFor 2D linear splines there must be", " at least 2 data points in each direction.\n\n"},
    {"\n\nFor 2D linear splines the x-values", "\n\nFor 2D linear splines the y-values", nullptr},
    {"\n\nFor 2D linear splines the left-hand data",
     " out of range indicators must be 1, 2 or 3.\n\n"},
    {"\n\nFor 2D linear splines the right-hand data",
     " out of range indicators must be 1, 2 or 3.\n\n"},
    "CreateLinearSplineSpace2d"};

Spline2d& checked(const int* handle, const char* caller) {
    if (!splines.contains(*handle)) {
        msgerr("\n\nCall to %s with invalid index %d\nTerminating program.\n\n", caller, *handle);
        // The code relies on this call not returning: the lookup below would otherwise use the
        // index just refused.
        terminaterun(1);
    }
    return splines[*handle];
}

// With a cyclic axis the values at its first and last knots must agree along the other axis.
bool cyclicConsistent(int nx, int ny, const double* z, int x1left, int x2left) {
    // Each j is one run of nx neighbouring values: with nx = 3, j = 1 compares z[3] with z[5]. The
    // comparison is exact, so end values that differ only by rounding are refused.
    if (x1left == 3)
        for (int j = 0; j < ny; ++j)
            if (z[nx * j] != z[nx - 1 + nx * j]) {
                msgerr("%s%s", "\n\nFor cyclic 2D linear splines, the first and",
                       " the last x1 values must be the same\n");
                msgerr("Check the %d column of z values\n", j + 1);
                return false;
            }
    // Along x2 the partner lies ny - 1 rows further on: with nx = 3 and ny = 4, i = 1 compares
    // z[1] with z[10].
    if (x2left == 3)
        for (int i = 0; i < nx; ++i)
            if (z[i] != z[i + nx * (ny - 1)]) {
                msgerr("%s%s", "\n\nFor cyclic 2D linear splines, the first and",
                       " the last x2 values must be the same\n");
                msgerr("Check the %d row of z values\n", i + 1);
                return false;
            }
    return true;
}

} // namespace

extern "C" int lsplinit2_(const int* nx, const int* ny, const double* x, const double* y,
                          const double* z, const int* x1left, const int* x1right, const int* x2left,
                          const int* x2right) {
    Spline2d spline;
    const int counts[2] = {*nx, *ny};
    const double* const knots[2] = {x, y};
    const int left[2] = {*x1left, *x2left};
    const int right[2] = {*x1right, *x2right};
    // Only 1 extends on the right, so a right indicator of 3 holds the boundary value here, while
    // the 3-D unit extends for 3.
    const bool extendRight[2] = {*x1right == 1, *x2right == 1};
    if (!kvn::buildGridSpline(spline, kTexts, counts, knots, z, left, right, extendRight,
                              [&] { return cyclicConsistent(*nx, *ny, z, *x1left, *x2left); }))
        return -1;
    return splines.add(std::move(spline), "CreateLinearSplineSpace2d");
}

extern "C" double getlspl2_(const int* handle, const double* x1, const double* x2,
                            const int* check) {
    return checked(handle, "getlspl2_").value({*x1, *x2}, *check);
}

extern "C" double getlspdx_(const int* handle, const double* x1, const double* x2,
                            const int* check) {
    return checked(handle, "getlspdx_").slope({*x1, *x2}, *check, 0);
}

extern "C" double getlsp2d_(const int* handle, const double* x1, const double* x2,
                            const int* check) {
    return checked(handle, "getlsp2d_").slope({*x1, *x2}, *check, 1);
}

extern "C" void setlspl2point_(const int* handle, int i, int j, double value) {
    Spline2d& spline = checked(handle, "setlspl2point_");
    if (i < 0 || i >= spline.count(0) || j < 0 || j >= spline.count(1)) {
        msgerr("\n\nCall to setlspl2point_ with invalid point (%d, %d)\nTerminating program.\n\n",
               i, j);
        terminaterun(1);
    }
    // The range test has to come first: a negative index cast to size_t would become a huge
    // offset.
    spline.setValue(static_cast<size_t>(i) + spline.strides[1] * static_cast<size_t>(j), value);
}

extern "C" void ComputeSlopes2d(const int* handle, int direction) {
    Spline2d& spline = checked(handle, "ComputeSlopes2d");
    if (direction != 1 && direction != 2) {
        msgerr("%s%s", "\n\nFor 2D linear splines the derivation",
               " direction must be 1 or 2.\n\n");
        terminaterun(1);
    }
    // Callers count directions from 1, the grid spline counts axes from 0.
    spline.computeSlopes(direction - 1, "ComputeSlopes2d");
}

extern "C" void FreeAllLinearSplines2d(void) {
    splines.clear();
}
