// The BDF step of the iterative DAE solver: its statistics, the check evaluation after
// accepted steps, the restart counts and the stops at located discontinuities.
#include "daeproblem.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"

#include <cmath>
#include <vector>

using kvntest::runInChild;

namespace {

struct Stepper {
    int neq = 2;
    std::vector<double> y, yp;
    double rtol = 1e-8, atol = 1e-8, t = 0.0;
    int info[20] = {}, ipar[30] = {}, idid = 0, lrw = 0, liw = 0, nrt = 0, jroot = 0;
    int perOrder[5] = {};
    double rpar[4] = {}, smallest = 1e30, largest = -1e30, timeBefore = 0.0;
    std::vector<double> rwork, yBefore, ypBefore;
    std::vector<int> iwork;

    Stepper(std::vector<double> y0, std::vector<double> yp0)
        : y(std::move(y0)), yp(std::move(yp0)), rwork(40), yBefore(2), ypBefore(2), iwork(40) {
        initkrylovoptions(ipar, rpar, info, iwork.data(), rwork.data(), &lrw, &liw, neq);
        rwork.resize(static_cast<size_t>(lrw));
        iwork.resize(static_cast<size_t>(liw));
        int algebraic[2] = {0, 0};
        setkrylovwork(iwork.data(), rwork.data(), info, algebraic, neq, 0);
    }

    // As the integration driver: on after a step limit, afresh after a stop.
    int to(double tout) {
        do {
            DASKR(nullptr, &neq, &t, y.data(), yp.data(), &tout, info, &rtol, &atol, &idid,
                  rwork.data(), &lrw, iwork.data(), &liw, rpar, ipar,
                  reinterpret_cast<KrylovRoutine>(djacilu_),
                  reinterpret_cast<KrylovRoutine>(dpsolilu_), nullptr, &nrt, &jroot, &smallest,
                  &largest, perOrder, &timeBefore, yBefore.data(), ypBefore.data());
            info[0] = idid == 4 ? 0 : 1;
        } while (idid == -1);
        return idid;
    }
    int steps() const { return iwork[10]; }
};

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
    Stepper run({1.0, 1.0}, {-1.0, -3.0});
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
    Stepper run({1.0, 1.0}, {0.0, -1.0});
    run.info[14] = 0;
    EXPECT_EQ(run.to(1.0), 4);
    EXPECT_EQ(run.steps(), 1);
    EXPECT_GT(checks, 0) << "the bisection's evaluations are checks";
    EXPECT_GT(run.t, 0.0);
    EXPECT_LE(run.timeBefore, run.t);
}

TEST_F(BdfStep, SmoothTimeEventStopsLikeATimeEvent) {
    kvntest::bindDaeProblem(
        [](double t, const double* y, const double* yp, double* delta, int flag) {
            double at = 0.7;
            RegisterTimeSmoothDiscon(&at);
            decays(t, y, yp, delta, flag);
        });
    Stepper run({1.0, 1.0}, {-1.0, -3.0});
    int idid = 0;
    double tout = 0.0;
    while (idid != 4 && tout < 1.0) idid = run.to(tout += 0.25);
    ASSERT_EQ(idid, 4);
    EXPECT_EQ(run.t, std::nextafter(0.7, 1.0));
    EXPECT_EQ(run.timeBefore, 0.7);
    EXPECT_NEAR(run.yBefore[0], std::exp(-0.7), 1e-6);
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
        Stepper run({1.0, 1.0}, {-1.0, -3.0});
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
