// The global-parameter table: its files, their precedence, hidden parameters and the entries
// that query and change it.
#include "ciphertest.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using kvntest::runInChild;

namespace {

// The model "g" in a folder of its own.
class GlobalParams : public kvntest::RuntimeTest {
  protected:
    // Runs once the members are built, so the folder exists and is the current one when the key
    // file is written. The variable is set before a query can load the table, because hidden lines
    // are deciphered during the load.
    void SetUp() override {
        // The run name "g" makes the reader look for g.gp and g.gp2 in the current folder, which
        // is why the tests write files of those names.
        setrunfilenames("g", nullptr);
        keys = folder.write("keys.txt", kvntest::cipherKeyFile());
        setenv("KVN_CIPHER_KEYS", keys.c_str(), 1);
    }
    void TearDown() override {
        // The environment belongs to the whole process and would outlive the fixture, leaving
        // later tests with a path into this test's own folder.
        unsetenv("KVN_CIPHER_KEYS");
        RuntimeTest::TearDown();
    }

    // The first query of a test loads the table. Names and values are parallel arrays, so the
    // index of an exact name match selects the value. A missing name records a failure without
    // stopping the test and yields 0, so the test fails even where 0 is the expected value.
    double real(const char* name) {
        int count = 0;
        const double* values = GetGlobalParamValues(&count);
        const char* const* names = GetGlobalParamNames(&count);
        for (int i = 0; i < count; ++i)
            if (std::string(names[i]) == name) return values[i];
        ADD_FAILURE() << "no global parameter " << name;
        return 0.0;
    }

    // An unknown name gives a null pointer, from which no std::string can be built; "(none)"
    // stands in for it so that tests can compare it like a value.
    std::string text(const char* name) {
        const char* value = GetTextGlobalParamValue(name);
        return value ? value : "(none)";
    }

    // The value of an expression, or the messages it printed.
    std::string eval(const char* expression) {
        // The capture has to exist before the evaluation to hold the evaluator's messages. A
        // failure returns those messages; a success returns the number with 17 significant digits,
        // enough to tell two different doubles apart, while 10.0 still prints as "10".
        kvntest::MessageCapture capture;
        double value = 0.0;
        if (!EvalGlobalParamExpression(expression, &value)) return capture.err();
        return kvn::format("%.17g", value);
    }

    // The order of declaration matters: `here` takes its path from `folder`, so `folder` is built
    // first and destroyed after it.
    kvntest::TempFolder folder;
    kvntest::InFolder here{folder.path()};
    std::filesystem::path keys;
};

// The hidden form of a parameter line: its name and value enciphered in field 2.
std::string hidden(const std::string& name, const std::string& value, const std::string& rest) {
    // The x fills field 3, where a plain line has its expression, so the field count stays that of
    // a plain line: with rest "0 0 u t" a real parameter line has its 7 fields.
    return "zz__HIDDEN_" + name + " " + kvntest::encipher("$1", name + " " + value) + " x " + rest +
           "\n";
}

TEST_F(GlobalParams, SectionsAndExpressionsOverEarlierParameters) {
    // The file is written before the first query, since that query loads the table. Expressions
    // are evaluated as the lines are read, so b finds a already known: 2*3 = 6.
    folder.write("g.gp", "real parameters\n"
                         "a x 2 0 0 u t\n"
                         "b x a*3 0 0 u t\n"
                         "integer parameters\n"
                         "n x 7/2 0 0 t\n"
                         "text parameters\n"
                         "f x file1 t\n"
                         "g x F t\n"
                         "h x g t\n"
                         "k x later t\n"
                         "later x value t\n");
    // The count covers a, b and n; the five text parameters are not part of it.
    EXPECT_EQ(GetNumberOfGlobalParams(), 3);
    EXPECT_EQ(real("a"), 2.0);
    EXPECT_EQ(real("b"), 6.0);
    EXPECT_EQ(real("n"), 3.5) << "integers are stored unrounded";
    // The value F matches the earlier name f and is replaced by file1. The next line, h, names g
    // and so receives the value g already has, not the letter F.
    EXPECT_EQ(text("g"), "file1") << "an earlier text name in any case";
    EXPECT_EQ(text("h"), "file1");
    EXPECT_EQ(text("k"), "later") << "a later parameter is not looked up";
    EXPECT_EQ(text("F"), "(none)") << "the lookup of callers is exact";
    EXPECT_EQ(eval("2*a+b"), "10");
}

TEST_F(GlobalParams, CarriageReturnLineEndsReadTheSame) {
    // A carriage return left on a line would become part of its last field or of a section
    // heading. The heading before f matters most: if it were not recognized, f would be read as a
    // real parameter line and fail for its field count.
    folder.write("g.gp", "real parameters\r\na x 2 0 0 u t\r\ntext parameters\r\nf x file1 t\r\n");
    EXPECT_EQ(real("a"), 2.0);
    EXPECT_EQ(text("f"), "file1");
}

TEST_F(GlobalParams, TheFirstDefinitionWinsAcrossMasterGpAndGp2) {
    // The master's version becomes a suffix: base and v2 give base.gp.v2. Its m is read before the
    // one in g.gp and therefore keeps the value 1.
    folder.write("base.gp.v2", "real parameters\nm x 1 0 0 u t\n");
    folder.write("g.gp", "real parameters\n"
                         "m x 2 0 0 u t\n"
                         "p x 2 0 0 u t\n"
                         "p x 3 0 0 u t\n"
                         "text parameters\n"
                         "m x text t\n");
    folder.write("g.gp2", "real parameters\np x 4 0 0 u t\nq x m+p 0 0 u t\n");
    // The declaration has to come before the first query, which loads the master and the run's own
    // files in one go.
    DeclareMasterGPsToBeRead("base", "v2");
    EXPECT_EQ(real("m"), 1.0);
    // Three lines define p. The first one in g.gp gives 2; neither the 3 further down in that file
    // nor the 4 in g.gp2 replaces it, so q is 1 + 2 = 3.
    EXPECT_EQ(real("p"), 2.0);
    EXPECT_EQ(real("q"), 3.0);
    EXPECT_EQ(text("m"), "(none)") << "a name defined as real is not redefined as text";
}

// A byte-order mark at the start of a file is read as nothing, in the master file, the .gp
// and the .gp2 file alike: a first line that defines a parameter defines it by its name.
TEST_F(GlobalParams, AByteOrderMarkAtTheStartIsReadAsNothing) {
    // These are the three bytes of the UTF-8 byte-order mark. The files have no heading before
    // their first line, so that line is read as a real parameter; if the mark were kept, it would
    // become part of the name and the lookups below would fail.
    const std::string mark = "\xEF\xBB\xBF";
    folder.write("base.gp", mark + "m x 1 0 0 u t\n");
    folder.write("g.gp", mark + "a x 2 0 0 u t\ntext parameters\nf x file1 t\n");
    folder.write("g.gp2", mark + "c x 3 0 0 u t\n");
    // Without a version the master file is plain base.gp.
    DeclareMasterGPsToBeRead("base", nullptr);
    EXPECT_EQ(real("m"), 1.0);
    EXPECT_EQ(real("a"), 2.0);
    EXPECT_EQ(real("c"), 3.0);
    EXPECT_EQ(text("f"), "file1");
    // The numeric parameters m, a and c count; f is a text parameter.
    EXPECT_EQ(GetNumberOfGlobalParams(), 3);
}

TEST_F(GlobalParams, WithoutFilesTheTableIsEmptyButLoaded) {
    // This query marks the table as loaded although no file was found. The file written further
    // down is therefore not seen until FreeGlobalParams drops the table, after which 2*x with x =
    // 1 gives 2.
    EXPECT_EQ(GetNumberOfGlobalParams(), 0);
    EXPECT_EQ(eval("2*x"), "\n\nCannot extract a valid token from the string\nx\n^\n\n"
                           "\nUnable to interpret the value for expression '2*x'.\n");
    folder.write("g.gp", "real parameters\nx x 1 0 0 u t\n");
    EXPECT_EQ(GetNumberOfGlobalParams(), 0) << "loaded once";
    FreeGlobalParams();
    EXPECT_EQ(eval("2*x"), "2") << "the next need loads the table again";
}

TEST_F(GlobalParams, IntegerLinesKeepTheEvaluatorsSubstitute) {
    // Both square roots are of -1, one reached through the parameter a (2-3) and one through
    // constants alone. Each line keeps -1 as its value and the load goes on, whereas a real
    // parameter with sqrt(a-3) ends the run.
    folder.write("g.gp", "real parameters\na x 2 0 0 u t\n"
                         "integer parameters\ni x sqrt(a-3) 0 0 t\nj x sqrt(-1) 0 0 t\n");
    kvntest::MessageCapture capture;
    EXPECT_EQ(real("i"), -1.0);
    EXPECT_EQ(real("j"), -1.0);
}

// The reader's message comes first; the line after it names the file and the line, and
// says what is wrong with it.
TEST_F(GlobalParams, BadFilesEndTheRunNamingTheLine) {
    // `head` opens the messages about expressions and `bad` those about the layout of a line. The
    // cases include values just past a limit: 516 characters for a field of at most 515, and 64
    // for one of at most 63. A value with blanks shows up as extra fields: "1 + a" makes 9 of 7.
    const std::string head = "Error in function GetGlobalParamValues\n";
    const std::string bad = head + "Error in reading global parameter file\n\n";
    struct Case {
        std::string file;
        std::string err; // the end of standard error before the final status line
    } cases[] = {
        {"real parameters\na x 2 0 0 u t\nc x sqrt(a-3) 0 0 u t\n",
         "\n\nExpression evaluation error : unable to compute sqrt(-1.000000)\n"
         "Expression variables values :\na = 2.000000\n" +
             head + "Unable to evaluate expression 'sqrt(a-3)'\n\n" +
             "Line 3 of g.gp defines real parameter c.\n"},
        {"real parameters\nc x 1/0 0 0 u t\n",
         "\n\nExpression evaluation error : attempt to divide by zero.\n"
         "Expression variables values :\n" +
             head + "Unable to evaluate expression '1/0'\n\n" +
             "Line 2 of g.gp defines real parameter c.\n"},
        {"real parameters\na x 2 0 0 u t\n\nb x 1 0 0 u t\n",
         bad + "Line 3 of g.gp is blank; a real parameter line has 7 fields.\n"},
        {"real parameters\na x 2 0 0 u\n",
         bad + "Line 2 of g.gp has 6 fields; a real parameter line has 7.\n"},
        {"real parameters\na 2\n",
         bad + "Line 2 of g.gp has 2 fields; a real parameter line has 7.\n"},
        {"real parameters\na x 2 0 0 u t extra\n",
         bad + "Line 2 of g.gp has 8 fields; a real parameter line has 7 (a value holds no "
               "blanks).\n"},
        {"a x 2 0 0 u t\nb x 1 + a 0 0 u t\n",
         bad + "Line 2 of g.gp has 9 fields; a real parameter line has 7 (a value holds no "
               "blanks).\n"},
        {"real parameters\na x 2 0 z u t\n",
         bad + "Line 2 of g.gp: field 5, 'z', is not a number.\n"},
        {"integer parameters\nn x 2 0 1.5 t\n",
         bad + "Line 2 of g.gp: field 5, '1.5', is not a whole number.\n"},
        {"integer parameters\nn x 2 0 99999999999 t\n",
         bad + "Line 2 of g.gp: field 5, '99999999999', is not a whole number.\n"},
        {"text parameters\nf x value\n",
         bad + "Line 2 of g.gp has 3 fields; a text parameter line has 4.\n"},
        {"integer parameters\nn x 1 0 0 t u\n",
         bad + "Line 2 of g.gp has 7 fields; an integer parameter line has 6 (a value holds no "
               "blanks).\n"},
        {"real parameters\na x " + std::string(516, '1') + " 0 0 u t\n",
         bad + "Line 2 of g.gp: field 3 has more than 515 characters.\n"},
        {"real parameters\na x 2 0 0 u " + std::string(64, 't') + "\n",
         bad + "Line 2 of g.gp: field 7 has more than 63 characters.\n"},
        {"real parameters\na x " + std::string(41000, '1') + "\n",
         bad + "Line 2 of g.gp has more than 40959 characters.\n"},
        {"real parameters\na x b 0 0 u t\n",
         "\n\nCannot extract a valid token from the string\nb\n^\n\n" + head +
             "Unable to evaluate expression 'b'\n\nLine 2 of g.gp defines real parameter a.\n"},
        // A name that is no variable name spoils every later expression.
        {"real parameters\n2a x 1 0 0 u t\nb x 1 0 0 u t\n",
         "\n\nToken 2a does not start with a letter\n\n" + head +
             "Unable to evaluate expression '1'\n\nLine 3 of g.gp defines real parameter b.\n"},
    };
    for (const auto& c : cases) {
        // A bad file ends the process, so the load happens in a child, which also keeps its table
        // out of the test process. Writing g.gp replaces the file of the previous case.
        auto result = runInChild([&] {
            folder.write("g.gp", c.file);
            GetGlobalParamValues(nullptr);
        });
        EXPECT_EQ(result.exitCode, 1) << c.file.substr(0, 80);
        // The final status line is cut off at the last "Korvan model"; if that text is absent,
        // rfind gives npos and the whole output is kept.
        std::string err = result.err.substr(0, result.err.rfind("Korvan model"));
        // This has to hold before the subtraction below, which is unsigned and would wrap to a
        // huge position if the output were shorter than the expected ending.
        ASSERT_GE(err.size(), c.err.size()) << result.err;
        EXPECT_EQ(err.substr(err.size() - c.err.size()), c.err) << c.file.substr(0, 80);
    }
}

// A file that never ends ends the read at once: a NUL character, which no text file holds
// and of which /dev/zero is an endless run, at the line that holds it, and a line that never
// ends (a pipe that is written for ever) at its character past the longest line.
TEST_F(GlobalParams, AFileThatNeverEndsEndsTheReadAtOnce) {
    const std::string bad = "Error in function GetGlobalParamValues\nError in reading global "
                            "parameter file\n\n";
    const std::string notText = " holds a NUL character: the file is not a text file.\n";
    // `make` creates the file inside the child, and `err` is the beginning of the child's standard
    // error.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::string err;
    } cases[] = {
        {"g.gp", [](const auto& path) { std::filesystem::create_symlink("/dev/zero", path); },
         bad + "Line 1 of g.gp" + notText},
        {"g.gp2", [](const auto& path) { std::filesystem::create_symlink("/dev/zero", path); },
         bad + "Line 1 of g.gp2" + notText},
        {"g.gp",
         [](const auto& path) {
             // The NUL is written as a single character, because a string literal passed to the
             // stream would stop at it. It stands alone on the third line, after two valid ones,
             // so the line number in the message is tested too.
             std::ofstream(path) << "real parameters\na x 2 0 0 u t\n" << '\0' << "\n";
         },
         bad + "Line 3 of g.gp" + notText},
        {"g.gp",
         [](const auto& path) {
             ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
             // The writer learns that the reader is gone from its write, not by a signal.
             std::signal(SIGPIPE, SIG_IGN);
             // Opening a pipe for writing waits for a reader, so the writer needs a thread of its
             // own while the child's main thread reads. The path is captured by value because the
             // caller's path is a temporary that is gone once `make` returns. Detaching lets the
             // child end without waiting for the writer.
             std::thread([path] {
                 std::ofstream pipe(path);
                 // The stream turns false when a write fails, which happens once the reading end
                 // is closed; until then the data has no line end and no end of file.
                 while (pipe << std::string(4096, 'x')) {
                 }
             }).detach();
         },
         bad + "Line 1 of g.gp has more than 40959 characters.\n"},
    };
    for (const auto& c : cases) {
        // The limit of 20 turns a read that does not end into a reported timeout instead of a test
        // that hangs.
        auto result = runInChild(
            [&] {
                c.make(folder.path() / c.name);
                GetGlobalParamValues(nullptr);
            },
            20);
        // Removing a symbolic link leaves /dev/zero alone. The path must be free for the next
        // case, which could not create its link or pipe over an existing name, and a leftover g.gp
        // would end the run before g.gp2 is reached.
        std::filesystem::remove(folder.path() / c.name);
        EXPECT_FALSE(result.timedOut) << c.err << "the read did not end";
        EXPECT_EQ(result.exitCode, 1) << c.err;
        // rfind with position 0 finds a match only at the very start, so this tests that the
        // output begins with the expected text.
        EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
    }
}

TEST_F(GlobalParams, TheSecondFileIsNamedInItsMessages) {
    folder.write("g.gp", "real parameters\na x 2 0 0 u t\n");
    // The line number counts within g.gp2, not across both files. The faulty line lacks one of the
    // two numbers after its value, which makes 5 fields; its use of a from g.gp is not what is
    // reported.
    folder.write("g.gp2", "integer parameters\nn x a 0 t\n");
    auto result = runInChild([] { GetGlobalParamValues(nullptr); });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("Error in function GetGlobalParamValues\nError in reading global "
                               "parameter file\n\nLine 2 of g.gp2 has 5 fields; an integer "
                               "parameter line has 6.\n",
                               0),
              0u)
        << result.err;
}

// An integer line keeps the evaluator's substitute and the load goes on; the line after the
// evaluator's message says whose value it is.
TEST_F(GlobalParams, AnIntegerThatFailsToEvaluateIsNamed) {
    folder.write("g.gp", "integer parameters\nn x 1/0 0 0 t\nm x 2 0 0 t\n");
    // The load survives this error, so the messages can be captured in the test process without a
    // child.
    kvntest::MessageCapture capture;
    EXPECT_EQ(real("m"), 2.0);
    // The substitute is taken from the table itself, so this test fixes the wording and not the
    // number. The query prints nothing more, since the table was loaded by the check on m.
    EXPECT_EQ(capture.err(), kvn::format("\n\nExpression evaluation error : attempt to divide by "
                                         "zero.\nLine 2 of g.gp defines integer parameter n, "
                                         "which takes the value %g.\n",
                                         real("n")));
}

TEST_F(GlobalParams, AFolderInPlaceOfAFileIsReportedAndSkipped) {
    // The folder takes the place of g.gp; the load reports it and continues with g.gp2, from which
    // a gets 3.
    std::filesystem::create_directory(folder.path() / "g.gp");
    folder.write("g.gp2", "real parameters\na x 3 0 0 u t\n");
    kvntest::MessageCapture capture;
    EXPECT_EQ(real("a"), 3.0);
    EXPECT_EQ(capture.err(),
              "\nFile g.gp is a folder, not a global-parameter file; it is not read.\n");
}

TEST_F(GlobalParams, HiddenParameters) {
    // One hidden line per section: the deciphered text is treated as the section treats plain
    // values, so 2*pi is evaluated as an expression while hidden.txt stays text.
    folder.write("g.gp", "real parameters\n" + hidden("secret", "2*pi", "0 0 u t") +
                             "integer parameters\n" + hidden("count", "3", "0 0 t") +
                             "text parameters\n" + hidden("path", "hidden.txt", "t"));
    EXPECT_EQ(real("secret"), 6.283185307179586);
    EXPECT_EQ(real("count"), 3.0);
    EXPECT_EQ(text("path"), "hidden.txt");
    // The parameter is stored under its deciphered name; the prefixed name on the line is not a
    // name in the table.
    EXPECT_EQ(text("zz__HIDDEN_path"), "(none)");
}

TEST_F(GlobalParams, HiddenValuesNeverAppearInMessages) {
    struct Case {
        std::string file;
        std::string expression; // evaluated once the table is loaded; empty: none
        std::string err;
    } cases[] = {
        {"real parameters\n" + hidden("secret", "sqrt(-7)", "0 0 u t"), "",
         "Error in function GetGlobalParamValues\nUnable to evaluate the hidden global "
         "parameter 'secret'\n\nLine 2 of g.gp defines a hidden parameter.\n"},
        {"real parameters\n" + hidden("secret", "4+", "0 0 u t"), "",
         "Error in function GetGlobalParamValues\nUnable to evaluate the hidden global "
         "parameter 'secret'\n\nLine 2 of g.gp defines a hidden parameter.\n"},
        // An expression over a hidden parameter evaluates without the evaluator's messages.
        {"real parameters\n" + hidden("secret", "-4", "0 0 u t") + "plain x sqrt(secret) 0 0 u t\n",
         "",
         "Error in function GetGlobalParamValues\n"
         "Unable to evaluate expression 'sqrt(secret)'\n\n"
         "Line 3 of g.gp defines real parameter plain.\n"},
        // The listing of the variables names a hidden parameter without its value.
        {"real parameters\n" + hidden("secret", "-4", "0 0 u t") + "b x 1 0 0 u t\n" +
             "c x 1/(b-1) 0 0 u t\n",
         "",
         "\n\nExpression evaluation error : attempt to divide by zero.\n"
         "Expression variables values :\nsecret\nb = 1.000000\n"
         "Error in function GetGlobalParamValues\n"
         "Unable to evaluate expression '1/(b-1)'\n\n"
         "Line 4 of g.gp defines real parameter c.\n"},
        {"real parameters\n" + hidden("secret", "-4", "0 0 u t") + "b x 1 0 0 u t\n",
         "log(secret*b)", "\nUnable to interpret the value for expression 'log(secret*b)'.\n"},
        // An enciphered value that cannot be deciphered says why; one whose plaintext is not a
        // name and a value cannot say it without showing it.
        {"real parameters\nzz__HIDDEN_a $1abcd 1 0 0 u t\n", "",
         "Error in function GetGlobalParamValues\nUnable to decipher the hidden global "
         "parameter 'zz__HIDDEN_a'\n\nLine 2 of g.gp: its enciphered value holds 4 hexadecimal "
         "digits, where a $1 value holds 64 or a multiple of 64.\n"},
        {"real parameters\nzz__HIDDEN_a " + kvntest::encipher("$1", "one") + " 1 0 0 u t\n", "",
         "Error in function GetGlobalParamValues\nUnable to decipher the hidden global "
         "parameter 'zz__HIDDEN_a'\n\nLine 2 of g.gp.\n"},
    };
    for (const auto& c : cases) {
        auto result = runInChild([&] {
            folder.write("g.gp", c.file);
            double value;
            // With an expression, the load succeeds and the evaluation fails without ending the
            // process, so the child ends itself with status 1. Without one, the load below is what
            // ends the run. For log(secret*b) the argument is -4*1, which has no logarithm.
            if (!c.expression.empty() && !EvalGlobalParamExpression(c.expression.c_str(), &value))
                terminaterun(1);
            GetGlobalParamValues(nullptr);
        });
        EXPECT_EQ(result.exitCode, 1) << c.err;
        // The whole output up to the status line is compared, so an extra message that gave a
        // value away would fail here as well.
        EXPECT_EQ(result.err.substr(0, result.err.rfind("Korvan model")), c.err) << result.err;
        // These are the hidden expressions and values of the cases; "4.0" also catches -4 printed
        // with decimals.
        for (const char* shown : {"sqrt(-7)", "4+", "-4", "4.0"})
            EXPECT_EQ(result.err.find(shown), std::string::npos) << shown << " in " << result.err;
    }
}

TEST_F(GlobalParams, ChangingAndAddingParameters) {
    folder.write("g.gp", "real parameters\na x 2 0 0 u t\ntext parameters\nf x one t\n");
    // Changing a value does not load the table, so there is nothing to change and the call returns
    // 0. The query on the next line loads it with the file's value, 2.
    EXPECT_EQ(ChangeOrAddRealGlobalParamValue("a", 5.0, 0), 0) << "nothing loaded yet";
    EXPECT_EQ(real("a"), 2.0);
    EXPECT_EQ(ChangeOrAddRealGlobalParamValue("a", 5.0, 0), 1);
    // The last argument permits adding: with 0 an unknown name is refused and 0 is returned, with
    // 1 it is added and 1 is returned. A known name is changed with either.
    EXPECT_EQ(ChangeOrAddIntegerGlobalParamValue("n", 4, 0), 0);
    EXPECT_EQ(ChangeOrAddIntegerGlobalParamValue("n", 4, 1), 1);
    EXPECT_EQ(eval("a*n"), "20");
    EXPECT_EQ(ChangeOrAddTextGlobalParamValue("f", "two", 0), 1);
    EXPECT_EQ(ChangeOrAddTextGlobalParamValue("e", "three", 0), 0);
    EXPECT_EQ(ChangeOrAddTextGlobalParamValue("e", "three", 1), 1);
    EXPECT_EQ(text("f"), "two");
    EXPECT_EQ(text("e"), "three");

    // One value per numeric parameter, here a and the added n. A count of 0 is accepted, a count
    // of 1 is refused since the table holds two, and the matching count sets them: 7 + 8 = 15.
    const double values[] = {7.0, 8.0};
    EXPECT_EQ(CopyGlobalParamValues(values, 0), 1);
    EXPECT_EQ(CopyGlobalParamValues(values, 1), 0) << "the count must match";
    EXPECT_EQ(CopyGlobalParamValues(values, 2), 1);
    EXPECT_EQ(eval("a+n"), "15");
}

TEST_F(GlobalParams, TablesFromArraysOfLines) {
    const char* first[] = {"real parameters", "a x 2 0 0 u t", "text parameters", "f x one t"};
    const char* second[] = {"b x a+1 0 0 u t"};
    folder.write("g.gp", "real parameters\nignored x 1 0 0 u t\n");
    // The first array ends in its text section, yet the line of the second is read as a real
    // parameter: each array starts in the real section, as a file does. The result counts a and b,
    // not the text f, and g.gp is not read.
    EXPECT_EQ(kvnReadGlobalParamsFromCharArrays(first, 4, second, 1), 2);
    EXPECT_EQ(real("b"), 3.0);
    EXPECT_EQ(text("f"), "one");
    // With a table in place the lines are ignored and the existing count is returned.
    EXPECT_EQ(kvnReadGlobalParamsFromCharArrays(second, 1, nullptr, 0), 2) << "already loaded";

    auto result = runInChild([] {
        // The table must be dropped first, or the call would return the existing count without
        // reading the blank line.
        FreeGlobalParams();
        const char* lines[] = {"real parameters", ""};
        kvnReadGlobalParamsFromCharArrays(lines, 2, nullptr, 0);
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("Error in function kvnReadGlobalParamsFromCharArrays\nError in "
                               "reading global parameter file\n\nLine 2 of the first array of "
                               "lines is blank; a real parameter line has 7 fields.\n",
                               0),
              0u)
        << result.err;
}

TEST_F(GlobalParams, CompiledExpressionsSeeTheGlobalsAsConstants) {
    folder.write("g.gp", "real parameters\nrate x 4 0 0 u t\n");
    const char* names[] = {"x"};
    // Only x is declared as a variable; rate is found in the global table, so callers pass no
    // value for it: 4*0.5 = 2.
    int index = expinit("rate*x", 1, names);
    ASSERT_GE(index, 0);
    const double x[] = {0.5};
    EXPECT_EQ(EvaluateExpression(index, x), 2.0);
    // Directions count from 1, so this asks for the derivative by x, which is the value of rate.
    int derivative = 1;
    double slope = 0.0;
    ASSERT_EQ(expevald(&index, &derivative, x, &slope), 1);
    EXPECT_EQ(slope, 4.0);
}

} // namespace
