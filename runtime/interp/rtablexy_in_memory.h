// The store of named rows-by-columns tables registered at run time (values in the order the
// caller gave them, an optional text); the rows-by-columns reader falls back on it. Arrays
// handed out belong to the caller (free).
#ifndef KVN_RTABLEXY_IN_MEMORY_H
#define KVN_RTABLEXY_IN_MEMORY_H

#ifdef __cplusplus
extern "C" {
#endif

void rtablexy_add(const char* name, int rows, int columns, const double* values, const char* text);
// rows * columns, or -1; units as for rtablend_from_memory.
int rtablexy_from_memory(const char* name, int* rows, int* columns, double** values, char** units);
int rtablexy_exists(const char* name);
void rtablexy_free_all(void);

#ifdef __cplusplus
}
#endif

#endif
