// The line readers and the simulation-parameter reader.
#include "kvntest.h"
#include "kvnutils.h"
#include "params/getvalues.h"

#include <cstdio>
#include <string>

using kvntest::runInChild;

namespace {

// A stream over the text, closed at the end of the test.
struct TextStream {
    FILE* file;
    explicit TextStream(const std::string& text) : file(std::tmpfile()) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::rewind(file);
    }
    ~TextStream() { std::fclose(file); }
};

TEST(LineReaders, NextLineSkipsBlankLinesAndTrims) {
    TextStream in("\n   \r\n  abc  \r\n\r\ndef\nlast");
    char buffer[64];
    EXPECT_STREQ(ReadNextNonBlankLine(buffer, sizeof buffer, in.file), "abc  ");
    EXPECT_STREQ(ReadNextNonBlankLine(buffer, sizeof buffer, in.file), "def");
    EXPECT_STREQ(ReadNextNonBlankLine(buffer, sizeof buffer, in.file), "last");
    EXPECT_EQ(ReadNextNonBlankLine(buffer, sizeof buffer, in.file), nullptr);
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
    TextStream in("\n\n  v\n\nw\n");
    char buffer[64];
    int counter = 0;
    EXPECT_STREQ(ReadNonBlankLineCounted(buffer, sizeof buffer, &counter, in.file), "v");
    EXPECT_EQ(counter, 3);
    EXPECT_STREQ(ReadLineOrBlank(buffer, sizeof buffer, in.file), " ");
    EXPECT_STREQ(ReadLineOrBlank(buffer, sizeof buffer, in.file), "w");
}

TEST(LineReaders, IntegersAcrossLines) {
    TextStream in("1 2\n\n 3\t4\n5 x 6");
    int values[8] = {};
    EXPECT_EQ(ReadIntegerValues(in.file, 3, values), 3);
    EXPECT_EQ(values[2], 3);
    EXPECT_EQ(ReadIntegerValues(in.file, 5, values), 2) << "stops at the first non-number";
    EXPECT_EQ(values[1], 5);
    TextStream big("2147483648 -2147483648");
    EXPECT_EQ(ReadIntegerValues(big.file, 2, values), 0) << "out of the int range";
}

TEST(SimulationParameters, SevenRealsAndNineIntegersInAnyLayout) {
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

TEST(SimulationParameters, BadOrShortFilesAreRefused) {
    struct Case {
        const char* text;
    } cases[] = {{"0 10 0.1"},
                 {"0 10 0.1 1 1e-6 0 0 0 0 0 1 8 0 0 0"},
                 {"0 nan 0.1 1 1e-6 0 0 0 0 0 1 8 0 0 0 0"},
                 {"0 10 0.1 1 1e-6 0 0 0 0 0 1 8 0 0 0 2.5"},
                 {"0 10 0.1 1 1e-6 0 0 0 0 0 1 8 0 0 0 99999999999"}};
    for (const auto& c : cases) {
        auto result = runInChild([&] {
            TextStream in(c.text);
            double reals[7];
            int ints[9];
            std::printf("%d", ReadRealsAndIntegers(in.file, reals, 7, ints, 9, nullptr));
            ReadRealsAndIntegers(in.file, reals, 7, ints, 9, "Unable to read file m.sim");
        });
        EXPECT_EQ(result.out.substr(0, 1), "0") << c.text;
        EXPECT_EQ(result.exitCode, 1) << c.text;
        EXPECT_EQ(result.err.rfind("Unable to read file m.sim\n", 0), 0u) << c.text;
    }
}

TEST(LineReaders, GetValuesKeepsShortLines) {
    TextStream in("\nfirst\n  second\n");
    char* texts[2] = {nullptr, nullptr};
    GetValues(in.file, texts, 2, "no more");
    EXPECT_STREQ(texts[0], "first");
    EXPECT_STREQ(texts[1], "second");
    for (char* t : texts) std::free(t);
    auto result = runInChild([] {
        TextStream empty("");
        char* text = nullptr;
        GetValues(empty.file, &text, 1, "Unable to read file m.data");
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("Unable to read file m.data\n", 0), 0u);
}

TEST(LineReaders, PlainLinesAreNotDeciphered) {
    EXPECT_STREQ(DecipherIfMarked("2*pi"), "2*pi");
    TextStream in("  1.5 \t\n");
    char buffer[32];
    ASSERT_EQ(ReadValueLine(in.file, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "1.5");
}

} // namespace
