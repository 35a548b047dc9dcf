#ifndef KVN_MEMORYERROR_H
#define KVN_MEMORYERROR_H

#ifdef __cplusplus
extern "C" {
#endif

// Reports a failed allocation in the named function and ends the run with exit code 1.
[[noreturn]] void memoryerror(const char* function);

#ifdef __cplusplus
}
#endif

#endif
