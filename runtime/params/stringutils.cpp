/*
 * Offers C-style string helpers in three groups that differ in who owns the memory. Functions
 * taking a slot work on a malloc'd string and put a newly allocated one in its place; functions
 * taking a plain char pointer edit the text where it stands and never lengthen it; functions
 * taking a buffer write into storage of the caller, who must provide enough room unless a size is
 * passed. The search and compare functions only read. Positions are 0-based byte indices, and
 * slice ends are inclusive.
 */
#include "params/stringutils.h"

#include "engine/dmessage.h"
#include "engine/memoryerror.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Parts of a split text are read into fixed-size buffers by their users.
constexpr size_t kMaxSplitPart = 1047;

// Uses malloc because the strings are later passed to free or realloc. A view carries no
// terminator, so one is added.
char* heapCopy(std::string_view text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

char* heapCopyOrFail(std::string_view text, const char* who) {
    char* copy = heapCopy(text);
    if (!copy) memoryerror(who);
    return copy;
}

// Hands a new content to the slot, releasing the old one.
void replaceContent(char** slot, std::string_view text, const char* who) {
    // The copy is made before the old string is released, so the text may be a view of that old
    // string.
    char* copy = heapCopyOrFail(text, who);
    std::free(*slot);
    *slot = copy;
}

// A blank is the space character alone; tabs and line ends count only for isWhiteSpace.
bool isBlank(char c) {
    return c == ' ';
}

bool isWhiteSpace(char c) {
    // The cast matters for bytes above 127: a negative char is not a valid argument of isspace.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string upperCase(const char* text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

} // namespace

// Treats the slot as uninitialised: its old pointer is neither read nor freed, so a string it owns
// must be released beforehand. ResetNewString is the variant that frees it. When the allocation
// fails the slot keeps its old value.
extern "C" int CopyString(char** slot, const char* source) {
    if (!slot) {
        msgerr("CopyString error : destination string is NULL.\n");
        return 0;
    }
    if (!source) {
        *slot = nullptr;
        return 1;
    }
    char* copy = heapCopy(source);
    if (!copy) {
        msgerr("CopyString error : unable to allocate memory.\n");
        return 0;
    }
    *slot = copy;
    return 1;
}

extern "C" void ResetNewString(char** slot, const char* source) {
    if (!slot) return;
    // Copied before the free, so the source may point into the slot's current string. A null
    // source leaves a null slot.
    char* copy = source ? heapCopyOrFail(source, "ResetNewString") : nullptr;
    std::free(*slot);
    *slot = copy;
}

extern "C" void AppendString(char** slot, const char* source) {
    if (!slot || !source) return;
    if (!*slot) {
        *slot = heapCopyOrFail(source, "AppendString");
        return;
    }
    size_t have = std::strlen(*slot);
    size_t add = std::strlen(source);
    // realloc may move the string, so other pointers into it are invalid afterwards and the source
    // must not be part of it.
    char* grown = static_cast<char*>(std::realloc(*slot, have + add + 1));
    if (!grown) memoryerror("AppendString");
    // The extra byte brings the source's terminator along.
    std::memcpy(grown + have, source, add + 1);
    *slot = grown;
}

// Replaces the characters from start to end inclusive: on "abcdef" the slice 1 to 2 with "X" gives
// "aXdef". An end of start - 1 denotes an empty slice and makes this an insertion, and a start
// equal to the length appends.
extern "C" void ReplaceSlice(char** slot, int start, int end, const char* replacement) {
    if (!slot || !*slot) return;
    std::string_view text(*slot);
    int length = static_cast<int>(text.size());
    if (start < 0 || start > length || end < start - 1) return;
    if (end >= length) end = length - 1;
    std::string result(text.substr(0, static_cast<size_t>(start)));
    result += replacement ? replacement : "";
    result += text.substr(static_cast<size_t>(end + 1));
    replaceContent(slot, result, "ReplaceSlice");
}

// Replaces the first occurrence only; the search is not repeated on the new text, so a replacement
// that contains the part does no harm.
extern "C" int ReplaceSubstring(char** slot, const char* part, const char* replacement) {
    if (!slot || !*slot || !part) return 0;
    const char* found = std::strstr(*slot, part);
    if (!found) return 0;
    std::string_view text(*slot);
    size_t at = static_cast<size_t>(found - *slot);
    std::string result(text.substr(0, at));
    result += replacement ? replacement : "";
    result += text.substr(at + std::strlen(part));
    replaceContent(slot, result, "ReplaceSubstring");
    return 1;
}

extern "C" int ExpandLeadingEnvVar(char** slot) {
    if (!slot || !*slot) return 0;
    std::string_view text(*slot);
    size_t mark = text.find_first_of("$%");
    if (mark == std::string_view::npos) return 0;
    // The name runs from the mark to the next slash or backslash, or to the end. With HOME set to
    // /u, "$HOME/lib" becomes "/u/lib"; an unset variable leaves the text unchanged.
    size_t separator = text.find_first_of("/\\", mark + 1);
    if (separator == std::string_view::npos) separator = text.size();
    std::string name(text.substr(mark + 1, separator - mark - 1));
    const char* value = std::getenv(name.c_str());
    if (!value) return 0;
    std::string result(value);
    result += text.substr(separator);
    replaceContent(slot, result, "ExpandLeadingEnvVar");
    return 1;
}

// Every character of separators cuts on its own, and empty parts are kept: "a,,b" cut at "," gives
// "a", "" and "b", and an empty text gives one empty part.
extern "C" char** SplitString(const char* text, const char* separators, int* count) {
    if (count) *count = 0;
    if (!text) return nullptr;
    std::string_view rest(text);
    std::string_view cuts(separators ? separators : "");
    std::vector<std::string_view> parts;
    for (;;) {
        // Without separators the whole text is a single part.
        size_t at = cuts.empty() ? std::string_view::npos : rest.find_first_of(cuts);
        std::string_view part = rest.substr(0, at);
        // Checked while the parts are still views, so this return has no allocated list to release
        // and leaves the count at 0.
        if (part.size() > kMaxSplitPart) {
            msgerr("SplitString error : a part of '%s' exceeds %d characters.\n", text,
                   static_cast<int>(kMaxSplitPart));
            return nullptr;
        }
        parts.push_back(part);
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + 1);
    }
    // The list has no closing null entry, so its length is known only through count, and
    // FreeStringList must be given that count.
    char** list = static_cast<char**>(std::malloc(parts.size() * sizeof(char*)));
    if (!list) memoryerror("SplitString");
    for (size_t i = 0; i < parts.size(); ++i) list[i] = heapCopyOrFail(parts[i], "SplitString");
    if (count) *count = static_cast<int>(parts.size());
    return list;
}

// A negative count means that the list ends with a null entry. With a given count, null entries
// are allowed anywhere, since free accepts them.
extern "C" void FreeStringList(int count, char*** list) {
    if (!list) return;
    if (*list) {
        for (int i = 0; count < 0 || i < count; ++i) {
            if (count < 0 && !(*list)[i]) break;
            std::free((*list)[i]);
        }
        std::free(*list);
    }
    *list = nullptr;
}

extern "C" void DuplicateStringArray(char*** slot, char* const* list, int count) {
    if (!slot) return;
    *slot = nullptr;
    if (!list) return;
    // Two sizes are kept because a list closed by a null needs one entry more than it has strings:
    // three strings give 3 copies and 4 entries.
    int copies = count;
    int entries = count;
    if (count < 0) {
        copies = 0;
        while (list[copies]) ++copies;
        entries = copies + 1;
    }
    if (entries == 0) return;
    // calloc leaves null in the closing entry and wherever the source has a null, so the loop
    // fills only the strings.
    char** array = static_cast<char**>(std::calloc(static_cast<size_t>(entries), sizeof(char*)));
    if (!array) memoryerror("DuplicateStringArray");
    for (int i = 0; i < copies; ++i)
        if (list[i]) array[i] = heapCopyOrFail(list[i], "DuplicateStringArray");
    *slot = array;
}

extern "C" int FindStringInList(const char* text, char* const* list, int n) {
    if (!text || !list) return -1;
    for (int i = 0; i < n; ++i)
        if (list[i] && std::strcmp(list[i], text) == 0) return i;
    return -1;
}

// Tells whether the readable entries hold one common number. Null entries are skipped, a list
// without any number gives 0, and text that does not start with a number gives 0 at once. Text
// after the number is ignored, so "5" and "5.0 mm" agree.
extern "C" int AllSameNumber(char* const* list, int n) {
    if (!list) return 0;
    bool haveFirst = false;
    double first = 0.0;
    for (int i = 0; i < n; ++i) {
        if (!list[i]) continue;
        double value;
        if (std::sscanf(list[i], "%lf", &value) != 1) return 0;
        if (!haveFirst) {
            first = value;
            haveFirst = true;
        } else if (!(value == first)) {
            return 0;
        }
    }
    return haveFirst ? 1 : 0;
}

// Removes every trailing line-end character, so "ab\r\n" becomes "ab".
extern "C" void StripNewline(char* text) {
    if (!text) return;
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n')) --length;
    text[length] = '\0';
}

extern "C" int CountLeadingBlanks(const char* text) {
    if (!text) return -1;
    int count = 0;
    while (isBlank(text[count])) ++count;
    return count;
}

extern "C" void StripLeadingBlanks(char* text) {
    if (!text) return;
    // Without leading blanks the count is 0, which DeleteChars ignores.
    DeleteChars(text, CountLeadingBlanks(text));
}

extern "C" void StripTrailingBlanks(char* text) {
    if (!text) return;
    size_t length = std::strlen(text);
    while (length > 0 && isBlank(text[length - 1])) --length;
    text[length] = '\0';
}

extern "C" void RemoveBlanks(char* text) {
    if (!text) return;
    // The write position never overtakes the read position, so the text can be packed in place.
    char* out = text;
    for (const char* in = text; *in; ++in)
        if (!isBlank(*in)) *out++ = *in;
    *out = '\0';
}

// Skips the blanks before the word, the word and the blanks after it: "  set x 1" becomes "x 1".
// Text of a single word becomes empty.
extern "C" void RemoveFirstWord(char* text) {
    if (!text) return;
    int skip = 0;
    while (isBlank(text[skip])) ++skip;
    while (text[skip] && !isBlank(text[skip])) ++skip;
    while (isBlank(text[skip])) ++skip;
    DeleteChars(text, skip);
}

// The end is cut in place, but the start is only skipped, so the result can point into the middle
// of the text. Keep the original pointer for releasing the memory.
extern "C" char* TrimWhiteSpace(char* text) {
    if (!text) return nullptr;
    size_t length = std::strlen(text);
    while (length > 0 && isWhiteSpace(text[length - 1])) --length;
    text[length] = '\0';
    while (isWhiteSpace(*text)) ++text;
    return text;
}

extern "C" void DeleteChars(char* text, int n) {
    if (!text || n < 1 || !*text) return;
    size_t length = std::strlen(text);
    size_t cut = static_cast<size_t>(n);
    if (cut >= length) {
        text[0] = '\0';
        return;
    }
    // The ranges overlap, which memmove allows and memcpy does not; the extra byte moves the
    // terminator.
    std::memmove(text, text + cut, length - cut + 1);
}

extern "C" int ReplaceChar(char* text, char from, char to) {
    if (!text) return 0;
    int count = 0;
    for (char* c = text; *c; ++c) {
        if (*c == from) {
            *c = to;
            ++count;
        }
    }
    return count;
}

extern "C" int StripExtension(char* path) {
    if (!path) return -1;
    // Dots in directory names must not count, so the search starts after the last slash.
    char* base = std::strrchr(path, '/');
    base = base ? base + 1 : path;
    char* dot = std::strrchr(base, '.');
    // A leading dot names a hidden file, not an extension.
    if (!dot || dot == base) return -1;
    // The length excludes the dot: "run.d/a.tar.gz" becomes "run.d/a.tar" and gives 2. A name
    // ending in a dot gives 0, which is distinct from the -1 for no extension.
    int length = static_cast<int>(std::strlen(dot + 1));
    *dot = '\0';
    return length;
}

// Works on the text alone, without looking at the file system, so symbolic links are not followed.
// Empty and "." parts drop out and ".." removes the part before it: "a/./b//../c" becomes "a/c".
extern "C" void CleanPath(char* path) {
    if (!path) return;
    std::string_view text(path);
    bool absolute = !text.empty() && text[0] == '/';
    // The parts are views into path itself, so the result is assembled separately before the path
    // is overwritten.
    std::vector<std::string_view> kept;
    size_t from = 0;
    bool first = true;
    while (from <= text.size()) {
        size_t to = text.find('/', from);
        if (to == std::string_view::npos) to = text.size();
        std::string_view part = text.substr(from, to - from);
        from = to + 1;
        if (part.empty()) continue;
        bool leading = first;
        first = false;
        if (part == ".") {
            // Only a relative path's own leading "." says something.
            if (leading && !absolute) kept.push_back(part);
        } else if (part == "..") {
            // A leading "." gives way, so "./../x" becomes "../x". A ".." with nothing left to
            // remove is kept, which lets "../../x" survive.
            if (!kept.empty() && kept.back() == ".")
                kept.back() = part;
            else if (!kept.empty() && kept.back() != "..")
                kept.pop_back();
            else
                kept.push_back(part);
        } else {
            kept.push_back(part);
        }
    }
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) result += '/';
        result += kept[i];
    }
    // Never longer than the path it came from.
    std::memcpy(path, result.c_str(), result.size() + 1);
}

extern "C" void CopySlice(char* buffer, const char* text, int start, int end) {
    if (!buffer) return;
    // Set first, so every early return leaves an empty string.
    buffer[0] = '\0';
    if (!text) return;
    int length = static_cast<int>(std::strlen(text));
    if (start < 0) start = 0;
    // The end is inclusive and clamped to the text: 2 to 4 of "abcdef" gives "cde". The buffer
    // needs one byte more than the slice for the terminator.
    if (end >= length) end = length - 1;
    if (end < start) return;
    size_t count = static_cast<size_t>(end - start + 1);
    std::memcpy(buffer, text + start, count);
    buffer[count] = '\0';
}

extern "C" int ToUpperCopy(char* buffer, const char* text) {
    if (!buffer) return 0;
    // The upper-case text is complete before the buffer is written, so buffer and text may be the
    // same.
    std::string upper = upperCase(text ? text : "");
    std::memcpy(buffer, upper.c_str(), upper.size() + 1);
    return static_cast<int>(upper.size());
}

extern "C" void CopyStringTo(char* buffer, const char* text) {
    if (!buffer) return;
    std::strcpy(buffer, text ? text : "");
}

namespace {

// Returns a pointer into path, not a copy. A path ending in a slash gives an empty name, and a
// null path stays null, which both callers' copy functions turn into an empty string.
const char* baseName(const char* path) {
    const char* slash = path ? std::strrchr(path, '/') : nullptr;
    return slash ? slash + 1 : path;
}

} // namespace

extern "C" void GetBaseName(const char* path, char* buffer) {
    CopyStringTo(buffer, baseName(path));
}

void kvn::copyStringBounded(char* buffer, const char* text, std::size_t size) {
    if (!buffer || size == 0) return;
    // One byte is reserved for the terminator, so a size of 5 cuts "gearbox" to "gear".
    const std::size_t count = text ? std::min(std::strlen(text), size - 1) : 0;
    if (count) std::memcpy(buffer, text, count);
    buffer[count] = '\0';
}

void kvn::getBaseNameBounded(const char* path, char* buffer, std::size_t size) {
    copyStringBounded(buffer, baseName(path), size);
}

// Keeps what precedes the last slash, without the slash: "a/b/c" gives "a/b". A path without a
// slash gives an empty string.
extern "C" void GetDirName(const char* path, char* buffer) {
    if (!buffer) return;
    buffer[0] = '\0';
    if (!path) return;
    const char* slash = std::strrchr(path, '/');
    if (!slash) return;
    size_t count = static_cast<size_t>(slash - path);
    std::memcpy(buffer, path, count);
    buffer[count] = '\0';
}

extern "C" int FindSubstring(const char* text, const char* part) {
    if (!text || !part) return -1;
    const char* found = std::strstr(text, part);
    return found ? static_cast<int>(found - text) : -1;
}

extern "C" int FindLastSubstring(const char* text, const char* part) {
    if (!text || !part) return -1;
    size_t at = std::string_view(text).rfind(part);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

extern "C" int FindSubstringNoCase(const char* text, const char* part) {
    if (!text || !part) return -1;
    // Upper-casing goes byte by byte and keeps the length, so the index found in the temporary
    // copies is also right for the original text.
    return FindSubstring(upperCase(text).c_str(), upperCase(part).c_str());
}

extern "C" int SearchSubstring(const char* text, const char* part, int* position) {
    int at = FindSubstring(text, part);
    // The position is left untouched when nothing is found.
    if (at < 0) return 0;
    if (position) *position = at;
    return 1;
}

extern "C" int CompareStrings(const char* a, const char* b) {
    if (!a && !b) return 0;
    // A single null gives 1 on whichever side it stands, so the result is fit for testing equality
    // but not for sorting lists with nulls.
    if (!a || !b) return 1;
    return std::strcmp(a, b);
}
