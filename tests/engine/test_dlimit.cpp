/*
 * Checks dlimit, which clamps a value between two bounds and keeps its branch in state: 1 at the
 * upper bound, 0 free, -1 at the lower. The initialising phase chooses the branch; later phases
 * hold it and only the check phase reports that it no longer fits.
 */
#include "kvntest.h"
#include "kvnutils.h"

namespace {

class Limiter : public kvntest::RuntimeTest {
  protected:
    void phase(int value) {
        int *phaseWord, *flagWord;
        GetDisconWordPtrs(&phaseWord, &flagWord);
        *phaseWord = value;
        *flagWord = value;
    }
};

TEST_F(Limiter, ChoosesItsBranchWhenFree) {
    phase(KVN_EVAL_INITIALISING);
    struct Case {
        double x, expected;
        int state;
    } cases[] = {{2.0, 1.0, 1}, {1.0, 1.0, 1}, {0.5, 0.5, 0}, {-1.0, -1.0, -1}, {-3.0, -1.0, -1}};
    for (const auto& c : cases) {
        double lower = -1.0, upper = 1.0;
        // No branch has the number 7, so a match proves that dlimit wrote the state.
        int state = 7;
        EXPECT_EQ(dlimit(&c.x, &lower, &upper, &state), c.expected) << c.x;
        EXPECT_EQ(state, c.state) << c.x;
    }
}

// With state 0 held, x = 2.0 passes through unclamped.
TEST_F(Limiter, HoldsItsBranchAndReportsChangesInTheCheck) {
    struct Case {
        int state;
        double x, expected;
        int reported;
    } cases[] = {
        {1, 0.5, 1.0, 1}, {1, 1.5, 1.0, 0}, {0, 2.0, 2.0, 1},   {0, -2.0, -2.0, 1},
        {0, 0.0, 0.0, 0}, {0, 1.0, 1.0, 1}, {-1, 0.0, -1.0, 1}, {-1, -5.0, -1.0, 0},
    };
    for (const auto& c : cases) {
        for (int p : {KVN_EVAL_NORMAL, KVN_EVAL_CHECK}) {
            phase(p);
            double lower = -1.0, upper = 1.0;
            int state = c.state;
            EXPECT_EQ(dlimit(&c.x, &lower, &upper, &state), c.expected);
            EXPECT_EQ(state, c.state) << "the state is never changed while held";
            int expectedFlag = (p == KVN_EVAL_CHECK && c.reported) ? KVN_DISCON : p;
            EXPECT_EQ(GetDisconFlag(), expectedFlag) << c.state << " " << c.x << " phase " << p;
        }
    }
}

} // namespace
