// The store of named families of curves (the layout of T1D files) registered at run time:
// one curve value and a number of x-value points per curve. The curve-family reader falls
// back on it. Arrays handed out belong to the caller (free).
#ifndef KVN_RTABLEMD_IN_MEMORY_H
#define KVN_RTABLEMD_IN_MEMORY_H

#ifdef __cplusplus
extern "C" {
#endif

// units is not kept.
void rtablemd_add(const char* name, int curves, const int* pointsPerCurve, const double* x,
                  const double* curveValues, const double* values, const char* const* units);
// The number of curves, or -1; units is not used.
int rtablemd_from_memory(const char* name, int** pointsPerCurve, double** x, double** curveValues,
                         double** values, char** units);
int rtablemd_exists(const char* name);
void rtablemd_free_all(void);

#ifdef __cplusplus
}
#endif

#endif
