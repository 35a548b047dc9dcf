// A small bench that runs one submodel's calculation over time the way a model program does,
// so that component tests state physics rather than call sequences.
//
// Every evaluation goes through the generated model function's protocol: the states are
// copied into a model store, the working flag is published in the phase and flag words
// before the call, what the calculation raised is read back and checked, a flag-0
// evaluation passes changed states back to the integrator, and the first evaluation of the
// run is the only one that sees the first-call flag. Between evaluations the bench
// integrates with classical fourth-order Runge-Kutta steps (fixed, or adaptive by step
// doubling), checks every step with a flag-2 evaluation at its end, locates a raised
// crossing by bisection, lands exactly on registered time events, and restarts after each
// located point with a flag-0 evaluation. Output evaluations (where activity may be wanted)
// follow every step, or every output interval.
//
//     double torque = 0.0;
//     kvntest::ComponentBench bench({0.0}, [&](double t, double* y, double* dy, int*) {
//         spring_calc(&instance, &torque, y, dy, rp);
//     });
//     bench.start();
//     bench.run(2.0);
//     EXPECT_EQ(bench.events().size(), 1u);
//
// Use it inside a kvntest::RuntimeTest: the run-time starts clean for the next test.
#ifndef KVN_TESTS_COMPONENTBENCH_H
#define KVN_TESTS_COMPONENTBENCH_H

#include "engine/kvnmodel.h"

#include <functional>
#include <vector>

namespace kvntest {

struct BenchSettings {
    double step = 1e-3;          // the Runge-Kutta step; with a tolerance, the largest step
    double tolerance = 0.0;      // > 0: adaptive steps, local error below tolerance * (1 + |y|)
    double eventWidth = 1e-12;   // a located crossing lies at most this after the true one
    double outputInterval = 0.0; // output evaluations this far apart; 0: after every step
    bool activity = false;       // the run asks for activity (wanted at output evaluations)
    const char* type = "BENCH";  // the submodel named in the run-time's messages
    int instance = 1;
    int maxEvents = 100000; // more located points than this fail the test
};

struct BenchEvent {
    double time;
    int flag; // 3 or 4 a located crossing, 6 or 8 a time event
};

class ComponentBench {
  public:
    // The submodel's calculation at time t: y the states as the model store holds them (a
    // flag-0 evaluation may change them, and the change goes back to the integrator), dy
    // their derivatives, flag the working copy of the evaluation flag.
    using Calculation = std::function<void(double t, double* y, double* dy, int* flag)>;
    // Called after every output evaluation with its time and the states.
    using Observer = std::function<void(double t, const double* y)>;

    ComponentBench(std::vector<double> y0, Calculation calculation, BenchSettings settings = {});
    ComponentBench(const ComponentBench&) = delete;
    ComponentBench& operator=(const ComponentBench&) = delete;

    void onOutput(Observer observer) { observer_ = std::move(observer); }

    // The first evaluation of the run at t0 (flag 0, first-call flag set), then its output.
    void start(double t0 = 0.0);
    // Integrates from the current time to tEnd; false (after a test failure) when the
    // integration could not go on: chattering events, a step that became too small.
    bool run(double tEnd);

    // One evaluation at the current time and states with the given entry flag; gives the
    // flag as merged with what the calculation raised.
    int evaluate(int flag);
    // One evaluation as a Jacobian column makes it: a constant flag of 1, no word written.
    void evaluateColumn();
    // One evaluation at the current point as the output at a communication time makes it.
    void output();

    double time() const { return t_; }
    std::vector<double>& y() { return y_; }
    const std::vector<double>& dy() const { return dy_; }
    const std::vector<BenchEvent>& events() const { return events_; }
    // Located points with this flag.
    int count(int flag) const;
    long evaluations() const { return evaluations_; }
    long steps() const { return steps_; }

  private:
    int evaluateAt(double t, std::vector<double>& y, std::vector<double>& dy, int flag);
    void rungeKutta(double t, const std::vector<double>& y, double h, std::vector<double>& out);
    // One step attempt of at most h from the current point into next; gives the step taken.
    double attempt(double h, std::vector<double>& next);
    // Accepts the step to (t, y), then handles what its check raised.
    bool accept(double t, const std::vector<double>& y, int flag);
    bool restartAfterEvent(int flag);

    Calculation calculation_;
    BenchSettings settings_;
    Observer observer_;
    std::vector<double> y_, dy_, vars_, stage_, k_[4], half_;
    std::vector<int> slots_;
    KvnRunVariables run_{};
    KvnGeneratedModel model_{};
    double t_ = 0.0;
    double h_;
    double nextOutput_ = 0.0;
    double nextTimeEvent_;
    std::vector<BenchEvent> events_;
    int eventsInARow_ = 0;
    long evaluations_ = 0;
    long steps_ = 0;
    int* flagWord_ = nullptr;
};

} // namespace kvntest

#endif
