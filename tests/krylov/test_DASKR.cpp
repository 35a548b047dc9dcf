// The iterative DAE solver's driver against known solutions and published test problems,
// with the run-time's options and with the other options of the solver, its input checks and
// error returns.
#include "daeproblem.h"
#include "krylovsolver.h"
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

using Solver = kvntest::KrylovSolver;

// Runs the DASKR integrator on small problems with known answers. A test binds a residual routine,
// builds a solver from y, y', the flags of the algebraic components and the tolerances, changes
// entries of the option and work arrays, and then asks for output times. The binding is shared, so
// it must be in place before the call that uses it. Return codes tell how a call ended: 3 for the
// output time reached, 4 for a discontinuity or finished initial values, 5 for a root and negative
// values for failures. The messages are captured and compared too.
class Daskr : public kvntest::RuntimeTest {
  protected:
    void SetUp() override { setrunparams(0, 1e-6, 0, 0, 0, 0, 8, 0, 1.0, 0.0, 1e12, 1e30); }
    kvntest::MessageCapture messages;
};

// x' = -x + z, 0 = z - sin t, x(0) = 0: x = (sin t - cos t + e^-t)/2.
double worstErrorOfSineProblem(double tolerance, const std::function<void(Solver&)>& options) {
    kvntest::bindDaeProblem([](double t, const double* y, const double* yp, double* delta, int) {
        delta[0] = -y[0] + y[1] - yp[0];
        delta[1] = std::sin(t) - y[1];
    });
    // The start is consistent: z = sin 0 = 0, its slope is cos 0 = 1, and x' = -0 + 0 = 0. The
    // flag 1 marks z as algebraic.
    Solver run({0.0, 0.0}, {0.0, 1.0}, {0, 1}, tolerance, tolerance);
    options(run);
    double worst = 0.0;
    for (int k = 1; k <= 40; ++k) {
        double tout = 0.25 * k;
        EXPECT_EQ(run.to(tout), 3) << tout;
        // Output times must be met exactly, not merely to rounding.
        EXPECT_EQ(run.t, tout);
        double exact = (std::sin(tout) - std::cos(tout) + std::exp(-tout)) / 2.0;
        worst = std::max(worst, std::fabs(run.y[0] - exact));
    }
    return worst;
}

TEST_F(Daskr, KnownSolutionErrorFallsWithTheToleranceForEveryMethod) {
    struct Method {
        const char* name;
        // The empty entry keeps the solver as it is built, which is the Krylov method.
        std::function<void(Solver&)> options;
    } methods[] = {
        {"Krylov", [](Solver&) {}},
        {"direct dense", [](Solver& s) { s.useDirect(); }},
        {"direct banded", [](Solver& s) { s.useDirect(1, 1); }},
        {"Krylov with default parameters", [](Solver& s) { s.info[12] = 0; }},
    };
    for (const auto& m : methods) {
        double coarse = worstErrorOfSineProblem(1e-6, m.options);
        double fine = worstErrorOfSineProblem(1e-8, m.options);
        EXPECT_LT(coarse, 1e-4) << m.name;
        EXPECT_LT(fine, 1e-6) << m.name;
        // The tolerance falls by a factor of 100; asking for a factor of 10 in the error leaves
        // room for changes in step size and order.
        EXPECT_LT(fine, coarse / 10.0) << m.name;
    }
}

// The user matrix of the direct method for the sine problem: dense and in band storage.
void sineMatrix(double*, double*, double*, double* pd, double* cj, double*, int*) {
    // The iteration matrix is the derivative by y plus cj times the derivative by y'. The first
    // residual holds -y[0] and -yp[0], which gives -1 - cj. Storage goes by columns, so pd[2] is
    // row 0 of column 1.
    pd[0] = -1.0 - *cj;
    pd[1] = 0.0;
    pd[2] = 1.0;
    pd[3] = -1.0;
}
void sineBandMatrix(double*, double*, double*, double* pd, double* cj, double*, int*) {
    // ml = mu = 1: column j holds rows j-1, j, j+1 at rows 2, 3, 4 of 4 (the first for fill).
    pd[2] = -1.0 - *cj;
    pd[3] = 0.0;
    // Column 1 starts at pd[4]: the entry above the diagonal is pd[4 + 1] and the diagonal itself
    // pd[4 + 2].
    pd[5] = 1.0;
    pd[6] = -1.0;
}

TEST_F(Daskr, DirectMethodWithAUserMatrix) {
    for (bool banded : {false, true}) {
        auto options = [banded](Solver& s) {
            // A lower bandwidth of -1 selects dense storage.
            s.useDirect(banded ? 1 : -1, 1);
            // Tells the solver to call the given matrix routine instead of forming differences of
            // the residual.
            s.info[4] = 1;
            KrylovMatrixRoutine matrix = banded ? sineBandMatrix : sineMatrix;
            // One slot holds either the Krylov or the matrix routine, whose signatures differ,
            // hence the cast.
            s.jac = reinterpret_cast<KrylovRoutine>(matrix);
        };
        EXPECT_LT(worstErrorOfSineProblem(1e-8, options), 1e-6) << banded;
    }
}

void robertson(double, const double* y, const double* yp, double* delta, int) {
    delta[0] = -0.04 * y[0] + 1e4 * y[1] * y[2] - yp[0];
    delta[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1] - yp[1];
    // The third equation is the conserved sum, with no derivative in it, so the third component is
    // flagged as algebraic.
    delta[2] = 1.0 - y[0] - y[1] - y[2];
}

struct Reference {
    double t, y1, y2, y3, tolerance;
};

void expectNear(const Solver& run, const Reference& ref, const char* method) {
    // Ratios make the tolerance relative; an absolute one would say nothing about y2, which is
    // near 1e-5 at first and near 1e-13 at the end.
    EXPECT_NEAR(run.y[0] / ref.y1, 1.0, ref.tolerance) << method << " " << ref.t;
    EXPECT_NEAR(run.y[1] / ref.y2, 1.0, ref.tolerance) << method << " " << ref.t;
    EXPECT_NEAR(run.y[2] / ref.y3, 1.0, ref.tolerance) << method << " " << ref.t;
}

TEST_F(Daskr, RobertsonAgainstPublishedValues) {
    const Reference references[] = {
        {0.4, 0.9851721138, 3.386395e-5, 0.01479402, 1e-5},
        {40.0, 0.7158270687, 9.185535e-6, 0.2841637457, 1e-5},
        {1e11, 2.083340149701255e-08, 8.333360770334713e-14, 0.9999999791665050, 1e-3},
    };
    kvntest::bindDaeProblem(robertson);
    Solver krylov({1.0, 0.0, 0.0}, {-0.04, 0.04, 0.0}, {0, 0, 1}, 1e-8, 1e-14);
    // The absolute tolerance must lie below the smallest value of interest: y2 falls to about
    // 8e-14 at t = 1e11.
    Solver direct({1.0, 0.0, 0.0}, {-0.04, 0.04, 0.0}, {0, 0, 1}, 1e-8, 1e-14);
    direct.useDirect();
    for (const auto& ref : references) {
        ASSERT_EQ(direct.to(ref.t), 3) << ref.t;
        expectNear(direct, ref, "direct");
    }
    EXPECT_GT(direct.perOrder[4] + direct.perOrder[3], 0) << "high orders were used";
    // The incomplete factors of the run-time's preconditioner drop the coupling that the
    // late, nearly singular phase of the problem depends on; the early values are its test.
    for (const auto& ref : {references[0], references[1]}) {
        ASSERT_EQ(krylov.to(ref.t), 3) << ref.t;
        expectNear(krylov, ref, "Krylov");
    }
}

TEST_F(Daskr, RunTimeOptionsGiveExactLengthsThatTheChecksAccept) {
    kvntest::bindDaeProblem([](double, const double* y, const double* yp, double* delta, int) {
        for (int i = 0; i < 4; ++i) delta[i] = -y[i] - yp[i];
    });
    int info[20], ipar[30] = {}, lrw = 0, liw = 0;
    double rpar[4] = {};
    std::vector<int> iwork(40);
    std::vector<double> rwork(40);
    initkrylovoptions(ipar, rpar, info, iwork.data(), rwork.data(), &lrw, &liw, 4);
    // LENWP = 2*16 + 16 + 4 + 4, LENIWP = 12 + 1 + 48 + 32 + 8 + 8.
    EXPECT_EQ(iwork[26], 56);
    EXPECT_EQ(iwork[27], 109);
    // For four equations this comes to 60 + 40 + 28 + 28 + 1 + 56 + 4 = 217 reals, and the next
    // line to 40 + 109 + 4 = 153 integers.
    EXPECT_EQ(lrw, 60 + 40 + 7 * 4 + 7 * 4 + 1 + 56 + 4);
    EXPECT_EQ(liw, 40 + 109 + 4);
    const int expectedInfo[20] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0};
    // The arrays count from 0, while the failure texts use the solver's numbering from 1.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(info[i], expectedInfo[i]) << "info(" << i + 1 << ")";
    const int expectedIpar[11] = {3, 3, 4, 4, 2, 3, 1, 1, 1, 0, 1};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(ipar[i], expectedIpar[i]) << "ipar(" << i + 1 << ")";
    EXPECT_EQ(rpar[0], 0.005);
    EXPECT_EQ(rpar[1], 0.05);

    struct Case {
        std::vector<int> algebraic;
        int nexplicit;
        std::vector<int> id;
    } cases[] = {{{0, 0, 1, 1}, 2, {1, 1, -1, -1}},
                 {{0, 0, 0, 0}, 2, {1, 1, 1, 1}},
                 {{1, 0, 1, 0}, 1, {1, 1, -1, 1}}};
    // The first nexplicit components count as differential whatever their flag; the rest get -1
    // when algebraic. With {1, 0, 1, 0} and one explicit component, entry 0 becomes 1 despite its
    // flag and only entry 2 becomes -1.
    for (const auto& c : cases) {
        Solver run({1, 1, 1, 1}, {-1, -1, -1, -1}, {0, 0, 0, 0}, 1e-6, 1e-6);
        setkrylovwork(run.iwork.data(), run.rwork.data(), run.info, c.algebraic.data(), 4,
                      c.nexplicit);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(run.iwork[40 + i], c.id[i]);
        EXPECT_EQ(run.to(1.0), 3);
    }
    for (int shorter : {0, 1}) {
        // One entry fewer in either array is refused, so the lengths are exact minima. The solver
        // reports this before it integrates.
        Solver run({1, 1, 1, 1}, {-1, -1, -1, -1}, {0, 0, 0, 0}, 1e-6, 1e-6);
        (shorter ? run.liw : run.lrw) -= 1;
        EXPECT_EQ(run.to(1.0), -33);
        EXPECT_EQ(messages.takeErr(), shorter ? "\n\nNot enough integer storage space\n\n"
                                              : "\n\nNot enough real storage space\n\n");
    }
}

// One bad input: the change is made to a valid solver, which is then called once with tout. The
// message may hold a %g that is filled in after the call.
struct InputErrorCase {
    const char* name;
    std::function<void(Solver&)> change;
    double tout;
    const char* message;
};

void constant(double, const double* y, const double* yp, double* delta, int) {
    // The first component keeps its start value of 1, so the root function below is zero at the
    // start and stays zero, which is what the case with two close roots needs.
    delta[0] = -yp[0];
    delta[1] = -y[1] - yp[1];
}

void rootAtOne(const int*, const double*, const double* y, const double*, const int*, double* r,
               double*, int*) {
    r[0] = y[0] - 1.0;
}

TEST_F(Daskr, InputErrorsGiveTheirMessageAndMinus33) {
    const InputErrorCase cases[] = {
        {"info element", [](Solver& s) { s.info[1] = 2; }, 1.0,
         "\n\nSome element of the info vector is 0\n\n"},
        {"info(10)", [](Solver& s) { s.info[9] = 4; }, 1.0,
         "\n\nSome element of the info vector is 0\n\n"},
        {"info(1)", [](Solver& s) { s.info[0] = 2; }, 1.0,
         "\n\nSome element of the info vector is 0\n\n"},
        {"neq", [](Solver& s) { s.neq = 0; }, 1.0, "\n\nIllegal value of neq 0\n\n"},
        {"maximum order",
         [](Solver& s) {
             // The order limit in iwork[2] is read only with this option on. The formulas go up to
             // order 5, so 6 is refused.
             s.info[8] = 1;
             s.iwork[2] = 6;
         },
         1.0, "\n\nIllegal value of maximum order 6\n\n"},
        {"Krylov dimension", [](Solver& s) { s.iwork[23] = 3; }, 1.0,
         "\n\nIllegal max. number (=3) of iteration in the Krylov subspace iteration "
         "method.\n\n\n\nThis value should be between 1 and 2 inclusive\n\n"},
        {"orthogonalised vectors", [](Solver& s) { s.iwork[24] = 0; }, 1.0,
         "\n\nIllegal number of vectors for orthogonalization (=0) in the Krylov subspace "
         "iteration method.\n\n\n\nThis value should be between 1 and 2 inclusive\n\n"},
        {"restarts", [](Solver& s) { s.iwork[25] = -1; }, 1.0,
         "\n\nIllegal maximum number of restarts for the Krylov subspace iteration "
         "method.\n\n\n\nThis value should be nonnegative.\n\n"},
        {"convergence constant", [](Solver& s) { s.rwork[9] = 1.0; }, 1.0,
         "\n\nIllegal convergence test constant (=1) for the Krylov subspace iteration "
         "method.\n\n\n\nThis value should be between 0 and 1 inclusive.\n\n"},
        {"initial-condition controls",
         [](Solver& s) {
             // The controls from iwork[31] on are looked at only when initial values are to be
             // computed and this second option says that the caller supplies them.
             s.info[10] = 1;
             s.info[16] = 1;
             s.iwork[31] = 0;
         },
         1.0, "\n\nOne of the input for info[17]=1 is illegal.\n\n"},
        {"lower bandwidth", [](Solver& s) { s.useDirect(2, 0); }, 1.0,
         "\n\nThe value of ml=2 should be between 0 and 2 inclusive\n\n"},
        {"upper bandwidth", [](Solver& s) { s.useDirect(0, -1); }, 1.0,
         "\n\nThe value of mj=-1 should be between 0 and 2 inclusive\n\n"},
        {"constraint value",
         [](Solver& s) {
             s.info[9] = 1;
             // Leaving algebraic components in the error test frees iwork[40] and the following
             // entries from type flags, so that they hold constraint codes alone. Codes run from
             // -2 to 2.
             s.info[15] = 0;
             s.iwork[40] = 3;
         },
         1.0, "\n\nIllegal iwork value with info[10] different from 0.\n\n"},
        {"violated constraint",
         [](Solver& s) {
             s.info[9] = 1;
             s.info[15] = 0;
             s.iwork[40] = 0;
             // The code -2 demands a negative value, but y[1] starts at 1. The message counts from
             // 1, so it names Y[2] and iwork[42].
             s.iwork[41] = -2;
         },
         1.0, "\n\nY[2] and iwork[42] are inconsistent.\n\n"},
        {"ID value", [](Solver& s) { s.iwork[41] = 0; }, 1.0,
         "\n\nIllegal iwork value with info[11] different from 0.\n\n"},
        {"tout equal to t", [](Solver&) {}, 0.0, "\n\nThe values of tout and t are equal (0)\n\n"},
        {"root functions", [](Solver& s) { s.nrt = -1; }, 1.0,
         "\n\nIllegal number of constraints functions (=-1).\n\n\n\nThis value should be "
         "positive.\n\n"},
        {"hmax", [](Solver& s) { s.rwork[1] = -1.0; }, 1.0,
         "\n\nThe value of hmax (-1) is -ve\n\n"},
        {"rtol", [](Solver& s) { s.rtol = -1.0; }, 1.0, "Value of some rtol component -ve\n\n"},
        {"atol", [](Solver& s) { s.atol = -1.0; }, 1.0, "Value of some atol component -ve\n\n"},
        {"both zero",
         [](Solver& s) {
             s.rtol = 0.0;
             s.atol = 0.0;
         },
         1.0, "Values of all rtol and atol components are zero\n\n"},
        {"zero weight",
         [](Solver& s) {
             // The weight is rtol * |y| + atol, here 1e-6 * 0 + 0 = 0, and the error norm divides
             // by it.
             s.atol = 0.0;
             s.y[0] = 0.0;
         },
         1.0, "\n\nSome element of the wt array is zero\n\n"},
        {"tout too close", [](Solver& s) { s.t = 1.0; }, std::nextafter(1.0, 2.0),
         "\n\nThe value of tout=1 is too close to t=1 to start the integration\n\n"},
        {"tout not a number", [](Solver&) {}, std::nan(""),
         "\n\nThe value of tout=nan is too close to t=0 to start the integration\n\n"},
        {"initial step against tout",
         [](Solver& s) {
             // With this option the first step comes from rwork[2]. Its sign sets the direction,
             // and -0.1 leads away from tout = 1.
             s.info[7] = 1;
             s.rwork[2] = -0.1;
         },
         1.0, "\n\nThe value of tout=1 is less than t=0\n\n"},
        {"zero initial step",
         [](Solver& s) {
             s.info[7] = 1;
             s.rwork[2] = 0.0;
         },
         1.0, "\n\nThe value of info[7]=1 and ho=0\n\n"},
        {"tstop behind t",
         [](Solver& s) {
             // This option makes rwork[0] a time that must not be passed; it has to lie ahead of t
             // and not before tout.
             s.info[3] = 1;
             s.rwork[0] = -1.0;
         },
         1.0, "\n\nThe value of info[3]=1 and tstop=-1 is less than t=0\n\n"},
        {"tstop before tout",
         [](Solver& s) {
             s.info[3] = 1;
             s.rwork[0] = 0.5;
         },
         1.0, "Stopping point for integration defined although integration required further \n\n"},
        {"roots at two close times", [](Solver& s) { s.useRoots(1, rootAtOne); }, 1.0,
         "\n\nConstraint problem is ill defined!\n\n\n\nTwo zero values were found at very close "
         "times around t=%g!\n\n"},
    };
    kvntest::bindDaeProblem(constant);
    for (const auto& c : cases) {
        Solver run({1.0, 1.0}, {0.0, -1.0}, {0, 0}, 1e-6, 1e-6);
        c.change(run);
        EXPECT_EQ(run.call(c.tout), -33) << c.name;
        // The -1 stays until the caller resets it, so a failure cannot be overlooked by calling
        // again.
        EXPECT_EQ(run.info[0], -1) << c.name;
        std::string expected = c.message;
        if (expected.find("%g") != std::string::npos)
            expected = kvn::format(c.message, run.rwork[50]);
        EXPECT_EQ(messages.takeErr(), expected) << c.name;
    }
}

TEST_F(Daskr, RepeatedCorrectorFailuresReportThePendingPanicRequestInstead) {
    // Every evaluation past the start answers a residual that is not a number, so every
    // correction of the direct method fails and ten of them end the call; with a panic request
    // pending then, the latest discontinuity message and the panic advice take the place of the
    // failure text.
    for (bool panic : {false, true}) {
        SCOPED_TRACE(panic ? "panic request pending" : "no request");
        static bool requesting = false;
        requesting = panic;
        kvntest::bindDaeProblem(
            [](double t, const double* y, const double* yp, double* delta, int) {
                // The evaluations at the start stay valid; the trouble begins with the first
                // attempted step.
                if (t > 0.0 && requesting) requestpanic();
                delta[0] = (t > 0.0 ? std::nan("") : -y[0]) - yp[0];
            });
        adddiscmsg("Discontinuity in VALVE01 instance 3 ");
        // Drops whatever has been captured so far, since the comparison below takes the whole
        // text.
        messages.takeErr();
        Solver run({1.0}, {-1.0}, {0}, 1e-6, 1e-6);
        run.useDirect();
        ASSERT_EQ(run.call(1.0), -7);
        EXPECT_EQ(run.iwork[14], 10) << "convergence failures";
        // The step size after the tenth cut, about 9.5e-13, goes into the expected text as well.
        const double h = run.rwork[2];
        // h0 = 0.5 / |y'| = 1e-6 with the weight 2e-6, divided by 4 at every failure.
        EXPECT_NEAR(h, 1e-6 * std::pow(0.25, 10), 1e-24);
        const std::string expected =
            panic ? kvn::format("Discontinuity in VALVE01 instance 3 at t=0.\n"
                                "The integrator indicates that there is a problem with panic "
                                "step reductions.\n\n"
                                "With Korvan submodels, this normally means that a value (such "
                                "as a pressure or temperature) has reached a physically "
                                "impossible value.\n\n"
                                "Try the Cautious option and/or a severe reduction in the "
                                "maximum step size. Currently the step size used is %g.\n\n",
                                h)
                  : kvn::format("\n\nError detected in DASKR\n\nAt t=0 and step size h=%g the "
                                "corrector has failed to converge repeatedly.\n\n",
                                h);
        EXPECT_EQ(messages.err(), expected);
        runatend(0);
    }
}

TEST(DaskrEnd, CallAfterAFailureEndsTheRun) {
    auto result = runInChild([] {
        kvntest::bindDaeProblem(constant);
        Solver run({1.0, 1.0}, {0.0, -1.0}, {0, 0}, 1e-6, 1e-6);
        // Sets up by hand the state that a failed call leaves behind: info[0] still -1 and a
        // negative return code.
        run.info[0] = -1;
        run.idid = -6;
        run.call(1.0);
    });
    EXPECT_EQ(result.exitCode, 1);
    // Searching backwards from position 0 finds the text only at the very start, so anything may
    // follow it.
    EXPECT_EQ(result.err.rfind("\n\nError detected in DASKR\n\nThe last step terminated with "
                               "idid = -6\n\nRun terminating.\n\n",
                               0),
              0u)
        << result.err;
}

// y'' = -w^2 y as a first-order system: many steps per unit of time.
void oscillator(double, const double* y, const double* yp, double* delta, int) {
    const double w2 = 1e4;
    delta[0] = y[1] - yp[0];
    delta[1] = -w2 * y[0] - yp[1];
}

TEST_F(Daskr, StepLimitReturnsAndTheNextCallGoesOn) {
    kvntest::bindDaeProblem(oscillator);
    // The angular frequency is 100, so t = 10 is some 160 periods away, far more than 500 steps
    // can cover at this tolerance.
    Solver run({1.0, 0.0}, {0.0, -1e4}, {0, 0}, 1e-8, 1e-8);
    EXPECT_EQ(run.call(10.0), -1);
    EXPECT_EQ(run.steps(), 500);
    EXPECT_EQ(run.info[0], -1);
    // The text keeps the figure 500000 whatever the limit.
    EXPECT_EQ(messages.takeErr(), kvn::format("\n\nError detected in DASKR\n\nAt t=%g 500000 "
                                              "steps taken without reaching 10.\n\n",
                                              run.t));
    const double stoppedAt = run.t;
    // Setting 1 says that the caller wants to go on; the -1 left by the limit would end the run
    // instead.
    run.info[0] = 1;
    EXPECT_EQ(run.call(10.0), -1);
    EXPECT_GT(run.t, stoppedAt);
    // The count runs over the whole integration, while the limit of 500 applies to each call.
    EXPECT_EQ(run.steps(), 1000);
}

TEST_F(Daskr, ToutEqualToTOnAContinuationReturnsAtOnce) {
    int evaluations = 0;
    kvntest::bindDaeProblem([&](double, const double* y, const double* yp, double* delta, int) {
        ++evaluations;
        delta[0] = -y[0] - yp[0];
        delta[1] = -yp[1];
    });
    Solver run({1.0, 1.0}, {-1.0, 0.0}, {0, 0}, 1e-6, 1e-6);
    ASSERT_EQ(run.to(0.5), 3);
    const int before = evaluations;
    // A first call refuses tout equal to t, but once the integration runs it is a request already
    // met, answered without evaluating the residual.
    EXPECT_EQ(run.call(0.5), 3);
    EXPECT_EQ(evaluations, before);
    EXPECT_EQ(messages.err(), "");
    // Going back to 0.25 is refused, because the integration is under way towards larger t.
    EXPECT_EQ(run.call(0.25), -33);
    EXPECT_EQ(messages.takeErr(), "\n\nThe value of tout=0.25 is less than t=0.5\n\n");
    // The refusal has left -1 here, which must be reset before another call is accepted.
    run.info[0] = 1;
    EXPECT_EQ(run.call(std::nan("")), -33);
    EXPECT_EQ(messages.takeErr(), "\n\nThe value of tout=nan is less than t=0.5\n\n");
}

TEST_F(Daskr, IntermediateOutputAndStoppingTime) {
    kvntest::bindDaeProblem(constant);
    Solver run({1.0, 1.0}, {0.0, -1.0}, {0, 0}, 1e-6, 1e-6);
    // Makes the solver return 1 after each internal step instead of only at tout.
    run.info[2] = 1;
    int steps = 0;
    while (run.call(1.0) == 1) {
        ++steps;
        EXPECT_EQ(run.t, run.rwork[3]) << "returned at the step's end";
        run.info[0] = 1;
    }
    EXPECT_EQ(run.idid, 3);
    // The call that ends the loop with 3 also took a step, which the loop does not count.
    EXPECT_EQ(steps + 1, run.steps());
    EXPECT_NEAR(run.y[1], std::exp(-1.0), 1e-5);

    Solver stopped({1.0, 1.0}, {0.0, -1.0}, {0, 0}, 1e-6, 1e-6);
    stopped.info[3] = 1;
    stopped.rwork[0] = 0.7;
    // Reaching the stopping time gives 2, even though tout is the same time.
    EXPECT_EQ(stopped.call(0.7), 2);
    EXPECT_EQ(stopped.t, 0.7);
    EXPECT_LE(stopped.rwork[3], 0.7 * (1 + 1e-12)) << "no step passed tstop";
    EXPECT_NEAR(stopped.y[1], std::exp(-0.7), 1e-5);
}

TEST_F(Daskr, FallingBodyRootIsFoundAtItsTime) {
    const double g = getgravity(), height = 10.0;
    kvntest::bindDaeProblem([g](double, const double* y, const double* yp, double* delta, int) {
        delta[0] = y[1] - yp[0];
        delta[1] = -g - yp[1];
    });
    Solver run({height, 0.0}, {0.0, -g}, {0, 0}, 1e-10, 1e-10);
    // The height itself is the root function, so the root is the moment of impact.
    run.useRoots(1, [](const int*, const double*, const double* y, const double*, const int*,
                       double* r, double*, int*) { r[0] = y[0]; });
    ASSERT_EQ(run.call(5.0), 5);
    // From height - g t^2 / 2 = 0.
    const double expected = std::sqrt(2.0 * height / g);
    EXPECT_NEAR(run.t, expected, 1e-9);
    EXPECT_EQ(run.jroot[0], -1) << "the height falls through zero";
    EXPECT_NEAR(run.y[0], 0.0, 1e-8);
    EXPECT_NEAR(run.y[1], -g * expected, 1e-7);
    run.info[0] = 1;
    // The restart lies on the root just found, which must not be reported a second time. Nothing
    // in the residual stops the fall, so the height goes on below zero.
    EXPECT_EQ(run.call(2.0), 3) << "no further root before tout";
    EXPECT_EQ(run.jroot[0], 0);
    // At t = 2 the fall g t^2 / 2 is 2g.
    EXPECT_NEAR(run.y[0], height - g * 2.0, 1e-6);
}

// x' = 1 from 0 with a switch when x passes 0.5, raised by the check evaluations.
void switchAtHalf(double, const double* y, const double* yp, double* delta, int flag) {
    // The branch is kept between calls and changes only in the initialising phase. A normal
    // evaluation past 0.5 therefore sees no switch, and a check evaluation reports it.
    static int branch = 0;
    int above = y[0] > 0.5 ? 1 : 0;
    if (flag == KVN_EVAL_INITIALISING) branch = above;
    if (flag == KVN_EVAL_CHECK && above != branch) {
        int changed = 1;
        RaiseDiscon(&changed);
    }
    delta[0] = 1.0 - yp[0];
    delta[1] = y[0] - y[1];
}

TEST_F(Daskr, SwitchIsLocatedToAFewUlpsAndTheFlagsAreReset) {
    kvntest::bindDaeProblem(switchAtHalf);
    int flag = KVN_EVAL_INITIALISING;
    double y0[2] = {0.0, 0.0}, yp0[2] = {1.0, 0.0}, delta[2];
    // Sets the branch to 0 for the start value; without this call it would hold whatever an
    // earlier run left in it.
    kvnDaeResidual(0.0, y0, yp0, delta, &flag);
    Solver run({0.0, 0.0}, {1.0, 0.0}, {0, 1}, 1e-8, 1e-8);
    int idid = 0;
    for (double tout = 0.1; tout < 1.0 && idid != 4; tout += 0.1) idid = run.to(tout);
    ASSERT_EQ(idid, 4);
    // Eight times the machine epsilon is about 1.8e-15. As x equals t, the switch belongs at
    // exactly 0.5.
    EXPECT_LE(std::fabs(run.t - 0.5), 8 * DBL_EPSILON) << run.t;
    // The solver brackets the switch: the time before it and the state there are kept beside the
    // time just after it.
    EXPECT_LE(run.timeBefore, run.t);
    EXPECT_GE(run.timeBefore, 0.5 - 8 * DBL_EPSILON);
    EXPECT_NEAR(run.yBefore[0], run.timeBefore, 1e-12);
    // The history of earlier steps does not hold across a switch, so the next call counts as a
    // first one.
    EXPECT_EQ(run.info[0], 0) << "the driver starts afresh";
}

TEST_F(Daskr, TimeEventsStopAtTheDoubleJustAboveThem) {
    for (bool smooth : {false, true}) {
        kvntest::bindDaeProblem(
            [smooth](double, const double* y, const double* yp, double* delta, int) {
                // The event time is registered anew in every evaluation.
                double at = 0.7;
                if (smooth)
                    RegisterTimeSmoothDiscon(&at);
                else
                    RegisterTimeDiscon(&at);
                delta[0] = -y[0] - yp[0];
                delta[1] = -yp[1];
            });
        Solver run({1.0, 1.0}, {-1.0, 0.0}, {0, 0}, 1e-8, 1e-8);
        int idid = 0;
        double tout = 0.0;
        while (idid != 4 && tout < 1.0) idid = run.to(tout += 0.25);
        ASSERT_EQ(idid, 4) << smooth;
        // At the next double a test such as t > 0.7 is already true, while the state before the
        // event is that of 0.7 itself.
        EXPECT_EQ(run.t, std::nextafter(0.7, 1.0)) << smooth;
        EXPECT_EQ(run.timeBefore, 0.7) << smooth;
        EXPECT_NEAR(run.yBefore[0], std::exp(-0.7), 1e-6) << smooth;
    }
}

TEST_F(Daskr, DiscontinuityBeyondToutIsReturnedByTheNextCall) {
    int evaluations = 0;
    kvntest::bindDaeProblem([&](double, const double* y, const double* yp, double* delta, int) {
        ++evaluations;
        double at = 0.45;
        RegisterTimeDiscon(&at);
        delta[0] = 1.0 - yp[0];
        delta[1] = -y[1] - yp[1];
    });
    Solver run({0.0, 1.0}, {1.0, -1.0}, {0, 0}, 1e-6, 1e-6);
    run.rwork[1] = 0.3; // large steps carry the integration past tout and the event
    // The loop below moves tout on by only 0.001 per step taken, so ten steps give 0.41, until the
    // internal step in rwork[3] has passed 0.45. The event is then known to the solver but lies
    // beyond what the caller has asked for.
    int idid = run.to(0.4);
    while (idid == 3 && run.rwork[3] < 0.45) idid = run.to(0.4 + 1e-3 * run.steps());
    ASSERT_EQ(idid, 3) << "the step that found the event ended past tout";
    const int before = evaluations;
    EXPECT_EQ(run.call(0.6), 4);
    // An unchanged count proves that the values come from the step already taken.
    EXPECT_EQ(evaluations, before) << "returned without a step";
    EXPECT_EQ(run.t, std::nextafter(0.45, 1.0));
    EXPECT_EQ(run.timeBefore, 0.45);
    EXPECT_NEAR(run.yBefore[0], 0.45, 1e-9);
    EXPECT_NEAR(run.yBefore[1], std::exp(-0.45), 1e-5);
}

TEST_F(Daskr, ConsistentInitialValuesByEitherMethod) {
    // x' = -x + z, 0 = 2x - z from x = 1 and the inconsistent z = 0, x' = 0.
    kvntest::bindDaeProblem([](double, const double* y, const double* yp, double* delta, int) {
        delta[0] = -y[0] + y[1] - yp[0];
        delta[1] = 2.0 * y[0] - y[1];
    });
    for (bool krylov : {true, false}) {
        for (bool stopAfter : {true, false}) {
            Solver run({1.0, 0.0}, {0.0, 0.0}, {0, 1}, 1e-8, 1e-8);
            if (!krylov) run.useDirect();
            // Computes the algebraic part of y and the slopes of the rest from the given
            // differential part. With x = 1 kept, z becomes 2 and x' becomes -1 + 2 = 1.
            run.info[10] = 1;
            // With 1 the call ends once the initial values are consistent, at the starting time
            // and with return code 4.
            run.info[13] = stopAfter ? 1 : 0;
            const std::string name =
                std::string(krylov ? "Krylov" : "direct") + (stopAfter ? " stopping after it" : "");
            if (stopAfter) {
                EXPECT_EQ(run.call(1.0), 4) << name;
                EXPECT_EQ(run.t, 0.0) << name;
            } else {
                EXPECT_EQ(run.call(1.0), 3) << name;
                // Substituting z = 2x gives x' = x, so x(1) = e.
                EXPECT_NEAR(run.y[0], std::exp(1.0), 1e-6) << name;
            }
            const double x = run.y[0];
            EXPECT_NEAR(run.y[1], 2.0 * x, 1e-7) << name;
            EXPECT_NEAR(run.yp[0], x, 1e-6) << name;
        }
    }
    // y from a given y': 0 = -y - y' with y' = -2 gives y = 2.
    kvntest::bindDaeProblem([](double, const double* y, const double* yp, double* delta, int) {
        delta[0] = -y[0] - yp[0];
        delta[1] = -y[1] - yp[1];
    });
    for (bool krylov : {true, false}) {
        Solver run({1.0, 1.0}, {-2.0, -3.0}, {0, 0}, 1e-8, 1e-8);
        if (!krylov) run.useDirect();
        // Here y' is held fixed and y is computed from it; the second component follows in the
        // same way, from -3 to 3.
        run.info[10] = 2;
        run.info[13] = 1;
        EXPECT_EQ(run.call(1.0), 4) << krylov;
        EXPECT_NEAR(run.y[0], 2.0, 1e-7) << krylov;
        EXPECT_NEAR(run.y[1], 3.0, 1e-7) << krylov;
    }
}

TEST_F(Daskr, PoorKrylovPerformanceIsWarnedAboutAtMostTenTimesACall) {
    // The heat equation by lines with one Krylov vector per cycle and a preconditioner
    // that keeps only the diagonal: GMRES needs its restarts.
    constexpr int n = 20;
    kvntest::bindDaeProblem([](double, const double* y, const double* yp, double* delta, int) {
        const double dx = 1.0 / (n + 1);
        for (int i = 0; i < n; ++i) {
            // Both ends of the rod are held at zero.
            double left = i > 0 ? y[i - 1] : 0.0, right = i < n - 1 ? y[i + 1] : 0.0;
            delta[i] = (left - 2.0 * y[i] + right) / (dx * dx) - yp[i];
        }
    });
    std::vector<double> y0(n), yp0(n, 0.0);
    // Half a sine wave, which meets the zero ends.
    for (int i = 0; i < n; ++i) y0[i] = std::sin(std::acos(-1.0) * (i + 1) / (n + 1));
    Solver run(y0, yp0, std::vector<int>(n, 0), 1e-8, 1e-8);
    // One vector for each cycle, and on the next line one to orthogonalise against.
    run.iwork[23] = 1;
    run.iwork[24] = 1;
    // A drop tolerance this large discards the off-diagonal entries of the factors.
    run.rpar[0] = 1e30;
    run.to(0.5);
    const std::string err = messages.takeErr();
    size_t count = 0;
    // Each warning opens with the same heading, so counting headings counts warnings.
    for (size_t at = err.find("\n\nWarning in DASKR\n\n"); at != std::string::npos;
         at = err.find("\n\nWarning in DASKR\n\n", at + 1))
        ++count;
    EXPECT_NE(err.find("poor iterative algorithm performance At t="), std::string::npos);
    EXPECT_NE(err.find("Average number of line iteration = "), std::string::npos) << err;
    EXPECT_EQ(count, 10u) << "many more steps than ten had poor performance";
    // With more than 100 steps taken, ten warnings reflect the limit and not a short run.
    EXPECT_GT(run.steps(), 100);
}

} // namespace
