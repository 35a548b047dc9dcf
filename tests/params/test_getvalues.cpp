// The line readers and the simulation-parameter reader.
#include "ciphertest.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"
#include "params/getvalues.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using kvntest::runInChild;

namespace {

// A stream over the text, closed at the end of the test.
struct TextStream {
    // The readers take a C stream, so the text goes through a real temporary file. tmpfile opens
    // it in binary update mode, which keeps carriage returns and NUL characters exactly as the
    // test wrote them.
    FILE* file;
    // Writing by size rather than as a C string keeps the characters after an embedded NUL. The
    // rewind takes the position back to the start and is also what C requires between writing to
    // an update stream and reading from it.
    explicit TextStream(const std::string& text) : file(std::tmpfile()) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::rewind(file);
    }
    // Closing a tmpfile stream also deletes its file, so the struct owns both. Copying a
    // TextStream would close the same stream twice; use it as a local object.
    ~TextStream() { std::fclose(file); }
};

TEST(LineReaders, NextLineSkipsBlankLinesAndTrims) {
    // The empty line and the line of blanks are passed over, and leading blanks are dropped.
    // Trailing blanks stay: "  abc  " comes back as "abc  ", with the carriage return gone along
    // with the line feed. The final "last" has no line feed and is still a line.
    TextStream in("\n   \r\n  abc  \r\n\r\ndef\nlast");
    char buffer[64];
    EXPECT_STREQ(ReadNextNonBlankLine(buffer, sizeof buffer, in.file), "abc  ");
    EXPECT_STREQ(ReadNextNonBlankLine(buffer, sizeof buffer, in.file), "def");
    EXPECT_STREQ(ReadNextNonBlankLine(buffer, sizeof buffer, in.file), "last");
    EXPECT_EQ(ReadNextNonBlankLine(buffer, sizeof buffer, in.file), nullptr);
    // A buffer of size 0 has no room even for the terminating NUL, so the result must be null
    // rather than an empty text.
    EXPECT_EQ(ReadNextLine(buffer, 0, in.file, 1), nullptr);
}

TEST(LineReaders, EmptyLinesKeptWhenAsked) {
    // A line feed alone, or carriage returns and a line feed, is an empty text; a line of
    // blanks is skipped.
    TextStream in("\n\r\r\n   \nx\n");
    char buffer[64];
    EXPECT_STREQ(ReadNextLine(buffer, sizeof buffer, in.file, 0), "");
    EXPECT_STREQ(ReadNextLine(buffer, sizeof buffer, in.file, 0), "");
    EXPECT_STREQ(ReadNextLine(buffer, sizeof buffer, in.file, 0), "x");
}

TEST(LineReaders, CountedAndBlankReaders) {
    // The counter advances for skipped lines as well as for the one returned: two empty lines and
    // "  v" make 3. ReadLineOrBlank skips nothing here: the empty line after "v" comes back as a
    // single space, not as an empty text, and the next call gives "w".
    TextStream in("\n\n  v\n\nw\n");
    char buffer[64];
    int counter = 0;
    EXPECT_STREQ(ReadNonBlankLineCounted(buffer, sizeof buffer, &counter, in.file), "v");
    EXPECT_EQ(counter, 3);
    EXPECT_STREQ(ReadLineOrBlank(buffer, sizeof buffer, in.file), " ");
    EXPECT_STREQ(ReadLineOrBlank(buffer, sizeof buffer, in.file), "w");
}

TEST(LineReaders, IntegersAcrossLines) {
    // Line breaks and tabs separate numbers just as spaces do. The first call takes 1, 2 and 3;
    // the second goes on from there with 4 and 5, stops at "x" and returns 2. Each call fills the
    // array from index 0, so 5 lands in values[1].
    TextStream in("1 2\n\n 3\t4\n5 x 6");
    int values[8] = {};
    EXPECT_EQ(ReadIntegerValues(in.file, 3, values), 3);
    EXPECT_EQ(values[2], 3);
    EXPECT_EQ(ReadIntegerValues(in.file, 5, values), 2) << "stops at the first non-number";
    EXPECT_EQ(values[1], 5);
    // 2147483648 is one more than the largest 32-bit int. Reading stops at it, so the count is 0
    // although the second number, the smallest int, would fit.
    TextStream big("2147483648 -2147483648");
    EXPECT_EQ(ReadIntegerValues(big.file, 2, values), 0) << "out of the int range";
}

TEST(SimulationParameters, SevenRealsAndNineIntegersInAnyLayout) {
    // The values are taken by position, not by line: the first seven tokens are the reals 0, 10,
    // 0.1, 1e30, 1e-6, 0 and 0. The integers start in the middle of the fourth line with 0 and 2,
    // and go on with 1, 1, 8, 0, 0, 0 and 1.
    TextStream in("0 10\n0.1\n\n  1e30 1e-6 0 0 0 2\n1 1 8 0 0 0 1\n");
    double reals[7];
    int ints[9];
    ASSERT_EQ(ReadRealsAndIntegers(in.file, reals, 7, ints, 9, nullptr), 1);
    EXPECT_EQ(reals[1], 10.0);
    EXPECT_EQ(reals[3], 1e30);
    EXPECT_EQ(ints[1], 2);
    EXPECT_EQ(ints[4], 8);
    EXPECT_EQ(ints[8], 1);
}

// The reader's message comes first; the next line says which value failed, where it stands
// and what it is.
TEST(SimulationParameters, BadOrShortFilesAreRefusedNamingTheValue) {
    struct Case {
        const char* text;
        // Characters that cannot be printed are shown as '?', so "1\x01\x02" appears as 1 and two
        // question marks. The backslash in the expected text keeps two question marks and a quote
        // from being read as a trigraph.
        const char* where;
    } cases[] = {
        {"0 10 0.1", "Value 4 of 16 is missing: the file ends after 3 values.\n"},
        {"0 10 0.1 1 1e-6 0 0 0 0 0 1 8 0 0 0",
         "Value 16 of 16 is missing: the file ends after 15 values.\n"},
        {"", "Value 1 of 16 is missing: the file ends after 0 values.\n"},
        {"0 nan 0.1 1 1e-6 0 0 0 0 0 1 8 0 0 0 0",
         "Value 2 of 16, on line 1, is 'nan', not a number.\n"},
        {"0\nten\n0.1\n", "Value 2 of 16, on line 2, is 'ten', not a number.\n"},
        {"\n\n 0 1\n\n\t0.1 1 1e-6 0 0 x",
         "Value 8 of 16, on line 5, is 'x', not a whole number.\n"},
        {"0 10 0.1 1 1e-6 0 0 0 0 0 1 8 0 0 0 2.5",
         "Value 16 of 16, on line 1, is '2.5', not a whole number.\n"},
        {"0 10 0.1 1 1e-6 0 0 0 0 0 1 8 0 0 0 99999999999",
         "Value 16 of 16, on line 1, is '99999999999', not a whole number.\n"},
        {"0 1\x01\x02", "Value 2 of 16, on line 1, is '1?\?', not a number.\n"},
    };
    for (const auto& c : cases) {
        // With a message the reader ends the process on failure, so the call needs a child process
        // whose exit code and error output can be examined.
        auto result = runInChild([&] {
            TextStream in(c.text);
            double reals[7];
            int ints[9];
            // Without a message the same failure only returns 0. That result is printed first,
            // because the second call does not return; the rewind lets the second call meet the
            // same text from its start.
            std::printf("%d", ReadRealsAndIntegers(in.file, reals, 7, ints, 9, nullptr));
            std::rewind(in.file);
            ReadRealsAndIntegers(in.file, reals, 7, ints, 9, "Unable to read file m.sim");
        });
        EXPECT_EQ(result.out.substr(0, 1), "0") << c.text;
        EXPECT_EQ(result.exitCode, 1) << c.text;
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for a prefix. Whatever the ending process writes after the message is not compared.
        EXPECT_EQ(result.err.rfind(std::string("Unable to read file m.sim\n") + c.where, 0), 0u)
            << c.text << ": " << result.err;
    }
}

TEST(SimulationParameters, AFailureNamesTheMeaningWhenGivenAndCutsLongTexts) {
    const char* const names[] = {"first", "second", "third"};
    // Two reals and one integer are asked for, so 3.5 fails as value 3 for not being whole. A long
    // text is cut to its first 40 characters and "...". The 5000 digits are refused as "not a
    // number" because the token is too long, even though each character is a digit.
    struct Case {
        std::string text;
        const char* where;
    } cases[] = {
        {"1 2 3.5", "Value 3 of 3 (third), on line 1, is '3.5', not a whole number."},
        {"1", "Value 2 of 3 (second) is missing: the file ends after 1 value."},
        {std::string(50, 'x'),
         "Value 1 of 3 (first), on line 1, is 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...', not "
         "a number."},
        {std::string(5000, '1'),
         "Value 1 of 3 (first), on line 1, is '1111111111111111111111111111111111111111...', not "
         "a number."},
    };
    for (const auto& c : cases) {
        TextStream in(c.text);
        double reals[2];
        int ints[1];
        // The kvn function reports through this record instead of printing or ending the run. The
        // description is made from it afterwards and needs the same counts of reals and integers
        // to number the values, with one name for each value in reading order.
        kvn::NumberFailure failure;
        ASSERT_FALSE(kvn::readRealsAndIntegers(in.file, reals, 2, ints, 1, &failure)) << c.text;
        EXPECT_EQ(kvn::describeNumberFailure(failure, 2, 1, names), c.where);
    }
}

TEST(SimulationParameters, WordsLeftAfterTheValuesAreCounted) {
    // The three values end at the 3 in the middle of the second line, and counting goes on from
    // there: "four", "5" and "6" are three words, whether or not they are numbers. Counting uses
    // up the stream, which is why a second count gives 0.
    TextStream in("1 2\n3 four\n\n  5\t6 \n");
    double reals[2];
    int ints[1];
    ASSERT_TRUE(kvn::readRealsAndIntegers(in.file, reals, 2, ints, 1, nullptr));
    EXPECT_EQ(ints[0], 3);
    EXPECT_EQ(kvn::countWords(in.file), 3);
    EXPECT_EQ(kvn::countWords(in.file), 0) << "at the end";
}

// A token longer than any number is refused without reading it to its end, which a stream
// of NUL bytes or /dev/zero does not have.
TEST(SimulationParameters, OverlongTokensAreRefusedUnread) {
    // The whole mebibyte of NUL characters would form one token. The position afterwards may be at
    // most 1025: the 1024 characters a token may have, and the one that shows it to be longer.
    TextStream in(std::string(1 << 20, '\0'));
    double reals[7];
    int ints[9];
    EXPECT_EQ(ReadRealsAndIntegers(in.file, reals, 7, ints, 9, nullptr), 0);
    EXPECT_LE(std::ftell(in.file), 1025);
    FILE* zeros = std::fopen("/dev/zero", "r");
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(ReadRealsAndIntegers(zeros, reals, 7, ints, 9, nullptr), 0);
    std::fclose(zeros);
    // 1023 zeros and a 1 make a token of exactly 1024 characters, the longest that is accepted,
    // with the value 1. The 2 behind it must still be read as a value of its own.
    TextStream longest(std::string(1023, '0') + "1 2");
    EXPECT_EQ(ReadRealsAndIntegers(longest.file, reals, 2, ints, 0, nullptr), 1);
    EXPECT_EQ(reals[0], 1.0) << "a token of 1024 characters is still read";
    EXPECT_EQ(reals[1], 2.0);
}

TEST(LineReaders, GetValuesKeepsShortLines) {
    TextStream in("\nfirst\n  second\n");
    // The texts are allocated by GetValues and belong to the caller, who releases them with free.
    // The pointers start as null, so there is no earlier text for the reader to deal with.
    char* texts[2] = {nullptr, nullptr};
    GetValues(in.file, texts, 2, "no more");
    EXPECT_STREQ(texts[0], "first");
    EXPECT_STREQ(texts[1], "second");
    for (char* t : texts) std::free(t);
    // Asking for one line from an empty file ends the run with the caller's message, so this half
    // has to run in a child process.
    auto result = runInChild([] {
        TextStream empty("");
        char* text = nullptr;
        GetValues(empty.file, &text, 1, "Unable to read file m.data");
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("Unable to read file m.data\n", 0), 0u);
}

TEST(LineReaders, PlainLinesAreNotDeciphered) {
    // Only a text that begins with the mark "@#" is taken as enciphered in these tests; without it
    // the text must come back unchanged.
    EXPECT_STREQ(DecipherIfMarked("2*pi"), "2*pi");
    // ReadValueLine drops blanks at both ends, unlike ReadNextNonBlankLine, which keeps the
    // trailing ones.
    TextStream in("  1.5 \t\n");
    char buffer[32];
    ASSERT_EQ(ReadValueLine(in.file, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "1.5");
}

// A long line is read to its end for a reader that goes on after refusing it, and left at
// the character past the limit for one that reads no more.
TEST(LineReaders, ALongLineIsReadToItsEndOnlyWhenTheReadGoesOn) {
    // Both readers give up on 5000 characters with a limit of 100, but leave the stream in
    // different places. readLineWithin stops at position 101, having read one character past the
    // limit. readWholeLine keeps the first 100 characters and reads on past the line feed, so its
    // next call gives "next" and not the remaining x's.
    TextStream in(std::string(5000, 'x') + "\nnext\n");
    std::string line;
    EXPECT_EQ(kvn::readLineWithin(in.file, line, 100), kvn::LineStatus::TooLong);
    EXPECT_EQ(std::ftell(in.file), 101);
    std::rewind(in.file);
    EXPECT_EQ(kvn::readWholeLine(in.file, line, 100), kvn::LineStatus::TooLong);
    EXPECT_EQ(line, std::string(100, 'x'));
    EXPECT_EQ(kvn::readWholeLine(in.file, line, 100), kvn::LineStatus::Read);
    EXPECT_EQ(line, "next");
}

// A text file holds no NUL character: every line reader stops at one, so a device such as
// /dev/zero, an endless run of them, ends the read at once. A NUL inside a line stops the read
// there: the characters before it are no line, and nothing after it is read.
TEST(LineReaders, ANulCharacterEndsEveryRead) {
    kvntest::TempFolder folder;
    std::filesystem::create_symlink("/dev/zero", folder.path() / "zero");
    // The length is given because a string built from the bare literal would end at the NUL. The
    // space after \0 matters too: a digit directly behind it would be read as part of the octal
    // escape.
    folder.write("nul", std::string("1\n\0 2\n", 6));
    folder.write("inside", std::string("1\0 2\n3", 6));
    // What each reader reads until it stops: its lines, each followed by '|'.
    auto lines = [](const std::function<const char*()>& next) {
        std::string read;
        while (const char* line = next()) read += std::string(line) + "|";
        return read;
    };
    // The kvn readers return a status instead of a null pointer, so here the end of the file and a
    // NUL character can be told apart. The suffix added to the lines records which of the two
    // stopped the read.
    auto whole = [](FILE* file, auto reader) {
        std::string line, read;
        kvn::LineStatus status;
        while ((status = reader(file, line)) == kvn::LineStatus::Read) read += line + "|";
        return read + (status == kvn::LineStatus::NotText ? "NUL" : "end");
    };
    char buffer[64];
    struct Case {
        const char* reader;
        std::function<std::string(FILE*)> read;
        // The expected results for the three files. Readers that return lines give up the "1" of
        // "inside" because its line is broken by the NUL. The counted reader does not count the
        // broken line, whereas linesLeft does and calls it non-blank: 1 for "zero", 2 for "nul".
        // countWords keeps the word before the NUL, hence 1 for "inside".
        std::string fromZero, fromNul, fromInside;
    } cases[] = {
        {"ReadNextNonBlankLine",
         [&](FILE* f) {
             return lines([&] { return ReadNextNonBlankLine(buffer, sizeof buffer, f); });
         },
         "", "1|", ""},
        {"ReadNextLine",
         [&](FILE* f) { return lines([&] { return ReadNextLine(buffer, sizeof buffer, f, 0); }); },
         "", "1|", ""},
        {"ReadNonBlankLineCounted",
         [&](FILE* f) {
             int counted = 0;
             std::string read =
                 lines([&] { return ReadNonBlankLineCounted(buffer, sizeof buffer, &counted, f); });
             return read + std::to_string(counted);
         },
         "0", "1|1", "0"},
        {"ReadLineOrBlank",
         [&](FILE* f) { return lines([&] { return ReadLineOrBlank(buffer, sizeof buffer, f); }); },
         "", "1|", ""},
        {"ReadValueLine",
         [&](FILE* f) {
             // This reader returns a number and leaves the text in the buffer, so its result is
             // turned into the text or null, which is what the loop in lines expects.
             return lines(
                 [&] { return ReadValueLine(f, buffer, sizeof buffer) ? buffer : nullptr; });
         },
         "", "1|", ""},
        {"ReadLineAsNewString",
         [&](FILE* f) {
             char* text = nullptr;
             std::string read =
                 lines([&] { return ReadLineAsNewString(f, &text) ? text : nullptr; });
             std::free(text);
             return read;
         },
         "", "1|", ""},
        {"readWholeLine",
         [&](FILE* f) {
             return whole(
                 f, [](FILE* in, std::string& line) { return kvn::readWholeLine(in, line, 100); });
         },
         "NUL", "1|NUL", "NUL"},
        {"readLineWithin",
         [&](FILE* f) {
             return whole(
                 f, [](FILE* in, std::string& line) { return kvn::readLineWithin(in, line, 100); });
         },
         "NUL", "1|NUL", "NUL"},
        {"linesLeft",
         [](FILE* f) {
             bool nonBlank = false;
             int left = kvn::ValueLines(f).linesLeft(&nonBlank);
             return std::to_string(left) + (nonBlank ? " non-blank" : "");
         },
         "1 non-blank", "2 non-blank", "1 non-blank"},
        {"countWords", [](FILE* f) { return std::to_string(kvn::countWords(f)); }, "0", "1", "1"},
    };
    for (const auto& c : cases) {
        for (const char* name : {"zero", "nul", "inside"}) {
            // A read that never ends fails the test when the child's time is up.
            auto result = runInChild(
                [&] {
                    // The file is opened anew in each child, so each reader begins at the first
                    // character whatever the case before it did.
                    FILE* file = std::fopen((folder.path() / name).c_str(), "r");
                    std::printf("%s", c.read(file).c_str());
                    std::exit(0);
                },
                20);
            EXPECT_FALSE(result.timedOut) << c.reader << " on " << name << ": the read did not end";
            // The first letter of the file name picks the expected text: 'z' for zero, 'n' for
            // nul, anything else for inside.
            const std::string& read = name[0] == 'z'   ? c.fromZero
                                      : name[0] == 'n' ? c.fromNul
                                                       : c.fromInside;
            EXPECT_EQ(result.out, read) << c.reader << " on " << name;
        }
    }
}

// A UTF-8 byte-order mark at the very start of a file is read as nothing; UTF-16 text (behind
// the mark FF FE or FE FF) and a second UTF-8 mark right after the first are told apart, for
// their readers to refuse; any other beginning, a part of a mark included, and whatever
// follows a single mark, is read as it stands: from a file, and from a pipe whose bytes may
// come in reads of their own.
TEST(LineReaders, AByteOrderMarkAtTheStartIsReadAsNothing) {
    using kvn::TextStart;
    // The bytes are separate strings because a hexadecimal escape takes in all the hexadecimal
    // digits that follow it: a "1" written directly behind \xEF would become part of the escape.
    // The NUL is built with a count, since a string made from the literal "\0" would be empty.
    const std::string ef = "\xEF", bb = "\xBB", bf = "\xBF", mark = ef + bb + bf;
    const std::string ff = "\xFF", fe = "\xFE", nul(1, '\0');
    struct Case {
        std::string text;
        TextStart start;
        // Nothing may be lost when a beginning turns out to be no mark. EF BB 1 is recognised as
        // plain text only at its third byte, and all three must still be read afterwards. Likewise
        // EF BB behind a full mark must both come back. With three marks in a row two are used up
        // and the third is left over.
        std::string rest; // what is read after it
    } cases[] = {
        {mark + "1\n2\n", TextStart::kMark, "1\n2\n"},
        {mark, TextStart::kMark, ""},
        {"1" + mark, TextStart::kPlain, "1" + mark},
        {ef + bb + "1", TextStart::kPlain, ef + bb + "1"},
        {ef + bb, TextStart::kPlain, ef + bb},
        {ef + "1", TextStart::kPlain, ef + "1"},
        {ef, TextStart::kPlain, ef},
        {bb + bf + "1", TextStart::kPlain, bb + bf + "1"},
        {ef + bf + bb, TextStart::kPlain, ef + bf + bb},
        {"", TextStart::kPlain, ""},
        {ff + fe + "1" + nul + "\n" + nul, TextStart::kUtf16, "1" + nul + "\n" + nul},
        {fe + ff + nul + "1" + nul + "\n", TextStart::kUtf16, nul + "1" + nul + "\n"},
        {ff + fe, TextStart::kUtf16, ""},
        {fe + ff, TextStart::kUtf16, ""},
        {ff, TextStart::kPlain, ff},
        {fe, TextStart::kPlain, fe},
        {ff + ff + "1", TextStart::kPlain, ff + ff + "1"},
        {fe + fe, TextStart::kPlain, fe + fe},
        {ff + "1" + fe, TextStart::kPlain, ff + "1" + fe},
        {"1" + ff + fe, TextStart::kPlain, "1" + ff + fe},
        {mark + ff + fe + "1", TextStart::kMark, ff + fe + "1"},
        {mark + mark + "1", TextStart::kSecondMark, "1"},
        {mark + mark, TextStart::kSecondMark, ""},
        {mark + mark + mark, TextStart::kSecondMark, mark},
        {mark + ef + bb + "1", TextStart::kMark, ef + bb + "1"},
        {mark + ef + bb, TextStart::kMark, ef + bb},
        {mark + ef, TextStart::kMark, ef},
    };
    auto rest = [](FILE* file) {
        std::string text;
        // The character is held in an int so that the byte FF, which several cases contain, is not
        // mistaken for EOF.
        for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
        return text;
    };
    for (const auto& c : cases) {
        const std::string shown = kvn::shownText(c.text);
        TextStream in(c.text);
        EXPECT_EQ(kvn::skipByteOrderMark(in.file), c.start) << "file " << shown;
        EXPECT_EQ(rest(in.file), c.rest) << "file " << shown;

        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        // Writing one byte at a time with a pause makes it likely that the reader gets each mark
        // in pieces. A pipe cannot be rewound either, so bytes read too far cannot be recovered by
        // seeking.
        std::thread writer([&] {
            for (char byte : c.text) {
                EXPECT_EQ(write(ends[1], &byte, 1), 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // Closing the writing end is what gives the reader its end of file; without it the
            // loop that collects the rest would wait for ever.
            close(ends[1]);
        });
        FILE* piped = fdopen(ends[0], "r");
        EXPECT_EQ(kvn::skipByteOrderMark(piped), c.start) << "pipe " << shown;
        EXPECT_EQ(rest(piped), c.rest) << "pipe " << shown;
        // The thread refers to the case and to the pipe's ends on this stack, so it must be joined
        // before this round of the loop ends.
        writer.join();
        std::fclose(piped);
    }
}

// The test reads no byte beyond the one that decides: from a pipe whose writer has written
// that far and waits, it answers at once (a child that waited would be ended when its time is
// up).
TEST(LineReaders, TheByteOrderMarkTestReadsNoFurtherThanTheByteThatDecides) {
    using kvn::TextStart;
    const std::string ef = "\xEF", ff = "\xFF", fe = "\xFE", mark = "\xEF\xBB\xBF";
    const struct {
        // Each text ends with the byte that settles the answer. A 1 at the start decides at once,
        // FF needs one more byte, and behind a full mark an EF leaves a second mark possible until
        // the 1 rules it out.
        std::string written;
        TextStart start;
    } cases[] = {
        {"1", TextStart::kPlain},
        {ef + "1", TextStart::kPlain},
        {ff + "1", TextStart::kPlain},
        {fe + "1", TextStart::kPlain},
        {ff + fe, TextStart::kUtf16},
        {fe + ff, TextStart::kUtf16},
        {mark + "1", TextStart::kMark},
        {mark + ef + "1", TextStart::kMark},
        {mark + mark, TextStart::kSecondMark},
    };
    for (const auto& c : cases) {
        auto result = runInChild(
            [&] {
                int ends[2];
                if (pipe(ends) != 0) return;
                // The few bytes fit into the pipe's buffer, so one thread can write them and then
                // read. The writing end stays open on purpose: a read beyond the last byte finds
                // no end of file and blocks until the time limit. An early return prints nothing,
                // which fails the comparison below.
                if (write(ends[1], c.written.data(), c.written.size()) !=
                    static_cast<ssize_t>(c.written.size()))
                    return;
                FILE* piped = fdopen(ends[0], "r");
                std::printf("%d", static_cast<int>(kvn::skipByteOrderMark(piped)));
            },
            20);
        EXPECT_FALSE(result.timedOut) << kvn::shownText(c.written) << ": the test waited";
        EXPECT_EQ(result.out, std::to_string(static_cast<int>(c.start)))
            << kvn::shownText(c.written);
    }
}

// The refusal of a file for its start names the file and says how to save it; a start that
// reads has none.
TEST(LineReaders, TheRefusalOfAStartNamesTheFile) {
    using kvn::TextStart;
    EXPECT_EQ(kvn::textStartRefusal(TextStart::kUtf16, "cyc_NEDC.data"),
              "File cyc_NEDC.data is UTF-16 text; save it as UTF-8 (or plain ASCII) text.");
    EXPECT_EQ(kvn::textStartRefusal(TextStart::kSecondMark, "./KVN.units"),
              "File ./KVN.units begins with a second byte-order mark (EF BB BF after the first "
              "one); save it as UTF-8 (or plain ASCII) text.");
    EXPECT_EQ(kvn::textStartRefusal(TextStart::kMark, "m.sim"), "");
    EXPECT_EQ(kvn::textStartRefusal(TextStart::kPlain, "m.sim"), "");
}

// The value readers run in a folder of their own, beside the global-parameter files of the
// model "m" when a test writes them.
class ValueReaders : public kvntest::RuntimeTest {
  protected:
    // The model name "m" makes m.gp the file of global parameters. The key file is written and
    // announced through the environment before a test reads its first enciphered value.
    void SetUp() override {
        setrunfilenames("m", nullptr);
        keys = folder.write("keys.txt", kvntest::cipherKeyFile());
        setenv("KVN_CIPHER_KEYS", keys.c_str(), 1);
    }
    // The environment belongs to the whole process, so the variable is removed here; otherwise
    // later tests would inherit the path of this test's key file.
    void TearDown() override {
        unsetenv("KVN_CIPHER_KEYS");
        RuntimeTest::TearDown();
    }

    kvntest::TempFolder folder;
    // Members are initialised in the order of their declaration, so folder must stand before here,
    // which uses its path. They are destroyed in reverse, so here ends while the folder still
    // exists.
    kvntest::InFolder here{folder.path()};
    std::filesystem::path keys;
};

const char* const kInstanceMessage =
    "Unable to read file m.data.\nCheck parameters of TYPE instance 1";

// The globals the tests count on: a is 2, n is 7/2 and keeps its fraction as 3.5 although it is
// listed as an integer, and map stands for the text file1.txt.
const char* const kGlobals = "real parameters\n"
                             "a x 2 0 0 u t\n"
                             "integer parameters\n"
                             "n x 7/2 0 0 t\n"
                             "text parameters\n"
                             "map x file1.txt t\n";

TEST_F(ValueReaders, RealValuesAreExpressionsOverTheGlobals) {
    folder.write("m.gp", kGlobals);
    struct Case {
        std::string line;
        // The expected values follow from the globals: a*n+1 is 2 * 3.5 + 1 = 8. A "d" is accepted
        // as exponent letter like "e", and carriage returns at the end are ignored. The last line
        // is deciphered first and then evaluated like any other, so a*10 gives 20.
        double value;
    } cases[] = {{"2*pi", 6.283185307179586},
                 {"1.5e3", 1500.0},
                 {"1.5d3", 1500.0},
                 {"  3 +  4  ", 7.0},
                 {"a", 2.0},
                 {"a*n+1", 8.0},
                 {"2\r\r", 2.0},
                 {"@#" + kvntest::encipher("$0", "a*10"), 20.0}};
    for (const auto& c : cases) {
        TextStream in(c.line + "\n");
        double value = 0.0;
        ASSERT_EQ(GetAndInterpretValues(in.file, &value, 1, nullptr, 0, kInstanceMessage), 1)
            << c.line;
        EXPECT_EQ(value, c.value) << c.line;
    }
}

TEST_F(ValueReaders, IntegerValuesAreTruncatedTowardsZero) {
    folder.write("m.gp", kGlobals);
    // One stream supplies both kinds, the reals first: 2.9 stays as it is, then -2.9, n and 1.5
    // lose their fractions. Rounding down would give -3 for the second value instead of -2.
    TextStream in("2.9\n-2.9\nn\n1.5\n");
    double real = 0.0;
    int integers[3] = {};
    ASSERT_EQ(GetAndInterpretValues(in.file, &real, 1, integers, 3, kInstanceMessage), 1);
    EXPECT_EQ(real, 2.9);
    EXPECT_EQ(integers[0], -2);
    EXPECT_EQ(integers[1], 3) << "the integer global holds 3.5";
    EXPECT_EQ(integers[2], 1);
}

TEST_F(ValueReaders, ValuesThatCannotBeReadEndTheRunWithTheInstanceMessage) {
    const std::string tail = std::string(kInstanceMessage) + "\n";
    const std::string interpret = "\nUnable to interpret the value for expression '%s'.\n";
    auto unable = [&](const std::string& text) {
        return kvn::format(interpret.c_str(), text.c_str());
    };
    struct Case {
        std::string text; // the data file
        int nint;         // read as integers
        // What is printed before the instance message depends on the failure. An end of file and
        // an unknown tag add nothing; a product that overflows names the expression without a
        // parser message; 1e10 and -3e9 are valid reals and fail only as integers. The line of
        // 2048 characters is one over the limit.
        std::string err;  // everything before the instance message
    } cases[] = {
        {"\n", 0, "\n\nThere is no string.\n\n" + unable("")},
        {"", 0, ""},
        {"zz\n", 0, "\n\nCannot extract a valid token from the string\nzz\n^\n\n" + unable("zz")},
        {"sqrt(-1)\n", 0,
         "\n\nExpression evaluation error : unable to compute sqrt(-1.000000)\n" +
             unable("sqrt(-1)")},
        {"1e300*1e300\n", 0, unable("1e300*1e300")},
        {"1e10\n", 1, "\nThe value is outside the range of an integer.\n"},
        {"-3e9\n", 1, "\nThe value is outside the range of an integer.\n"},
        {std::string(2048, '1') + "\n", 0, "\nA value line holds more than 2047 characters.\n"},
        {"@#$2abcd\n", 0, ""},
    };
    for (const auto& c : cases) {
        auto result = runInChild([&] {
            TextStream in(c.text);
            double real;
            int integer;
            // Each case reads a single value, and nint decides its kind: 0 asks for one real and
            // no integers, 1 for no reals and one integer.
            GetAndInterpretValues(in.file, &real, 1 - c.nint, &integer, c.nint, kInstanceMessage);
        });
        EXPECT_EQ(result.exitCode, 1) << c.text;
        // Only the beginning is compared, as long as the expected text, because the run writes a
        // further line when it ends.
        EXPECT_EQ(result.err.substr(0, c.err.size() + tail.size()), c.err + tail) << c.text;
    }
}

TEST_F(ValueReaders, WithoutAMessageAFailedReadGivesZeroPastTheLine) {
    // The remainder of a long line is never read as the next value.
    TextStream in(std::string(3000, '7') + "\n5\n");
    kvntest::MessageCapture capture;
    double value = 0.0;
    EXPECT_EQ(GetAndInterpretValues(in.file, &value, 1, nullptr, 0, nullptr), 0);
    ASSERT_EQ(GetAndInterpretValues(in.file, &value, 1, nullptr, 0, nullptr), 1);
    EXPECT_EQ(value, 5.0);
    EXPECT_EQ(GetAndInterpretValues(in.file, &value, 1, nullptr, 0, nullptr), 0) << "end of file";
}

TEST_F(ValueReaders, EncipheredValuesAreNeverShownInMessages) {
    // "secret+" deciphers correctly but is an unfinished expression, so it reaches the point where
    // a plain value would be quoted in the message.
    std::string line = "@#" + kvntest::encipher("$1", "secret+") + "\n";
    auto result = runInChild([&] {
        TextStream in(line);
        double value;
        GetAndInterpretValues(in.file, &value, 1, nullptr, 0, kInstanceMessage);
    });
    EXPECT_EQ(result.exitCode, 1);
    // Here the whole error output is compared, not just its beginning, so the deciphered text
    // cannot slip through in a later line.
    EXPECT_EQ(result.err, "\nUnable to interpret an enciphered value.\n" +
                              std::string(kInstanceMessage) + "\n" +
                              "Korvan model m did an abnormal exit!\n")
        << result.err;
}

TEST_F(ValueReaders, TextValues) {
    folder.write("m.gp", kGlobals);
    // Nine lines give eight texts. An empty line, with or without a carriage return, is an empty
    // text, while the line of three blanks is skipped. "map" is replaced by its global whether it
    // stands plain or enciphered; "MAP" is not, since upper and lower case differ.
    TextStream in("\n\r\n   abc  \n   \nnext\nmap\nMAP\n@#" +
                  kvntest::encipher("$1", "plain text") + "\n@#" + kvntest::encipher("$1", "map") +
                  "\r\n");
    std::vector<char*> texts(8, nullptr);
    texts[0] = static_cast<char*>(std::malloc(8)); // an old text is released
    GetAndInterpretTextValues(in.file, texts.data(), 8, kInstanceMessage);
    const char* expected[] = {"",          "",    "abc  ",      "next",
                              "file1.txt", "MAP", "plain text", "file1.txt"};
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_STREQ(texts[i], expected[i]) << i;
    for (char* text : texts) std::free(text);
}

TEST_F(ValueReaders, TextValuesThatCannotBeRead) {
    // Three ways to fail when two texts are wanted: the file ends after the first, the first line
    // is too long at 2100 characters, or the second is enciphered with the tag $2, which is not
    // known.
    for (std::string text : {std::string("only\n"), std::string(2100, 'x') + "\nnext\n",
                             std::string("only\n@#$2abc\n")}) {
        auto result = runInChild([&] {
            TextStream in(text);
            char* texts[2] = {nullptr, nullptr};
            GetAndInterpretTextValues(in.file, texts, 2, kInstanceMessage);
        });
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(std::string(kInstanceMessage) + "\n"), std::string::npos)
            << result.err;
    }
}

TEST_F(ValueReaders, ValueLinesCountEveryLineTheyRead) {
    TextStream in("1\n   \ntext\n2\n\n  \nextra\n");
    kvn::ValueLines lines(in.file);
    double value = 0.0;
    char* text = nullptr;
    ASSERT_TRUE(lines.real(&value));
    EXPECT_EQ(lines.lines(), 1);
    ASSERT_TRUE(lines.text(&text, "test"));
    EXPECT_STREQ(text, "text");
    EXPECT_EQ(lines.linesBefore(), 1) << "the blank line is skipped as part of the text";
    EXPECT_EQ(lines.lines(), 3);
    ASSERT_TRUE(lines.real(&value));
    EXPECT_EQ(value, 2.0);
    bool nonBlank = false;
    EXPECT_EQ(lines.linesLeft(&nonBlank), 3);
    EXPECT_TRUE(nonBlank);
    std::free(text);

    TextStream blanks("1\n\n \t\r\n");
    kvn::ValueLines trailing(blanks.file);
    ASSERT_TRUE(trailing.real(&value));
    // The flag is still true from the first stream, so this also checks that linesLeft writes
    // false and does not merely leave the flag alone.
    EXPECT_EQ(trailing.linesLeft(&nonBlank), 2);
    EXPECT_FALSE(nonBlank) << "blank lines only";
}

// An enciphered value that cannot be deciphered says why: its tag, a character that is no
// hexadecimal digit, or its number of digits, which is a multiple of its tag's group of 176
// ("$0") or 64 ("$1"); one that deciphers to no expression gives no reason.
TEST_F(ValueReaders, AFailedValueLineSaysWhatItHeld) {
    const std::string digits0 = std::string(176, 'a'), digits1 = std::string(64, 'B');
    const std::string notANumber = "@#" + kvntest::encipher("$1", "secret+") + "\n";
    struct Case {
        std::string text;
        bool ended;
        // Plain text is quoted, cut after 40 characters, but an enciphered value is only named.
        // Its fault may tell the tag, a digit count or one wrong character: 178 digits are 176 and
        // 2 more, 96 are 64 and 32 more. A blank at the end counts as a wrong character, while a
        // carriage return is dropped first.
        std::string shown, fault;
    } cases[] = {
        {"", true, "nothing", ""},
        {"zz\n", false, "'zz'", ""},
        {" \t\r\n", false, "nothing", ""},
        {std::string(3000, '7') + "\n", false, "'" + std::string(40, '7') + "...'", ""},
        {"@#$2abcd\n", false, "an enciphered value",
         "has the tag '$2', where an enciphered value has the tag $0 or $1"},
        {"@#$0" + digits0.substr(0, 100) + "\n", false, "an enciphered value",
         "holds 100 hexadecimal digits, where a $0 value holds 176 or a multiple of 176"},
        {"@#$0" + digits0 + digits0.substr(0, 2) + "\r\n", false, "an enciphered value",
         "holds 178 hexadecimal digits, where a $0 value holds 176 or a multiple of 176"},
        {"@#$1" + digits1 + digits1.substr(0, 32) + "\n", false, "an enciphered value",
         "holds 96 hexadecimal digits, where a $1 value holds 64 or a multiple of 64"},
        {"@#$0" + digits0 + " \n", false, "an enciphered value",
         "holds ' ', which is not a hexadecimal digit, after 176 hexadecimal digits"},
        {"@#$1" + digits1.substr(0, 5) + "x" + digits1.substr(6) + "\n", false,
         "an enciphered value",
         "holds 'x', which is not a hexadecimal digit, after 5 hexadecimal "
         "digits"},
        {notANumber, false, "an enciphered value", ""},
        // What a NUL character cut off is no enciphered value to count the digits of.
        {std::string("@#$1abcd\0\n", 10), false, "a NUL character", ""},
    };
    for (const auto& c : cases) {
        TextStream in(c.text);
        kvn::ValueLines lines(in.file);
        kvntest::MessageCapture capture;
        double value = 0.0;
        EXPECT_FALSE(lines.real(&value)) << c.text;
        EXPECT_EQ(lines.ended(), c.ended) << c.text;
        // A line that was read but refused still counts, so messages can give its number; at the
        // end of the file no line was read and the count stays 0.
        EXPECT_EQ(lines.lines(), c.ended ? 0 : 1) << c.text;
        if (!c.ended) {
            EXPECT_EQ(lines.shownLine(), c.shown) << c.text;
        }
        EXPECT_EQ(lines.encipheredFault(), c.fault) << c.text;
    }
    TextStream texts("one\n\n   \n");
    kvn::ValueLines lines(texts.file);
    char* text = nullptr;
    ASSERT_TRUE(lines.text(&text, "test"));
    ASSERT_TRUE(lines.text(&text, "test")) << "a line feed alone is the empty text";
    EXPECT_FALSE(lines.text(&text, "test"));
    EXPECT_TRUE(lines.ended()) << "the file ends after a blank line, which a text skips";
    std::free(text);
}

TEST_F(ValueReaders, ValuesFromArraysOfLines) {
    folder.write("m.gp", kGlobals);
    // The position is an index into this array and is carried from call to call. The first call
    // takes "a*3" as 3 * 2 = 6 and "7.9" cut to 7, which leaves it at 2.
    const char* lines[] = {"a*3", "7.9", "bad value", "1", "map", "@#$2abc"};
    double reals[2] = {-1.0, -1.0};
    int integers[2] = {-1, -1};
    int position = 0;
    GetAndInterpretValuesFromCharArray(lines, &position, reals, 1, integers, 1, "message");
    EXPECT_EQ(position, 2);
    EXPECT_EQ(reals[0], 6.0);
    EXPECT_EQ(integers[0], 7);
    {
        kvntest::MessageCapture capture;
        // Without a message a bad value is passed over: the real keeps its -1, the position still
        // moves past "bad value", and the integer is read from the line after it.
        GetAndInterpretValuesFromCharArray(lines, &position, &reals[1], 1, &integers[1], 1,
                                           nullptr);
    }
    EXPECT_EQ(position, 4);
    EXPECT_EQ(reals[1], -1.0) << "kept";
    EXPECT_EQ(integers[1], 1);
    auto result = runInChild([&] {
        int at = 2;
        double value;
        GetAndInterpretValuesFromCharArray(lines, &at, &value, 1, nullptr, 0, "bad array value");
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("bad array value\n"), std::string::npos);

    char* texts[1] = {nullptr};
    kvnGetAndInterpretTextValuesFromCharArray(lines, &position, texts, 1);
    EXPECT_EQ(position, 5);
    EXPECT_STREQ(texts[0], "file1.txt");
    std::free(texts[0]);
    result = runInChild([&] {
        char* text = nullptr;
        kvnGetAndInterpretTextValuesFromCharArray(lines, &position, &text, 1);
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("\nUnable to read the text value of line 5.\n", 0), 0u)
        << result.err;
}

TEST_F(ValueReaders, GetValuesRefusesLongLines) {
    auto result = runInChild([] {
        // GetValues has a much lower limit than the value readers: 126 characters against their
        // 2047. One character more must end the run with a message that names the limit, instead
        // of a shortened text.
        TextStream in(std::string(127, 'x') + "\n");
        char* text = nullptr;
        GetValues(in.file, &text, 1, "Unable to read file m.data");
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("\nA value line holds more than 126 characters.\nUnable to read "
                               "file m.data\n",
                               0),
              0u)
        << result.err;
}

// A value line that holds a NUL character is refused as no text file's: the readers' own
// message follows, and a data file's reader learns why the line was not read.
TEST_F(ValueReaders, AValueLineWithANulCharacterIsRefused) {
    std::filesystem::create_symlink("/dev/zero", folder.path() / "zero");
    folder.write("nul", std::string("1\n\0 2\n", 6));
    const std::string err = "\nA value line holds a NUL character: the file is not a text "
                            "file.\nUnable to read file m.data\n";
    struct Case {
        const char* reader;
        std::function<void(FILE*)> read;
    } cases[] = {
        {"GetAndInterpretValues",
         [](FILE* f) {
             // Two values are asked for so that both files fail in the same way: in "zero" the
             // first line is already refused, while in "nul" the 1 is read and the second line is
             // refused.
             double reals[2];
             GetAndInterpretValues(f, reals, 2, nullptr, 0, "Unable to read file m.data");
         }},
        {"GetAndInterpretTextValues",
         [](FILE* f) {
             char* texts[2] = {nullptr, nullptr};
             GetAndInterpretTextValues(f, texts, 2, "Unable to read file m.data");
         }},
        {"GetValues",
         [](FILE* f) {
             char* texts[2] = {nullptr, nullptr};
             GetValues(f, texts, 2, "Unable to read file m.data");
         }},
    };
    for (const auto& c : cases) {
        for (const char* name : {"zero", "nul"}) {
            // The bare file name is enough because the fixture runs the test inside its own
            // folder. The time limit ends a reader that would follow /dev/zero without stopping.
            auto result = runInChild([&] { c.read(std::fopen(name, "r")); }, 20);
            EXPECT_FALSE(result.timedOut) << c.reader << " on " << name << ": the read did not end";
            EXPECT_EQ(result.exitCode, 1) << c.reader << " on " << name;
            EXPECT_EQ(result.err.rfind(err, 0), 0u) << c.reader << " on " << name << result.err;
        }
    }
    // The reader object keeps the reason for its failure. The second line is refused as not text,
    // which is different from the end of the file, and it still counts, so lines() is 2.
    TextStream in(std::string("1\n\0\n", 4));
    kvn::ValueLines lines(in.file);
    kvntest::MessageCapture capture;
    double value = 0.0;
    ASSERT_TRUE(lines.real(&value));
    EXPECT_FALSE(lines.real(&value));
    EXPECT_TRUE(lines.notText());
    EXPECT_FALSE(lines.ended());
    EXPECT_EQ(lines.lines(), 2);
    EXPECT_EQ(lines.shownLine(), "a NUL character");
}

} // namespace
