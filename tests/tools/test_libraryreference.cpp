// The reference page of the library types: written by the generator from the library's own
// texts, refused where a text is missing, and the checked-in page is what the library writes.
#include "exampleinput.h"
#include "kvntest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kvntest::TempFolder;

// Two families; a type with a run of three outputs that one text explains, an 'about' text
// continued on a '..' line, and a check-only type whose check takes the instance number alone.
const std::string kLibrary = R"(# A small library.
family Signal blocks
type TGAIN header checkonly.h
  about A gain: the model writes output = k x input.
  check rp
    arg rp | - | rp[0] the gain k
type TLAG rs 1 is 2
  about A first-order lag
  .. with a time constant T.
  check rp, value
    arg rp | - | rp[0] the time constant T, s
    arg start | - | the output's start value
  calc in, deriv, out*3, rp
    arg input | - | the signal u
    arg rate | 1/s | the derivative (u - y) / T
    arg*3 copies | - | three copies of
    .. the output y
    arg rp | - | as the check's
family Electrical sources
type TNODE header checkonly.h
  about A node # with no arguments.
)";

// What one run of the generator with --reference left behind. The flag is kept apart from the
// text, so a run that wrote no page can be told from one that wrote an empty page.
struct Written {
    kvntest::ProcessResult result;
    bool wrotePage = false;
    std::string page;
};

// The program runs in a fresh temporary folder, so the relative name page.md lands there and its
// presence means that this run wrote it. The page is read into the result while the folder is
// still in scope.
Written writeReference(const fs::path& library) {
    TempFolder out;
    kvntest::ProgramRun run;
    run.program = KVN_MODELGEN;
    run.folder = out.path();
    run.arguments = {"--reference", "-o", "page.md", library.string()};
    run.timeoutSeconds = 30;
    Written w;
    w.result = kvntest::runProgram(run);
    w.wrotePage = fs::exists(out.path() / "page.md");
    if (w.wrotePage) w.page = kvntest::readFile(out.path() / "page.md");
    return w;
}

// A std::string argument picks this overload, and the path built below picks the one above. The
// library's folder stays in scope until that call has returned.
Written writeReference(const std::string& text) {
    TempFolder folder;
    folder.write("library.kvn", text);
    return writeReference(folder.path() / "library.kvn");
}

// Changes the first occurrence alone, so `from` has to be unique or come first. A fragment that
// does not occur is reported with EXPECT_NE, because GoogleTest's ASSERT macros need a function
// that returns void.
std::string replaced(const std::string& text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.substr(0, at) + to + text.substr(at + from.size());
}

// The error stream has to be empty too, so a library that draws a mere warning fails here. The
// comparison sits inside EXPECT_TRUE, which keeps two whole pages out of the failure output.
TEST(LibraryReference, TheCheckedInPageIsWhatTheLibraryWrites) {
    const fs::path source(KVN_SOURCE_DIR);
    Written w = writeReference(source / "models" / "library.kvn");
    ASSERT_EQ(w.result.exitCode, 0) << w.result.err;
    EXPECT_EQ(w.result.err, "");
    ASSERT_TRUE(w.wrotePage);
    // A difference means the library's texts changed and the page was not written again:
    // cmake --build build --target library-reference
    EXPECT_TRUE(w.page == kvntest::readFile(source / "docs" / "library-types.md"));
}

TEST(LibraryReference, ATypeSectionListsEveryArgumentInOrderWithItsTexts) {
    Written w = writeReference(kLibrary);
    ASSERT_EQ(w.result.exitCode, 0) << w.result.err;
    EXPECT_NE(w.page.find("- [Signal blocks](#signal-blocks): [TGAIN](#tgain), [TLAG](#tlag)\n"
                          "- [Electrical sources](#electrical-sources): [TNODE](#tnode)\n"),
              std::string::npos)
        << w.page;
    // The end of the page, from TLAG on. `out*3` is one row numbered 3-5, so the rp after it is
    // argument 6. The '..' lines are joined with one space, and the '#' inside TNODE's 'about'
    // text stays text. TLAG names no header and gets `tlag.h`; its `rs 1 is 2` becomes 1 real and
    // 2 integer entries. TNODE has neither store entries nor 'check' or 'calc' lines, which gives
    // the three shorter sentences.
    const std::string lag = R"(### TLAG

A first-order lag with a time constant T.

Header `tlag.h`; every instance keeps 1 real and 2 integer store entries.

`tlag_check`:

| # | argument | unit | kind | meaning |
| --- | --- | --- | --- | --- |
| 1 | rp | - | `rp` | rp[0] the time constant T, s |
| 2 | start | - | `value` | the output's start value |

`tlag_calc`:

| # | argument | unit | kind | meaning |
| --- | --- | --- | --- | --- |
| 1 | input | - | `in` | the signal u |
| 2 | rate | 1/s | `deriv` | the derivative (u - y) / T |
| 3-5 | copies | - | `out*3` | three copies of the output y |
| 6 | rp | - | `rp` | as the check's |

## Electrical sources

### TNODE

A node # with no arguments.

Header `checkonly.h`.

The check, `tnode_check`, takes the instance number alone.

No calculation: the model writes the type's equations as inline statements.
)";
    // The sizes are unsigned: on a shorter page the subtraction below would wrap and substr would
    // throw, so the test stops here instead. Comparing the tail also proves that nothing follows
    // the last section.
    ASSERT_GE(w.page.size(), lag.size());
    EXPECT_EQ(w.page.substr(w.page.size() - lag.size()), lag);
}

// Each case replaces a fragment of the sound library; the generator refuses it with the
// message at the line that holds `at` (in the changed text), and writes no page.
TEST(LibraryReference, AMissingOrMisplacedTextIsRefusedAtItsLine) {
    struct Case {
        const char* name;
        std::string from, to, at, message;
    };
    // The counts are of arguments, not of 'arg' lines. TLAG's calc line has 1 + 1 + 3 + 1 = 6
    // arguments; without the text of rp, three 'arg' lines remain, and they explain 5 because
    // `arg*3` counts for three. One line too many would therefore explain argument 7. `arg*4`
    // starts at argument 3 and covers 3 to 6, which takes in the rp after the three outputs.
    const Case cases[] = {
        {"argument without a text", "    arg rp | - | rp[0] the gain k\n", "", "  check rp\n",
         "error: the check line of TGAIN has 1 argument and 'arg' lines for 0: argument 1 (rp) "
         "has no text"},
        {"last argument without a text", "    arg rp | - | as the check's\n", "", "calc in, deriv",
         "error: the calc line of TLAG has 6 arguments and 'arg' lines for 5: argument 6 (rp) "
         "has no text"},
        {"type without its description", "  about A gain: the model writes output = k x input.\n",
         "", "type TGAIN", "error: type TGAIN has no 'about' line that says what it is"},
        {"type without a family", "family Signal blocks\n", "", "type TGAIN",
         "error: type TGAIN belongs to no family: write a 'family' line above it"},
        {"a text for more arguments than the line has", "    arg rp | - | as the check's\n",
         "    arg rp | - | as the check's\n    arg extra | - | one too many\n", "arg extra",
         "error: the calc line of TLAG has 6 arguments, and this 'arg' line would explain "
         "argument 7"},
        {"a run over two kinds", "arg*3 copies", "arg*4 copies", "arg*4 copies",
         "error: 'arg*4' would explain arguments of kinds out and rp: one text explains a run "
         "of one kind"},
        {"a text before its kinds line", "  check rp, value\n",
         "    arg early | - | before the line\n  check rp, value\n", "arg early",
         "error: 'arg' explains an argument of the 'check', 'calc' or 'outputs' line above it"},
        {"a unit left empty", "arg rate | 1/s |", "arg rate | |", "arg rate",
         "error: an argument's unit, or '-' where there is none"},
        {"a field left out", "arg input | - | the signal u", "arg input - the signal u",
         "arg input",
         "error: an 'arg' line is 'arg NAME | UNIT | MEANING' (UNIT '-' where there is none)"},
        {"a continuation with nothing to continue", "family Electrical sources\n",
         "family Electrical sources\n.. stray\n", ".. stray",
         "error: '..' continues the 'about' or 'arg' text of the line above"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = replaced(kLibrary, c.from, c.to);
        Written w = writeReference(text);
        EXPECT_EQ(w.result.exitCode, 1);
        EXPECT_FALSE(w.wrotePage);
        // The line is looked up in the changed text, since an edit can move the lines below it.
        // The closing newline makes the message end there, while the search leaves room for a
        // folder in front of the file name.
        const std::string expected =
            "library.kvn:" + std::to_string(kvntest::lineOf(text, c.at)) + ": " + c.message + "\n";
        EXPECT_NE(w.result.err.find(expected), std::string::npos)
            << "expected " << expected << "in\n"
            << w.result.err;
    }
}

// The texts are for the page alone: a model that includes an annotated library gets the code
// it gets from the bare declarations.
TEST(LibraryReference, TheTextsLeaveTheGeneratedCodeAsItIs) {
    // The six slots are all filled: slot 0 by the first statement, slot 1 by the state, slots 2-4
    // by the run `out*3` of TLAG, and slot 5 by the last statement.
    const std::string model = R"(model tlag_ explicit
include lib.kvn
sizes
  states 1
  vars 6
states
  y[0] slot 1
datafile
  TGAIN #1: rp 1
  TLAG #1: rp 1, y[0]
  TNODE #1
init
  TGAIN #1: rp
  TLAG #1: rp, y[0]
  TNODE #1
evaluation
  slot 0 = 2 * TGAIN #1 rp[0]
  row 1 TLAG #1: 0, dy[0], 2-4, rp
  slot 5 = slot 1
)";
    // Rebuilds the library without its annotation lines, telling them by their first word after
    // the indent; the prefix "arg" also catches `arg*3`. The loop relies on the text ending in a
    // newline: without one, find would return npos and the + 1 would wrap to 0.
    std::string bare;
    for (size_t start = 0; start < kLibrary.size();) {
        size_t end = kLibrary.find('\n', start) + 1;
        std::string line = kLibrary.substr(start, end - start);
        std::string word = line.substr(line.find_first_not_of(' '));
        if (word.rfind("arg", 0) != 0 && word.rfind("about", 0) != 0 &&
            word.rfind("family", 0) != 0 && word.rfind("..", 0) != 0)
            bare += line;
        start = end;
    }
    std::vector<std::string> codes;
    for (const std::string& library : {kLibrary, bare}) {
        TempFolder folder;
        folder.write("model.kvn", model);
        folder.write("lib.kvn", library);
        kvntest::ProgramRun run;
        run.program = KVN_MODELGEN;
        run.folder = folder.path();
        run.arguments = {"-o", "model.cpp", "model.kvn"};
        run.timeoutSeconds = 30;
        kvntest::ProcessResult result = kvntest::runProgram(run);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        codes.push_back(kvntest::readFile(folder.path() / "model.cpp"));
    }
    // Guards the comparison below: TNODE follows TLAG's calc line directly only if the 'arg', '..'
    // and 'family' lines between them are gone. With a filter that dropped nothing, the two codes
    // would be equal and prove nothing.
    EXPECT_NE(bare.find("calc in, deriv, out*3, rp\ntype TNODE"), std::string::npos) << bare;
    EXPECT_EQ(codes[0], codes[1]);
}

} // namespace
