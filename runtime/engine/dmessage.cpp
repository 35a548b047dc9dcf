#include "engine/dmessage.h"

#include "engine/kvnatexit.h"
#include "engine/userstop.h"

#include <cstdarg>
#include <cstdio>

namespace {

KvnPrintHook printHook = vfprintf;

int vprint(FILE* stream, const char* format, va_list args) {
    if (!printHook) return 0;
    // Standard output is buffered and standard error is not: what output holds goes first, so
    // that a log of both streams keeps whole lines in the order they were printed.
    if (stream == stderr) std::fflush(stdout);
    return printHook(stream, format, args);
}

} // namespace

extern "C" void setmsghook(KvnPrintHook hook) {
    printHook = hook;
}

extern "C" int msgprint(FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vprint(stream, format, args);
    va_end(args);
    return result;
}

extern "C" int msgout(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vprint(stdout, format, args);
    va_end(args);
    return result;
}

extern "C" int msgout2(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vprint(stdout, format, args);
    va_end(args);
    return result;
}

extern "C" int msgerr(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vprint(stderr, format, args);
    va_end(args);
    return result;
}

extern "C" void msgfatal(const char* text) {
    // A failure that a stop brought about by interrupting a wait (an open of a FIFO, say) is
    // reported as the stop it is.
    kvnHonourStop();
    if (text) msgprint(stderr, "%s\n", text);
    terminaterun(1);
}

namespace kvn {

std::string vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return std::string();
    std::string text(static_cast<size_t>(length), '\0');
    vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

std::string format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    return text;
}

void fatalf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    msgfatal(text.c_str());
}

} // namespace kvn
