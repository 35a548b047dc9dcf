/*
 * Reads numbers and texts from C streams, or from arrays of lines, into the caller's variables. A
 * value line is read whole, stripped of its line end, put through DecipherIfMarked, and then
 * evaluated as an expression or looked up as a text global; kvn::ValueLines does this while
 * counting lines. Free-format numbers go another way: TokenStream cuts out tokens and toInt or
 * toReal converts them, with no deciphering and no expressions. Deciphered lines share one buffer,
 * so each result has to be used or copied before the next marked line. A byte-order mark has to be
 * skipped before anything else is read from the stream.
 */
#include "params/getvalues.h"

#include "engine/userstop.h"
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
// Handed to DecipherText by address together with the buffer, so the two describe the same block
// and have to be reset together.
int decipherCapacity = 0;
bool decipherCleanupRegistered = false;

// Puts all three variables back to their starting state. Clearing the flag matters: a marked line
// deciphered afterwards starts from a null buffer and registers the cleanup again.
void freeDecipherBuffer(int, void*) {
    std::free(decipherBuffer);
    decipherBuffer = nullptr;
    decipherCapacity = 0;
    decipherCleanupRegistered = false;
}

// True for "\n" and "\r\r\n", false for "" and for a "\r" with no line feed after it, because the
// scan then stops at the terminator.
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
    // With "12\r\n" end is 1 and two characters stay. When the line is empty or all line ends the
    // search gives npos, hence the separate case.
    size_t end = line.find_last_not_of("\r\n");
    line.resize(end == std::string::npos ? 0 : end + 1);
}

void trimLeadingSpaces(char* line) {
    size_t skip = 0;
    while (line[skip] == ' ') ++skip;
    // The two ranges overlap, so memcpy would not do; the extra 1 moves the terminator too. Tabs
    // are not skipped, so a line holding just a tab does not count as blank.
    if (skip) std::memmove(line, line + skip, std::strlen(line + skip) + 1);
}

// No number is written with more characters than this.
constexpr size_t kLongestToken = 1024;

struct Token {
    bool found = false; // false at the end of the file
    bool cut = false;   // longer than any number: not read to its end (it may have none)
    int line = 0;       // the line it starts on
    std::string text;
};

// Free-format numbers, the white-space separated tokens of a stream, with the line each
// starts on.
class TokenStream {
  public:
    explicit TokenStream(FILE* stream) : stream_(stream) {}

    Token next() {
        Token token;
        int c;
        while ((c = std::fgetc(stream_)) != EOF && std::isspace(c))
            if (c == '\n') ++lineBreaks_;
        if (c == EOF) return token;
        token.found = true;
        token.line = lineBreaks_ + 1;
        while (c != EOF && !std::isspace(c)) {
            // A token of exactly 1024 characters is still whole; one more marks it cut, which
            // bounds the read on input without white space. That extra character is consumed, so
            // reading cannot resume cleanly here; toInt and toReal refuse a cut token and their
            // callers stop.
            if (token.text.size() == kLongestToken) {
                token.cut = true;
                return token;
            }
            token.text += static_cast<char>(c);
            c = std::fgetc(stream_);
        }
        // The white space after a token goes back so that a line feed is counted by the next call,
        // and so that a later reader of the stream still finds it.
        if (c != EOF) std::ungetc(c, stream_);
        return token;
    }

  private:
    FILE* stream_;
    int lineBreaks_ = 0;
};

// A whole token as an int: a number in the int range, nothing after it.
bool toInt(const Token& whole, int* value) {
    // A cut token is refused before parsing, since its first 1024 characters, a run of zeros for
    // instance, could pass as a number.
    if (!whole.found || whole.cut) return false;
    const std::string& token = whole.text;
    // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    long long parsed = std::strtoll(token.c_str(), &end, 10);
    // The end has to be the end of the token: "12.5" stops at the point and "0x10" at the x, and
    // both are refused. Base 10 makes "010" ten, not eight.
    if (end != token.c_str() + token.size() || errno == ERANGE) return false;
    if (parsed < INT_MIN || parsed > INT_MAX) return false;
    *value = static_cast<int>(parsed);
    return true;
}

// A whole token as a finite double.
bool toReal(const Token& whole, double* value) {
    if (!whole.found || whole.cut) return false;
    const std::string& token = whole.text;
    char* end = nullptr;
    double parsed = std::strtod(token.c_str(), &end);
    // strtod accepts "inf" and "nan" and turns 1e999 into infinity; the finite test refuses all
    // three. The value is left unchanged on failure.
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

bool refuseNotText() {
    msgerr("\nA value line holds a NUL character: the file is not a text file.\n");
    return false;
}

// A line that is not read is refused with its reason.
kvn::LineStatus refused(kvn::LineStatus status) {
    // The message quotes kValueLine, so this suits just the readers that read with that limit.
    if (status == kvn::LineStatus::TooLong) refuseLongLine(kValueLine);
    if (status == kvn::LineStatus::NotText) refuseNotText();
    return status;
}

// A parameter value line: empty lines are values too. Every line read counts.
kvn::LineStatus readValueLine(FILE* stream, std::string& line, int& lines) {
    kvn::LineStatus status = kvn::readWholeLine(stream, line, kValueLine);
    // The end of the file is no line and is not counted, while a refused line is, so a caller's
    // count points at the line that failed.
    if (status == kvn::LineStatus::End) return status;
    ++lines;
    if (status != kvn::LineStatus::Read) return refused(status);
    trimLineEnd(line);
    return status;
}

// A text value line: a line feed alone (after carriage returns) is the empty text (not in
// the earlier revision); any other line loses its line end and leading spaces, and is
// skipped when nothing is left.
kvn::LineStatus readTextLine(FILE* stream, std::string& line, int& lines) {
    for (;;) {
        bool newline = false;
        kvn::LineStatus status = kvn::readWholeLine(stream, line, kValueLine, &newline);
        if (status == kvn::LineStatus::End) return status;
        ++lines;
        if (status != kvn::LineStatus::Read) return refused(status);
        bool emptyText = newline && !kvnEarlierRevision();
        // The line feed is already gone from the line, so an empty line shows here as "" or as
        // carriage returns alone. A line of spaces does not match and is skipped below.
        if (emptyText && line.find_first_not_of('\r') == std::string::npos) {
            line.clear();
            return status;
        }
        trimLineEnd(line);
        // For a line of spaces the search gives npos and the erase clears the whole line, so the
        // loop goes on to the next one.
        line.erase(0, line.find_first_not_of(' '));
        if (!line.empty()) return status;
    }
}

// The next line that is not blank once its line end and leading spaces are gone.
bool readNonBlank(FILE* stream, std::string& line, size_t limit) {
    for (;;) {
        kvn::LineStatus status = kvn::readLineWithin(stream, line, limit);
        if (status == kvn::LineStatus::TooLong) return refuseLongLine(limit);
        if (status == kvn::LineStatus::NotText) return refuseNotText();
        if (status == kvn::LineStatus::End) return false;
        trimLineEnd(line);
        line.erase(0, line.find_first_not_of(' '));
        if (!line.empty()) return true;
    }
}

bool interpretReal(const std::string& line, double* value) {
    // The mark is looked for in the raw line because the deciphered text no longer shows it, and
    // the evaluator is told which kind it gets. It has to stand at the very start: a value line
    // keeps its leading spaces.
    bool marked = line.compare(0, 3, "@#$") == 0;
    const char* text = DecipherIfMarked(line.c_str());
    return text && kvn::evalGlobalParamExpression(text, value, marked);
}

bool interpretInteger(const std::string& line, int* value) {
    double real = 0.0;
    if (!interpretReal(line, &real)) return false;
    // Truncating before the range test lets 2147483647.9 through as 2147483647 with a 32-bit int.
    // The test is written as a negation so that a NaN, which fails every comparison, is refused
    // too; converting either kind of bad value to int would be undefined.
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
    // Copying before freeing also allows text to point into the slot's old string. The slot has to
    // hold null or a block from malloc, because it is passed to free.
    size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (!copy) memoryerror(reader);
    std::memcpy(copy, text, size);
    std::free(*slot);
    *slot = copy;
}

// fgets, save that a NUL character ends the read as the end of the file does: a text file
// holds none, and a device such as /dev/zero is an endless run of them, each piece blank.
char* readPiece(char* buffer, int size, FILE* stream) {
    int length = 0;
    // The room is tested before the read, so a full buffer costs no byte of the stream: with size
    // 5, "abcdef\n" comes as "abcd" and then "ef\n". A size of 1 reads nothing and returns null.
    for (int c; length + 1 < size && (c = std::getc(stream)) != EOF;) {
        // Characters already gathered are given up and the buffer is left without a terminator,
        // which is why ReadNextLine and its siblings then set buffer[0] themselves.
        if (c == '\0') return nullptr;
        buffer[length++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (length == 0) return nullptr;
    buffer[length] = '\0';
    return buffer;
}

// A line of more than limit characters is read to its end only when asked to.
kvn::LineStatus readLine(FILE* stream, std::string& line, size_t limit, bool toItsEnd,
                         bool* newline) {
    line.clear();
    if (newline) *newline = false;
    int c = std::getc(stream);
    // End means that not one character was left. An empty line is Read with an empty text, and so
    // is a last line without a line feed, with newline false.
    if (c == EOF) return kvn::LineStatus::End;
    bool tooLong = false;
    for (; c != EOF && c != '\n'; c = std::getc(stream)) {
        if (c == '\0') return kvn::LineStatus::NotText;
        if (line.size() < limit) {
            line += static_cast<char>(c);
            continue;
        }
        // The character past the limit has been consumed and the rest of the line is still in the
        // stream, so the caller must not read on as if at a new line. When reading to the end, the
        // line keeps its first limit characters: with limit 3, "abcd" leaves "abc" and TooLong.
        if (!toItsEnd) return kvn::LineStatus::TooLong;
        tooLong = true;
    }
    if (newline) *newline = c == '\n';
    return tooLong ? kvn::LineStatus::TooLong : kvn::LineStatus::Read;
}

// The bytes at the start of a stream, read one at a time as far as the tests ask for them; the
// ones no test takes go back, in the order they came.
class StartBytes {
  public:
    explicit StartBytes(FILE* stream) : stream_(stream) {}
    // ungetc hands back the last byte pushed first, so pushing from the end down restores the
    // order of the file.
    ~StartBytes() {
        for (size_t i = bytes_.size(); i > taken_; --i)
            std::ungetc(static_cast<unsigned char>(bytes_[i - 1]), stream_);
    }
    // A copy would push the same bytes back a second time.
    StartBytes(const StartBytes&) = delete;
    StartBytes& operator=(const StartBytes&) = delete;

    // Takes the bytes when those that follow the ones taken begin with them.
    bool take(std::string_view bytes) {
        // A failed test leaves taken_ alone and keeps the bytes it read, so the next test starts
        // from the same place. The stream is read just when the kept bytes run out, and the first
        // mismatch ends the reading.
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (taken_ + i == bytes_.size() && !readByte()) return false;
            if (bytes_[taken_ + i] != bytes[i]) return false;
        }
        taken_ += bytes.size();
        return true;
    }

  private:
    bool readByte() {
        int c = kvn::getByteOrStop(stream_);
        if (c == EOF) return false;
        bytes_ += static_cast<char>(c);
        return true;
    }

    FILE* stream_;
    std::string bytes_;
    size_t taken_ = 0;
};

} // namespace

int kvn::getByteOrStop(FILE* stream) {
    int c = std::getc(stream);
    // EOF stands both for the end of the file and for a failed read; the error flag tells them
    // apart, and only then is a stop looked for.
    if (c == EOF && std::ferror(stream)) kvnHonourStop();
    return c;
}

kvn::StopAwareReader::int_type kvn::StopAwareReader::underflow() {
    int c = getByteOrStop(file_);
    if (c == EOF) return traits_type::eof();
    character_ = static_cast<char>(c);
    // The get area holds a single character, so nothing is read from the file ahead of what the
    // consumer asks for.
    setg(&character_, &character_, &character_ + 1);
    // to_int_type keeps the byte FF apart from the end-of-file value, which a plain conversion of
    // a signed char would confuse.
    return traits_type::to_int_type(character_);
}

kvn::TextStart kvn::skipByteOrderMark(FILE* stream) {
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    // Its destructor runs at every return below and puts back what no test took, so just the
    // recognised marks are gone from the stream.
    StartBytes start(stream);
    if (start.take("\xFF\xFE") || start.take("\xFE\xFF")) return TextStart::kUtf16;
    if (!start.take(kMark)) return TextStart::kPlain;
    return start.take(kMark) ? TextStart::kSecondMark : TextStart::kMark;
}

std::string kvn::textStartRefusal(TextStart start, std::string_view file) {
    const char* what = nullptr;
    if (start == TextStart::kUtf16)
        what = "is UTF-16 text";
    else if (start == TextStart::kSecondMark)
        what = "begins with a second byte-order mark (EF BB BF after the first one)";
    if (!what) return std::string();
    // A string_view need not end in a NUL character, so its length is passed along with its data.
    return kvn::format("File %.*s %s; save it as UTF-8 (or plain ASCII) text.",
                       static_cast<int>(file.size()), file.data(), what);
}

std::string kvn::refusedTextStart(FILE* stream, std::string_view file) {
    return textStartRefusal(skipByteOrderMark(stream), file);
}

// A zero keepEmpty returns an empty line as ""; a nonzero one skips it. Lines of spaces are
// skipped either way. A line longer than the buffer comes in pieces over several calls, each piece
// losing its leading spaces.
extern "C" char* ReadNextLine(char* buffer, int size, FILE* stream, int keepEmpty) {
    if (size < 1) return nullptr;
    buffer[0] = '\0';
    for (;;) {
        if (!readPiece(buffer, size, stream)) {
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
        if (!readPiece(buffer, size, stream)) {
            buffer[0] = '\0';
            return nullptr;
        }
        // Counts pieces, skipped blank ones included, so it equals the number of lines as long as
        // each line fits the buffer.
        ++*counter;
        trimLineEnd(buffer);
        trimLeadingSpaces(buffer);
        if (buffer[0] != '\0') return buffer;
    }
}

extern "C" char* ReadLineOrBlank(char* buffer, int size, FILE* stream) {
    // Two bytes are the least that hold the single space an empty line is turned into. Leading
    // spaces are kept here, unlike in ReadNextLine.
    if (size < 2) return nullptr;
    if (!readPiece(buffer, size, stream)) {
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

// The texts are stored as they stand: no deciphering and no lookup of globals, and a limit of 126
// characters a line.
extern "C" void GetValues(FILE* stream, char** texts, int n, const char* message) {
    std::string line;
    for (int i = 0; i < n; ++i) {
        if (!readNonBlank(stream, line, kShortLine)) msgfatal(message);
        storeText(&texts[i], line.c_str(), "GetValues");
    }
}

extern "C" int GetAndInterpretValues(FILE* stream, double* reals, int nreal, int* integers,
                                     int nint, const char* message) {
    kvn::ValueLines in(stream);
    for (int i = 0; i < nreal + nint; ++i) {
        // One index runs over both arrays: with two reals, i = 2 fills integers[0]. Values stored
        // before a failure stay stored.
        bool good = i < nreal ? in.real(&reals[i]) : in.integer(&integers[i - nreal]);
        if (!good) {
            if (message) msgfatal(message);
            return 0;
        }
    }
    return 1;
}

extern "C" void GetAndInterpretTextValues(FILE* stream, char** texts, int n, const char* message) {
    kvn::ValueLines in(stream);
    for (int i = 0; i < n; ++i)
        if (!in.text(&texts[i], "GetAndInterpretTextValues")) msgfatal(message);
}

extern "C" void GetAndInterpretValuesFromCharArray(const char* const* lines, int* position,
                                                   double* reals, int nreal, int* integers,
                                                   int nint, const char* message) {
    int start = 0;
    if (!position) position = &start;
    for (int i = 0; i < nreal + nint; ++i) {
        // The position moves on even when the line turns out null or bad, but not when there is no
        // array at all.
        const char* line = lines ? lines[(*position)++] : nullptr;
        std::string text = line ? line : "";
        bool good = line && (i < nreal ? interpretReal(text, &reals[i])
                                       : interpretInteger(text, &integers[i - nreal]));
        // Without a message a bad value is left as it was and the loop goes on, whereas
        // GetAndInterpretValues stops at the first one.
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

// Returns how many integers were stored from the start of the array, so anything below n means
// that the token at that index failed.
extern "C" int ReadIntegerValues(FILE* stream, int n, int* integers) {
    TokenStream tokens(stream);
    for (int i = 0; i < n; ++i) {
        if (!toInt(tokens.next(), &integers[i])) return i;
    }
    return n;
}

extern "C" int ReadRealsAndIntegers(FILE* stream, double* reals, int nreal, int* integers, int nint,
                                    const char* message) {
    kvn::NumberFailure failure;
    if (kvn::readRealsAndIntegers(stream, reals, nreal, integers, nint, &failure)) return 1;
    if (message)
        msgfatal((std::string(message) + "\n" +
                  kvn::describeNumberFailure(failure, nreal, nint, nullptr))
                     .c_str());
    return 0;
}

extern "C" const char* DecipherIfMarked(const char* line) {
    // An unmarked line comes back as the same pointer, so the result lives no longer than the
    // argument does.
    if (!line || std::strncmp(line, "@#$", 3) != 0) return line;
    if (!decipherCleanupRegistered) {
        decipherCleanupRegistered = true;
        KvncallAtEnd(freeDecipherBuffer, nullptr);
    }
    // Two characters are skipped, not three: the '$' of the mark is part of what DecipherText
    // gets. encipheredFault uses the same offset, and the two have to agree.
    char* plain = DecipherText(decipherBuffer, &decipherCapacity, line + 2);
    if (!plain) return nullptr;
    // The pointer is kept so that the next call and the cleanup work on the block last returned.
    decipherBuffer = plain;
    return plain;
}

extern "C" int ReadValueLine(FILE* stream, char* buffer, int size) {
    if (size < 2 || !readPiece(buffer, size, stream)) return 0;
    // A full buffer may hold a cut line, so it is refused, even if the line just fits: with size
    // 5, "ab\n" is read and "abc\n" is not. What is left of a longer line stays in the stream.
    if (static_cast<int>(std::strlen(buffer)) >= size - 1) return 0;
    std::string text = buffer;
    size_t first = text.find_first_not_of(" \t\r\n");
    size_t last = text.find_last_not_of(" \t\r\n");
    // Both ends are trimmed before the mark is looked for, so an indented enciphered value is
    // still recognised here.
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    const char* value = DecipherIfMarked(text.c_str());
    if (!value) return 0;
    // An unmarked value points into text, a separate copy of the line, so source and target do not
    // overlap.
    kvn::copyStringBounded(buffer, value, static_cast<size_t>(size));
    return 1;
}

extern "C" void ReportLongLine(char* line, FILE* stream, const char* replacement) {
    std::fprintf(stream, "%s\n", line);
    // The line's buffer needs room for the replacement and its terminator; nothing here checks it.
    if (replacement) std::strcpy(line, replacement);
}

extern "C" int AppendLineWithLimit(char* destination, const char* source, FILE* stream,
                                   const char* replacement, int limit) {
    // The limit is compared after the text is joined, so it does not guard the buffer: the
    // destination needs room for both texts.
    std::strcat(destination, source);
    int length = static_cast<int>(std::strlen(destination));
    if (length > limit) ReportLongLine(destination, stream, replacement);
    // This is the length before any replacement: 70 and 15 characters with limit 80 return 85,
    // which tells the caller that the line was reported.
    return length;
}

kvn::LineStatus kvn::readWholeLine(FILE* stream, std::string& line, size_t limit, bool* newline) {
    return readLine(stream, line, limit, true, newline);
}

kvn::LineStatus kvn::readLineWithin(FILE* stream, std::string& line, size_t limit) {
    return readLine(stream, line, limit, false, nullptr);
}

// The fields are views into the line's own characters, so they are valid only as long as those
// are.
std::vector<std::string_view> kvn::whitespaceFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (at < line.size()) {
        while (at < line.size() && space(line[at])) ++at;
        size_t start = at;
        while (at < line.size() && !space(line[at])) ++at;
        // White space at the end of the line leaves an empty run, which is not a field: "a b "
        // gives two.
        if (at > start) fields.push_back(line.substr(start, at - start));
    }
    return fields;
}

std::string kvn::shownText(std::string_view text) {
    constexpr size_t kShown = 40;
    std::string shown;
    for (char c : text.substr(0, kShown))
        shown += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    if (text.size() > kShown) shown += "...";
    return shown;
}

bool kvn::readRealsAndIntegers(FILE* stream, double* reals, int nreal, int* integers, int nint,
                               NumberFailure* failure) {
    TokenStream tokens(stream);
    for (int i = 0; i < nreal + nint; ++i) {
        Token token = tokens.next();
        if (i < nreal ? toReal(token, &reals[i]) : toInt(token, &integers[i - nreal])) continue;
        if (failure) {
            failure->index = i;
            // This is 0 for a missing value, whose message names no line.
            failure->line = token.line;
            failure->missing = !token.found;
            failure->text = shownText(token.text);
        }
        return false;
    }
    return true;
}

long kvn::countWords(FILE* stream) {
    long words = 0;
    bool inWord = false;
    // A NUL character ends the count: a text file holds none, and /dev/zero never ends.
    for (int c; (c = std::fgetc(stream)) != EOF && c != '\0';) {
        bool space = std::isspace(c) != 0;
        // A word is counted at its first character, so the last one counts even with no white
        // space after it.
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    return words;
}

std::string kvn::describeNumberFailure(const NumberFailure& failure, int nreal, int nint,
                                       const char* const* names) {
    std::string value = format("Value %d of %d", failure.index + 1, nreal + nint);
    if (names) value += format(" (%s)", names[failure.index]);
    // The index equals the number of values read before the failure: index 2 of 5 gives "Value 3
    // of 5 is missing: the file ends after 2 values."
    if (failure.missing)
        return format("%s is missing: the file ends after %d value%s.", value.c_str(),
                      failure.index, failure.index == 1 ? "" : "s");
    return format("%s, on line %d, is '%s', not a %s.", value.c_str(), failure.line,
                  failure.text.c_str(), failure.index < nreal ? "number" : "whole number");
}

bool kvn::ValueLines::real(double* value) {
    if (!read()) return false;
    return interpretReal(line_, value);
}

bool kvn::ValueLines::integer(int* value) {
    if (!read()) return false;
    return interpretInteger(line_, value);
}

bool kvn::ValueLines::read() {
    before_ = lines_;
    LineStatus status = readValueLine(stream_, line_, lines_);
    // Both flags are set anew by each read. A line too long sets neither, yet the read still
    // fails.
    ended_ = status == LineStatus::End;
    notText_ = status == LineStatus::NotText;
    return status == LineStatus::Read;
}

bool kvn::ValueLines::text(char** slot, const char* reader) {
    before_ = lines_;
    // A text skips blank lines: the file may end after some.
    LineStatus status = readTextLine(stream_, line_, lines_);
    ended_ = status == LineStatus::End;
    notText_ = status == LineStatus::NotText;
    if (status != LineStatus::Read) return false;
    // line_ keeps the line as read, not its plaintext, which lets shownLine and encipheredFault
    // recognise the mark after a failure.
    const char* text = DecipherIfMarked(line_.c_str());
    if (!text) return false;
    storeText(slot, withTextGlobal(text), reader);
    return true;
}

int kvn::ValueLines::linesLeft(bool* nonBlank) {
    int left = 0;
    if (nonBlank) *nonBlank = false;
    // A separate string leaves line_ as it was, so shownLine still describes the last value read.
    // The lines counted here are not added to lines_.
    std::string line;
    for (LineStatus status;
         (status = readWholeLine(stream_, line, kValueLine)) != LineStatus::End;) {
        ++left;
        // A NUL character ends the count: a text file holds none, and /dev/zero never ends.
        bool notText = status == LineStatus::NotText;
        if (nonBlank && (notText || line.find_first_not_of(" \t\r\f\v") != std::string::npos))
            *nonBlank = true;
        if (notText) break;
    }
    return left;
}

std::string kvn::ValueLines::encipheredFault() const {
    // With a NUL character the line is incomplete, so its mark, if it has one, says nothing about
    // the value.
    if (notText_ || line_.compare(0, 3, "@#$") != 0) return {};
    return encipheredValueFault(line_.c_str() + 2);
}

std::string kvn::ValueLines::shownLine() const {
    if (notText_) return "a NUL character";
    // Tested before the text is quoted, so that the enciphered characters stay out of messages.
    if (line_.compare(0, 3, "@#$") == 0) return "an enciphered value";
    if (line_.find_first_not_of(" \t\r") == std::string::npos) return "nothing";
    return "'" + shownText(line_) + "'";
}
