// Files created anew: nothing that stands at the path, or appears there meanwhile, is
// followed or written through.
#include "kvntest.h"
#include "platform/filewrite.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

using kvntest::TempFolder;

namespace {

// Runs each of the two modes against each of the four starting states, then tries a directory,
// which is refused rather than replaced.
TEST(FileWrite, FreshFileReplacesWhatStandsThere) {
    TempFolder folder;
    kvntest::InFolder in(folder.path());
    folder.write("victim", "keep\n");
    struct Case {
        const char* what;
        std::function<void()> prepare;
    } cases[] = {
        {"nothing", [] {}},
        {"an old file", [&] { folder.write("fresh", "old contents\n"); }},
        {"a link", [] { std::filesystem::create_symlink("victim", "fresh"); }},
        {"a dangling link", [] { std::filesystem::create_symlink("absent", "fresh"); }},
    };
    for (const char* mode : {"w", "w+b"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(mode) + ": " + c.what);
            // Removing a link takes away the link and not its target, so victim survives from one
            // case to the next.
            std::filesystem::remove("fresh");
            c.prepare();
            FILE* file = kvnCreateFreshFile("fresh", mode);
            ASSERT_NE(file, nullptr);
            std::fputs("new\n", file);
            // For "w" this character is the terminating null, so the read-back runs for "w+b"
            // alone.
            if (mode[1] == '+') {
                // Opened for reading as well, as the results file is.
                char back[8] = {};
                // The C standard requires a reposition or flush between writing and reading one
                // stream.
                std::rewind(file);
                EXPECT_EQ(std::fread(back, 1, 4, file), 4u);
                EXPECT_EQ(std::string(back), "new\n");
            }
            std::fclose(file);
            EXPECT_FALSE(std::filesystem::is_symlink("fresh"));
            // Read after fclose, which flushes the buffered text. A followed link would have left
            // "new" in victim or created absent.
            EXPECT_EQ(folder.read("fresh"), "new\n");
            EXPECT_EQ(folder.read("victim"), "keep\n");
            EXPECT_FALSE(std::filesystem::exists("absent"));
        }
    }
    std::filesystem::remove("fresh");
    std::filesystem::create_directory("fresh");
    // The error must be EISDIR, and the directory must still be there afterwards.
    EXPECT_EQ(kvnCreateFreshFile("fresh", "w"), nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory("fresh"));
}

} // namespace
