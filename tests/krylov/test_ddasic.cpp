// The direct method's pieces of the iterative DAE solver and its initial-condition
// calculation: the difference-quotient matrix, the Newton iteration, the constraint check,
// the new values and the line search.
#include "daeproblem.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace kvn::daskr;

// Shared by the tests that need run parameters set before each case. The captured messages let the
// line search test compare the text it prints.
class DirectPieces : public kvntest::RuntimeTest {
  protected:
    void SetUp() override { setrunparams(0, 1e-6, 0, 0, 0, 0, 8, 0, 1.0, 0.0, 1e12, 1e30); }
    kvntest::MessageCapture messages;
};

// F = A y + B y' - f with A = [[2, 1, 0], [1, 3, 1], [0, 1, 4]] and B = -I: the iteration
// matrix is A - cj I, exact for difference quotients.
void linear(double, const double* y, const double* yp, double* delta, int) {
    // The constants 1, 2 and 3 are f. They cancel when two residuals are subtracted, so they leave
    // no trace in the matrix.
    delta[0] = 2.0 * y[0] + y[1] - yp[0] - 1.0;
    delta[1] = y[0] + 3.0 * y[1] + y[2] - yp[1] - 2.0;
    delta[2] = y[1] + 4.0 * y[2] - yp[2] - 3.0;
}

// Runs the same 3 x 3 system through the dense (2) and banded (5) matrix types. The matrix itself
// is never compared: it is checked by solving with it for a known answer, which also exercises the
// factorization.
TEST_F(DirectPieces, DifferenceQuotientMatricesSolveTheLinearSystem) {
    kvntest::bindDaeProblem(linear);
    const double a[3][3] = {{2, 1, 0}, {1, 3, 1}, {0, 1, 4}};
    for (int type : {2, 5}) {
        const int n = 3;
        std::vector<int> iwork(60, 0);
        std::vector<double> wm(64, 0.0);
        int ipar[30] = {};
        double rpar[4] = {};
        // The position constants count from one, hence the - 1 at each use.
        iwork[kMatrixType - 1] = type;
        iwork[kMl - 1] = 1;
        iwork[kMu - 1] = 1;
        // Dense storage takes 3 * 3 = 9 entries. Banded storage takes 2 ml + mu + 1 = 4 rows for
        // each of 3 columns, 12 in all, which includes the extra row for fill-in from pivoting.
        iwork[kMatrixLength - 1] = type == 2 ? 9 : 12;
        iwork[kPreconditionerInteger - 1] = 41;
        double x = 0.0, y[3] = {0.5, -1.0, 2.0}, yp[3] = {0.1, 0.2, 0.3}, delta[3], e[3];
        double cj = 10.0, h = 0.1, ewt[3] = {1e6, 1e6, 1e6}, uround = 2.220446049250313e-16;
        // Both start at -1, so the zeros expected below must have been written by the call.
        int ier = -1, ires = -1;
        int flag = KVN_EVAL_NORMAL;
        // The unperturbed residual has to be in delta before the matrix is formed, because the
        // difference quotients are taken against it.
        kvnDaeResidual(x, y, yp, delta, &flag);
        dmatd_(&n, &x, y, yp, delta, &cj, &h, &ier, ewt, e, wm.data(), iwork.data(), &ires, &uround,
               nullptr, rpar, ipar);
        EXPECT_EQ(ier, 0) << type;
        EXPECT_EQ(ires, 0) << type;
        EXPECT_EQ(y[1], -1.0) << "y is restored";
        if (type == 2) {
            EXPECT_EQ(ipar[20], 3) << "the last column perturbed";
        }
        // Solve (A - cj I) z = b for b = (A - cj I)(1, 2, 3).
        double b[3];
        // With cj = 10 the matrix is [[-8, 1, 0], [1, -7, 1], [0, 1, -6]] and b becomes (-6, -10,
        // -16).
        for (int i = 0; i < 3; ++i) b[i] = a[i][0] * 1 + a[i][1] * 2 + a[i][2] * 3 - cj * (i + 1);
        // Uses the factors and pivots that dmatd_ left in wm and iwork, so both must reach it
        // unchanged. The solution overwrites b.
        dslvd_(&n, b, wm.data(), iwork.data());
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], i + 1.0, 1e-6) << type << " " << i;
        // Both types give 3: dense perturbs each of the 3 columns, and banded needs ml + mu + 1 =
        // 3 groups, which here hold one column each. The direct kvnDaeResidual call is not
        // counted, as it is not handed iwork.
        EXPECT_EQ(iwork[kResiduals - 1], 3) << "one residual a column (group)";
    }
}

// A Newton iteration on a 2 x 2 system with a given solve.
struct NewtonFixture {
    double x = 0.0, y[2] = {1.0, 2.0}, yp[2] = {0.5, 0.5}, wt[2] = {1.0, 1.0};
    // The 7s in e show whether the iteration clears it. The 100 in s is the starting rate
    // estimate, large enough that only a very small first correction can pass S * norm <= 0.33.
    double delta[2] = {0.0, 3.0}, e[2] = {7.0, 7.0}, s = 100.0, rpar[1] = {};
    int ipar[30] = {}, iwork[40] = {}, ires = 0, frozen[2] = {1, 1};
};

TEST(NewtonIteration, InvalidCorrectionLeavesTheIterateAndFailsRecoverably) {
    NewtonFixture f;
    kvn::NewtonIteration a{&f.x, f.y,  f.yp, 2,   f.wt, f.rpar, f.ipar, f.delta, f.e,     f.iwork,
                           10.0, 0.33, &f.s, 0.5, 1e-8, 1,      4,      &f.ires, f.frozen};
    auto solve = [&]() {
        // The solve itself reports success, so the rejection must come from inspecting the
        // correction. One infinite component is enough, and even the finite one must not be
        // applied.
        f.delta[1] = std::numeric_limits<double>::infinity();
        return true;
    };
    EXPECT_FALSE(kvn::newtonIteration(a, solve));
    EXPECT_EQ(f.y[0], 1.0);
    EXPECT_EQ(f.y[1], 2.0);
    EXPECT_EQ(f.yp[1], 0.5);
    EXPECT_EQ(f.e[0], 0.0);
    EXPECT_EQ(f.e[1], 0.0);
    // Residual scaling cleared the flag of the component whose residual was not zero.
    EXPECT_EQ(f.frozen[0], 1);
    EXPECT_EQ(f.frozen[1], 0);
    // The rejected correction still counts as an iteration.
    EXPECT_EQ(f.iwork[kNewtonIterations - 1], 1);
}

TEST(NewtonIteration, SmallFirstCorrectionConvergesWithoutAnotherResidual) {
    NewtonFixture f;
    kvn::NewtonIteration a{&f.x, f.y,  f.yp, 2,   f.wt, f.rpar, f.ipar, f.delta, f.e,     f.iwork,
                           10.0, 0.33, &f.s, 1.0, 1e-3, 0,      4,      &f.ires, f.frozen};
    auto solve = [&]() {
        f.delta[0] = 1e-4;
        f.delta[1] = -1e-4;
        return true;
    };
    EXPECT_TRUE(kvn::newtonIteration(a, solve));
    // This test binds no residual function, so the iteration has to finish on its first solve.
    EXPECT_EQ(f.iwork[kResiduals - 1], 0);
    EXPECT_DOUBLE_EQ(f.y[0], 1.0 - 1e-4);
    // The correction is subtracted: y loses delta, yp loses cj * delta and e collects -delta. With
    // delta[1] = -1e-4 and cj = 10, yp[1] rises by 1e-3.
    EXPECT_DOUBLE_EQ(f.yp[1], 0.5 + 10.0 * 1e-4);
    EXPECT_DOUBLE_EQ(f.e[1], 1e-4);
    EXPECT_EQ(f.frozen[1], 1) << "without residual scaling the flags stay";
}

TEST(NewtonIteration, AZeroCorrectionKeepsTheRateEstimate) {
    kvntest::bindDaeProblem([](double, const double*, const double*, double* delta, int) {
        delta[0] = delta[1] = 0.0;
    });
    NewtonFixture f;
    kvn::NewtonIteration a{&f.x, f.y,  f.yp, 2,   f.wt,  f.rpar, f.ipar, f.delta, f.e,     f.iwork,
                           10.0, 0.33, &f.s, 1.0, 1e-12, 0,      4,      &f.ires, f.frozen};
    int solves = 0;
    auto solve = [&]() {
        // With S still 100, the first correction of 0.01 is too large for the 0.33 bound, so a
        // second solve follows and returns zero.
        f.delta[0] = ++solves == 1 ? 0.01 : 0.0;
        f.delta[1] = 0.0;
        return true;
    };
    EXPECT_TRUE(kvn::newtonIteration(a, solve));
    EXPECT_EQ(solves, 2);
    // A zero correction gives rate 0 and would make S = 0 / (1 - 0) = 0. The next first correction
    // would then pass whatever its size.
    EXPECT_EQ(f.s, 100.0) << "the next step's first correction is still measured";
}

TEST(NewtonIteration, RateBoundAndIterationLimit) {
    // Corrections of norm c rho^m: at m >= 1 the rate is rho, S = rho / (1 - rho) and the
    // iteration converges once S c rho^m <= 0.33. For rho = 0.85, S = 5.667: c = 0.09 meets
    // it at the fourth correction (0.313), c = 0.1 only at the fifth (0.296), beyond the
    // limit of four; a rate above 0.9 fails at once.
    kvntest::bindDaeProblem([](double, const double*, const double*, double* delta, int) {
        delta[0] = delta[1] = 1.0;
    });
    struct Case {
        double c, rho;
        bool converged;
        int solves;
    };
    for (const Case& k : {Case{0.1, 0.5, true, 2}, Case{0.09, 0.85, true, 4},
                          Case{0.1, 0.85, false, 4}, Case{0.1, 0.91, false, 2}}) {
        SCOPED_TRACE(testing::Message() << k.c << " " << k.rho);
        NewtonFixture f;
        kvn::NewtonIteration a{&f.x,    f.y, f.yp,    2,       f.wt,    f.rpar, f.ipar,
                               f.delta, f.e, f.iwork, 10.0,    0.33,    &f.s,   1.0,
                               1e-12,   0,   4,       &f.ires, f.frozen};
        int solves = 0;
        auto solve = [&]() {
            // Equal components with unit weights make the norm c * rho^m, with m = 0 on the first
            // solve. For c = 0.1 and rho = 0.5 the first test is 100 * 0.1 = 10, too large; the
            // second is S = 1 times 0.05, which passes.
            f.delta[0] = f.delta[1] = k.c * std::pow(k.rho, solves++);
            return true;
        };
        EXPECT_EQ(kvn::newtonIteration(a, solve), k.converged);
        EXPECT_EQ(solves, k.solves);
        EXPECT_EQ(f.iwork[kNewtonIterations - 1], k.solves);
        // Holds for the failing cases too: no residual follows the last correction.
        EXPECT_EQ(f.iwork[kResiduals - 1], k.solves - 1) << "one residual between corrections";
        if (k.converged) {
            EXPECT_NEAR(f.s, k.rho / (1.0 - k.rho), 1e-12);
        }
    }
}

TEST(ConstraintCheck, ViolationsAndLargeChangesShrinkTheStep) {
    struct Case {
        // The sign gives the side of zero to stay on. Magnitude 2 excludes zero and also limits
        // the relative change to rlx; magnitude 1 admits zero and has no such limit, so 1.0 to 0.0
        // passes. 0 means unconstrained.
        int constraint;
        double y, ynew;
        int iret;
        // A violation gives the fixed factor 0.6, an excessive change 0.9 * rlx / change. Going
        // from 1.0 to 1.8 changes by 0.8, so tau = 0.9 * 0.4 / 0.8 = 0.45.
        double tau;
    } cases[] = {
        {2, 1.0, -0.5, 1, 0.6},
        {2, 1.0, 0.0, 1, 0.6},
        {1, 1.0, -0.1, 1, 0.6},
        {1, 1.0, 0.0, 0, 1.0},
        {-1, -1.0, 0.1, 1, 0.6},
        {-2, -1.0, 0.0, 1, 0.6},
        {2, 1.0, 1.2, 0, 1.0},
        {2, 1.0, 1.8, 1, 0.9 * 0.4 / 0.8},
        {-2, -1.0, -0.5, 1, 0.9 * 0.4 / 0.5},
        {0, 1.0, -5.0, 0, 1.0},
    };
    for (const auto& c : cases) {
        const int n = 1;
        double tau = 1.0, rlx = 0.4;
        int iret = -1, ivar = -1;
        dcnstr_(&n, &c.y, &c.ynew, &c.constraint, &tau, &rlx, &iret, &ivar);
        EXPECT_EQ(iret, c.iret) << c.constraint << " " << c.ynew;
        EXPECT_NEAR(tau, c.tau, 1e-15) << c.constraint << " " << c.ynew;
        if (c.iret) {
            // The offending component is numbered from one and is looked at only after a
            // rejection.
            EXPECT_EQ(ivar, 1);
        }
    }
}

// With icopt 1 the component with positive id keeps y and moves yp by cj * rl * p, from 3 to 0.5,
// while the one with negative id moves y by rl * p, from 2 to 1.875, and keeps yp.
TEST(NewValues, AlgebraicValuesOrDerivativesMove) {
    const int n = 2, id[2] = {1, -1};
    const double y[2] = {1.0, 2.0}, yp[2] = {3.0, 4.0}, p[2] = {0.5, 0.25}, cj = 10.0, rl = 0.5;
    double ynew[2], ypnew[2];
    int icopt = 1;
    dyypnw_(&n, y, yp, &cj, &rl, p, &icopt, id, ynew, ypnew);
    EXPECT_EQ(ynew[0], 1.0);
    EXPECT_EQ(ypnew[0], 3.0 - 0.5 * 10.0 * 0.5);
    EXPECT_EQ(ynew[1], 2.0 - 0.5 * 0.25);
    EXPECT_EQ(ypnew[1], 4.0);
    // With icopt 2 y moves whatever the id, and yp is copied unchanged.
    icopt = 2;
    dyypnw_(&n, y, yp, &cj, &rl, p, &icopt, id, ynew, ypnew);
    EXPECT_EQ(ynew[0], 1.0 - 0.25);
    EXPECT_EQ(ypnew[0], 3.0);
}

TEST_F(DirectPieces, LineSearchRescalesAStepThatBreaksAConstraint) {
    // One positive component and a step that would take it to -1: the step shrinks by
    // 0.6 until the trial is admissible, then the trial is accepted by the norm.
    double y[1] = {1.0}, yp[1] = {0.0}, p[1] = {2.0}, pnrm = 2.0, fnrm = 1.0;
    double ynew[1], ypnew[1];
    int iret = -1, id[1] = {-1}, constraint[1] = {2};
    kvn::LineSearch a{1,     y, yp, 1.0,  p,     &pnrm, 0,          1e-10, &iret,
                      &fnrm, 1, id, ynew, ypnew, 1,     constraint, 0.4,   2};
    int norms = 0;
    kvn::lineSearch(a, [&](double* norm) {
        ++norms;
        *norm = 0.1;
        return true;
    });
    EXPECT_EQ(iret, 0);
    EXPECT_GT(y[0], 0.0);
    // Trials rejected by the constraint cost no norm evaluation. Steps 2 and 1.2 give -1 and -0.2;
    // 0.72 gives 0.28, a change still above the limit of 0.4, so by the rule of the constraint
    // check it is halved to 0.36.
    EXPECT_EQ(norms, 1);
    EXPECT_NEAR(fnrm, 0.1, 0.0);
    const std::string err = messages.err();
    EXPECT_EQ(err.rfind("\n\nIn Linesearch algorithm for IC calculation\n\nPNRM= 2.\n\n", 0), 0u)
        << err;
    EXPECT_NE(err.find("\n\nConstraint violation In Linesearch algorithm for IC calculation"
                       "\n\nPNRM= 1.2, Index=1.\n\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("\n\nLeaving Linesearch algorithm \n\nwith FNRM=0.1.\n\n"),
              std::string::npos);
    // A step that no rescaling makes admissible before it falls below the step tolerance.
    double y2[1] = {1.0}, p2[1] = {1e6}, pnrm2 = 1e-9, fnrm2 = 1.0;
    kvn::LineSearch b{1,      y2, yp, 1.0,  p2,    &pnrm2, 0,          1e-9, &iret,
                      &fnrm2, 1,  id, ynew, ypnew, 1,      constraint, 0.4,  0};
    // The norm at entry equals the tolerance, so the first cut by 0.6 already ends the search. The
    // callback can leave the norm unset because no trial gets that far.
    kvn::lineSearch(b, [](double*) { return true; });
    EXPECT_EQ(iret, 1);
    EXPECT_EQ(y2[0], 1.0);
}

TEST_F(DirectPieces, LineSearchHalvesTheStepUntilTheResidualFalls) {
    double y[1] = {1.0}, yp[1] = {0.0}, p[1] = {1.0}, pnrm = 1.0, fnrm = 1.0;
    double ynew[1], ypnew[1];
    int iret = -1, id[1] = {-1}, constraint[1] = {0};
    kvn::LineSearch a{1,     y, yp, 1.0,  p,     &pnrm, 0,          1e-10, &iret,
                      &fnrm, 1, id, ynew, ypnew, 0,     constraint, 0.4,   0};
    std::vector<double> lambdas;
    kvn::lineSearch(a, [&](double* norm) {
        // With y = 1 and p = 1 the trial value is 1 - lambda, so the step fraction can be read
        // back from ynew, which is filled before the norm is asked for.
        lambdas.push_back(1.0 - ynew[0]);
        *norm = lambdas.size() < 3 ? 2.0 : 0.5; // worse twice, then better
        return true;
    });
    EXPECT_EQ(iret, 0);
    ASSERT_EQ(lambdas.size(), 3u);
    EXPECT_EQ(lambdas[1], 0.5);
    EXPECT_EQ(lambdas[2], 0.25);
    // The accepted trial, 1 - 0.25, is copied back into y, and fnrm takes the norm measured there.
    EXPECT_EQ(y[0], 0.75);
    EXPECT_EQ(fnrm, 0.5);
}

} // namespace
