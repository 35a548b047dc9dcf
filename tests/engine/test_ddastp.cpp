// The rules of the DASSL-type BDF step, each on a problem whose steps can be worked out by
// hand: the error test, the step after error-test and corrector failures, the order choice
// after constant steps, the failure returns with their messages, and the warning for a
// discontinuity registered after a sample.
#include "daeproblem.h"
#include "dasslsolver.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"

#include <cmath>
#include <functional>
#include <string>

using kvntest::DasslSolver;
using kvntest::runInChild;

namespace {

class DasslStep : public kvntest::RuntimeTest {
  protected:
    void SetUp() override { setrunparams(0, 1e-6, 0, 0, 0, 0, 8, 0, 1.0, 0.0, 1e12, 1e30); }
};

// On 0 = g(t) - y' from y(0) = 0, y'(0) = g(0) = 0 the first step is backward Euler: its
// predictor is y = 0, its corrector gives y = h g(h), and with constant coefficients of
// order 1 the error estimate is err = |h g(h)| / (2 wt), wt = atol.
void quadrature(std::function<double(double)> g) {
    kvntest::bindDaeProblem([g](double t, const double*, const double* yp, double* delta, int) {
        delta[0] = g(t) - yp[0];
    });
}

TEST_F(DasslStep, ErrorTestRejectsAboveOneAndAcceptsBelow) {
    // g(t) = t: err = h^2 / (2 atol), exactly 1 at h = sqrt(2 atol).
    quadrature([](double t) { return t; });
    const double atol = 1e-6, critical = std::sqrt(2.0 * atol);
    for (double factor : {0.99, 1.01}) {
        SCOPED_TRACE(factor);
        const double h = factor * critical;
        const double err = h * h / (2.0 * atol);
        DasslSolver run({0.0}, {0.0}, {0}, atol, atol);
        run.stepByStep(h);
        ASSERT_EQ(run.call(1.0), 1);
        EXPECT_EQ(run.steps(), 1);
        if (err <= 1.0) {
            EXPECT_EQ(run.errorTestFailures(), 0);
            EXPECT_DOUBLE_EQ(run.lastStep(), h);
        } else {
            // Retried once with r = 0.9 (2 est + 0.0001)^(-1/2), est = err at order 1.
            EXPECT_EQ(run.errorTestFailures(), 1);
            EXPECT_NEAR(run.lastStep(), h * 0.9 / std::sqrt(2.0 * err + 0.0001), 1e-9 * h);
        }
        EXPECT_EQ(run.t, run.lastStep());
        runatend(0);
    }
}

TEST_F(DasslStep, RepeatedErrorTestFailuresCutTheStepByAQuarter) {
    // g jumps to 1 after t = 0: err = h / (2 atol) = 32 on the first try, whose ratio
    // 0.9 / sqrt(64) is raised to the floor 0.25; the second and third failures divide by 4,
    // and the fourth try, err = 0.5, passes.
    quadrature([](double t) { return t > 0.0 ? 1.0 : 0.0; });
    const double atol = 1e-6, h = 64.0 * atol;
    DasslSolver run({0.0}, {0.0}, {0}, atol, atol);
    run.stepByStep(h);
    ASSERT_EQ(run.call(1.0), 1);
    EXPECT_EQ(run.errorTestFailures(), 3);
    EXPECT_EQ(run.convergenceFailures(), 0);
    EXPECT_DOUBLE_EQ(run.lastStep(), h / 64.0);
}

TEST_F(DasslStep, ConvergenceFailureRetriesWithATenthOfTheStep) {
    // On 0 = -1 - y' backward Euler is exact. The first evaluation answers a residual that
    // is not a number; the step is retried at h/10, not at the published h/4.
    bool answered = false;
    kvntest::bindDaeProblem([&](double, const double*, const double* yp, double* delta, int) {
        delta[0] = (answered ? -1.0 : std::nan("")) - yp[0];
        answered = true;
    });
    DasslSolver run({1.0}, {-1.0}, {0}, 1e-6, 1e-6);
    run.stepByStep(0.1);
    // The failed attempt returns as an intermediate output at the same time; the next call
    // takes the step.
    ASSERT_EQ(run.call(1.0), 1);
    EXPECT_EQ(run.steps(), 0);
    EXPECT_EQ(run.t, 0.0);
    ASSERT_EQ(run.call(1.0), 1);
    EXPECT_EQ(run.steps(), 1);
    EXPECT_EQ(run.convergenceFailures(), 1);
    EXPECT_EQ(run.errorTestFailures(), 0);
    EXPECT_DOUBLE_EQ(run.lastStep(), 0.1 / 10.0);
}

TEST_F(DasslStep, OrderChoiceAfterConstantSteps) {
    // 0 = g(t) - y' at the constant step h (the first step and the largest), g = 0 until
    // step 6: the history is exactly zero, the order drops from 2 to 1 at step 2 on the tie
    // 0 <= 0 and stays at 1. Then g takes the given values at the ends of steps 6, 7, ...
    // At constant steps phi(j) is the backward difference of order j - 1 of y, sigma(i) =
    // 1 / i, y'(pred) = sum (1 + ... + 1/(j - 1)) phi(j) / h and cj = (1 + ... + 1/k) / h, so
    // that e = (g - y'(pred)) / cj and the scaled estimates are terk = |e|, terkm1 =
    // |phi(k+1) + e|, terkm2 = |phi(k) + phi(k+1) + e| and terkp1 = |e - phi(k+2)|, worked
    // below in units of h by exact fractions. The corrector converges to its own scale,
    // 1e-5 (|y| + 1) above tolerances of 1e-5, and the error weights are large enough for
    // every step to double the step size (which the largest step then cuts back): with
    // h = 1 the estimates are exact to six digits and no step is rejected or shortened.
    const double h = 1.0;
    struct Case {
        const char* name;
        std::vector<double> pulses; // g at the ends of steps 6, 7, ...
        int orderAfter;
    } cases[] = {
        // Order 1 after g = 1 at step 6: up when terkp1 = |c - 2| < terk / 2 = |c - 1| / 2.
        {"order 1, terkp1 0 of terk 1", {1.0, 2.0}, 2},
        {"order 1, terkp1 1.5 of terk 2.5", {1.0, 3.5}, 1},
        // Order 2 just after the rise: down when terkm1 <= terk / 2.
        {"order 2, terkm1 1/2 of terk 3/2", {1.0, 2.0, 1.25}, 1},
        {"order 2, terkm1 1/2 of terk 1/2", {1.0, 2.0, 2.75}, 2},
        // Order 2 after four constant steps: down when terkm1 <= min(terk, terkp1), here
        // 194/81 of 260/81 and 371/81, though above terk / 2; up when terkp1 < terk and
        // terkm1 is not the smallest: 7/81 of 118/81 with terkm1 184/81, and 115/81 of
        // 226/81 with terkm1 130/81 (terkm1 below terk, terkp1 above terk / 2).
        {"order 2, terkm1 smallest", {1.0, 2.0, 3.0, 3.5, 2.0, 6.0}, 1},
        {"order 2, terkp1 smallest", {1.0, 2.0, 3.0, 3.5, 2.0, -1.0}, 3},
        {"order 2, terkp1 smallest, terkm1 below terk", {1.0, 2.0, 4.0, -0.5, -1.0, 2.0}, 3},
        // Order 3 just after the rise: down when both terkm1 and terkm2 are at most terk:
        // 1965/1782 and 2083/1782 of 4561/1782 drop it, 111/891 and 2135/891 of 1187/891
        // keep it.
        {"order 3, both below terk", {1.0, 2.0, 3.0, 3.5, 2.0, -1.0, -1.25}, 2},
        {"order 3, terkm2 above terk", {1.0, 2.0, 3.0, 3.5, 2.0, -1.0, -3.5}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quadrature([&](double t) {
            const long n = std::lround(t / h) - 6;
            return n >= 0 && n < static_cast<long>(c.pulses.size()) ? c.pulses[n] : 0.0;
        });
        DasslSolver run({0.0}, {0.0}, {0}, 100.0, 100.0);
        run.stepByStep(h);
        run.info[6] = 1;
        run.rwork[1] = h;
        const int steps = 5 + static_cast<int>(c.pulses.size());
        for (int n = 1; n <= steps; ++n) {
            ASSERT_EQ(run.call(100.0), 1);
            ASSERT_EQ(run.lastStep(), h) << n;
            if (n == 5) {
                ASSERT_EQ(run.iwork[6], 1) << "order 1 on the zero history";
            }
        }
        EXPECT_EQ(run.steps(), steps);
        EXPECT_EQ(run.errorTestFailures(), 0);
        EXPECT_EQ(run.iwork[6], c.orderAfter) << "the order of the next step";
        runatend(0);
    }
}

struct FailureCase {
    const char* name;
    std::function<void()> run; // prints idid
    int idid;
    std::string message; // after the heading
};

TEST(DasslFailures, EachFailureReturnsItsCodeAndMessage) {
    const std::string badlyConditioned =
        "This means the equations being solved are badly conditioned.\n"
        "A system of differential algebraic equations is being solved\n"
        "and such systems do not always have a solution.\n"
        "Check the parameters of the submodels.\n"
        "If you have just added a new submodel, check the code.\n\n";
    const FailureCase cases[] = {
        {"step limit",
         [] {
             // The model moves the step count of the call on to one short of the limit, as
             // if 4,999,999 steps had gone before the first: the call ends after it.
             static DasslSolver* solver = nullptr;
             kvntest::bindDaeProblem(
                 [](double, const double*, const double* yp, double* delta, int) {
                     if (solver->steps() == 0) solver->iwork[10] = 4999999;
                     delta[0] = -1.0 - yp[0];
                 });
             DasslSolver run({1.0}, {-1.0}, {0}, 1e-6, 1e-6);
             solver = &run;
             run.info[7] = 1;
             run.rwork[2] = 0.1;
             run.call(1.0);
             std::printf("%d %d", run.idid, run.steps());
         },
         -1, "At t=0.1 500000 steps taken without reaching 1.\n\n"},
        {"too much accuracy",
         [] {
             kvntest::bindDaeProblem([](double, const double* y, const double* yp, double* delta,
                                        int) { delta[0] = -y[0] - yp[0]; });
             DasslSolver run({1.0}, {-1.0}, {0}, 1e-15, 1e-15);
             run.call(1.0);
             // Both tolerances scaled by r = |y/wt| 100 u, so that a retry can pass.
             double r = 100.0 * std::ldexp(1.0, -52) / 2e-15;
             std::printf("%d %s", run.idid,
                         std::fabs(run.rtol / (1e-15 * r) - 1.0) < 1e-12 ? "scaled" : "kept");
         },
         -2,
         "Too much accuracy requested for precision of machine.\n\n"
         "Try again with a increased tolerance.\n\n"},
        {"weight not positive",
         [] {
             // y' = -10 takes y from 1 to exactly 0 in a step of 0.1; with atol = 0 the next
             // weight is 0.
             kvntest::bindDaeProblem([](double, const double*, const double* yp, double* delta,
                                        int) { delta[0] = -10.0 - yp[0]; });
             DasslSolver run({1.0}, {-10.0}, {0}, 1e-6, 0.0);
             run.stepByStep(0.1);
             if (run.call(1.0) == 1) run.call(1.0);
             std::printf("%d", run.idid);
         },
         -3,
         "At t=0.1 an invalid number has been generated.\n"
         "This is usually the result of an invalid operation like a division by zero.\n\n"},
        {"error test below the smallest step",
         [] {
             // A jump of 1e3, err = 5e8 h: every try fails until h = 1e-3 / 4^6 is below
             // the smallest step, 4 u 1e9.
             quadrature([](double t) { return t > 0.0 ? 1e3 : 0.0; });
             DasslSolver run({0.0}, {0.0}, {0}, 1e-6, 1e-6);
             run.stepByStep(1e-3);
             run.call(1e9);
             std::printf("%d %d", run.idid, run.errorTestFailures());
         },
         -6,
         kvn::format("At t=0 and step size h=%g the error test has failed repeatedly.\n"
                     "You could try a continuation run with a increased tolerance.\n\n",
                     1e-3 * std::pow(0.25, 6))},
        {"singular matrix",
         [] {
             // A residual that depends on nothing: three singular matrices, h/4 each time.
             kvntest::bindDaeProblem(
                 [](double, const double*, const double*, double* delta, int) { delta[0] = 1.0; });
             DasslSolver run({0.0}, {0.0}, {0}, 1e-6, 1e-6);
             run.stepByStep(0.1);
             run.call(1.0);
             std::printf("%d", run.idid);
         },
         -8, "At t=0 and step size h=0.0015625 the Jacobian matrix is repeatedly singular\n"},
        {"step lost in the time",
         [] {
             // At t = 1e20 a step of 1 (and 1000 of them) no longer moves the time.
             kvntest::bindDaeProblem([](double, const double*, const double* yp, double* delta,
                                        int) { delta[0] = 1.0 - yp[0]; });
             DasslSolver run({0.0}, {1.0}, {0}, 1e-6, 1e-6);
             run.t = 1e20;
             run.stepByStep(1.0);
             run.call(2e20);
             std::printf("%d", run.idid);
         },
         -11, "At t=1e+20 and step size h=2 the step is\n unacceptable small.\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = runInChild([&] {
            setrunparams(0, 1e-6, 0, 0, 0, 0, 8, 0, 1.0, 0.0, 1e12, 1e30);
            c.run();
        });
        EXPECT_EQ(result.exitCode, kvntest::kBodyReturned);
        EXPECT_EQ(std::stoi(result.out), c.idid) << result.out;
        std::string expected = "\n\nError detected in DASSL\n\n" + c.message;
        if (c.idid == -8) expected += badlyConditioned;
        EXPECT_EQ(result.err, expected);
        if (c.idid == -2) {
            EXPECT_NE(result.out.find("scaled"), std::string::npos);
        }
        if (c.idid == -1) {
            EXPECT_EQ(result.out, "-1 5000000");
        }
    }
}

TEST_F(DasslStep, DiscontinuityRaisedOnlyAfterASampleIsReportedOnce) {
    // y = t; a hold takes y at samples every 0.37 and a comparator of the held value with
    // 0.3 changes only when the sample at 0.37 is taken: inside a step, after its check.
    double held = 0.0, next = 0.37;
    bool above = false;
    kvntest::bindDaeProblem(
        [&](double t, const double* y, const double* yp, double* delta, int flag) {
            if (!isfirstcall() && CheckSampleTime(&next)) {
                held = y[0];
                next = t + 0.37;
            }
            kvnSetFirstCall(0);
            bool now = held > 0.3;
            if (flag == KVN_EVAL_INITIALISING) above = now;
            int changed = now != above;
            RaiseDiscon(&changed);
            delta[0] = 1.0 - yp[0];
        });
    kvntest::MessageCapture messages;
    DasslSolver run({0.0}, {1.0}, {0}, 1e-6, 1e-6);
    // The check after the next step sees the new value: the integration stops there.
    ASSERT_EQ(run.call(2.0), 4);
    EXPECT_GT(run.t, 0.37);
    EXPECT_GT(held, 0.3);
    EXPECT_EQ(messages.err(), kvn::format("Be careful!\n"
                                          "A discontinuity has been registered too late.\n"
                                          "No discontinuities were registered in the step\n"
                                          "but one was registered after a sample was taken\n"
                                          "at time %g\n"
                                          "This message will only be printed once.\n",
                                          0.37));
}

} // namespace
