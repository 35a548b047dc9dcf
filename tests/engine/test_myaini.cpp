// The consistent-initialisation run on its own, outside whole programs: its reports (very
// extreme values, the rank diagnosis), the continuation after a discontinuity that changed
// nothing, and the damped iteration of the initial derivatives. The run keeps its statuses
// and options for the process, so every case runs in a child of its own.
#include "daeproblem.h"
#include "kvntest.h"
#include "kvnutils.h"

#include <cstdio>
#include <string>
#include <vector>

using kvntest::runInChild;

namespace {

// The arguments of one initialisation run of a model whose states are all explicit, with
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

    explicit InitRun(std::vector<double> y0)
        : neq(static_cast<int>(y0.size())), nexplicit(neq), y(std::move(y0)), yp(y.size(), 0.0),
          rwork(40 + 9 * y.size() + y.size() * y.size(), 0.0), iwork(21 + y.size(), 0),
          algebraic(y.size(), 0), matrix(GetSparseMatrixPtr(neq, neq, 0)) {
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

TEST(InitialisationRun, ContinuationThatChangedNothingReturnsAfterThreeEvaluations) {
    auto result = inChild([] {
        std::string flags;
        kvntest::bindDaeProblem(
            [&](double, const double* y, const double* yp, double* delta, int flag) {
                flags += std::to_string(flag);
                delta[0] = -y[0] - yp[0];
            });
        InitRun init({1.0});
        init.run(1);
        flags.clear();
        init.yp[0] = 0.0;
        // The explicit state takes its derivative from the residual: y' = -y.
        int result = init.run(0);
        std::printf("%d %s %.12g", result, flags.c_str(), init.yp[0]);
    });
    EXPECT_EQ(result.exitCode, kvntest::kBodyReturned) << result.err;
    // Flags 1, 0, 1, then the closing evaluation with 0.
    EXPECT_EQ(result.out, "0 1010 -1");
}

TEST(InitialDerivatives, DampedIterationRunsUntilTheCorrectionsStopFalling) {
    // 0 = 1 - y' from y' = 0: the Newton correction is exact, but damped by 0.75 each
    // iteration removes three quarters of the error, so the derivative reaches 1 to rounding
    // only after some twenty iterations, and never after the first (compared with 1e60).
    int evaluations = 0;
    kvntest::bindDaeProblem([&](double, const double*, const double* yp, double* delta, int) {
        ++evaluations;
        delta[0] = 1.0 - yp[0];
    });
    int neq = 1, idid = 0;
    double x = 0.0, h = 1e-3, y = 0.0, yp = 0.0, ynew = 0.0, ypnew = 0.0, wt = 1.0, delta = 0.0;
    std::vector<int> iwork(40, 0);
    iwork[3] = 2;
    SparseMatrix* matrix = GetSparseMatrixPtr(1, 1, 0);
    ddaini(matrix, &x, &y, &yp, &ynew, &ypnew, &neq, &h, &wt, &idid, &delta, nullptr, iwork.data(),
           1e-10, 0x1p-52, 0, 1e-8, 1e-8);
    FreeSparseMatrix(matrix);
    EXPECT_EQ(idid, 1);
    EXPECT_NEAR(ypnew, 1.0, 1e-12);
    EXPECT_NEAR(ynew, h * ypnew, 1e-15);
    // Residuals of the iteration and the matrix columns: 0.25^k reaches 1e-16 at k = 27.
    EXPECT_GE(evaluations, 20);
    EXPECT_LE(evaluations, 60);
}

} // namespace
