// Linear analysis: the linear analysis file reader and schedule, the Jacobian blocks, the dense
// reduction and the result files, in process on small bound models and in whole runs of the
// linear test models.
#include "engine/LAfuncs.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"
#include "sparsetest.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kvntest::MessageCapture;
using kvntest::TempFolder;

namespace {

using Matrix = std::vector<std::vector<double>>;

// ---- A result file, read back with its layout checked line by line ----

struct LinearModel {
    // The three counts from the header line decide which matrices follow, so a matrix with no rows
    // or no columns stays empty here and takes no line in the file.
    int nf = 0, nu = 0, no = 0;
    double t = 0.0;
    Matrix a, b, c, d;
    // Starts at -1 so that a file without a readable index line fails a comparison with index 0
    // instead of passing by accident.
    int index = -1;
    // The input derivative terms of reduction passes 1 to 3. Those beyond the index stay empty,
    // which tests use to show that no further pass was written.
    Matrix b1, d1, b2, d2, b3, d3;
    std::vector<double> states;
};

// Formats one double. The format must take exactly one floating value; %25.14e gives 25 characters
// in the usual case, well inside the 64 character buffer.
std::string formatted(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// Reads one text line per row, then rebuilds that line from the parsed values and compares the two
// texts. This catches wrong widths, digits and separators as well as wrong numbers: 1.0 must stand
// as five blanks and 1.00000000000000e+00. Fifteen significant digits survive the way to double
// and back, so a correct line is reproduced exactly.
Matrix readMatrix(std::istream& in, int rows, int cols) {
    Matrix m;
    for (int i = 0; i < rows; ++i) {
        std::string line;
        EXPECT_TRUE(std::getline(in, line)) << "row " << i;
        std::istringstream values(line);
        std::vector<double> row;
        std::string expected;
        for (int j = 0; j < cols; ++j) {
            double v = 0.0;
            EXPECT_TRUE(values >> v) << line;
            row.push_back(v);
            // The blank goes between values and not after the last one, so a trailing blank in the
            // file is a mismatch.
            expected += formatted("%25.14e", v) + (j + 1 < cols ? " " : "");
        }
        EXPECT_EQ(line, expected) << "each value with %25.14e, one blank between";
        m.push_back(row);
    }
    return m;
}

// Reads the parts in the order they must have in the file: header, A, B, C, D, the index line, one
// B and D pair per reduction pass, then the free states. There are no labels between matrices, so
// one missing or extra line shifts everything after it and shows up as failures further down.
LinearModel readLinearModel(const fs::path& path) {
    LinearModel model;
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::string line;
    std::getline(in, line);
    std::istringstream header(line);
    header >> model.nf >> model.nu >> model.no >> model.t;
    char expected[128];
    // The header is checked like the matrix rows, by printing the parsed numbers again and
    // comparing the text.
    std::snprintf(expected, sizeof expected, "%d %d %d %25.14e", model.nf, model.nu, model.no,
                  model.t);
    EXPECT_EQ(line, expected);
    const int nf = model.nf, nu = model.nu, no = model.no;
    if (nf > 0) model.a = readMatrix(in, nf, nf);
    if (nf > 0 && nu > 0) model.b = readMatrix(in, nf, nu);
    if (no > 0 && nf > 0) model.c = readMatrix(in, no, nf);
    if (no > 0 && nu > 0) model.d = readMatrix(in, no, nu);
    std::getline(in, line);
    EXPECT_EQ(std::sscanf(line.c_str(), "Index of nilpotency is %d", &model.index), 1) << line;
    // Indexed by pass and then by B or D, so that the loop below can fill the separately named
    // members.
    Matrix* inputTerms[3][2] = {
        {&model.b1, &model.d1}, {&model.b2, &model.d2}, {&model.b3, &model.d3}};
    // An index above 3 still reads three pairs at most, as there are no more matrices to hold
    // them. An unreadable index leaves -1 and the loop does not run.
    for (int pass = 0; pass < std::min(model.index, 3); ++pass) {
        if (nu > 0) *inputTerms[pass][0] = readMatrix(in, nf, nu);
        if (nu > 0 && no > 0) *inputTerms[pass][1] = readMatrix(in, no, nu);
    }
    for (int i = 0; i < nf; ++i) {
        EXPECT_TRUE(std::getline(in, line));
        // Text that is no number gives 0 here, and the comparison with the formatted 0 on the next
        // line then reports it.
        double v = std::atof(line.c_str());
        EXPECT_EQ(line, formatted("%25.14e", v));
        model.states.push_back(v);
    }
    // A leftover line means that the file holds more than its header and index announce.
    EXPECT_FALSE(std::getline(in, line)) << "nothing after the free states: " << line;
    return model;
}

// Compares sizes before elements so that the indexing stays in range. A failed ASSERT leaves this
// helper but not the calling test, which goes on to its next check.
void expectMatrix(const Matrix& actual, const Matrix& expected, double tolerance,
                  const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(actual[i].size(), expected[i].size()) << what;
        for (size_t j = 0; j < expected[i].size(); ++j)
            EXPECT_NEAR(actual[i][j], expected[i][j], tolerance)
                << what << "(" << i << ", " << j << ")";
    }
}

// ---- A small model bound in process ----

// The equations get the hook to call after each submodel, as generated code does.
using Equations = std::function<void(double t, const double* y, const double* yp, double* r,
                                     double* vars, const std::function<void()>& afterSubmodel)>;

// Storage of the model under test. The engine is given pointers into these vectors, so they must
// not be resized while the model is bound; their elements may be changed freely.
struct BoundModel {
    int nstates = 0;
    std::vector<double> vars, y, yp, delta, scratch;
    // State i lives in vars[slots[i]]. perturbList holds a count followed by that many variable
    // indices.
    std::vector<int> slots, perturbList;
    Equations equations;
};
// Global because the residual callback has no argument through which a model could be passed.
BoundModel bound;

// The residual function given to the engine. It brings the states into the variables, offers a
// chance to perturb a control variable before the equations, and then runs the equations with the
// same hook for use after each submodel.
void boundResidual(double t, double* y, double* yp, double* r, int* flag) {
    const int entry = *flag;
    // The states go into the variables before anything else, so that a perturbed state reaches
    // equations that read it from there.
    for (int i = 0; i < bound.nstates; ++i) bound.vars[bound.slots[i]] = y[i];
    auto afterSubmodel = [&] {
        // Both tests are needed: entry tells whether this evaluation was asked to perturb at all,
        // and *flag whether that request still stands. Once *flag has another value, later hook
        // calls in the same evaluation do nothing.
        if (entry == KVN_EVAL_PERTURBATION && *flag == KVN_EVAL_PERTURBATION)
            PerturbControlVariable(flag);
    };
    // This first call comes before any equation, which is the one chance for an input that no
    // submodel writes in models whose equations never call the hook.
    afterSubmodel();
    bound.equations(t, y, yp, r, bound.vars.data(), afterSubmodel);
}

// States take the first nstates variables; further variables follow them.
void bindModel(int nstates, int nvars, Equations equations, std::vector<int> directInputs = {}) {
    // Starts from an empty model, so no variable value of an earlier test carries over. Tests that
    // need particular values must therefore set bound.vars after this function, not before.
    bound = BoundModel();
    bound.nstates = nstates;
    bound.vars.assign(nvars, 0.0);
    bound.y.assign(nstates, 0.0);
    bound.yp.assign(nstates, 0.0);
    bound.delta.assign(nstates, 0.0);
    bound.scratch.assign(nstates, 0.0);
    for (int i = 0; i < nstates; ++i) bound.slots.push_back(i);
    // The count comes first: the direct inputs {3} give the list 1, 3, and no direct inputs give
    // the single entry 0.
    bound.perturbList.push_back(static_cast<int>(directInputs.size()));
    for (int v : directInputs) bound.perturbList.push_back(v);
    bound.equations = std::move(equations);
    // The braces set the members not assigned below to zero or null.
    KvnModelArrays arrays{};
    arrays.nstates = nstates;
    // All states of these small models count as explicit.
    arrays.nexplicit = nstates;
    arrays.nvars = nvars;
    arrays.vars = bound.vars.data();
    arrays.states = bound.y.data();
    arrays.derivatives = bound.yp.data();
    arrays.residuals = bound.delta.data();
    arrays.scratchResiduals = bound.scratch.data();
    arrays.stateSlots = bound.slots.data();
    arrays.perturbList = bound.perturbList.data();
    // Binding comes after the last change of size, since the pointers above would not survive a
    // reallocation of their vectors.
    kvnBindModelArrays(&arrays);
    kvnBindDaeModel(boundResidual, nullptr);
}

// Gives both storage kinds the same row by row form for comparison. Dense storage runs down the
// columns, so in a matrix of 2 rows the element (1, 2) is at 1 + 2 * 2 = 5. The matrix must not be
// null.
Matrix denseOf(const SparseMatrix* m) {
    Matrix out(m->nrows, std::vector<double>(m->ncols, 0.0));
    for (int i = 0; i < m->nrows; ++i)
        for (int j = 0; j < m->ncols; ++j)
            out[i][j] = m->kind == 1 ? GetSparseElement(m, i, j)
                                     : m->dense[i + static_cast<size_t>(j) * m->nrows];
    return out;
}

class LinearAnalysis : public kvntest::RuntimeTest {
  protected:
    // Must stay declared before the next member, whose initialiser uses the folder's path.
    // Destruction runs the other way round, so the folder goes last.
    TempFolder folder;
    kvntest::InFolder in{folder.path()};

    // Model m without a suffix, so the result files are m.jac0, m.jac1 and so on.
    void SetUp() override { setrunfilenames("m", nullptr); }

    // Reads the linear analysis file text as the model m with nexplicit states and nvars variables.
    void readSpec(const std::string& text, int nexplicit, int nvars, double start = 0.0) {
        // Rewrites m.la on each call, so one test can read several specifications in turn. The
        // last three arguments of the reader are the relative and absolute tolerances and the time
        // span, as SettingsAndLists shows.
        folder.write("m.la", text);
        ReadLinearAnalysisSpec("m.la", nexplicit, nvars, start, 1e-6, 1e-8, 10.0);
    }
    // Also true for a folder of that name; tests that care about the difference ask for the file
    // type.
    bool exists(const std::string& name) const { return fs::exists(folder.path() / name); }
};

// ---- The linear analysis file ----

TEST_F(LinearAnalysis, SpecificationErrorsLeaveLinearAnalysisOff) {
    const std::string cantRead = "Can't read linear analysis file\n";
    const std::string fixed = "Error in specification of fixed states in linear analysis file\n";
    // The number itself is valid, 1.0 followed by 3000 more zeros, so it is the length of the line
    // that must cause the refusal. It is a named string because the table below keeps a pointer to
    // its text.
    const std::string longLine = "1\n1.0" + std::string(3000, '0') + "\n0\n0\n0\n";
    struct Case {
        const char* name;
        const char* text; // null: no file
        int nexplicit;
        std::string message;
    } cases[] = {
        {"no file", nullptr, 2, cantRead},
        {"empty file", "", 2, cantRead},
        {"blank lines only", "\n  \n\r\n", 2, cantRead},
        {"no count", "times\n", 2, cantRead},
        {"count out of range", "99999999999\n1\n", 2, cantRead},
        {"too few times", "2\n1.0\n", 2, cantRead},
        {"time not a number", "1\nlater\n", 2, cantRead},
        {"NaN time", "1\nnan\n0\n0\n0\n", 2, cantRead},
        {"infinite time", "1\ninf\n0\n0\n0\n", 2, cantRead},
        {"time overflows", "1\n1e999\n0\n0\n0\n", 2, cantRead},
        {"no fixed-state line", "1\n1.0\n", 2, cantRead},
        {"fixed-state line without a number", "1\n1.0\nnone fixed\n", 2, cantRead},
        {"negative fixed count", "1\n1.0\n-1 fixed states\n0\n0\n", 2, fixed},
        {"more fixed than states", "1\n1.0\n3\n0 1 2\n0\n0\n", 2, fixed},
        {"negative extra states", "1\n1.0\n0 fixed states -1\n0\n0\n", 2, fixed},
        {"negative explicit states", "1\n1.0\n0\n1\n3\n0\n", -1, fixed},
        {"too few fixed states", "1\n1.0\n2\n0\n", 2, cantRead},
        {"fixed state not an integer", "1\n1.0\n1\nx\n0\n0\n", 2, cantRead},
        {"fixed state too large", "1\n1.0\n1\n2\n0\n0\n", 2, fixed},
        {"fixed state negative", "1\n1.0\n1\n-1\n0\n0\n", 2, fixed},
        {"fixed implicit variable beyond the extra states", "1\n1.0\n1 fixed states 1\n3\n0\n0\n",
         2, fixed},
        {"no control count", "1\n1.0\n0\n", 2, cantRead},
        {"too few controls", "1\n1.0\n0\n2\n3\n", 2, cantRead},
        {"control equal to nvars", "1\n1.0\n0\n1\n10\n0\n", 2,
         "Error in specification of control variable in linear analysis file\n"},
        {"control negative", "1\n1.0\n0\n1\n-1\n0\n", 2,
         "Error in specification of control variable in linear analysis file\n"},
        {"no observer count", "1\n1.0\n0\n1\n3\n", 2, cantRead},
        {"too few observers", "1\n1.0\n0\n0\n2\n4\n", 2, cantRead},
        {"observer equal to nvars", "1\n1.0\n0\n0\n1\n10\n", 2,
         "Error in specification of observer variable in linear analysis file\n"},
        {"everything fixed, no inputs", "1\n1.0\n2\n0 1\n0\n0\n", 2,
         "Arrays A, B, C and D are all null, can't do linear analysis\n\n"},
        {"no states, outputs without inputs", "1\n1.0\n0\n0\n1\n4\n", 0,
         "Arrays A, B, C and D are all null, can't do linear analysis\n\n"},
        {"a line longer than the reader's buffer", longLine.c_str(), 2, cantRead},
    };
    // The table runs with 10 variables, so 10 is the first index out of range and 9 the last good
    // one. Each case checks the exact message and then that nothing of the refused file remains in
    // the settings.
    for (const auto& c : cases) {
        if (c.text)
            folder.write("m.la", c.text);
        else
            fs::remove(folder.path() / "m.la");
        // Made anew for each case, so a message is counted for the case that caused it.
        MessageCapture capture;
        ReadLinearAnalysisSpec("m.la", c.nexplicit, 10, 0.0, 1e-6, 1e-8, 10.0);
        EXPECT_EQ(capture.err(), c.message) << c.name;
        EXPECT_EQ(LinearAnalysisActive(), 0) << c.name;
        // Starting at -1 shows that the call really writes zeros and does not just leave the
        // variables alone.
        int nfixed = -1, ncontrols = -1, nobservers = -1;
        GetLinearAnalysisSettings(&nfixed, &ncontrols, &nobservers, nullptr, nullptr, nullptr,
                                  nullptr);
        EXPECT_EQ(nfixed, 0) << c.name;
        EXPECT_EQ(ncontrols, 0) << c.name;
        EXPECT_EQ(nobservers, 0) << c.name;
        // 1e30 is the answer for no analysis due, a time that no run reaches.
        EXPECT_EQ(NextLinearAnalysisTime(0.0), 1e30) << c.name;
        runatend(0);
    }
}

// A line that holds a NUL character is no line of a text file: the read stops there, and
// what stands before the NUL is not taken for the line.
TEST_F(LinearAnalysis, ANulCharacterInsideALineEndsTheRead) {
    MessageCapture capture;
    // The length 13 has to be given: built from the literal alone, the string would end at the NUL
    // and the test would see a file holding just 1.
    readSpec(std::string("1\0\n1.0\n0\n0\n0\n", 13), 2, 10);
    EXPECT_EQ(capture.err(), "Can't read linear analysis file\n");
    EXPECT_EQ(LinearAnalysisActive(), 0);
}

TEST_F(LinearAnalysis, NoTimesMeansNoLinearAnalysisAndNoMessage) {
    // A count of zero or less ends the reading at once: the text after -2 is no valid
    // specification, yet it causes no message.
    for (const char* text : {"0\n", "-2\nanything\n"}) {
        MessageCapture capture;
        readSpec(text, 2, 10);
        EXPECT_EQ(capture.err(), "");
        EXPECT_EQ(LinearAnalysisActive(), 0);
        runatend(0);
    }
}

// A time is due when it is not later than the time asked about, and being returned uses it up. The
// sorted list is 1, 1, 2: asked at 1.5 it gives 1, then 1 again, then 1e30, because 2 is still
// ahead.
TEST_F(LinearAnalysis, TimesAreSortedAndDuplicatesAreDueTwice) {
    readSpec("3\n2.0\n1.0\n1.0\n0\n0\n0\n", 2, 10);
    EXPECT_EQ(LinearAnalysisActive(), 1);
    // An answer of 1e30 uses nothing up: both times 1.0 are still returned afterwards.
    EXPECT_EQ(NextLinearAnalysisTime(0.5), 1e30);
    EXPECT_EQ(NextLinearAnalysisTime(1.5), 1.0);
    EXPECT_EQ(NextLinearAnalysisTime(1.5), 1.0);
    EXPECT_EQ(NextLinearAnalysisTime(1.5), 1e30);
    EXPECT_EQ(LinearAnalysisActive(), 1);
    EXPECT_EQ(NextLinearAnalysisTime(2.0), 2.0);
    EXPECT_EQ(LinearAnalysisActive(), 1) << "off only at the question after the last time";
    EXPECT_EQ(NextLinearAnalysisTime(3.0), 1e30);
    EXPECT_EQ(LinearAnalysisActive(), 0);
}

// Times before the start are skipped, a time equal to the start is kept. With the start at 0.5,
// the time 0.0 is passed over, so the question at 0.5 finds nothing due.
TEST_F(LinearAnalysis, TimesBeforeTheStartAreNeverDue) {
    readSpec("2\n0.0\n1.0\n0\n0\n0\n", 2, 10, 0.5);
    EXPECT_EQ(NextLinearAnalysisTime(0.5), 1e30);
    EXPECT_EQ(NextLinearAnalysisTime(1.0), 1.0);
    runatend(0);
    readSpec("1\n-1.0\n0\n0\n0\n", 2, 10, 0.0);
    // With no time left after skipping, the analysis is off before the first question is asked.
    EXPECT_EQ(LinearAnalysisActive(), 0) << "every time lies before the start";
    runatend(0);
    readSpec("1\n0.0\n0\n0\n0\n", 2, 10, 0.0);
    EXPECT_EQ(NextLinearAnalysisTime(0.0), 0.0) << "a time at the start is due at once";
}

// All cases have 4 explicit states. The optional number after the words adds implicit ones, so
// with 1 extra the highest state that can be fixed is 4, and with 3 extra it is 6. The indices may
// be spread over lines with blank lines between, and a state named twice is accepted.
TEST_F(LinearAnalysis, FixedStatesInAnyLayout) {
    struct Case {
        const char* text;
        // The expected answer of IsFreeState by state index: 1 for free, 0 for fixed.
        std::vector<int> free;
    } cases[] = {
        {"1\n1.0\n2\n0\n\n  3\n0\n0\n", {0, 1, 1, 0, 1}},
        {"1\n1.0\n2 fixed states 1\n\n1 4\n0\n0\n", {1, 0, 1, 1, 0}},
        {"1\n1.0\n2 fixed states 1\n4 4\n0\n0\n", {1, 1, 1, 1, 0}},
        {"1\n1.0\n1   fixed   states 3\n6\n0\n0\n", {1, 1, 1, 1, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        MessageCapture capture;
        readSpec(c.text, 4, 10);
        EXPECT_EQ(capture.err(), "") << c.text;
        for (size_t i = 0; i < c.free.size(); ++i)
            EXPECT_EQ(IsFreeState(static_cast<int>(i)), c.free[i]) << c.text << " state " << i;
        runatend(0);
    }
}

TEST_F(LinearAnalysis, AFixedCountAloneKeepsTheExtraStates) {
    // One explicit state and two extra ones, which the next file relies on.
    readSpec("1\n1.0\n0 fixed states 2\n0\n0\n", 1, 10);
    ASSERT_EQ(LinearAnalysisActive(), 1);
    MessageCapture capture;
    // This file gives the count 3 without naming extra states. It is accepted because the 2 from
    // the file before still holds, 1 + 2 = 3; with one explicit state alone, three fixed ones
    // would be refused.
    readSpec("1\n1.0\n3\n0 1 2\n1\n5\n0\n", 1, 10);
    EXPECT_EQ(capture.err(), "") << "three fixed of one explicit and the two extra states";
    int nfixed = 0, ncontrols = 0;
    GetLinearAnalysisSettings(&nfixed, &ncontrols, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(nfixed, 3);
    EXPECT_EQ(ncontrols, 1);
    EXPECT_EQ(ControlVariableIndex(0), 5);
}

TEST_F(LinearAnalysis, SettingsAndLists) {
    // Read as one time, one fixed state (1), two controls (3 and 4) and three observers (5, 6 and
    // 7). The observers are split over two lines on purpose.
    folder.write("m.la", "1\n1.0\n1\n1\n2\n3 4\n3\n5\n6 7\n");
    ReadLinearAnalysisSpec("m.la", 3, 10, 0.0, 1e-5, 1e-7, 4.5);
    int nfixed, ncontrols, nobservers, nexplicit;
    double rtol, atol, span;
    GetLinearAnalysisSettings(&nfixed, &ncontrols, &nobservers, &nexplicit, &rtol, &atol, &span);
    EXPECT_EQ(nfixed, 1);
    EXPECT_EQ(ncontrols, 2);
    EXPECT_EQ(nobservers, 3);
    EXPECT_EQ(nexplicit, 3);
    EXPECT_EQ(rtol, 1e-5);
    EXPECT_EQ(atol, 1e-7);
    EXPECT_EQ(span, 4.5);
    EXPECT_EQ(ControlVariableIndex(1), 4);
    EXPECT_EQ(ObserverVariableIndex(2), 7);
    // There are three observers, so position 3 is one past the end and gives -1.
    EXPECT_EQ(ObserverVariableIndex(3), -1);
    EXPECT_EQ(IsFreeState(1), 0);
    EXPECT_EQ(IsFreeState(2), 1);
}

// A byte-order mark at the start of the file is read as nothing: the count of times is the
// first line's.
TEST_F(LinearAnalysis, AByteOrderMarkAtTheStartIsReadAsNothing) {
    MessageCapture capture;
    // The literal is split because a hexadecimal escape takes in all hex digits that follow it:
    // written as one literal, the 2 would become part of the last escape.
    readSpec("\xEF\xBB\xBF"
             "2\n1.0\n0.5\n1\n1\n1\n3\n0\n",
             3, 10);
    EXPECT_EQ(capture.err(), "");
    ASSERT_EQ(LinearAnalysisActive(), 1);
    // The times were given as 1.0 and 0.5; getting 0.5 first shows that the count 2 was read
    // despite the mark before it.
    EXPECT_EQ(NextLinearAnalysisTime(2.0), 0.5);
    EXPECT_EQ(NextLinearAnalysisTime(2.0), 1.0);
    EXPECT_EQ(IsFreeState(1), 0);
    EXPECT_EQ(ControlVariableIndex(0), 3);
}

// A NaN is neither greater than nor equal to anything, so the answer is -1 on whichever side it
// stands. The reader refuses a NaN as a time, see the table of specification errors.
TEST_F(LinearAnalysis, CompareDoublesOrdersAscending) {
    const double one = 1.0, two = 2.0, nan = std::nan("");
    EXPECT_EQ(CompareDoubles(&one, &two), -1);
    EXPECT_EQ(CompareDoubles(&two, &one), 1);
    EXPECT_EQ(CompareDoubles(&one, &one), 0);
    EXPECT_EQ(CompareDoubles(&nan, &one), -1);
    EXPECT_EQ(CompareDoubles(&one, &nan), -1);
}

// Old result files are the model's own names with a counter of any width.
const std::vector<std::string> kOtherFiles = {
    "m.jac",     "m.jacx",   "m.jac1x",   "m.jac12.txt", "mm.jac3",    "other.jac3",   "m.results",
    "m.jac3.b3", "m.jac.b2", "m.jacx.b2", "xm.jac4",     "m.jac5.b2x", "m.jac007.b2b2"};

// Writes 151 counters, from one to three digits, each both without a suffix and with .b2, so that
// either kind of run finds its own files next to those of the other.
void writeOldFiles(const TempFolder& folder, const char* suffix) {
    for (int k = 0; k <= 150; ++k) {
        folder.write("m.jac" + std::to_string(k), "old");
        folder.write("m.jac" + std::to_string(k) + ".b2", "old");
    }
    // Leading zeros still make a counter, so this file counts as an old result too.
    folder.write("m.jac0042", "old");
    // Without a suffix this writes the same file again; with one it adds m.jac0042.b2.
    folder.write(std::string("m.jac0042") + (suffix ? ".b2" : ""), "old");
    for (const auto& name : kOtherFiles) folder.write(name, "other");
}

TEST_F(LinearAnalysis, OldResultFilesOfTheModelAreDeleted) {
    writeOldFiles(folder, nullptr);
    // The name fits the pattern of an old result, but it is a folder.
    fs::create_directory(folder.path() / "m.jac200");
    readSpec("1\n1.0\n0\n0\n0\n", 1, 10);
    ASSERT_EQ(LinearAnalysisActive(), 1);
    for (int k = 0; k <= 150; ++k) {
        EXPECT_FALSE(exists("m.jac" + std::to_string(k))) << k;
        EXPECT_TRUE(exists("m.jac" + std::to_string(k) + ".b2")) << "another run's file " << k;
    }
    EXPECT_FALSE(exists("m.jac0042"));
    for (const auto& name : kOtherFiles) EXPECT_TRUE(exists(name)) << name;
    EXPECT_TRUE(fs::is_directory(folder.path() / "m.jac200")) << "folders are left alone";
}

TEST_F(LinearAnalysis, NothingIsDeletedWhenTheSpecificationFails) {
    // The specification below asks for 5 fixed states where there is 1, so it fails, and the
    // earlier results must outlive the failed read.
    folder.write("m.jac0", "old");
    MessageCapture capture;
    readSpec("1\n1.0\n5\n", 1, 10);
    EXPECT_TRUE(exists("m.jac0"));
}

TEST_F(LinearAnalysis, ASuffixedRunDeletesOnlyItsOwnOldFiles) {
    // The suffix is set in a child process, which keeps it out of the tests that follow in this
    // one. The child reports through its exit code, so the checks are gathered in one flag instead
    // of using test macros.
    auto result = kvntest::runInChild([&] {
        setrunfilenames("m", "b2");
        writeOldFiles(folder, "b2");
        readSpec("1\n1.0\n0\n0\n0\n", 1, 10);
        bool ok = LinearAnalysisActive() == 1;
        for (int k = 0; k <= 150; ++k) {
            ok = ok && !exists("m.jac" + std::to_string(k) + ".b2");
            ok = ok && exists("m.jac" + std::to_string(k));
        }
        ok = ok && !exists("m.jac0042.b2") && exists("m.jac0042");
        // The list includes near misses for this suffix: m.jac.b2 has no counter, m.jacx.b2 has a
        // letter for one, and m.jac5.b2x and m.jac007.b2b2 have longer suffixes.
        for (const auto& name : kOtherFiles) ok = ok && exists(name);
        // Leaves without running destructors, so the child does not tear down the fixture objects
        // that it shares with the parent's test.
        std::_Exit(ok ? 0 : 3);
    });
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

// ---- The blocks ----

TEST_F(LinearAnalysis, ResidualBlocksAgainstTheirDerivatives) {
    // r0 = sin(y0) y1 - y0', r1 = y0^2 + exp(y1) - 3 y1'.
    bindModel(2, 2, [](double, const double* y, const double* yp, double* r, double*, auto&) {
        r[0] = std::sin(y[0]) * y[1] - yp[0];
        r[1] = y[0] * y[0] + std::exp(y[1]) - 3.0 * yp[1];
    });
    // Neither state is zero and the derivatives are not either, so each term of the residuals
    // takes part at this point.
    double y[2] = {0.7, -0.4}, yp[2] = {0.1, 0.2};
    // Kind 0 is dense storage, kind 1 sparse; both must give the same numbers.
    for (int kind : {0, 1}) {
        auto e = kvntest::newMatrix(2, 2, kind);
        auto a = kvntest::newMatrix(2, 2, kind);
        ASSERT_EQ(JacobianWrtStateDerivatives(2, 2, 0.0, y, yp, 1, e.get()), 1);
        ASSERT_EQ(JacobianWrtStates(2, 2, 0.0, y, yp, 1, a.get()), 1);
        // E has the opposite sign of the derivative: r0 holds -y0' and gives 1, r1 holds -3 y1'
        // and gives 3. The system then reads E y' = A y.
        expectMatrix(denseOf(e.get()), {{1.0, 0.0}, {0.0, 3.0}}, 1e-8, "E");
        // At y = (0.7, -0.4) the row of r0 is cos(0.7) * -0.4 and sin(0.7), that of r1 is 2 * 0.7
        // = 1.4 and exp(-0.4).
        expectMatrix(denseOf(a.get()),
                     {{std::cos(0.7) * -0.4, std::sin(0.7)}, {1.4, std::exp(-0.4)}}, 1e-8, "A");
        // Each value is perturbed in the caller's own array, so it must be put back exactly, not
        // just nearly.
        EXPECT_EQ(y[0], 0.7) << "perturbed values are restored";
        EXPECT_EQ(yp[1], 0.2);
        if (kind == 1) {
            EXPECT_EQ(e->colCount[1], 1) << "zeros are not stored";
        }
    }
}

TEST_F(LinearAnalysis, StepsGrowUntilAColumnIsNotZero) {
    // r0 depends on y0 only outside a dead band of 1e-3 about 5, r1 on nothing.
    std::vector<double> seen;
    int evaluations = 0;
    bindModel(2, 2, [&](double, const double* y, const double* yp, double* r, double*, auto&) {
        ++evaluations;
        // Records the offset of y0 at each evaluation, from which the steps are read back below.
        // While column 1 is worked on, y0 is not moved.
        seen.push_back(y[0] - 5.0);
        const double d = y[0] - 5.0;
        r[0] = (std::fabs(d) >= 1e-3 ? d : 0.0) - yp[0];
        r[1] = -yp[1];
    });
    double y[2] = {5.0, 1e6}, yp[2] = {0.0, 0.0};
    auto a = kvntest::newMatrix(2, 2, 1);
    ASSERT_EQ(JacobianWrtStates(2, 2, 0.0, y, yp, 1, a.get()), 1);
    // The first step is 1e-7 of the value plus 1e-8, here 5.1e-7.
    const double h = 5.0 * 1e-7 + 1e-8;
    // The steps h = 5.1e-7 and 1e3 h = 5.1e-4 lie within the dead band of 1e-3 and give zero
    // columns; 1e6 h = 0.51 is the first outside it. From there the step grows by 4 each time, to
    // 2.04, 8.16, 32.64 and 130.56, for the extrapolation.
    const double steps[] = {h, 1e3 * h, 1e6 * h, 4e6 * h, 16e6 * h, 64e6 * h, 256e6 * h};
    // Two evaluations per step, one on each side: 7 steps for the first column and 3 for the
    // second, which stays zero at each of them and is then given up.
    ASSERT_EQ(seen.size(), 14u + 6u) << "3 tries and 4 more estimates, then 3 tries of zeros";
    for (int k = 0; k < 7; ++k) {
        // The offsets as the perturbed value holds them: 5 + h rounds.
        EXPECT_NEAR(seen[2 * k], steps[k], 1e-15) << k;
        EXPECT_NEAR(seen[2 * k + 1], -steps[k], 1e-15) << k;
    }
    EXPECT_NEAR(GetSparseElement(a.get(), 0, 0), 1.0, 1e-12);
    EXPECT_EQ(a->colCount[1], 0) << "a column zero at every step is exactly zero";

    evaluations = 0;
    seen.clear();
    // A linear residual gives the same derivative at any step, so this model shows the size of the
    // first step and nothing else.
    bindModel(1, 1, [&](double, const double* y, const double*, double* r, double*, auto&) {
        seen.push_back(y[0]);
        r[0] = 2.0 * y[0];
    });
    // At 0 the relative part vanishes and the step is 1e-8, so it can never be zero. At 1e6 the
    // relative part rules and the step is about 0.1.
    for (double value : {0.0, 1e6}) {
        seen.clear();
        double z[1] = {value}, zp[1] = {0.0};
        auto m = kvntest::newMatrix(1, 1, 0);
        ASSERT_EQ(JacobianWrtStates(1, 1, 0.0, z, zp, 1, m.get()), 1);
        EXPECT_NEAR(seen.at(0) - value, value * 1e-7 + 1e-8, 1e-9) << value;
        EXPECT_NEAR(m->dense[0], 2.0, 1e-9) << value;
    }
}

TEST_F(LinearAnalysis, RichardsonExtrapolation) {
    double ones[5] = {1, 1, 1, 1, 1}, zeros[5] = {0, 0, 0, 0, 0};
    // Central differences of a function with error c h^2 + e h^4 at h, 4h, 16h, ...
    double series[5];
    for (int k = 0; k < 5; ++k) {
        // The steps are 0.001, 0.004, 0.016, 0.064 and 0.256, the same factor 4 as in the Jacobian
        // columns.
        const double h = 1e-3 * std::pow(4.0, k);
        series[k] = 3.0 + 0.5 * h * h + 0.25 * h * h * h * h;
    }
    double* columns[5];
    double result[3];
    double table[3][5];
    for (int k = 0; k < 5; ++k) {
        table[0][k] = ones[k];
        table[1][k] = zeros[k];
        table[2][k] = series[k];
    }
    for (int k = 0; k < 5; ++k) {
        // Static because columns keeps pointers to these rows after the loop body has ended.
        static double rows[5][3];
        rows[k][0] = table[0][k];
        rows[k][1] = table[1][k];
        rows[k][2] = table[2][k];
        // Entry k holds the estimates of all three components at step k, so the table is turned
        // round here from one row per component.
        columns[k] = rows[k];
    }
    // With the step growing by 4 the leading error h^2 grows by 16, which is the factor passed.
    // The error of the first estimate is about 5e-7, and the result has to be within 1e-13 of 3.
    RichardsonExtrapolate(columns, 3, 5, 16.0, result);
    // A series that does not change must come through exactly, so that zero and constant
    // derivatives pick up no rounding.
    EXPECT_EQ(result[0], 1.0);
    EXPECT_EQ(result[1], 0.0);
    EXPECT_NEAR(result[2], 3.0, 1e-13);
    EXPECT_EQ(IsZeroVector(5, zeros), 1);
    double withNan[2] = {0.0, std::nan("")};
    EXPECT_EQ(IsZeroVector(2, withNan), 1) << "a NaN counts as zero";
}

// Two states, inputs u1 (written by a submodel), u2 (listed for direct perturbation) and u3
// (neither), one output that reads a state derivative as well.
// Variables: 0-1 y, 2 u1, 3 u2, 4 o, 5 u3.
void bindInputModel(std::vector<double>* u1AtEntry = nullptr) {
    bindModel(2, 6,
              [u1AtEntry](double, const double* y, const double* yp, double* r, double* v,
                          const std::function<void()>& afterSubmodel) {
                  // Taken before the submodel writes u1, so it shows what the evaluation before
                  // this one, or the engine, left in the variable.
                  if (u1AtEntry) u1AtEntry->push_back(v[2]);
                  // The submodel overwrites u1 in each evaluation. A perturbation made before this
                  // line would be lost, which is why it has to happen in the hook that follows.
                  v[2] = 1.5;
                  afterSubmodel();
                  // The square makes the derivative by u2 depend on its value: at u2 = 2 it is 2 *
                  // 2 = 4.
                  r[0] = -y[0] + 2.0 * v[2] + v[3] * v[3] - yp[0];
                  r[1] = y[0] - y[1] + 5.0 * v[5] - yp[1];
                  // The output reads y1', which gives the observer block for state derivatives its
                  // 3.
                  v[4] = y[0] + 4.0 * v[2] + 7.0 * v[3] + 3.0 * yp[1];
                  afterSubmodel();
              },
              {3});
    // Set after bindModel, which clears all variables.
    bound.vars[3] = 2.0;
    bound.vars[5] = 0.25;
}

TEST_F(LinearAnalysis, ControlAndObserverBlocks) {
    std::vector<double> u1AtEntry;
    bindInputModel(&u1AtEntry);
    // One time, no fixed states, the controls 2, 3 and 5 (u1, u2, u3) and the observer 4.
    readSpec("1\n1.0\n0\n3\n2 3 5\n1\n4\n", 2, 6);
    double y[2] = {0.3, -0.2}, yp[2] = {0.0, 0.0};
    // The first argument of newMatrix is the number of columns: three controls by two states here.
    auto b = kvntest::newMatrix(3, 2, 0);
    auto c = kvntest::newMatrix(2, 1, 0);
    auto d = kvntest::newMatrix(3, 1, 1);
    auto g = kvntest::newMatrix(2, 1, 1);
    MessageCapture capture;
    ASSERT_EQ(JacobianWrtControls(2, 2, 3, 0.0, y, yp, b.get()), 1);
    EXPECT_EQ(bound.vars[2], 1.5);
    EXPECT_EQ(bound.vars[3], 2.0) << "a directly perturbed input is restored";
    EXPECT_EQ(bound.vars[5], 0.25) << "an input that no submodel writes is restored";
    // Marks where the evaluations of the next block begin, so that just those are checked.
    const size_t before = u1AtEntry.size();
    ASSERT_EQ(ObserverJacobianWrtControls(2, 1, 3, 0.0, y, yp, d.get()), 1);
    // A perturbation left in u1 would show as a value close to 1.5 but not equal to it, hence the
    // exact comparison.
    for (size_t k = before; k < u1AtEntry.size(); ++k)
        EXPECT_TRUE(u1AtEntry[k] == 1.5 || u1AtEntry[k] == -1e30) << "u1 restored after each";
    // Variable 5 is the last of the three controls, so it is the one still selected when the block
    // is done.
    EXPECT_EQ(kvn::controlPerturbation().variable, 5) << "the selection outlives the block";
    ASSERT_EQ(ObserverJacobianWrtStates(2, 1, 0.0, y, yp, c.get()), 1);
    EXPECT_EQ(kvn::controlPerturbation().variable, -1) << "and state blocks clear it";
    ASSERT_EQ(ObserverJacobianWrtStateDerivatives(2, 1, 0.0, y, yp, g.get()), 1);
    // The output is about 21 and steps start near 1e-8: rounding limits the accuracy.
    expectMatrix(denseOf(b.get()), {{2.0, 4.0, 0.0}, {0.0, 0.0, 5.0}}, 1e-8, "B");
    expectMatrix(denseOf(d.get()), {{4.0, 7.0, 0.0}}, 1e-7, "D");
    expectMatrix(denseOf(c.get()), {{1.0, 0.0}}, 1e-7, "C");
    expectMatrix(denseOf(g.get()), {{0.0, 3.0}}, 1e-6, "G");
    // u3 is perturbed for both B and D, but the message appears once. It is not in the list for
    // direct perturbation, unlike u2, which causes no message.
    EXPECT_EQ(capture.err(), "\nLinear analysis: no submodel writes control variable 5; it is "
                             "perturbed directly.\n")
        << "reported once";
    EXPECT_EQ(bound.vars[5], 0.25);
}

// The residuals are r0 = y1, r1 = 2 y2 and r2 = 3 y0, so each row and column has one entry and a
// wrong selection is easy to see.
TEST_F(LinearAnalysis, TheAllStatesFlagIgnoresFixedStates) {
    bindModel(3, 3, [](double, const double* y, const double* yp, double* r, double*, auto&) {
        for (int i = 0; i < 3; ++i) r[i] = (i + 1.0) * y[(i + 1) % 3] - yp[i];
    });
    // Fixes state 1. Without the flag, rows and columns 0 and 2 remain, and of the three entries
    // just the 3 at (2, 0) survives, moved to (1, 0).
    readSpec("1\n1.0\n1\n1\n0\n0\n", 3, 3);
    double y[3] = {1, 2, 3}, yp[3] = {0, 0, 0};
    auto all = kvntest::newMatrix(3, 3, 0);
    auto free = kvntest::newMatrix(2, 2, 0);
    ASSERT_EQ(JacobianWrtStates(3, 3, 0.0, y, yp, 1, all.get()), 1);
    ASSERT_EQ(JacobianWrtStates(3, 2, 0.0, y, yp, 0, free.get()), 1);
    expectMatrix(denseOf(all.get()), {{0, 1, 0}, {0, 0, 2}, {3, 0, 0}}, 1e-9, "all states");
    expectMatrix(denseOf(free.get()), {{0, 0}, {3, 0}}, 1e-9, "states 0 and 2");
}

TEST_F(LinearAnalysis, BlocksRefuseMatricesThatDoNotFit) {
    bindModel(3, 3, [](double, const double*, const double*, double* r, double*, auto&) {
        r[0] = r[1] = r[2] = 0.0;
    });
    double y[3] = {}, yp[3] = {};
    // A matrix of the wrong size or none at all ends the program with the name of the called
    // function, before anything is written to it.
    kvntest::expectFatal({
        {"rows",
         [&] {
             auto m = kvntest::newMatrix(2, 2, 0);
             JacobianWrtStates(3, 2, 0.0, y, yp, 1, m.get());
         },
         "\n\nCall to JacobianWrtStates with a matrix that does not fit\nTerminating program\n"},
        {"no matrix", [&] { JacobianWrtStateDerivatives(3, 3, 0.0, y, yp, 1, nullptr); },
         "\n\nCall to JacobianWrtStateDerivatives with a matrix that does not fit\n"},
        {"columns",
         [&] {
             auto m = kvntest::newMatrix(3, 1, 0);
             ObserverJacobianWrtStates(3, 0, 0.0, y, yp, m.get());
         },
         "\n\nCall to ObserverJacobianWrtStates with a matrix that does not fit\n"},
    });
}

// ---- The dense reduction ----

using kvntest::MatrixPtr;

// Takes the rows as they are read on paper and stores them column by column. There must be at
// least one row, since the first one gives the number of columns.
MatrixPtr denseMatrix(const Matrix& rows) {
    const int nrows = static_cast<int>(rows.size()), ncols = static_cast<int>(rows[0].size());
    auto m = kvntest::newMatrix(ncols, nrows, 0);
    for (int i = 0; i < nrows; ++i)
        for (int j = 0; j < ncols; ++j) m->dense[i + static_cast<size_t>(j) * nrows] = rows[i][j];
    return m;
}

// Owns the matrices that the reduction creates and frees them when the test leaves, also after a
// failed ASSERT. Terms of passes that did not happen stay null.
struct Outputs {
    SparseMatrix *b1 = nullptr, *b2 = nullptr, *b3 = nullptr, *d1 = nullptr, *d2 = nullptr,
                 *d3 = nullptr;
    ~Outputs() {
        for (SparseMatrix* m : {b1, b2, b3, d1, d2, d3}) FreeSparseMatrix(m);
    }
};

TEST_F(LinearAnalysis, ReductionOfAnIndexTwoSystem) {
    // x' = -x + l, 0 = x - u, o = l + x': l = u + u', so l' = -x + l + u''.
    auto e = denseMatrix({{1, 0}, {0, 0}});
    auto a = denseMatrix({{-1, 1}, {1, 0}});
    auto b = denseMatrix({{0}, {-1}});
    auto c = denseMatrix({{0, 1}});
    auto d = denseMatrix({{0}});
    auto g = denseMatrix({{1, 0}});
    Outputs out;
    int pass = 0;
    // A and B are changed in place, while the terms for derivatives of the input come back as new
    // matrices.
    ASSERT_EQ(ReduceImplicitSystem(&pass, e.get(), a.get(), b.get(), c.get(), d.get(), g.get(),
                                   &out.b1, &out.b2, &out.b3, &out.d1, &out.d2, &out.d3),
              1);
    // Differentiating 0 = x - u once gives 0 = -x + l - u', still without l'. The second time
    // gives l' = x' + u'' = -x + l + u'', hence two passes and the 1 in B2.
    EXPECT_EQ(pass, 2);
    expectMatrix(denseOf(a.get()), {{-1, 1}, {-1, 1}}, 1e-15, "A");
    expectMatrix(denseOf(b.get()), {{0}, {0}}, 1e-15, "B");
    expectMatrix(denseOf(out.b1), {{0}, {0}}, 1e-15, "B1");
    expectMatrix(denseOf(out.b2), {{0}, {1}}, 1e-15, "B2");
    ASSERT_NE(out.d1, nullptr);
    ASSERT_NE(out.d2, nullptr);
    EXPECT_EQ(out.b3, nullptr);
    EXPECT_EQ(out.d3, nullptr);
}

TEST_F(LinearAnalysis, ReductionPassLimits) {
    // x0' = x1, x1' = x2, x2' = x3 and 0 = x0 - k u: four passes.
    auto chain = [](double k, int& pass, Outputs& out) {
        // The last row of E is zero, so the fourth equation is the algebraic one and x3 has no
        // equation of its own for its derivative.
        auto e = denseMatrix({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}});
        auto a = denseMatrix({{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}});
        // With k = 0 there is no input matrix at all, rather than one of zeros, and that is what
        // allows the fourth pass.
        MatrixPtr b = k != 0.0 ? denseMatrix({{0}, {0}, {0}, {-k}}) : nullptr;
        pass = 0;
        int reduced =
            ReduceImplicitSystem(&pass, e.get(), a.get(), b.get(), nullptr, nullptr, nullptr,
                                 &out.b1, &out.b2, &out.b3, &out.d1, &out.d2, &out.d3);
        // A is copied out because the matrix itself is freed when the lambda returns.
        return std::make_pair(reduced, denseOf(a.get()));
    };
    {
        Outputs out;
        int pass = 0;
        // Differentiating 0 = x0 gives x1 = 0, then x2 = 0, then x3 = 0 and at last x3' = 0, the
        // zero row expected in A after four passes.
        auto [reduced, a] = chain(0.0, pass, out);
        EXPECT_EQ(reduced, 1) << "without inputs a fourth pass is allowed";
        EXPECT_EQ(pass, 4);
        expectMatrix(a, {{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}}, 1e-15, "A");
    }
    {
        Outputs out;
        int pass = 0;
        MessageCapture capture;
        // With an input the same four steps would end in x3' = k u'''', but there are terms for
        // three derivatives only, so the reduction has to give up.
        auto result = chain(2.0, pass, out);
        EXPECT_EQ(result.first, 0) << "the fourth derivative of an input has no matrix";
        EXPECT_EQ(
            capture.err(),
            "\n\nUnable to complete linearization.\nWas not able to reduce implicit system.\n");
    }
}

// ---- Whole linearisations in process ----

// A model of n states whose residuals the test gives.
void bindResiduals(int nstates, int nvars,
                   std::function<void(const double* y, const double* yp, double* r, double* v)> f,
                   std::vector<int> direct = {}) {
    // The hook is dropped on the way to f, so inputs of these models can be perturbed just by the
    // call that boundResidual makes before the equations. They are therefore named in the list of
    // direct inputs.
    bindModel(
        nstates, nvars,
        [f](double, const double* y, const double* yp, double* r, double* v, auto&) {
            f(y, yp, r, v);
        },
        std::move(direct));
}

TEST_F(LinearAnalysis, RegularSystemHasIndexZero) {
    // y0' = -y0 + 2 y1 + u, y1' = y0 - 3 y1, o = y1 + 4 u. Variables: 2 u, 3 o.
    bindResiduals(2, 4,
                  [](const double* y, const double* yp, double* r, double* v) {
                      r[0] = -y[0] + 2.0 * y[1] + v[2] - yp[0];
                      r[1] = y[0] - 3.0 * y[1] - yp[1];
                      v[3] = y[1] + 4.0 * v[2];
                  },
                  {2});
    // One time, no fixed states, control 2 and observer 3. The time is not used further: the tests
    // here call WriteLinearAnalysis directly and do not ask the schedule.
    readSpec("1\n1.0\n0\n1\n2\n1\n3\n", 2, 4);
    double y[2] = {0.25, -0.5}, yp[2] = {0.0, 0.0};
    WriteLinearAnalysis(2, 1.0, y, yp);
    auto model = readLinearModel(folder.path() / "m.jac0");
    EXPECT_EQ(model.nf, 2);
    EXPECT_EQ(model.t, 1.0);
    // Both derivatives appear in the equations, so E can be inverted and nothing has to be
    // differentiated.
    EXPECT_EQ(model.index, 0);
    expectMatrix(model.a, {{-1, 2}, {1, -3}}, 1e-8, "A");
    expectMatrix(model.b, {{1}, {0}}, 1e-8, "B");
    expectMatrix(model.c, {{0, 1}}, 1e-8, "C");
    expectMatrix(model.d, {{4}}, 1e-8, "D");
    EXPECT_TRUE(model.b1.empty());
    // 0.25 and -0.5 are exact in binary and in the printed digits, so they can be compared without
    // a tolerance.
    EXPECT_EQ(model.states, (std::vector<double>{0.25, -0.5}));
    EXPECT_EQ(islinearising(), 0);
}

TEST_F(LinearAnalysis, AnAlgebraicEquationGivesIndexOne) {
    // 0 = x - u: x' = u'. Variables: 1 u, 2 o = x.
    bindResiduals(1, 3,
                  [](const double* y, const double*, double* r, double* v) {
                      r[0] = y[0] - v[1];
                      v[2] = y[0];
                  },
                  {1});
    readSpec("1\n1.0\n0\n1\n1\n1\n2\n", 1, 3);
    double y[1] = {0.5}, yp[1] = {0.0};
    WriteLinearAnalysis(1, 1.0, y, yp);
    auto model = readLinearModel(folder.path() / "m.jac0");
    // One differentiation turns 0 = x - u into x' = u'. That leaves zeros in A and B and puts the
    // 1 into B1, while the output stays o = x.
    EXPECT_EQ(model.index, 1);
    expectMatrix(model.a, {{0}}, 1e-12, "A");
    expectMatrix(model.b, {{0}}, 1e-12, "B");
    expectMatrix(model.b1, {{1}}, 1e-8, "B1");
    expectMatrix(model.c, {{1}}, 1e-8, "C");
    expectMatrix(model.d1, {{0}}, 1e-12, "D1");
}

TEST_F(LinearAnalysis, WithoutFreeStatesOnlyDIsWritten) {
    bindResiduals(2, 4,
                  [](const double* y, const double* yp, double* r, double* v) {
                      r[0] = -y[0] - yp[0];
                      r[1] = -y[1] - yp[1];
                      v[3] = 2.0 * v[2] + y[0];
                  },
                  {2});
    // Fixes both states. The output still depends on y0, but with no free state there is no C to
    // hold that, and D = 2 is all that remains.
    readSpec("1\n1.0\n2\n0 1\n1\n2\n1\n3\n", 2, 4);
    double y[2] = {1, 2}, yp[2] = {0, 0};
    WriteLinearAnalysis(2, 0.5, y, yp);
    auto model = readLinearModel(folder.path() / "m.jac0");
    EXPECT_EQ(model.nf, 0);
    EXPECT_EQ(model.t, 0.5);
    EXPECT_EQ(model.index, 0);
    expectMatrix(model.d, {{2.0}}, 1e-8, "D");
}

TEST_F(LinearAnalysis, FailedLinearisationsAreRemovedAndLaterOnesWritten) {
    // 0 = u alone cannot be reduced; a NaN in a block is no result either.
    int mode = 0;
    // mode is captured by reference, so the test changes the bound equations without binding or
    // reading the specification again.
    bindResiduals(2, 3,
                  [&](const double* y, const double* yp, double* r, double* v) {
                      r[0] = -y[0] - yp[0];
                      // In mode 1 the root is taken around y1 = 0, so the step to the negative
                      // side gives a NaN.
                      r[1] = mode == 0 ? v[2] : mode == 1 ? std::sqrt(y[1]) - yp[1] : -y[1] - yp[1];
                  },
                  {2});
    readSpec("1\n1.0\n0\n1\n2\n0\n", 2, 3);
    double y[2] = {1.0, 0.0}, yp[2] = {0.0, 0.0};
    MessageCapture capture;
    WriteLinearAnalysis(2, 1.0, y, yp);
    EXPECT_EQ(capture.takeErr(), "\n\nUnable to complete linearization.\n\n\nWas not able to "
                                 "reduce implicit system.\nLinearization at time 1.000000e+00 "
                                 "unsuccessful\n");
    EXPECT_FALSE(exists("m.jac0"));
    // The reduction has nothing to complain about here, so the message about the time is the only
    // one expected.
    mode = 1;
    WriteLinearAnalysis(2, 2.0, y, yp);
    EXPECT_EQ(capture.takeErr(), "Linearization at time 2.000000e+00 unsuccessful\n");
    EXPECT_FALSE(exists("m.jac1"));
    // Two failures must not stop the third linearisation. Its file is m.jac2, because failed ones
    // use up their counter too.
    mode = 2;
    WriteLinearAnalysis(2, 3.0, y, yp);
    EXPECT_EQ(capture.takeErr(), "");
    EXPECT_EQ(readLinearModel(folder.path() / "m.jac2").t, 3.0);
    EXPECT_EQ(islinearising(), 0);
}

TEST_F(LinearAnalysis, AnUnopenableResultFileStillAdvancesTheCounter) {
    bindResiduals(
        1, 1, [](const double* y, const double* yp, double* r, double*) { r[0] = -y[0] - yp[0]; });
    readSpec("1\n1.0\n0\n0\n0\n", 1, 1);
    // A folder with the name of the first result file makes opening that file fail.
    fs::create_directory(folder.path() / "m.jac0");
    double y[1] = {1.0}, yp[1] = {0.0};
    MessageCapture capture;
    WriteLinearAnalysis(1, 1.0, y, yp);
    EXPECT_EQ(capture.takeErr(), "\n\nUnable to open file for linear analysis results.\n\n");
    // The second call no longer meets the folder, because the counter has moved on to m.jac1.
    WriteLinearAnalysis(1, 1.0, y, yp);
    EXPECT_EQ(capture.takeErr(), "");
    EXPECT_TRUE(fs::is_regular_file(folder.path() / "m.jac1"));
}

TEST_F(LinearAnalysis, FiftyOneFreeStatesAreReducedOnSparseMatrices) {
    // n - 1 decaying states and the row 0 = u, which has no state to differentiate: the
    // dense reduction stops at once, the sparse one only at the pass limit.
    for (int n : {50, 51}) {
        // The input is variable n, directly after the n states, and is named both as a direct
        // input here and as the control in the specification below.
        bindResiduals(n, n + 1,
                      [n](const double* y, const double* yp, double* r, double* v) {
                          for (int i = 0; i + 1 < n; ++i) r[i] = -y[i] - yp[i];
                          r[n - 1] = v[n];
                      },
                      {n});
        readSpec("1\n1.0\n0\n1\n" + std::to_string(n) + "\n0\n", n, n + 1);
        std::vector<double> y(n, 1.0), yp(n, 0.0);
        MessageCapture capture;
        WriteLinearAnalysis(n, 1.0, y.data(), yp.data());
        const std::string tail = "Linearization at time 1.000000e+00 unsuccessful\n";
        // Both sizes fail, so the wording tells which reduction ran: the dense one, up to 50 free
        // states, prints two more line breaks before the second sentence.
        EXPECT_EQ(capture.err(), std::string("\n\nUnable to complete linearization.\n") +
                                     (n > 50 ? "" : "\n\n") +
                                     "Was not able to reduce implicit system.\n" + tail)
            << n;
        // Both sizes run in one test, so the state of the first run is ended and the file names
        // are set again before the second.
        runatend(0);
        setrunfilenames("m", nullptr);
    }
}

TEST_F(LinearAnalysis, ASuffixFollowsTheCounter) {
    auto result = kvntest::runInChild([&] {
        setrunfilenames("m", "b2");
        bindResiduals(1, 1, [](const double* y, const double* yp, double* r, double*) {
            r[0] = -y[0] - yp[0];
        });
        readSpec("1\n1.0\n0\n0\n0\n", 1, 1);
        double y[1] = {1.0}, yp[1] = {0.0};
        WriteLinearAnalysis(1, 1.0, y, yp);
        WriteLinearAnalysis(1, 1.0, y, yp);
        // The two results must carry the suffix after the counter, and no file without it may
        // appear.
        std::_Exit(exists("m.jac0.b2") && exists("m.jac1.b2") && !exists("m.jac0") ? 0 : 3);
    });
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST_F(LinearAnalysis, PrintMatrixOfBothKinds) {
    auto dense = denseMatrix({{1, -2.5}, {0, 3e-20}});
    // The values are given column by column, so this is the same matrix as the dense one above.
    // The zero and the tiny 3e-20 must both print as they do there.
    auto sparse = kvntest::sparseFromDense({1, 0, -2.5, 3e-20}, 2, 2);
    for (const SparseMatrix* m : {dense.get(), sparse.get()}) {
        folder.write("out", "");
        FILE* file = std::fopen("out", "w");
        PrintMatrix(file, m);
        std::fclose(file);
        // Each value fills 25 characters with one blank between them, the same layout that
        // readMatrix checks.
        EXPECT_EQ(folder.read("out"), "     1.00000000000000e+00     -2.50000000000000e+00\n"
                                      "     0.00000000000000e+00      3.00000000000000e-20\n");
    }
}

// ---- Whole runs of the linear test models ----

const Matrix kLinearA = {{-1.0, 0.5, 0.0}, {0.2, -2.0, 0.3}, {0.0, 0.4, -3.0}};
// Three states by two inputs. In C and D below, the rows are the two outputs.
const Matrix kLinearB = {{1.0, 0.0}, {0.0, 2.0}, {0.5, -1.0}};
const Matrix kLinearC = {{1.0, 0.0, 2.0}, {0.0, -1.0, 1.0}};
const Matrix kLinearD = {{0.5, 0.0}, {0.0, 1.5}};
// tlinear_: variables 0-2 the states, 6 and 7 the inputs, 8 and 9 the outputs.
const char* const kLinearInputsAndOutputs = "2\n6 7\n2\n8 9\n";

// Ends at 1.5 with output each 0.25. The tolerance of 1e-9 is tight so that the states in the
// linearisation files agree with the recorded ones within 1e-7.
kvntest::SimParams linearRun() {
    kvntest::SimParams sim;
    sim.finalTime = 1.5;
    sim.interval = 0.25;
    sim.tolerance = 1e-9;
    return sim;
}

// The record of the results file at time t.
std::vector<double> recordAt(const kvnresults::ResultsFile& results, double t) {
    // Column 0 of a record is the time. The multiples of 0.25 are compared with a small margin
    // instead of for equality.
    for (const auto& record : results.records)
        if (std::fabs(record[0] - t) < 1e-12) return record;
    ADD_FAILURE() << "no record at " << t;
    // Long enough for the columns that the caller reads next, so a missing record is one reported
    // failure and not an access out of range.
    return std::vector<double>(20, 0.0);
}

TEST(LinearAnalysisRuns, KnownLinearModelAtEveryRequestedTime) {
    TempFolder folder;
    folder.write("tlinear_.sim", linearRun().text());
    // Unsorted, a duplicate, one before the start, one at it and one after the end.
    folder.write("tlinear_.la", std::string("6\n2.0\n0.5\n1.0\n1.0\n-1.0\n0.0\n0 fixed states\n") +
                                    kLinearInputsAndOutputs);
    auto run = kvntest::runModel(folder.path(), "tlinear_");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "Unable to open file tlinear_.lock\n");
    auto results = kvntest::readResults(folder.path(), "tlinear_.results", 10);
    // What remains of the six times: -1.0 lies before the start and 2.0 after the final time 1.5,
    // while the duplicate 1.0 gets two files. The counter follows the sorted order, not that of
    // the specification.
    const double times[] = {0.0, 0.5, 1.0, 1.0};
    for (int k = 0; k < 4; ++k) {
        const std::string name = "tlinear_.jac" + std::to_string(k);
        SCOPED_TRACE(name);
        auto model = readLinearModel(folder.path() / name);
        EXPECT_EQ(model.t, times[k]);
        EXPECT_EQ(model.nf, 3);
        EXPECT_EQ(model.nu, 2);
        EXPECT_EQ(model.no, 2);
        expectMatrix(model.a, kLinearA, 1e-8, "A");
        expectMatrix(model.b, kLinearB, 1e-8, "B");
        expectMatrix(model.c, kLinearC, 1e-8, "C");
        expectMatrix(model.d, kLinearD, 1e-8, "D");
        EXPECT_EQ(model.index, 0);
        const auto record = recordAt(results, times[k]);
        ASSERT_EQ(model.states.size(), 3u);
        // The states follow the time in a record, so state i is in column 1 + i.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(model.states[i], record[1 + i], 1e-7) << i;
    }
    // Four files and no fifth, so neither the early nor the late time has used a counter.
    EXPECT_FALSE(fs::exists(folder.path() / "tlinear_.jac4"));
}

TEST(LinearAnalysisRuns, FixedStatesLeaveTheirRowsAndColumnsOut) {
    TempFolder folder;
    folder.write("tlinear_.sim", linearRun().text());
    // One time, 0.5, and one fixed state, state 1.
    folder.write("tlinear_.la", std::string("1\n0.5\n1\n1\n") + kLinearInputsAndOutputs);
    auto run = kvntest::runModel(folder.path(), "tlinear_");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto model = readLinearModel(folder.path() / "tlinear_.jac0");
    EXPECT_EQ(model.nf, 2);
    // The full A without row and column 1. B loses row 1 and C column 1, while D, which links
    // inputs to outputs, stays whole.
    expectMatrix(model.a, {{-1.0, 0.0}, {0.0, -3.0}}, 1e-8, "A");
    expectMatrix(model.b, {{1.0, 0.0}, {0.5, -1.0}}, 1e-8, "B");
    expectMatrix(model.c, {{1.0, 2.0}, {0.0, 1.0}}, 1e-8, "C");
    expectMatrix(model.d, kLinearD, 1e-8, "D");
}

// tlinimplicit_: x1, x2, w; inputs 5 and 6, output 8.
TEST(LinearAnalysisRuns, ImplicitModelIsReducedWithItsIndex) {
    struct Case {
        const char* fixed; // item 3 and the fixed states
        // The algebraic equation is w = x1 + 2 u1 and x1' = -x1 + w, so w' = -x1 + w + 2 u1'. That
        // gives the last row of A and the 2 in B1. Fixing x2 takes out its row and column and
        // leaves this row otherwise unchanged.
        Matrix a, b, c, b1;
    } cases[] = {
        // The implicit variable is not counted: it is free.
        {"0 fixed states\n",
         {{-1, 0, 1}, {1, -2, 0}, {-1, 0, 1}},
         {{0, 0}, {0, 1}, {0, 0}},
         {{0, 1, 1}},
         {{0, 0}, {0, 0}, {2, 0}}},
        {"1 fixed states 1\n1\n", {{-1, 1}, {-1, 1}}, {{0, 0}, {0, 0}}, {{0, 1}}, {{0, 0}, {2, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixed);
        TempFolder folder;
        folder.write("tlinimplicit_.sim", linearRun().text());
        folder.write("tlinimplicit_.la", std::string("2\n0.5\n1.0\n") + c.fixed + "2\n5 6\n1\n8\n");
        auto run = kvntest::runModel(folder.path(), "tlinimplicit_");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        for (int k = 0; k < 2; ++k) {
            auto model = readLinearModel(folder.path() / ("tlinimplicit_.jac" + std::to_string(k)));
            EXPECT_EQ(model.t, k == 0 ? 0.5 : 1.0);
            // In the first case nf is 3: w is counted as a state although the specification names
            // no extra states.
            EXPECT_EQ(model.nf, static_cast<int>(c.a.size()));
            EXPECT_EQ(model.index, 1);
            expectMatrix(model.a, c.a, 1e-8, "A");
            expectMatrix(model.b, c.b, 1e-8, "B");
            expectMatrix(model.c, c.c, 1e-8, "C");
            expectMatrix(model.d, {{3, 0}}, 1e-8, "D");
            expectMatrix(model.b1, c.b1, 1e-8, "B1");
            expectMatrix(model.d1, {{0, 0}}, 1e-8, "D1");
            EXPECT_TRUE(model.b2.empty());
            // x1 comes first and w last in both cases, whether x2 is left out or not.
            const double x1 = model.states.front(), w = model.states.back();
            EXPECT_NEAR(w, x1 + 2.0 * std::cos(model.t), 1e-7) << "the algebraic equation holds";
        }
    }
}

TEST(LinearAnalysisRuns, SparseAndDenseReductionsOfThePaddedModelAgree) {
    // 53 states: x1, x2, p0 ... p49, w. All free they are reduced on sparse matrices; with
    // p47 ... p49 fixed, 50 remain and the reduction is dense.
    auto linearise = [](const std::string& fixed) {
        // Each call runs in a folder of its own, so the second run cannot pick up the first one's
        // file. Only the line of fixed states differs between the two.
        TempFolder folder;
        folder.write("tlinpadded_.sim", linearRun().text());
        folder.write("tlinpadded_.la", "1\n0.5\n" + fixed + "2\n105 106\n1\n108\n");
        auto run = kvntest::runModel(folder.path(), "tlinpadded_");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return readLinearModel(folder.path() / "tlinpadded_.jac0");
    };
    const LinearModel sparse = linearise("0 fixed states 1\n");
    // p0 is state 2, so p47 to p49 are the states 49 to 51. The count of one extra state covers w,
    // which is 52.
    const LinearModel dense = linearise("3 fixed states 1\n49 50 51\n");
    ASSERT_EQ(sparse.nf, 53);
    ASSERT_EQ(dense.nf, 50);
    EXPECT_EQ(sparse.index, 1);
    EXPECT_EQ(dense.index, 1);
    // State i of the dense model is state i of the sparse one, w (49) is 52.
    auto full = [](int i) { return i == 49 ? 52 : i; };
    // Relative for large values and absolute near zero. The bound is much tighter than the 1e-8
    // used against known coefficients, because here two computed results are compared with each
    // other.
    auto agree = [](double x, double y) {
        return std::fabs(x - y) <= 1e-12 * (1.0 + std::fabs(y));
    };
    for (int i = 0; i < 50; ++i) {
        for (int j = 0; j < 50; ++j)
            EXPECT_PRED2(agree, dense.a[i][j], sparse.a[full(i)][full(j)]) << i << " " << j;
        for (int u = 0; u < 2; ++u) {
            EXPECT_PRED2(agree, dense.b[i][u], sparse.b[full(i)][u]) << i;
            EXPECT_PRED2(agree, dense.b1[i][u], sparse.b1[full(i)][u]) << i;
        }
        EXPECT_PRED2(agree, dense.c[0][i], sparse.c[0][full(i)]) << i;
    }
    for (int u = 0; u < 2; ++u) EXPECT_PRED2(agree, dense.d[0][u], sparse.d[0][u]);
    // And both are the known reduced model.
    for (int k = 0; k < 50; ++k) {
        // Each p follows its own value and x1: for k = 49 the diagonal entry is -(1 + 4.9) = -5.9.
        EXPECT_NEAR(sparse.a[2 + k][0], 0.1, 1e-8) << k;
        EXPECT_NEAR(sparse.a[2 + k][2 + k], -(1.0 + k / 10.0), 1e-8) << k;
    }
    // The row of w is the one of the model without padding, -x1 + w + 2 u1', so the added states
    // have not disturbed the reduction.
    EXPECT_NEAR(sparse.a[52][0], -1.0, 1e-8);
    EXPECT_NEAR(sparse.a[52][52], 1.0, 1e-8);
    EXPECT_NEAR(sparse.b[1][1], 1.0, 1e-8);
    EXPECT_NEAR(sparse.b1[52][0], 2.0, 1e-8);
    EXPECT_NEAR(sparse.c[0][52], 1.0, 1e-8);
    EXPECT_NEAR(sparse.d[0][0], 3.0, 1e-8);
}

TEST(LinearAnalysisRuns, ASuffixedRunNamesItsFilesAndClearsItsOldOnes) {
    TempFolder folder;
    folder.write("tlinear_.sim", linearRun().text());
    folder.write("tlinear_.la",
                 std::string("2\n0.5\n1.0\n0 fixed states\n") + kLinearInputsAndOutputs);
    // Old files for far more counters than this run writes, so those it does not overwrite show
    // whether they were cleared.
    for (int k = 0; k <= 150; ++k) {
        folder.write("tlinear_.jac" + std::to_string(k) + ".b2", "old");
        folder.write("tlinear_.jac" + std::to_string(k), "another run's");
    }
    // Names that must survive: another suffix, no counter, another model and an unrelated file.
    const std::vector<std::string> others = {"tlinear_.jac7.b3", "tlinear_.jac.b2",
                                             "tdecay_.jac3.b2", "notes.txt"};
    for (const auto& name : others) folder.write(name, "other");
    auto run = kvntest::runModel(folder.path(), "tlinear_", {"-batch", "b2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(folder.path() / "tlinear_.results.b2"));
    // A leftover file would hold just the word old and fail in the reader, so this also shows that
    // counter 0 was written anew.
    EXPECT_EQ(readLinearModel(folder.path() / "tlinear_.jac0.b2").t, 0.5);
    EXPECT_EQ(readLinearModel(folder.path() / "tlinear_.jac1.b2").t, 1.0);
    // Starts at 2, because this run has written the files 0 and 1 itself.
    for (int k = 2; k <= 150; ++k)
        EXPECT_FALSE(fs::exists(folder.path() / ("tlinear_.jac" + std::to_string(k) + ".b2"))) << k;
    // The contents are compared, not just the names, so a file of the other run that was deleted
    // and written again would be noticed too.
    for (int k = 0; k <= 150; ++k)
        EXPECT_EQ(folder.read("tlinear_.jac" + std::to_string(k)), "another run's") << k;
    for (const auto& name : others) EXPECT_EQ(folder.read(name), "other") << name;
}

} // namespace
