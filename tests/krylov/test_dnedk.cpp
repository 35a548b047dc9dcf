// The Krylov corrector of the iterative DAE solver: the GMRES pieces against closed forms,
// and the step driver's failure handling through whole integrations.
#include "daeproblem.h"
#include "krylovsolver.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

// An integration with the run-time's options, all components differential.
kvntest::KrylovSolver krylov(std::vector<double> y0, std::vector<double> yp0, double tolerance) {
    std::vector<int> algebraic(y0.size(), 0);
    return kvntest::KrylovSolver(std::move(y0), std::move(yp0), algebraic, tolerance, tolerance);
}

class KrylovCorrector : public kvntest::RuntimeTest {
  protected:
    void SetUp() override { setrunparams(0, 1e-6, 0, 0, 0, 0, 8, 0, 1.0, 0.0, 1e12, 1e30); }
    kvntest::MessageCapture messages;
};

TEST(GmresPieces, HessenbergLeastSquaresByGivensRotations) {
    // A 4 x 3 upper Hessenberg matrix, factored column by column as GMRES builds it, and
    // the least-squares solution of H x = (2, 0, 0, 0) against the normal equations.
    const int lda = 4, n = 3;
    const double columns[3][4] = {{2.0, 1.0, 0.0, 0.0}, {1.0, 3.0, 0.5, 0.0}, {0.5, 1.0, 4.0, 2.0}};
    std::vector<double> h(12, 0.0), q(6, 0.0);
    for (int k = 1; k <= n; ++k) {
        for (int i = 0; i < 4; ++i) h[(k - 1) * lda + i] = columns[k - 1][i];
        int info = -1;
        dheqr_(h.data(), &lda, &k, q.data(), &info, &k);
        EXPECT_EQ(info, 0);
    }
    double b[4] = {2.0, 0.0, 0.0, 0.0};
    dhels_(h.data(), &lda, &n, q.data(), b);
    // The normal equations H'H x = H'(2, 0, 0, 0).
    double ata[3][3] = {}, atb[3] = {};
    for (int i = 0; i < 3; ++i) {
        atb[i] = 2.0 * columns[i][0];
        for (int j = 0; j < 3; ++j)
            for (int r = 0; r < 4; ++r) ata[i][j] += columns[i][r] * columns[j][r];
    }
    for (int i = 0; i < 3; ++i) {
        double sum = 0.0;
        for (int j = 0; j < 3; ++j) sum += ata[i][j] * b[j];
        EXPECT_NEAR(sum, atb[i], 1e-12) << i;
    }
    // A fresh factorisation of all three columns at once gives the same rotations.
    std::vector<double> again(12, 0.0), q2(6, 0.0);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 4; ++i) again[k * lda + i] = columns[k][i];
    int info = -1, one = 1;
    dheqr_(again.data(), &lda, &n, q2.data(), &info, &one);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(q2[i], q[i], 1e-15) << i;
}

TEST(GmresPieces, OrthogonalisationAndItsSecondPass) {
    const int n = 3, ldhes = 3;
    // Two orthonormal basis vectors.
    std::vector<double> v = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0};
    std::vector<double> hes(6, 0.0);
    double vnew[3] = {2.0, 3.0, 4.0};
    int ll = 2, kmp = 2;
    double snormw = 0.0;
    dorth_(vnew, v.data(), hes.data(), &n, &ll, &ldhes, &kmp, &snormw);
    EXPECT_DOUBLE_EQ(hes[3 + 0], 2.0);
    EXPECT_DOUBLE_EQ(hes[3 + 1], 3.0);
    EXPECT_DOUBLE_EQ(vnew[0], 0.0);
    EXPECT_DOUBLE_EQ(vnew[1], 0.0);
    EXPECT_DOUBLE_EQ(snormw, 4.0);
    // A vector that lies almost in the span loses nearly all its length: orthogonalised a
    // second time, it keeps only what is orthogonal, and its norm is corrected.
    double almost[3] = {1.0, 1.0, 1e-13};
    std::fill(hes.begin(), hes.end(), 0.0);
    kmp = 1;
    dorth_(almost, v.data(), hes.data(), &n, &ll, &ldhes, &kmp, &snormw);
    EXPECT_DOUBLE_EQ(hes[3 + 1], 1.0) << "only the last kmp vectors take part";
    EXPECT_DOUBLE_EQ(almost[1], 0.0);
    EXPECT_NEAR(snormw, std::sqrt(1.0 + 1e-26), 1e-15);
}

TEST_F(KrylovCorrector, RestartsOfTheLinearSolveStopAtTheirLimit) {
    // (A - cj I) x = b with A = diag(2, 3), cj = 1 and b = (1, 1). With one Krylov vector a
    // cycle is a minimal-residual step: r = (1, 1) -> (0.4, -0.2) -> (0.1, 0.1), a tenth in
    // every two cycles, so c cycles leave r_c and x = diag(1, 1/2) (b - r_c).
    using namespace kvn::daskr;
    kvntest::bindDaeProblem([](double, const double* y, const double* yp, double* delta, int) {
        delta[0] = 2.0 * y[0] - yp[0];
        delta[1] = 3.0 * y[1] - yp[1];
    });
    auto residualAfter = [](int cycles) {
        const double tenths = std::pow(0.1, cycles / 2);
        return cycles % 2 == 0 ? std::vector<double>{tenths, tenths}
                               : std::vector<double>{0.4 * tenths, -0.2 * tenths};
    };
    struct Case {
        int nrmax;
        double eplin; // in the norm of the weights over sqrt(neq)
        int cycles, iersl;
    };
    // The last case converges in its third cycle: |r_3| / sqrt(2) = 0.032 < 0.05, where
    // |r_2| / sqrt(2) = 0.1.
    for (const Case& c :
         {Case{0, 1e-12, 1, 1}, Case{1, 1e-12, 2, 1}, Case{5, 1e-12, 6, 1}, Case{5, 0.05, 3, 0}}) {
        SCOPED_TRACE(c.nrmax);
        int neq = 2, ires = 0, iersl = -2, ipar[30] = {};
        double y[2] = {}, yp[2] = {}, savr[2] = {}, x[2] = {1.0, 1.0}, ewt[2] = {1.0, 1.0};
        double t = 0.0, cj = 1.0, eplin = c.eplin, sqrtn = std::sqrt(2.0), rsqrtn = 1.0 / sqrtn;
        double rhok = 0.0, rpar[4] = {};
        std::vector<double> wm(40, 0.0);
        std::vector<int> iwm(40, 0);
        auto iw = [&iwm](int position) -> int& { return iwm[position - 1]; };
        iw(kMaxl) = 1;
        iw(kKmp) = 1;
        iw(kNrmax) = c.nrmax;
        iw(kPreconditionerReal) = 30;
        iw(kPreconditionerInteger) = 30;
        dslvk_(&neq, y, &t, yp, savr, x, ewt, wm.data(), iwm.data(), &ires, nullptr, &iersl, &cj,
               &eplin, &sqrtn, &rsqrtn, &rhok, rpar, ipar);
        EXPECT_EQ(ires, 0);
        EXPECT_EQ(iersl, c.iersl);
        EXPECT_EQ(iw(kLinearFailures), c.iersl);
        // One iteration and one residual a cycle; the solve of the first residual and one
        // after each product (the identity here: no preconditioner has been set up).
        EXPECT_EQ(iw(kLinearIterations), c.cycles);
        EXPECT_EQ(iw(kResiduals), c.cycles);
        EXPECT_EQ(iw(kPreconditionerSolves), c.cycles + 1);
        const std::vector<double> r = residualAfter(c.cycles);
        EXPECT_NEAR(x[0], 1.0 - r[0], 1e-14);
        EXPECT_NEAR(x[1], (1.0 - r[1]) / 2.0, 1e-14);
        EXPECT_NEAR(rhok, std::hypot(r[0], r[1]) / sqrtn, 1e-14);
        EXPECT_EQ(ewt[0], 1.0) << "the weights are scaled back";
    }
}

// One GMRES cycle on J x = b for the 3 x 3 matrix J of the residual J y (unit weights, no
// preconditioner), from a zero first guess.
struct GmresCycle {
    std::vector<double> z, dl;
    double rhok = 0.0;
    int flag = -9, lgmr = -1, nre = -1, npsl = -1, ires = -9;
};

using Matrix = std::array<std::array<double, 3>, 3>;

std::array<double, 3> times(const Matrix& m, const std::vector<double>& x) {
    std::array<double, 3> out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i] += m[i][j] * x[j];
    return out;
}

GmresCycle gmresCycle(const Matrix& m, std::vector<double> b, int maxl, double eplin) {
    static Matrix bound;
    bound = m;
    kvntest::bindDaeProblem([](double, const double* y, const double*, double* delta, int) {
        const auto jy = times(bound, {y[0], y[1], y[2]});
        std::copy(jy.begin(), jy.end(), delta);
    });
    const int neq = 3, kmp = maxl, irst = 1, nrsts = 0;
    double t = 0.0, cj = 1.0, y[3] = {}, yp[3] = {}, savr[3] = {}, wght[3] = {1.0, 1.0, 1.0};
    double rpar[4] = {}, wp[4] = {}, wk[3] = {};
    int iwp[4] = {}, ipar[30] = {};
    std::vector<double> v(3 * (maxl + 1)), hes((maxl + 1) * maxl), q(2 * maxl);
    b.resize(4); // the cycle solves its least-squares problem in place: neq + 1 entries
    GmresCycle c;
    c.z.assign(3, 0.0);
    c.dl.assign(3, 0.0);
    dspigm_(&neq, &t, y, yp, savr, b.data(), wght, &maxl, &kmp, &eplin, &cj, &c.ires, &c.nre,
            nullptr, &c.npsl, c.z.data(), v.data(), hes.data(), q.data(), &c.lgmr, wp, iwp, wk,
            c.dl.data(), &c.rhok, &c.flag, &irst, &nrsts, rpar, ipar);
    return c;
}

std::vector<double> residualOf(const Matrix& m, const std::vector<double>& b,
                               const std::vector<double>& x) {
    const auto jx = times(m, x);
    return {b[0] - jx[0], b[1] - jx[1], b[2] - jx[2]};
}

double dot(const std::vector<double>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

TEST_F(KrylovCorrector, GmresCycleIsTheMinimalResidualOverItsKrylovSpace) {
    const Matrix m = {{{4.0, 1.0, 0.0}, {2.0, 3.0, 1.0}, {0.0, 1.0, 2.0}}};
    const std::vector<double> b = {1.0, 2.0, 3.0};
    const auto mb = times(m, b); // (6, 11, 8)
    const auto mmb = times(m, {mb[0], mb[1], mb[2]});
    {
        // One vector: x = a b with a = (b . Mb) / |Mb|^2 = 52 / 221, and the residual
        // |b - a Mb|^2 = |b|^2 - 52^2 / 221 is handed on for a restart.
        SCOPED_TRACE("one vector");
        const GmresCycle c = gmresCycle(m, b, 1, 1e-10);
        EXPECT_EQ(c.flag, 1);
        EXPECT_EQ(c.lgmr, 1);
        const double a = 52.0 / 221.0;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(c.z[i], a * b[i], 1e-15) << i;
            EXPECT_NEAR(c.dl[i], b[i] - a * mb[i], 1e-14) << i;
        }
        EXPECT_NEAR(c.rhok, std::sqrt(14.0 - 52.0 * 52.0 / 221.0), 1e-14);
    }
    {
        // Two vectors: the residual is orthogonal to M b and M^2 b, and the cycle's estimate
        // from its rotations is its true norm.
        SCOPED_TRACE("two vectors");
        const GmresCycle c = gmresCycle(m, b, 2, 1e-10);
        EXPECT_EQ(c.flag, 1);
        const auto r = residualOf(m, b, c.z);
        EXPECT_NEAR(dot(r, mb), 0.0, 1e-12);
        EXPECT_NEAR(dot(r, mmb), 0.0, 1e-11);
        EXPECT_NEAR(c.rhok, std::sqrt(dot(r, {r[0], r[1], r[2]})), 1e-13);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(c.dl[i], r[i], 1e-13) << i;
        EXPECT_LT(c.rhok, std::sqrt(14.0 - 52.0 * 52.0 / 221.0));
    }
    {
        // Three vectors span the space: the solution, with one residual evaluation a vector
        // and one preconditioner solve more.
        SCOPED_TRACE("three vectors");
        const GmresCycle c = gmresCycle(m, b, 3, 1e-10);
        EXPECT_EQ(c.flag, 0);
        EXPECT_EQ(c.lgmr, 3);
        EXPECT_EQ(c.nre, 3);
        EXPECT_EQ(c.npsl, 4);
        for (double ri : residualOf(m, b, c.z)) EXPECT_NEAR(ri, 0.0, 1e-13);
        EXPECT_LE(c.rhok, 1e-10);
    }
    {
        // A right-hand side already within the tolerance: no vector, no increment.
        SCOPED_TRACE("within the tolerance");
        const GmresCycle c = gmresCycle(m, b, 3, 3.75);
        EXPECT_EQ(c.flag, 0);
        EXPECT_EQ(c.lgmr, 0);
        EXPECT_EQ(c.nre, 0);
        EXPECT_EQ(c.npsl, 1);
        EXPECT_EQ(c.z, std::vector<double>(3, 0.0));
        EXPECT_DOUBLE_EQ(c.rhok, std::sqrt(14.0));
    }
}

TEST_F(KrylovCorrector, GmresCycleWithoutProgressOrWithASingularHessenbergGivesNoIncrement) {
    // The cyclic shift e1 -> e2 -> e3 -> e1 from b = e1: no combination of e1 and e2 lowers
    // the residual |e1 - P x|, three vectors give x = e3.
    const Matrix shift = {{{0.0, 0.0, 1.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}}};
    const std::vector<double> e1 = {1.0, 0.0, 0.0};
    GmresCycle c = gmresCycle(shift, e1, 2, 1e-10);
    EXPECT_EQ(c.flag, 2);
    EXPECT_EQ(c.lgmr, 2);
    EXPECT_EQ(c.z, std::vector<double>(3, 0.0));
    c = gmresCycle(shift, e1, 3, 1e-10);
    EXPECT_EQ(c.flag, 0);
    EXPECT_NEAR(c.z[2], 1.0, 1e-15);
    EXPECT_NEAR(std::hypot(c.z[0], c.z[1]), 0.0, 1e-15);
    // A right-hand side in the null space: the first column of the Hessenberg matrix is zero.
    const Matrix singular = {{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 0.0}}};
    c = gmresCycle(singular, {0.0, 0.0, 1.0}, 3, 1e-10);
    EXPECT_EQ(c.flag, 2);
    EXPECT_EQ(c.lgmr, 1);
    EXPECT_EQ(c.z, std::vector<double>(3, 0.0));
}

// The heat equation u_t = u_xx by lines on n nodes, u = 0 at the ends.
void heat(int n, const double* y, const double* yp, double* delta) {
    const double dx = 1.0 / (n + 1);
    for (int i = 0; i < n; ++i) {
        double left = i > 0 ? y[i - 1] : 0.0, right = i < n - 1 ? y[i + 1] : 0.0;
        delta[i] = (left - 2.0 * y[i] + right) / (dx * dx) - yp[i];
    }
}

// The start u = sin(pi x) of the heat equation on n nodes with its derivative; answers the
// decay rate lambda of the semi-discrete solution sin(pi x_i) e^(-lambda t).
double heatStart(int n, std::vector<double>& y0, std::vector<double>& yp0) {
    const double dx = 1.0 / (n + 1), pi = std::acos(-1.0);
    const double lambda = 4.0 / (dx * dx) * std::pow(std::sin(pi * dx / 2.0), 2);
    y0.assign(n, 0.0);
    yp0.assign(n, 0.0);
    for (int i = 0; i < n; ++i) {
        y0[i] = std::sin(pi * (i + 1) * dx);
        yp0[i] = -lambda * y0[i];
    }
    return lambda;
}

TEST_F(KrylovCorrector, HeatEquationNeedsAboutOneLinearIterationPerNewtonIteration) {
    constexpr int n = 60;
    kvntest::bindDaeProblem([](double, const double* y, const double* yp, double* delta, int) {
        heat(n, y, yp, delta);
    });
    std::vector<double> y0, yp0;
    const double lambda = heatStart(n, y0, yp0);
    auto run = krylov(y0, yp0, 1e-8);
    for (int k = 1; k <= 20; ++k) {
        double tout = 0.01 * k;
        ASSERT_EQ(run.to(tout), 3);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(run.y[i], y0[i] * std::exp(-lambda * tout), 1e-7) << i << " " << tout;
    }
    const double perNewton = double(run.linearIterations()) / double(run.newtonIterations());
    EXPECT_LT(perNewton, 1.5) << run.linearIterations() << " linear, " << run.newtonIterations()
                              << " Newton";
    EXPECT_EQ(run.iwork[15], 0) << "no linear convergence failures";
}

TEST_F(KrylovCorrector, InvalidResidualIsAFailedCorrectionThatIsRetried) {
    // The residual answers NaN once, at the first ordinary evaluation past t = 0.3: in the
    // corrector, a Jacobian product or the preconditioner, each a failed correction.
    static bool answered = false;
    answered = false;
    kvntest::bindDaeProblem(
        [](double t, const double* y, const double* yp, double* delta, int flag) {
            bool invalid = !answered && t > 0.3 && flag == KVN_EVAL_NORMAL;
            if (invalid) answered = true;
            delta[0] = (invalid ? std::nan("") : -y[0]) - yp[0];
            delta[1] = -2.0 * y[1] - yp[1];
        });
    auto run = krylov({1.0, 1.0}, {-1.0, -2.0}, 1e-7);
    ASSERT_EQ(run.to(1.0), 3);
    EXPECT_TRUE(answered);
    EXPECT_GE(run.iwork[14] + run.iwork[15], 1) << "the failed correction was counted";
    EXPECT_NEAR(run.y[0], std::exp(-1.0), 1e-5);
    EXPECT_NEAR(run.y[1], std::exp(-2.0), 1e-5);
}

// y' = A y for a full 3 x 3 A with eigenvalues -1, -1e2, -1e4.
void fullStiff(double, const double* y, const double* yp, double* delta, int) {
    const double lambda[3] = {-1.0, -1e2, -1e4};
    double sum = y[0] + y[1] + y[2], qy[3];
    for (int i = 0; i < 3; ++i) qy[i] = lambda[i] * (y[i] - 2.0 * sum / 3.0);
    double qsum = qy[0] + qy[1] + qy[2];
    for (int i = 0; i < 3; ++i) delta[i] = qy[i] - 2.0 * qsum / 3.0 - yp[i];
}

TEST_F(KrylovCorrector, LinearSolverThatCannotConvergeEndsTheStep) {
    // Two coupled algebraic equations, one Krylov vector, no restart and a preconditioner
    // that keeps only the diagonal: no step size makes the linear solve converge.
    kvntest::bindDaeProblem([](double, const double* y, const double* yp, double* delta, int) {
        delta[0] = -y[0] - yp[0];
        delta[1] = y[1] + y[2] - 2.0 * y[0];
        delta[2] = y[1] - y[2];
    });
    auto run = krylov({1.0, 1.0, 1.0}, {-1.0, -1.0, -1.0}, 1e-8);
    run.iwork[23] = 1;
    run.iwork[24] = 1;
    run.iwork[25] = 0;
    run.rpar[0] = 1e30;
    EXPECT_EQ(run.to(1.0), -14);
    EXPECT_NE(messages.err().find("\n\nError detected in DASKR\n\nThe iterative linear system "
                                  "solver \nfailed to converge.\n\n"),
              std::string::npos)
        << messages.err();
    EXPECT_GE(run.iwork[15], 10) << "linear convergence failures were counted";
}

TEST_F(KrylovCorrector, PreconditionerStorageOverflowIsUnrecoverable) {
    kvntest::bindDaeProblem(fullStiff);
    auto run = krylov({1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 1e-8);
    fullStiff(0.0, run.y.data(), std::vector<double>(3, 0.0).data(), run.yp.data(), 0);
    for (double& v : run.yp) v = -v;
    run.ipar[2] = 2; // room for two Jacobian entries a row, of three
    EXPECT_EQ(run.to(1.0), -11);
    EXPECT_NE(messages.err().find("\nDJCAL -- More storage neeeded for Jacobian\n"),
              std::string::npos);
    EXPECT_NE(messages.err().find("the non linear system solver has failed to converge due to "
                                  "an unrecoverable error.\n\n"),
              std::string::npos)
        << messages.err();
}

TEST_F(KrylovCorrector, FailedPreconditionerIsNeverUsed) {
    // The second residual depends on nothing: its Jacobian row is zero, the row scaling of
    // every set-up fails and the steps fail until the step size runs out of attempts.
    kvntest::bindDaeProblem([](double t, const double* y, const double* yp, double* delta, int) {
        delta[0] = -y[0] - yp[0];
        delta[1] = t - 1.0;
    });
    auto run = krylov({1.0, 0.0}, {-1.0, 0.0}, 1e-6);
    EXPECT_EQ(run.to(1.0), -5);
    EXPECT_NE(messages.err().find("the preconditioner had repeated failures.\nThis means the "
                                  "equations being solved are badly conditioned.\n"),
              std::string::npos)
        << messages.err();
    EXPECT_EQ(run.preconditionerBuilds(), 10) << "every attempt built afresh";
    EXPECT_EQ(run.preconditionerSolves(), 0);
}

TEST_F(KrylovCorrector, WithoutAPreconditionerSetUpGmresRunsUnpreconditioned) {
    constexpr int n = 10;
    kvntest::bindDaeProblem([](double, const double* y, const double* yp, double* delta, int) {
        heat(n, y, yp, delta);
    });
    std::vector<double> y0, yp0;
    const double lambda = heatStart(n, y0, yp0);
    double perNewton[2] = {};
    for (int setUp : {1, 0}) {
        auto run = krylov(y0, yp0, 1e-8);
        run.info[14] = setUp;
        ASSERT_EQ(run.to(0.1), 3);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(run.y[i], y0[i] * std::exp(-lambda * 0.1), 1e-6) << setUp;
        EXPECT_EQ(run.preconditionerBuilds() > 0, setUp == 1);
        perNewton[setUp] = double(run.linearIterations()) / run.newtonIterations();
    }
    EXPECT_GT(perNewton[0], perNewton[1]) << "unpreconditioned GMRES takes more iterations";
}

} // namespace
