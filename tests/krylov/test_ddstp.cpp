// The BDF step of the iterative DAE solver: its statistics, the order choice and the steps
// after failures, the check evaluation after accepted steps, the restart counts and the
// stops at located discontinuities.
#include "daeproblem.h"
#include "krylovsolver.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"

#include <cmath>
#include <utility>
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

// One step at constant step size h = 0.1 and order k of a single equation, after many such
// steps: psi(i) = i h, and a corrector that converges at once to the correction e. With
// constant coefficients the estimates are terk = |e|, terkm1 = |phi(k+1) + e|, terkm2 =
// |phi(k) + phi(k+1) + e| and terkp1 = |e - phi(k+2)| (weights 1), and err = |e| / (k + 1).
struct ConstantStep {
    static constexpr double kH = 0.1;
    int k;
    double h = kH, hold = kH, cj = 0.0, cjold = 0.0, s = 100.0, hmin = 1e-12, uround = 0x1p-52;
    double epli = 0.05, sqrtn = 1.0, rsqrtn = 1.0, epcon = 0.33, tdisc = 0.0, smallest = 1e30;
    double largest = -1e30, tout = 10.0, timeBefore = 0.0, x = 1.0;
    double y[1] = {1.0}, yp[1] = {0.0}, wt[1] = {1.0}, vt[1] = {1.0}, savr[1], delta[1], e[1];
    double yBefore[1], ypBefore[1], wm[4] = {}, rpar[4] = {};
    double phi[8] = {}, alpha[6], beta[6], gamma[6], psi[6], sigma[6];
    int jstart = 1, idid = 0, iphase = 1, jcalc = 1, jflg = 0, kold, ns, nonneg = 0, ntype = 1;
    int ipar[30] = {}, iwm[40] = {}, perOrder[5] = {}, frozen[1] = {0};

    // With the coefficients kept from the earlier steps (ns above k + 1) the order may also
    // rise; otherwise they are formed again and only the estimates below k count.
    ConstantStep(int order, bool coefficientsKept) : k(order), kold(order) {
        ns = coefficientsKept ? order + 2 : 0;
        iwm[kvn::daskr::kMaxOrder - 1] = 5;
        ipar[19] = KVN_EVAL_NORMAL;
        double g = 0.0;
        for (int i = 1; i <= 6; ++i) {
            psi[i - 1] = i * kH;
            alpha[i - 1] = 1.0 / i;
            beta[i - 1] = 1.0;
            sigma[i - 1] = 1.0 / i;
            gamma[i - 1] = g;
            g += 1.0 / (i * kH);
        }
    }
    double& column(int j) { return phi[j - 1]; }

    // The corrections of the attempts in turn, and the corrector's status for each (0 when
    // none is left); the last correction stays.
    static std::vector<double> corrections;
    static std::vector<int> statuses;
    static void corrector(double*, double*, double*, const int*, KrylovRoutine, KrylovRoutine,
                          double*, double*, int*, int*, double*, int*, double*, double*, double*,
                          double*, double* e, double*, int*, double*, double*, double*, double*,
                          double*, double*, double*, double*, double*, int*, int*, int*, int*, int*,
                          int* iernls, int*) {
        e[0] = corrections.front();
        if (corrections.size() > 1) corrections.erase(corrections.begin());
        *iernls = 0;
        if (!statuses.empty()) {
            *iernls = statuses.front();
            statuses.erase(statuses.begin());
        }
    }

    void take(std::vector<double> attempts, std::vector<int> status = {}) {
        corrections = std::move(attempts);
        statuses = std::move(status);
        int n = 1;
        ddstp_(&x, y, yp, &n, nullptr, nullptr, &h, wt, vt, &jstart, &idid, rpar, ipar, phi, savr,
               delta, e, wm, iwm, alpha, beta, gamma, psi, sigma, &cj, &cjold, &hold, &s, &hmin,
               &uround, &epli, &sqrtn, &rsqrtn, &epcon, &iphase, &jcalc, &jflg, &k, &kold, &ns,
               &nonneg, &ntype, corrector, &tdisc, &smallest, &largest, perOrder, &tout,
               &timeBefore, yBefore, ypBefore, frozen);
    }
};
std::vector<double> ConstantStep::corrections;
std::vector<int> ConstantStep::statuses;

TEST_F(BdfStep, OrderChoiceFromTheEstimatesBelowAndAboveTheOrder) {
    struct Case {
        const char* name;
        int order;
        bool kept;
        double below, top, above; // phi(k), phi(k+1), phi(k+2)
        int next;
    } cases[] = {
        // At order 2 the order drops when terkm1 <= terk / 2.
        {"order 2, terkm1 0.45 of terk", 2, false, 0.0, -0.55, 0.0, 1},
        {"order 2, terkm1 0.55 of terk", 2, false, 0.0, -0.45, 0.0, 2},
        // Above it when both terkm1 and terkm2 are at most terk.
        {"order 3, both below", 3, false, 0.0, -0.5, 0.0, 2},
        {"order 3, terkm2 above", 3, false, 1.0, -0.5, 0.0, 3},
        {"order 3, terkm1 above", 3, false, -1.0, 0.5, 0.0, 3},
        // After constant steps: up when terkp1 < terk and terkm1 is not the smallest, down
        // when terkm1 <= min(terk, terkp1).
        {"order 2, terkp1 below terk", 2, true, 0.0, 0.0, 0.5, 3},
        {"order 2, terkp1 above terk", 2, true, 0.0, 0.5, -0.5, 2},
        {"order 2, terkm1 smallest", 2, true, 0.0, -0.3, 0.2, 1},
    };
    kvntest::bindDaeProblem(decays);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConstantStep step(c.order, c.kept);
        step.column(1) = 1.0;
        step.column(2) = -0.5;
        if (c.order > 2) step.column(c.order) = c.below;
        step.column(c.order + 1) = c.top;
        step.column(c.order + 2) = c.above;
        step.take({1.0});
        ASSERT_EQ(step.idid, 1);
        EXPECT_EQ(step.iwm[kvn::daskr::kErrorTestFailures - 1], 0);
        EXPECT_EQ(step.k, c.next);
        EXPECT_EQ(step.perOrder[c.order - 1], 1);
        runatend(0);
    }
}

TEST_F(BdfStep, ErrorTestAtOneAndTheStepAfterIt) {
    // err = |e| / 3 at order 2: 3 passes, 3.03 fails and the attempt after it has
    // r = 0.9 (2 est + 0.0001)^(-1/3) with est = |e| / 3 (terkm1 = |e| keeps the order).
    kvntest::bindDaeProblem(decays);
    ConstantStep pass(2, false);
    pass.take({3.0});
    EXPECT_EQ(pass.idid, 1);
    EXPECT_EQ(pass.iwm[kvn::daskr::kErrorTestFailures - 1], 0);
    EXPECT_EQ(pass.hold, ConstantStep::kH);
    runatend(0);

    ConstantStep fail(2, false);
    fail.take({3.03, 0.3});
    EXPECT_EQ(fail.idid, 1);
    EXPECT_EQ(fail.iwm[kvn::daskr::kErrorTestFailures - 1], 1);
    EXPECT_EQ(fail.k, 2);
    const double r = 0.9 * std::pow(2.0 * 3.03 / 3.0 + 0.0001, -1.0 / 3.0);
    EXPECT_NEAR(fail.hold, r * ConstantStep::kH, 1e-12);
}

TEST_F(BdfStep, StepAfterRepeatedFailures) {
    // At order 3 with phi(3) = 1 and phi(4) = -5 a correction of 10 fails the error test
    // (err = 10 / 4) with terkm1 = 5 and terkm2 = 6 below terk = 10: the order drops to 2
    // and h is multiplied by r = 0.9 (2 est + 0.0001)^(-1/3), est = terkm1 / 3. Later
    // failures divide h by 4, from the third on at order 1; a corrector that fails to
    // converge divides it by 4 at the same order.
    kvntest::bindDaeProblem(decays);
    using kvn::daskr::kConvergenceFailures;
    using kvn::daskr::kErrorTestFailures;
    const double h = ConstantStep::kH, r = 0.9 * std::pow(2.0 * 5.0 / 3.0 + 0.0001, -1.0 / 3.0);
    struct Case {
        const char* name;
        std::vector<double> corrections;
        std::vector<int> statuses;
        int idid, errorTests, convergence;
        double h;  // the step accepted, or the step after the failure
        int order; // of the accepted step (0: none)
    } cases[] = {
        {"one error test", {10.0, 1e-3}, {}, 1, 1, 0, r * h, 2},
        {"two error tests", {10.0, 10.0, 1e-3}, {}, 1, 2, 0, r * h / 4.0, 0},
        {"three error tests", {10.0, 10.0, 10.0, 1e-3}, {}, 1, 3, 0, r * h / 16.0, 1},
        {"two convergence failures", {1e-3}, {1, 1}, 1, 0, 2, h / 16.0, 3},
        {"ten convergence failures",
         {1e-3},
         std::vector<int>(10, 1),
         -7,
         0,
         10,
         h / std::pow(4.0, 10),
         0},
        {"ten after two error tests",
         {10.0},
         {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         -7,
         2,
         10,
         r * h / std::pow(4.0, 11),
         0},
        {"ten after three error tests",
         {10.0},
         {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         -9,
         3,
         10,
         r * h / std::pow(4.0, 12),
         0},
        {"unrecoverable", {1e-3}, {-1}, -7, 0, 1, h, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConstantStep step(3, false);
        step.column(1) = 1.0;
        step.column(2) = -0.5;
        step.column(3) = 1.0;
        step.column(4) = -5.0;
        step.take(c.corrections, c.statuses);
        EXPECT_EQ(step.idid, c.idid);
        EXPECT_EQ(step.iwm[kErrorTestFailures - 1], c.errorTests);
        EXPECT_EQ(step.iwm[kConvergenceFailures - 1], c.convergence);
        if (c.idid == 1) {
            EXPECT_NEAR(step.hold, c.h, 1e-14);
            if (c.order > 0) {
                EXPECT_EQ(step.perOrder[c.order - 1], 1);
            }
        } else {
            EXPECT_NEAR(step.h, c.h, 1e-14 * h);
            EXPECT_EQ(step.x, 1.0) << "the step's start is restored";
        }
        runatend(0);
    }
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
