/*
 * Compiles expression texts to trees and compares three things with tables of expected results:
 * the error output of refused texts, the value of accepted ones and the printed shape of the tree.
 * A text goes through kvntest::compile, which hands back the tree, the names as stored and
 * whatever was printed; evaluateTree then takes the values in the order of the names. The
 * quiet-parse flag outlives a single compile, so the fixture puts it back after each test. Later
 * tests cover global constants, the length limit, and nodes built and copied by hand.
 */
#include "expressiontree.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using kvntest::compile;
using kvntest::evaluateTree;
using kvntest::showTree;

class ExpressionParser : public kvntest::RuntimeTest {
  protected:
    void TearDown() override {
        // PrintExpressionErrorPutsTheCaretUnderThePosition ends with the flag still at 1, so
        // without this reset a later test in the same process would miss its caret messages.
        expsetquietparse(0);
        RuntimeTest::TearDown();
    }
};

// Builds the expected output of a caret message. The position counts from 0: for "x+1)*(2" and 3
// it writes three spaces, so the ^ stands under the right bracket.
std::string caret(const std::string& message, const std::string& text, int position) {
    return "\n\n" + message + "\n" + text + "\n" + std::string(static_cast<size_t>(position), ' ') +
           "^\n\n";
}

// The text printed under a message is often the part where parsing stopped, not the whole input:
// 2(x+1) is reported as (x+1) with the caret at 0. An unmatched bracket gives a real position in
// the text without its blanks: x + 1)*(2 is shown as x+1)*(2 with the caret at 3. An exponent
// takes at most three digits, so 1e1234 stops at the 4, and 1e999 is refused as too large for a
// double.
TEST_F(ExpressionParser, RefusedTextsGiveTheirMessageAndCaret) {
    const std::vector<std::string> x = {"x"};
    // A lone argument of one or two characters, as in atan2(1) and max(x1), gets the caret
    // message; atan2(x12) gets the plain one, and max(abc) is accepted in the next test.
    struct Case {
        std::string text;
        std::vector<std::string> variables;
        std::string err;
    } cases[] = {
        {"2(x+1)", x, caret("Unable to add string", "(x+1)", 0)},
        {"2x", x, caret("Missing operator or function", "x", 0)},
        {"2sin(x)", x, caret("Missing operator", "sin(x)", 0)},
        {"x*-1", x, caret("Cannot add arithmetic operation", "-1", 0)},
        {"x!y", {"x", "y"}, caret("Cannot add arithmetic operation", "!y", 0)},
        {"x+", x, caret("Cannot add arithmetic operation", "+", 0)},
        {"*x", x, caret("Cannot add arithmetic operation", "*x", 0)},
        {"x^-2", x, caret("Cannot add arithmetic operation", "-2", 0)},
        {"1e1234", {}, caret("Missing operator or function", "4", 0)},
        {"1e", {}, caret("Cannot extract a valid token from the string", "1e", 0)},
        {"1e+", {}, caret("Cannot extract a valid token from the string", "1e+", 0)},
        {"2*.", {}, caret("Cannot extract a valid token from the string", ".", 0)},
        {"1e999", {}, caret("Cannot extract a valid token from the string", "1e999", 0)},
        {"x+y", x, caret("Cannot extract a valid token from the string", "y", 0)},
        {"x=1", x, caret("Cannot extract a valid token from the string", "=1", 0)},
        {"max(x1)", {"x1"}, caret("Error in function arguments", "x1", 0)},
        {"atan2(1)", {}, caret("Error in function arguments", "1", 0)},
        {"atan2(x12)", {"x12"}, "\nUnable to deal with function arguments.\n"},
        {"atan2(ab,)", {"ab"}, "\nUnable to deal with function arguments.\n"},
        {"max(1,,2)", {}, "\nUnable to deal with function arguments.\n"},
        {"atan2(1,2,3)", {}, caret("Too many arguments for function.", "1,2,3", 0)},
        {"x,1", x, caret("Character `,' not valid in this string", ",1", 0)},
        {"sin(x,1)", x, caret("Character `,' not valid in this string", ",1", 0)},
        {"(x+1", x, "\n\nString has missing right brackets\n(x+1\n\n"},
        {"x + 1)*(2", x, caret("String contains an unmatched right bracket", "x+1)*(2", 3)},
        {"x\t+1", x, caret("Illegal character in string", "x\t+1", 1)},
        {"x;1", x, caret("Illegal character in string", "x;1", 1)},
        {"2*(x+)", x, caret("Cannot add arithmetic operation", "+", 0)},
        {"", x, "\n\nThere is no string.\n\n"},
        {"   ", x, caret("String contains only blank characters", "   ", 0)},
        {"x", {"1x"}, "\n\nToken 1x does not start with a letter\n\n"},
        {"x", {"a-b"}, caret("Illegal character in token", "a-b", 1)},
        {"x", {""}, "\n\nNull token detected.\n\n"},
        {"x", {"   "}, "\n\nToken contains only blanks.\n\n"},
        // No operand: refused without a message of its own.
        {"sin()", x, ""},
        {"-", x, ""},
        {"+", x, ""},
        {"!", x, ""},
        {"2*(-)", x, ""},
        {"atan2(,12)", {}, ""},
    };
    for (const auto& c : cases) {
        auto result = compile(c.text, c.variables);
        EXPECT_EQ(result.tree, nullptr) << c.text;
        EXPECT_EQ(result.err, c.err) << c.text;
    }
}

// Many of the values tell one grouping from another. a^b^c with 2, 3, 2 gives 2^9 = 512, where
// grouping from the left gives 64; -x^2 at 3 gives -9, not 9; !a+b with 1 and -1 gives !(0) = 1,
// where (!a)+b gives -1. a||b&&c with 1, 0, 0 gives 1 because && binds tighter.
TEST_F(ExpressionParser, AcceptedTextsEvaluateAsTheLanguageReadsThem) {
    struct Case {
        std::string text;
        std::vector<std::string> variables;
        // Given in the order of the variables. Names ignore letter case and blanks, so x y finds
        // xy and X_1 finds x_1. The constant pi wins over a variable pi, and sin is a function
        // before a bracket but a variable elsewhere, so sin(sin) with 2 is the sine of 2.
        std::vector<double> values;
        // 1e-999 underflows to 0 and is accepted, unlike the overflowing 1e999. D marks an
        // exponent as E does: 1.5D2 is 150.
        double expected;
    } cases[] = {
        {"2*(x+1)", {"x"}, {3}, 8},
        {"SIN(X)", {"x"}, {0.5}, std::sin(0.5)},
        {"x*(-1)", {"x"}, {4}, -4},
        {"-x", {"x"}, {4}, -4},
        {"+x", {"x"}, {4}, 4},
        {"!x", {"x"}, {0}, 1},
        {"a^b^c", {"a", "b", "c"}, {2, 3, 2}, 512},
        {"-x^2", {"x"}, {3}, -9},
        {"-a*b", {"a", "b"}, {2, 5}, -10},
        {"!a+b", {"a", "b"}, {1, -1}, 1},
        {"1<2==1", {}, {}, 1},
        {"a-b-c", {"a", "b", "c"}, {10, 3, 2}, 5},
        {"a/b/c", {"a", "b", "c"}, {12, 3, 2}, 2},
        {"a+b*c^2", {"a", "b", "c"}, {1, 2, 3}, 19},
        {"(a+b)*c", {"a", "b", "c"}, {1, 2, 3}, 9},
        {"2*(a+b)^2", {"a", "b"}, {1, 2}, 18},
        {"2**3", {}, {}, 8},
        {"a||b&&c", {"a", "b", "c"}, {1, 0, 0}, 1},
        {"a+1>b||a==b", {"a", "b"}, {1, 3}, 0},
        {"a<b!=a>=b", {"a", "b"}, {1, 3}, 1},
        {"x y", {"xy"}, {7}, 7},
        {"pi", {"pi"}, {1}, 3.141592653589793},
        {"Pi*2", {}, {}, 6.283185307179586},
        {"sin(sin)", {"sin"}, {2}, std::sin(2.0)},
        {"log10(100)+log(x)", {"x"}, {1}, 2},
        {"sinh(x)-sin(x)", {"x"}, {1}, std::sinh(1.0) - std::sin(1.0)},
        {"atan2(a,b)", {"a", "b"}, {1, -1}, std::atan2(1.0, -1.0)},
        {"max(a,b,c)", {"a", "b", "c"}, {1, 5, 3}, 5},
        {"min(a,(b),c+1)", {"a", "b", "c"}, {4, 5, 2}, 3},
        {"max(abc)", {"abc"}, {-2}, -2},
        {"max(1,2,3)", {}, {}, 3},
        {"1e3", {}, {}, 1000},
        {"1.5D2", {}, {}, 150},
        {"5.", {}, {}, 5},
        {".5", {}, {}, 0.5},
        {"2e-3*1E+2", {}, {}, 0.2},
        {"1e-999", {}, {}, 0},
        {"x_1+X_1", {"x_1"}, {2}, 4},
    };
    for (const auto& c : cases) {
        auto result = compile(c.text, c.variables);
        // ASSERT ends the test here, since the lines after it would evaluate a null tree.
        ASSERT_NE(result.tree, nullptr) << c.text << result.err;
        EXPECT_EQ(result.err, "") << c.text;
        EXPECT_DOUBLE_EQ(evaluateTree(result.tree.get(), c.values), c.expected) << c.text;
    }
}

// Checks structure that a value can't show: -a*b is the same number for (-1*a)*b and -1*(a*b). A
// unary minus becomes a multiplication by -1, ! becomes a comparison with 0 that takes in the
// whole sum a+b, and a max of three arguments nests as max(a,max(b,c)).
TEST_F(ExpressionParser, TreeShapes) {
    struct Case {
        std::string text;
        std::vector<std::string> variables;
        std::string shape;
    } cases[] = {
        {"a^b^c", {"a", "b", "c"}, "(a^(b^c))"},
        {"-x^2", {"x"}, "(-1*(x^2))"},
        {"-a*b", {"a", "b"}, "((-1*a)*b)"},
        {"!a+b", {"a", "b"}, "(0==(a+b))"},
        {"a-b-c", {"a", "b", "c"}, "((a-b)-c)"},
        {"max(a,b,c)", {"a", "b", "c"}, "max(a,max(b,c))"},
        {"sign(a,b)*2", {"a", "b"}, "(sign(a,b)*2)"},
        {"a&&b||c", {"a", "b", "c"}, "((a&&b)||c)"},
    };
    for (const auto& c : cases) {
        auto result = compile(c.text, c.variables);
        ASSERT_NE(result.tree, nullptr) << c.text << result.err;
        EXPECT_EQ(showTree(result.tree.get(), result.names), c.shape) << c.text;
    }
}

// Calls compileExpression directly on writable arrays, so a change made in place while blanks are
// dropped would show in the comparisons below.
TEST_F(ExpressionParser, CallerStringsStayAsTheyWere) {
    char name[] = " a b ";
    char text[] = " 2 * a b ";
    const char* names[] = {name};
    std::vector<std::string> used;
    kvntest::Tree tree(kvn::compileExpression(text, 1, names, 1, nullptr, used));
    ASSERT_NE(tree, nullptr);
    EXPECT_STREQ(name, " a b ");
    EXPECT_STREQ(text, " 2 * a b ");
    // The name without its blanks goes to used, not back into name.
    EXPECT_EQ(used, std::vector<std::string>{"ab"});
    EXPECT_DOUBLE_EQ(evaluateTree(tree.get(), {4}), 8);
}

// With 0 as the third argument the names skip the checks: 2nd starts with a digit and would
// otherwise be refused, as 1x is in the first test.
TEST_F(ExpressionParser, UncheckedNamesAreTakenAsGiven) {
    auto result = compile("g+1", {"g", "2nd"}, 0);
    ASSERT_NE(result.tree, nullptr) << result.err;
    EXPECT_EQ(result.names, (std::vector<std::string>{"g", "2nd"}));
    EXPECT_DOUBLE_EQ(evaluateTree(result.tree.get(), {1, 0}), 2);
}

// Counts the calls of globalTable; the test sets it to 0 before the compiles it measures.
int lookups = 0;
// Order and letter case matter: gain comes before Gain, so 2.5 wins over 9, X clashes with a
// variable x, and sin shares its name with a function. kGlobalValues runs in the same order.
const char* const kGlobalNames[] = {"gain", "X", "sin", "Gain"};
const double kGlobalValues[] = {2.5, 100, 7, 9};

kvn::GlobalConstants globalTable() {
    ++lookups;
    // The 4 is the length of both arrays and must change with them.
    return {4, kGlobalNames, kGlobalValues};
}

TEST_F(ExpressionParser, GlobalParametersAreConstantsLookedUpOnFirstNeed) {
    lookups = 0;
    // The one name in the text is a variable, so the table isn't asked for.
    auto plain = compile("x*x", {"x"}, 1, globalTable);
    ASSERT_NE(plain.tree, nullptr);
    EXPECT_EQ(lookups, 0);
    struct Case {
        std::string text;
        double expected;
    } cases[] = {
        {"GAIN*x", 2.5},      // first definition in order, any letter case
        {"x+gain+gain", 6.0}, // x hides the global X; one lookup per compile
        {"sin(sin)", std::sin(7.0)},
    };
    for (const auto& c : cases) {
        // Reset for each case, since the count expected below is for one compile.
        lookups = 0;
        auto result = compile(c.text, {"x"}, 1, globalTable);
        ASSERT_NE(result.tree, nullptr) << c.text << result.err;
        EXPECT_EQ(lookups, 1) << c.text;
        EXPECT_DOUBLE_EQ(evaluateTree(result.tree.get(), {1}), c.expected) << c.text;
    }
    // gain2 is matched as a whole name: the global gain isn't taken as its beginning, and the
    // message shows the full text.
    auto unknown = compile("gain2", {}, 1, globalTable);
    EXPECT_EQ(unknown.tree, nullptr);
    EXPECT_EQ(unknown.err, caret("Cannot extract a valid token from the string", "gain2", 0));
}

// Quiet parsing drops the messages that point with a caret; those for an empty text, missing right
// brackets and the plain function-argument failure are still printed. Setting 0 brings the caret
// messages back.
TEST_F(ExpressionParser, QuietParseSilencesOnlyTheCaretMessages) {
    expsetquietparse(1);
    EXPECT_EQ(compile("2x", {"x"}).err, "");
    EXPECT_EQ(compile("", {"x"}).err, "\n\nThere is no string.\n\n");
    EXPECT_EQ(compile("(x", {"x"}).err, "\n\nString has missing right brackets\n(x\n\n");
    EXPECT_EQ(compile("atan2(abc)", {"abc"}).err, "\nUnable to deal with function arguments.\n");
    expsetquietparse(0);
    EXPECT_NE(compile("2x", {"x"}).err, "");
}

// Tests both sides of the limit of 4095 characters. Each +1 adds two characters to the first 1, so
// the loop ends at 4095 with 2048 ones, and one more +1 makes 4097.
TEST_F(ExpressionParser, LengthIsLimited) {
    std::string longest = "1";
    while (longest.size() + 2 <= static_cast<size_t>(kvn::kMaxExpressionLength)) longest += "+1";
    auto fits = compile(longest);
    ASSERT_NE(fits.tree, nullptr);
    // Read straight from the root without evaluating, so the sum of constants must already be
    // folded into it: (4095 + 1) / 2 = 2048.
    EXPECT_DOUBLE_EQ(fits.tree->value, (longest.size() + 1) / 2);
    auto refused = compile(longest + "+1");
    EXPECT_EQ(refused.tree, nullptr);
    EXPECT_EQ(refused.err, "\n\nString has more than 4095 characters.\n\n");
    // 2047 brackets on each side and the x make 4095 characters again, the deepest nesting that
    // fits. Brackets leave no nodes of their own, so the root is the variable itself.
    std::string nested(2047, '(');
    nested += "x" + std::string(2047, ')');
    auto deep = compile(nested, {"x"});
    ASSERT_NE(deep.tree, nullptr);
    EXPECT_EQ(deep.tree->type, NODE_VARIABLE);
}

TEST_F(ExpressionParser, PrintExpressionErrorPutsTheCaretUnderThePosition) {
    kvntest::MessageCapture capture;
    PrintExpressionError("Bad thing", "abcdef", 4);
    // takeErr also empties the capture, so err() below sees just what the quiet call prints.
    EXPECT_EQ(capture.takeErr(), "\n\nBad thing\nabcdef\n    ^\n\n");
    expsetquietparse(1);
    PrintExpressionError("Bad thing", "abcdef", 4);
    EXPECT_EQ(capture.err(), "");
}

// Builds atan2(1.5, y) by hand, copies it and frees the original before looking at the copy, so
// the copy must own its nodes and point to its own parents.
TEST_F(ExpressionParser, NodeConstructorsAndCopies) {
    BinaryTree* root = GetFunctionNodePtr(nullptr, FUNCTION_ATAN2);
    EXPECT_EQ(root->nargs, 2);
    root->left = GetConstantNodePtr(root, 1.5);
    root->right = GetBinaryTreePtr(root);
    root->right->type = NODE_VARIABLE;
    root->right->index = 0;
    // Bit 40 lies beyond 32 bits: a copy that passed the branch through an int would lose it.
    root->right->branch = int64_t{1} << 40;
    kvntest::Tree copy(CopyTree(root, nullptr));
    FreeTree(root);
    EXPECT_EQ(copy->parent, nullptr);
    EXPECT_EQ(copy->left->parent, copy.get());
    EXPECT_EQ(copy->right->parent, copy.get());
    EXPECT_EQ(copy->right->branch, int64_t{1} << 40);
    EXPECT_EQ(showTree(copy.get(), {"y"}), "atan2(1.5,y)");
    // fresh names copy as its parent but isn't hung into it as a child, so it needs its own
    // FreeTree.
    BinaryTree* fresh = GetBinaryTreePtr(copy.get());
    EXPECT_EQ(fresh->type, 0);
    EXPECT_EQ(fresh->index, -1);
    EXPECT_EQ(fresh->nargs, -1);
    EXPECT_EQ(fresh->parent, copy.get());
    FreeTree(fresh);
    kvntest::Tree max(GetFunctionNodePtr(nullptr, FUNCTION_MAX));
    // -1 where atan2 has 2: max has no fixed number of arguments.
    EXPECT_EQ(max->nargs, -1);
}

} // namespace
