// The store of named value lists registered at run time; the value-list reader falls back on
// it. Arrays handed out belong to the caller (free).
#ifndef KVN_RTABLE0D_IN_MEMORY_H
#define KVN_RTABLE0D_IN_MEMORY_H

#ifdef __cplusplus
extern "C" {
#endif

// The number of value lists in the store.
int rtable0d_add(const char* name, int count, const double* values);
// count, or -1 (count then -1).
int rtable0d_from_memory(const char* name, int* count, double** values);
int rtable0d_exists(const char* name);
void rtable0d_free_all(void);

#ifdef __cplusplus
}
#endif

#endif
