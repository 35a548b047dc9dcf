/*
 * Tests the registry that keeps compiled expressions under integer indexes: expinit and expinitd
 * give out an index, the evaluating calls and expfree take it, and runatend empties the registry.
 * Tests that expect particular indexes rely on an empty registry at their start. Expressions with
 * comparisons or steps also hold a branch: an initialising evaluation chooses it, later phases
 * keep it, and a check reports KVN_DISCON when the values no longer fit. PhaseScript plays those
 * phases and records what was raised.
 */
#include "endofrun.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"
#include "phasescript.h"
#include "revisionexpressions.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using kvntest::PhaseScript;

class ExpressionRegistry : public kvntest::RuntimeTest {
  protected:
    void TearDown() override {
        // PowerFailsOnlyInTheOutputEvaluation leaves the monitor status set; cleared here, it
        // can't make power failures count in later tests.
        clearmonitorstatus();
        RuntimeTest::TearDown();
    }

    // Returns the index of the new entry, or -1 when the text is refused. The order of the names
    // is the order in which later evaluations take their values.
    static int compile(const char* text, const std::vector<const char*>& names) {
        return expinit(text, static_cast<int>(names.size()), names.data());
    }
};

// The message starts with the name of the function called, so each caller's expected text differs
// in that name and the index alone.
std::string invalid(const std::string& caller, int index) {
    return "Call to " + caller + " with invalid index " + std::to_string(index) +
           "\nNo binary tree created with this index\n";
}

TEST_F(ExpressionRegistry, IndexesCountFromZeroAndReleasedEntriesAreReused) {
    std::vector<const char*> x = {"x"};
    EXPECT_EQ(compile("x+1", x), 0);
    EXPECT_EQ(compile("x+2", x), 1);
    EXPECT_EQ(compile("x+3", x), 2);
    EXPECT_EQ(compile("x+", x), -1) << "a failed compile takes no entry";
    int one = 1;
    // Frees the middle one of three entries: 2*x then takes index 1, and with no gap left the next
    // compile takes 3.
    EXPECT_EQ(expfree(&one), 1);
    EXPECT_EQ(compile("2*x", x), 1);
    EXPECT_EQ(compile("x", x), 3);
    double three = 3;
    // 2*3 from the reused entry, then 3+3 from its neighbour, which the release and reuse left as
    // it was.
    EXPECT_EQ(EvaluateExpression(1, &three), 6);
    EXPECT_EQ(EvaluateExpression(2, &three), 6);
}

TEST_F(ExpressionRegistry, TreesAreSimplifiedAndReleasedEntriesReused) {
    // The suite that sets kvnRuntimeEarlierRevision to 1 runs the same checks with true; false
    // selects the rules that hold here.
    kvntest::expectExpressionRulesOfRevision(false);
}

TEST_F(ExpressionRegistry, InvalidAndReleasedIndexesAreRefused) {
    std::vector<const char*> x = {"x"};
    int index = compile("x", x);
    EXPECT_EQ(expfree(&index), 1);
    double value = 1, result = 0;
    int direction = 1, directions[] = {1, 1};
    // Three kinds of bad index: one just released, one not given out and a negative one.
    for (int bad : {index, 7, -1}) {
        {
            kvntest::MessageCapture capture;
            EXPECT_EQ(expfree(&bad), 0);
            EXPECT_EQ(expeval(&bad, &value, &result), 0);
            EXPECT_EQ(expevald(&bad, &direction, &value, &result), 0);
            EXPECT_EQ(expevald2(&bad, directions, &value, &result), 0);
            EXPECT_EQ(capture.err(), invalid("expfree", bad) + invalid("expeval", bad) +
                                         invalid("expevald", bad) + invalid("expevald2", bad));
        }
        // EvaluateExpression returns the value itself and has no status for a bad index, so it
        // ends the program with exit code 1. It runs in a child, or the test program would end
        // with it.
        auto ended = kvntest::runInChild([&] { EvaluateExpression(bad, &value); });
        EXPECT_EQ(ended.exitCode, 1);
        EXPECT_EQ(ended.err, kvntest::endedAbnormally(invalid("EvaluateExpression", bad) +
                                                      "Terminating Program\n"));
    }
}

TEST_F(ExpressionRegistry, VariablesKeepTheirCompiledOrder) {
    std::vector<const char*> names = {"speed", "t_1", "Gain"};
    int index = compile("gain*SPEED-T_1", names);
    // In the order of names, not of appearance in the text: gain*SPEED-T_1 is 2*3 - 1 = 5. Taken
    // in order of appearance the values would give 3*1 - 2 = 1.
    const double values[] = {3, 1, 2};
    double result = 0;
    EXPECT_EQ(expeval(&index, values, &result), 1);
    EXPECT_EQ(result, 5);
}

TEST_F(ExpressionRegistry, FailedEvaluationsListTheVariablesUnlessQuiet) {
    std::vector<const char*> names = {"x", "y y"};
    int index = compile("sqrt(x)+yy", names);
    const double values[] = {-1, 0.5};
    double result = 0;
    {
        kvntest::MessageCapture capture;
        EXPECT_EQ(expeval(&index, values, &result), 0);
        // A failed evaluation still writes a result: the failed sqrt(-1) counts as -1, and -1 +
        // 0.5 = -0.5.
        EXPECT_EQ(result, -0.5);
        EXPECT_EQ(capture.err(), "\n\nExpression evaluation error : unable to compute "
                                 "sqrt(-1.000000)\nExpression variables values :\n"
                                 "x = -1.000000\nyy = 0.500000\n");
    }
    // The loop ends at level 2, which the rest of the test relies on.
    for (int level : {1, 2}) {
        EXPECT_EQ(expsetquieteval(&level), 1);
        EXPECT_EQ(expgetquieteval(), level);
    }
    // Collects up to the end of the test, where a single message is expected: the two failing
    // evaluations print nothing at level 2.
    kvntest::MessageCapture capture;
    EXPECT_EQ(expeval(&index, values, &result), 0);
    EXPECT_DOUBLE_EQ(EvaluateExpression(index, values), -0.5) << "the failure is not reported";
    // 3 is out of range, so the call returns 0 and the level stays at 2.
    int wrong = 3;
    EXPECT_EQ(expsetquieteval(&wrong), 0);
    EXPECT_EQ(expgetquieteval(), 2);
    EXPECT_EQ(capture.err(), "Call to expsetquieteval requires flag value in range [0,2].\n");
}

// 0 to the power -1 has no finite value, and both evaluations put the same large finite number in
// its place. What setmonitorstatus changes is the status, from 1 to 0, and whether the message is
// printed.
TEST_F(ExpressionRegistry, PowerFailsOnlyInTheOutputEvaluation) {
    std::vector<const char*> names = {"x", "y"};
    int index = compile("x^y", names);
    const double values[] = {0, -1};
    double result = 0;
    kvntest::MessageCapture capture;
    EXPECT_EQ(expeval(&index, values, &result), 1);
    EXPECT_EQ(result, 1.7976931348623156e305);
    EXPECT_EQ(capture.err(), "");
    setmonitorstatus();
    EXPECT_EQ(expeval(&index, values, &result), 0);
    EXPECT_EQ(result, 1.7976931348623156e305);
    EXPECT_EQ(capture.err(), "\n\nExpression evaluation error : unable to raise 0.000000 to "
                             "power -1.000000\nExpression variables values :\n"
                             "x = 0.000000\ny = -1.000000\n");
}

// For x^3*y + 2^x at (2, 5) the slope in x is 3x^2*y + 2^x*ln 2 = 60 + 4 ln 2, and in y it is x^3
// = 8. The second derivatives are 3x^2 = 12 in x and y, 6xy + 2^x*(ln 2)^2 in x twice, and 0 in y
// twice.
TEST_F(ExpressionRegistry, DerivativesAreBuiltOnFirstUse) {
    std::vector<const char*> names = {"x", "y"};
    int index = compile("x^3*y+2^x", names);
    const double at[] = {2, 5};
    double result = 0;
    // Directions count from 1 in the order of the names, so with two variables 0 and 3 are refused
    // below.
    int dx = 1, dy = 2;
    EXPECT_EQ(expevald(&index, &dx, at, &result), 1);
    EXPECT_DOUBLE_EQ(result, 12 * 5 + 4 * std::log(2.0));
    EXPECT_EQ(expevald(&index, &dy, at, &result), 1);
    EXPECT_DOUBLE_EQ(result, 8);
    const int xy[] = {1, 2}, xx[] = {1, 1}, yy[] = {2, 2};
    EXPECT_EQ(expevald2(&index, xy, at, &result), 1);
    EXPECT_DOUBLE_EQ(result, 12);
    EXPECT_EQ(expevald2(&index, xx, at, &result), 1);
    EXPECT_DOUBLE_EQ(result, 6 * 2 * 5 + 4 * std::log(2.0) * std::log(2.0));
    EXPECT_EQ(expevald2(&index, yy, at, &result), 1);
    EXPECT_EQ(result, 0);

    kvntest::MessageCapture capture;
    int zero = 0, three = 3;
    // One bad direction is enough for a refusal, and the message names both.
    const int outside[] = {1, 3};
    EXPECT_EQ(expevald(&index, &zero, at, &result), 0);
    EXPECT_EQ(expevald(&index, &three, at, &result), 0);
    EXPECT_EQ(expevald2(&index, outside, at, &result), 0);
    EXPECT_EQ(capture.err(), "Call to expevald with invalid derivation index 0\n"
                             "Call to expevald with invalid derivation index 3\n"
                             "Call to expevald2 with invalid derivation indexes (1 and 3)\n");
}

TEST_F(ExpressionRegistry, CrossedDirectionsShareOneSecondDerivative) {
    // d2/dxdy of x*y*(x>y) is the comparison itself, whose branch the shared tree holds.
    std::vector<const char*> names = {"x", "y"};
    int index = compile("x*y*(x>y)", names);
    PhaseScript script;
    const int xy[] = {1, 2}, yx[] = {2, 1};
    double result = 0;
    // The comparison is true at (2, 1) and false at (0, 1), so the check at (0, 1) would give 0 if
    // the direction pair (2, 1) had a new tree of its own.
    const double above[] = {2, 1}, below[] = {0, 1};
    script.call(KVN_EVAL_INITIALISING, [&] { return expevald2(&index, xy, above, &result); });
    EXPECT_EQ(result, 1);
    script.call(KVN_EVAL_CHECK, [&] { return expevald2(&index, yx, below, &result); });
    EXPECT_EQ(result, 1) << "(2, 1) holds the branch chosen through (1, 2)";
    EXPECT_EQ(script.lastFlag(), KVN_DISCON);
}

TEST_F(ExpressionRegistry, NewTreesChooseTheirBranchesWhateverThePhase) {
    std::vector<const char*> x = {"x"};
    int index = compile("abs(x)", x);
    PhaseScript script;
    double result = 0;
    const double minusOne = -1, two = 2, minusTwo = -2;
    // Chooses the negative side of abs, so the expression computes -x until it is initialised
    // again.
    script.call(KVN_EVAL_INITIALISING, [&] { return expeval(&index, &minusOne, &result); });
    EXPECT_EQ(result, 1);
    // The slope is built in a normal evaluation: it takes the side of x = 2, not a default.
    int dx = 1;
    script.call(KVN_EVAL_NORMAL, [&] { return expevald(&index, &dx, &two, &result); });
    EXPECT_EQ(result, 1);
    // The true slope at -2 is -1; the 1 expected here belongs to the side held since x = 2.
    script.call(KVN_EVAL_NORMAL, [&] { return expevald(&index, &dx, &minusTwo, &result); });
    EXPECT_EQ(result, 1) << "then it holds that side";
    // The side chosen at -1 gives -(-2) = 2; had the slope's choice carried over to the
    // expression, the result would be -2.
    script.call(KVN_EVAL_NORMAL, [&] { return expeval(&index, &minusTwo, &result); });
    EXPECT_EQ(result, 2) << "the expression holds its own";

    // A one-shot compile and evaluation in a check raises nothing.
    int once = compile("x>1", x);
    EXPECT_EQ(script.call(KVN_EVAL_CHECK, [&] { return EvaluateExpression(once, &two); }), 1);
    // The flag still holds the phase of the call, so no discontinuity was signalled.
    EXPECT_EQ(script.lastFlag(), KVN_EVAL_CHECK);
    EXPECT_TRUE(script.raised().empty());
}

// The branch chosen at chosenAt no longer fits at movedTo. floor keeps 1 at 2.5. mod(4, 3) keeps
// the quotient 1, so at 7 it gives 7 - 1*3 = 4 until a new choice gives 7 - 2*3 = 1. max takes x
// on the tie at (1, 1) and stays at 1 while y is 1.5.
TEST_F(ExpressionRegistry, PhaseScriptsHoldReportAndChooseAfresh) {
    struct Case {
        const char* text;
        // Two values each, since the expressions are compiled with both x and y; texts without y
        // carry a 0 for it.
        std::vector<double> chosenAt, movedTo;
        double chosen, held, chosenAfresh;
    } cases[] = {
        {"x>1", {0, 0}, {2, 0}, 0, 0, 1},
        {"floor(x)", {1.5, 0}, {2.5, 0}, 1, 1, 2},
        {"max(x,y)", {1, 1}, {1, 1.5}, 1, 1, 1.5},
        {"mod(x,y)", {4, 3}, {7, 3}, 1, 4, 1},
    };
    std::vector<const char*> names = {"x", "y"};
    for (const auto& c : cases) {
        int index = compile(c.text, names);
        // A new script for each case, so the count of raised events starts from nothing.
        PhaseScript script(0.0, 0.5);
        auto evaluate = [&](int phase, const std::vector<double>& values) {
            return script.call(phase, [&] { return EvaluateExpression(index, values.data()); });
        };
        EXPECT_EQ(evaluate(KVN_EVAL_INITIALISING, c.chosenAt), c.chosen) << c.text;
        EXPECT_EQ(evaluate(KVN_EVAL_NORMAL, c.movedTo), c.held) << c.text;
        EXPECT_TRUE(script.raised().empty()) << c.text << ": nothing reported outside a check";
        // A perturbation holds the branch too and raises nothing, as the single event counted
        // after the check shows.
        EXPECT_EQ(evaluate(KVN_EVAL_PERTURBATION, c.movedTo), c.held) << c.text;
        EXPECT_EQ(evaluate(KVN_EVAL_CHECK, c.movedTo), c.held) << c.text;
        ASSERT_EQ(script.raised().size(), 1u) << c.text;
        EXPECT_EQ(script.raised()[0].flag, KVN_DISCON) << c.text;
        EXPECT_EQ(script.raised()[0].phase, KVN_EVAL_CHECK) << c.text;
        // Initialising again is what moves the branch; the check after it then has nothing to
        // report and the count stays at 1.
        EXPECT_EQ(evaluate(KVN_EVAL_INITIALISING, c.movedTo), c.chosenAfresh) << c.text;
        EXPECT_EQ(evaluate(KVN_EVAL_CHECK, c.movedTo), c.chosenAfresh) << c.text;
        EXPECT_EQ(script.raised().size(), 1u) << c.text << ": the new branch fits";
    }
}

TEST_F(ExpressionRegistry, DerivativeDirectionsReplaceTheTree) {
    std::vector<const char*> names = {"x", "y"};
    const int twice[] = {1, 1}, count = 2;
    // The index stands for the derivative, not for x^3*y: in the directions 1 and 1 that is 6xy,
    // so evaluating at (2, 5) gives 6*2*5 = 60 instead of 8*5 = 40.
    int index = expinitd("x^3*y", 2, names.data(), &count, twice);
    ASSERT_EQ(index, 0);
    const double at[] = {2, 5};
    EXPECT_DOUBLE_EQ(EvaluateExpression(index, at), 60);

    // The second direction is 3 with just two variables. The message counts the directions from 1,
    // so it calls this one 2.
    const int wrong[] = {2, 3};
    kvntest::MessageCapture capture;
    EXPECT_EQ(expinitd("x*y", 2, names.data(), &count, wrong), -1);
    EXPECT_EQ(capture.err(), "The derivation index 2 is 3 and is out of range [1,2]");
    EXPECT_EQ(compile("x", names), 1) << "the refused entry was released";
}

// Leaves two entries and a quiet level for runatend to clear. The level reads 0 afterwards, and
// the next compile starts again at index 0.
TEST_F(ExpressionRegistry, EndOfRunReleasesEverything) {
    std::vector<const char*> x = {"x"};
    compile("x", x);
    compile("x*2", x);
    int level = 2;
    expsetquieteval(&level);
    runatend(0);
    EXPECT_EQ(expgetquieteval(), 0);
    EXPECT_EQ(compile("x", x), 0);
    double value = 4;
    kvntest::MessageCapture capture;
    // Index 1 was x*2 before runatend, and the one compile since has taken 0, so 1 must now be
    // refused.
    int one = 1;
    EXPECT_EQ(expeval(&one, &value, &value), 0);
}

} // namespace
