// Scripted evaluation phases for units that hold a branch, a zone or an interval between
// initialising evaluations (expressions, modulo, splines, submodels).
//
// Each call runs the code under test the way the generated model function runs one
// submodel: the evaluation time is set, the phase word and the flag word hold the
// evaluation's flag (0 initialising, 1 normal, 2 check, 5 perturbation) during the call, and
// the first-call flag is cleared after the first call, as at the end of the first model
// evaluation. What the call raised is recorded:
//
//     kvntest::PhaseScript script;
//     double v = script.call(KVN_EVAL_NORMAL, [&] { return EvaluateExpression(i, x); });
//     EXPECT_EQ(script.lastFlag(), KVN_EVAL_NORMAL);  // nothing raised outside a check
//     script.call(KVN_EVAL_CHECK, [&] { return EvaluateExpression(i, x); });
//     EXPECT_EQ(script.raised().back().flag, KVN_DISCON);
//
// Use it inside a kvntest::RuntimeTest: the discontinuity words are reset after each test.
#ifndef KVN_TESTS_PHASESCRIPT_H
#define KVN_TESTS_PHASESCRIPT_H

#include <functional>
#include <limits>
#include <type_traits>
#include <vector>

namespace kvntest {

struct RaisedEvent {
    int phase;   // the evaluation flag of the call
    double time; // the call's evaluation time
    // 3 or 4 a discontinuity, 6 or 8 a time discontinuity inside the step, 0 a time event
    // after the evaluation time (registered in a check, it lowers the next time event)
    int flag;
    // the time of a time discontinuity or time event; NaN for 3 and 4
    double eventTime = std::numeric_limits<double>::quiet_NaN();
};

class PhaseScript {
  public:
    // Every later call belongs to a step that starts at stepStart, evaluated at time.
    explicit PhaseScript(double stepStart = 0.0, double time = 0.0);

    // Starts a new step (the earliest future time event goes back to the final time).
    void startStep(double t);
    // The evaluation time of the following calls.
    void setTime(double t) { time_ = t; }
    // The first-call flag for the next call (1 replays the first model evaluation).
    void setFirstCall(int value);

    // Runs body in an evaluation with the given flag; gives what body returns.
    template <typename Body> auto call(int phase, Body body) -> std::invoke_result_t<Body> {
        if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
            enter(phase);
            body();
            leave();
        } else {
            enter(phase);
            auto result = body();
            leave();
            return result;
        }
    }

    // The flag word after the last call: its phase unless something was raised.
    int lastFlag() const { return lastFlag_; }
    const std::vector<RaisedEvent>& raised() const { return raised_; }
    void clear() { raised_.clear(); }

  private:
    void enter(int phase);
    void leave();

    double time_;
    int phase_ = 0;
    int lastFlag_ = 0;
    double nextEventBefore_ = 0.0;
    int* phaseWord_ = nullptr;
    int* flagWord_ = nullptr;
    std::vector<RaisedEvent> raised_;
};

} // namespace kvntest

#endif
