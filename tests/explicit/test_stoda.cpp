// The LSODA stepper's pieces: method coefficients, weights and norms, the history
// operations, interpolation, the correctors with their hold rule, the iteration matrix, the
// error test and the method switch with its ratios, and the step rules that differ from the
// published method.
#include "explicitproblem.h"
#include "kvntest.h"
#include "messagecapture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using kvntest::ExplicitProblem;
using kvntest::ExplicitRun;

namespace {

class Stoda : public kvntest::RuntimeTest {
  protected:
    void SetUp() override {
        setruntype(KVN_RUN_DYNAMIC);
        setrunparams(0, 1e-6, 0, 0, 0, 0, 8, 2, 0.1, 0.0, 10.0, 1e30);
    }
};

double el(const std::vector<double>& elco, int i, int q) {
    return elco[(q - 1) * 13 + i];
}

TEST_F(Stoda, CoefficientsOfTheLowOrders) {
    std::vector<double> elco(13 * 12), tesco(3 * 12);
    cfode(1, elco.data(), tesco.data());
    // Adams-Moulton in Nordsieck form: backward Euler, trapezoidal rule, third order.
    const std::vector<std::vector<double>> adams = {
        {1.0, 1.0}, {0.5, 1.0, 0.5}, {5.0 / 12, 1.0, 0.75, 1.0 / 6}};
    for (int q = 1; q <= 3; ++q)
        for (int i = 0; i <= q; ++i) EXPECT_NEAR(el(elco, i, q), adams[q - 1][i], 1e-15) << q;
    EXPECT_DOUBLE_EQ(tesco[1], 2.0);          // order 1: error constant 1/2
    EXPECT_DOUBLE_EQ(tesco[3 + 1], 12.0);     // trapezoidal rule: 1/12
    EXPECT_DOUBLE_EQ(tesco[2 * 3 + 1], 24.0); // third order: 1/24
    cfode(2, elco.data(), tesco.data());
    const std::vector<std::vector<double>> bdf = {
        {1.0, 1.0}, {2.0 / 3, 1.0, 1.0 / 3}, {6.0 / 11, 1.0, 6.0 / 11, 1.0 / 11}};
    for (int q = 1; q <= 3; ++q)
        for (int i = 0; i <= q; ++i) EXPECT_NEAR(el(elco, i, q), bdf[q - 1][i], 1e-15) << q;
    for (int q = 1; q <= 5; ++q) {
        EXPECT_DOUBLE_EQ(tesco[(q - 1) * 3 + 1], (q + 1) / el(elco, 0, q));
        EXPECT_DOUBLE_EQ(tesco[(q - 1) * 3 + 2], (q + 2) / el(elco, 0, q));
    }
}

TEST_F(Stoda, WeightsFollowItolAndTheCap) {
    const double rtol[] = {1e-3, 1e-4}, atol[] = {1e-6, 1e-7}, y[] = {2.0, -4.0};
    struct Case {
        int itol, cap;
        double w0, w1;
    };
    const std::vector<Case> cases = {
        {1, 0, 1.0 / (1e-6 + 2e-3), 1.0 / (1e-6 + 4e-3)},
        {2, 0, 1.0 / (1e-6 + 2e-3), 1.0 / (1e-7 + 4e-3)},
        {3, 0, 1.0 / (1e-6 + 2e-3), 1.0 / (1e-6 + 4e-4)},
        {4, 0, 1.0 / (1e-6 + 2e-3), 1.0 / (1e-7 + 4e-4)},
        {4, 1, 1.0 / (1e-10 + 2e-10), 1.0 / (1e-10 + 4e-10)},
    };
    for (const auto& c : cases) {
        double ewt[2];
        ewset(2, c.itol, rtol, atol, y, ewt, c.cap);
        EXPECT_DOUBLE_EQ(ewt[0], c.w0) << c.itol << " " << c.cap;
        EXPECT_DOUBLE_EQ(ewt[1], c.w1) << c.itol << " " << c.cap;
    }
}

TEST_F(Stoda, WeightWithoutPositiveDenominatorEndsTheRun) {
    for (double bad : {0.0, std::nan("")}) {
        auto result = kvntest::runInChild([bad] {
            const double rtol[] = {0.0, bad}, atol[] = {1e-6, 0.0}, y[] = {1.0, 1.0};
            double ewt[2];
            ewset(2, 4, rtol, atol, y, ewt, 0);
        });
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err.rfind(kvn::format("\n\nError detected in ewset at time 0.\n"
                                               "Illegal value of ewt(1)=%25.14e\n\n",
                                               0.0 + bad),
                                   0),
                  0u)
            << result.err;
    }
}

TEST_F(Stoda, NormsAndTheLargestError) {
    const double v[] = {1.0, -4.0, 2.0}, w[] = {1.0, 0.5, 1.0};
    EXPECT_EQ(vmnorm(3, v, w), 2.0);
    int index = 0;
    EXPECT_EQ(LargestErrorIndexLsoda(3, v, w, &index), 2.0);
    EXPECT_EQ(index, 2); // the first of the two largest
    const double zeros[] = {0.0, 0.0, 0.0};
    EXPECT_EQ(LargestErrorIndexLsoda(3, zeros, w, &index), 0.0);
    EXPECT_EQ(index, 1);
    // Column-major [[1, -2], [3, 4]]: rows weighted 2 and 1.
    const double a[] = {1.0, 3.0, -2.0, 4.0}, wa[] = {2.0, 1.0};
    EXPECT_DOUBLE_EQ(fnorm(2, a, wa), std::max(2.0 * (1.0 / 2 + 2.0 / 1), 1.0 * (3.0 / 2 + 4.0)));
}

// The history of y = 1 + 2 s + 3 s^2 + 4 s^3 (s = (t - tn)/h) at tn, order 3.
std::vector<double> cubicHistory() {
    kvn::lsoda::StepState& s = kvn::lsoda::stepState();
    s.nq = 3;
    s.tn = 2.0;
    s.h = 0.5;
    return {1.0, 2.0, 3.0, 4.0};
}

TEST_F(Stoda, PredictionIsTheTaylorStepAndRetractionUndoesIt) {
    std::vector<double> yh = cubicHistory();
    predictyh(1, yh.data());
    // At s = 1: value, h y', h^2 y''/2 and h^3 y'''/6 of the cubic.
    EXPECT_EQ(yh, (std::vector<double>{10.0, 2.0 + 6.0 + 12.0, 3.0 + 12.0, 4.0}));
    retractyh(1, yh.data());
    EXPECT_EQ(yh, cubicHistory());
    rescaleyh(1, 0.5, yh.data());
    EXPECT_EQ(yh, (std::vector<double>{1.0, 1.0, 0.75, 0.5}));
}

TEST_F(Stoda, InterpolationGivesTheCubicAndItsDerivatives) {
    std::vector<double> yh = cubicHistory();
    const double t = 1.8, s = (t - 2.0) / 0.5, h = 0.5;
    const double expected[] = {1 + 2 * s + 3 * s * s + 4 * s * s * s, (2 + 6 * s + 12 * s * s) / h,
                               (6 + 24 * s) / (h * h), 24 / (h * h * h)};
    for (int k = 0; k <= 3; ++k) {
        double dky = 0.0;
        int iflag = 1;
        intdy(1, &t, &k, yh.data(), &dky, &iflag);
        EXPECT_EQ(iflag, 0);
        EXPECT_NEAR(dky, expected[k], 1e-12 * std::fabs(expected[k])) << k;
    }
    // Times just after tn are extrapolated.
    const double after = 2.1;
    int zero = 0, iflag = 1;
    double value = 0.0;
    intdy(1, &after, &zero, yh.data(), &value, &iflag);
    EXPECT_NEAR(value, 1 + 0.4 + 3 * 0.04 + 4 * 0.008, 1e-14);
    kvntest::MessageCapture capture;
    int four = 4;
    intdy(1, &t, &four, yh.data(), &value, &iflag);
    EXPECT_EQ(iflag, -1);
    EXPECT_EQ(capture.err(), "\n\nIllegal value of k (4) in function intdy\n\n");
}

TEST_F(Stoda, TimeEventNearCountsStepsToTheNextEvent) {
    SetStepStart(0.0); // the final time, 10, is the next time event
    kvn::lsoda::StepState& s = kvn::lsoda::stepState();
    s.tn = 9.0;
    s.h = 0.5; // two steps to the final time: 10.5 of them in units of 1/5.25
    EXPECT_EQ(timeeventnear(10), 0);
    EXPECT_EQ(timeeventnear(11), 1);
    s.tn = 10.0;
    EXPECT_EQ(timeeventnear(1), 1);
    int check = KVN_EVAL_CHECK;
    SetDisconPhase(&check);
    SetEvalTime(0.0);
    double event = 9.25;
    RegisterTimeDiscon(&event);
    s.tn = 9.0;
    EXPECT_EQ(timeeventnear(3), 1); // half a step away: 2.625 in units of 1/5.25
    EXPECT_EQ(timeeventnear(2), 0);
}

// The stepper brought to a known state by a short integration, and the vectors of one
// corrector iteration in which the second state has an exactly zero derivative.
class Corrector : public Stoda {
  protected:
    void SetUp() override {
        Stoda::SetUp();
        ExplicitProblem p;
        p.derivatives = [](double, const double* y, double* dy) {
            dy[0] = -y[0];
            dy[1] = 0.0;
        };
        run = std::make_unique<ExplicitRun>(p, std::vector<double>{1.0, 3.0}, 10.0, 0.1, 1e-6);
        ASSERT_EQ(run->call(), 2);
    }
    std::unique_ptr<ExplicitRun> run;
    std::vector<double> yh = {1.0, 3.0, -0.1, 0.0}, y = {0.0, 0.0}, acor = {0.0, 0.0},
                        ewt = {1.0, 1.0}, savf = {-0.95, 0.0};
    std::vector<int> hold = {1, 1};
    static double residual() { return kvn::lsoda::stepState().h * -0.95 + 0.1; }
};

TEST_F(Corrector, FunctionalCorrectionHoldsStatesWithZeroDerivative) {
    double del = functionalcorrection(2, y.data(), yh.data(), savf.data(), ewt.data(), acor.data(),
                                      hold.data());
    EXPECT_EQ(hold, (std::vector<int>{0, 1}));
    EXPECT_EQ(acor[1], 0.0);
    EXPECT_EQ(y[1], 3.0);
    EXPECT_DOUBLE_EQ(acor[0], residual());
    EXPECT_DOUBLE_EQ(del, std::fabs(residual()));
    savf = {std::nan(""), 0.0};
    EXPECT_EQ(functionalcorrection(2, y.data(), yh.data(), savf.data(), ewt.data(), acor.data(),
                                   hold.data()),
              -1.0);
}

TEST_F(Corrector, NewtonCorrectionHoldsStatesWithZeroDerivative) {
    // A factored matrix that couples the two states: [[1, 0], [1, 1]].
    SparseMatrix* p = GetSparseMatrixPtr(2, 2, 0);
    const double entries[] = {1.0, 1.0, 0.0, 1.0};
    std::copy(entries, entries + 4, p->dense);
    int two = 2, info = 0;
    dgefa(p->dense, &two, p->pivots, &info);
    double del = newtoncorrection(2, y.data(), yh.data(), savf.data(), ewt.data(), acor.data(), p,
                                  hold.data());
    // The coupling puts -residual into the held state's solution, which counts in the norm
    // only.
    EXPECT_DOUBLE_EQ(del, std::fabs(residual()));
    EXPECT_DOUBLE_EQ(acor[0], residual());
    EXPECT_EQ(acor[1], 0.0);
    EXPECT_EQ(y[1], 3.0);
    EXPECT_EQ(hold, (std::vector<int>{0, 1}));
    savf = {std::numeric_limits<double>::infinity(), 0.0};
    EXPECT_EQ(newtoncorrection(2, y.data(), yh.data(), savf.data(), ewt.data(), acor.data(), p,
                               hold.data()),
              -1.0);
    FreeSparseMatrix(p);
}

// f = A y with A tridiagonal, n states; the column function rewrites the rows of column c.
ExplicitProblem tridiagonal(int n) {
    auto a = [](int i, int j) {
        if (i == j) return -2.0 - i;
        return std::abs(i - j) == 1 ? 1.0 + 0.5 * j : 0.0;
    };
    ExplicitProblem p;
    p.derivatives = [n, a](double, const double* y, double* dy) {
        for (int i = 0; i < n; ++i) {
            dy[i] = 0.0;
            for (int j = std::max(0, i - 1); j <= std::min(n - 1, i + 1); ++j)
                dy[i] += a(i, j) * y[j];
        }
    };
    p.column = [n, a](double, const double* y, double* dy, int c) {
        for (int i = std::max(0, c - 1); i <= std::min(n - 1, c + 1); ++i) {
            dy[i] = 0.0;
            for (int j = std::max(0, i - 1); j <= std::min(n - 1, i + 1); ++j)
                dy[i] += a(i, j) * y[j];
        }
    };
    return p;
}

// Solves with the factored iteration matrix and compares with I - hl0 A solved densely.
void expectIterationMatrix(int n, int kind, bool columns, bool fullByRunType) {
    if (fullByRunType) setfullresjac();
    ExplicitProblem p = tridiagonal(n);
    ExplicitRun run(p, std::vector<double>(n, 1.0), 10.0, 0.1, 1e-6, kind);
    std::vector<double> y(n), savf(n), ewt(n, 1e6);
    for (int i = 0; i < n; ++i) y[i] = 1.0 + 0.1 * i;
    int flag = KVN_EVAL_NORMAL;
    kvnExplicitEquations(savf.data(), y.data(), 0.0, &flag);
    const double tn = 0.0, uround = dmacheps(), srur = std::sqrt(uround), el0 = 0.5, h = 0.01;
    double pdnorm = 0.0;
    int ierpj = -1;
    const int before = getjacobiancount();
    jaclu(run.matrix, &n, y.data(), savf.data(), ewt.data(), &tn, &uround, &srur, &el0, &h, &pdnorm,
          &ierpj);
    EXPECT_EQ(ierpj, 0);
    EXPECT_EQ(getjacobiancount(), before + 1);
    EXPECT_EQ(run.columnEvaluations, columns ? n : 0);
    EXPECT_EQ(run.evaluations, columns ? 1 : 1 + n);
    std::vector<double> a(static_cast<size_t>(n) * n, 0.0), p0(a.size());
    for (int j = 0; j < n; ++j) {
        std::vector<double> e(n, 0.0), col(n);
        e[j] = 1.0;
        p.derivatives(0.0, e.data(), col.data());
        for (int i = 0; i < n; ++i) {
            a[i + j * n] = col[i];
            p0[i + j * n] = (i == j) - h * el0 * col[i];
        }
    }
    EXPECT_NEAR(pdnorm, fnorm(n, a.data(), ewt.data()), 1e-6 * pdnorm);
    std::vector<double> b(n), x(n);
    for (int i = 0; i < n; ++i) b[i] = x[i] = std::sin(1.0 + i);
    std::vector<int> pivots(n);
    int info = 0;
    dgefa(p0.data(), &n, pivots.data(), &info);
    dgesl(p0.data(), &n, pivots.data(), b.data());
    if (run.matrix->kind == 1)
        SparseLUSolve(run.matrix, x.data());
    else
        dgesl(run.matrix->dense, &n, run.matrix->pivots, x.data());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], b[i], 1e-8) << i;
}

TEST_F(Stoda, IterationMatrixByColumnsDenseAndSparse) {
    expectIterationMatrix(6, 0, true, false);
    runatend(0);
    SetUp();
    expectIterationMatrix(60, 1, true, false);
}

TEST_F(Stoda, IterationMatrixFromFullEvaluationsBelowFourStates) {
    expectIterationMatrix(3, 0, false, false);
}

TEST_F(Stoda, IterationMatrixFromFullEvaluationsWhenTheRunTypeAsks) {
    expectIterationMatrix(5, 1, false, true);
}

TEST_F(Stoda, SingularIterationMatrixIsReported) {
    // f = (y1, y1) at y = 0 with h el0 = 1: P = I - J has a zero first row.
    ExplicitRun run(ExplicitProblem{[](double, const double* y, double* dy) {
                                        dy[0] = y[0];
                                        dy[1] = y[0];
                                    },
                                    nullptr, nullptr},
                    {0.0, 0.0}, 10.0, 0.1, 1e-6);
    const int n = 2;
    std::vector<double> y = {0.0, 0.0}, savf = {0.0, 0.0}, ewt = {1.0, 1.0};
    const double tn = 0.0, uround = dmacheps(), srur = std::sqrt(uround), el0 = 1.0, h = 1.0;
    double pdnorm = 0.0;
    int ierpj = 0;
    jaclu(run.matrix, &n, y.data(), savf.data(), ewt.data(), &tn, &uround, &srur, &el0, &h, &pdnorm,
          &ierpj);
    EXPECT_EQ(ierpj, 1);
}

TEST_F(Stoda, CopyEvaluationKeepsResetsOutOfTheStates) {
    for (int copy : {0, 1}) {
        SCOPED_TRACE(copy);
        ExplicitProblem p;
        p.derivatives = [](double, const double*, double* dy) { dy[0] = 0.0; };
        p.submodel = [](double, double* y, double*, int) { resetstate(&y[0], 5.0); };
        ExplicitRun run(p, {1.0}, 10.0, 0.1, 1e-6);
        kvn::lsoda::setEvaluation(copy, 1);
        double y = 1.0, dy = 0.0;
        int flag = KVN_EVAL_NORMAL;
        kvn::lsoda::evalfunc(&dy, &y, 0.5, &flag);
        EXPECT_EQ(flag, KVN_EVAL_NORMAL);
        EXPECT_EQ(y, copy ? 1.0 : 5.0);
        y = 1.0;
        flag = KVN_EVAL_CHECK;
        kvn::lsoda::evalfunc(&dy, &y, 0.5, &flag);
        EXPECT_EQ(flag, copy ? KVN_DISCON : KVN_EVAL_CHECK);
        kvntest::MessageCapture capture;
        printlastdiscmsg(stderr);
        EXPECT_EQ(capture.err(), copy ? "Discontinuity in unknown submodel " : "");
        // Initialising evaluations work on the states themselves.
        y = 1.0;
        flag = KVN_EVAL_INITIALISING;
        kvn::lsoda::evalfunc(&dy, &y, 0.5, &flag);
        EXPECT_EQ(y, 5.0);
        runatend(0);
        SetUp();
    }
}

// The accepted steps of a run as the check evaluation after each sees them, with the
// stepper's error estimate, and the time of the first evaluation of each attempt after it.
struct StepRecord {
    double t, h;
    int order, method;
    double dsm;             // the weighted error over the error constant of the step
    double nextAttempt = 0; // the time of the next step's first evaluation
};

class Steps {
  public:
    // Takes over the submodel of problem; watch() names the run that integrates it.
    explicit Steps(ExplicitProblem& problem) {
        cfode(1, adamsElco.data(), adamsTesco.data());
        cfode(2, bdfElco.data(), bdfTesco.data());
        problem.submodel = [this](double t, double*, double*, int flag) { see(t, flag); };
    }
    void watch(const ExplicitRun& r) { run = &r; }

    double errorConstant(int method, int q) const {
        return (method == 1 ? adamsTesco : bdfTesco)[(q - 1) * 3 + 1];
    }
    // tesco(2, q) elco(q + 1, q) of each family: the ratio of their error estimates.
    double cm(int method, int q) const {
        const auto& elco = method == 1 ? adamsElco : bdfElco;
        return errorConstant(method, q) * elco[(q - 1) * 13 + q];
    }

    std::vector<StepRecord> steps;
    int evaluationsBeforeFirstStep = 0;

  private:
    void see(double t, int flag) {
        const auto& s = kvn::lsoda::stepState();
        if (flag == KVN_EVAL_CHECK) {
            double weighted = vmnorm(run->n, run->acor.data(), run->ewt.data());
            steps.push_back({t, s.h, s.nq, s.meth, weighted / errorConstant(s.meth, s.nq)});
            attemptSeen = false;
        } else if (flag == KVN_EVAL_NORMAL && !steps.empty() && !attemptSeen) {
            steps.back().nextAttempt = t;
            attemptSeen = true;
        }
        if (flag == KVN_EVAL_NORMAL && steps.empty()) ++evaluationsBeforeFirstStep;
    }
    const ExplicitRun* run = nullptr;
    bool attemptSeen = false;
    std::vector<double> adamsElco = std::vector<double>(13 * 12),
                        adamsTesco = std::vector<double>(3 * 12),
                        bdfElco = std::vector<double>(13 * 12),
                        bdfTesco = std::vector<double>(3 * 12);
};

double ratioFor(double error, int l) {
    return 1.0 / (1.2 * std::pow(error, 1.0 / l) + 1.2e-6);
}

TEST_F(Stoda, ErrorTestAcceptsUpToOne) {
    // y' = c t from y = 1. The first step is Adams of order 1 from the derivative 0: it
    // predicts y = 1, the corrector gives c h^2 and the error is c h^2 ewt / 2, with the
    // weight of the first steps, tolerances 1e-10: ewt = 1 / (1e-10 + 1e-10). The first step
    // h0 = sqrt(tol) tout as the derivative is 0; c puts the error just below or above 1. A
    // rejected step is taken again at h0 / (1.2 sqrt(err) + 1.2e-6).
    const double tol = 1e-6, tout = 1.0, ewt = 1.0 / (1e-10 + 1e-10);
    const double h0 = 1.0 / std::sqrt(1.0 / (tol * tout * tout));
    for (double err : {1.0 - 1e-9, 1.0 + 1e-9}) {
        SCOPED_TRACE(err);
        const double c = 2.0 * err / (h0 * h0 * ewt);
        ExplicitProblem p;
        p.derivatives = [c](double t, const double*, double* dy) { dy[0] = c * t; };
        Steps seen(p);
        ExplicitRun run(p, {1.0}, 10.0, tout, tol);
        seen.watch(run);
        ASSERT_EQ(run.call(), 2);
        const StepRecord& first = seen.steps.at(0);
        EXPECT_NEAR(first.dsm, err < 1.0 ? err : err * std::pow(ratioFor(err, 2), 2), 1e-12);
        if (err <= 1.0) {
            // The derivative at the start and two corrector iterations.
            EXPECT_EQ(seen.evaluationsBeforeFirstStep, 3);
            EXPECT_DOUBLE_EQ(first.t, h0);
        } else {
            EXPECT_EQ(seen.evaluationsBeforeFirstStep, 5);
            EXPECT_NEAR(first.t, h0 * ratioFor(err, 2), 1e-15 * h0);
        }
        runatend(0);
        SetUp();
    }
}

TEST_F(Stoda, WithoutAStiffnessEstimateTheSwitchComesEveryHundredSteps) {
    // y' = 1 / (1 + t): the corrector's second iteration changes nothing, so no stiffness is
    // ever estimated and Adams switches to BDF only when the step counter reaches a multiple
    // of 100, doubling the step, at its order but at most 5 (no step has failed since the
    // last change of step, so a larger ratio would show). BDF considers
    // switching back after 20 steps: the Jacobian is 0, so no stability bound holds the
    // Adams step, whose error estimate is the BDF one times cm2/cm1 < 1, and it switches at
    // once, with the step times 1 / (1.2 (dsm cm2/cm1)^(1/(q+1)) + 1.2e-6).
    setrunparams(0, 1e-6, 0, 0, 0, 0, 8, 2, 1000.0, 0.0, 1000.0, 1e30);
    ExplicitProblem p;
    p.derivatives = [](double t, const double*, double* dy) { dy[0] = 1.0 / (1.0 + t); };
    Steps seen(p);
    ExplicitRun run(p, {0.0}, 1000.0, 1000.0, 1e-6);
    seen.watch(run);
    ASSERT_TRUE(run.integrate());
    const auto& steps = seen.steps;
    ASSERT_GT(steps.size(), 123u);
    for (size_t k = 0; k < 123; ++k) {
        const int expected = k < 101 || k >= 122 ? 1 : 2;
        EXPECT_EQ(steps[k].method, expected) << "step " << k + 1;
    }
    const StepRecord& lastAdams = steps[100];
    ASSERT_LE(lastAdams.order, 5);
    EXPECT_EQ(steps[101].order, lastAdams.order);
    EXPECT_NEAR(lastAdams.nextAttempt - lastAdams.t, 2.0 * lastAdams.h, 1e-12 * lastAdams.h);
    const StepRecord& lastBdf = steps[121];
    const int q = lastBdf.order;
    const double rh1 = ratioFor(lastBdf.dsm * seen.cm(2, q) / seen.cm(1, q), q + 1);
    EXPECT_NEAR(lastBdf.nextAttempt - lastBdf.t, std::min(rh1, 10.0) * lastBdf.h,
                1e-12 * lastBdf.h);
}

TEST_F(Stoda, AdamsSwitchesToBdfWhoseStepWouldBeFiveTimesTheStableOne) {
    // y' = -1000 (y - cos t). Once the transient has passed, Adams is held at the edge of
    // its stability region, h = sm1(q) / 1000, where the stiffness it estimates is exactly
    // 1000, while the error would allow BDF a step rh2 = 1 / (1.2 (dsm cm1/cm2)^(1/(q+1)) +
    // 1.2e-6) times larger. The switch comes after the first step (from the 21st on, at
    // orders up to 5) where rh2 is at least 5 times rh1, the Adams ratio bounded by
    // sm1(q) / (1000 h), and BDF starts at the same order with the step h rh2.
    const double sm1[] = {0.5, 0.575, 0.55, 0.45, 0.35, 0.25, 0.2, 0.15, 0.1, 0.075, 0.05, 0.025};
    setrunparams(0, 1e-6, 0, 0, 0, 0, 8, 2, 1.0, 0.0, 1.0, 1e30);
    ExplicitProblem p;
    p.derivatives = [](double t, const double* y, double* dy) {
        dy[0] = -1000.0 * (y[0] - std::cos(t));
    };
    Steps seen(p);
    ExplicitRun run(p, {0.0}, 1.0, 1.0, 1e-6);
    seen.watch(run);
    ASSERT_TRUE(run.integrate());
    EXPECT_EQ(kvn::lsoda::stepState().switches, 1);
    const auto& steps = seen.steps;
    size_t predicted = 0;
    double rh2 = 0.0;
    for (size_t k = 20; k < steps.size() && predicted == 0; ++k) {
        const StepRecord& s = steps[k];
        if (s.order > 5) continue;
        const int l = s.order + 1;
        double rh1 = ratioFor(s.dsm, l);
        const double pdh = 1000.0 * s.h;
        rh1 = std::min(rh1, pdh * rh1 > 1e-5 ? sm1[s.order - 1] / pdh : 2.0 * rh1);
        rh2 = ratioFor(s.dsm * seen.cm(1, s.order) / seen.cm(2, s.order), l);
        if (rh2 >= 5.0 * rh1) predicted = k;
    }
    ASSERT_GT(predicted, 0u);
    for (size_t k = 0; k < steps.size(); ++k)
        EXPECT_EQ(steps[k].method, k <= predicted ? 1 : 2) << "step " << k + 1;
    const StepRecord& last = steps[predicted];
    EXPECT_EQ(steps[predicted + 1].order, last.order);
    EXPECT_NEAR(last.nextAttempt - last.t, std::min(rh2, 10.0) * last.h, 1e-9 * last.h);
}

TEST_F(Stoda, StepHeldAtHmaxStaysWithAdams) {
    // y' = -1000 (y - cos t): Adams is stable at h = 3e-4 but BDF would take far longer steps.
    for (double hmax : {3e-4, 1.0}) {
        SCOPED_TRACE(hmax);
        ExplicitProblem p;
        p.derivatives = [](double t, const double* y, double* dy) {
            dy[0] = -1000.0 * (y[0] - std::cos(t));
        };
        ExplicitRun run(p, {1.0}, 1.0, 0.1, 1e-6);
        run.hmax = hmax;
        ASSERT_TRUE(run.integrate());
        EXPECT_LE(run.largest, hmax);
        if (hmax < 1.0)
            EXPECT_EQ(run.bdfSteps(), 0);
        else
            EXPECT_GT(run.bdfSteps(), 0);
        runatend(0);
        SetUp();
    }
}

} // namespace
