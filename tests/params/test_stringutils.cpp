/*
 * Pins down the behaviour of the C-style string helpers, including what they do with null
 * pointers, empty text and sizes at their limits. The helpers fall into groups with different
 * ownership: some replace a heap string through the address of its pointer, some edit a caller's
 * buffer in place, and some copy into a buffer the caller provides. The small functions at the top
 * adapt these forms to std::string, so that a table of cases can be compared by value. Helpers
 * that report a problem do so as text, which is captured and compared in full.
 */
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"

#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using kvntest::MessageCapture;

class StringUtils : public kvntest::RuntimeTest {};

// Runs an in-place operation on a copy of the text and gives the result.
template <typename Operation> std::string inPlace(const std::string& text, Operation operation) {
    // The operation needs writable characters with a terminator. The result is read up to the
    // first terminator, so a text that was shortened in place comes back at its new length.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    operation(buffer.data());
    return buffer.data();
}

// The parts are copied into strings before the list is released. The release takes the address of
// the list and must leave it null. The count starts at -1, so a call that never sets it gives an
// empty result.
std::vector<std::string> split(const char* text, const char* separators) {
    int count = -1;
    char** parts = SplitString(text, separators, &count);
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i) result.push_back(parts[i]);
    FreeStringList(count, &parts);
    EXPECT_EQ(parts, nullptr);
    return result;
}

TEST_F(StringUtils, CopyStringStoresAHeapCopyOrReportsAndReturnsZero) {
    char* slot = nullptr;
    EXPECT_EQ(CopyString(&slot, "abc"), 1);
    EXPECT_STREQ(slot, "abc");
    // CopyString overwrites the slot without releasing what it held, so the earlier copy is freed
    // first. The slot still holds the old address when the next call replaces it.
    std::free(slot);
    // A null source is a valid request that stores null and counts as success. Only a missing
    // destination is an error.
    EXPECT_EQ(CopyString(&slot, nullptr), 1);
    EXPECT_EQ(slot, nullptr);
    MessageCapture capture;
    EXPECT_EQ(CopyString(nullptr, "abc"), 0);
    EXPECT_EQ(capture.err(), "CopyString error : destination string is NULL.\n");
}

// These operations take the address of the pointer because the string may move when its length
// changes. Appending to a null slot starts a new string.
TEST_F(StringUtils, HeapSlotOperations) {
    char* slot = nullptr;
    AppendString(&slot, "ab");
    AppendString(&slot, "cd");
    EXPECT_STREQ(slot, "abcd");
    ResetNewString(&slot, "xyz");
    EXPECT_STREQ(slot, "xyz");
    // Both ends of the slice are included, so 1 to 1 replaces the single character y.
    ReplaceSlice(&slot, 1, 1, "-long-");
    EXPECT_STREQ(slot, "x-long-z");
    // An end before the start is an empty slice, which turns the replacement into an insertion at
    // position 0.
    ReplaceSlice(&slot, 0, -1, ">");
    EXPECT_STREQ(slot, ">x-long-z");
    EXPECT_EQ(ReplaceSubstring(&slot, "long", "s"), 1);
    EXPECT_STREQ(slot, ">x-s-z");
    EXPECT_EQ(ReplaceSubstring(&slot, "absent", "s"), 0);
    EXPECT_STREQ(slot, ">x-s-z");
    // Resetting to null leaves the slot empty, so the test ends without holding a string.
    ResetNewString(&slot, nullptr);
    EXPECT_EQ(slot, nullptr);
}

// The second argument is a set of separator characters, not a word. Every separator closes a part,
// so "a,b;c;" has three separators and gives four parts, the last one empty. Without separators
// the whole text is one part.
TEST_F(StringUtils, SplitKeepsEveryPartEmptyOnesIncluded) {
    EXPECT_EQ(split("a--b", "-"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(split("a,b;c;", ",;"), (std::vector<std::string>{"a", "b", "c", ""}));
    EXPECT_EQ(split("", ","), (std::vector<std::string>{""}));
    EXPECT_EQ(split("abc", ""), (std::vector<std::string>{"abc"}));
}

// A part may hold 1047 characters. One more makes the whole call fail: no list is returned, not
// even with the good first part, and the count is set to 0.
TEST_F(StringUtils, SplitRefusesAPartBeyondItsLimit) {
    std::string fits(1047, 'x');
    EXPECT_EQ(split((fits + ",y").c_str(), ",").size(), 2u);
    MessageCapture capture;
    std::string text = "a," + std::string(1048, 'x');
    int count = -1;
    EXPECT_EQ(SplitString(text.c_str(), ",", &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(capture.err(),
              "SplitString error : a part of '" + text + "' exceeds 1047 characters.\n");
}

// Blanks are spaces only, so tabs survive the blank functions. CleanPath drops repeated and
// closing slashes, later "." steps, and a name followed by "..": in "a//b/./c/../d/" the pair c/..
// cancels and "a/b/d" remains. A ".." with no name before it stays, as in "x/../../y", which
// becomes "../y". A leading "./" and a lone "/" are kept as well.
TEST_F(StringUtils, InPlaceOperations) {
    struct Case {
        const char* name;
        void (*operation)(char*);
        const char* text;
        const char* expected;
    } cases[] = {
        {"StripNewline", StripNewline, "line\r\n\n", "line"},
        {"StripNewline", StripNewline, "a\nb", "a\nb"},
        {"StripLeadingBlanks", StripLeadingBlanks, "  \tx ", "\tx "},
        {"StripTrailingBlanks", StripTrailingBlanks, " x \t  ", " x \t"},
        {"StripTrailingBlanks", StripTrailingBlanks, "    ", ""},
        {"RemoveBlanks", RemoveBlanks, " a b\tc ", "ab\tc"},
        {"RemoveFirstWord", RemoveFirstWord, "  one two  three", "two  three"},
        {"RemoveFirstWord", RemoveFirstWord, "  one  ", ""},
        {"CleanPath", CleanPath, "a//b/./c/../d/", "a/b/d"},
        {"CleanPath", CleanPath, "/", "/"},
        {"CleanPath", CleanPath, "///x//", "/x"},
        {"CleanPath", CleanPath, "/../x", "/../x"},
        {"CleanPath", CleanPath, "a/../b", "b"},
        {"CleanPath", CleanPath, "x/../../y", "../y"},
        {"CleanPath", CleanPath, "./a/.", "./a"},
        {"CleanPath", CleanPath, "dir/.hidden", "dir/.hidden"},
        {"CleanPath", CleanPath, "a/..b/c", "a/..b/c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inPlace(c.text, c.operation), c.expected) << c.name << " of '" << c.text << "'";
}

TEST_F(StringUtils, CountsAndDeletions) {
    EXPECT_EQ(CountLeadingBlanks("   x"), 3);
    EXPECT_EQ(CountLeadingBlanks("\tx"), 0);
    // The -1 tells a missing text from one that has no leading blanks.
    EXPECT_EQ(CountLeadingBlanks(nullptr), -1);
    struct Case {
        const char* text;
        int n;
        const char* expected;
    } deletions[] = {{"abcdef", 2, "cdef"}, {"abc", 3, ""},     {"abc", 9, ""},
                     {"abc", 0, "abc"},     {"abc", -1, "abc"}, {"", 2, ""}};
    // A count beyond the end empties the text, and a count of zero or less leaves it alone.
    for (const auto& c : deletions)
        EXPECT_EQ(inPlace(c.text, [&](char* t) { DeleteChars(t, c.n); }), c.expected)
            << c.text << " " << c.n;
    int replaced = -1;
    EXPECT_EQ(inPlace("a\\b\\c", [&](char* t) { replaced = ReplaceChar(t, '\\', '/'); }), "a/b/c");
    EXPECT_EQ(replaced, 2);
    EXPECT_EQ(ReplaceChar(nullptr, 'a', 'b'), 0);
}

// The end is cut by writing into the text itself, which is why it is an array and not a literal.
// The start is only skipped: the result points into the same array, here past the space, tab,
// carriage return and line feed, and so must not be freed.
TEST_F(StringUtils, TrimWhiteSpaceCutsTheEndAndPointsPastTheStart) {
    char text[] = " \t\r\nword and more\r\n\v ";
    char* start = TrimWhiteSpace(text);
    EXPECT_STREQ(start, "word and more");
    EXPECT_EQ(start, text + 4);
}

// The result is the length of the extension without its dot: 3 for "file.tab", 0 for a bare
// closing dot, which is still removed, and -1 where there is none. A dot in a folder name or at
// the start of the base name begins no extension.
TEST_F(StringUtils, StripExtensionLooksAtTheBaseNameOnly) {
    struct Case {
        const char* path;
        int length;
        const char* left;
    } cases[] = {{"dir.x/file", -1, "dir.x/file"}, {"file.tab", 3, "file"},
                 {"a/b.c.data", 4, "a/b.c"},       {"file.", 0, "file"},
                 {".profile", -1, ".profile"},     {"dir/.profile", -1, "dir/.profile"}};
    for (const auto& c : cases) {
        // The starting value is not a possible answer for these paths, so a missing result would
        // show.
        int length = 99;
        EXPECT_EQ(inPlace(c.path, [&](char* t) { length = StripExtension(t); }), c.left);
        EXPECT_EQ(length, c.length) << c.path;
    }
}

TEST_F(StringUtils, BufferCopies) {
    char buffer[64];
    // Both positions are included, so 1 to 3 gives three characters. An end past the text is cut
    // back to its length, and an end before the start gives an empty copy.
    CopySlice(buffer, "abcdef", 1, 3);
    EXPECT_STREQ(buffer, "bcd");
    CopySlice(buffer, "abc", 1, 99);
    EXPECT_STREQ(buffer, "bc");
    CopySlice(buffer, "abc", 2, 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(ToUpperCopy(buffer, "MiXed1_"), 7);
    EXPECT_STREQ(buffer, "MIXED1_");
    CopyStringTo(buffer, "plain");
    EXPECT_STREQ(buffer, "plain");
    CopyStringTo(buffer, nullptr);
    EXPECT_STREQ(buffer, "");
    GetBaseName("/a/b/file.tab", buffer);
    EXPECT_STREQ(buffer, "file.tab");
    GetBaseName("file.tab", buffer);
    EXPECT_STREQ(buffer, "file.tab");
    // A path that ends in a slash has an empty base name; the last folder is not taken in its
    // place.
    GetBaseName("/a/b/", buffer);
    EXPECT_STREQ(buffer, "");
    GetBaseName(nullptr, buffer);
    EXPECT_STREQ(buffer, "");
    GetDirName("/a/b/file.tab", buffer);
    EXPECT_STREQ(buffer, "/a/b");
    GetDirName("file.tab", buffer);
    EXPECT_STREQ(buffer, "");
}

// The plain copies take the buffer and the text alone, as a caller in C declares them, and
// copy the whole text, however long: the caller's buffer holds it.
static_assert(std::is_same_v<decltype(&CopyStringTo), void (*)(char*, const char*)>);
static_assert(std::is_same_v<decltype(&GetBaseName), void (*)(const char*, char*)>);

TEST_F(StringUtils, PlainCopiesCopyTheWholeText) {
    const std::string name(700, 'n');
    std::vector<char> buffer(800, '#');
    CopyStringTo(buffer.data(), name.c_str());
    EXPECT_EQ(std::string(buffer.data()), name);
    // The name fills positions 0 to 699 and the terminator takes 700, so 701 is the first
    // character that must be untouched.
    EXPECT_EQ(buffer[701], '#') << "nothing is written after the terminator";
    const std::string path = "/dir/" + name;
    GetBaseName(path.c_str(), buffer.data());
    EXPECT_EQ(std::string(buffer.data()), name);
}

// The copies into a buffer of a given size never write beyond it: a text too long is cut to
// what fits, with its terminator.
TEST_F(StringUtils, BoundedCopiesStayInTheirBuffer) {
    struct Case {
        std::string text;
        size_t size;
        std::string copy;
    } cases[] = {
        {"plain", 8, "plain"}, {"exactly", 8, "exactly"}, {"one too long", 12, "one too lon"},
        {"x", 1, ""},          {"/a/b/", 4, "/a/"},       {"", 4, ""},
    };
    for (const auto& c : cases) {
        // Four extra characters behind the stated size serve as a guard: they must still be there
        // after the copy. The size includes the terminator, so "one too long", twelve characters
        // in a size of 12, loses its last letter, while "exactly" just fits in 8.
        std::string buffer(c.size + 4, '#');
        kvn::copyStringBounded(buffer.data(), c.text.c_str(), c.size);
        EXPECT_STREQ(buffer.c_str(), c.copy.c_str()) << c.text;
        EXPECT_EQ(buffer.substr(c.size), "####") << c.text;
    }
    std::string buffer(12, '#');
    kvn::getBaseNameBounded("/long/path/to/a_long_file_name.tab", buffer.data(), 8);
    EXPECT_STREQ(buffer.c_str(), "a_long_");
    EXPECT_EQ(buffer.substr(8), "####");
    kvn::getBaseNameBounded("/a/b.tab", buffer.data(), 8);
    EXPECT_STREQ(buffer.c_str(), "b.tab");
    kvn::getBaseNameBounded(nullptr, buffer.data(), 8);
    EXPECT_STREQ(buffer.c_str(), "");
    kvn::copyStringBounded(buffer.data(), nullptr, 8);
    EXPECT_STREQ(buffer.c_str(), "");
    buffer.assign(4, '#');
    // With a size of 0 there is no room even for a terminator, so not even an empty string may be
    // written.
    kvn::copyStringBounded(buffer.data(), "text", 0);
    EXPECT_EQ(buffer, "####") << "a buffer of no size is not written";
}

TEST_F(StringUtils, Searches) {
    // Positions count from 0, and -1 stands for both a missing match and a missing argument.
    EXPECT_EQ(FindSubstring("abcabc", "bc"), 1);
    EXPECT_EQ(FindSubstring("abc", "x"), -1);
    EXPECT_EQ(FindSubstring(nullptr, "x"), -1);
    EXPECT_EQ(FindSubstring("abc", nullptr), -1);
    EXPECT_EQ(FindLastSubstring("abcabc", "bc"), 4);
    EXPECT_EQ(FindLastSubstring("abc", "x"), -1);
    EXPECT_EQ(FindSubstringNoCase("Table FORMAT", "format"), 6);
    int position = -1;
    // Here the return value only says whether there was a match; the position comes back through
    // the pointer.
    EXPECT_EQ(SearchSubstring("xxyz", "yz", &position), 1);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(SearchSubstring("xxyz", "q", &position), 0);
    EXPECT_EQ(CompareStrings(nullptr, nullptr), 0);
    // A single null gives 1 on either side, so the sign tells an order only between two real
    // strings.
    EXPECT_EQ(CompareStrings("a", nullptr), 1);
    EXPECT_EQ(CompareStrings(nullptr, "a"), 1);
    EXPECT_EQ(CompareStrings("a", "a"), 0);
    EXPECT_LT(CompareStrings("a", "b"), 0);
}

TEST_F(StringUtils, StringLists) {
    char a[] = "one", b[] = "two", c[] = "three";
    char* list[] = {a, b, c, nullptr};
    EXPECT_EQ(FindStringInList("two", list, 3), 1);
    EXPECT_EQ(FindStringInList("TWO", list, 3), -1);
    // The count limits the search: "three" is at position 2, outside the first two entries.
    EXPECT_EQ(FindStringInList("three", list, 2), -1);

    char** copy = nullptr;
    // A count of -1 means that the list runs to its null entry. The strings are copied too, not
    // just the pointers, and the copy ends in a null of its own, which the release with -1 relies
    // on.
    DuplicateStringArray(&copy, list, -1);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy[2], "three");
    EXPECT_EQ(copy[3], nullptr);
    EXPECT_NE(copy[0], list[0]);
    FreeStringList(-1, &copy);
    EXPECT_EQ(copy, nullptr);

    DuplicateStringArray(&copy, list, 2);
    EXPECT_STREQ(copy[1], "two");
    // This copy was made with a count, so it is released with the same count.
    FreeStringList(2, &copy);
}

// Numbers are compared by value, not by text: "1.0" and " 1e0 m" agree, with the leading space and
// the trailing unit ignored. Null entries are passed over, but a list without a single number does
// not count as equal, and a word among the numbers spoils the match.
TEST_F(StringUtils, AllSameNumber) {
    char one[] = "1.0", oneAgain[] = " 1e0 m", two[] = "2", word[] = "x";
    struct Case {
        std::vector<char*> list;
        int expected;
    } cases[] = {{{one, oneAgain, nullptr}, 1},
                 {{nullptr, one, oneAgain}, 1},
                 {{one, two}, 0},
                 {{one, word}, 0},
                 {{nullptr, nullptr}, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(AllSameNumber(c.list.data(), static_cast<int>(c.list.size())), c.expected);
}

// Everything before the mark is dropped, so the leading x disappears. The variable's name ends at
// the backslash, which is kept along with the rest. Without a mark, or with an unset variable, the
// text stays as it was and the result is 0.
TEST_F(StringUtils, ExpandLeadingEnvVarReplacesFromTheMarkOn) {
    setenv("KVN_TEST_DIR", "/opt/data", 1);
    unsetenv("KVN_TEST_UNSET");
    char* slot = nullptr;
    ResetNewString(&slot, "x$KVN_TEST_DIR\\sub/file");
    EXPECT_EQ(ExpandLeadingEnvVar(&slot), 1);
    EXPECT_STREQ(slot, "/opt/data\\sub/file");
    ResetNewString(&slot, "$KVN_TEST_UNSET/file");
    EXPECT_EQ(ExpandLeadingEnvVar(&slot), 0);
    EXPECT_STREQ(slot, "$KVN_TEST_UNSET/file");
    ResetNewString(&slot, "plain/file");
    EXPECT_EQ(ExpandLeadingEnvVar(&slot), 0);
    ResetNewString(&slot, nullptr);
    // The environment belongs to the whole process, so the variable is removed again for the tests
    // that follow.
    unsetenv("KVN_TEST_DIR");
}

} // namespace
