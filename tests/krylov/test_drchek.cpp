// Root finding of the iterative DAE solver: the search inside an interval, and the checks
// around steps through whole integrations.
#include "daeproblem.h"
#include "krylovsolver.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"

#include <cmath>
#include <functional>
#include <vector>

namespace {

class RootSearch : public kvntest::RuntimeTest {};

// Runs the reverse-communication search on [x0, x1] for the functions f; returns jflag.
int search(const std::function<void(double, double*)>& f, int n, double x0, double x1, double hmin,
           double& root, std::vector<int>& jroot, std::vector<double>* trials) {
    std::vector<double> r0(n), r1(n), rx(n);
    f(x0, r0.data());
    f(x1, r1.data());
    jroot.assign(n, 0);
    int jflag = 0;
    double x = 0.0;
    for (;;) {
        droots_(&n, &hmin, &jflag, &x0, &x1, r0.data(), r1.data(), rx.data(), &x, jroot.data());
        if (jflag != 1) break;
        if (trials) trials->push_back(x);
        f(x, rx.data());
    }
    root = x;
    return jflag;
}

TEST_F(RootSearch, FirstRootOfSeveralFunctionsWithItsDirection) {
    auto f = [](double x, double* r) {
        r[0] = 0.7 - x;                  // falls through zero at 0.7
        r[1] = std::cos(10.0 * x) + 2.0; // never zero
        r[2] = (x - 0.3) * (x + 2.0);    // rises through zero at 0.3: the first root
    };
    double root = 0.0;
    std::vector<int> jroot;
    ASSERT_EQ(search(f, 3, 0.0, 0.5, 1e-12, root, jroot, nullptr), 2);
    EXPECT_NEAR(root, 0.3, 1e-12);
    EXPECT_EQ(jroot, (std::vector<int>{0, 0, 1}));
}

TEST_F(RootSearch, NoSignChangeAndAZeroAtTheRightEnd) {
    double root = 0.0;
    std::vector<int> jroot;
    auto positive = [](double x, double* r) { r[0] = 1.0 + x; };
    EXPECT_EQ(search(positive, 1, 0.0, 1.0, 1e-12, root, jroot, nullptr), 4);
    EXPECT_EQ(root, 1.0);
    auto endsAtZero = [](double x, double* r) { r[0] = x - 1.0; };
    EXPECT_EQ(search(endsAtZero, 1, 0.0, 1.0, 1e-12, root, jroot, nullptr), 3);
    EXPECT_EQ(root, 1.0);
    EXPECT_EQ(jroot[0], 1) << "the opposite of its sign at the left end";
}

TEST_F(RootSearch, TrialPointsNearAnEndMoveInside) {
    // A secant estimate within half the tolerance of the left end: the first trial is a
    // tenth of the interval inside, or half a tolerance when the interval is short.
    auto f = [](double x, double* r) { r[0] = x > 0.0 ? 1.0 : -1e-30; };
    double root = 0.0;
    std::vector<int> jroot;
    std::vector<double> trials;
    search(f, 1, 0.0, 1.0, 1e-3, root, jroot, &trials);
    ASSERT_FALSE(trials.empty());
    EXPECT_DOUBLE_EQ(trials[0], 0.1);
    trials.clear();
    search(f, 1, 0.0, 1.0, 0.25, root, jroot, &trials);
    ASSERT_FALSE(trials.empty());
    EXPECT_DOUBLE_EQ(trials[0], 0.125);
}

TEST_F(RootSearch, IllinoisRuleChangesTheWeightOfTheEndThatStays) {
    // x^2 - 1/4 on [0, 1]: the secant steps 0.25 and 0.4 move the left end twice, so the
    // third trial doubles the weight of the left value (plain secant: 0.4643); then the right
    // end moves and the weight is 1 again.
    auto convex = [](double x, double* r) { r[0] = x * x - 0.25; };
    double root = 0.0;
    std::vector<int> jroot;
    std::vector<double> trials;
    ASSERT_EQ(search(convex, 1, 0.0, 1.0, 1e-12, root, jroot, &trials), 2);
    ASSERT_GE(trials.size(), 4u);
    EXPECT_DOUBLE_EQ(trials[0], 0.25);
    EXPECT_DOUBLE_EQ(trials[1], 0.4);
    const double third = 1.0 - 0.6 * 0.75 / (0.75 + 2.0 * 0.09);
    EXPECT_DOUBLE_EQ(trials[2], third);
    const double r3 = third * third - 0.25, r0 = 0.4 * 0.4 - 0.25;
    EXPECT_DOUBLE_EQ(trials[3], third - (third - 0.4) * r3 / (r3 - r0));
    EXPECT_NEAR(root, 0.5, 1e-12);
    // With the right end stuck at 1 the plain secant rule would never close the interval.
    EXPECT_LE(trials.size(), 20u);

    // 1/4 - (1 - x)^2 on [0, 1]: the first trial, 0.75, moves the right end, which moved
    // last at the start, so the second halves the right value and lands on the root.
    auto concave = [](double x, double* r) { r[0] = 0.25 - (1.0 - x) * (1.0 - x); };
    trials.clear();
    ASSERT_EQ(search(concave, 1, 0.0, 1.0, 1e-12, root, jroot, &trials), 2);
    EXPECT_EQ(trials, (std::vector<double>{0.75, 0.5}));
    EXPECT_EQ(root, 0.5);
}

TEST_F(RootSearch, TwoRootsInOneIntegrationAreReturnedInTurn) {
    // A falling body passes height 5 and then 0.
    kvntest::MessageCapture messages;
    setrunparams(0, 1e-6, 0, 0, 0, 0, 8, 0, 1.0, 0.0, 1e12, 1e30);
    const double g = getgravity();
    kvntest::bindDaeProblem([g](double, const double* y, const double* yp, double* delta, int) {
        delta[0] = y[1] - yp[0];
        delta[1] = -g - yp[1];
    });
    kvntest::KrylovSolver run({10.0, 0.0}, {0.0, -g}, {0, 0}, 1e-10, 1e-10);
    run.useRoots(2, [](const int*, const double*, const double* y, const double*, const int*,
                       double* r, double*, int*) {
        r[0] = y[0] - 5.0;
        r[1] = y[0];
    });
    auto call = [&run](double tout) {
        run.call(tout);
        run.info[0] = 1;
        return run.idid;
    };
    const std::vector<int>& jroot = run.jroot;
    const double& t = run.t;
    ASSERT_EQ(call(3.0), 5);
    EXPECT_NEAR(t, std::sqrt(2.0 * 5.0 / g), 1e-8);
    EXPECT_EQ(jroot[0], -1);
    EXPECT_EQ(jroot[1], 0);
    ASSERT_EQ(call(3.0), 5);
    EXPECT_NEAR(t, std::sqrt(2.0 * 10.0 / g), 1e-8);
    EXPECT_EQ(jroot[0], 0);
    EXPECT_EQ(jroot[1], -1);
    EXPECT_EQ(call(3.0), 3);
    EXPECT_GT(run.iwork[35], 4) << "root-function evaluations are counted";
}

} // namespace
