// The results reader of the tools and kvn-results on it: sound files are read whole, and a
// header whose counts are negative, overflow, ask for more than the file holds or name more
// saved variables than the file or the model does is refused before anything is sized or
// printed from it.
#include "kvntest.h"
#include "resultsreader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kvntest::TempFolder;

// A results file: the ints of its header and index list, then its doubles.
std::string resultsBytes(const std::vector<int32_t>& ints, const std::vector<double>& doubles) {
    std::string bytes;
    for (int32_t v : ints) bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    for (double v : doubles) bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    return bytes;
}

// Captures the tool's standard output unless a descriptor is given to take it.
kvntest::ProcessResult runTool(const TempFolder& folder, std::vector<std::string> arguments,
                               int standardOutput = -1) {
    kvntest::ProgramRun run;
    run.program = KVN_RESULTS_TOOL;
    run.folder = folder.path();
    run.arguments = std::move(arguments);
    run.timeoutSeconds = 30;
    run.standardOutput = standardOutput;
    return kvntest::runProgram(run);
}

TEST(ResultsReader, ReadsSoundFilesWhole) {
    TempFolder folder;
    // Every variable saved: two records of the time and three values.
    folder.write("all", resultsBytes({2, 3}, {0, 1, 2, 3, 0.5, 1.5, 2.5, 3.5}));
    std::string error;
    auto all = kvnresults::read((folder.path() / "all").string(), 3, &error);
    ASSERT_TRUE(all) << error;
    EXPECT_EQ(all->savedCount, 3);
    ASSERT_EQ(all->records.size(), 2u);
    EXPECT_EQ(all->records[1], std::vector<double>({0.5, 1.5, 2.5, 3.5}));
    EXPECT_EQ(all->expectedSize, all->fileSize);

    // Variables 0 and 2 of four saved, one record and the trailing full record.
    folder.write("partial", resultsBytes({1, -2, 0, 2}, {0.25, 1, 3, 0.25, 1, 2, 3, 4}));
    auto partial = kvnresults::read((folder.path() / "partial").string(), 4, &error);
    ASSERT_TRUE(partial) << error;
    EXPECT_EQ(partial->indices, std::vector<int32_t>({0, 2}));
    EXPECT_EQ(partial->records[0], std::vector<double>({0.25, 1, 3}));
    EXPECT_EQ(partial->trailingFull, std::vector<double>({0.25, 1, 2, 3, 4}));

    // A run that has stored nothing yet: its saved variables are named by the model.
    folder.write("fresh", resultsBytes({0, 3}, {}));
    auto fresh = kvnresults::read((folder.path() / "fresh").string(), 3, &error);
    ASSERT_TRUE(fresh) << error;
    EXPECT_EQ(fresh->savedCount, 3);
    EXPECT_TRUE(fresh->records.empty());
}

TEST(ResultsReader, RefusesCountsTheFileCannotHold) {
    struct Case {
        const char* what;
        std::string bytes;
        int nvars;
        const char* error;
    } cases[] = {
        {"a short header", resultsBytes({3}, {}), 0, "short header"},
        {"a negative record count", resultsBytes({-1, 2}, {}), 0, "negative record count"},
        {"a saved count of INT_MIN", resultsBytes({0, INT32_MIN}, {}), 0,
         "saved-variable count out of range"},
        {"a saved count of INT_MAX", resultsBytes({1, INT32_MAX}, {0}), 0,
         "more records than the file holds"},
        {"an index list beyond the file", resultsBytes({1, -100000, 0}, {}), 0,
         "index list longer than the file"},
        {"a record count beyond the file", resultsBytes({INT32_MAX, 1}, {0, 1}), 0,
         "more records than the file holds"},
        {"one record more than the file", resultsBytes({3, 1}, {0, 1, 2, 3}), 0,
         "more records than the file holds"},
        {"counts whose product overflows", resultsBytes({1 << 30, 1 << 30}, {0, 1}), 0,
         "more records than the file holds"},
        {"a trailing full record beyond the file", resultsBytes({1, -1, 0}, {0, 1, 0, 1}), 255,
         "short trailing full record"},
        {"a negative number of variables", resultsBytes({0, 1}, {}), -1,
         "negative number of variables"},
        // What the saved count makes a reader print must be named by the file or the model.
        {"an 8-byte header of 2147483647 saved variables", resultsBytes({0, INT32_MAX}, {}), 0,
         "saved-variable count that no record of the file holds; give NVARS"},
        {"all of 5 saved of a model of 3", resultsBytes({0, 5}, {}), 3,
         "more saved variables than the model has"},
        {"a record of 2 saved of a model of 1", resultsBytes({1, 2}, {0, 1, 2}), 1,
         "more saved variables than the model has"},
        {"3 indices of a model of 2", resultsBytes({0, -3, 0, 1, 2}, {}), 2,
         "more saved variables than the model has"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        folder.write("results", c.bytes);
        std::string error;
        auto file = kvnresults::read((folder.path() / "results").string(), c.nvars, &error);
        EXPECT_FALSE(file) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

TEST(ResultsTool, PrintsASoundFileAndRefusesABrokenOne) {
    TempFolder folder;
    folder.write("sound", resultsBytes({1, -1, 2}, {0.5, 7, 0.5, 1, 2, 7}));
    auto printed = runTool(folder, {"sound", "3"});
    EXPECT_EQ(printed.exitCode, 0) << printed.err;
    EXPECT_EQ(printed.out, "# records 1\n# time v2\n0.5 7\n");
    folder.write("fresh", resultsBytes({0, 3}, {}));
    printed = runTool(folder, {"fresh", "3"});
    EXPECT_EQ(printed.exitCode, 0) << printed.err;
    EXPECT_EQ(printed.out, "# records 0\n# time v0 v1 v2\n");

    struct Case {
        std::vector<std::string> arguments;
        const char* err;
    } cases[] = {
        {{"minimum"}, "kvn-results: minimum: saved-variable count out of range\n"},
        {{"maximum"}, "kvn-results: maximum: more records than the file holds\n"},
        // An 8-byte header announcing 0 records of 2147483647 saved variables.
        {{"announced"},
         "kvn-results: announced: saved-variable count that no record of the file holds; give "
         "NVARS\n"},
        {{"fresh"},
         "kvn-results: fresh: saved-variable count that no record of the file holds; give "
         "NVARS\n"},
        {{"fresh", "2"}, "kvn-results: fresh: more saved variables than the model has\n"},
        {{"sound", "-4"}, "kvn-results: NVARS '-4' is not a whole number from 0 on\n"},
        {{"sound", "3x"}, "kvn-results: NVARS '3x' is not a whole number from 0 on\n"},
        {{"sound", "99999999999"},
         "kvn-results: NVARS '99999999999' is not a whole number from 0 on\n"},
    };
    folder.write("minimum", resultsBytes({0, INT32_MIN}, {}));
    folder.write("maximum", resultsBytes({1, INT32_MAX}, {}));
    folder.write("announced", resultsBytes({0, INT32_MAX}, {}));
    for (const auto& c : cases) {
        auto result = runTool(folder, c.arguments);
        EXPECT_EQ(result.signal, 0) << c.arguments[0];
        EXPECT_EQ(result.exitCode, 1) << c.arguments[0];
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
    }
}

// Asked for its usage, the tool prints it with what it does and succeeds; called without a
// file, or with more than a file and NVARS, it prints the usage line as its fault.
TEST(ResultsTool, PrintsItsUsageWhenAskedAndOnAWrongCall) {
    TempFolder folder;
    folder.write("sound", resultsBytes({1, -1, 2}, {0.5, 7, 0.5, 1, 2, 7}));
    const std::string usage = "usage: kvn-results FILE [NVARS]\n";
    for (const char* asking : {"--help", "-h"}) {
        auto result = runTool(folder, {asking});
        EXPECT_EQ(result.exitCode, 0) << asking;
        EXPECT_EQ(result.out.rfind(usage, 0), 0u) << asking;
        EXPECT_NE(result.out.find("NVARS, optional: the program's number of model variables"),
                  std::string::npos)
            << asking;
        EXPECT_EQ(result.err, "") << asking;
    }
    const std::vector<std::vector<std::string>> wrongCalls = {{}, {"sound", "3", "sound"}};
    for (const auto& arguments : wrongCalls) {
        auto result = runTool(folder, arguments);
        EXPECT_EQ(result.signal, 0) << arguments.size();
        EXPECT_EQ(result.exitCode, 1) << arguments.size();
        EXPECT_EQ(result.err, usage) << arguments.size();
        EXPECT_EQ(result.out, "") << arguments.size();
    }
}

// Output to a full disk is cut short: the tool says so and fails, whether a write fails while
// it prints (text far beyond any buffer) or only at the final flush (a line or two).
TEST(ResultsTool, FailsWhenItsOutputCannotBeWritten) {
    TempFolder folder;
    folder.write("small", resultsBytes({1, -1, 2}, {0.5, 7, 0.5, 1, 2, 7}));
    const int records = 4000;
    std::vector<double> values;
    for (int r = 0; r < records; ++r)
        for (int v = 0; v < 4; ++v) values.push_back(1.0 / 3.0 + r + v);
    folder.write("large", resultsBytes({records, 3}, values));

    auto sound = runTool(folder, {"large", "3"});
    EXPECT_EQ(sound.exitCode, 0) << sound.err;
    EXPECT_EQ(std::count(sound.out.begin(), sound.out.end(), '\n'), records + 2);
    ASSERT_GT(sound.out.size(), 64u * 1024u);

    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0) << std::strerror(errno);
    const std::string message =
        std::string("kvn-results: cannot write the output: ") + std::strerror(ENOSPC) + "\n";
    const std::vector<std::vector<std::string>> calls = {
        {"large", "3"}, {"small", "3"}, {"--help"}};
    for (const auto& arguments : calls) {
        auto result = runTool(folder, arguments, full);
        EXPECT_EQ(result.signal, 0) << arguments[0];
        EXPECT_EQ(result.exitCode, 1) << arguments[0];
        EXPECT_EQ(result.err, message) << arguments[0];
    }
    close(full);
}

// A write that fails is a failure even when the writes after it succeed. Standard output is a
// non-blocking pipe that nobody reads while the tool runs, filled so that every slot is taken
// and the last one has room for one byte less than the tool's buffer: the kernel refuses the
// full buffer ("Resource temporarily unavailable") and takes the shorter last write into that
// room. The output is a little over one buffer, so one write fails and the last succeeds,
// whatever the speed of the machine.
TEST(ResultsTool, FailsWhenOneWriteFailsAndTheLastSucceeds) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0) << std::strerror(errno);
    struct stat status {};
    ASSERT_EQ(fstat(ends[1], &status), 0);
    // The standard library buffers a pipe in its block size, BUFSIZ at most.
    const long buffer = std::min<long>(status.st_blksize, BUFSIZ);
    const long page = sysconf(_SC_PAGESIZE);
    const long capacity = fcntl(ends[1], F_GETPIPE_SZ);
    ASSERT_GT(buffer, 1);
    ASSERT_LE(buffer, page);
    ASSERT_GE(capacity, page);

    TempFolder folder;
    std::vector<double> values;
    std::string text;
    int records = 0;
    while (text.size() < static_cast<size_t>(buffer + buffer / 2)) {
        ++records;
        values.clear();
        text = "# records " + std::to_string(records) + "\n# time v0 v1 v2\n";
        for (int r = 0; r < records; ++r) {
            for (int v = 0; v < 4; ++v) {
                values.push_back(r + v);
                text += std::to_string(r + v) + (v < 3 ? " " : "\n");
            }
        }
    }
    folder.write("results", resultsBytes({records, 3}, values));
    auto sound = runTool(folder, {"results", "3"});
    ASSERT_EQ(sound.exitCode, 0) << sound.err;
    ASSERT_EQ(sound.out, text);

    const std::string filling(static_cast<size_t>(capacity - buffer + 1), '#');
    ASSERT_EQ(write(ends[1], filling.data(), filling.size()), static_cast<ssize_t>(filling.size()));
    ASSERT_EQ(fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
    auto result = runTool(folder, {"results", "3"}, ends[1]);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              std::string("kvn-results: cannot write the output: ") + std::strerror(EAGAIN) + "\n");
    close(ends[0]);
    close(ends[1]);
}

} // namespace
