// The binding through which the explicit integrators reach the model.
#include "kvntest.h"
#include "kvnutils.h"

namespace {

class ExplicitModel : public kvntest::RuntimeTest {};

// The bound functions get no context argument, so their counts live at file scope and carry over
// between tests, which is why fullCalls is set to 0 before it is checked below.
int fullCalls = 0, columnCalls = 0;

void equations(double* dy, double* y, double t, int* flag) {
    ++fullCalls;
    dy[0] = t * y[0];
    dy[1] = *flag;
}

// Writes entry c alone, and by another formula than equations, so the result tells which of the
// two ran.
void column(double* dy, double* y, double, int c) {
    ++columnCalls;
    dy[c] = -y[c];
}

TEST_F(ExplicitModel, EvaluationsReachTheBoundFunctions) {
    kvnBindExplicitModel(equations, column);
    EXPECT_EQ(kvnExplicitColumnBound(), 1);
    double y[] = {2.0, 3.0}, dy[] = {0.0, 0.0};
    int flag = 2;
    kvnExplicitEquations(dy, y, 4.0, &flag);
    EXPECT_EQ(dy[0], 8.0);
    EXPECT_EQ(dy[1], 2.0);
    // Only dy[1] may change here: dy[0] keeps the 8 = 4 * 2 of the full evaluation.
    kvnExplicitColumn(dy, y, 4.0, 1);
    EXPECT_EQ(dy[0], 8.0);
    EXPECT_EQ(dy[1], -3.0);
    EXPECT_EQ(columnCalls, 1);
}

TEST_F(ExplicitModel, ColumnWithoutColumnFunctionIsAFullOrdinaryEvaluation) {
    kvnBindExplicitModel(equations, nullptr);
    EXPECT_EQ(kvnExplicitColumnBound(), 0);
    double y[] = {2.0, 3.0}, dy[] = {0.0, 0.0};
    fullCalls = 0;
    kvnExplicitColumn(dy, y, 1.0, 0);
    EXPECT_EQ(fullCalls, 1);
    // equations copies its flag into dy[1], so this 1 shows that the fallback passes flag 1.
    EXPECT_EQ(dy[1], 1.0);
}

TEST_F(ExplicitModel, UseBeforeBindingEndsTheRun) {
    kvnBindExplicitModel(equations, column);
    runatend(0); // the end of a run forgets the binding
    // The call ends its process with code 1, so it has to run in a child.
    auto result = kvntest::runInChild([] {
        double y[] = {0.0}, dy[] = {0.0};
        int flag = 1;
        kvnExplicitEquations(dy, y, 0.0, &flag);
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("\n\nThe explicit model was used before the program bound it.\n", 0),
              0u);
}

} // namespace
