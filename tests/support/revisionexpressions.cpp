/*
 * Checks three things that depend on the revision of the run-time: the shape of compiled trees,
 * evaluation at a zero divisor, and what happens to registry indices after release. The caller
 * says which revision it expects, and a run-time that disagrees ends the checks before the first
 * expression is compiled.
 */
#include "revisionexpressions.h"

#include "expressiontree.h"
#include "kvnutils.h"
#include "messagecapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvntest {

void expectExpressionRulesOfRevision(bool earlier) {
    ASSERT_EQ(kvnEarlierRevision() != 0, earlier);
    const std::vector<std::string> x = {"x"};
    struct Shape {
        const char* text;
        const char* simplified;
        const char* asBuilt;
    } shapes[] = {{"x*1", "x", "(x*1)"}, {"0/x", "0", "(0/x)"}, {"2*3+x", "(6+x)", "((2*3)+x)"}};
    // Constant parts fold too: 2*3+x becomes (6+x) when simplified and keeps its product node
    // otherwise.
    for (const auto& c : shapes) {
        auto compiled = compile(c.text, x);
        ASSERT_NE(compiled.tree, nullptr) << c.text;
        EXPECT_EQ(showTree(compiled.tree.get(), x), earlier ? c.asBuilt : c.simplified) << c.text;
    }

    // A zero divisor is met only by a tree that was not simplified.
    const char* names[] = {"x"};
    const double zero = 0.0;
    const std::string divideByZero =
        "\n\nExpression evaluation error : attempt to divide by zero.\n"
        "Expression variables values :\nx = 0.000000\n";
    for (const char* text : {"0/x", "x/x"}) {
        int index = expinit(text, 1, names);
        ASSERT_GE(index, 0) << text;
        double result = 0.0;
        MessageCapture capture;
        if (earlier) {
            EXPECT_EQ(expeval(&index, &zero, &result), 0) << text;
            EXPECT_EQ(result, -1.7976931348623156e305) << text;
            EXPECT_EQ(capture.err(), divideByZero) << text;
        } else {
            // Simplifying has already turned 0/x into 0 and x/x into 1, so no division is left to
            // fail at x = 0.
            EXPECT_EQ(expeval(&index, &zero, &result), 1) << text;
            EXPECT_EQ(result, std::string(text) == "0/x" ? 0.0 : 1.0) << text;
            EXPECT_EQ(capture.err(), "") << text;
        }
        EXPECT_EQ(expfree(&index), 1);
    }

    // Released entries: the earlier revision never hands one out again.
    int first = expinit("x+1", 1, names);
    int second = expinit("x+2", 1, names);
    ASSERT_EQ(second, first + 1);
    EXPECT_EQ(expfree(&first), 1);
    int third = expinit("x+3", 1, names);
    // If first is 0 and second is 1, third is 0 when released entries are reused and 2 when they
    // are not.
    EXPECT_EQ(third, earlier ? second + 1 : first);
    double three = 3.0;
    EXPECT_EQ(EvaluateExpression(third, &three), 6.0);
    MessageCapture capture;
    // With reuse, first again names a live entry, the one held by third, so this release succeeds.
    EXPECT_EQ(expfree(&first), earlier ? 0 : 1) << "the released entry stays released";
}

} // namespace kvntest
