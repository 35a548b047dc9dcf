#include "params/getvalues.h"

#include "kvnutils.h"
#include "params/decipher.h"
#include "params/globalparams.h"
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

void trimLineEnd(std::string& line) {
    size_t end = line.find_last_not_of("\r\n");
    line.resize(end == std::string::npos ? 0 : end + 1);
}

void trimLeadingSpaces(char* line) {
    size_t skip = 0;
    while (line[skip] == ' ') ++skip;
    if (skip) std::memmove(line, line + skip, std::strlen(line + skip) + 1);
}

// No number is written with more characters than this.
constexpr size_t kLongestToken = 1024;

// The next white-space separated token of the stream; empty at the end of the file, and
// for a token longer than any number, which is not read to its end (it may have none).
std::string nextToken(FILE* stream) {
    int c;
    do {
        c = std::fgetc(stream);
    } while (c != EOF && std::isspace(c));
    std::string token;
    while (c != EOF && !std::isspace(c)) {
        if (token.size() == kLongestToken) return std::string();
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

// The readers' line limits: the piece sizes of the line buffers less their terminator.
constexpr size_t kValueLine = 2047;
constexpr size_t kShortLine = 126;

// A long line is refused whole: its remainder never becomes the next value.
bool refuseLongLine(size_t limit) {
    msgerr("\nA value line holds more than %d characters.\n", static_cast<int>(limit));
    return false;
}

// A parameter value line: empty lines are values too.
bool readValueLine(FILE* stream, std::string& line) {
    kvn::LineStatus status = kvn::readWholeLine(stream, line, kValueLine);
    if (status == kvn::LineStatus::TooLong) return refuseLongLine(kValueLine);
    if (status == kvn::LineStatus::End) return false;
    trimLineEnd(line);
    return true;
}

// A text value line: a line feed alone (after carriage returns) is the empty text (not in
// the earlier revision); any other line loses its line end and leading spaces, and is
// skipped when nothing is left.
bool readTextLine(FILE* stream, std::string& line) {
    for (;;) {
        bool newline = false;
        kvn::LineStatus status = kvn::readWholeLine(stream, line, kValueLine, &newline);
        if (status == kvn::LineStatus::TooLong) return refuseLongLine(kValueLine);
        if (status == kvn::LineStatus::End) return false;
        bool emptyText = newline && !kvnEarlierRevision();
        if (emptyText && line.find_first_not_of('\r') == std::string::npos) {
            line.clear();
            return true;
        }
        trimLineEnd(line);
        line.erase(0, line.find_first_not_of(' '));
        if (!line.empty()) return true;
    }
}

// The next line that is not blank once its line end and leading spaces are gone.
bool readNonBlank(FILE* stream, std::string& line, size_t limit) {
    for (;;) {
        kvn::LineStatus status = kvn::readWholeLine(stream, line, limit);
        if (status == kvn::LineStatus::TooLong) return refuseLongLine(limit);
        if (status == kvn::LineStatus::End) return false;
        trimLineEnd(line);
        line.erase(0, line.find_first_not_of(' '));
        if (!line.empty()) return true;
    }
}

bool interpretReal(const std::string& line, double* value) {
    bool marked = line.compare(0, 3, "@#$") == 0;
    const char* text = DecipherIfMarked(line.c_str());
    return text && kvn::evalGlobalParamExpression(text, value, marked);
}

bool interpretInteger(const std::string& line, int* value) {
    double real = 0.0;
    if (!interpretReal(line, &real)) return false;
    double whole = std::trunc(real);
    if (!(whole >= INT_MIN && whole <= INT_MAX)) {
        msgerr("\nThe value is outside the range of an integer.\n");
        return false;
    }
    *value = static_cast<int>(whole);
    return true;
}

const char* withTextGlobal(const char* text) {
    const char* global = GetTextGlobalParamValue(text);
    return global ? global : text;
}

// A slot's old text is released once the new copy is made.
void storeText(char** slot, const char* text, const char* reader) {
    size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (!copy) memoryerror(reader);
    std::memcpy(copy, text, size);
    std::free(*slot);
    *slot = copy;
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
        // files come from; the earlier revision skips empty lines whatever the flag.
        if (!keepEmpty && !kvnEarlierRevision() && onlyLineEnd(buffer)) {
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
    std::string line;
    for (int i = 0; i < n; ++i) {
        if (!readNonBlank(stream, line, kShortLine)) msgfatal(message);
        storeText(&texts[i], line.c_str(), "GetValues");
    }
}

extern "C" int GetAndInterpretValues(FILE* stream, double* reals, int nreal, int* integers,
                                     int nint, const char* message) {
    std::string line;
    for (int i = 0; i < nreal + nint; ++i) {
        bool read = readValueLine(stream, line);
        double value = 0.0;
        bool good = read && (i < nreal ? interpretReal(line, &value)
                                       : interpretInteger(line, &integers[i - nreal]));
        if (!good) {
            if (message) msgfatal(message);
            return 0;
        }
        if (i < nreal) reals[i] = value;
    }
    return 1;
}

extern "C" void GetAndInterpretTextValues(FILE* stream, char** texts, int n, const char* message) {
    std::string line;
    for (int i = 0; i < n; ++i) {
        if (!readTextLine(stream, line)) msgfatal(message);
        const char* text = DecipherIfMarked(line.c_str());
        if (!text) msgfatal(message);
        storeText(&texts[i], withTextGlobal(text), "GetAndInterpretTextValues");
    }
}

extern "C" void GetAndInterpretValuesFromCharArray(const char* const* lines, int* position,
                                                   double* reals, int nreal, int* integers,
                                                   int nint, const char* message) {
    int start = 0;
    if (!position) position = &start;
    for (int i = 0; i < nreal + nint; ++i) {
        const char* line = lines ? lines[(*position)++] : nullptr;
        std::string text = line ? line : "";
        bool good = line && (i < nreal ? interpretReal(text, &reals[i])
                                       : interpretInteger(text, &integers[i - nreal]));
        if (!good && message) msgfatal(message);
    }
}

extern "C" void kvnGetAndInterpretTextValuesFromCharArray(const char* const* lines, int* position,
                                                          char** texts, int n) {
    int start = 0;
    if (!position) position = &start;
    for (int i = 0; i < n; ++i) {
        int at = (*position)++;
        const char* text = lines && lines[at] ? DecipherIfMarked(lines[at]) : nullptr;
        if (!text) kvn::fatalf("\nUnable to read the text value of line %d.\n", at);
        storeText(&texts[i], withTextGlobal(text), "kvnGetAndInterpretTextValuesFromCharArray");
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
    kvn::copyStringBounded(buffer, value, static_cast<size_t>(size));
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

kvn::LineStatus kvn::readWholeLine(FILE* stream, std::string& line, size_t limit, bool* newline) {
    line.clear();
    if (newline) *newline = false;
    int c = std::getc(stream);
    if (c == EOF) return LineStatus::End;
    bool tooLong = false;
    for (; c != EOF && c != '\n'; c = std::getc(stream)) {
        if (line.size() < limit)
            line += static_cast<char>(c);
        else
            tooLong = true;
    }
    if (newline) *newline = c == '\n';
    return tooLong ? LineStatus::TooLong : LineStatus::Read;
}

std::vector<std::string_view> kvn::whitespaceFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (at < line.size()) {
        while (at < line.size() && space(line[at])) ++at;
        size_t start = at;
        while (at < line.size() && !space(line[at])) ++at;
        if (at > start) fields.push_back(line.substr(start, at - start));
    }
    return fields;
}
