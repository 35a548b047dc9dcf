// One-dimensional tables of x-y pairs, kept in the n-D grid store as grids of dimension 1.
#ifndef KVN_RTABLE1D_IN_MEMORY_H
#define KVN_RTABLE1D_IN_MEMORY_H

#ifdef __cplusplus
extern "C" {
#endif

void rtable1d_add(const char* name, int n, const double* x, const double* y);
// n, or -1 (n then -1) when there is no 1-D table of the name.
int rtable1d_from_memory(const char* name, int* n, double** x, double** y);

#ifdef __cplusplus
}
#endif

#endif
