// The BDF step of the iterative DAE solver: its statistics, the check evaluation after
// accepted steps, the restart counts and the stops at located discontinuities.
#include "daeproblem.h"
#include "krylovsolver.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"

#include <cmath>
#include <vector>

using kvntest::runInChild;

namespace {

kvntest::KrylovSolver stepper(std::vector<double> y0, std::vector<double> yp0) {
    return kvntest::KrylovSolver(std::move(y0), std::move(yp0), {0, 0}, 1e-8, 1e-8);
}

class BdfStep : public kvntest::RuntimeTest {
  protected:
    void SetUp() override { setrunparams(0, 1e-6, 0, 0, 0, 0, 8, 0, 1.0, 0.0, 1e12, 1e30); }
    kvntest::MessageCapture messages;
};

void decays(double, const double* y, const double* yp, double* delta, int) {
    delta[0] = -y[0] - yp[0];
    delta[1] = -3.0 * y[1] - yp[1];
}

TEST_F(BdfStep, AcceptedStepsAreCountedPerOrderWithTheirSizes) {
    kvntest::bindDaeProblem(decays);
    auto run = stepper({1.0, 1.0}, {-1.0, -3.0});
    ASSERT_EQ(run.to(2.0), 3);
    int total = 0;
    for (int count : run.perOrder) total += count;
    EXPECT_EQ(total, run.steps());
    EXPECT_GT(run.perOrder[1] + run.perOrder[2] + run.perOrder[3], 0) << "the order rose";
    EXPECT_GT(run.smallest, 0.0);
    EXPECT_LT(run.smallest, run.largest);
    EXPECT_LE(run.largest, 2.0);
    EXPECT_NEAR(run.y[1], std::exp(-6.0), 1e-7);
}

TEST_F(BdfStep, FirstStepAfterARestartDecidesByItsCorrectorsFlag) {
    // Ordinary evaluations answer a discontinuity, check evaluations see none. The first
    // step has no check evaluation, yet what its last corrector evaluation left in the flag
    // word stops it. Without a preconditioner set-up nothing else writes the word.
    int checks = 0;
    kvntest::bindDaeProblem(
        [&](double t, const double* y, const double* yp, double* delta, int flag) {
            if (flag == KVN_EVAL_CHECK) ++checks;
            if (flag == KVN_EVAL_NORMAL && t > 0.0) {
                int *phase, *word;
                GetDisconWordPtrs(&phase, &word);
                *word = KVN_DISCON;
            }
            delta[0] = -y[0] + y[1] - yp[0];
            delta[1] = y[0] - 2.0 * y[1] - yp[1];
        });
    auto run = stepper({1.0, 1.0}, {0.0, -1.0});
    run.info[14] = 0;
    EXPECT_EQ(run.to(1.0), 4);
    EXPECT_EQ(run.steps(), 1);
    EXPECT_GT(checks, 0) << "the bisection's evaluations are checks";
    EXPECT_GT(run.t, 0.0);
    EXPECT_LE(run.timeBefore, run.t);
}

TEST(BdfStepEnd, TwentyConsecutiveRestartsEndTheRun) {
    // Every check evaluation answers a discontinuity, so each restart stops again on its
    // second step.
    auto result = runInChild([] {
        setrunparams(0, 1e-6, 0, 0, 0, 0, 8, 0, 1.0, 0.0, 1e12, 1e30);
        kvntest::bindDaeProblem(
            [](double t, const double* y, const double* yp, double* delta, int flag) {
                int changed = 1;
                RaiseDiscon(&changed);
                decays(t, y, yp, delta, flag);
            });
        auto run = stepper({1.0, 1.0}, {-1.0, -3.0});
        for (int stops = 0; stops < 100; ++stops) {
            if (run.to(10.0) != 4) return;
            std::printf("stop %d at %g\n", stops + 1, run.t);
        }
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find("stop 19 at "), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("stop 20 at "), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("\n\nThere have been 20 consecutive restarts.\n"), std::string::npos)
        << result.err;
}

} // namespace
