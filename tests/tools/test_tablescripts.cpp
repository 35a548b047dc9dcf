// The scripts of tools/ that a user runs beside the programs: the one-speed gear file of a
// cycle, the table tools' usage, and the batch runs of tools/run-example.
#include "kvntest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kvntest::TempFolder;

std::string tool(const std::string& name) {
    return (fs::path(KVN_SOURCE_DIR) / "tools" / name).string();
}

kvntest::ProcessResult runTool(const TempFolder& folder, const std::string& name,
                               std::vector<std::string> arguments) {
    kvntest::ProgramRun run;
    run.program = tool(name);
    run.folder = folder.path();
    run.arguments = std::move(arguments);
    run.timeoutSeconds = 120;
    return kvntest::runProgram(run);
}

// The data lines of a 1-D table text.
std::vector<std::string> points(const std::string& table) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < table.size()) {
        const size_t end = table.find('\n', start);
        const std::string line = table.substr(start, end - start);
        if (!line.empty() && line[0] != '#') lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Ratio 1 at time 0 and at each sample from which the speed rises again: the starts from rest
// at 2 s and 9 s (the last standing sample), the rise after the slowing to a crawl at 6 s
// (the last sample of the crawl), none at the rise from a cruise at 4 s or inside a rise.
TEST(OneSpeedGear, ClosesTheDrivelineAtEveryRiseAfterAStopOrASlowing) {
    TempFolder folder;
    folder.write("trace.data", "# Table format: 1D\n# axis1_unit = s\n"
                               "0 0\n1 0\n2 0\n3 2\n4 2\n5 4\n6 1\n7 1\n8 3\n9 0\n10 0\n11 2\n");
    const auto made = runTool(folder, "make-onespeed-gear", {"trace.data", "gear.data"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.err, "");
    const std::string gear = folder.read("gear.data");
    EXPECT_EQ(gear.rfind("# Table format: 1D\n", 0), 0u) << gear;
    EXPECT_EQ(points(gear), (std::vector<std::string>{"0 1", "2 1", "7 1", "10 1"}));

    // A cycle that starts moving keeps the driveline closed from time 0 alone; without an
    // output file the table goes to standard output.
    folder.write("moving.data", "0 5\n1 6\n2 4\n");
    const auto moving = runTool(folder, "make-onespeed-gear", {"moving.data"});
    ASSERT_EQ(moving.exitCode, 0) << moving.err;
    EXPECT_EQ(points(moving.out), (std::vector<std::string>{"0 1"}));
}

// A cycle of examples/cycles/ by its name: the UDDS starts from rest at 20 s, its first
// sample that moves being at 21 s.
TEST(OneSpeedGear, NamesACycleOfTheExamples) {
    TempFolder folder;
    const auto made = runTool(folder, "make-onespeed-gear", {"UDDS"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto lines = points(made.out);
    ASSERT_GE(lines.size(), 18u);
    EXPECT_EQ(lines[0], "0 1");
    EXPECT_EQ(lines[1], "20 1");
}

TEST(OneSpeedGear, RefusesWhatIsNoSpeedTable) {
    TempFolder folder;
    folder.write("backwards.data", "0 0\n2 1\n1 2\n");
    folder.write("words.data", "0 0\n1 fast\n");
    folder.write("empty.data", "# Table format: 1D\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"missing.data"}, "make-onespeed-gear: cannot read missing.data: No such file"},
        {{"backwards.data"}, "backwards.data line 3: the times must be strictly increasing"},
        {{"words.data"}, "words.data line 2: expected a time and a speed, read '1 fast'"},
        {{"empty.data"}, "empty.data holds no point"},
        {{}, "usage: tools/make-onespeed-gear CYCLE [OUTPUT]"},
        {{"-x"}, "usage: tools/make-onespeed-gear CYCLE [OUTPUT]"},
    };
    for (const Case& c : cases) {
        const auto run = runTool(folder, "make-onespeed-gear", c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Traceback"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// Every tool that writes tables answers --help with its usage, and refuses a source folder
// that is not there with a message.
TEST(TableTools, AnswerHelpWithTheirUsage) {
    TempFolder folder;
    for (const std::string name :
         {"make-cycles", "make-engines", "make-evbattery-maps", "make-evdrive-tables",
          "make-evmotor-tables", "make-onespeed-gear"}) {
        SCOPED_TRACE(name);
        const auto help = runTool(folder, name, {"--help"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(help.err, "");
        EXPECT_NE(help.out.find("\n    tools/" + name + " "), std::string::npos) << help.out;
        if (name == "make-onespeed-gear") continue;
        const auto missing = runTool(folder, name, {"no-such-folder"});
        EXPECT_EQ(missing.exitCode, 1);
        EXPECT_EQ(missing.err, name + ": no-such-folder is not a folder\n");
    }
}

// A batch run of an example reads the data file with the suffix, which tools/run-example
// supplies, and writes its results with the suffix.
TEST(RunExample, BatchRunsReadAndWriteTheSuffixedFiles) {
    TempFolder folder;
    kvntest::ProgramRun run;
    run.program = tool("run-example");
    run.folder = folder.path();
    run.arguments = {"edrive_", "-batch", "b2"};
    run.environment = {{"KVN_BUILD_DIR", fs::path(KVN_PROGRAMS_DIR).parent_path().string()},
                       {"KVN_JOBS", "1"}};
    const auto result = kvntest::runProgram(run);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("Korvan model edrive_ terminated normally"), std::string::npos);
    const std::string marker = "Run folder: ";
    const size_t at = result.out.find(marker);
    ASSERT_NE(at, std::string::npos) << result.out;
    const fs::path runFolder =
        result.out.substr(at + marker.size(), result.out.find('\n', at) - at - marker.size());
    EXPECT_TRUE(fs::exists(runFolder / "edrive_.data.b2"));
    EXPECT_TRUE(fs::exists(runFolder / "edrive_.results.b2"));
    EXPECT_TRUE(fs::exists(runFolder / "edrive_.err.b2"));
    EXPECT_FALSE(fs::exists(runFolder / "edrive_.results"));
    fs::remove_all(runFolder);
}

} // namespace
