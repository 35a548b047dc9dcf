// Reads the power a calculation registers with the activity registry, so that a test can
// state it. The registry integrates |power| over the output evaluations by trapezoids from 0
// at the registering call: a calculation run at t = 0 (where it registers) and again at
// t = 2 leaves in each activity variable the |power| of the second call.
//
//     kvntest::ActivityProbe probe;
//     probe.measure([&] { rdam0_calc(&instance, &w1, &torque, &w2, &activity, rp, ip, tp, is); });
//     EXPECT_NEAR(activity, std::fabs(torque * dw), 1e-12);
//
// Use it inside a kvntest::RuntimeTest: the registry starts empty for the next test.
#ifndef KVN_TESTS_ACTIVITYPROBE_H
#define KVN_TESTS_ACTIVITYPROBE_H

#include <functional>

namespace kvntest {

class ActivityProbe {
  public:
    // The run asks for activity, and every call is an output evaluation.
    ActivityProbe();
    ~ActivityProbe();
    ActivityProbe(const ActivityProbe&) = delete;
    ActivityProbe& operator=(const ActivityProbe&) = delete;

    // The calculation as the first evaluation of the run (flag 0, first-call flag set) at
    // t = 0, then as an ordinary evaluation at t = 2.
    void measure(const std::function<void()>& calculation);
};

} // namespace kvntest

#endif
