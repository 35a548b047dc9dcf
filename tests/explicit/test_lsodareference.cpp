// LSODA against the published code: the counts of ODEPACK's LSODA on four published test
// problems at three tolerances, recorded once in reference/lsoda.txt by the script beside
// it with the start this integrator makes, and the error against each problem's reference
// solution.
#include "explicitproblem.h"
#include "kvntest.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using kvntest::ExplicitProblem;
using kvntest::ExplicitRun;

namespace {

struct Published {
    std::string name;
    double tolerance;
    int steps, evaluations, jacobians, switches, retried;
    double firstSwitch, error;
};

struct Reference {
    std::vector<Published> runs;
    std::map<std::string, std::vector<double>> solutions; // the states at the last output
};

Reference readReference() {
    Reference r;
    std::ifstream in(std::string(KVN_TESTS_SOURCE_DIR) + "/explicit/reference/lsoda.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind, name;
        fields >> kind >> name;
        if (kind == "run") {
            Published p{name, 0.0, 0, 0, 0, 0, 0, 0.0, 0.0};
            fields >> p.tolerance >> p.steps >> p.evaluations >> p.jacobians >> p.switches >>
                p.retried >> p.firstSwitch >> p.error;
            r.runs.push_back(p);
        } else if (kind == "solution") {
            double t, v;
            fields >> t;
            while (fields >> v) r.solutions[name].push_back(v);
        }
    }
    return r;
}

struct TestProblem {
    std::vector<double> y0;
    std::vector<double> outputs;
    std::vector<double> atolScale; // absolute tolerance per state over the relative one
    std::function<void(double, const double*, double*)> derivatives;
};

std::map<std::string, TestProblem> problems() {
    std::map<std::string, TestProblem> p;
    std::vector<double> hundreds, tenths, robertsonTimes;
    for (int k = 1; k <= 30; ++k) hundreds.push_back(100.0 * k);
    for (int k = 1; k <= 100; ++k) tenths.push_back(0.1 * k);
    for (int k = 0; k <= 10; ++k) robertsonTimes.push_back(0.4 * std::pow(10.0, k));
    p["vanderpol"] = {{2.0, 0.0}, hundreds, {1.0, 1.0}, [](double, const double* y, double* dy) {
                          dy[0] = y[1];
                          dy[1] = 1000.0 * (1.0 - y[0] * y[0]) * y[1] - y[0];
                      }};
    p["robertson"] = {{1.0, 0.0, 0.0},
                      robertsonTimes,
                      {1e-2, 1e-6, 1e-2},
                      [](double, const double* y, double* dy) {
                          dy[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
                          dy[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1];
                          dy[2] = 3e7 * y[1] * y[1];
                      }};
    p["hires"] = {{1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0057},
                  {321.8122},
                  std::vector<double>(8, 1.0),
                  [](double, const double* y, double* dy) {
                      dy[0] = -1.71 * y[0] + 0.43 * y[1] + 8.32 * y[2] + 0.0007;
                      dy[1] = 1.71 * y[0] - 8.75 * y[1];
                      dy[2] = -10.03 * y[2] + 0.43 * y[3] + 0.035 * y[4];
                      dy[3] = 8.32 * y[1] + 1.71 * y[2] - 1.12 * y[3];
                      dy[4] = -1.745 * y[4] + 0.43 * y[5] + 0.43 * y[6];
                      dy[5] = -280.0 * y[5] * y[7] + 0.69 * y[3] + 1.71 * y[4] - 0.43 * y[5] +
                              0.69 * y[6];
                      dy[6] = 280.0 * y[5] * y[7] - 1.81 * y[6];
                      dy[7] = -280.0 * y[5] * y[7] + 1.81 * y[6];
                  }};
    p["stiffpair"] = {{1.0, 0.0}, tenths, {1.0, 1.0}, [](double, const double* y, double* dy) {
                          dy[0] = 998.0 * y[0] + 1998.0 * y[1];
                          dy[1] = -999.0 * y[0] - 1999.0 * y[1];
                      }};
    return p;
}

// What this integrator did on one run, counted as the reference counts ODEPACK's.
struct Own {
    int steps = 0, evaluations = 0, jacobians = 0, switches = 0, retried = 0;
    double firstSwitch = 0.0, error = 0.0;
};

Own integrate(const TestProblem& problem, double tolerance, const std::vector<double>& exact) {
    setruntype(KVN_RUN_DYNAMIC);
    setrunparams(0, tolerance, 0, 0, 0, 0, 8, 2, problem.outputs[0], 0.0, problem.outputs.back(),
                 1e30);
    Own own;
    bool stepStarted = false;
    double attempted = 0.0;
    ExplicitProblem p;
    p.derivatives = problem.derivatives;
    // The evaluations the model sees: the first of a step's evaluations has the step size
    // the step before proposed, the check after it the size the step was taken with.
    p.submodel = [&](double, double*, double*, int flag) {
        const auto& s = kvn::lsoda::stepState();
        if (flag == KVN_EVAL_NORMAL) {
            ++own.evaluations;
            if (!stepStarted && s.nst > 0) attempted = s.h;
            stepStarted = true;
        } else if (flag == KVN_EVAL_CHECK) {
            if (s.nst > 1 && s.h != attempted) ++own.retried;
            stepStarted = false;
        }
        if (own.firstSwitch == 0.0 && s.switches > 0) own.firstSwitch = s.tsw;
    };
    ExplicitRun run(p, problem.y0, problem.outputs.back(), problem.outputs[0], tolerance);
    for (size_t i = 0; i < run.atol.size(); ++i) run.atol[i] = tolerance * problem.atolScale[i];
    std::fill(run.hold.begin(), run.hold.end(), 0);
    const int jacobiansBefore = getjacobiancount();
    for (double out : problem.outputs) {
        run.tout = out;
        EXPECT_EQ(run.call(), 2) << out;
    }
    own.steps = run.steps;
    own.jacobians = getjacobiancount() - jacobiansBefore;
    own.switches = kvn::lsoda::stepState().switches;
    for (size_t i = 0; i < exact.size(); ++i) {
        double weight = run.atol[i] + tolerance * std::fabs(exact[i]);
        own.error = std::max(own.error, std::fabs(run.y[i] - exact[i]) / weight);
    }
    return own;
}

class LsodaReference : public kvntest::RuntimeTest {};

TEST_F(LsodaReference, CountsAndErrorsAgreeWithThePublishedCode) {
    const Reference reference = readReference();
    ASSERT_EQ(reference.runs.size(), 12u);
    const auto all = problems();
    for (const auto& published : reference.runs) {
        SCOPED_TRACE(published.name + " at " + kvn::format("%g", published.tolerance));
        const Own own = integrate(all.at(published.name), published.tolerance,
                                  reference.solutions.at(published.name));
        // Given the same start, the published code's history agrees with this one to the
        // last bit, so every count is its count: a rule that differs, or arithmetic done in
        // another order, moves them by a step or by hundreds (rounding in the high-order
        // history columns grows at tight tolerances).
        EXPECT_EQ(own.steps, published.steps);
        EXPECT_EQ(own.evaluations, published.evaluations);
        EXPECT_EQ(own.jacobians, published.jacobians);
        EXPECT_EQ(own.retried, published.retried);
        EXPECT_EQ(own.switches, published.switches);
        // Recorded with ten significant digits.
        EXPECT_NEAR(own.firstSwitch, published.firstSwitch, 1e-9 * published.firstSwitch);
        // The error at the last output, in units of the error weight, against the reference
        // solution: what the published code reaches (recorded with four digits).
        EXPECT_NEAR(own.error, published.error, 1e-3 * published.error);
        runatend(0);
    }
}

} // namespace
