/*
 * Compiles expression text into binary trees and checks what the simplifier and the symbolic
 * differentiator make of them. A result is judged in two ways: by its printed shape, which shows
 * which rewriting rules fired, and by its value at a point, which shows that the rewriting kept
 * the meaning. Text goes through compiled(), whose trees come back already simplified, then for
 * derivatives through derivative(), and finally to the printer or the evaluator. Raw trees
 * returned by the library are wrapped in a Tree at once, so that each has one owner. Derivatives
 * are also held against numeric difference quotients, a reference that shares none of the symbolic
 * rules.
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
using kvntest::Tree;

class Simplifier : public kvntest::RuntimeTest {};
class Derivatives : public kvntest::RuntimeTest {};

const std::vector<std::string> kXY = {"x", "y"};
const std::vector<std::string> kXYZ = {"x", "y", "z"};

// The expectation does not stop the test, but it records the text and the compiler's message, so a
// bad expression can be told from a wrong shape. Variables are numbered by their position in the
// list: with kXY, x is 0 and y is 1.
Tree compiled(const std::string& text, const std::vector<std::string>& variables = kXY) {
    auto result = compile(text, variables);
    EXPECT_NE(result.tree, nullptr) << text << result.err;
    // The tree is a member of a local object, which a return statement does not move by itself, so
    // the move has to be written out.
    return std::move(result.tree);
}

// The variable is an index into the list that the tree was compiled with. A null parent makes the
// result a root of its own, and simplification works in place, so the pointer held by d stays the
// root.
Tree derivative(const BinaryTree* tree, int variable) {
    Tree d(DifferentiateBinaryTree(tree, variable, nullptr));
    LocalSimplifyTree(d.get());
    return d;
}

// Every child names its parent.
bool parentsConsistent(const BinaryTree* node) {
    if (!node) return true;
    // Only the links below the node are checked, not its own parent, so the check suits a root as
    // well as a derivative that hangs under another tree.
    for (const BinaryTree* child : {node->left, node->right})
        if (child && child->parent != node) return false;
    return parentsConsistent(node->left) && parentsConsistent(node->right);
}

// A neutral operand disappears and two equal operands cancel, as long as the equality can be seen
// by swapping the sides of commuting nodes. In 2*x*1+0 the factor 1 goes first, then the term 0,
// leaving (2*x). The shapes of 0-x, x^0 and 0^x must stay as written, and so must (x-y)-(y-x),
// since a difference does not commute.
TEST_F(Simplifier, NeutralOperandsAndEqualOperands) {
    struct Case {
        const char* text;
        const char* shape;
    } cases[] = {
        {"x*1", "x"},
        {"1*x", "x"},
        {"x/1", "x"},
        {"x^1", "x"},
        {"x+0", "x"},
        {"0+x", "x"},
        {"x-0", "x"},
        {"0*x", "0"},
        {"x*0", "0"},
        {"0/x", "0"},
        {"x/x", "1"},
        {"x-x", "0"},
        {"(x+1)-(1+x)", "0"},
        {"(x+1)/(1+x)", "1"},
        {"(x*y)-x*(y)", "0"},
        {"max(x,y)-max(y,x)", "0"},
        {"(x-y)-(y-x)", "((x-y)-(y-x))"},
        {"2*3+x", "(6+x)"},
        {"sqrt(4)", "2"},
        {"max(1,2,3)", "3"},
        {"max(x,y,2)", "max(x,max(y,2))"},
        {"0-x", "(0-x)"},
        {"x^0", "(x^0)"},
        {"0^x", "(0^x)"},
        {"2*x*1+0", "(2*x)"},
    };
    for (const auto& c : cases) {
        Tree tree = compiled(c.text);
        EXPECT_EQ(showTree(tree.get(), kXY), c.shape) << c.text;
        EXPECT_TRUE(parentsConsistent(tree.get())) << c.text;
    }
    // The two products are equal in value but nest differently. Regrouping is not tried, so the
    // difference is not folded to 0.
    Tree associated = compiled("(x*y)*z-x*(y*z)", kXYZ);
    EXPECT_EQ(showTree(associated.get(), kXYZ), "(((x*y)*z)-(x*(y*z)))");
    // A max of one argument is replaced by that argument. The name xyz is one variable here, not a
    // product of three.
    Tree single = compiled("max(xyz)", {"xyz"});
    EXPECT_EQ(single->type, NODE_VARIABLE);
}

// An expression without variables must shrink to a single constant leaf: 7-2*3/4 becomes 7-6/4,
// then 7-1.5, then 5.5. Several functions have conventions of their own. sign(a,b) gives the size
// of a with the sign of b, zero counting as positive. mod(-7,3) is 2, not -1. round sends halves
// upwards, so -2.5 gives -2 where std::round gives -3. lsqrta(a,b) returns a itself at 0.5 with
// limit 1, and a signed square root at 4 and -4.
TEST_F(Simplifier, ConstantFolding) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"7-2*3/4", 5.5},
        {"2^10", 1024},
        {"3>2", 1},
        {"3>=4", 0},
        {"3<4", 1},
        {"4<=3", 0},
        {"2==2", 1},
        {"2!=2", 0},
        {"2&&0", 0},
        {"2||0", 1},
        {"atan2(1,-1)", std::atan2(1.0, -1.0)},
        {"sign(3,-1)", -3},
        {"sign(-3,0)", 3},
        {"max(1,2)", 2},
        {"min(2,1)", 1},
        {"lsqrta(4,1)", 2},
        {"lsqrta(0.5,1)", 0.5},
        {"lsqrta(-4,1)", -2},
        {"mod(7,2)", 1},
        {"mod(-7,3)", 2},
        {"mod(1e300,3)", std::fmod(1e300, 3.0)},
        {"mod(-1e-20,3)", 0},
        {"sin(1)+cos(1)+tan(1)", std::sin(1.0) + std::cos(1.0) + std::tan(1.0)},
        {"asin(1)+acos(-1)+atan(1)", std::asin(1.0) + std::acos(-1.0) + std::atan(1.0)},
        {"abs(-2)+fabs(-3)", 5},
        {"exp(1)+log(2)+log10(1000)", std::exp(1.0) + std::log(2.0) + 3},
        {"sinh(1)+cosh(1)+tanh(1)", std::sinh(1.0) + std::cosh(1.0) + std::tanh(1.0)},
        {"asinh(1)+acosh(1)+atanh(0.5)", std::asinh(1.0) + std::atanh(0.5)},
        {"floor(-2.5)+ceil(-2.5)", -5},
        {"round(2.5)", 3},
        {"round(-2.5)", -2},
        {"round(-2.6)", -3},
    };
    for (const auto& c : cases) {
        Tree tree = compiled(c.text);
        // This check stops the test, because the value field means something only for a constant
        // node.
        ASSERT_EQ(tree->type, NODE_CONSTANT) << c.text << " " << showTree(tree.get(), kXY);
        EXPECT_DOUBLE_EQ(tree->value, c.value) << c.text;
        EXPECT_EQ(tree->left, nullptr);
        EXPECT_EQ(tree->right, nullptr);
    }
}

// A node whose operands break a rule, such as a zero divisor or a logarithm of 0, is kept as it
// stands, and nothing is reported while compiling. The operands themselves still fold: in
// (-8)^(1/3) the exponent becomes a constant, printed as 0.333333, while the power stays. For mod,
// a divisor as small as 1e-7 is kept back just like 0.
TEST_F(Simplifier, ValuesThatBreakAnEvaluatorRuleAreLeftForTheEvaluator) {
    struct Case {
        const char* text;
        const char* shape;
    } cases[] = {
        {"1/0", "(1/0)"},
        {"0/0", "(0/0)"},
        {"x*(1/0)", "(x*(1/0))"},
        {"sqrt(-4)", "sqrt(-4)"},
        {"log(0)", "log(0)"},
        {"log10(-1)", "log10(-1)"},
        {"asin(2)", "asin(2)"},
        {"acos(-2)", "acos(-2)"},
        {"acosh(0.5)", "acosh(0.5)"},
        {"atanh(1)", "atanh(1)"},
        {"atanh(-1)", "atanh(-1)"},
        {"(-8)^(1/3)", "(-8^0.333333)"},
        {"0^(-1)", "(0^-1)"},
        {"lsqrta(4,0)", "lsqrta(4,0)"},
        {"mod(5,0)", "mod(5,0)"},
        {"mod(5,1e-7)", "mod(5,1e-07)"},
    };
    for (const auto& c : cases) {
        // The capture has to exist before the compilation, and a new one for each case keeps the
        // messages of one text from counting against the next.
        kvntest::MessageCapture capture;
        Tree tree = compiled(c.text);
        EXPECT_EQ(showTree(tree.get(), kXY), c.shape) << c.text;
        EXPECT_EQ(capture.err(), "") << c.text;
    }
}

// A result of 0 means equal. x*y*2 is read as (x*y)*2, so one swap at the top makes it match
// 2*(x*y), whereas (x*y)*z and x*(y*z) would need regrouping and differ. The pair x and x+0 is
// equal because compilation has already dropped the zero.
TEST_F(Simplifier, CompareTreesCrossesOnlyCommutingNodes) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"x*y", "y*x", true},       {"x+y", "y+x", true},          {"max(x,y)", "max(y,x)", true},
        {"x-y", "y-x", false},      {"x/y", "y/x", false},         {"x^y", "y^x", false},
        {"x*y*2", "2*(x*y)", true}, {"(x*y)*z", "x*(y*z)", false}, {"sin(x)", "cos(x)", false},
        {"x", "y", false},          {"x+1", "x+2", false},         {"x", "x+0", true},
    };
    for (const auto& c : cases) {
        Tree a = compiled(c.a, kXYZ), b = compiled(c.b, kXYZ);
        EXPECT_EQ(CompareTrees(a.get(), b.get()) == 0, c.equal) << c.a << " vs " << c.b;
    }
    // Two absent trees are equal, while one absent tree differs from any present one. This is what
    // lets the comparison be used on missing children.
    EXPECT_EQ(CompareTrees(nullptr, nullptr), 0);
    Tree x = compiled("x");
    EXPECT_EQ(CompareTrees(x.get(), nullptr), 1);
}

TEST_F(Simplifier, ReplaceByChildTakesOverTheChildAndReleasesTheOther) {
    Tree tree = compiled("sin(x)+(x*y)");
    BinaryTree* keep = tree->right;
    // The mark is put on the child before the call, so that it can be looked for on the root
    // afterwards.
    keep->bracket = 1;
    // The 1 selects the right child, x*y, and sin(x) is given up. The root keeps its address and
    // takes over the child's content, so the owner stays valid and the grandchildren must now name
    // the root as their parent.
    ReplaceByChild(tree.get(), 1);
    EXPECT_EQ(showTree(tree.get(), kXY), "(x*y)");
    EXPECT_EQ(tree->bracket, 1);
    EXPECT_TRUE(parentsConsistent(tree.get()));
}

TEST_F(Simplifier, MalformedFunctionShapeIsReportedAndLeft) {
    kvntest::MessageCapture capture;
    // Only the right argument is supplied, a shape that a two-argument function never has after
    // parsing. The simplifier must report it and leave the node's type alone.
    Tree node(GetFunctionNodePtr(nullptr, FUNCTION_ATAN2));
    node->right = GetConstantNodePtr(node.get(), 1);
    LocalSimplifyTree(node.get());
    EXPECT_EQ(capture.err(), "LocalSimplifyTree : function not handled (index=6).\n");
    EXPECT_EQ(node->type, NODE_FUNCTION);
}

// The point is taken by value, so the steps to either side do not reach the caller. The quotient
// is meaningful only where the function is smooth over the whole interval from x-h to x+h.
double centralDifference(const BinaryTree* tree, std::vector<double> point, size_t variable) {
    double x = point[variable];
    // The step grows with the coordinate to keep the rounding error in check: it is 1e-6 at 0.7
    // and 4e-6 at -4.
    double h = 1e-6 * std::max(1.0, std::fabs(x));
    point[variable] = x + h;
    double up = evaluateTree(tree, point);
    point[variable] = x - h;
    double down = evaluateTree(tree, point);
    return (up - down) / (2 * h);
}

// The points keep away from kinks and jumps, where a difference quotient would mix two branches.
// For example, lsqrta(x,1) is tried at 0.5, 4 and -4 but not at its limit 1, and mod(3*x,2) sees
// 2.1, not 2. A new case needs the same care.
TEST_F(Derivatives, EveryFunctionMatchesCentralDifferences) {
    struct Case {
        const char* text;
        std::vector<double> point;
        int variable;
    } cases[] = {
        {"sin(2*x)", {0.7, 0}, 0},
        {"cos(2*x)", {0.7, 0}, 0},
        {"tan(x*x)", {0.7, 0}, 0},
        {"asin(x/2)", {0.7, 0}, 0},
        {"acos(x/2)", {0.7, 0}, 0},
        {"atan(x*x)", {0.7, 0}, 0},
        {"atan2(x*x,y)", {0.7, -1.3}, 0},
        {"atan2(x,y*y)", {0.7, -1.3}, 1},
        {"abs(x-1)", {0.7, 0}, 0},
        {"fabs(x-1)", {1.7, 0}, 0},
        {"sqrt(x*x+1)", {0.7, 0}, 0},
        {"exp(-x)", {0.7, 0}, 0},
        {"log(x*x)", {0.7, 0}, 0},
        {"log10(3*x)", {0.7, 0}, 0},
        {"max(x*x,y)", {0.7, 0.2}, 0},
        {"max(x,y*y)", {0.7, 0.2}, 1},
        {"min(x*x,y)", {0.7, 0.2}, 0},
        {"min(x,y*y)", {0.7, 0.2}, 1},
        {"max(x,2*x,y)", {0.7, 3}, 0},
        {"sinh(x*x)", {0.7, 0}, 0},
        {"cosh(x*x)", {0.7, 0}, 0},
        {"tanh(x*x)", {0.7, 0}, 0},
        {"asinh(x*x)", {0.7, 0}, 0},
        {"acosh(x+1)", {0.7, 0}, 0},
        {"atanh(x/2)", {0.7, 0}, 0},
        {"sign(x,y)", {2, 3}, 0},
        {"sign(x,y)", {-2, 3}, 0},
        {"sign(x,y)", {2, -3}, 0},
        {"sign(x,y)", {-2, -3}, 0},
        {"sign(-3*x,y)", {2, 3}, 0},
        {"lsqrta(x,1)", {0.5, 0}, 0},
        {"lsqrta(x,1)", {4, 0}, 0},
        {"lsqrta(x,1)", {-4, 0}, 0},
        {"lsqrta(x,y)", {0.5, 2}, 1},
        {"lsqrta(x,y)", {-3, 2}, 1},
        {"lsqrta(x*x,y)", {0.5, 2}, 0},
        {"mod(3*x,2)", {0.7, 0}, 0},
        {"floor(x)+ceil(x)+round(x)", {0.7, 0}, 0},
        {"x^3", {2, 0}, 0},
        {"2^x", {2, 0}, 0},
        {"x^y", {2, 1.5}, 1},
        {"x^y", {2, 1.5}, 0},
        {"x/y-x*y", {0.7, 1.3}, 1},
        {"(x>y)+(x<=y)*x", {0.7, 1.3}, 0},
    };
    for (const auto& c : cases) {
        Tree tree = compiled(c.text);
        Tree d = derivative(tree.get(), c.variable);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(parentsConsistent(d.get())) << c.text;
        double expected = centralDifference(tree.get(), c.point, static_cast<size_t>(c.variable));
        double got = evaluateTree(d.get(), c.point);
        // The tolerance is relative for large slopes and absolute near zero: a slope of 12 may be
        // off by 1.2e-5, a slope of 0 by 1e-6.
        EXPECT_NEAR(got, expected, 1e-6 * std::max(1.0, std::fabs(expected)))
            << "d/d" << kXY[static_cast<size_t>(c.variable)] << " " << c.text << " = "
            << showTree(d.get(), kXY);
        // The same derivative without simplification must give the same value, so a difference
        // here points at the simplifier and not at the derivative rules.
        Tree raw(DifferentiateBinaryTree(tree.get(), c.variable, nullptr));
        EXPECT_DOUBLE_EQ(evaluateTree(raw.get(), c.point), got) << c.text;
    }
}

// These values are worked out by hand: x^3 at 2 gives 3*4 = 12, and lsqrta(x,1) at 4 gives 1/(2*2)
// = 0.25. The derivative of max(x,y) by x is the comparison x>=y itself, which yields 1 at (2,1)
// and 0 at (1,2).
TEST_F(Derivatives, KnownValuesAndShapes) {
    struct Case {
        const char* text;
        std::vector<double> point;
        int variable;
        double value;
        const char* shape; // null: not checked
    } cases[] = {
        {"x^3", {2, 0}, 0, 12, "(3*(x^2))"},
        {"2^x", {2, 0}, 0, 4 * std::log(2.0), "(0.693147*(2^x))"},
        {"x^y", {2, 3}, 1, std::log(2.0) * 8, "(log(x)*(x^y))"},
        {"max(x,y)", {2, 1}, 0, 1, "(x>=y)"},
        {"max(x,y)", {1, 2}, 0, 0, nullptr},
        {"floor(x)", {1.5, 0}, 0, 0, "0"},
        {"mod(x,3)", {1.5, 0}, 0, 1, "1"},
        {"lsqrta(x,1)", {0.5, 0}, 0, 1, nullptr},
        {"lsqrta(x,1)", {4, 0}, 0, 0.25, nullptr},
        {"lsqrta(x,1)", {-4, 0}, 0, 0.25, nullptr},
        {"sign(x,y)", {-2, 3}, 0, -1, nullptr},
        {"x*y", {2, 3}, 1, 2, "x"},
        {"y", {2, 3}, 0, 0, "0"},
    };
    for (const auto& c : cases) {
        Tree tree = compiled(c.text);
        Tree d = derivative(tree.get(), c.variable);
        EXPECT_DOUBLE_EQ(evaluateTree(d.get(), c.point), c.value) << c.text;
        if (c.shape) {
            EXPECT_EQ(showTree(d.get(), kXY), c.shape) << c.text;
        }
    }
}

TEST_F(Derivatives, SecondDerivativesAreSymmetric) {
    const char* texts[] = {"x*y^2",
                           "sin(x*y)",
                           "x^y",
                           "atan2(x,y)",
                           "exp(x)*log(y)",
                           "lsqrta(x*y,1)",
                           "max(x*y,x+y)",
                           "x/y",
                           "sqrt(x*x+y*y)",
                           "sign(x*y,x-y)",
                           "tanh(x-y)*cosh(y)",
                           "asin(x*y/4)+acos(y/3)"};
    // At this point x*y is 0.91, which keeps lsqrta within its limit of 1 and the arguments of
    // asin and acos inside their domain. x*y also stays well below x+y = 2, away from the switch
    // of max.
    std::vector<double> point = {1.3, 0.7};
    for (const char* text : texts) {
        Tree tree = compiled(text);
        Tree dx = derivative(tree.get(), 0), dy = derivative(tree.get(), 1);
        Tree dxy = derivative(dx.get(), 1), dyx = derivative(dy.get(), 0);
        double xy = evaluateTree(dxy.get(), point), yx = evaluateTree(dyx.get(), point);
        // Both orders are exact formulas, so only rounding may separate them. The second check is
        // looser, as it uses a difference quotient, but it catches a mistake that both orders
        // share.
        EXPECT_NEAR(xy, yx, 1e-12 * std::max(1.0, std::fabs(xy))) << text;
        EXPECT_NEAR(xy, centralDifference(dx.get(), point, 1), 1e-6 * std::max(1.0, std::fabs(xy)))
            << text;
    }
}

TEST_F(Derivatives, TheExpressionTreeIsOnlyRead) {
    Tree tree = compiled("sin(x)*x^y+lsqrta(x,y)");
    std::string before = showTree(tree.get(), kXY);
    // The third argument becomes the parent of the new root, but the derivative is not hung into
    // that tree, so it still needs its own owner.
    Tree d(DifferentiateBinaryTree(tree.get(), 0, tree.get()));
    EXPECT_EQ(showTree(tree.get(), kXY), before);
    EXPECT_EQ(d->parent, tree.get());
    EXPECT_EQ(DifferentiateBinaryTree(nullptr, 0, nullptr), nullptr);
}

// Compilation replaces a max of one argument by the argument, so this node, with only a right
// child, has to be built by hand. Its derivative must be that of the argument, 1 for x by x.
TEST_F(Derivatives, UnsimplifiedLastLinkOfAMaxChain) {
    Tree node(GetFunctionNodePtr(nullptr, FUNCTION_MAX));
    node->right = GetBinaryTreePtr(node.get());
    node->right->type = NODE_VARIABLE;
    node->right->index = 0;
    Tree d = derivative(node.get(), 0);
    EXPECT_EQ(showTree(d.get(), kXY), "1");
}

TEST_F(Derivatives, NodesWithoutARuleAreReported) {
    kvntest::MessageCapture capture;
    // A fresh node has type 0, for which no rule exists. The answer is a constant 0 and not a null
    // pointer, so a caller can still build it into a larger tree.
    Tree unknown(GetBinaryTreePtr(nullptr));
    Tree zero(DifferentiateBinaryTree(unknown.get(), 0, nullptr));
    EXPECT_EQ(zero->type, NODE_CONSTANT);
    EXPECT_EQ(zero->value, 0);
    // Taking the text also empties the capture, so each of the following checks sees its own
    // message alone.
    EXPECT_EQ(capture.takeErr(), "DifferentiateBinaryTree : tree type (0) not handled yet.\n");

    Tree outside(GetFunctionNodePtr(nullptr, 99));
    Tree none(GetFunctionDerivative(outside.get(), 0, nullptr));
    EXPECT_EQ(none->value, 0);
    EXPECT_EQ(capture.takeErr(),
              "GetFunctionDerivative : Function type not implemented yet (index=99).\n");

    Tree sine = compiled("sin(x)");
    // The rule for asin is handed a sin node. It checks the function before using the arguments,
    // reports the mismatch and answers 0.
    Tree wrong(GetAsinDerivative(nullptr, sine.get(), 0));
    EXPECT_EQ(wrong->value, 0);
    EXPECT_EQ(capture.takeErr(), "Call to GetAsinDerivative with wrong args.\n");
}

} // namespace
