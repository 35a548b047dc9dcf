#include "interp/rtable.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "engine/memoryerror.h"
#include "engine/revision.h"
#include "engine/userstop.h"
#include "interp/getint.h"
#include "interp/memtablestore.h"
#include "interp/rtable0d_in_memory.h"
#include "interp/rtable1d_in_memory.h"
#include "interp/rtablem3d_in_memory.h"
#include "interp/rtablemd_in_memory.h"
#include "interp/rtablend_in_memory.h"
#include "interp/rtablexy_in_memory.h"
#include "params/binarytreerecord.h"
#include "params/checkenvvar.h"
#include "params/getvalues.h"
#include "params/stringutils.h"
#include "params/units.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr size_t kMaxNameLength = 512;
constexpr size_t kHeaderLineLimit = 256;
constexpr int kFormatSearchLines = 10;
constexpr int kFormatSearchLineSize = 2048;
constexpr int kTextLineSize = 2047;

// The most points, curves or values one table may hold: every count read from a file is
// checked against it before anything is sized from it.
constexpr int kMaxCount = 100000000;
// The highest column a unit line of a rows-by-columns table may name.
constexpr int kMaxUnitColumn = 10000;

const char* shown(const char* name) {
    return name ? name : "";
}

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using TableFile = std::unique_ptr<FILE, FileCloser>;

struct HeaderFreer {
    void operator()(TableHeader* header) const { FreeTableHeader(header); }
};
using HeaderRecord = std::unique_ptr<TableHeader, HeaderFreer>;

// ---------------------------------------------------------------------------------------
// Header lines are matched as scanf would match "# Table format: %s", "# %d" and
// "# %s = %s": a blank matches any run of white space, none included.

class Pattern {
  public:
    explicit Pattern(std::string_view text) : text_(text) {}

    Pattern& space() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        return *this;
    }
    Pattern& literal(std::string_view part) {
        if (ok_ && text_.substr(pos_, part.size()) == part)
            pos_ += part.size();
        else
            ok_ = false;
        return *this;
    }
    Pattern& word(std::string* out) {
        space();
        size_t start = pos_;
        while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
        if (ok_ && pos_ > start)
            *out = std::string(text_.substr(start, pos_ - start));
        else
            ok_ = false;
        return *this;
    }
    Pattern& integer(int* out) {
        space();
        if (ok_ && !readInteger(out)) ok_ = false;
        return *this;
    }
    bool ok() const { return ok_; }
    size_t position() const { return pos_; }

    // An optionally signed run of digits in the int range at the current position.
    bool readInteger(int* out) {
        size_t p = pos_;
        bool negative = false;
        if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) negative = text_[p++] == '-';
        size_t digits = p;
        long long value = 0;
        while (p < text_.size() && std::isdigit(static_cast<unsigned char>(text_[p]))) {
            value = value * 10 + (text_[p] - '0');
            if (value > static_cast<long long>(INT_MAX) + 1) return false;
            ++p;
        }
        if (p == digits) return false;
        if (negative) value = -value;
        if (value > INT_MAX || value < INT_MIN) return false;
        *out = static_cast<int>(value);
        pos_ = p;
        return true;
    }

  private:
    std::string_view text_;
    size_t pos_ = 0;
    bool ok_ = true;
};

bool readFormatLine(std::string_view line, int* code) {
    std::string name;
    Pattern p(line);
    p.literal("#").space().literal("Table").space().literal("format:").word(&name);
    if (!p.ok()) return false;
    *code = TableFormatFromName(name.c_str());
    return true;
}

int readCountLine(std::string_view line) {
    int value = -1;
    Pattern p(line);
    p.literal("#").integer(&value);
    return p.ok() ? value : -1;
}

bool contains(std::string_view line, std::string_view part) {
    return line.find(part) != std::string_view::npos;
}

int axesOfCode(int code) {
    switch (code) {
    case KVN_TABLE_0D:
        return 0;
    case KVN_TABLE_T1D:
    case KVN_TABLE_XY:
        return 2;
    case KVN_TABLE_T3D:
        return 3;
    default:
        return code >= 1 && code <= KVN_TABLE_8D ? code + 1 : 1;
    }
}

// The header's unit array with at least slots entries, new ones empty.
void growUnits(TableHeader* header, int slots) {
    if (header->units && header->unitSlots >= slots) return;
    auto** grown = static_cast<char**>(
        std::realloc(header->units, static_cast<size_t>(slots) * sizeof(char*)));
    if (!grown) memoryerror("GetTableHeader");
    for (int i = header->unitSlots; i < slots; ++i) grown[i] = nullptr;
    header->units = grown;
    header->unitSlots = slots;
}

void setUnit(TableHeader* header, int slot, const std::string& unit) {
    growUnits(header, slot + 1);
    ResetNewString(&header->units[slot], unit.c_str());
}

[[noreturn]] void headerFatal(const std::string& message) {
    std::fflush(stdout);
    std::fputs(message.c_str(), stderr);
    terminaterun(1);
}

// The state of one header scan: the number of axes is that of the last format line that
// read, or unset (-1).
struct HeaderScan {
    TableHeader* header = nullptr; // null when only the format is wanted
    bool formatSeen = false;
    int format = KVN_TABLE_UNKNOWN;
    int axes = -1;
    int lineEnds = 0; // so that the data know the line they start on
};

void ignoreUnitOf(const std::string& key) {
    msgprint(stderr, "\nGetTableHeader: '%s' names no axis of the table; its unit is ignored.\n",
             key.c_str());
}

// Whether the key reads as "axis%d_unit" would read it, and the number when it fits an int.
bool axisNumber(const std::string& key, int* axis, bool* fits) {
    if (key.compare(0, 4, "axis") != 0) return false;
    size_t digit = key.size() > 4 && (key[4] == '+' || key[4] == '-') ? 5 : 4;
    if (digit >= key.size() || !std::isdigit(static_cast<unsigned char>(key[digit]))) return false;
    Pattern number(std::string_view(key).substr(4));
    *fits = number.readInteger(axis);
    return true;
}

void applyUnitLine(HeaderScan& scan, std::string_view line) {
    TableHeader* header = scan.header;
    if (scan.axes < 0)
        headerFatal("\nGetTableHeader: error trying to extract unit data with undefined table "
                    "format.\n");
    if (!header->units) growUnits(header, scan.axes + 2);
    std::string key;
    std::string value;
    Pattern p(line);
    p.literal("#").word(&key).space().literal("=").word(&value);
    if (!p.ok()) return;
    bool xy = header->format == KVN_TABLE_XY;
    if (key == "table_unit") {
        if (!xy) setUnit(header, 0, value);
        return;
    }
    int axis = 0;
    bool fits = false;
    if (!axisNumber(key, &axis, &fits)) return;
    if (!fits) {
        ignoreUnitOf(key);
    } else if (xy) {
        if (axis < 1 || axis > kMaxUnitColumn)
            ignoreUnitOf(key);
        else
            setUnit(header, axis - 1, value);
    } else if (axis > scan.axes) {
        headerFatal(kvn::format("\nGetTableHeader: error trying to set axis %d unit on table "
                                "having only %d axes.\n",
                                axis, scan.axes));
    } else if (axis < 0) {
        ignoreUnitOf(key);
    } else {
        setUnit(header, axis, value);
    }
}

void applyHeaderLine(HeaderScan& scan, std::string_view line) {
    if (contains(line, "Table format:")) {
        scan.formatSeen = true;
        int code = KVN_TABLE_UNKNOWN;
        if (readFormatLine(line, &code)) {
            scan.format = code;
            scan.axes = axesOfCode(code);
        } else {
            scan.format = KVN_TABLE_UNKNOWN;
        }
        if (scan.header) scan.header->format = scan.format;
    }
    if (!scan.header) return;
    if (contains(line, "rows")) scan.header->rows = readCountLine(line);
    if (contains(line, "columns")) scan.header->columns = readCountLine(line);
    if (contains(line, "_unit")) applyUnitLine(scan, line);
}

// Reads the run of '#' lines at the current position and pushes back the first character
// after it. Line ends of any kind, and empty lines between header lines, are skipped.
void scanHeader(FILE* stream, HeaderScan& scan) {
    int c = std::fgetc(stream);
    while (c == '#') {
        std::string line(1, '#');
        while ((c = std::fgetc(stream)) != EOF && c != '\n' && c != '\r')
            if (line.size() < kHeaderLineLimit) line += static_cast<char>(c);
        applyHeaderLine(scan, line);
        while (c == '\n' || c == '\r') {
            int after = std::fgetc(stream);
            if (c == '\n' || after != '\n') ++scan.lineEnds;
            c = after;
        }
    }
    if (c != EOF) std::ungetc(c, stream);
}

// ---------------------------------------------------------------------------------------
// Data.

// The data of a table file, word by word or line by line, with the line each comes from.
// A line ends at a line feed, or at a carriage return that no line feed follows. A word is
// never read past the most characters that are kept of it, so a file that never ends (a
// device such as /dev/zero is one endless word) ends the read at once.
class DataText {
  public:
    DataText(FILE* file, int firstLine) : file_(file), line_(firstLine) {}

    // The most characters of a word that are kept.
    static constexpr size_t kLongestWord = 1024;

    struct Word {
        std::string text; // at most kLongestWord characters of it
        int line = 0;
        bool first = false;   // the first word of its line
        bool tooLong = false; // longer than kLongestWord: text holds its start, the rest is unread
    };

    struct Line {
        std::string text;
        int number = 0;
        bool tooLong = false; // holds a word longer than kLongestWord: text ends in it, unread
    };

    // The next run of characters between white space; false at the end of the data.
    bool word(Word& out) {
        int c;
        do {
            c = get();
        } while (c != EOF && std::isspace(c));
        if (c == EOF) return false;
        out.line = lineOf_;
        out.first = lineOf_ != lastWordLine_;
        lastWordLine_ = lineOf_;
        out.text.clear();
        out.tooLong = false;
        while (c != EOF && !std::isspace(c)) {
            if (out.text.size() == kLongestWord) {
                out.tooLong = true;
                break;
            }
            out.text += static_cast<char>(c);
            c = get();
        }
        return true;
    }

    // The next line without its line end; false at the end of the data. Its words are parted
    // by white space and by the separator characters, if any.
    bool line(Line& out, const char* separators = nullptr) {
        out.text.clear();
        out.tooLong = false;
        int c = get();
        if (c == EOF) return false;
        out.number = lineOf_;
        size_t wordLength = 0;
        while (c != EOF && !endedLine_) {
            if (c != '\r') out.text += static_cast<char>(c);
            if (std::isspace(c) || (separators && c != '\0' && std::strchr(separators, c))) {
                wordLength = 0;
            } else if (++wordLength > kLongestWord) {
                out.tooLong = true;
                break;
            }
            c = get();
        }
        return true;
    }

    // Whether the data could not be read to their end (rather than having ended).
    bool broken() const { return std::ferror(file_) != 0; }

  private:
    int get() {
        int c = std::fgetc(file_);
        lineOf_ = line_;
        endedLine_ = false;
        if (c == '\n') {
            endedLine_ = true;
        } else if (c == '\r') {
            int after = std::fgetc(file_);
            if (after != EOF) std::ungetc(after, file_);
            endedLine_ = after != '\n';
        }
        if (endedLine_) ++line_;
        return c;
    }

    FILE* file_;
    int line_;       // the line of the next character
    int lineOf_ = 0; // the line of the character last read
    int lastWordLine_ = 0;
    bool endedLine_ = false;
};

enum class Number { kFinite, kNotFinite, kNotANumber, kTooLong };

// A whole word as a number.
Number readNumber(const std::string& word, double* value) {
    if (word.empty()) return Number::kNotANumber;
    char* end = nullptr;
    double v = std::strtod(word.c_str(), &end);
    if (end != word.c_str() + word.size()) return Number::kNotANumber;
    if (!std::isfinite(v)) return Number::kNotFinite;
    *value = v;
    return Number::kFinite;
}

// The number a word begins with, as "%lf" reads it: "1kW" gives 1. A word that begins with a
// letter is a number only as a whole ("nan" is one, "nano" is none). length, when given,
// receives the number of characters read, 0 when the word begins with no number.
Number numberAtStart(const std::string& word, double* value, size_t* length = nullptr) {
    if (length) *length = 0;
    char* stop = nullptr;
    double v = std::strtod(word.c_str(), &stop);
    size_t read = static_cast<size_t>(stop - word.c_str());
    if (read == 0) return Number::kNotANumber;
    size_t first = word[0] == '+' || word[0] == '-' ? 1 : 0;
    if (read < word.size() && first < word.size() &&
        std::isalpha(static_cast<unsigned char>(word[first])))
        return Number::kNotANumber;
    if (length) *length = read;
    if (!std::isfinite(v)) return Number::kNotFinite;
    *value = v;
    return Number::kFinite;
}

// A word of the data as a number. A word too long to keep whole is never read in part.
Number readNumber(const DataText::Word& word, double* value) {
    return word.tooLong ? Number::kTooLong : readNumber(word.text, value);
}

// A whole word as an int.
bool readWholeNumber(const std::string& word, int* value) {
    if (word.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(word.c_str(), &end, 10);
    if (end != word.c_str() + word.size() || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    *value = static_cast<int>(v);
    return true;
}

// The reader's message for a line of its file that it cannot take.
void refuseLine(const char* reader, const char* file, int line, const char* what) {
    msgprint(stderr, "\n%s: line %d of file %s %s.\n", reader, line, shown(file), what);
}

constexpr const char* kWordNotANumber = "holds a word that is not a number";
constexpr const char* kNotFinite = "holds a value that is not finite";
// Said where a line after a table's data is refused as a possible value: the words that read
// as numbers begin no note.
constexpr const char* kHowANoteBegins = "a note begins with '#' or with a letter, but not with "
                                        "the word nan, inf or infinity (in any case)";
// Said where a line before a table's data is refused: the header is the only text there.
constexpr const char* kHowALineAboveTheDataBegins = "a line above a table's data begins with '#'";

// Said of a line after a table's data that a word which begins like a number and is none
// makes no note.
std::string notANumberAfterTheData() {
    return kvn::format("%s but begins like one after the table's data; %s", kWordNotANumber,
                       kHowANoteBegins);
}

void refuseLongWord(const char* reader, const char* file, int line) {
    refuseLine(reader, file, line,
               kvn::format("holds a word of more than %d characters",
                           static_cast<int>(DataText::kLongestWord))
                   .c_str());
}

void refuseWord(const char* reader, const char* file, const DataText::Word& word, Number kind) {
    if (kind == Number::kTooLong)
        refuseLongWord(reader, file, word.line);
    else
        refuseLine(reader, file, word.line,
                   kind == Number::kNotFinite ? kNotFinite : kWordNotANumber);
}

void refuseLeftOver(const char* reader, const char* file, int line) {
    refuseLine(reader, file, line, "holds values beyond the counts of its table");
}

// A table is never shorter than its file: a file that could not be read to its end fails.
bool readToTheEnd(const DataText& text, const char* reader, const char* file) {
    if (!text.broken()) return true;
    // A read that a stop interrupted is no fault of the file's.
    kvnHonourStop();
    msgprint(stderr, "\n%s: file %s could not be read to its end.\n", reader, shown(file));
    return false;
}

// The words of a line between blanks and tabs, each a finite number; false after the reader's
// message when one is not.
bool numbersOfLine(const std::string& line, int number, const char* reader, const char* file,
                   std::vector<double>& values) {
    values.clear();
    size_t pos = 0;
    for (;;) {
        pos = line.find_first_not_of(" \t\f\v", pos);
        if (pos == std::string::npos) return true;
        size_t end = line.find_first_of(" \t\f\v", pos);
        if (end == std::string::npos) end = line.size();
        DataText::Word word{line.substr(pos, end - pos), number};
        double v = 0.0;
        Number kind = readNumber(word, &v);
        if (kind != Number::kFinite) {
            refuseWord(reader, file, word, kind);
            return false;
        }
        values.push_back(v);
        pos = end;
    }
}

bool blankLine(const std::string& line) {
    return line.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

// The code point a word begins with as UTF-8, and its length in bytes: 0 when the word is
// empty or does not begin with a well-formed sequence.
struct CodePoint {
    char32_t value = 0;
    size_t length = 0;
};

CodePoint firstCodePoint(std::string_view word) {
    if (word.empty()) return {};
    auto byte = [&](size_t i) { return static_cast<unsigned char>(word[i]); };
    unsigned char lead = byte(0);
    size_t length = lead < 0x80             ? 1
                    : (lead & 0xE0) == 0xC0 ? 2
                    : (lead & 0xF0) == 0xE0 ? 3
                    : (lead & 0xF8) == 0xF0 ? 4
                                            : 0;
    if (length == 0 || word.size() < length) return {};
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {};
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // An overlong form is no character.
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kLeast[length] || value > 0x10FFFF) return {};
    return {value, length};
}

// Every dash and minus that text copied from a document or a spreadsheet puts for '-'.
bool standsForMinus(char32_t c) {
    return (c >= 0x2010 && c <= 0x2015) || c == 0x2212 || c == 0xFE58 || c == 0xFE63 || c == 0xFF0D;
}

// Every space, zero-width space and byte-order mark that such text puts for a space.
bool standsForSpace(char32_t c) {
    return c == 0x00A0 || (c >= 0x2000 && c <= 0x200B) || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == 0xFEFF;
}

// A decimal digit of any script (general category Nd of Unicode 15, whose digits come in
// blocks of ten from a zero; fullwidth digits among them) or a vulgar fraction.
bool standsForDigit(char32_t c) {
    static constexpr char32_t kZeros[] = {
        0x0030,  0x0660,  0x06F0,  0x07C0,  0x0966,  0x09E6,  0x0A66,  0x0AE6,  0x0B66,  0x0BE6,
        0x0C66,  0x0CE6,  0x0D66,  0x0DE6,  0x0E50,  0x0ED0,  0x0F20,  0x1040,  0x1090,  0x17E0,
        0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,
        0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066,
        0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0,
        0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x11F50, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8,
        0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E4F0, 0x1E950, 0x1FBF0};
    for (char32_t zero : kZeros)
        if (c >= zero && c - zero < 10) return true;
    return (c >= 0x00BC && c <= 0x00BE) || (c >= 0x2150 && c <= 0x215F) || c == 0x2189;
}

// The word from its first code point that is not set aside (a malformed byte never is).
template <typename SetAside>
std::string_view withoutLeading(std::string_view word, SetAside aside) {
    for (CodePoint c = firstCodePoint(word); c.length > 0 && aside(c.value);
         c = firstCodePoint(word))
        word.remove_prefix(c.length);
    return word;
}

// What is set aside where a number would begin: the spaces above and double or single quotes.
bool setAsideBeforeANumber(char32_t c) {
    return standsForSpace(c) || c == '"' || c == '\'';
}

// Whether a word begins as "%lf" starts to read a number, with a sign, a point or a digit,
// once every leading character that text copied from a document or a spreadsheet puts for a
// sign, a space or a digit is read as such and leading double or single quotes are set aside.
bool beginsLikeANumber(std::string_view word) {
    CodePoint c = firstCodePoint(withoutLeading(word, setAsideBeforeANumber));
    if (c.length == 0) return false;
    return c.value == '+' || c.value == '-' || c.value == '.' || standsForMinus(c.value) ||
           standsForDigit(c.value);
}

// Whether a word is nothing but what stands for spaces: where a value must stand, that value
// is left out.
bool onlySpaces(std::string_view word) {
    return !word.empty() && withoutLeading(word, standsForSpace).empty();
}

// Whether a word counts as data where it stands: it reads as a number, or it begins like one
// and so is a number mistyped ("0,000", "11s", "1,031", "4.1km/h", "–5", "５", a quoted
// number). It is never read as the number it begins.
bool countsAsData(const DataText::Word& word) {
    double v = 0.0;
    if (readNumber(word, &v) != Number::kNotANumber) return true;
    return beginsLikeANumber(word.text);
}

// Whether a word that is not a number, where a y or a count must stand, is that value
// mistyped or left out rather than the start of a note.
bool mistypedValue(const DataText::Word& word) {
    return countsAsData(word) || onlySpaces(word.text);
}

// The word as text copied from a document or a spreadsheet means it, in the characters "%lf"
// reads: the leading characters set aside, every dash and minus above as '-', every space as a
// space, every other digit or fraction as a digit and a comma between digits as a point.
std::string asMeant(std::string_view word) {
    std::string meant;
    for (word = withoutLeading(word, setAsideBeforeANumber); !word.empty();) {
        CodePoint c = firstCodePoint(word);
        size_t length = std::max<size_t>(c.length, 1); // a malformed byte stays as it is
        bool afterDigit = !meant.empty() && std::isdigit(static_cast<unsigned char>(meant.back()));
        if (c.value == ',' && afterDigit && standsForDigit(firstCodePoint(word.substr(1)).value))
            meant += '.';
        else if (c.length <= 1)
            meant += word[0];
        else if (standsForMinus(c.value))
            meant += '-';
        else if (standsForSpace(c.value))
            meant += ' ';
        else if (standsForDigit(c.value))
            meant += '1';
        else
            meant += word.substr(0, length);
        word.remove_prefix(length);
    }
    return meant;
}

// Whether a word, read as it is meant, begins with a longer number than the read characters
// "%lf" takes from it: a number behind a typographic minus, a dash, a space, a quote or another
// script's digit ("−3.5", "３.5", "½"), or carried on by such a digit, a decimal comma or a
// typographic minus in its exponent ("1½", "3,5", "1e−3"). Such a word is never read as the
// number it begins; one that its ASCII form reads as far hides nothing ("3.5" before a
// no-break space and a unit, "–––" as "---").
bool hidesANumber(const std::string& word, size_t read) {
    double v = 0.0;
    size_t meant = 0;
    numberAtStart(asMeant(word), &v, &meant);
    return meant > read;
}

// The number a line begins with, as "%lf" reads it: "1 kW" and "1kW" give 1. A first word
// that hides a number (hidden) begins with none.
Number leadingNumber(const std::string& line, double* value, bool* hidden) {
    *hidden = false;
    size_t start = line.find_first_not_of(" \t\f\v");
    if (start == std::string::npos) return Number::kNotANumber;
    size_t end = line.find_first_of(" \t\f\v", start);
    std::string word = line.substr(start, end == std::string::npos ? end : end - start);
    double v = 0.0;
    size_t read = 0;
    Number kind = numberAtStart(word, &v, &read);
    *hidden = hidesANumber(word, read);
    if (*hidden) return Number::kNotANumber;
    if (kind == Number::kFinite) *value = v;
    return kind;
}

// The data end at a word that is not a number (the stop). They resume where two words that
// count as data stand one after the other from a resume position: the stop itself (the
// callers refuse one that counts as data where a y or a count belongs, so it stands where an
// x or a block would begin), the first word after the stop on its line unless that line is a
// note, and the first word of every later line. A line that the stop begins, and that does not
// count as data, is a note whatever it holds, and so is a line the caller found to be one
// (noteLine: "20 degC ambient"). A word that counts as data followed by one that does not is
// a note ("2019-05-01, driver A", "1) warm tyres", "12V auxiliary battery off"). Data resuming
// would be data left out of the table: they fail the read with the reader's message naming
// the line of the stop and the line they resume on, or, where the stop begins them ("- 20
// degC", "2019-05-01 14:30"), the stop's line as one after the table's data that is not
// written as a note; so does a resume position that reads as a value that is not finite, and
// a word too long to keep, wherever it stands. A stop before any of the table's data
// (beforeData) is on a line above them, which only the header may be: the message names the
// line they begin on and how such a line is written.
bool nothingResumes(DataText& text, const char* reader, const char* file,
                    const DataText::Word& stop, bool beforeData, bool noteLine = false) {
    bool pending = countsAsData(stop);
    bool wordAfterStop = !noteLine && !(stop.first && !pending);
    int resumeLine = 0; // of the resume position that pending began at; 0 for the stop
    DataText::Word word;
    while (text.word(word)) {
        double v = 0.0;
        Number kind = readNumber(word, &v);
        if (kind == Number::kTooLong) {
            refuseWord(reader, file, word, kind);
            return false;
        }
        bool resumePosition = word.line == stop.line ? wordAfterStop : word.first;
        wordAfterStop = false;
        if (resumePosition && kind == Number::kNotFinite) {
            refuseWord(reader, file, word, kind);
            return false;
        }
        bool data = countsAsData(word);
        if (pending && data) {
            std::string what;
            if (beforeData)
                what = kvn::format("%s, and numbers follow it on line %d; %s", kWordNotANumber,
                                   resumeLine > 0 ? resumeLine : word.line,
                                   kHowALineAboveTheDataBegins);
            else if (resumeLine > 0)
                what = kvn::format("%s, and numbers follow it on line %d", kWordNotANumber,
                                   resumeLine);
            else
                what = notANumberAfterTheData();
            refuseLine(reader, file, stop.line, what.c_str());
            return false;
        }
        pending = resumePosition && data;
        if (pending) resumeLine = word.line;
    }
    return true;
}

// The reader's message for a count out of range, naming the line that holds it.
void refuseCount(const char* reader, const char* file, int line, const std::string& what,
                 double count, const char* must) {
    msgprint(stderr, "\n%s: line %d of file %s holds %s, %g; %s from 0 to %d.\n", reader, line,
             shown(file), what.c_str(), count, must, kMaxCount);
}

// The reader's message for a count that takes its table past the most a table holds.
void refuseCountTotal(const char* reader, const char* file, int line, const std::string& what,
                      int count, const char* items) {
    msgprint(stderr,
             "\n%s: line %d of file %s holds %s, %d: with it the table would hold more "
             "than %d %s.\n",
             reader, line, shown(file), what.c_str(), count, kMaxCount, items);
}

[[noreturn]] void refuseTotal(const char* reader, const char* file) {
    msgprint(stderr, "\n%s: file %s holds more than %d values.\n", reader, shown(file), kMaxCount);
    terminaterun(1);
}

// The counts of a curve file ("T1D", "T3D") are reals truncated towards zero. After a count
// that was not a whole number the data may be out of place (a curve of 2.5 points read as 2
// leaves a pair that the next curve takes as its start), so every failure of the read after
// it names that count.
class CurveCounts {
  public:
    CurveCounts(const char* reader, const char* file) : reader_(reader), file_(file) {}

    // The count that value gives; a whole part out of range ends the run.
    int read(double value, const std::string& what, int line) {
        double whole = std::trunc(value);
        if (!(whole >= 0.0 && whole <= kMaxCount)) {
            refuseCount(reader_, file_, line, what, value, "its whole part must be");
            endTheRun();
        }
        if (whole != value && truncatedLine_ == 0) {
            truncatedLine_ = line;
            truncated_ = value;
        }
        return static_cast<int>(whole);
    }

    // Adds a count to the total of its kind (items), which must stay within the most a table
    // holds.
    void add(size_t* total, int count, const std::string& what, int line, const char* items) {
        *total += static_cast<size_t>(count);
        if (*total > static_cast<size_t>(kMaxCount)) {
            refuseCountTotal(reader_, file_, line, what, count, items);
            endTheRun();
        }
    }

    // After the message of a failure of the read: the count that may have put the data out
    // of place, if one did.
    void explainFailure() const {
        if (truncatedLine_ == 0) return;
        msgprint(stderr,
                 "\n%s: line %d of file %s holds the count %g, read as %d: the data after it may "
                 "be out of place.\n",
                 reader_, truncatedLine_, shown(file_), truncated_,
                 static_cast<int>(std::trunc(truncated_)));
    }

  private:
    [[noreturn]] void endTheRun() const {
        explainFailure();
        terminaterun(1);
    }

    const char* reader_;
    const char* file_;
    int truncatedLine_ = 0; // of the first count that was not a whole number
    double truncated_ = 0.0;
};

// Converts the values of a table, slot by slot, from the header's units to the caller's.
// Every slot is tried, so that each unit that does not convert is reported.
class Conversion {
  public:
    Conversion(const TableHeader* header, const char* const* wanted)
        : header_(header), wanted_(wanted) {}

    void slot(int slot, double* data, size_t n, const char* label) {
        if (!wanted_ || !header_->units || slot >= header_->unitSlots || !header_->units[slot])
            return;
        if (ConvertTableData(header_->units[slot], wanted_[slot], data, static_cast<int>(n),
                             label) == -1)
            converted_ = false;
    }

    // Data left in the file's units would be wrong by the factor of every unit that did not
    // convert: false after the reader's message then.
    bool done(const char* reader, const char* file) const {
        if (!converted_)
            msgprint(stderr,
                     "\n%s: the data of file %s cannot be converted into the units asked for.\n",
                     reader, shown(file));
        return converted_;
    }

  private:
    const TableHeader* header_;
    const char* const* wanted_;
    bool converted_ = true;
};

// The values of a "0D" table: the number each non-blank line begins with, up to the first line
// that begins with none; false after the reader's message when a value is not finite, a line
// after that first one begins with a number or hides one, or that first one hides one and so
// is no note.
bool readValueList(DataText& text, const char* name, std::vector<double>& values) {
    bool good = true;
    int stopLine = 0;
    bool stopHidesANumber = false;
    kvn::allocating("rtable0du", [&] {
        DataText::Line line;
        while (good && text.line(line)) {
            if (line.tooLong) {
                refuseLongWord("rtable0du", name, line.number);
                good = false;
                break;
            }
            if (blankLine(line.text)) continue;
            double v = 0.0;
            bool hidden = false;
            Number kind = leadingNumber(line.text, &v, &hidden);
            int number = line.number;
            if (stopLine > 0) {
                if (kind == Number::kNotANumber && !hidden) continue;
                refuseLine("rtable0du", name, stopLine,
                           kvn::format("does not begin with a number, and numbers follow it on "
                                       "line %d",
                                       number)
                               .c_str());
                good = false;
            } else if (kind == Number::kNotANumber) {
                stopLine = number;
                stopHidesANumber = hidden;
            } else if (kind == Number::kNotFinite) {
                refuseLine("rtable0du", name, number, kNotFinite);
                good = false;
            } else {
                if (values.size() >= static_cast<size_t>(kMaxCount)) refuseTotal("rtable0du", name);
                values.push_back(v);
            }
        }
    });
    if (!good || !readToTheEnd(text, "rtable0du", name)) return false;
    if (stopHidesANumber) {
        refuseLine("rtable0du", name, stopLine, notANumberAfterTheData().c_str());
        return false;
    }
    return true;
}

// The x y pairs of a "1D" table, numbers one after the other up to the first word that is not
// a number; false after the reader's message when a value is not finite or too long to read,
// the data resume after that word, or the last x has no y. The word that stops the data right
// after an x is a y mistyped or left out when it counts as data ("11 0,000") or is nothing but
// spaces (a lone non-breaking space), and otherwise, when the x begins its line and the word is
// on that line ("20 degC ambient" after the last pair), makes that line a note.
bool readPairs(DataText& text, const char* name, std::vector<double>& xs, std::vector<double>& ys) {
    bool good = true;
    bool half = false;
    DataText::Word x;
    kvn::allocating("rtable1du", [&] {
        DataText::Word word;
        double xValue = 0.0;
        while (text.word(word)) {
            double v = 0.0;
            Number kind = readNumber(word, &v);
            if (kind == Number::kNotANumber) {
                if (half && mistypedValue(word)) {
                    refuseWord("rtable1du", name, word, kind);
                    good = false;
                    return;
                }
                bool noteLine = half && x.first && x.line == word.line;
                if (noteLine) half = false;
                good = nothingResumes(text, "rtable1du", name, word, xs.empty(), noteLine);
                return;
            }
            if (kind != Number::kFinite) {
                refuseWord("rtable1du", name, word, kind);
                good = false;
                return;
            }
            if (half) {
                xs.push_back(xValue);
                ys.push_back(v);
            } else {
                if (xs.size() >= static_cast<size_t>(kMaxCount)) refuseTotal("rtable1du", name);
                xValue = v;
                x = word;
            }
            half = !half;
        }
    });
    if (!good || !readToTheEnd(text, "rtable1du", name)) return false;
    if (half) {
        refuseLine("rtable1du", name, x.line, "ends the table with an x without its y");
        return false;
    }
    return true;
}

HeaderRecord newHeader() {
    return HeaderRecord(CreateTableHeader());
}

// Reads the header; the data start on the line it returns.
int readHeader(FILE* stream, TableHeader* header) {
    HeaderScan scan;
    scan.header = header;
    scanHeader(stream, scan);
    return scan.lineEnds + 1;
}

bool endOfFileFirst(FILE* stream) {
    int c = std::fgetc(stream);
    if (c == EOF) return true;
    std::ungetc(c, stream);
    return false;
}

enum class Opening { kOpened, kMissing, kEmpty };

// Opens a table that must not be empty and reads its header; an empty file is reported.
Opening openNonEmpty(const char* name, TableFile& file, TableHeader* header, int* firstLine) {
    file.reset(OpenTableFile(name, "r"));
    if (!file) return Opening::kMissing;
    if (endOfFileFirst(file.get())) {
        msgprint(stderr, "\nFile %s is empty?!\n", shown(name));
        return Opening::kEmpty;
    }
    *firstLine = readHeader(file.get(), header);
    return Opening::kOpened;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Files, formats and headers.

extern "C" FILE* OpenTableFile(const char* name, const char* mode) {
    if (!name) return nullptr;
    if (std::strlen(name) > kMaxNameLength) {
        msgprint(stderr, "\nFilename '%s' is too long\n(exceeds %d characters).\n", name,
                 static_cast<int>(kMaxNameLength));
        return nullptr;
    }
    std::string path = name;
    for (char& c : path)
        if (c == '\\') c = '/';
    char* expanded = nullptr;
    checkenvvar(path.c_str(), &expanded);
    FILE* file = std::fopen(expanded ? expanded : path.c_str(), mode);
    std::free(expanded);
    if (!file) {
        // An open that a stop interrupted (of a FIFO, say) is no fault of the file's.
        kvnHonourStop();
        return nullptr;
    }
    // A folder opens as a stream that reads as empty.
    struct stat status {};
    if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        msgprint(stderr, "\nFile %s is a folder, not a table file.\n", name);
        return nullptr;
    }
    if (mode[0] != 'r') return file;
    std::string refusal = kvn::refusedTextStart(file, name);
    if (!refusal.empty()) {
        std::fclose(file);
        msgprint(stderr, "\n%s\n", refusal.c_str());
        terminaterun(1);
    }
    return file;
}

extern "C" int TableFormatFromName(const char* word) {
    struct Name {
        const char* text;
        int code;
    };
    static const Name kNames[] = {{"1D", 0},
                                  {"2D", 1},
                                  {"3D", 2},
                                  {"4D", 3},
                                  {"5D", 4},
                                  {"6D", 5},
                                  {"7D", 6},
                                  {"8D", 7},
                                  {"T1D", KVN_TABLE_T1D},
                                  {"XY", KVN_TABLE_XY},
                                  {"0D", KVN_TABLE_0D},
                                  {"T3D", KVN_TABLE_T3D},
                                  {"MULTILINES", KVN_TABLE_MULTILINES}};
    if (!word) return KVN_TABLE_UNKNOWN;
    for (const auto& name : kNames) {
        // The earlier revision has no text-line tables.
        if (name.code == KVN_TABLE_MULTILINES && kvnEarlierRevision()) continue;
        if (std::strncmp(word, name.text, std::strlen(name.text)) == 0) return name.code;
    }
    return KVN_TABLE_UNKNOWN;
}

extern "C" int GetTableFormatFromDim(const int* dimension) {
    int d = *dimension;
    return d >= 1 && d <= 8 ? d - 1 : KVN_TABLE_UNKNOWN;
}

extern "C" int GetTableFormatAxes(const TableHeader* header) {
    return axesOfCode(header->format);
}

extern "C" void ReadTableFormat(FILE* stream, int* format) {
    HeaderScan scan;
    scanHeader(stream, scan);
    if (format && scan.formatSeen) *format = scan.format;
}

extern "C" TableHeader* CreateTableHeader(void) {
    auto* header = static_cast<TableHeader*>(std::calloc(1, sizeof(TableHeader)));
    if (!header) {
        msgprint(stderr, "Memory allocation failed.\n");
        terminaterun(1);
    }
    header->format = KVN_TABLE_UNKNOWN;
    header->rows = -1;
    header->columns = -1;
    return header;
}

extern "C" void FreeTableHeader(TableHeader* header) {
    if (!header) return;
    for (int i = 0; i < header->unitSlots; ++i) std::free(header->units[i]);
    std::free(header->units);
    std::free(header);
}

extern "C" void GetTableHeader(FILE* stream, TableHeader* header) {
    readHeader(stream, header);
}

extern "C" int GetTableFormat(const char* name) {
    int format = KVN_TABLE_MISSING;
    if (TableFile file{OpenTableFile(name, "r")}) {
        format = KVN_TABLE_UNKNOWN;
        ReadTableFormat(file.get(), &format);
        if (format == KVN_TABLE_UNKNOWN) {
            std::rewind(file.get());
            // The start was judged at the opening.
            kvn::skipByteOrderMark(file.get());
            std::vector<char> line(kFormatSearchLineSize);
            for (int i = 0; i < kFormatSearchLines; ++i) {
                if (!std::fgets(line.data(), kFormatSearchLineSize, file.get())) break;
                if (std::strstr(line.data(), "Type of RSM:")) {
                    format = KVN_TABLE_RSM;
                    break;
                }
            }
        }
    }
    if (format == KVN_TABLE_UNKNOWN || format == KVN_TABLE_MISSING) {
        int dimension = 0;
        if (rtablemd_exists(name))
            format = KVN_TABLE_T1D;
        else if (rtablem3d_exists(name))
            format = KVN_TABLE_T3D;
        else if (rtable0d_exists(name))
            format = KVN_TABLE_0D;
        else if (rtablexy_exists(name))
            format = KVN_TABLE_XY;
        else if (rtablend_exists(name, &dimension))
            format = GetTableFormatFromDim(&dimension);
    }
    if (format == KVN_TABLE_MISSING)
        msgprint(stderr, "\nImpossible to open file %s.\n", shown(name));
    return format;
}

extern "C" int ConvertTableData(const char* fromUnit, const char* toUnit, double* data, int n,
                                const char* label) {
    if (!fromUnit || !toUnit || std::strcmp(fromUnit, toUnit) == 0 ||
        std::strcmp(fromUnit, "null") == 0 || std::strcmp(toUnit, "null") == 0)
        return 0;
    double factor = 1.0;
    double offset = 0.0;
    if (GetConvFactUnitToUnit(fromUnit, toUnit, &factor, &offset) != 1) {
        std::fflush(stdout);
        if (label)
            std::fprintf(stderr, "Unable to convert %s data from '%s' to '%s'\n", label, fromUnit,
                         toUnit);
        else
            std::fprintf(stderr, "Unable to convert data from '%s' to '%s'\n", fromUnit, toUnit);
        return -1;
    }
    if (factor == 1.0 && offset == 0.0) return 0;
    for (int i = 0; i < n; ++i) data[i] = factor * data[i] + offset;
    if (label)
        std::fprintf(stdout, "Converted %s data from '%s' to '%s'\n", label, fromUnit, toUnit);
    else
        std::fprintf(stdout, "Converted data from '%s' to '%s'\n", fromUnit, toUnit);
    return 1;
}

// ---------------------------------------------------------------------------------------
// Readers.

extern "C" void rtable0du(const char* name, int* count, double** values, const char* const* units) {
    *count = -1;
    *values = nullptr;
    HeaderRecord header = newHeader();
    TableFile file{OpenTableFile(name, "r")};
    if (!file) {
        if (rtable0d_from_memory(name, count, values) >= 0) return;
        msgprint(stderr, "\nImpossible to open file %s!\n", shown(name));
        *count = -1;
        return;
    }
    DataText text(file.get(), readHeader(file.get(), header.get()));
    std::vector<double> read;
    if (!readValueList(text, name, read)) return;
    file.reset();
    Conversion conversion(header.get(), units);
    conversion.slot(0, read.data(), read.size(), nullptr);
    if (!conversion.done("rtable0du", name)) return;
    *values = kvn::heapCopy(read, "rtable0du");
    *count = static_cast<int>(read.size());
}

extern "C" void rtable0d(const char* name, int* count, double** values) {
    rtable0du(name, count, values, nullptr);
}

extern "C" void rtable1du(const char* name, int* n, double** x, double** y,
                          const char* const* units) {
    *n = -1;
    *x = nullptr;
    *y = nullptr;
    HeaderRecord header = newHeader();
    TableFile file;
    int firstLine = 1;
    Opening opening = openNonEmpty(name, file, header.get(), &firstLine);
    if (opening == Opening::kMissing) {
        if (rtable1d_from_memory(name, n, x, y) >= 0) return;
        msgprint(stderr, "\nImpossible to open file %s!\n", shown(name));
        *n = -1;
        return;
    }
    if (opening == Opening::kEmpty) return;
    if (header->columns > 0 && header->columns != 2) {
        msgprint(stderr, "\nFile %s contains more than 2 columns\n", shown(name));
        return;
    }
    DataText text(file.get(), firstLine);
    std::vector<double> xs, ys;
    if (!readPairs(text, name, xs, ys)) return;
    if (xs.empty()) {
        msgprint(stderr, "\nFile %s contains no data\n", shown(name));
        return;
    }
    file.reset();
    msgout("\nNumber of x-y pairs read from file %s : %d\n\n", shown(name),
           static_cast<int>(xs.size()));
    Conversion conversion(header.get(), units);
    conversion.slot(1, xs.data(), xs.size(), "axis");
    conversion.slot(0, ys.data(), ys.size(), "table");
    if (!conversion.done("rtable1du", name)) return;
    *x = kvn::heapCopy(xs, "rtable1du");
    *y = kvn::heapCopy(ys, "rtable1du");
    *n = static_cast<int>(xs.size());
}

extern "C" void rtable1d(const char* name, int* n, double** x, double** y) {
    rtable1du(name, n, x, y, nullptr);
}

namespace {

enum class GridRead { kRead, kFailed };

// Reads n finite numbers; false, after the reader's message when a word is to blame, when
// they are not all there. lastLine is the line of the last word read.
bool readNumbers(DataText& text, const char* name, std::vector<double>& out, size_t n,
                 int* lastLine) {
    for (size_t i = 0; i < n; ++i) {
        DataText::Word word;
        if (!text.word(word)) return false;
        double v = 0.0;
        Number kind = readNumber(word, &v);
        if (kind != Number::kFinite) {
            refuseWord("rtablendu", name, word, kind);
            return false;
        }
        *lastLine = word.line;
        out.push_back(v);
    }
    return true;
}

// Values after the announced counts mean counts that do not fit the data: read as they
// stand, every row would be shifted. The counts fix the data, so only what directly follows
// them is looked at: a word that counts as data on the line of the last value is values
// beyond the counts (a row running on past them), and on a later line one that stands alone
// on its line or is followed by another that counts as data ("5", "5 6,5", "2019-05-01",
// "14:30", "---") is refused too, as values or as a note not written as one; anything else is
// a note, and ends the data whatever follows it ("20 degC ambient"), save that no word of it
// may be longer than the readers keep.
bool nothingBeyondTheCounts(DataText& text, const char* name, int lastLine) {
    DataText::Word after;
    if (!text.word(after)) return true;
    double v = 0.0;
    Number kind = readNumber(after, &v);
    if (kind == Number::kTooLong || kind == Number::kNotFinite) {
        refuseWord("rtablendu", name, after, kind);
        return false;
    }
    DataText::Word word;
    if (countsAsData(after)) {
        if (after.line == lastLine) {
            refuseLeftOver("rtablendu", name, after.line);
            return false;
        }
        bool more = text.word(word);
        if (more && word.tooLong) {
            refuseWord("rtablendu", name, word, Number::kTooLong);
            return false;
        }
        if (!more || word.line != after.line || countsAsData(word)) {
            refuseLine("rtablendu", name, after.line,
                       kvn::format("holds a word that begins like a number after the table's "
                                   "data, the values its counts announce; %s",
                                   kHowANoteBegins)
                           .c_str());
            return false;
        }
    }
    while (text.word(word)) {
        if (word.tooLong) {
            refuseWord("rtablendu", name, word, Number::kTooLong);
            return false;
        }
    }
    return true;
}

// The grid of a file of more than one axis, once the header is read.
GridRead readGrid(DataText& text, const char* name, int d, std::vector<int>& counts,
                  std::vector<double>& axes, std::vector<double>& values) {
    counts.assign(static_cast<size_t>(d), 0);
    std::vector<int> countLines(static_cast<size_t>(d), 0);
    for (int k = 0; k < d; ++k) {
        DataText::Word word;
        if (!text.word(word) || word.tooLong || !readWholeNumber(word.text, &counts[k])) {
            if (word.tooLong)
                refuseWord("rtablendu", name, word, Number::kTooLong);
            else if (!word.text.empty())
                refuseLine("rtablendu", name, word.line,
                           "holds a count that is not a whole number");
            msgprint(stderr, "Cannot read file %s.\n", shown(name));
            return GridRead::kFailed;
        }
        countLines[k] = word.line;
    }
    size_t axisValues = 0;
    size_t tableValues = 1;
    for (int k = 0; k < d; ++k) {
        std::string what = kvn::format("the number of points of axis %d", k + 1);
        if (counts[k] < 0 || counts[k] > kMaxCount) {
            refuseCount("rtablendu", name, countLines[k], what, counts[k],
                        "it must be a whole number");
            terminaterun(1);
        }
        axisValues += static_cast<size_t>(counts[k]);
        tableValues *= static_cast<size_t>(counts[k]);
        if (axisValues > static_cast<size_t>(kMaxCount) ||
            tableValues > static_cast<size_t>(kMaxCount)) {
            refuseCountTotal("rtablendu", name, countLines[k], what, counts[k], "values");
            terminaterun(1);
        }
    }
    int lastLine = countLines[d - 1];
    if (!readNumbers(text, name, axes, axisValues, &lastLine)) {
        msgprint(stderr, "Cannot read x values from file %s.\n", shown(name));
        return GridRead::kFailed;
    }
    if (!readNumbers(text, name, values, tableValues, &lastLine)) {
        msgprint(stderr, "Cannot read u values from file %s.\n", shown(name));
        return GridRead::kFailed;
    }
    if (!nothingBeyondTheCounts(text, name, lastLine)) return GridRead::kFailed;
    return readToTheEnd(text, "rtablendu", name) ? GridRead::kRead : GridRead::kFailed;
}

} // namespace

extern "C" int rtablendu(const char* name, int* dimension, int** points, double** axes,
                         double** values, char** units) {
    *points = nullptr;
    *axes = nullptr;
    *values = nullptr;
    HeaderRecord header = newHeader();
    TableFile file{OpenTableFile(name, "r")};
    if (!file) {
        if (rtablend_from_memory(name, dimension, points, axes, values, units) >= 0) return 1;
        msgprint(stderr, "Impossible to open file %s.", shown(name));
        return 0;
    }
    const int firstLine = readHeader(file.get(), header.get());
    int d = *dimension;
    bool hasFormat = header->format != KVN_TABLE_UNKNOWN;
    int fileAxes = GetTableFormatAxes(header.get());
    if (d >= 1 && hasFormat && fileAxes != d) {
        msgprint(stderr, "Table dimension does not correspond to input value (%d and %d).\n",
                 fileAxes, d);
        return 0;
    }
    if (d < 1) {
        // A value list has no axis to build a grid on.
        if (!hasFormat || fileAxes < 1) {
            msgprint(stderr, "Unable to detect the dimension of the table.\n");
            return 0;
        }
        d = fileAxes;
        *dimension = d;
    }
    if (d == 1) {
        file.reset();
        int n = -1;
        double* x = nullptr;
        double* y = nullptr;
        rtable1du(name, &n, &x, &y, units);
        if (!x) return 0;
        auto* count = static_cast<int*>(std::malloc(sizeof(int)));
        if (!count) {
            std::free(x);
            std::free(y);
            msgprint(stderr, "Memory allocation failed.\n");
            return 0;
        }
        *count = n;
        *points = count;
        *axes = x;
        *values = y;
        return 1;
    }
    std::vector<int> counts;
    std::vector<double> axisValues, tableValues;
    GridRead read = GridRead::kFailed;
    try {
        DataText text(file.get(), firstLine);
        read = readGrid(text, name, d, counts, axisValues, tableValues);
    } catch (const std::bad_alloc&) {
        msgprint(stderr, "Memory allocation failed.\n");
        return 0;
    }
    if (read == GridRead::kFailed) return 0;
    file.reset();
    std::string summary = kvn::format("\nNumber of points read from file %s : ", shown(name));
    for (int k = 0; k < d; ++k) summary += kvn::format(k + 1 < d ? "%d x " : "%d\n", counts[k]);
    msgout("%s", summary.c_str());
    size_t start = 0;
    Conversion conversion(header.get(), units);
    for (int k = 0; k < d; ++k) {
        std::string label = kvn::format("axis %d", k + 1);
        conversion.slot(k + 1, axisValues.data() + start, static_cast<size_t>(counts[k]),
                        label.c_str());
        start += static_cast<size_t>(counts[k]);
    }
    conversion.slot(0, tableValues.data(), tableValues.size(), "table");
    if (!conversion.done("rtablendu", name)) return 0;
    *points = kvn::heapCopy(counts, "rtablendu");
    *axes = kvn::heapCopy(axisValues, "rtablendu");
    *values = kvn::heapCopy(tableValues, "rtablendu");
    return 1;
}

namespace {

// Reads a grid of d axes and hands out the axes after the first as copies of their own.
int readGridWithCopies(const char* name, int d, int** counts, double** axes, double** values,
                       double** copies[], char** units, const char* who) {
    int dimension = d;
    int* points = nullptr;
    if (!rtablendu(name, &dimension, &points, axes, values, units)) return 0;
    size_t start = static_cast<size_t>(points[0]);
    for (int k = 1; k < d; ++k) {
        *copies[k - 1] = kvn::heapCopy(*axes + start, static_cast<size_t>(points[k]), who);
        start += static_cast<size_t>(points[k]);
    }
    *counts = points;
    return 1;
}

} // namespace

extern "C" int rtable2du(const char* name, int* nx, int* ny, double** x, double** y, double** z,
                         char** units) {
    *nx = -1;
    *ny = -1;
    *x = *y = *z = nullptr;
    int* points = nullptr;
    double** copies[] = {y};
    if (!readGridWithCopies(name, 2, &points, x, z, copies, units, "rtable2du")) return 0;
    *nx = points[0];
    *ny = points[1];
    std::free(points);
    return 1;
}

extern "C" int rtable2d(const char* name, int* nx, int* ny, double** x, double** y, double** z) {
    return rtable2du(name, nx, ny, x, y, z, nullptr);
}

extern "C" int rtable3du(const char* name, int* nx, int* ny, int* nz, double** x, double** y,
                         double** z, double** values, char** units) {
    *nx = -1;
    *ny = -1;
    *nz = -1;
    *x = *y = *z = *values = nullptr;
    int* points = nullptr;
    double** copies[] = {y, z};
    if (!readGridWithCopies(name, 3, &points, x, values, copies, units, "rtable3du")) return 0;
    *nx = points[0];
    *ny = points[1];
    *nz = points[2];
    std::free(points);
    return 1;
}

extern "C" int rtable3d(const char* name, int* nx, int* ny, int* nz, double** x, double** y,
                        double** z, double** values) {
    return rtable3du(name, nx, ny, nz, x, y, z, values, nullptr);
}

namespace {

enum class PairRead { kRead, kEnd, kHalf, kText, kNote, kRefused };

// Two words of a curve file read as two finite numbers.
struct Pair {
    DataText::Word first, second;
    double a = 0.0, b = 0.0;
};

// Two finite numbers: kEnd when the data end before the first, kHalf when they end after it,
// kRefused after the reader's message on a word that is not one. Where a block begins
// (blockStart), kText when the first word is not a number, and kNote when the first begins its
// line and the word after it on that line does not count as data ("20 degC ambient"; "100 9,5"
// is a count mistyped, a lone non-breaking space one left out).
PairRead readPairOf(DataText& text, const char* reader, const char* name, Pair& pair,
                    bool blockStart = false) {
    if (!text.word(pair.first)) return PairRead::kEnd;
    Number kind = readNumber(pair.first, &pair.a);
    if (kind == Number::kNotANumber && blockStart) return PairRead::kText;
    if (kind != Number::kFinite) {
        refuseWord(reader, name, pair.first, kind);
        return PairRead::kRefused;
    }
    if (!text.word(pair.second)) return PairRead::kHalf;
    kind = readNumber(pair.second, &pair.b);
    if (kind == Number::kNotANumber && blockStart && pair.first.first &&
        pair.second.line == pair.first.line && !mistypedValue(pair.second))
        return PairRead::kNote;
    if (kind != Number::kFinite) {
        refuseWord(reader, name, pair.second, kind);
        return PairRead::kRefused;
    }
    return PairRead::kRead;
}

// The blocks of a curve file end at the end of the data, at a word that is not a number where
// a block would begin, or at a note line there; false (after the reader's message) on anything
// else, or when the data resume after the stop. firstBlock: no block was read before.
bool blocksEnd(PairRead read, DataText& text, const char* reader, const char* name,
               const Pair& pair, bool firstBlock) {
    if (read == PairRead::kText) return nothingResumes(text, reader, name, pair.first, firstBlock);
    if (read == PairRead::kNote)
        return nothingResumes(text, reader, name, pair.second, firstBlock, true);
    if (read == PairRead::kHalf) refuseLeftOver(reader, name, pair.first.line);
    return read == PairRead::kEnd;
}

// Reads the x-value pairs of one curve; false (after a message) when the file ends first or
// holds something else.
bool readCurve(DataText& text, const char* reader, const char* name, int curve, int points,
               std::vector<double>& x, std::vector<double>& values) {
    for (int i = 0; i < points; ++i) {
        Pair pair;
        PairRead read = readPairOf(text, reader, name, pair);
        if (read == PairRead::kRefused) return false;
        if (read != PairRead::kRead) {
            msgprint(stderr, "\nFile %s: curve %d has only %d of its %d points.\n", shown(name),
                     curve, i, points);
            return false;
        }
        x.push_back(pair.a);
        values.push_back(pair.b);
    }
    return true;
}

} // namespace

extern "C" int rtablet1du(const char* name, int** pointsPerCurve, double** x, double** curveValues,
                          double** values, const char* const* units) {
    *pointsPerCurve = nullptr;
    *x = *curveValues = *values = nullptr;
    HeaderRecord header = newHeader();
    TableFile file;
    int firstLine = 1;
    Opening opening = openNonEmpty(name, file, header.get(), &firstLine);
    if (opening == Opening::kMissing) {
        int curves = rtablemd_from_memory(name, pointsPerCurve, x, curveValues, values, nullptr);
        if (curves >= 0) return curves;
        msgprint(stderr, "\nImpossible to open file %s!\n", shown(name));
        return -1;
    }
    if (opening == Opening::kEmpty) return -1;
    DataText text(file.get(), firstLine);
    std::vector<int> counts;
    std::vector<double> xs, curveVs, vs;
    CurveCounts announced("rtablet1du", name);
    bool complete = true;
    kvn::allocating("rtablet1du", [&] {
        size_t total = 0;
        while (complete) {
            Pair block;
            PairRead start = readPairOf(text, "rtablet1du", name, block, true);
            if (start != PairRead::kRead) {
                complete = blocksEnd(start, text, "rtablet1du", name, block, counts.empty());
                break;
            }
            int curve = static_cast<int>(counts.size()) + 1;
            std::string what = kvn::format("the number of points of curve %d", curve);
            int points = announced.read(block.b, what, block.second.line);
            announced.add(&total, points, what, block.second.line, "points");
            counts.push_back(points);
            curveVs.push_back(block.a);
            complete = readCurve(text, "rtablet1du", name, curve, points, xs, vs);
        }
    });
    if (!complete) announced.explainFailure();
    if (!complete || !readToTheEnd(text, "rtablet1du", name)) return -1;
    file.reset();
    Conversion conversion(header.get(), units);
    conversion.slot(1, xs.data(), xs.size(), "X axis");
    conversion.slot(2, curveVs.data(), curveVs.size(), "Y axis");
    conversion.slot(0, vs.data(), vs.size(), "table");
    if (!conversion.done("rtablet1du", name)) return -1;
    *pointsPerCurve = kvn::heapCopy(counts, "rtablet1du");
    *x = kvn::heapCopy(xs, "rtablet1du");
    *curveValues = kvn::heapCopy(curveVs, "rtablet1du");
    *values = kvn::heapCopy(vs, "rtablet1du");
    return static_cast<int>(counts.size());
}

extern "C" int rtablet3du(const char* name, int* groups, int** pointsPerCurve, int** curvesPerGroup,
                          double** x, double** y, double** z, double** values,
                          const char* const* units) {
    *groups = -1;
    *pointsPerCurve = *curvesPerGroup = nullptr;
    *x = *y = *z = *values = nullptr;
    HeaderRecord header = newHeader();
    TableFile file;
    int firstLine = 1;
    Opening opening = openNonEmpty(name, file, header.get(), &firstLine);
    if (opening == Opening::kMissing) {
        int curves = rtablem3d_from_memory(name, groups, pointsPerCurve, curvesPerGroup, x, y, z,
                                           values, nullptr);
        if (curves >= 0) return curves;
        msgprint(stderr, "\nImpossible to open file %s!\n", shown(name));
        *groups = -1;
        return -1;
    }
    if (opening == Opening::kEmpty) return -1;
    DataText text(file.get(), firstLine);
    std::vector<int> points, curves;
    std::vector<double> xs, ys, zs, vs;
    CurveCounts announced("rtablet3du", name);
    bool complete = true;
    kvn::allocating("rtablet3du", [&] {
        size_t total = 0;
        size_t totalCurves = 0;
        while (complete) {
            Pair block;
            PairRead start = readPairOf(text, "rtablet3du", name, block, true);
            if (start != PairRead::kRead) {
                complete = blocksEnd(start, text, "rtablet3du", name, block, curves.empty());
                break;
            }
            int group = static_cast<int>(curves.size()) + 1;
            std::string what = kvn::format("the number of curves of group %d", group);
            int groupCurves = announced.read(block.b, what, block.second.line);
            announced.add(&totalCurves, groupCurves, what, block.second.line, "curves");
            curves.push_back(groupCurves);
            zs.push_back(block.a);
            for (int c = 0; complete && c < groupCurves; ++c) {
                int curve = static_cast<int>(points.size()) + 1;
                Pair curveStart;
                PairRead curveRead = readPairOf(text, "rtablet3du", name, curveStart);
                if (curveRead != PairRead::kRead) {
                    if (curveRead != PairRead::kRefused)
                        msgprint(stderr, "\nFile %s: group %d has only %d of its %d curves.\n",
                                 shown(name), group, c, groupCurves);
                    complete = false;
                    break;
                }
                std::string curveWhat = kvn::format("the number of points of curve %d", curve);
                int n = announced.read(curveStart.b, curveWhat, curveStart.second.line);
                announced.add(&total, n, curveWhat, curveStart.second.line, "points");
                points.push_back(n);
                ys.push_back(curveStart.a);
                complete = readCurve(text, "rtablet3du", name, curve, n, xs, vs);
            }
        }
    });
    if (!complete) announced.explainFailure();
    if (!complete || !readToTheEnd(text, "rtablet3du", name)) return -1;
    file.reset();
    msgout("\nNumber of points read from file %s :\n", shown(name));
    msgout("%5d x points\n%5d y points\n%5d z points\n\n", static_cast<int>(xs.size()),
           static_cast<int>(points.size()), static_cast<int>(curves.size()));
    Conversion conversion(header.get(), units);
    conversion.slot(1, xs.data(), xs.size(), "X axis");
    conversion.slot(2, ys.data(), ys.size(), "Y axis");
    conversion.slot(3, zs.data(), zs.size(), "Z axis");
    conversion.slot(0, vs.data(), vs.size(), "table");
    if (!conversion.done("rtablet3du", name)) return -1;
    *pointsPerCurve = kvn::heapCopy(points, "rtablet3du");
    *curvesPerGroup = kvn::heapCopy(curves, "rtablet3du");
    *x = kvn::heapCopy(xs, "rtablet3du");
    *y = kvn::heapCopy(ys, "rtablet3du");
    *z = kvn::heapCopy(zs, "rtablet3du");
    *values = kvn::heapCopy(vs, "rtablet3du");
    *groups = static_cast<int>(curves.size());
    return static_cast<int>(points.size());
}

namespace {

// The numbers of one row: separators and tabs part them like blanks, and every word must be
// a finite number.
bool readRow(std::string line, int number, const char* separators, const char* name,
             std::vector<double>& row) {
    for (char& c : line)
        if (c == '\t' || (separators && c != '\0' && std::strchr(separators, c))) c = ' ';
    return numbersOfLine(line, number, "rtablexyu", name, row);
}

bool nonBlankTextLine(const std::string& line) {
    return line.find_first_not_of(" \r") != std::string::npos;
}

} // namespace

extern "C" int rtablexyu(const char* name, int* rows, int* columns, double** values,
                         const char* separators, char** units) {
    *rows = -1;
    *columns = -1;
    *values = nullptr;
    HeaderRecord header = newHeader();
    TableFile file{OpenTableFile(name, "r")};
    if (!file) {
        if (rtablexy_from_memory(name, rows, columns, values, units) >= 0) return 1;
        msgprint(stderr, "Impossible to open file %s.", shown(name));
        *rows = -1;
        *columns = -1;
        return 0;
    }
    DataText text(file.get(), readHeader(file.get(), header.get()));
    std::vector<std::vector<double>> table;
    size_t widest = 0;
    size_t cells = 0;
    try {
        DataText::Line line;
        while (text.line(line, separators)) {
            if (line.tooLong) {
                refuseLongWord("rtablexyu", name, line.number);
                return 0;
            }
            if (!nonBlankTextLine(line.text)) continue;
            table.emplace_back();
            if (!readRow(line.text, line.number, separators, name, table.back())) return 0;
            widest = std::max(widest, table.back().size());
            cells += table.back().size();
            if (cells > static_cast<size_t>(kMaxCount)) refuseTotal("rtablexyu", name);
        }
    } catch (const std::bad_alloc&) {
        msgprint(stderr, "Memory allocation error.");
        return 0;
    }
    if (!readToTheEnd(text, "rtablexyu", name)) return 0;
    for (size_t r = 0; r < table.size(); ++r) {
        if (table[r].size() < widest) {
            msgprint(stderr, "\nFile %s: row %d has %d values where the widest row has %d.\n",
                     shown(name), static_cast<int>(r + 1), static_cast<int>(table[r].size()),
                     static_cast<int>(widest));
            return 0;
        }
    }
    if (table.size() * widest > static_cast<size_t>(kMaxCount)) refuseTotal("rtablexyu", name);
    int nRows = static_cast<int>(table.size());
    int nColumns = static_cast<int>(widest);
    std::vector<double> byColumn;
    try {
        byColumn.resize(table.size() * widest);
    } catch (const std::bad_alloc&) {
        msgprint(stderr, "Memory allocation error.");
        return 0;
    }
    for (size_t r = 0; r < table.size(); ++r)
        for (size_t c = 0; c < widest; ++c) byColumn[c * table.size() + r] = table[r][c];
    file.reset();
    msgout("\nNumber of points read from file %s :\n", shown(name));
    msgout("%d points on %d rows and %d columns.\n", nRows * nColumns, nRows, nColumns);
    Conversion conversion(header.get(), units);
    for (int c = 0; c < nColumns; ++c) {
        std::string label = kvn::format("column %d", c + 1);
        conversion.slot(c, byColumn.data() + static_cast<size_t>(c) * nRows,
                        static_cast<size_t>(nRows), label.c_str());
    }
    if (!conversion.done("rtablexyu", name)) return 0;
    *values = kvn::heapCopy(byColumn, "rtablexyu");
    *rows = nRows;
    *columns = nColumns;
    return 1;
}

extern "C" char** rtable_multi_line(const char* name, int* count, const int* skip) {
    *count = -1;
    TableFile file{OpenTableFile(name, "r")};
    if (!file) {
        char** lines = rtable_multi_line_from_memory(name, count, skip);
        if (lines) return lines;
        msgprint(stderr, "Impossible to open file '%s'.", shown(name));
        *count = -1;
        return nullptr;
    }
    bool skipComments = skip && *skip;
    std::vector<std::string> kept;
    kvn::allocating("rtable_multi_line", [&] {
        std::vector<char> piece(kTextLineSize);
        while (ReadNextNonBlankLine(piece.data(), kTextLineSize, file.get())) {
            if (skipComments && piece[0] == '#') continue;
            kept.emplace_back(piece.data());
        }
    });
    // The line reader stops at a NUL character as at the end of the file; a stream that
    // stopped short of its end stopped at one.
    bool notText = !std::feof(file.get()) && !std::ferror(file.get());
    file.reset();
    if (notText) {
        msgprint(stderr, "The file '%s' holds a NUL character: it is not a text file.",
                 shown(name));
        *count = -1;
        return nullptr;
    }
    if (kept.empty()) {
        msgprint(stderr, "The file '%s' is empty.", shown(name));
        *count = 0;
        return nullptr;
    }
    std::vector<char*> texts;
    kvn::allocating("rtable_multi_line", [&] {
        for (auto& line : kept) texts.push_back(line.data());
    });
    return CopyStringList(texts.data(), static_cast<int>(texts.size()), count, 0);
}

extern "C" int ApplyTableExpressions(const int* dimension, const int* points, double* axes,
                                     double* values, const char* const* preExpressions,
                                     const char* postExpression, const char* const* names) {
    int d = *dimension;
    size_t start = 0;
    for (int a = 0; a < d; ++a) {
        int index = expinit(preExpressions[a], 1, names + a);
        if (index >= 0) {
            for (int i = 0; i < points[a]; ++i) {
                double v = axes[start + i];
                axes[start + i] = EvaluateExpression(index, &v);
            }
            expfree(&index);
        } else {
            msgprint(stderr, "Please check the input data:\n");
            msgprint(stderr, "The pre-expression is '%s' for axis %d.\n", shown(preExpressions[a]),
                     a + 1);
            msgprint(stderr, "It is associated with variable name '%s'", shown(names[a]));
        }
        start += static_cast<size_t>(points[a]);
    }
    int index = expinit(postExpression, d + 1, names);
    if (index < 0) {
        msgprint(stderr, "Please check the post-expression string.\n");
        return 0;
    }
    size_t total = 1;
    for (int a = 0; a < d; ++a) total *= static_cast<size_t>(points[a]);
    std::vector<double> point;
    kvn::allocating("ApplyTableExpressions", [&] { point.resize(static_cast<size_t>(d) + 1); });
    for (size_t flat = 0; flat < total; ++flat) {
        size_t rest = flat;
        size_t axisStart = 0;
        for (int a = 0; a < d; ++a) {
            auto count = static_cast<size_t>(points[a]);
            point[a] = axes[axisStart + rest % count];
            rest /= count;
            axisStart += count;
        }
        point[d] = values[flat];
        values[flat] = EvaluateExpression(index, point.data());
    }
    expfree(&index);
    return 1;
}
