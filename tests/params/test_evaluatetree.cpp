/*
 * Evaluates small expressions and checks the value, the success and changed flags and the
 * messages, through kvn::EvaluateTree and through kvn::ExpressionProgram, which is built once from
 * a tree and run many times. The phase rules most results: in phase 0 a branch is chosen from the
 * current values and stored with the tree, while in other phases the stored branch is used and a
 * mismatch raises changed. The order of calls on one Evaluation therefore matters, as a held call
 * depends on the choice made before it. Cases that end the run are tried in a child process.
 */
#include "endofrun.h"
#include "expressiontree.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Stands in for results without a finite value, such as 1/0 or 10^400. It is about a thousandth of
// the largest double, so adding a few of them does not overflow.
constexpr double kHuge = 1.7976931348623156e305;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Outcome {
    double value;
    int success;
    // 1 when a held branch is no longer the one that the current values would choose.
    int changed;
    std::string err;
};

// Evaluates a compiled tree once with the given context fields.
class Evaluation {
  public:
    // The order of the names gives the order of the values in at(): the first name reads
    // values[0].
    explicit Evaluation(const std::string& text, const std::vector<std::string>& variables)
        : compiled_(kvntest::compile(text, variables)) {
        // A constructor cannot use ASSERT_NE, which returns from its function, so the failure is
        // only recorded here, with the compiler's messages.
        EXPECT_NE(compiled_.tree, nullptr) << text << compiled_.err;
    }

    // The context and the result are new for each call, but the tree is not: a call with a phase
    // other than 0 uses the branches that an earlier phase 0 call left in it.
    Outcome at(const std::vector<double>& values, int phase, bool output = false, int quiet = 0,
               bool firstCall = false) {
        kvntest::MessageCapture capture;
        kvn::EvaluationContext context{values.data(), phase, firstCall, output, quiet};
        kvn::EvaluationResult result;
        double value = kvn::EvaluateTree(compiled_.tree.get(), context, result);
        return {value, result.success, result.changed, capture.err()};
    }

    BinaryTree* tree() const { return compiled_.tree.get(); }

  private:
    kvntest::Compiled compiled_;
};

std::string evaluationError(const std::string& what) {
    return "\n\nExpression evaluation error : " + what + "\n";
}

class EvaluateTree : public kvntest::RuntimeTest {};

TEST_F(EvaluateTree, SubstitutesInsideAndOutsideTheOutputEvaluation) {
    const std::string divide = evaluationError("attempt to divide by zero.");
    // Each row runs twice in phase 0. Division and the domain functions fail both times; a power,
    // or mod with a negative modulus, fails only in the output evaluation. The substitutes stay
    // near the domain: sqrt(-4) gives -sqrt(4) = -2, and asin(-3) gives asin(-1). For x/0 a
    // numerator of zero takes the negative value. A power keeps the sign: (-10)^401 has an odd
    // exponent and gives -kHuge.
    struct Case {
        std::string text;
        std::vector<double> values; // x, y
        double expected;
        int success;       // outside the output evaluation
        std::string err;   // outside the output evaluation
        int outputSuccess; // during it
        std::string outputErr;
    } cases[] = {
        {"x/y", {1, 0}, kHuge, 0, divide, 0, divide},
        {"x/y", {0, 0}, -kHuge, 0, divide, 0, divide},
        {"x/y", {-3, 0}, -kHuge, 0, divide, 0, divide},
        {"x^y", {5, 0}, 1, 1, "", 1, ""},
        {"x^y", {kNaN, 0}, 1, 1, "", 1, ""},
        {"x^y", {0, 0}, 1, 1, "", 1, ""},
        {"x^y",
         {0, -1},
         kHuge,
         1,
         "",
         0,
         evaluationError("unable to raise 0.000000 to power -1.000000")},
        {"x^y",
         {-0.0, -1},
         -kHuge,
         1,
         "",
         0,
         evaluationError("unable to raise -0.000000 to power -1.000000")},
        {"x^y",
         {-8, 1.0 / 3.0},
         0,
         1,
         "",
         0,
         evaluationError("unable to raise -8.000000 to power 0.333333")},
        {"x^y",
         {10, 400},
         kHuge,
         1,
         "",
         0,
         evaluationError("unable to raise 10.000000 to power 400.000000")},
        {"x^y",
         {-10, 401},
         -kHuge,
         1,
         "",
         0,
         evaluationError("unable to raise -10.000000 to power 401.000000")},
        {"sqrt(x)",
         {-4, 0},
         -2,
         0,
         evaluationError("unable to compute sqrt(-4.000000)"),
         0,
         evaluationError("unable to compute sqrt(-4.000000)")},
        {"log(x)",
         {0, 0},
         -kHuge,
         0,
         evaluationError("unable to compute log(0.000000)"),
         0,
         evaluationError("unable to compute log(0.000000)")},
        {"log10(x)",
         {-1, 0},
         -kHuge,
         0,
         evaluationError("unable to compute log10(-1.000000)"),
         0,
         evaluationError("unable to compute log10(-1.000000)")},
        {"acos(x)",
         {2, 0},
         0,
         0,
         evaluationError("unable to compute acos(2.000000)"),
         0,
         evaluationError("unable to compute acos(2.000000)")},
        {"asin(x)",
         {-3, 0},
         std::asin(-1.0),
         0,
         evaluationError("unable to compute asin(-3.000000)"),
         0,
         evaluationError("unable to compute asin(-3.000000)")},
        {"acosh(x)",
         {0.5, 0},
         0,
         0,
         evaluationError("unable to compute acosh(0.500000)"),
         0,
         evaluationError("unable to compute acosh(0.500000)")},
        {"atanh(x)",
         {1, 0},
         kHuge,
         0,
         evaluationError("unable to compute atanh(1.000000)"),
         0,
         evaluationError("unable to compute atanh(1.000000)")},
        {"atanh(x)",
         {-2, 0},
         -kHuge,
         0,
         evaluationError("unable to compute atanh(-2.000000)"),
         0,
         evaluationError("unable to compute atanh(-2.000000)")},
        {"mod(x,y)",
         {5, -2},
         5,
         1,
         "",
         0,
         evaluationError("too small or negative modulo -2.000000")},
        {"mod(x,y)",
         {5, kNaN},
         5,
         0,
         evaluationError("unable to compute mod(5.000000,nan)"),
         0,
         evaluationError("unable to compute mod(5.000000,nan)")},
        {"mod(x,y)",
         {std::numeric_limits<double>::infinity(), 3},
         HUGE_VAL,
         0,
         evaluationError("unable to compute mod(inf,3.000000)"),
         0,
         evaluationError("unable to compute mod(inf,3.000000)")},
    };
    for (const auto& c : cases) {
        // One tree serves both evaluations. This is harmless because phase 0 chooses each time
        // afresh.
        Evaluation evaluation(c.text, {"x", "y"});
        for (bool output : {false, true}) {
            Outcome outcome = evaluation.at(c.values, 0, output);
            std::string where = c.text + (output ? " in the output evaluation" : "");
            EXPECT_DOUBLE_EQ(outcome.value, c.expected) << where;
            EXPECT_EQ(outcome.success, output ? c.outputSuccess : c.success) << where;
            EXPECT_EQ(outcome.err, output ? c.outputErr : c.err) << where;
        }
    }
}

TEST_F(EvaluateTree, ModRefusesATinyModulusOnlyInTheOutputEvaluation) {
    Evaluation evaluation("mod(x,y)", {"x", "y"});
    // The modulus 2^-21 goes a whole number of times into 0.75, namely 1572864, so the remainder
    // is exactly 2^-23 and can be compared without a tolerance.
    const std::vector<double> tiny = {0.75 + 0x1p-23, 0x1p-21};
    Outcome wrapped = evaluation.at(tiny, 0);
    EXPECT_EQ(wrapped.value, 0x1p-23);
    EXPECT_EQ(wrapped.success, 1);
    Outcome refused = evaluation.at(tiny, 0, true);
    // A refused mod gives its first argument back unchanged.
    EXPECT_EQ(refused.value, tiny[0]);
    EXPECT_EQ(refused.success, 0);
    // The modulus is about 0.00000048, which six decimals show as zero.
    EXPECT_EQ(refused.err, evaluationError("too small or negative modulo 0.000000"));
}

TEST_F(EvaluateTree, QuietLevelTwoSilencesMessagesButStillFails) {
    Evaluation evaluation("sqrt(x)+1/y", {"x", "y"});
    // Both parts fail: sqrt(-1) gives -1 and 1/0 gives kHuge. The sum of the substitutes shows
    // that quiet level 2 alters the messages, not the values.
    Outcome outcome = evaluation.at({-1, 0}, 0, true, 2);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.success, 0);
    EXPECT_DOUBLE_EQ(outcome.value, -1 + kHuge);
}

TEST_F(EvaluateTree, DomainFunctionsReportOnlyWhenInitialising) {
    Evaluation evaluation("sqrt(x)", {"x"});
    // Phase 0 stores the side inside the domain, which the held calls below start from.
    EXPECT_EQ(evaluation.at({4}, 0).success, 1);
    // Held phases give the substitute without a message and report the change of side.
    Outcome held = evaluation.at({-9}, 1);
    EXPECT_DOUBLE_EQ(held.value, -3);
    EXPECT_EQ(held.success, 1);
    EXPECT_EQ(held.err, "");
    EXPECT_EQ(held.changed, 1);
    EXPECT_EQ(evaluation.at({-9}, 1, false, 2).changed, 0) << "quiet level 2 raises nothing";
    // The side inside the domain is taken in every phase: coming back raises nothing.
    EXPECT_EQ(evaluation.at({1}, 1).changed, 0);
    // The choice fails, yet it stores the outside side, so -4 in the next call is no change.
    EXPECT_EQ(evaluation.at({-1}, 0).success, 0);
    EXPECT_EQ(evaluation.at({-4}, 2).changed, 0) << "already on the outside branch";
}

TEST_F(EvaluateTree, NotANumberPropagatesThroughDomainFunctions) {
    for (const char* text : {"sqrt(x)", "log(x)", "acos(x)", "acosh(x)", "atanh(x)"}) {
        Evaluation evaluation(text, {"x"});
        Outcome initialising = evaluation.at({kNaN}, 0);
        // A NaN is unequal even to itself, so the value is tested with isnan, not compared.
        EXPECT_TRUE(std::isnan(initialising.value)) << text;
        EXPECT_EQ(initialising.success, 0) << text;
        Outcome held = evaluation.at({kNaN}, 1);
        EXPECT_TRUE(std::isnan(held.value)) << text;
        // A NaN lies on neither side of the domain limit and must not count as a change of side.
        EXPECT_EQ(held.changed, 0) << text;
    }
}

TEST_F(EvaluateTree, HeldBranchesKeepTheirSideInEveryNonZeroPhase) {
    // The branch is chosen at chosenAt in phase 0 and then used at movedTo. For mod(x,y), 4 and 3
    // give 1 cycle and the value 1; at 7 the held cycle leaves 7 - 3 = 4, while a new choice of 2
    // cycles gives 1 again. For abs(x), the branch chosen at 2 returns x as it is, so -3 stays -3.
    // For max, equal arguments choose the first.
    struct Case {
        std::string text;
        std::vector<double> chosenAt, movedTo;
        double chosen, held, chosenAfresh;
    } cases[] = {
        {"x>1", {0, 0}, {2, 0}, 0, 0, 1},
        {"x>=y", {1, 1}, {0, 1}, 1, 1, 0},
        {"x<y", {0, 1}, {2, 1}, 1, 1, 0},
        {"x<=y", {2, 1}, {0, 1}, 0, 0, 1},
        {"x==y", {1, 1}, {2, 1}, 1, 1, 0},
        {"x!=y", {1, 1}, {2, 1}, 0, 0, 1},
        {"x&&y", {1, 1}, {0, 1}, 1, 1, 0},
        {"x||y", {0, 0}, {1, 0}, 0, 0, 1},
        {"abs(x)", {2, 0}, {-3, 0}, 2, -3, 3},
        {"fabs(x)", {-2, 0}, {3, 0}, 2, -3, 3},
        {"sign(y,x)", {-1, 4}, {1, 4}, -4, -4, 4},
        {"max(x,y)", {1, 1}, {1, 2}, 1, 1, 2},
        {"min(x,y)", {3, 1}, {0, 1}, 1, 1, 0},
        {"floor(x)", {1.5, 0}, {2.5, 0}, 1, 1, 2},
        {"ceil(x)", {1.5, 0}, {-0.5, 0}, 2, 2, -0.0},
        {"round(x)", {2.5, 0}, {-2.5, 0}, 3, 3, -2},
        {"mod(x,y)", {4, 3}, {7, 3}, 1, 4, 1},
        {"lsqrta(x,y)", {4, 1}, {0.5, 1}, 2, std::sqrt(0.5), 0.5},
    };
    for (const auto& c : cases) {
        Evaluation evaluation(c.text, {"x", "y"});
        EXPECT_DOUBLE_EQ(evaluation.at(c.chosenAt, 0).value, c.chosen) << c.text;
        for (int phase : {1, 2, 5}) {
            Outcome held = evaluation.at(c.movedTo, phase);
            EXPECT_DOUBLE_EQ(held.value, c.held) << c.text << " phase " << phase;
            // Changed is raised again in each phase, which shows that a held evaluation reports
            // the mismatch but does not store the new side.
            EXPECT_EQ(held.changed, 1) << c.text << " phase " << phase;
        }
        Outcome afresh = evaluation.at(c.movedTo, 0);
        EXPECT_DOUBLE_EQ(afresh.value, c.chosenAfresh) << c.text;
        EXPECT_EQ(afresh.changed, 0) << c.text;
        // The phase 0 call above stored the branch for movedTo, so holding it there is no
        // mismatch.
        EXPECT_EQ(evaluation.at(c.movedTo, 2).changed, 0) << c.text << " after the new choice";
    }
}

TEST_F(EvaluateTree, EqualityHoldsTheSideOfTheDifference) {
    Evaluation evaluation("x==y", {"x", "y"});
    // The difference 2 - 1 is positive; the next call makes it 0 - 1. Both give the value 0, so
    // only the changed flag tells that x passed through y.
    EXPECT_EQ(evaluation.at({2, 1}, 0).value, 0);
    Outcome crossed = evaluation.at({0, 1}, 1);
    EXPECT_EQ(crossed.value, 0);
    EXPECT_EQ(crossed.changed, 1) << "the difference changed sign";
    EXPECT_EQ(evaluation.at({kNaN, 1}, 0).value, 0) << "a NaN equals nothing";
    EXPECT_EQ(Evaluation("x!=y", {"x", "y"}).at({kNaN, kNaN}, 0).value, 1);
}

TEST_F(EvaluateTree, WholeNumbersBeyondTheIntegerRangeAreHeldExactly) {
    Evaluation evaluation("floor(x)", {"x"});
    // 3e19 is above 2^64, about 1.8e19, so a 64-bit integer could not hold the stored floor.
    EXPECT_EQ(evaluation.at({3e19}, 0).value, 3e19);
    Outcome held = evaluation.at({-7.25e25}, 1);
    EXPECT_EQ(held.value, 3e19);
    EXPECT_EQ(held.changed, 1);
    EXPECT_EQ(evaluation.at({-7.25e25}, 0).value, -7.25e25);
    EXPECT_EQ(evaluation.at({-7.25e25}, 2).changed, 0);

    // A cycle count of 2^64 + 2^12 is held as it is.
    Evaluation wrap("mod(x,y)", {"x", "y"});
    // The terms are powers of two that a double holds exactly: (2^66 + 2^14) / 4 is the count of
    // 2^64 + 2^12, with remainder 0.
    EXPECT_EQ(wrap.at({0x1p66 + 0x1p14, 4}, 0).value, 0);
    Outcome wrapHeld = wrap.at({0x1p66 + 0x1p15, 4}, 1);
    // The held count takes away 2^66 + 2^14 from 2^66 + 2^15, which leaves 2^14. Any rounding of
    // the count would show here.
    EXPECT_EQ(wrapHeld.value, 0x1p14);
    EXPECT_EQ(wrapHeld.changed, 1);
}

TEST_F(EvaluateTree, ModStartsItsCountOnTheFirstCall) {
    Evaluation evaluation("mod(x,y)", {"x", "y"});
    // A held first call truncates the count towards zero: 10 / 3 gives 3 cycles.
    Outcome first = evaluation.at({10, 3}, 1, false, 0, true);
    EXPECT_DOUBLE_EQ(first.value, 1);
    EXPECT_EQ(first.changed, 0);
    // The first call flag makes mod count anew although the phase is held. The 3 cycles stored by
    // the call above would give -10 - 9 = -19.
    Outcome negative = evaluation.at({-10, 3}, 1, false, 0, true);
    EXPECT_DOUBLE_EQ(negative.value, -1) << "-3 cycles leave -1, outside [0, 3)";
    EXPECT_EQ(negative.changed, 1);
}

TEST_F(EvaluateTree, BothOperandsAreEvaluatedAndArgumentsRightFirst) {
    Evaluation evaluation("atan2(sqrt(x),log(y))", {"x", "y"});
    Outcome outcome = evaluation.at({-1, -1}, 0);
    // The message of log, the second argument, comes before that of sqrt, so the order of
    // evaluation can be seen in the output.
    EXPECT_EQ(outcome.err, evaluationError("unable to compute log(-1.000000)") +
                               evaluationError("unable to compute sqrt(-1.000000)"));
    Evaluation both("(x>0)&&(1/y>0)", {"x", "y"});
    // x > 0 is already false, yet the division on the right still reports: && does not stop early
    // as it does in C++.
    EXPECT_EQ(both.at({-1, 0}, 0).err, evaluationError("attempt to divide by zero."));
}

TEST_F(EvaluateTree, ALaidOutProgramGivesEachRunItsOwnValues) {
    // Repeated variables share a slot and every result slot is written again at each run:
    // nothing of one run shows in the next. The values are the same operations in C++.
    std::string sum = "x";
    // A chain of 300 terms, to try a program far longer than the other rows.
    for (int k = 1; k < 300; ++k) sum += "+x";
    struct Case {
        std::string text;
        double (*expected)(double x, double y);
    } cases[] = {
        {"x*x+x", [](double x, double) { return x * x + x; }},
        {"(x-y)*(x+y)/y", [](double x, double y) { return (x - y) * (x + y) / y; }},
        {"sin(x)*cos(y)+exp(-y)",
         [](double x, double y) { return std::sin(x) * std::cos(y) + std::exp(-1.0 * y); }},
        {"atan2(x,y)-x/3", [](double x, double y) { return std::atan2(x, y) - x / 3; }},
        {"atan2(x*y,y+1)", [](double x, double y) { return std::atan2(x * y, y + 1); }},
        {sum,
         [](double x, double) {
             double total = x;
             // Adds one term at a time from the left, as the expression does; 300 * x could round
             // differently.
             for (int k = 1; k < 300; ++k) total += x;
             return total;
         }},
    };
    const std::vector<std::vector<double>> points = {{0.3, 1.7}, {-2.5, 0.1}, {1e5, -3.25}};
    for (const auto& c : cases) {
        kvntest::Compiled compiled = kvntest::compile(c.text, {"x", "y"});
        ASSERT_NE(compiled.tree, nullptr) << c.text;
        // Laid out once for each row and then run for all points, which is what lets a value left
        // over from an earlier run show up.
        kvn::ExpressionProgram program(compiled.tree.get());
        // The second round returns to points already seen, after other values have passed through
        // the slots.
        for (int round = 0; round < 2; ++round) {
            for (const auto& at : points) {
                kvn::EvaluationContext context{at.data(), 1, false, false, 0};
                kvn::EvaluationResult result;
                // Compared exactly, as the same operations in the same order must give the same
                // bits.
                EXPECT_EQ(program.run(context, result), c.expected(at[0], at[1])) << c.text;
                EXPECT_EQ(result.success, 1) << c.text;
            }
        }
    }
}

TEST_F(EvaluateTree, APlainProgramRepeatsOnlyWhatAWalkWouldGiveAgain) {
    // Runs of one row follow each other on one program, often with the same values, so each
    // expected result also tells whether the earlier one may be given again.
    struct Run {
        std::vector<double> values; // x, y
        bool output;
        // Put into result.changed before the run, because a caller may pass on a result in which
        // another expression has already raised it.
        int changedBefore;
        double expected;
        int success;
        std::string err;
    };
    const std::string divide = evaluationError("attempt to divide by zero.");
    const std::string power = evaluationError("unable to raise 0.000000 to power -1.000000");
    const double pi = std::acos(-1.0);
    // In the first row 0 and -0 compare equal, but atan2(0, 0) is 0 and atan2(0, -0) is pi, so
    // repeating the first result would be wrong. In the row for x^y the values stay the same
    // throughout: the output flag and the earlier change alone decide whether the failure is
    // reported.
    struct Case {
        std::string text;
        std::vector<Run> runs;
    } cases[] = {
        // -0 is not 0: atan2 tells them apart.
        {"atan2(y,x)",
         {{{0.0, 0.0}, false, 0, 0, 1, ""},
          {{-0.0, 0.0}, false, 0, pi, 1, ""},
          {{-0.0, 0.0}, false, 0, pi, 1, ""}}},
        // A failed run gives its message again.
        {"y/x", {{{0, 3}, false, 0, kHuge, 0, divide}, {{0, 3}, false, 0, kHuge, 0, divide}}},
        // A power fails only in the output evaluation, and not after a change was raised.
        {"x^y",
         {{{0, -1}, false, 0, kHuge, 1, ""},
          {{0, -1}, true, 0, kHuge, 0, power},
          {{0, -1}, true, 1, kHuge, 1, ""},
          {{0, -1}, true, 0, kHuge, 0, power},
          {{0, -1}, false, 0, kHuge, 1, ""}}},
        {"x*2", {{{kNaN, 0}, false, 0, kNaN, 1, ""}, {{kNaN, 0}, false, 0, kNaN, 1, ""}}},
    };
    for (const auto& c : cases) {
        kvntest::Compiled compiled = kvntest::compile(c.text, {"x", "y"});
        ASSERT_NE(compiled.tree, nullptr) << c.text;
        kvn::ExpressionProgram program(compiled.tree.get());
        int count = 0;
        for (const Run& run : c.runs) {
            std::string where = c.text + " run " + std::to_string(++count);
            kvntest::MessageCapture capture;
            kvn::EvaluationContext context{run.values.data(), 1, false, run.output, 0};
            kvn::EvaluationResult result;
            result.changed = run.changedBefore;
            double value = program.run(context, result);
            if (std::isnan(run.expected))
                EXPECT_TRUE(std::isnan(value)) << where;
            else
                EXPECT_EQ(value, run.expected) << where;
            EXPECT_EQ(result.success, run.success) << where;
            // These expressions have no branches to hold, so the flag must come out as it went in.
            EXPECT_EQ(result.changed, run.changedBefore) << where;
            EXPECT_EQ(capture.err(), run.err) << where;
        }
    }
}

TEST_F(EvaluateTree, AbsentChildrenAreZeroAndAOneLinkChainIsItsArgument) {
    // Shapes the compiler does not leave: max with no left child, a sum with no left operand.
    kvntest::Tree chain(GetFunctionNodePtr(nullptr, FUNCTION_MAX));
    chain->right = GetBinaryTreePtr(chain.get());
    chain->right->type = NODE_VARIABLE;
    chain->right->index = 1;
    kvntest::Tree sum(GetBinaryTreePtr(nullptr));
    // With the left operand absent the sum is 0 + 2.5.
    sum->type = NODE_PLUS;
    sum->right = GetConstantNodePtr(sum.get(), 2.5);
    // This sqrt has no argument at all and is evaluated as sqrt(0), which is inside its domain and
    // so succeeds. A null tree gives 0 in the same way.
    kvntest::Tree root(GetFunctionNodePtr(nullptr, FUNCTION_SQRT));
    const double values[] = {7, -4};
    struct Case {
        BinaryTree* tree;
        double expected;
    } cases[] = {{chain.get(), -4}, {sum.get(), 2.5}, {root.get(), 0}, {nullptr, 0}};
    for (const auto& c : cases) {
        kvn::EvaluationContext context{values, 0, false, false, 0};
        kvn::EvaluationResult result;
        EXPECT_EQ(kvn::EvaluateTree(c.tree, context, result), c.expected);
        EXPECT_EQ(result.success, 1);
    }
}

TEST_F(EvaluateTree, ZeroXcritOfLsqrtaEndsTheRun) {
    Evaluation evaluation("lsqrta(x,y)", {"x", "y"});
    // The NaN matters here: it is not <= 0 either, so only a check that asks for xcrit > 0 refuses
    // all three.
    for (double xcrit : {0.0, -1.0, kNaN}) {
        auto result = kvntest::runInChild([&] {
            const double values[] = {1, xcrit};
            kvn::EvaluationContext context{values, 0, false, false, 0};
            kvn::EvaluationResult outcome;
            kvn::EvaluateTree(evaluation.tree(), context, outcome);
        });
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, kvntest::endedAbnormally(
                                  "\nThe value of xcrit must be strictly positive\nxcrit = " +
                                  kvn::format("%g", xcrit) + "\nTerminating program.\n"));
    }
}

TEST_F(EvaluateTree, NodesOutsideTheLanguageEndTheRun) {
    // A new node has type 0 until one is set, which is no kind of node that can be evaluated.
    kvntest::Tree untyped(GetBinaryTreePtr(nullptr));
    kvntest::Tree unknown(GetFunctionNodePtr(nullptr, 99));
    // Gives the unknown function an argument, so that its index is the only thing wrong with the
    // node.
    unknown->right = GetConstantNodePtr(unknown.get(), 1.0);
    struct Case {
        BinaryTree* tree;
        std::string err;
    } cases[] = {
        {untyped.get(), "\nEvaluateTree : tree type 0 not defined.\nTerminating program.\n"},
        {unknown.get(), "\nEvaluateTree : function index 99 not defined.\nTerminating program.\n"},
    };
    for (const auto& c : cases) {
        auto result = kvntest::runInChild([&] {
            // The values may be null, since neither tree holds a variable.
            kvn::EvaluationContext context{nullptr, 0, false, false, 0};
            kvn::EvaluationResult outcome;
            kvn::EvaluateTree(c.tree, context, outcome);
        });
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, kvntest::endedAbnormally(c.err));
    }
}

} // namespace
