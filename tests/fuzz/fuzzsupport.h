// What the fuzz targets share: fatal paths that return to the target, messages formatted as
// the printer would and then dropped, and a scratch folder for the targets that read files.
#ifndef KVN_TESTS_FUZZSUPPORT_H
#define KVN_TESTS_FUZZSUPPORT_H

#include "kvnutils.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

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

// Once per process: the targets that read files work in a scratch folder of their own, with
// a cipher key file so that enciphered values are deciphered.
inline void enterScratchFolder() {
    static const bool ready = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvnfuzzXXXXXX").string();
        if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) std::abort();
        FILE* keys = std::fopen("keys.txt", "w");
        if (!keys) std::abort();
        std::fputs("$0 0123456789abcdef0123456789abcdef\n$1 00112233445566778899aabbccddeeff\n",
                   keys);
        std::fclose(keys);
        setenv("KVN_CIPHER_KEYS", (std::filesystem::current_path() / "keys.txt").c_str(), 1);
        return true;
    }();
    (void)ready;
}

// Writes the bytes as the named file of the scratch folder.
inline void writeFile(const char* name, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(name, "wb");
    if (!file) std::abort();
    if (size) std::fwrite(data, 1, size, file);
    std::fclose(file);
}

} // namespace kvnfuzz

#endif
