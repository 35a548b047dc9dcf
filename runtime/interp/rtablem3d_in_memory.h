// The store of named curve-group tables (the layout of T3D files) registered at run time:
// groups of curves, one z value per group, one y value and a number of x-value points per
// curve. The curve-group reader falls back on it. Arrays handed out belong to the caller
// (free).
#ifndef KVN_RTABLEM3D_IN_MEMORY_H
#define KVN_RTABLEM3D_IN_MEMORY_H

#ifdef __cplusplus
extern "C" {
#endif

// units: four unit names (table, x, y, z) or null. The number of such tables in the store.
int rtablem3d_add(const char* name, int groups, int curves, const int* pointsPerCurve,
                  const int* curvesPerGroup, const double* x, const double* y, const double* z,
                  const double* values, const char* const* units);
// The number of curves, or -1; units is not used.
int rtablem3d_from_memory(const char* name, int* groups, int** pointsPerCurve, int** curvesPerGroup,
                          double** x, double** y, double** z, double** values, char** units);
int rtablem3d_exists(const char* name);
void rtablem3d_free_all(void);

#ifdef __cplusplus
}
#endif

#endif
