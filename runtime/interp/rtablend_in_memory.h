// The store of named n-D grid tables (points per axis, the axes one after the other, the
// values with the first axis fastest, an optional text) registered at run time; the n-D
// table reader falls back on it when no file of the name exists. Arrays handed out belong to
// the caller (free).
#ifndef KVN_RTABLEND_IN_MEMORY_H
#define KVN_RTABLEND_IN_MEMORY_H

#ifdef __cplusplus
extern "C" {
#endif

void rtablend_add(const char* name, int dimension, const int* points, const double* axes,
                  const double* values, const char* text);
// dimension: in, the dimension wanted (below 1 for any); out, the table's. When units is
// given its first slot receives a copy of the table's text (null when it has none). The
// number of table values, or -1 when the name is unknown or the dimension differs.
int rtablend_from_memory(const char* name, int* dimension, int** points, double** axes,
                         double** values, char** units);
int rtablend_exists(const char* name, int* dimension);
void rtablend_free_all(void);

#ifdef __cplusplus
}
#endif

#endif
