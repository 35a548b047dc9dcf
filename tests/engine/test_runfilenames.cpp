/*
 * Checks the table of run file names that setrunfilenames builds from a program name and an
 * optional suffix, and the library version check. Each case calls the setters inside a child
 * process, prints what the getters then return, and the parent compares the captured text or exit
 * status. The table is process-wide state, so a child starts with it unset and its changes never
 * reach the next case.
 */
#include "kvntest.h"
#include "kvnutils.h"

#include <string>

using kvntest::runInChild;

namespace {

// Building a std::string from a null pointer is undefined, and the getters do return null before
// the names are set, so null gets a printable form.
std::string show(const char* s) {
    return s ? s : "(null)";
}

std::string table() {
    return show(getmodelname()) + "|" + show(getbatchsuffix()) + "|" + show(getstatename()) + "|" +
           show(getssfname()) + "|" + show(getsimname()) + "|" + show(getlaname()) + "|" +
           show(getjacname()) + "|" + show(getparamname()) + "|" + show(getresultsname()) + "|" +
           show(getdataname()) + "|" + show(getgpname()) + "|" + show(getgp2name()) + "|" +
           show(geterrname());
}

TEST(RunFileNames, TableWithAndWithoutSuffix) {
    // Only a lower-case ".exe" ending is stripped: "model.exe" gives "model", "MODEL.EXE" stays
    // whole and ".exe" leaves an empty base. A suffix reaches the param, results, data, gp, gp2
    // and err names, while state, ssf, sim, la and jac stay without it.
    struct Case {
        const char* program;
        const char* suffix;
        const char* expected;
    } cases[] = {
        {"model.exe", nullptr,
         "model|(null)|model.state|model.ssf|model.sim|model.la|model.jac|model.param|"
         "model.results|model.data|model.gp|model.gp2|model.err"},
        {"model", "3",
         "model|3|model.state|model.ssf|model.sim|model.la|model.jac|model.param.3|"
         "model.results.3|model.data.3|model.gp.3|model.gp2.3|model.err.3"},
        {"MODEL.EXE", nullptr,
         "MODEL.EXE|(null)|MODEL.EXE.state|MODEL.EXE.ssf|MODEL.EXE.sim|MODEL.EXE.la|"
         "MODEL.EXE.jac|MODEL.EXE.param|MODEL.EXE.results|MODEL.EXE.data|MODEL.EXE.gp|"
         "MODEL.EXE.gp2|MODEL.EXE.err"},
        {".exe", nullptr, "|(null)|.state|.ssf|.sim|.la|.jac|.param|.results|.data|.gp|.gp2|.err"},
    };
    for (const auto& c : cases) {
        auto result = runInChild([&] { std::printf("%s", table().c_str()); });
        EXPECT_EQ(result.out, "(null)|(null)|(null)|(null)|(null)|(null)|(null)|(null)|(null)|"
                              "(null)|(null)|(null)|(null)");
        result = runInChild([&] {
            setrunfilenames(c.program, c.suffix);
            std::printf("%s", table().c_str());
        });
        EXPECT_EQ(result.out, c.expected) << c.program;
    }
}

TEST(RunFileNames, LaterCallsKeepOrReplaceTheTable) {
    auto result = runInChild([] {
        setrunfilenames("a", "1");
        setrunfilenames("b", nullptr); // cannot drop the suffix
        std::printf("%s %s\n", getmodelname(), getresultsname());
        setrunfilenames("c", "2");
        std::printf("%s %s\n", getmodelname(), getresultsname());
        // A null program name leaves the table as it was, new suffix included: the results name is
        // still c.results.2, not c.results.3.
        setrunfilenames(nullptr, "3");
        std::printf("%s\n", getresultsname());
    });
    EXPECT_EQ(result.out, "a a.results.1\nc c.results.2\nc.results.2\n");
}

// Only "/" separates folders here: other characters make plain suffixes.
TEST(RunFileNames, SuffixWithAPathSeparatorIsRefused) {
    auto result = runInChild([] { setrunfilenames("model", "/"); });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("holds a path separator"), std::string::npos) << result.err;
    // A backslash and ".." are accepted and copied unchanged into the name.
    result = runInChild([] {
        setrunfilenames("model", "a\\b..c");
        std::printf("%s", getresultsname());
    });
    EXPECT_EQ(result.out, "model.results.a\\b..c");
}

TEST(RunFileNames, ReloadVariantsAndBatchClearing) {
    kvntest::TempFolder folder;
    for (const char* name : {"m.data.7.rld", "m.gp.7.rld", "m.gp2.7.rld", "keep.rld"})
        folder.write(name, "x");
    auto result = runInChild([&] {
        kvntest::InFolder in(folder.path());
        setrunfilenames("m", "7");
        setreload();
        std::printf("%d %s %s %s\n", getreload(), getdataname(), getgpname(), getgp2name());
        // Deleting also switches reload mode off, so the data name falls back from m.data.7.rld to
        // m.data.7. The unrelated keep.rld must survive.
        deletereloadfiles();
        std::printf("%d %s\n", getreload(), getdataname());
        // Only the data, gp and gp2 names lose the batch suffix here; the results name keeps its
        // ".7".
        clearbatchfilenames();
        std::printf("%s %s %s %s\n", getdataname(), getgpname(), getgp2name(), getresultsname());
        char* ext = nullptr;
        // The returned size counts the terminating null, so "rld" gives 4. The caller owns the
        // buffer and frees it.
        int size = getreloadext(&ext);
        std::printf("%d %s\n", size, ext);
        std::free(ext);
    });
    EXPECT_EQ(result.out, "1 m.data.7.rld m.gp.7.rld m.gp2.7.rld\n0 m.data.7\n"
                          "m.data m.gp m.gp2 m.results.7\n4 rld\n");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "m.data.7.rld"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "m.gp2.7.rld"));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "keep.rld"));
}

TEST(LibraryVersion, Check) {
    struct Case {
        const char* requested;
        int expected;
        const char* messages;
    } cases[] = {
        {"LIB1.5.1", 1, ""},
        {"LIB1.5.0", 0,
         "\n\nWrong library version.\nLibrary installed is LIB1.5.1.\n"
         "Version requested is LIB1.5.0.\nTerminating the program.\n\n"},
        {nullptr, 0,
         "\n\nInvalid call to CheckLibraryVersion.Library version is LIB1.5.1.\n"
         "Terminating the program.\n\n"},
    };
    for (const auto& c : cases) {
        // The return value becomes the exit status, so 1 means the version matched and 0 means it
        // was refused.
        auto result = runInChild([&] { _exit(CheckLibraryVersion(c.requested)); });
        EXPECT_EQ(result.exitCode, c.expected);
        EXPECT_EQ(result.err, c.messages);
    }
}

} // namespace
