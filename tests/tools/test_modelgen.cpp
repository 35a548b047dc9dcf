// The model generator on small descriptions: a sound one gives its code and nothing else;
// each broken one fails with exit code 1 and a message that names the line of the fault.
#include "exampleinput.h"
#include "kvntest.h"

#include <string>

namespace {

using kvntest::TempFolder;

// Sound: an implicit model with two explicit states, one implicit variable, a statement
// over a parameter, a data-file slot and listed columns. Row 5 depends on y[0] but nothing
// reads what it writes, so column 0 may leave it out.
const std::string kSound = R"(model tcase_ implicit
sizes
  states 3
  explicit 2
  vars 9
  datalines 3
type TSRC
  check rp
  calc out, rp
type TNODE
  check value
  calc in, in, out, deriv
type TLOOP
  calc in, out
type TOBS
  calc in, out
type TCONST header checkonly.h
  check value
states
  y[0] slot 0 owner TNODE #1
  y[1] slot 1 owner TNODE #2
  y[2] slot 2 implicit
datafile
  TSRC #1: rp 1
  TCONST #1: slot 8
  TNODE #1: y[0]
  TNODE #2
  TLOOP #1
  TOBS #1
init
  TSRC #1: rp
  TCONST #1: slot 8
  TNODE #1: y[0]
  TNODE #2: y[1]
  TLOOP #1
  TOBS #1
evaluation
  row 1 TSRC #1: 3, rp
  slot 4 = slot 3 * TSRC #1 rp[0] + slot 2 - slot 8   # a comment
  row 2 TNODE #1: 4, 0, 5, d[0]
  row 3 TNODE #2: 0, 1, 6, d[1]
  row 4 TLOOP #1: 1, 2; implicit y[2]
  row 5 TOBS #1: 0, 7
perturbable: 8
columns
  column 0: rows 2, 3
  column 1: rows 3-4
  column 2: slot 4; row 2; row 4; residuals delta[0], delta[2]
)";

// What one run of the generator left behind. The tests check wroteCode as well as the exit code,
// because a refused description must leave no model.cpp.
struct Generated {
    kvntest::ProcessResult result;
    bool wroteCode = false;
    std::string code;
};

// Runs the generator in a temporary folder on `text`, saved as model.kvn, so messages name that
// file. A non-empty `base` is saved beside it as base.kvn, for descriptions with a `base base.kvn`
// line; with an empty one no such file exists. The options come before the output and input names
// on the command line. The generated code is read while the folder is still in scope.
Generated generate(const std::string& text, const std::vector<std::string>& options = {},
                   const std::string& base = "") {
    TempFolder folder;
    folder.write("model.kvn", text);
    if (!base.empty()) folder.write("base.kvn", base);
    kvntest::ProgramRun run;
    run.program = KVN_MODELGEN;
    run.folder = folder.path();
    run.arguments = options;
    for (const char* word : {"-o", "model.cpp", "model.kvn"}) run.arguments.push_back(word);
    run.timeoutSeconds = 30;
    Generated out;
    out.result = kvntest::runProgram(run);
    out.wroteCode = std::filesystem::exists(folder.path() / "model.cpp");
    if (out.wroteCode) out.code = kvntest::readFile(folder.path() / "model.cpp");
    return out;
}

// Each case replaces one line of the sound description (from, a fragment of it) with to;
// the message names "model.kvn:L:", with L the line where the message's marker stands: {}
// for the replaced line, {fragment} for the line that holds fragment.
struct Case {
    const char* name;
    // The first occurrence counts, and the whole line around it is replaced, not just the
    // fragment. Leading blanks or a closing newline pick one of several similar lines: "  TNODE
    // #2\n" with two blanks skips the state map's `owner TNODE #2` and finds the data-file line.
    std::string from;
    // Stands in for the line without its newline, so an empty text leaves a blank line behind and
    // the lines below keep their numbers.
    std::string to;
    std::string message;
};

// Turns the markers of a message into line numbers of `text`, which has to be the description
// after its edit, because an edit may add lines. With `changed` 12, "model.kvn:{}: error" becomes
// "model.kvn:12: error", and "{row 2 TNODE}" becomes the number of the line that holds this
// fragment. Markers do not nest: the first closing brace ends one. A fragment may hold a newline,
// which tells a line in the datafile section from a similar one under init.
std::string expand(const std::string& message, const std::string& text, int changed) {
    std::string out;
    for (size_t k = 0; k < message.size(); ++k) {
        if (message[k] != '{') {
            out += message[k];
            continue;
        }
        size_t end = message.find('}', k);
        std::string fragment = message.substr(k + 1, end - k - 1);
        out += std::to_string(fragment.empty() ? changed : kvntest::lineOf(text, fragment));
        // Leaves k on the closing brace; the loop's own increment then steps past it.
        k = end;
    }
    return out;
}

// The baseline of the tests that edit kSound: their messages can be put down to the edit because
// the unedited text gives none. Passing the matching form also shows that --form accepts it.
TEST(ModelGenerator, ASoundDescriptionGivesItsCodeAndNoMessage) {
    Generated run = generate(kSound, {"--form", "implicit"});
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_EQ(run.result.err, "");
    EXPECT_TRUE(run.wroteCode);
}

TEST(ModelGenerator, EachFaultFailsWithTheLineThatHoldsIt) {
    // Some of the numbers: `vars 9` gives slots 0 to 8, so slot 9 is the first one beyond. The
    // data file gives three values, one each for TSRC, TCONST and TNODE #1, so `datalines 4` is
    // wrong. Row 4 reads slot 1, which is y[1], and writes the residual of y[2], so column 1
    // cannot do without it. The statement of slot 4 reads slot 2, which is y[2], and row 2 reads
    // slot 4, so column 2 needs the statement although it writes no residual itself.
    const Case cases[] = {
        {"slot beyond the store", "row 5 TOBS #1: 0, 7", "  row 5 TOBS #1: 0, 9",
         "model.kvn:{}: error: slot 9 is at or beyond the store size (9 slots)"},
        {"slot beyond the store in a statement", "slot 4 = slot 3", "  slot 4 = slot 30",
         "model.kvn:{}: error: slot 30 is at or beyond the store size (9 slots)"},
        {"slot written twice", "row 3 TNODE #2", "  row 3 TNODE #2: 0, 1, 5, d[1]",
         "model.kvn:{}: error: slot 5 is written again; row 2 (line {row 2 TNODE}) writes it "
         "first (mark an intended rewrite)"},
        {"slot read before it is written", "slot 4 = slot 3",
         "  slot 4 = slot 3 * TSRC #1 rp[0] + slot 6",
         "model.kvn:{}: error: slot 6 is read before any row writes it, and neither the data "
         "file nor a state gives it a value"},
        {"state without a derivative", "row 3 TNODE #2", "  row 3 TNODE #2: 0, 1, 6, null",
         "model.kvn:{y[1] slot 1}: error: y[1] has no derivative: no row writes d[1]"},
        {"implicit variable without a residual", "row 4 TLOOP", "  row 4 TLOOP #1: 1, 2",
         "model.kvn:{y[2] slot 2}: error: y[2] has no residual: no row says 'implicit y[2]'"},
        {"parameter beyond its block", "slot 4 = slot 3",
         "  slot 4 = slot 3 * TSRC #1 rp[1] + slot 2 - slot 8",
         "model.kvn:{}: error: TSRC #1 rp[1] is beyond its 1 elements"},
        {"state read twice", "  TNODE #2\n", "  TNODE #2: y[0]\n",
         "model.kvn:{}: error: y[0] is read from the data file twice (also line "
         "{TNODE #1: y[0]})"},
        {"data-file lines against the sizes", "datalines 3", "  datalines 4",
         "model.kvn:{}: error: the sizes say datalines 4, the description gives 3"},
        {"block the instance lacks", "TSRC #1: rp 1", "  TSRC #1",
         "model.kvn:{TSRC #1: rp\n}: error: TSRC #1 has no rp"},
        {"column that leaves out a dependent row", "column 1:", "  column 1: row 3",
         "model.kvn:{}: error: column 1 leaves out row 4 (line {row 4 TLOOP}), which depends on "
         "y[1] and writes delta[2] (add it to the column)"},
        {"column that leaves out a row whose output a re-run row reads",
         "column 2:", "  column 2: row 2; row 4",
         "model.kvn:{}: error: column 2 leaves out the statement of slot 4 (line "
         "{slot 4 = slot 3}), which depends on y[2] and row 2 reads what it writes (add it to "
         "the column)"},
        {"residuals in another order",
         "column 2:", "  column 2: slot 4; row 2; row 4; residuals delta[2], delta[0]",
         "model.kvn:{}: error: column 2 writes delta[0], delta[2], in this order"},
        {"column that is not listed", "column 1:", "",
         "model.kvn:{columns}: error: column 1 is not listed"},
        {"an entry marked as added that the column does not need",
         "column 0:", "  column 0: rows 2, 3; +row 1",
         "model.kvn:{}: error: column 0 marks row 1 (line {row 1 TSRC}) as re-done beyond the "
         "model's table, but it does not depend on y[0]"},
        {"perturbable list", "perturbable:", "perturbable: 7",
         "model.kvn:{}: error: the perturbable list is not the list of slots the data file "
         "fills, in its order: 8"},
        {"argument of the wrong kind", "row 2 TNODE", "  row 2 TNODE #1: 4, 0, d[0], d[0]",
         "model.kvn:{}: error: argument 3 of row 2 is an output slot of TNODE"},
        {"argument count", "row 2 TNODE", "  row 2 TNODE #1: 4, 0, 5",
         "model.kvn:{}: error: row 2 passes 3 arguments after the instance number; TNODE takes "
         "4"},
        {"rows out of order", "row 3 TNODE", "  row 7 TNODE #2: 0, 1, 6, d[1]",
         "model.kvn:{}: error: row 7 stands where row 3 belongs"},
        {"undeclared type", "TOBS #1\ninit", "  TOBS #1\n  TMISSING #1\ninit",
         "model.kvn:{TMISSING}: error: type TMISSING is not declared (add a 'type TMISSING' "
         "line)"},
        {"instance numbers with a gap", "  TNODE #2\n", "  TNODE #3\n",
         "model.kvn:{TNODE #1: y[0]\n}: error: the instances of TNODE count from 1 without gaps, "
         "and #2 is missing"},
        {"instance without a check", "  TOBS #1\nevaluation", "evaluation",
         "model.kvn:{TOBS #1\ninit}: error: TOBS #1 has no check call in the init section"},
        {"derivative of the other form", "row 2 TNODE", "  row 2 TNODE #1: 4, 0, 5, dy[0]",
         "model.kvn:{}: error: an implicit model's derivatives are d[k]"},
        {"restore beyond the store", "column 0:", "  column 0: rows 2, 3; restore TSRC #1 rs[0]",
         "model.kvn:{}: error: TSRC #1 rs[0] is beyond its 0 elements"},
        {"unknown character", "row 5 TOBS", "  row 5 TOBS #1: 0, 7 $",
         "model.kvn:{}: error: unexpected character '$'"},
        {"statement syntax", "slot 4 = slot 3", "  slot 4 = slot 3 +",
         "model.kvn:{}: error: a value expected at the end of the line"},
        {"unknown function", "slot 4 = slot 3", "  slot 4 = cbrt(slot 3)",
         "model.kvn:{}: error: 'cbrt' is not a value or a known function"},
        {"line outside any section", "model tcase_ implicit",
         "model tcase_ implicit\n  row 1 TSRC #1: 3, rp",
         "model.kvn:{row 1 TSRC #1: 3, rp\nsizes}: error: this line belongs to no section"},
        {"state map twice", "y[1] slot 1", "  y[0] slot 1 owner TNODE #2",
         "model.kvn:{}: error: y[0] is mapped twice"},
        {"block of the wrong kind in a row", "row 1 TSRC", "  row 1 TSRC #1: 3, ip",
         "model.kvn:{}: error: argument 2 of row 1 is the block 'rp' of TSRC"},
        {"state without a start value", "  TNODE #2: y[1]", "  TNODE #2",
         "model.kvn:{y[1] slot 1}: error: y[1] gets no start value: the data file does not read "
         "it and no check is passed it"},
        {"check argument of the wrong kind", "  TNODE #2: y[1]", "  TNODE #2: rp",
         "model.kvn:{}: error: argument 1 of the check call of TNODE #2 is a state, a slot or a "
         "discrete variable of TNODE"},
        {"check block of the wrong kind", "  TSRC #1: rp\n", "  TSRC #1: constant 3\n",
         "model.kvn:{}: error: argument 1 of the check call of TSRC #1 is the block 'rp' of TSRC"},
        {"check argument count", "  TNODE #2: y[1]", "  TNODE #2: y[1], slot 8",
         "model.kvn:{}: error: the check call of TNODE #2 passes 2 arguments after the instance "
         "number; TNODE takes 1"},
        {"check arguments of a type without a check line", "  TOBS #1\nevaluation",
         "  TOBS #1: slot 8\nevaluation",
         "model.kvn:{}: error: the check call of TOBS #1 passes 1 argument after the instance "
         "number; TOBS takes 0 (its type has no 'check' line)"},
    };
    for (const Case& c : cases) {
        std::string text = kSound;
        size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.name;
        // Widens the match to whole lines. No newline before the match means that it lies in the
        // first line, as in the case that replaces the 'model' line, so the replacement starts at
        // 0.
        size_t start = text.rfind('\n', at);
        start = start == std::string::npos ? 0 : start + 1;
        // The search for the line's end starts on the fragment's own last character if that is a
        // newline, and after the fragment otherwise. Starting after a closing newline would take
        // in the next line as well. A fragment over two lines, such as "TOBS #1\ninit", has both
        // of them replaced.
        size_t end = text.find('\n', at + c.from.size() - (c.from.back() == '\n' ? 1 : 0));
        text.replace(start, end - start, c.to);
        // The first 20 characters of the new text are enough to find its line again. An empty
        // replacement has no text to look for, so the line of `columns` is used; the case that
        // deletes a line names that line in its own marker too.
        int changed = c.to.empty() ? kvntest::lineOf(text, "columns")
                                   : kvntest::lineOf(text, c.to.substr(0, 20));
        std::string message = expand(c.message, text, changed);
        // No options are passed, so neither the form nor the program's name is compared and the
        // message comes from the description alone.
        Generated run = generate(text);
        EXPECT_EQ(run.result.exitCode, 1) << c.name;
        // The message is searched for, not compared with the whole error output, because one edit
        // may break more than one rule and draw further messages.
        EXPECT_NE(run.result.err.find(message), std::string::npos)
            << c.name << "\nwanted: " << message << "\ngot:\n"
            << run.result.err;
        EXPECT_FALSE(run.wroteCode) << c.name;
    }
}

// Two things that look like faults and are not: a second write to slot 4 that is marked `rewrite`,
// and a row added to a column with '+'. The error output has to be empty, so not even a warning
// may appear.
TEST(ModelGenerator, IntendedRewritesAndHarmlessOmissionsPass) {
    std::string text = kSound;
    // Length 0 makes this an insertion in front of row 5. The rewrite depends on y[2] through slot
    // 4, yet no later row reads slot 4, so column 2 may leave the statement out.
    text.replace(text.find("  row 5 TOBS"), 0, "  rewrite slot 4 = slot 4 + 1\n");
    // The table leaves row 5 out of column 0; adding it, marked, is sound as well.
    text.replace(text.find("  column 0: rows 2, 3"), 21, "  column 0: rows 2, 3; +row 5");
    Generated run = generate(text);
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_EQ(run.result.err, "");
}

// Row 1 is TSRC, which has an output and a parameter block but no input, so it cannot depend on
// y[0]. Re-doing it costs work and changes no result, hence a warning, exit code 0 and code that
// is still written. The table of faults has the stricter counterpart: there the same row is marked
// '+row 1', and the mark makes it an error.
TEST(ModelGenerator, AColumnThatReDoesAnIdleRowIsAWarning) {
    std::string text = kSound;
    text.replace(text.find("  column 0: rows 2, 3"), 21, "  column 0: rows 1-3");
    Generated run = generate(text);
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_NE(
        run.result.err.find("model.kvn:" + std::to_string(kvntest::lineOf(text, "column 0:")) +
                            ": warning: column 0 re-does row 1 (line " +
                            std::to_string(kvntest::lineOf(text, "row 1 TSRC")) +
                            "), whose inputs do not depend on y[0]"),
        std::string::npos)
        << run.result.err;
    EXPECT_TRUE(run.wroteCode);
}

// The model's data tell the run-time whether the state derivatives reach more than the
// explicit residuals: they do once a calculation reads a derivative it is handed.
TEST(ModelGenerator, ARowThatReadsADerivativeIsRecordedInTheModel) {
    // The two endings differ in the last value alone: 1 while the calculations just write the
    // derivatives they are handed, 0 once one of them reads a derivative.
    const std::string writes = ", algebraic, perturbList, &run, 1};";
    const std::string reads = ", algebraic, perturbList, &run, 0};";
    Generated sound = generate(kSound);
    ASSERT_EQ(sound.result.exitCode, 0) << sound.result.err;
    EXPECT_NE(sound.code.find(writes), std::string::npos) << sound.code;
    std::string text = kSound;
    // Changes the kind in TNODE's declaration and leaves the rows as they are: `inoutderiv` takes
    // the same d[0] and d[1] that `deriv` took. The 23 is the length of the fragment searched for.
    text.replace(text.find("calc in, in, out, deriv"), 23, "calc in, in, out, inoutderiv");
    Generated reading = generate(text);
    ASSERT_EQ(reading.result.exitCode, 0) << reading.result.err;
    EXPECT_NE(reading.code.find(reads), std::string::npos) << reading.code;
    // A derivative it reads is still the one it writes: d[k], of an explicit state.
    text.replace(text.find("  row 3 TNODE #2: 0, 1, 6, d[1]"), 31, "  row 3 TNODE #2: 0, 1, 6, 7");
    // Slot 7 lies inside the store of 9, so the refusal is about the kind of the argument and not
    // about its range. The text still carries the `inoutderiv` of the step before.
    Generated slot = generate(text);
    EXPECT_EQ(slot.result.exitCode, 1);
    EXPECT_NE(
        slot.result.err.find("model.kvn:" + std::to_string(kvntest::lineOf(text, "row 3 TNODE")) +
                             ": error: argument 4 of row 3 is a derivative of TNODE"),
        std::string::npos)
        << slot.result.err;
}

// A sampled type names the argument that keeps its next sample time and the rp element of its
// period; the model makes each instance's clock known before the run reads its files.
TEST(ModelGenerator, ASampledTypeMakesItsClockKnown) {
    std::string text = kSound;
    // Argument 1 of TSRC's calculation is its output, and `rp 0` names the element that holds the
    // period.
    text.replace(text.find("type TSRC\n"), 10, "type TSRC clock 1 rp 0\n");
    Generated sound = generate(text);
    ASSERT_EQ(sound.result.exitCode, 0) << sound.result.err;
    EXPECT_NE(sound.code.find("#include \"engine/sampleclocks.h\""), std::string::npos);
    // The values follow from the description: row 1 passes slot 3 as argument 1 of TSRC #1, so the
    // clock is slot 3 of instance 1, and its period is read through the address of rp[0].
    EXPECT_NE(sound.code.find("    kvnRegisterSampleClock(3, \"TSRC\", 1, &TSRC_1_rp[0]);\n"),
              std::string::npos)
        << sound.code;
    // The counterpart: without a `clock` in any type the model registers nothing, so the call
    // found above is due to the declaration.
    EXPECT_EQ(generate(kSound).code.find("kvnRegisterSampleClock"), std::string::npos);

    // TSRC's calculation takes an output and then rp, so argument 2 is a block and cannot be a
    // clock. The size of rp is known per instance: the data file gives TSRC #1 one value, so rp[1]
    // is missing, and the message stands at the row of the instance instead of the type's line.
    const Case cases[] = {
        {"clock in no output", "type TSRC\n", "type TSRC clock 2 rp 0",
         "model.kvn:{}: error: the clock of type TSRC is argument 2, which is not an output of "
         "its calculation"},
        {"period beyond rp", "type TSRC\n", "type TSRC clock 1 rp 1",
         "model.kvn:{row 1 TSRC}: error: TSRC #1 has no rp[1] to hold its sample period"},
        {"period in no block", "type TSRC\n", "type TSRC clock 1 ip 0",
         "model.kvn:{}: error: the sample period is an element of rp"},
        {"clock argument 0", "type TSRC\n", "type TSRC clock 0 rp 0",
         "model.kvn:{}: error: calculation arguments count from 1"},
    };
    for (const auto& c : cases) {
        std::string faulty = text;
        // Replaces the sound clock line, newline included, with the faulty one; the newline is put
        // back because c.to has none. Starting each time from `text` keeps the cases independent
        // of each other.
        faulty.replace(faulty.find("type TSRC clock 1 rp 0\n"), 23, c.to + "\n");
        const int changed = kvntest::lineOf(faulty, c.to);
        const std::string message = expand(c.message, faulty, changed);
        Generated run = generate(faulty);
        EXPECT_EQ(run.result.exitCode, 1) << c.name;
        EXPECT_NE(run.result.err.find(message), std::string::npos)
            << c.name << "\nwanted: " << message << "\ngot:\n"
            << run.result.err;
        EXPECT_FALSE(run.wroteCode) << c.name;
    }
    // With null in place of slot 3 the type declaration is still sound, and the fault lies in the
    // row: the next sample time has no slot to be kept in. The message is therefore expected at
    // row 1.
    std::string unslotted = text;
    unslotted.replace(unslotted.find("  row 1 TSRC #1: 3, rp"), 22, "  row 1 TSRC #1: null, rp");
    Generated run = generate(unslotted);
    EXPECT_EQ(run.result.exitCode, 1);
    EXPECT_NE(run.result.err.find(
                  "model.kvn:" + std::to_string(kvntest::lineOf(unslotted, "row 1 TSRC")) +
                  ": error: row 1 keeps the next sample time of TSRC #1 in no slot"),
              std::string::npos)
        << run.result.err;
}

TEST(ModelGenerator, TheProgramsTemplateMustMatchTheForm) {
    Generated run = generate(kSound, {"--form", "explicit"});
    EXPECT_EQ(run.result.exitCode, 1);
    EXPECT_NE(run.result.err.find("model.kvn:1: error: the description is of the implicit form, "
                                  "and the program is built from the explicit template"),
              std::string::npos)
        << run.result.err;
}

// The 'model' line names the program it is built as; a derived build names itself, not its
// base.
TEST(ModelGenerator, TheModelLineMustNameTheProgram) {
    // A derived description of two lines: it has a name of its own and takes the rest from
    // base.kvn, which is kSound and carries the name tcase_. That is why tcase2_ is accepted for
    // it and tcase_ is refused.
    const std::string derived = "model tcase2_ implicit\nbase base.kvn\n";
    struct Case {
        std::string text;
        std::string program;
        std::string message; // empty: it generates
    } cases[] = {
        {kSound, "tcase_", ""},
        {kSound, "tcase2_",
         "model.kvn:1: error: the description is of the model tcase_, and the program is "
         "tcase2_ (the 'model' line names the program)"},
        {derived, "tcase2_", ""},
        {derived, "tcase_",
         "model.kvn:1: error: the description is of the model tcase2_, and the program is "
         "tcase_"},
    };
    for (const Case& c : cases) {
        // The base is written for the cases without a 'base' line too; kSound never refers to it,
        // so it has no effect there.
        Generated run = generate(c.text, {"--model", c.program}, kSound);
        if (c.message.empty()) {
            EXPECT_EQ(run.result.exitCode, 0) << c.program << "\n" << run.result.err;
            EXPECT_TRUE(run.wroteCode) << c.program;
            continue;
        }
        EXPECT_EQ(run.result.exitCode, 1) << c.program;
        EXPECT_NE(run.result.err.find(c.message), std::string::npos) << run.result.err;
        EXPECT_FALSE(run.wroteCode) << c.program;
    }
}

// An instance that reads lines of the data file reads its own values there as well; leaving
// one out would read every later line one out of step. An instance without lines may have its
// check set its values (TNODE #2 of the sound description), and an implicit variable starts
// from the consistent initialisation.
TEST(ModelGenerator, AnInstanceThatReadsTheDataFileReadsItsOwnValues) {
    // One replacement in the sound description. Unlike in the table of faults, exactly the
    // fragment is replaced and not its whole line, so a line that should go has to be given in
    // full.
    struct Edit {
        std::string from;
        std::string to;
    };
    // A case may need several edits to isolate its rule. The last one gives TLOOP #1 a value `rp
    // 1`, which is a fourth line of data, so `datalines` goes from 3 to 4; otherwise the count
    // would be refused and hide that an implicit variable may be left out.
    struct Case {
        const char* name;
        std::vector<Edit> edits;
        std::string message; // empty: it generates; {fragment} as in the table of faults
    } cases[] = {
        {"a state the state map gives it",
         {{"  TNODE #1: y[0]\n  TNODE #2\n", "  TNODE #1: rp 1\n  TNODE #2\n"}},
         "model.kvn:{TNODE #1: rp 1}: error: TNODE #1 reads lines of the data file but leaves "
         "out y[0], which the state map gives it (line {y[0] slot 0}); add it to its values"},
        {"a slot its check call is passed",
         {{"  TCONST #1: slot 8\n  TNODE #1: y[0]\n  TNODE #2\n",
           "  TCONST #1: rp 1\n  TNODE #1: y[0]\n  TNODE #2\n"}},
         "model.kvn:{TCONST #1: rp 1}: error: TCONST #1 reads lines of the data file but leaves "
         "out slot 8, which its check call is passed (line {TCONST #1: slot 8}); add it to its "
         "values"},
        {"a discrete variable the state map gives it",
         {{"  y[2] slot 2 implicit\n", "  y[2] slot 2 implicit\n  discrete slot 7 owner TOBS #1\n"},
          {"  TOBS #1\ninit", "  TOBS #1: rp 1\ninit"}},
         "model.kvn:{TOBS #1: rp 1}: error: TOBS #1 reads lines of the data file but leaves out "
         "the discrete variable in slot 7, which the state map gives it (line {discrete slot "
         "7}); add it to its values"},
        {"an implicit variable it owns",
         {{"  y[2] slot 2 implicit\n", "  y[2] slot 2 implicit owner TLOOP #1\n"},
          {"  TLOOP #1\n  TOBS #1\ninit", "  TLOOP #1: rp 1\n  TOBS #1\ninit"},
          {"datalines 3", "datalines 4"}},
         ""},
    };
    for (const Case& c : cases) {
        std::string text = kSound;
        for (const Edit& e : c.edits) {
            // Looks in the text as the earlier edits left it, so a fragment has to survive the
            // edits listed before it.
            size_t at = text.find(e.from);
            ASSERT_NE(at, std::string::npos) << c.name << ": " << e.from;
            text.replace(at, e.from.size(), e.to);
        }
        Generated run = generate(text);
        if (c.message.empty()) {
            EXPECT_EQ(run.result.exitCode, 0) << c.name << "\n" << run.result.err;
            EXPECT_EQ(run.result.err, "") << c.name;
            continue;
        }
        // The markers of these cases all name a fragment, so the 0 given for the changed line is
        // never used.
        std::string message = expand(c.message, text, 0);
        EXPECT_EQ(run.result.exitCode, 1) << c.name;
        EXPECT_NE(run.result.err.find(message), std::string::npos)
            << c.name << "\nwanted: " << message << "\ngot:\n"
            << run.result.err;
        // A value both the state map and the check call name is reported once.
        EXPECT_EQ(run.result.err.find("reads lines of the data file",
                                      run.result.err.find(message) + message.size()),
                  std::string::npos)
            << c.name << "\n"
            << run.result.err;
    }
}

// A description whose types a library declares, without the library's include: one message
// names the include to add, as the description would write it, instead of a message for
// every line that names an instance of those types.
TEST(ModelGenerator, TypesOfALibraryItLacksNameTheInclude) {
    // Cuts the type declarations out of kSound, from the first one up to the states section. The
    // newline in the second search matters: it skips the entry `states 3` under sizes and finds
    // the section's heading.
    const std::string types =
        kSound.substr(kSound.find("type TSRC"), kSound.find("states\n") - kSound.find("type TSRC"));
    std::string lacking = kSound;
    lacking.erase(lacking.find("type TSRC"), types.size());
    TempFolder folder;
    // The description goes into a subfolder and the library stays above it, so the include to add
    // has to read ../library.kvn. The program itself runs in the upper folder, which shows that
    // the path is worked out from the description and not from the working folder.
    std::filesystem::create_directories(folder.path() / "p");
    // TSPARE is declared here and used nowhere, so it must not turn up among the types that the
    // message names.
    const std::filesystem::path library = folder.write("library.kvn", types + "type TSPARE\n");
    // Writes the text to the same p/model.kvn on every call and passes the library with --library.
    // It does not go through generate() because the file layout and the options differ.
    auto run = [&](const std::string& text) {
        folder.write("p/model.kvn", text);
        kvntest::ProgramRun program;
        program.program = KVN_MODELGEN;
        program.folder = folder.path();
        program.arguments = {"--library", library.string(), "-o", "model.cpp", "p/model.kvn"};
        program.timeoutSeconds = 30;
        return kvntest::runProgram(program);
    };
    kvntest::ProcessResult lacks = run(lacking);
    EXPECT_EQ(lacks.exitCode, 1);
    // The whole error output is compared, which proves that there is one message and no other. The
    // types are named in the order in which the datafile section uses them, with TCONST second,
    // although the library declares TCONST last.
    EXPECT_EQ(lacks.err,
              "p/model.kvn:" + std::to_string(kvntest::lineOf(lacking, "TSRC #1: rp 1")) +
                  ": error: types TSRC, TCONST, TNODE, TLOOP and TOBS are defined in "
                  "library include ../library.kvn; add 'include ../library.kvn'\n"
                  "p/model.kvn: 1 error; no model code written\n");
    // A type no library declares is still reported at each line that names it.
    std::string unknown = lacking;
    // TMISSING is in no library, so no include can help with it. It has to be reported beside the
    // message about the include, and neither may suppress the other.
    unknown.replace(unknown.find("  TOBS #1\ninit"), 14, "  TOBS #1\n  TMISSING #1\ninit");
    kvntest::ProcessResult both = run(unknown);
    EXPECT_EQ(both.exitCode, 1);
    EXPECT_NE(both.err.find("p/model.kvn:" + std::to_string(kvntest::lineOf(unknown, "TMISSING")) +
                            ": error: type TMISSING is not declared (add a 'type TMISSING' line)"),
              std::string::npos)
        << both.err;
    EXPECT_NE(both.err.find("add 'include ../library.kvn'"), std::string::npos) << both.err;
    // With the include it generates.
    std::string including = lacking;
    // The include goes after the 'model' line and before the first section. The empty error output
    // below shows in addition that the unused TSPARE draws no message.
    including.insert(including.find("sizes\n"), "include ../library.kvn\n");
    kvntest::ProcessResult sound = run(including);
    EXPECT_EQ(sound.exitCode, 0) << sound.err;
    EXPECT_EQ(sound.err, "");
}

TEST(ModelGenerator, FilesThatAreNoDescription) {
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "model.kvn:1: error: no 'model NAME implicit|explicit' line"},
        {std::string("model x implicit\n\0\n", 19), "a description is text"},
        {"model x implicit\ninclude missing.kvn\n", "model.kvn:2: error: cannot include"},
        {"model x implicit\nsizes\n  states 99999999999\n", "is too large"},
        {"model x implicit\nbase missing.kvn\n", "cannot read the description"},
    };
    for (const auto& c : cases) {
        Generated run = generate(c.text);
        EXPECT_EQ(run.result.exitCode, 1) << c.text;
        // Some of the messages are given as fragments, without file and line, so they are searched
        // for and not compared in full.
        EXPECT_NE(run.result.err.find(c.message), std::string::npos) << run.result.err;
    }
}

TEST(ModelGenerator, ADerivedBuildChecksItsRenumbering) {
    struct Case {
        std::string derived;
        std::string message; // empty: it generates
    } cases[] = {
        {"model tcase2_ implicit\nbase base.kvn\nrenumber\n  slot 3 -> 7\n  slot 7 -> 3\n", ""},
        {"model tcase2_ implicit\nbase base.kvn\nrenumber\n  slot 3 -> 7\n",
         "model.kvn:3: error: the renumbering sends slots 3 and 7 to the same slot 7"},
        {"model tcase2_ implicit\nbase base.kvn\nrenumber\n  y[0] -> y[5]\n",
         "model.kvn:3: error: the renumbering names state 5, beyond the model's 3"},
        {"model tcase2_ explicit\nbase base.kvn\n",
         "model.kvn:1: error: the base description is of the other form"},
        {"model tcase2_ implicit\nbase base.kvn\nevaluation\n  slot 4 = 0\n",
         "model.kvn:3: error: a derived description takes its evaluation and columns from its "
         "base"},
        // Its own data-file order declares the instances; the base's rows name the others.
        {"model tcase2_ implicit\nbase base.kvn\ndatafile\n  TSRC #1: rp 1\n",
         "base.kvn:" + std::to_string(kvntest::lineOf(kSound, "y[0] slot 0")) +
             ": error: TNODE #1 is not an instance of the model"},
    };
    for (const auto& c : cases) {
        // kSound is the base of each case. An error that shows up in the base's own lines is
        // reported with base.kvn and its line, as the last case expects for the owner of y[0].
        Generated run = generate(c.derived, {}, kSound);
        if (c.message.empty()) {
            EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
            EXPECT_TRUE(run.wroteCode);
            continue;
        }
        EXPECT_EQ(run.result.exitCode, 1) << c.derived;
        EXPECT_NE(run.result.err.find(c.message), std::string::npos) << run.result.err;
    }
}

// A vector port passed by its first slot: TSPLIT writes three consecutive slots from one
// argument, which TSUM reads one by one. The span tells the generator what the argument
// stands for, so the reads are sound and column 0 must re-do the reader of the last element.
const std::string kSpan = R"(model tspan_ explicit
sizes
  states 1
  vars 6
type TSPLIT
  calc in, out
type TSUM
  calc in, in, in, deriv
states
  y[0] slot 0 owner TSUM #1
datafile
  TSPLIT #1
  TSUM #1: y[0]
init
  TSPLIT #1
  TSUM #1
evaluation
  row 1 TSPLIT #1: 0, 1; spans 1-3
  row 2 TSUM #1: 1, 2, 3, dy[0]
columns
  column 0: rows 1, 2
)";

// Without the span, row 1 counts as the writer of slot 1 alone, so row 2's read of slot 2 comes
// too early. A span has to begin at a slot that the row passes: `spans 2-3` fails because row 1
// passes slots 0 and 1. With the right span, y[0] in slot 0 reaches row 1, through slots 1-3 also
// row 2, and column 0 needs both rows.
TEST(ModelGenerator, ASpanGivesAVectorPortItsSlots) {
    Generated sound = generate(kSpan, {"--form", "explicit"});
    EXPECT_EQ(sound.result.exitCode, 0) << sound.result.err;
    EXPECT_EQ(sound.result.err, "");
    const Case cases[] = {
        {"a vector port without its span", "; spans 1-3", "  row 1 TSPLIT #1: 0, 1",
         "model.kvn:{row 2 TSUM}: error: slot 2 is read before any row writes it"},
        {"a span that no argument starts", "; spans 1-3", "  row 1 TSPLIT #1: 0, 1; spans 2-3",
         "model.kvn:{}: error: row 1 passes no slot argument 2 that a span can start"},
        {"a column that leaves out the reader of a spanned slot", "column 0:", "  column 0: row 1",
         "model.kvn:{}: error: column 0 leaves out row 2 (line {row 2 TSUM}), which depends on "
         "y[0]"},
    };
    for (const Case& c : cases) {
        std::string text = kSpan;
        size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.name;
        // Replaces the whole line that holds the fragment, as the table of faults does, but in a
        // simpler form: none of these fragments lies in the first line or ends in a newline.
        size_t start = text.rfind('\n', at) + 1;
        size_t end = text.find('\n', at);
        text.replace(start, end - start, c.to);
        // The new line is found again by its first 20 characters, and the messages are expanded
        // against the edited text.
        std::string message = expand(c.message, text, kvntest::lineOf(text, c.to.substr(0, 20)));
        Generated run = generate(text);
        EXPECT_EQ(run.result.exitCode, 1) << c.name;
        EXPECT_NE(run.result.err.find(message), std::string::npos)
            << c.name << "\nwanted: " << message << "\ngot:\n"
            << run.result.err;
    }
}

} // namespace
