#include "params/getvalues.h"

#include "kvnutils.h"
#include "params/decipher.h"
#include "params/stringutils.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The plaintext of the last enciphered line; valid until the next one is read.
char* decipherBuffer = nullptr;
int decipherCapacity = 0;
bool decipherCleanupRegistered = false;

void freeDecipherBuffer(int, void*) {
    std::free(decipherBuffer);
    decipherBuffer = nullptr;
    decipherCapacity = 0;
    decipherCleanupRegistered = false;
}

bool onlyLineEnd(const char* line) {
    size_t i = 0;
    while (line[i] == '\r') ++i;
    return line[i] == '\n';
}

void trimLineEnd(char* line) {
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n')) line[--n] = '\0';
}

void trimLeadingSpaces(char* line) {
    size_t skip = 0;
    while (line[skip] == ' ') ++skip;
    if (skip) std::memmove(line, line + skip, std::strlen(line + skip) + 1);
}

// The next white-space separated token of the stream; empty at the end of the file.
std::string nextToken(FILE* stream) {
    int c;
    do {
        c = std::fgetc(stream);
    } while (c != EOF && std::isspace(c));
    std::string token;
    while (c != EOF && !std::isspace(c)) {
        token += static_cast<char>(c);
        c = std::fgetc(stream);
    }
    if (c != EOF) std::ungetc(c, stream);
    return token;
}

// A whole token as an int: a number in the int range, nothing after it.
bool toInt(const std::string& token, int* value) {
    if (token.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long long parsed = std::strtoll(token.c_str(), &end, 10);
    if (end != token.c_str() + token.size() || errno == ERANGE) return false;
    if (parsed < INT_MIN || parsed > INT_MAX) return false;
    *value = static_cast<int>(parsed);
    return true;
}

// A whole token as a finite double.
bool toReal(const std::string& token, double* value) {
    if (token.empty()) return false;
    char* end = nullptr;
    double parsed = std::strtod(token.c_str(), &end);
    if (end != token.c_str() + token.size() || !std::isfinite(parsed)) return false;
    *value = parsed;
    return true;
}

} // namespace

extern "C" char* ReadNextLine(char* buffer, int size, FILE* stream, int keepEmpty) {
    if (size < 1) return nullptr;
    buffer[0] = '\0';
    for (;;) {
        if (!std::fgets(buffer, size, stream)) {
            buffer[0] = '\0';
            return nullptr;
        }
        // A line of carriage returns and a line feed is an empty line, as on the platform the
        // files come from.
        if (!keepEmpty && onlyLineEnd(buffer)) {
            buffer[0] = '\0';
            return buffer;
        }
        trimLineEnd(buffer);
        trimLeadingSpaces(buffer);
        if (buffer[0] != '\0') return buffer;
    }
}

extern "C" char* ReadNextNonBlankLine(char* buffer, int size, FILE* stream) {
    return ReadNextLine(buffer, size, stream, 1);
}

extern "C" char* ReadNonBlankLineCounted(char* buffer, int size, int* counter, FILE* stream) {
    if (size < 1) return nullptr;
    buffer[0] = '\0';
    for (;;) {
        if (!std::fgets(buffer, size, stream)) {
            buffer[0] = '\0';
            return nullptr;
        }
        ++*counter;
        trimLineEnd(buffer);
        trimLeadingSpaces(buffer);
        if (buffer[0] != '\0') return buffer;
    }
}

extern "C" char* ReadLineOrBlank(char* buffer, int size, FILE* stream) {
    if (size < 2) return nullptr;
    if (!std::fgets(buffer, size, stream)) {
        buffer[0] = '\0';
        return nullptr;
    }
    trimLineEnd(buffer);
    if (buffer[0] == '\0') std::strcpy(buffer, " ");
    return buffer;
}

extern "C" int ReadLineAsNewString(FILE* stream, char** slot) {
    std::vector<char> line(2048);
    if (!ReadNextNonBlankLine(line.data(), static_cast<int>(line.size()), stream)) return 0;
    ResetNewString(slot, line.data());
    return 1;
}

extern "C" void GetValues(FILE* stream, char** texts, int n, const char* message) {
    char line[127];
    for (int i = 0; i < n; ++i) {
        if (!ReadNextNonBlankLine(line, sizeof line, stream)) msgfatal(message);
        std::free(texts[i]);
        texts[i] = static_cast<char*>(std::malloc(std::strlen(line) + 1));
        if (!texts[i]) memoryerror("GetValues");
        std::strcpy(texts[i], line);
    }
}

extern "C" int ReadIntegerValues(FILE* stream, int n, int* integers) {
    for (int i = 0; i < n; ++i) {
        if (!toInt(nextToken(stream), &integers[i])) return i;
    }
    return n;
}

extern "C" int ReadRealsAndIntegers(FILE* stream, double* reals, int nreal, int* integers, int nint,
                                    const char* message) {
    for (int i = 0; i < nreal; ++i) {
        if (!toReal(nextToken(stream), &reals[i])) {
            if (message) msgfatal(message);
            return 0;
        }
    }
    for (int i = 0; i < nint; ++i) {
        if (!toInt(nextToken(stream), &integers[i])) {
            if (message) msgfatal(message);
            return 0;
        }
    }
    return 1;
}

extern "C" const char* DecipherIfMarked(const char* line) {
    if (!line || std::strncmp(line, "@#$", 3) != 0) return line;
    if (!decipherCleanupRegistered) {
        decipherCleanupRegistered = true;
        KvncallAtEnd(freeDecipherBuffer, nullptr);
    }
    char* plain = DecipherText(decipherBuffer, &decipherCapacity, line + 2);
    if (!plain) return nullptr;
    decipherBuffer = plain;
    return plain;
}

extern "C" int ReadValueLine(FILE* stream, char* buffer, int size) {
    if (size < 2 || !std::fgets(buffer, size, stream)) return 0;
    if (static_cast<int>(std::strlen(buffer)) >= size - 1) return 0;
    std::string text = buffer;
    size_t first = text.find_first_not_of(" \t\r\n");
    size_t last = text.find_last_not_of(" \t\r\n");
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    const char* value = DecipherIfMarked(text.c_str());
    if (!value) return 0;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", value);
    return 1;
}

extern "C" void ReportLongLine(char* line, FILE* stream, const char* replacement) {
    std::fprintf(stream, "%s\n", line);
    if (replacement) std::strcpy(line, replacement);
}

extern "C" int AppendLineWithLimit(char* destination, const char* source, FILE* stream,
                                   const char* replacement, int limit) {
    std::strcat(destination, source);
    int length = static_cast<int>(std::strlen(destination));
    if (length > limit) ReportLongLine(destination, stream, replacement);
    return length;
}
