/*
 * Offers trilinear splines on a three-axis grid through integer handles. Creation passes the
 * per-axis arguments and a cyclic test to the shared grid builder and stores the finished spline
 * in this unit's registry, or gives -1 when the data is refused. Evaluation and slope calls look
 * the handle up, ending the run if it is invalid, and leave the interpolation to the grid spline.
 * The three slope functions differ only in the 0-based axis they pass on.
 */
#include "interp/lsplines3d.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "interp/splinegrid.h"
#include "interp/splineregistry.h"

namespace {

using Spline3d = kvn::LinearGridSpline<3>;

kvn::SplineRegistry<Spline3d> splines(FreeAllLinearSplines3d);

const kvn::GridSplineTexts kTexts = {
    {"\n\nFor 3D linear splines there must be", " at least 2 data points in each direction.\n\n"},
    {"\n\nFor 3D linear splines the x-values", "\n\nFor 3D linear splines the y-values",
     "\n\nFor 3D linear splines the z-values"},
    {"\n\nFor 3D linear splines the left-hand data",
     " out of range indicators must be 1, 2 or 3.\n\n"},
    {"\n\nFor 3D linear splines the right-hand data",
     " out of range indicators must be 1, 2 or 3.\n\n"},
    "CreateLinearSplineSpace3d"};

Spline3d& checked(const int* handle, const char* caller) {
    if (!splines.contains(*handle)) {
        msgerr("\n\nCall to %s with invalid index %d\nTerminating program.\n\n", caller, *handle);
        // Must not return, since the lookup below would then use the refused index.
        terminaterun(1);
    }
    return splines[*handle];
}

// Returns false so that cyclicConsistent can report and refuse in one statement; axisLine finishes
// the sentence begun here.
bool refuseCyclic(const char* axisLine, int position) {
    msgerr("%s%s", "\n\nFor cyclic 3D linear splines, the first and", axisLine);
    msgerr("Check the %d value of t values\n", position);
    return false;
}

// With a cyclic axis the values at its first and last knots must agree everywhere on the
// other two; the position printed is 1-based in t.
bool cyclicConsistent(int nx, int ny, int nz, const double* t, const int (&left)[3]) {
    // There are ny * nz lines of nx neighbouring values. With nx = 3, k = 1 compares t[3] with
    // t[5] and reports position 6, the end of that line.
    if (left[0] == 3)
        for (int k = 0; k < ny * nz; ++k)
            if (t[nx * k] != t[nx * k + nx - 1])
                return refuseCyclic(" the last x1 values must be the same\n", nx * (k + 1));
    if (left[1] == 3)
        for (int l = 0; l < nz; ++l)
            for (int i = 0; i < nx; ++i) {
                // Walks the j = 0 edge of each x3 layer. With nx = 3, ny = 2, l = 1 and i = 1 this
                // is 7, its partner is t[10], and position 8 is printed: the first value of the
                // pair, where the x1 test reports the last.
                int first = nx * ny * l + i;
                if (t[first] != t[first + nx * (ny - 1)])
                    return refuseCyclic(" the last x2 values must be the same\n", first + 1);
            }
    // Compares the first x3 layer with the last, nx * ny * (nz - 1) values further on: with nx =
    // 3, ny = 2 and nz = 3, t[4] is held against t[16].
    if (left[2] == 3)
        for (int k = 0; k < nx * ny; ++k)
            if (t[k] != t[k + nx * ny * (nz - 1)])
                return refuseCyclic(" the last x3 values must be the same\n", k + 1);
    return true;
}

} // namespace

extern "C" int lsplinit3_(const int* nx, const int* ny, const int* nz, const double* x,
                          const double* y, const double* z, const double* t, const int* x1left,
                          const int* x1right, const int* x2left, const int* x2right,
                          const int* x3left, const int* x3right) {
    Spline3d spline;
    const int counts[3] = {*nx, *ny, *nz};
    const double* const knots[3] = {x, y, z};
    const int left[3] = {*x1left, *x2left, *x3left};
    const int right[3] = {*x1right, *x2right, *x3right};
    // Everything but 2 extends on the right, so 3 acts as 1 does, unlike in the 2-D unit.
    const bool extendRight[3] = {*x1right != 2, *x2right != 2, *x3right != 2};
    // The cyclic test reads the caller's own t, so the positions it prints refer to the array as
    // it was passed in.
    if (!kvn::buildGridSpline(spline, kTexts, counts, knots, t, left, right, extendRight,
                              [&] { return cyclicConsistent(*nx, *ny, *nz, t, left); }))
        return -1;
    return splines.add(std::move(spline), "CreateLinearSplineSpace3d");
}

extern "C" double getlspl3_(const int* handle, const double* x1, const double* x2, const double* x3,
                            const int* check) {
    return checked(handle, "getlspl3_").value({*x1, *x2, *x3}, *check);
}

extern "C" double getlsp3ddx_(const int* handle, const double* x1, const double* x2,
                              const double* x3, const int* check) {
    return checked(handle, "getlsp3ddx_").slope({*x1, *x2, *x3}, *check, 0);
}

extern "C" double getlsp3ddy_(const int* handle, const double* x1, const double* x2,
                              const double* x3, const int* check) {
    return checked(handle, "getlsp3ddy_").slope({*x1, *x2, *x3}, *check, 1);
}

extern "C" double getlsp3ddz_(const int* handle, const double* x1, const double* x2,
                              const double* x3, const int* check) {
    return checked(handle, "getlsp3ddz_").slope({*x1, *x2, *x3}, *check, 2);
}

extern "C" void ComputeSlopes3d(const int* handle, int direction) {
    Spline3d& spline = checked(handle, "ComputeSlopes3d");
    if (direction < 1 || direction > 3) {
        msgerr("%s%s", "\n\nFor 3D linear splines the derivation",
               " direction must be 1, 2 or 3.\n\n");
        terminaterun(1);
    }
    // Directions arrive counted from 1, axes are counted from 0.
    spline.computeSlopes(direction - 1, "ComputeSlopes3d");
}

extern "C" void FreeAllLinearSplines3d(void) {
    splines.clear();
}
