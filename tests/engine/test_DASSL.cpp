// The DASSL-type integrator against known solutions and published test problems.
#include "daeproblem.h"
#include "dasslsolver.h"
#include "engine/DASSL.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using kvntest::runInChild;

namespace {

// The problem that the next integration binds.
kvntest::DaeProblem problem;

struct Integration : kvntest::DasslSolver {
    Integration(std::vector<double> y0, std::vector<double> yp0, std::vector<int> alg,
                double relative, double absolute)
        : DasslSolver(std::move(y0), std::move(yp0), std::move(alg), relative, absolute) {
        kvntest::bindDaeProblem(problem);
    }
    int to(double tout) { return call(tout); }
    int residuals() const { return iwork[11]; }
};

class Dassl : public kvntest::RuntimeTest {
  protected:
    void SetUp() override { setrunparams(0, 1e-6, 0, 0, 0, 0, 8, 0, 1.0, 0.0, 1e12, 1e30); }
};

// x' = -x + z, 0 = z - sin t, x(0) = 0: x = (sin t - cos t + e^-t)/2.
double maximumErrorOfSineProblem(double tolerance) {
    problem = [](double t, const double* y, const double* yp, double* delta, int) {
        delta[0] = -y[0] + y[1] - yp[0];
        delta[1] = std::sin(t) - y[1];
    };
    Integration run({0.0, 0.0}, {0.0, 1.0}, {0, 1}, tolerance, tolerance);
    double worst = 0.0;
    for (int k = 1; k <= 100; ++k) {
        double tout = 0.1 * k;
        int idid = run.to(tout);
        EXPECT_EQ(idid, 3) << tout;
        EXPECT_EQ(run.t, tout);
        double exact = (std::sin(tout) - std::cos(tout) + std::exp(-tout)) / 2.0;
        worst = std::max(worst, std::fabs(run.y[0] - exact));
        EXPECT_NEAR(run.y[1], std::sin(tout), 1e3 * tolerance);
    }
    return worst;
}

TEST_F(Dassl, KnownSolutionErrorFallsWithTheTolerance) {
    double coarse = maximumErrorOfSineProblem(1e-6);
    double fine = maximumErrorOfSineProblem(1e-8);
    EXPECT_LT(coarse, 1e-4);
    EXPECT_LT(fine, 1e-6);
    EXPECT_LT(fine, coarse / 10.0);
}

void robertson(double, const double* y, const double* yp, double* delta, int) {
    delta[0] = -0.04 * y[0] + 1e4 * y[1] * y[2] - yp[0];
    delta[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1] - yp[1];
    delta[2] = 1.0 - y[0] - y[1] - y[2];
}

TEST_F(Dassl, RobertsonAgainstPublishedValues) {
    problem = robertson;
    Integration run({1.0, 0.0, 0.0}, {-0.04, 0.04, 0.0}, {0, 0, 1}, 1e-8, 1e-14);
    struct Reference {
        double t, y1, y2, y3, tolerance;
    } references[] = {
        {0.4, 0.9851721138, 3.386395e-5, 0.01479402, 1e-5},
        {40.0, 0.7158270687, 9.185535e-6, 0.2841637457, 1e-5},
        {1e11, 2.083340149701255e-08, 8.333360770334713e-14, 0.9999999791665050, 1e-3},
    };
    for (const auto& ref : references) {
        ASSERT_EQ(run.to(ref.t), 3) << ref.t;
        EXPECT_NEAR(run.y[0] / ref.y1, 1.0, ref.tolerance) << ref.t;
        EXPECT_NEAR(run.y[1] / ref.y2, 1.0, ref.tolerance) << ref.t;
        EXPECT_NEAR(run.y[2] / ref.y3, 1.0, ref.tolerance) << ref.t;
    }
    EXPECT_GT(run.bdf[4] + run.bdf[3], 0) << "high orders were used";
}

TEST_F(Dassl, SwitchEventIsLocatedToAFewUlps) {
    // x' = 1 from 0; a switch that changes when x passes 0.5.
    static int branch = 0;
    problem = [](double, const double* y, const double* yp, double* delta, int flag) {
        int above = y[0] > 0.5 ? 1 : 0;
        if (flag == KVN_EVAL_INITIALISING) branch = above;
        if (flag == KVN_EVAL_CHECK && above != branch) {
            int changed = 1;
            RaiseDiscon(&changed);
        }
        delta[0] = 1.0 - yp[0];
    };
    Integration run({0.0}, {1.0}, {0}, 1e-8, 1e-8);
    branch = 0;
    int idid = 0;
    for (double tout = 0.1; tout < 1.0 && idid != 4; tout += 0.1) idid = run.to(tout);
    ASSERT_EQ(idid, 4);
    EXPECT_LE(std::fabs(run.t - 0.5), 8 * DBL_EPSILON) << run.t;
    EXPECT_LE(run.stopTime, run.t);
    EXPECT_GE(run.stopTime, 0.5 - 8 * DBL_EPSILON);
    EXPECT_NEAR(run.yBefore[0], run.stopTime, 1e-12);
}

TEST_F(Dassl, TimeEventStopsAtTheDoubleJustAboveIt) {
    problem = [](double, const double* y, const double* yp, double* delta, int) {
        double at = 0.7;
        RegisterTimeDiscon(&at);
        delta[0] = -y[0] - yp[0];
    };
    Integration run({1.0}, {-1.0}, {0}, 1e-8, 1e-8);
    int idid = 0;
    double tout = 0.0;
    while (idid != 4 && tout < 1.0) idid = run.to(tout += 0.25);
    ASSERT_EQ(idid, 4);
    EXPECT_EQ(run.t, std::nextafter(0.7, 1.0));
    EXPECT_EQ(run.stopTime, 0.7);
    EXPECT_NEAR(run.yBefore[0], std::exp(-0.7), 1e-6);
}

TEST_F(Dassl, DiscontinuityBeyondToutIsReturnedByTheNextCall) {
    problem = [](double, const double*, const double* yp, double* delta, int) {
        double at = 0.45;
        RegisterTimeDiscon(&at);
        delta[0] = 1.0 - yp[0];
    };
    Integration run({0.0}, {1.0}, {0}, 1e-6, 1e-6);
    run.rwork[1] = 0.3; // a large step carries the integration past tout and the event
    run.info[6] = 1;
    int idid = run.to(0.4);
    while (idid == 3 && run.t < 0.4) idid = run.to(0.4);
    if (idid == 3) idid = run.to(0.6);
    ASSERT_EQ(idid, 4);
    EXPECT_EQ(run.t, std::nextafter(0.45, 1.0));
}

TEST_F(Dassl, ToutEqualToTReturnsAtOnce) {
    int evaluations = 0;
    problem = [&](double, const double*, const double* yp, double* delta, int) {
        ++evaluations;
        delta[0] = -yp[0];
    };
    Integration run({1.0}, {0.0}, {0}, 1e-6, 1e-6);
    EXPECT_EQ(run.to(0.0), 3);
    EXPECT_EQ(run.t, 0.0);
    EXPECT_EQ(evaluations, 0);
    run.info[0] = 0;
    run.t = 1.0;
    EXPECT_EQ(run.to(std::nextafter(1.0, 2.0)), 3); // closer than the smallest step
    EXPECT_EQ(evaluations, 0);
}

TEST_F(Dassl, SpanOfAFewHundredUnitsInTheLastPlaceIsReached) {
    // x' = -x from t = 1, as from a restart just short of an output time: a thousandth of
    // the span, the usual first step, would not move the time.
    problem = [](double, const double* y, const double* yp, double* delta, int) {
        delta[0] = -y[0] - yp[0];
    };
    Integration run({1.0}, {-1.0}, {0}, 1e-8, 1e-8);
    run.t = 1.0;
    const double span = 300.0 * DBL_EPSILON;
    ASSERT_EQ(run.to(1.0 + span), 3);
    EXPECT_EQ(run.t, 1.0 + span);
    EXPECT_NEAR(run.y[0], std::exp(-span), 1e-15);
    EXPECT_NEAR(run.yp[0], -std::exp(-span), 1e-12);
}

TEST_F(Dassl, FirstStepFromToutTheDerivativeNormTheLargestStepAndTstop) {
    // 0 = c - y' from y = 0, y' = c: backward Euler is exact, so the first step is taken
    // at the size chosen for it. With y = 0 the weights are atol = 1e-6 and |y'| = c / 1e-6.
    struct Case {
        const char* name;
        double c;
        std::function<void(Integration&)> option;
        double tout, firstStep;
        int idid;
    } cases[] = {
        {"0.001 |tout - t|", 1e-4, [](Integration&) {}, 1.0, 1e-3, 1},
        {"0.5 / |y'| when |y'| > 0.5 / h0", 1e-2, [](Integration&) {}, 1.0, 0.5 / 1e4, 1},
        {"cut to the largest step", 1e-4,
         [](Integration& r) {
             r.info[6] = 1;
             r.rwork[1] = 2e-4;
         },
         1.0, 2e-4, 1},
        {"given, cut to reach tstop", 1e-4,
         [](Integration& r) {
             r.info[7] = 1;
             r.rwork[2] = 1e-3;
             r.info[3] = 1;
             r.rwork[0] = 3e-4;
         },
         3e-4, 3e-4, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double rate = c.c;
        problem = [rate](double, const double*, const double* yp, double* delta, int) {
            delta[0] = rate - yp[0];
        };
        Integration run({0.0}, {rate}, {0}, 1e-6, 1e-6);
        run.info[2] = 1;
        c.option(run);
        EXPECT_EQ(run.to(c.tout), c.idid);
        EXPECT_EQ(run.steps(), 1);
        EXPECT_EQ(run.errorTestFailures(), 0);
        EXPECT_NEAR(run.lastStep(), c.firstStep, 1e-15 * c.firstStep);
        EXPECT_NEAR(run.y[0], rate * c.firstStep, 1e-15);
        runatend(0);
    }
}

TEST_F(Dassl, FirstStepIsNotSizedByTheRateOfAnAlgebraicVariable) {
    // x' = c, 0 = z - 4 at t = 182.24, as at a restart whose last step carried z's jump to
    // its consistent value in the slope of its interpolant: z' = -2e9 enters no equation.
    // The first step is 0.001 |tout - t| from x' alone; sized by z' it would be 0.5 / |y'|,
    // some 2e-14 s, below the four roundoffs of the time that a step may be, and the
    // integration would end there as unacceptably small.
    const double rate = 1e-4, t0 = 182.24, tout = 182.3;
    problem = [rate](double, const double* y, const double* yp, double* delta, int) {
        delta[0] = rate - yp[0];
        delta[1] = y[1] - 4.0;
    };
    Integration run({0.0, 4.0}, {rate, -2e9}, {0, 1}, 1e-5, 1e-5);
    run.t = t0;
    run.info[2] = 1;
    ASSERT_EQ(run.to(tout), 1);
    EXPECT_NEAR(run.lastStep(), 1e-3 * (tout - t0), 1e-12 * (tout - t0));
    EXPECT_EQ(run.errorTestFailures(), 0);
    EXPECT_NEAR(run.y[0], rate * run.lastStep(), 1e-15);
    EXPECT_DOUBLE_EQ(run.y[1], 4.0);
    run.info[2] = 0;
    EXPECT_EQ(run.to(tout), 3);
    EXPECT_EQ(run.t, tout);
}

struct InputErrorCase {
    const char* name;
    std::function<void(Integration&)> change;
    double tout;
    const char* message;
};

TEST_F(Dassl, InputErrors) {
    const InputErrorCase cases[] = {
        {"info element", [](Integration& r) { r.info[4] = 2; }, 1.0,
         "\n\nSome element of the info vector is 0\n\n"},
        {"neq", [](Integration& r) { r.neq = 0; }, 1.0, "\n\nIllegal value of neq 0\n\n"},
        {"maximum order",
         [](Integration& r) {
             r.info[8] = 1;
             r.iwork[2] = 6;
         },
         1.0, "\n\nIllegal value of maximum order 6\n\n"},
        {"lower bandwidth",
         [](Integration& r) {
             r.info[5] = 1;
             r.iwork[0] = 2;
         },
         1.0, "\n\nThe value of ml=2 should be between 0 and 2 inclusive\n\n"},
        {"upper bandwidth",
         [](Integration& r) {
             r.info[5] = 1;
             r.iwork[1] = -1;
         },
         1.0, "\n\nThe value of mj=-1 should be between 0 and 2 inclusive\n\n"},
        {"real storage", [](Integration& r) { r.lrw = 40; }, 1.0,
         "\n\nNot enough real storage space\n\n"},
        {"integer storage", [](Integration& r) { r.liw = 21; }, 1.0,
         "\n\nNot enough integer storage space\n\n"},
        {"hmax",
         [](Integration& r) {
             r.info[6] = 1;
             r.rwork[1] = -1.0;
         },
         1.0, "\n\nThe value of hmax (-1) is -ve\n\n"},
        {"rtol", [](Integration& r) { r.rtol = -1.0; }, 1.0, "Value of rtol -ve\n\n"},
        {"atol", [](Integration& r) { r.atol = -1.0; }, 1.0, "Value of atol -ve\n\n"},
        {"both zero",
         [](Integration& r) {
             r.rtol = 0.0;
             r.atol = 0.0;
         },
         1.0, "Values of rtol and atol zero\n\n"},
        {"tout before t", [](Integration&) {}, -1.0,
         "\n\nThe value of tout=-1 is less than t=0\n\n"},
        {"tout before t on a continuation", [](Integration& r) { r.to(0.5); }, 0.25,
         "\n\nThe value of tout=0.25 is less than t=0.5\n\n"},
        {"start flag", [](Integration& r) { r.info[0] = 2; }, 1.0,
         "\n\nSome element of the info vector is 0\n\n"},
        {"initial step",
         [](Integration& r) {
             r.info[7] = 1;
             r.rwork[2] = -0.1;
         },
         1.0, "\n\nThe value of info[7]=1 and ho=0\n\n"},
        {"tstop",
         [](Integration& r) {
             r.info[3] = 1;
             r.rwork[0] = -1.0;
         },
         1.0, "\n\nThe value of info[3]=1 and tstop=-1 is less than t=0\n\n"},
        {"zero weight",
         [](Integration& r) {
             r.atol = 0.0;
             r.y[0] = 0.0;
         },
         1.0, "\n\nSome value of the wt array is zero\n\n"},
    };
    problem = [](double, const double* y, const double* yp, double* delta, int) {
        delta[0] = -y[0] - yp[0];
        delta[1] = -yp[1];
    };
    for (const auto& c : cases) {
        auto result = runInChild([&] {
            Integration run({1.0, 1.0}, {-1.0, 0.0}, {0, 0}, 1e-6, 1e-6);
            c.change(run);
            int idid = run.to(c.tout);
            std::printf("%d %d", idid, run.info[0]);
        });
        EXPECT_EQ(result.out, "-33 -1") << c.name;
        EXPECT_EQ(result.err, c.message) << c.name;
    }
}

TEST_F(Dassl, RepeatedInputErrorAndCallAfterFailureEndTheRun) {
    problem = [](double, const double*, const double* yp, double* delta, int) {
        delta[0] = -yp[0];
    };
    auto result = runInChild([] {
        Integration run({1.0}, {0.0}, {0}, 0.0, 0.0);
        run.to(1.0);
        run.to(1.0);
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("Values of rtol and atol zero\n\n\n\nRepeated illegal input "
                              "values.\n"),
              std::string::npos)
        << result.err;

    result = runInChild([] {
        Integration run({1.0}, {0.0}, {0}, 1e-6, 1e-6);
        run.info[0] = -1;
        run.idid = -6;
        run.to(1.0);
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("\n\nError detected in DASSL\n\nThe last step terminated with "
                               "idid = -6\n\nRun terminating\n\n",
                               0),
              0u)
        << result.err;
}

TEST_F(Dassl, InvalidNumberIsAConvergenceFailureAndTheStepIsRetried) {
    // The model answers NaN once, at the first evaluation past t = 0.3.
    static bool answered = false;
    problem = [](double t, const double* y, const double* yp, double* delta, int) {
        bool invalid = !answered && t > 0.3;
        if (invalid) answered = true;
        delta[0] = (invalid ? std::nan("") : -y[0]) - yp[0];
    };
    answered = false;
    Integration run({1.0}, {-1.0}, {0}, 1e-7, 1e-7);
    ASSERT_EQ(run.to(1.0), 3);
    EXPECT_TRUE(answered);
    EXPECT_GE(run.iwork[14], 1) << "convergence failures";
    EXPECT_NEAR(run.y[0], std::exp(-1.0), 1e-5);
}

TEST_F(Dassl, AlgebraicComponentsTakeNoPartInTheErrorTest) {
    // 0 = z - g(t) with a g that no step size resolves; flagged algebraic it must not
    // reject steps.
    problem = [](double t, const double* y, const double* yp, double* delta, int) {
        delta[0] = -y[0] - yp[0];
        delta[1] = std::sin(1e4 * t) - y[1];
    };
    Integration run({1.0, 0.0}, {-1.0, 1e4}, {0, 1}, 1e-6, 1e-6);
    ASSERT_EQ(run.to(1.0), 3);
    EXPECT_NEAR(run.y[0], std::exp(-1.0), 1e-5);
    EXPECT_LT(run.iwork[10], 2000) << "steps";
}

TEST_F(Dassl, StepBelowFourRoundoffsOfTheTimeEndsTheIntegration) {
    // x' = -x; from t = 1 the corrector converges only with steps that t barely resolves,
    // as when panic reductions are asked for at every larger step. Such steps would move the
    // time by a unit in its last place or not at all, for ever.
    problem = [](double t, const double* y, const double* yp, double* delta, int flag) {
        if (flag == KVN_EVAL_NORMAL && GetStepStart() >= 1.0 && t - GetStepStart() > 2e-16)
            requestpanic();
        delta[0] = -y[0] - yp[0];
    };
    Integration run({1.0}, {-1.0}, {0}, 1e-8, 1e-8);
    ASSERT_EQ(run.to(1.0), 3);
    const int steps = run.iwork[10];
    kvntest::MessageCapture capture;
    EXPECT_EQ(run.to(2.0), -11);
    EXPECT_LT(run.iwork[10] - steps, 10);
    const double h = run.rwork[2];
    EXPECT_LT(std::fabs(h), 4.0 * dmacheps() * run.t);
    EXPECT_NE(run.t + 1000.0 * h, run.t) << "the time would still move";
    EXPECT_EQ(capture.err(), kvn::format("\n\nError detected in DASSL\n\nAt t=%g and step size "
                                         "h=%g the step is\n unacceptable small.\n\n",
                                         run.t, h));
}

TEST_F(Dassl, StepEndingWithinAHundredRoundoffsOfTstopReturnsThere) {
    // 0 = 1 - y' from t = 1000 with tstop = tout: the first step, of a given size, ends d
    // below tstop. Within 100 roundoffs of |tn| + |h| the call returns at tstop at once
    // (idid 2); beyond, a last step of d is cut to reach it, and tout with it (idid 3). A
    // tolerance of one roundoff would take a further step of a few units in the last place
    // of 1000, hardly above the smallest step the integrator accepts.
    problem = [](double, const double*, const double* yp, double* delta, int) {
        delta[0] = 1.0 - yp[0];
    };
    const double t0 = 1000.0, tstop = 1000.0 + 0x1p-10, uround = dmacheps();
    struct Case {
        double roundoffs;
        int steps, idid;
    } cases[] = {{3.0, 1, 2}, {90.0, 1, 2}, {110.0, 2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.roundoffs);
        Integration run({0.0}, {1.0}, {0}, 1e-6, 1e-6);
        run.t = t0;
        const double stepEnd = tstop - c.roundoffs * uround * tstop;
        run.info[7] = 1;
        run.rwork[2] = stepEnd - t0;
        run.info[3] = 1;
        run.rwork[0] = tstop;
        ASSERT_EQ(run.to(tstop), c.idid);
        EXPECT_EQ(run.t, tstop);
        EXPECT_EQ(run.steps(), c.steps);
        EXPECT_NEAR(run.y[0], tstop - t0, 1e-12);
        if (c.steps == 1) {
            const double tn = run.rwork[3];
            EXPECT_EQ(tn, stepEnd);
            EXPECT_LE(tstop - tn, 100.0 * uround * (std::fabs(tn) + std::fabs(run.nextStep())));
        }
        runatend(0);
    }
}

// F = (y1, 2 y2): the iteration matrix is diag(1, 2) exactly when each column is divided by
// the increment that the state actually moved by, (y + del) - y, not by the one asked for.
// Both states are thirds, whose increments do not fit their last place; the second one's
// increment follows h y', negative.
TEST_F(Dassl, IterationMatrixDividesEachColumnByItsIncrementAsRounded) {
    problem = [](double, const double* y, const double*, double* delta, int) {
        delta[0] = y[0];
        delta[1] = 2.0 * y[1];
    };
    kvntest::bindDaeProblem(problem);
    int neq = 2, ier = -1;
    double y[2] = {1.0 / 3.0, 2.0 / 3.0}, yp[2] = {0.0, -3.3e3};
    const double h = 1e-3, cj = 1.0 / h, uround = 0x1p-52;
    double wt[2] = {1e-8, 1e-8}, base[2] = {y[0], 2.0 * y[1]}, work[2] = {};
    const double asked[2] = {std::sqrt(uround) * y[0], -std::sqrt(uround) * std::fabs(h * yp[1])};
    for (int i = 0; i < 2; ++i) ASSERT_NE((y[i] + asked[i]) - y[i], asked[i]) << i;
    std::vector<int> iwork(40, 0);
    iwork[3] = 2;
    SparseMatrix* matrix = GetSparseMatrixPtr(2, 2, 0);
    ddajac(matrix, &neq, 0.0, y, yp, base, cj, h, &ier, wt, work, nullptr, iwork.data(), uround);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(y[0], 1.0 / 3.0);
    EXPECT_EQ(y[1], 2.0 / 3.0);
    EXPECT_EQ(yp[1], -3.3e3);
    double b[2] = {3.0, 6.0};
    ddaslv(matrix, &neq, b, iwork.data(), nullptr);
    FreeSparseMatrix(matrix);
    EXPECT_EQ(b[0], 3.0);
    EXPECT_EQ(b[1], 3.0);
}

TEST_F(Dassl, ControlledStepCountsNameTheLargestErrorTimesWeight) {
    // y1 = 1e4 e^-t and y2 = e^-10t: y2 has the larger error relative to its weight, y1 the
    // larger error times its weight in every step.
    static double vars[2], states[2], derivatives[2], residuals[2];
    KvnModelArrays arrays{};
    arrays.nstates = 2;
    arrays.nexplicit = 2;
    arrays.nvars = 2;
    arrays.vars = vars;
    arrays.states = states;
    arrays.derivatives = derivatives;
    arrays.residuals = residuals;
    kvnBindModelArrays(&arrays);
    problem = [](double, const double* y, const double* yp, double* delta, int) {
        delta[0] = -y[0] - yp[0];
        delta[1] = -10.0 * y[1] - yp[1];
    };
    Integration run({1e4, 1.0}, {-1e4, -10.0}, {0, 0}, 1e-6, 1e-12);
    ASSERT_EQ(run.to(1.0), 3);
    auto counts = runInChild([] { printerrcounts(); });
    EXPECT_NE(counts.out.find("State  1 controlled step "), std::string::npos) << counts.out;
    EXPECT_NE(counts.out.find("State  2 controlled step     0 times\n"), std::string::npos)
        << counts.out;
    EXPECT_EQ(counts.out.find("State  1 controlled step     0 times\n"), std::string::npos)
        << counts.out;
}

TEST_F(Dassl, SampleInTheLastStepIsCheckedAtTheEndOfTheStepPastTheFinalTime) {
    // x' = 1 with a sample at 0.9 and a final time of 1: the step that takes the run past
    // the final time ends with its check evaluation at its own end.
    setrunparams(0, 1e-6, 0, 0, 0, 0, 8, 0, 1.0, 0.0, 1.0, 1e30);
    static double nextSample = 0.9;
    static std::vector<double> sampled, checked;
    problem = [](double t, const double*, const double* yp, double* delta, int flag) {
        if (CheckSampleTime(&nextSample) && InSample()) {
            sampled.push_back(t);
            nextSample += 10.0;
        }
        if (flag == KVN_EVAL_CHECK) checked.push_back(t);
        delta[0] = 1.0 - yp[0];
    };
    nextSample = 0.9;
    sampled.clear();
    checked.clear();
    kvnSetFirstCall(0);
    Integration run({0.0}, {1.0}, {0}, 1e-6, 1e-6);
    ASSERT_EQ(run.to(1.0), 3);
    const double stepEnd = run.rwork[3];
    ASSERT_GT(stepEnd, 1.0) << "the last step passes the final time";
    ASSERT_EQ(sampled.size(), 1u);
    EXPECT_EQ(sampled[0], 0.9);
    ASSERT_FALSE(checked.empty());
    EXPECT_EQ(checked.back(), stepEnd);
    EXPECT_NEAR(run.y[0], 1.0, 1e-9);
}

TEST(DasslNorms, WeightedNormsAndLargestError) {
    int n = 3;
    double v[3] = {1.0, 2.0, 2.0}, w[3] = {1.0, 1.0, 2.0};
    EXPECT_DOUBLE_EQ(ddanrm(&n, v, w), std::sqrt(6.0 / 3.0));
    int flags[3] = {0, 1, 0};
    EXPECT_DOUBLE_EQ(ddanrm_diff(&n, v, w, flags), std::sqrt(2.0 / 2.0));
    int all[3] = {1, 1, 1};
    EXPECT_EQ(ddanrm_diff(&n, v, w, all), 0.0);
    int index = 0;
    LargestErrorIndex(&n, v, w, &index);
    EXPECT_EQ(index, 3);
    double ties[3] = {2.0, 2.0, 0.0}, ones[3] = {1.0, 1.0, 1.0};
    LargestErrorIndex(&n, ties, ones, &index);
    EXPECT_EQ(index, 1);
    double zeros[3] = {0, 0, 0};
    LargestErrorIndex(&n, zeros, ones, &index);
    EXPECT_EQ(index, 1);
    double rtol = 0.1, atol = 0.01, wt[3];
    ddawts(&n, &rtol, &atol, v, wt);
    EXPECT_DOUBLE_EQ(wt[1], 0.21);
}

} // namespace
