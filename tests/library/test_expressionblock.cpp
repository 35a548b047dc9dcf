// The expression blocks FX00 and FXY0: compiled at the check, evaluated at every call, and a
// failed evaluation handled by the evaluation-error level.
#include "endofrun.h"
#include "fx00.h"
#include "fxy0.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"

#include <string>

namespace {

using kvntest::runInChild;

class ExpressionBlocks : public kvntest::RuntimeTest {};

// The compiler and the evaluator print their own messages first.
void expectEndsWith(const std::string& text, const std::string& tail) {
    // Guards the substr below: with a shorter text the size difference would wrap round and substr
    // would throw. ASSERT_GE leaves this helper only, so the calling test goes on.
    ASSERT_GE(text.size(), tail.size()) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
}

// Each check runs once and its text and is slot then serve all the calls. The two blocks share
// instance number 1 and take turns in the loop, so mixing up their slots would show. fxy0_calc
// takes the second input first, then the output, then x: for x = 3 and second = 4 the result is 3
// - 8 + 12 = 7, while swapped inputs would give 10.
TEST_F(ExpressionBlocks, EvaluateTheirExpressionAtEveryCall) {
    const int instance = 1;
    std::string f = "3*x^2 - 1", g = "x - 2*y + x*y";
    char* tpf[1] = {f.data()};
    char* tpg[1] = {g.data()};
    int isf[1] = {-1}, isg[1] = {-1};
    fx00_check(&instance, tpf, isf);
    fxy0_check(&instance, tpg, isg);
    for (double x : {-2.0, 0.0, 0.5, 3.0}) {
        double y = 0.0;
        fx00_calc(&instance, &y, &x, tpf, isf);
        EXPECT_DOUBLE_EQ(y, 3 * x * x - 1) << x;
        for (double second : {-1.0, 4.0}) {
            double z = 0.0;
            fxy0_calc(&instance, &second, &z, &x, tpg, isg);
            EXPECT_DOUBLE_EQ(z, x - 2 * second + x * second) << x << ", " << second;
        }
    }
}

// The first two texts are sound but name one variable more than the block supplies; the third
// leaves a parenthesis open. Each check runs in a child because it is expected to end the process.
TEST_F(ExpressionBlocks, AnExpressionThatDoesNotCompileEndsTheRunAtTheCheck) {
    struct Case {
        bool twoInputs;
        const char* text;
        const char* type;
    } cases[] = {{false, "x + y", "FX00"}, {true, "x + y + z", "FXY0"}, {false, "2*(x", "FX00"}};
    for (const auto& c : cases) {
        auto result = runInChild([&] {
            const int instance = 2;
            std::string text = c.text;
            char* tp[1] = {text.data()};
            int is[1];
            if (c.twoInputs)
                fxy0_check(&instance, tp, is);
            else
                fx00_check(&instance, tp, is);
        });
        EXPECT_EQ(result.exitCode, 1) << c.text;
        const std::string tail = kvntest::endedAbnormally(
            std::string("Cannot interpret expression '") + c.text + "'\n\nFatal error in " +
            c.type + " instance 2.\nTerminating the program.\n");
        expectEndsWith(result.err, tail);
    }
}

TEST_F(ExpressionBlocks, AFailedEvaluationWarnsEndsOrIsSilentByTheLevel) {
    const std::string warning = "Please check expression '1/x'\n\nWarning in FX00 instance 3.\n";
    struct Case {
        int level;
        int exitCode;
        std::string tail; // what the block prints after the evaluator's own messages
    } cases[] = {
        {1, kvntest::kBodyReturned, warning},
        {0, 1,
         kvntest::endedAbnormally("Please check expression '1/x'\n\nFatal error in FX00 "
                                  "instance 3.\nTerminating the program.\n")},
        {2, kvntest::kBodyReturned, ""},
    };
    for (const auto& c : cases) {
        auto result = runInChild([&] {
            const int instance = 3;
            std::string text = "1/x";
            char* tp[1] = {text.data()};
            int is[1];
            fx00_check(&instance, tp, is);
            // Set after the check and inside the child, so that each case starts from the parent's
            // state. The zero x below is what makes 1/x fail.
            expsetquieteval(&c.level);
            double x = 0.0, y = 0.0;
            fx00_calc(&instance, &y, &x, tp, is);
        });
        EXPECT_EQ(result.exitCode, c.exitCode) << c.level;
        // Level 2 must silence the evaluator's own messages too, so the whole error text is
        // compared, not just its end.
        if (c.level == 2)
            EXPECT_EQ(result.err, "");
        else
            expectEndsWith(result.err, c.tail);
    }
    // FXY0 warns with its own line.
    const int instance = 5, level = 1;
    std::string text = "x/y";
    char* tp[1] = {text.data()};
    int is[1];
    fxy0_check(&instance, tp, is);
    expsetquieteval(&level);
    double x = 1.0, y = 0.0, z = 0.0;
    // Capturing starts after the check and the level change, so only the output of fxy0_calc is
    // examined. Level 1 lets the call return, hence no child is needed here.
    kvntest::MessageCapture capture;
    fxy0_calc(&instance, &y, &z, &x, tp, is);
    expectEndsWith(capture.err(), "Please check expression 'x/y'\n\nWarning in FXY0 instance 5.\n");
}

} // namespace
