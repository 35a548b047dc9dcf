// The message printer: every message of the run-time and the submodels goes through one
// print hook, so that a single place decides where text goes.
#ifndef KVN_DMESSAGE_H
#define KVN_DMESSAGE_H

#include <stdarg.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*KvnPrintHook)(FILE* stream, const char* format, va_list args);

void setmsghook(KvnPrintHook hook);
int msgprint(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
int msgout(const char* format, ...) __attribute__((format(printf, 1, 2)));
int msgout2(const char* format, ...) __attribute__((format(printf, 1, 2)));
int msgerr(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void msgfatal(const char* text);

#ifdef __cplusplus
}

#include <string>

namespace kvn {

// printf-style formatting into a string that grows to fit.
std::string vformat(const char* format, va_list args);
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats the message, then ends the run through msgfatal.
[[noreturn]] void fatalf(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace kvn
#endif

#endif
