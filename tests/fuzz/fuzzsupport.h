// What the expression fuzz targets share: fatal paths that return to the target, and
// messages formatted as the printer would and then dropped.
#ifndef KVN_TESTS_FUZZSUPPORT_H
#define KVN_TESTS_FUZZSUPPORT_H

#include "kvnutils.h"

#include <cstdarg>
#include <cstdio>

namespace kvnfuzz {

// Thrown by the terminate routine; the target catches it and calls runatend(0).
struct RunEnded {};

inline void throwOnEnd(int) {
    throw RunEnded{};
}

inline int discard(FILE*, const char* format, va_list args) {
    return static_cast<int>(kvn::vformat(format, args).size());
}

// Once per process, before the first input.
inline void prepare() {
    static const bool ready = [] {
        kvn::setEndHook(throwOnEnd);
        setmsghook(discard);
        return true;
    }();
    (void)ready;
}

} // namespace kvnfuzz

#endif
