// The consistent-initialisation run on its own, outside whole programs: its reports (very
// extreme values, the rank diagnosis, slow convergence), the continuation after a
// discontinuity that changed nothing, the pseudo-step control, the signed shift, the end
// tests of its Newton iteration and of the run, and the damped iteration of the initial
// derivatives. The run keeps its statuses
// and options for the process, so every case runs in a child of its own.
#include "daeproblem.h"
#include "kvntest.h"
#include "kvnutils.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using kvntest::runInChild;

namespace {

// The arguments of one initialisation run of a model whose states are explicit (or the first
// nexplicit of them, the others algebraic implicit variables), with
// state titles "first", "second", ... in the folder's tinit.state. A title is printed with
// its line end, so each line that names a state ends in a blank line.
struct InitRun {
    int neq, nexplicit;
    double t = 0.0;
    std::vector<double> y, yp, rwork;
    std::vector<int> iwork, algebraic;
    double epsilon = 0x1p-52, rtol = 1e-8, atol = 1e-8, span = 1.0;
    int bdf[5] = {}, rejected = 0, discontinuities = 0, optionWord = 0, result = -1;
    int evalOption = 0;
    SparseMatrix* matrix;
    KvnModelArrays arrays{};

    explicit InitRun(std::vector<double> y0, int explicitStates = -1)
        : neq(static_cast<int>(y0.size())), nexplicit(explicitStates < 0 ? neq : explicitStates),
          y(std::move(y0)), yp(y.size(), 0.0), rwork(40 + 9 * y.size() + y.size() * y.size(), 0.0),
          iwork(21 + y.size(), 0), algebraic(y.size(), 0), matrix(GetSparseMatrixPtr(neq, neq, 0)) {
        for (int i = nexplicit; i < neq; ++i) algebraic[i] = 1;
        arrays.nstates = neq;
        arrays.nexplicit = nexplicit;
        arrays.states = y.data();
        kvnBindModelArrays(&arrays);
        setrunfilenames("tinit", nullptr);
        std::FILE* titles = std::fopen("tinit.state", "w");
        for (int i = 0; i < neq; ++i)
            std::fprintf(titles, "%s\n", i == 0 ? "first" : i == 1 ? "second" : "further");
        std::fclose(titles);
    }
    ~InitRun() { FreeSparseMatrix(matrix); }

    int run(int firstRun) {
        myaini(matrix, &nexplicit, &t, y.data(), yp.data(), &neq, rwork.data(), iwork.data(),
               &epsilon, &rtol, &atol, &span, bdf, algebraic.data(), &rejected, &discontinuities,
               &optionWord, &result, &evalOption, firstRun);
        return result;
    }
};

// A consistent-starting-values run in a fresh child, in its own folder.
kvntest::ProcessResult inChild(const std::function<void()>& body) {
    kvntest::TempFolder folder;
    return runInChild([&] {
        kvntest::InFolder in(folder.path());
        setruntype(KVN_RUN_DYNAMIC);
        setrunparams(0, 1e-8, 0, 0, 0, 0, 8, 0, 0.1, 0.0, 1.0, 1e30);
        // A continuation run keeps the iteration's records out of the (absent) results file.
        setconrun();
        body();
    });
}

// A stabilising run of a model with n explicit states, none locked, in a fresh child.
kvntest::ProcessResult inStabilisingChild(int n, const std::function<void()>& body) {
    return inChild([&] {
        setstabrun();
        SetUpLockesStates("tinit", n);
        body();
    });
}

TEST(InitialisationRun, StatesOfVeryExtremeValueAreListed) {
    // A consistent start keeps the values: 2e10 stays and is listed; the derivatives are
    // the model's.
    auto result = inChild([] {
        kvntest::bindDaeProblem([](double, const double* y, const double* yp, double* delta, int) {
            delta[0] = -yp[0];
            delta[1] = -y[1] - yp[1];
        });
        InitRun init({2e10, 1.0});
        int result = init.run(1);
        std::printf("%d %.12g %.12g %.12g", result, init.y[0], init.yp[0], init.yp[1]);
    });
    EXPECT_EQ(result.exitCode, kvntest::kBodyReturned) << result.err;
    EXPECT_EQ(result.out, "2 20000000000 0 -1");
    EXPECT_EQ(result.err, "\n\tThe following state variable value(s) have very extreme values.\n"
                          "\tConfidence in the results is low.\n"
                          "\t1 2.000000e+10  first\n\n");
}

TEST(InitialisationRun, RankDiagnosisNamesTheStateToUnlock) {
    // The second state's derivative appears nowhere: held at its value it leaves the matrix
    // one short of full rank, and solving for its value gives the full rank.
    auto result = inChild([] {
        kvntest::bindDaeProblem([](double, const double* y, const double* yp, double* delta, int) {
            delta[0] = -yp[0] - y[0] + y[1];
            delta[1] = y[1] - 2.0 * y[0];
        });
        InitRun init({1.0, 2.0});
        init.optionWord = 2;
        init.run(1);
    });
    EXPECT_EQ(result.exitCode, kvntest::kBodyReturned) << result.err;
    EXPECT_EQ(result.out.rfind("\n\nLinearization indicates that the system with\n"
                               "current locked variables and starting values\n"
                               "may not be solvable.\n"
                               "\nThere are 2 states. Rank of Jacobian is 1.\n"
                               "   Cannot solve for state 2: second\n\n"
                               "      With state 2 unlocked rank of Jacobian is 2\n"
                               "      Good solution unlock state 2: second\n\n"
                               "Will try to do run anyway!\n",
                               0),
              0u)
        << result.out;
}

// A restart of y' = -y at y = 1 that finds nothing changed, after a first run or not: prints
// its result, the flag of each evaluation the model sees (marked "c" in the consistent-values
// mode) and the derivative it leaves.
void printRestart(bool afterFirstRun) {
    std::string flags;
    kvntest::bindDaeProblem(
        [&](double, const double* y, const double* yp, double* delta, int flag) {
            flags += std::to_string(flag) + (isconstartrun() ? "c " : " ");
            delta[0] = -y[0] - yp[0];
        });
    InitRun init({1.0});
    if (afterFirstRun) init.run(1);
    flags.clear();
    init.yp[0] = 0.0;
    // The explicit state takes its derivative from the residual: y' = -y.
    int result = init.run(0);
    std::printf("%d %s%.12g", result, flags.c_str(), init.yp[0]);
}

// After a discontinuity the samples due at its time are taken first, in an initialising
// evaluation outside the consistent-values mode (a consistent-values run takes none); then
// the three evaluations that find nothing changed.
TEST(InitialisationRun, ContinuationThatChangedNothingReturnsAfterItsSamplesAndThreeEvaluations) {
    auto result = inChild([] { printRestart(true); });
    EXPECT_EQ(result.exitCode, kvntest::kBodyReturned) << result.err;
    // The samples' 0, flags 1, 0, 1 seeking nothing, then the closing evaluation with 0.
    EXPECT_EQ(result.out, "0 0 1c 0c 1c 0 -1");
}

// Outside the consistent-values mode the samples due need no evaluation of their own: a
// restart of a stabilising run makes none and never enters that mode.
TEST(InitialisationRun, StabilisingRestartTakesNoSamplesAndStaysOutOfTheConsistentValuesMode) {
    auto result = inStabilisingChild(1, [] { printRestart(false); });
    EXPECT_EQ(result.exitCode, kvntest::kBodyReturned) << result.err;
    // Flags 1, 0, 1 seeking nothing, then the closing evaluation with 0.
    EXPECT_EQ(result.out, "0 1 0 1 0 -1");
}

// What the model sees of the iteration: each pseudo step begins with the one evaluation made
// while the Jacobian-evaluation flag is set, and each accepted one ends with an evaluation
// with flag 2. The model fails the pseudo steps it is told to with a panic request.
struct PseudoSteps {
    int step = 0, accepted = 0;
    std::function<bool(int step, int accepted)> reject = [](int, int) { return false; };
    // Called at the start of each pseudo step and after each accepted one.
    void observe(int flag) {
        if (isjacobianeval()) {
            ++step;
            if (reject(step, accepted)) requestpanic();
        }
        if (flag == KVN_EVAL_CHECK) ++accepted;
    }
};

TEST(InitialisationRun, PseudoStepGrowsAndShrinksByItsRules) {
    // A stabilising run on y' = 2 - y from y = 1: a pseudo step d is an implicit Euler step,
    // and the iteration matrix holds 1 + 1/d. The model fails the first three pseudo steps
    // and the first try after 31 and after 33 accepted ones. From the start d = 1e30 (no
    // shift); the first failure sets d = 1, the next divides by 10, later ones in a row by
    // 1000: 1e-4. After accepted steps a failure halves d when more than three steps since
    // the last change needed at most M/2 = 10 Newton iterations, else divides by 10. d grows
    // tenfold after 26 accepted steps, or after 12 of at most M/4 = 5 iterations: the first
    // correction is about d / (2 tol) weights, of which a damped iteration leaves a quarter,
    // so at 1e-8 it needs seven to ten iterations, at 1e-5 two to four.
    struct Case {
        double tolerance;
        std::vector<std::pair<int, double>> steps; // accepted steps of each size, in order
    };
    const Case cases[] = {
        {1e-8, {{26, 1e-4}, {5, 1e-3}, {2, 5e-4}, {26, 5e-5}}},
        {1e-5, {{12, 1e-4}, {12, 1e-3}, {7, 1e-2}, {2, 5e-3}, {12, 5e-4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tolerance);
        auto result = inStabilisingChild(1, [&] {
            InitRun init({1.0});
            init.rtol = init.atol = c.tolerance;
            PseudoSteps steps;
            steps.reject = [](int step, int accepted) {
                return step <= 3 || (step == 35 && accepted == 31) ||
                       (step == 38 && accepted == 33);
            };
            std::vector<double> sizes;
            kvntest::bindDaeProblem(
                [&](double, const double* y, const double* yp, double* delta, int flag) {
                    delta[0] = 2.0 - y[0] - yp[0];
                    steps.observe(flag);
                    if (flag == KVN_EVAL_CHECK)
                        sizes.push_back(1.0 / (init.matrix->dense[0] - 1.0));
                });
            int result = init.run(1);
            std::printf("%d %d %.12g", result, init.rejected, init.y[0]);
            for (double d : sizes) std::printf(" %.6g", d);
        });
        ASSERT_EQ(result.exitCode, kvntest::kBodyReturned) << result.err;
        std::istringstream out(result.out);
        int code = -1, rejected = -1;
        double y = 0.0;
        out >> code >> rejected >> y;
        EXPECT_EQ(code, 0);
        EXPECT_EQ(rejected, 5);
        EXPECT_NEAR(y, 2.0, 10.0 * c.tolerance);
        int accepted = 0;
        for (const auto& [count, size] : c.steps) {
            for (int k = 0; k < count; ++k) {
                double d = 0.0;
                ASSERT_TRUE(out >> d);
                EXPECT_NEAR(d, size, 1e-6 * size) << "accepted step " << accepted + 1;
                ++accepted;
            }
        }
    }
}

TEST(InitialisationRun, FiveRejectionsInARowSwitchTheSignedShiftOn) {
    // Consistent starting values of x' = -x and the algebraic 0 = s (3 - z): the unknowns x'
    // and z take a shift only in the signed mode, +d, or -d where the diagonal is negative,
    // so the iteration matrix holds 1 and s, or 1 + 1/d and s (1 + 1/d). The first failure
    // from the start only sets d = 1; then 0.1, 1e-4, 1e-7, 1e-10, and the fifth failure in a
    // row switches the mode on with d = 1e-13. Option bit 4 has it on from the start, d = 1.
    struct Case {
        int failures, option;
        double shift; // 1/d on the diagonal of the first accepted step, 0 for none
    };
    for (const Case& c : {Case{5, 0, 0.0}, Case{6, 0, 1e13}, Case{0, 4, 1.0}}) {
        for (double s : {1.0, -1.0}) {
            SCOPED_TRACE(kvn::format("%d failures, option %d, sign %g", c.failures, c.option, s));
            auto result = inChild([&] {
                InitRun init({1.0, 1.0}, 1);
                init.optionWord = c.option;
                PseudoSteps steps;
                steps.reject = [&](int step, int) { return step <= c.failures; };
                std::vector<double> diagonal;
                kvntest::bindDaeProblem(
                    [&](double, const double* y, const double* yp, double* delta, int flag) {
                        delta[0] = -y[0] - yp[0];
                        delta[1] = s * (3.0 - y[1]);
                        steps.observe(flag);
                        if (flag == KVN_EVAL_CHECK && diagonal.empty())
                            diagonal = {init.matrix->dense[0], init.matrix->dense[3]};
                    });
                int result = init.run(1);
                std::printf("%d %d %.17g %.17g", result, init.rejected, diagonal[0], diagonal[1]);
            });
            ASSERT_EQ(result.exitCode, kvntest::kBodyReturned) << result.err;
            std::istringstream out(result.out);
            int code = -1, rejected = -1;
            double x = 0.0, z = 0.0;
            out >> code >> rejected >> x >> z;
            EXPECT_EQ(code, 0);
            EXPECT_EQ(rejected, c.failures);
            const double expected = 1.0 + c.shift;
            EXPECT_NEAR(x, expected, 1e-6 * expected);
            EXPECT_NEAR(z, s * expected, 1e-6 * expected);
        }
    }
}

TEST(InitialisationRun, ConvergenceIsVerySlowLocksTheNonPropagatingStates) {
    // A stabilising run on y' = 2 - y and a second state whose derivative depends on nothing
    // (a zero column). The model fails the first three pseudo steps (d = 1e-4) and, until a
    // last failure, the step after each tenfold growth, so d stays small: after more than
    // 1000 iterations and more than 100 accepted steps since the last failure the run locks
    // the non-propagating states, once. The model marks the start of each pseudo step.
    struct Case {
        const char* name;
        int lastFailure, option;
        bool zeroColumn;
        int lockedBefore; // the pseudo step before which the lock comes, 0 for none
    };
    const Case cases[] = {
        {"more than 100 accepted steps decide", 1002, 0, true, 1104},
        {"the 1001st iteration decides", 894, 0, true, 1001},
        {"locked from the start", 1002, 1, true, 0},
        {"no zero column", 1002, 0, false, 0},
    };
    const std::string message = "\n\tConvergence is very slow. The run will continue\n"
                                "\twith non-propagating states locked.\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = inStabilisingChild(2, [&] {
            InitRun init({1.0, 1.0});
            init.optionWord = c.option;
            PseudoSteps steps;
            steps.reject = [&](int step, int) {
                return step <= 3 || (step <= c.lastFailure && (step - 3) % 27 == 0);
            };
            kvntest::bindDaeProblem(
                [&](double, const double* y, const double* yp, double* delta, int flag) {
                    delta[0] = 2.0 - y[0] - yp[0];
                    delta[1] = (c.zeroColumn ? 0.0 : -y[1]) - yp[1];
                    const int before = steps.step;
                    steps.observe(flag);
                    if (steps.step != before) std::fprintf(stderr, "[%d]", steps.step);
                });
            int result = init.run(1);
            std::printf("%d %.12g", result, init.y[0]);
        });
        ASSERT_EQ(result.exitCode, kvntest::kBodyReturned) << result.err;
        int code = -1;
        double y = 0.0;
        std::istringstream(result.out) >> code >> y;
        EXPECT_EQ(code, 0);
        EXPECT_NEAR(y, 2.0, 1e-7);
        const size_t at = result.err.find(message);
        if (c.lockedBefore == 0) {
            EXPECT_EQ(at, std::string::npos);
            continue;
        }
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(result.err.find(message, at + 1), std::string::npos) << "only once";
        const std::string next = kvn::format("[%d]", c.lockedBefore);
        EXPECT_EQ(result.err.substr(at + message.size(), next.size()), next)
            << result.err.substr(at > 40 ? at - 40 : 0, 200);
    }
}

TEST(InitialisationRun, NewtonAndRunEndTestsAtTheirThresholds) {
    // A stabilising run on y' = r + (1 - y) from y = 1. The first pseudo step (d = 1e30, no
    // shift) has the matrix 1 and the first correction exactly -r, applied damped by 0.75:
    // the step ends at once when |r| / 0.75 is within 100 eps |y| (the weights cancel),
    // else after a second iteration. The run is done when the residual that starts the next
    // step is within 1e5 eps |y|; the model answers q 1e5 eps |y| there.
    const double eps = 0x1p-52, within = 0.99 * 75.0 * eps, beyond = 1.01 * 75.0 * eps;
    struct Case {
        const char* name;
        double r, q; // q 0: the model's own residual
        int firstStepEvaluations;
        bool doneAtSecondStep;
    };
    const Case cases[] = {
        {"correction just within", within, 0.0, 1, true},
        {"correction just beyond", beyond, 0.0, 2, true},
        {"residual just within", within, 0.99, 1, true},
        {"residual just beyond", within, 1.01, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = inStabilisingChild(1, [&] {
            InitRun init({1.0});
            PseudoSteps steps;
            int firstStepEvaluations = 0;
            kvntest::bindDaeProblem(
                [&](double, const double* y, const double* yp, double* delta, int flag) {
                    steps.observe(flag);
                    delta[0] = c.r + (1.0 - y[0]) - yp[0];
                    if (steps.step == 1 && steps.accepted == 0 && flag == KVN_EVAL_NORMAL)
                        ++firstStepEvaluations;
                    if (steps.step == 2 && isjacobianeval() && c.q > 0.0)
                        delta[0] = c.q * 1e5 * eps * y[0];
                });
            int result = init.run(1);
            std::printf("%d %d %d %d", result, firstStepEvaluations, steps.accepted, init.bdf[0]);
        });
        ASSERT_EQ(result.exitCode, kvntest::kBodyReturned) << result.err;
        int code = -1, evaluations = 0, accepted = 0, counted = 0;
        std::istringstream(result.out) >> code >> evaluations >> accepted >> counted;
        EXPECT_EQ(code, 0);
        EXPECT_EQ(evaluations, c.firstStepEvaluations);
        if (c.doneAtSecondStep) {
            // The run that ends at the start of the second step counts it with the first.
            EXPECT_EQ(accepted, 1);
            EXPECT_EQ(counted, 2);
        } else {
            EXPECT_GT(accepted, 1);
        }
    }
}

// The initial derivatives of 0 = 1 - y' from y = 0 and the given y', with the number of
// residual evaluations of the iteration (those of the matrix columns left out).
struct InitialDerivatives {
    double ynew = 0.0, ypnew = 0.0;
    int idid = 0, iterations = 0;
};

InitialDerivatives initialDerivativesOfUnitRate(double yp0) {
    int evaluations = 0;
    kvntest::bindDaeProblem([&](double, const double*, const double* yp, double* delta, int) {
        ++evaluations;
        delta[0] = 1.0 - yp[0];
    });
    InitialDerivatives result;
    int neq = 1;
    double x = 0.0, h = 1e-3, y = 0.0, yp = yp0, wt = 1.0, delta = 0.0;
    std::vector<int> iwork(40, 0);
    iwork[3] = 2;
    SparseMatrix* matrix = GetSparseMatrixPtr(1, 1, 0);
    ddaini(matrix, &x, &y, &yp, &result.ynew, &result.ypnew, &neq, &h, &wt, &result.idid, &delta,
           nullptr, iwork.data(), 1e-10, 0x1p-52, 0, 1e-8, 1e-8);
    FreeSparseMatrix(matrix);
    // One column per matrix: the iteration makes a matrix first and every fifth iteration.
    result.iterations = evaluations - iwork[12];
    return result;
}

TEST(InitialDerivatives, DampedIterationRunsUntilTheCorrectionsStopFalling) {
    // From y' = 0 the Newton correction is exact, but damped by 0.75 each iteration removes
    // three quarters of the error, so the derivative reaches 1 to rounding only after some
    // twenty iterations, and never after the first (compared with 1e60). A correction below
    // 100 roundoffs of the solution's norm is not enough to stop: the iteration goes on
    // while the corrections fall, until the derivative is 1 exactly and the correction 0.
    const InitialDerivatives r = initialDerivativesOfUnitRate(0.0);
    EXPECT_EQ(r.idid, 1);
    EXPECT_EQ(r.ypnew, 1.0);
    EXPECT_NEAR(r.ynew, 1e-3 * r.ypnew, 1e-15);
    // 0.25^k reaches 1e-16 at k = 27.
    EXPECT_GE(r.iterations, 20);
    EXPECT_LE(r.iterations, 40);
}

TEST(InitialDerivatives, ConsistentDerivativesTakeTwoIterations) {
    // From y' = 1 the first correction is 0, small enough but compared with 1e60; the second,
    // 0 again, is no smaller than the first.
    const InitialDerivatives r = initialDerivativesOfUnitRate(1.0);
    EXPECT_EQ(r.idid, 1);
    EXPECT_EQ(r.ypnew, 1.0);
    EXPECT_EQ(r.ynew, 1e-3);
    EXPECT_EQ(r.iterations, 2);
}

} // namespace
