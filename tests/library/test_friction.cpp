// The friction routines with an elastic stick phase, driven by an imposed sliding speed
// w = sin(2 pi t): stuck, the contact is a damped spring whose deflection integrates w; it
// slides once the deflection passes its limit in the direction of motion, and sticks again
// when w reverses.
#include "componentbench.h"
#include "friction.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"

#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kOmega = 2.0 * kPi;

double imposedSpeed(double t) {
    return std::sin(kOmega * t);
}

// When a contact stuck from rest at t = 0 reaches the deflection x (below 2 / omega).
double timeToReach(double x) {
    return std::acos(1.0 - kOmega * x) / kOmega;
}

double stribeck(double ts, double tc, double wd, double w) {
    return tc + (ts - tc) * std::exp(-3.0 * std::fabs(w) / wd);
}

struct Elastic {
    double ts = 10.0, tc = 6.0, wd = 2.0, k = 1000.0, xth = 0.0, c = 0.5;
    int decay = 0, option = 1, branch = 0, state = -1;
    double torque = 0.0;

    void evaluate(double w, double* x, double* dx) {
        elastic_friction(&ts, &tc, &decay, &wd, &option, &k, &xth, &c, &w, x, dx, &torque, &branch,
                         &state);
    }
    // The torque the state and limiter branch call for.
    double expected(double w, double x) const {
        const double capacity = decay ? stribeck(ts, tc, wd, w) : tc;
        if (state == 2) return x >= 0.0 ? capacity : -capacity;
        if (state == 0) return 0.0;
        const double bound = decay ? capacity : ts;
        if (branch != 0) return branch * bound;
        return (decay ? capacity * k / ts : k) * x + c * w;
    }
};

class ElasticFriction : public kvntest::RuntimeTest {};

// A contact without capacity stays free (or disengaged), outputs nothing and reports nothing
// in any phase, whatever it slides at.
template <typename Contact>
void expectIdleInEveryPhase(kvntest::PhaseScript& script, Contact& contact, int Contact::*state,
                            double& x) {
    double dx = -1.0;
    for (int phase : {KVN_EVAL_INITIALISING, KVN_EVAL_NORMAL, KVN_EVAL_CHECK}) {
        script.call(phase, [&] { contact.evaluate(2.0, &x, &dx); });
        EXPECT_EQ(contact.*state, 0);
        EXPECT_EQ(contact.torque, 0.0);
        EXPECT_EQ(dx, 0.0);
    }
    EXPECT_TRUE(script.raised().empty());
}

struct Phase {
    double time;
    int state;
    double deflection;
};

// Runs a contact (an Elastic or a Clutch) under the imposed speed and gives the changes of
// its state seen at outputs, checking the torque at every output.
template <typename Contact>
std::vector<Phase> runImposed(Contact& contact, int Contact::*state, double end, int& wrongTorque) {
    std::vector<Phase> phases;
    kvntest::ComponentBench bench({0.0}, [&](double t, double* y, double* dy, int*) {
        contact.evaluate(imposedSpeed(t), &y[0], &dy[0]);
    });
    bench.onOutput([&](double t, const double* y) {
        if (phases.empty() || phases.back().state != contact.*state)
            phases.push_back({t, contact.*state, y[0]});
        if (std::fabs(contact.torque - contact.expected(imposedSpeed(t), y[0])) > 1e-9)
            ++wrongTorque;
    });
    bench.start();
    EXPECT_TRUE(bench.run(end));
    return phases;
}

TEST_F(ElasticFriction, SticksAsASpringSlidesPastTheLimitAndSticksAgainOnReversal) {
    // Stiffness given: the threshold is Ts / k, the sliding limit 1 % beyond it.
    Elastic contact;
    int wrongTorque = 0;
    auto phases = runImposed(contact, &Elastic::state, 1.01, wrongTorque);
    EXPECT_EQ(contact.xth, 0.01);
    const double xlim = 0.0101;
    ASSERT_EQ(phases.size(), 5u);
    EXPECT_EQ(phases[0].state, 1);
    EXPECT_EQ(phases[1].state, 2);
    EXPECT_NEAR(phases[1].time, timeToReach(xlim), 1e-10);
    EXPECT_NEAR(phases[1].deflection, xlim, 1e-10);
    // w reverses at half a period; the deflection goes back to the threshold.
    EXPECT_EQ(phases[2].state, 1);
    EXPECT_NEAR(phases[2].time, 0.5, 1e-10);
    EXPECT_EQ(phases[2].deflection, 0.01);
    // Stuck again, it has to travel from +xth to -xlim before sliding backward.
    EXPECT_EQ(phases[3].state, 2);
    const double backward = (2.0 * kPi - std::acos(kOmega * (0.01 + xlim) - 1.0)) / kOmega;
    EXPECT_NEAR(phases[3].time, backward, 1e-10);
    EXPECT_EQ(phases[4].state, 1);
    EXPECT_NEAR(phases[4].time, 1.0, 1e-10);
    EXPECT_EQ(phases[4].deflection, -0.01);
    EXPECT_EQ(wrongTorque, 0);
}

TEST_F(ElasticFriction, TheSlidingCapacityDecaysFromStaticToCoulomb) {
    // Threshold given: the stiffness is Ts / xth, and the contact slides at the threshold.
    Elastic contact;
    contact.option = 2;
    contact.xth = 0.02;
    contact.decay = 1;
    int wrongTorque = 0;
    auto phases = runImposed(contact, &Elastic::state, 1.01, wrongTorque);
    EXPECT_EQ(contact.k, 10.0 / 0.02);
    ASSERT_GE(phases.size(), 2u);
    EXPECT_EQ(phases[1].state, 2);
    EXPECT_NEAR(phases[1].time, timeToReach(0.02), 1e-10);
    EXPECT_EQ(wrongTorque, 0);
}

TEST_F(ElasticFriction, TheStiffnessOptionDerivesTheOther) {
    kvntest::PhaseScript script;
    // Ts = 10, k = 100: the threshold becomes 0.1 and the sliding limit 0.101.
    for (double x : {0.1005, 0.1015}) {
        Elastic contact;
        contact.k = 100.0;
        contact.state = 1;
        double deflection = x, dx = 0.0;
        script.call(KVN_EVAL_INITIALISING, [&] { contact.evaluate(1.0, &deflection, &dx); });
        EXPECT_EQ(contact.xth, 0.1);
        EXPECT_EQ(contact.state, x > 0.101 ? 2 : 1) << x;
    }
}

// With the decay on, the stuck spring follows the capacity: whichever of stiffness and
// threshold is given, it holds the decayed capacity C(w) exactly at the threshold, so the
// torque is C x / xth + c w, bounded by C.
TEST_F(ElasticFriction, StuckWithDecayTheSpringHoldsTheDecayedCapacityAtTheThreshold) {
    struct Case {
        int option;
        double threshold; // given with option 2; Ts / k = 0.01 with option 1
        double w, x;
        bool bounded;
    } cases[] = {
        {1, 0.0, 0.5, 0.004, false},  {1, 0.0, -1.2, -0.007, false},  {1, 0.0, 0.3, 0.0099, true},
        {2, 0.02, 0.5, 0.006, false}, {2, 0.02, -1.0, -0.0195, true},
    };
    kvntest::PhaseScript script;
    script.call(KVN_EVAL_INITIALISING, [] {});
    for (const auto& c : cases) {
        Elastic contact;
        contact.decay = 1;
        contact.option = c.option;
        contact.xth = c.threshold;
        contact.state = 1;
        double x = c.x, dx = 0.0;
        script.call(KVN_EVAL_INITIALISING, [&] { contact.evaluate(c.w, &x, &dx); });
        const double xth = c.option == 1 ? 0.01 : c.threshold;
        const double capacity = stribeck(10.0, 6.0, 2.0, c.w);
        const double spring = capacity * c.x / xth + 0.5 * c.w;
        const double torque = c.bounded ? std::copysign(capacity, c.x) : spring;
        EXPECT_EQ(contact.state, 1) << c.option << " " << c.x;
        EXPECT_EQ(std::fabs(spring) > capacity, c.bounded) << c.option << " " << c.x;
        EXPECT_NEAR(contact.torque, torque, 1e-12) << c.option << " " << c.x;
        EXPECT_EQ(dx, c.w);
    }
}

TEST_F(ElasticFriction, EdgeStates) {
    kvntest::PhaseScript script;
    script.call(KVN_EVAL_INITIALISING, [] {});
    // Sliding at zero deflection takes the positive sign.
    Elastic sliding;
    sliding.state = 2;
    double x = 0.0, dx = -1.0;
    script.call(KVN_EVAL_NORMAL, [&] { sliding.evaluate(-3.0, &x, &dx); });
    EXPECT_EQ(sliding.torque, 6.0);
    EXPECT_EQ(dx, 0.0);
    // With the decay the capacity falls from Ts at rest by e every wd / 3 towards Tc.
    sliding.decay = 1;
    struct {
        double w, torque;
    } decays[] = {{0.0, 10.0},
                  {2.0 / 3.0, 6.0 + 4.0 / std::exp(1.0)},
                  {-2.0, 6.0 + 4.0 * std::exp(-3.0)},
                  {1e3, 6.0}};
    for (const auto& d : decays) {
        script.call(KVN_EVAL_NORMAL, [&] { sliding.evaluate(d.w, &x, &dx); });
        EXPECT_NEAR(sliding.torque, d.torque, 1e-14) << d.w;
    }
    // No capacity: free from the first evaluation on, and nothing to report.
    script.setFirstCall(1);
    Elastic none;
    none.ts = none.tc = 0.0;
    none.option = 2;
    none.xth = 0.01;
    x = 0.3;
    expectIdleInEveryPhase(script, none, &Elastic::state, x);
    // A capacity that appears engages at the next decision, one that goes frees the contact.
    none.ts = 1.0;
    script.call(KVN_EVAL_CHECK, [&] { none.evaluate(0.0, &x, &dx); });
    EXPECT_EQ(script.lastFlag(), KVN_DISCON);
    script.call(KVN_EVAL_INITIALISING, [&] { none.evaluate(0.0, &x, &dx); });
    EXPECT_EQ(none.state, 1);
    none.ts = 0.0;
    script.call(KVN_EVAL_INITIALISING, [&] { none.evaluate(0.0, &x, &dx); });
    EXPECT_EQ(none.state, 0);
}

struct Clutch {
    double ts = 10.0, tc = 6.0, wd = 2.0, xmax = 0.01, c = 0.5, torque = 0.0;
    int decay = 0, branch = 0, engaged = -1, sliding = -1;

    void evaluate(double w, double* x, double* dx) {
        clutch_friction(&ts, &tc, &decay, &wd, &xmax, &c, &w, x, dx, &torque, &branch, &engaged,
                        &sliding);
    }
    double expected(double w, double x) const {
        if (!engaged) return 0.0;
        const double capacity = decay ? stribeck(ts, tc, wd, w) : tc;
        if (sliding == 1) return capacity / xmax * x;
        const double bound = decay ? capacity : ts;
        if (branch != 0) return branch * bound;
        return (decay ? capacity / xmax : ts / xmax) * x + c * w;
    }
};

class ClutchFriction : public kvntest::RuntimeTest {};

TEST_F(ClutchFriction, SticksAsASpringSlidesPastTheMaximumDeflectionAndSticksOnReversal) {
    for (int decay : {0, 1}) {
        SCOPED_TRACE(decay);
        Clutch clutch;
        clutch.decay = decay;
        int wrongTorque = 0;
        auto changes = runImposed(clutch, &Clutch::sliding, 0.9, wrongTorque);
        EXPECT_EQ(clutch.engaged, 1);
        ASSERT_EQ(changes.size(), 4u);
        EXPECT_EQ(changes[0].state, 2);
        EXPECT_EQ(changes[1].state, 1);
        EXPECT_NEAR(changes[1].time, timeToReach(0.01), 1e-10);
        // Sticking again at the reversal keeps the deflection, which then has to travel
        // through twice the maximum before the clutch slides backward.
        EXPECT_EQ(changes[2].state, 2);
        EXPECT_NEAR(changes[2].time, 0.5, 1e-10);
        EXPECT_NEAR(changes[2].deflection, 0.01, 1e-10);
        EXPECT_EQ(changes[3].state, 1);
        const double backward = (2.0 * kPi - std::acos(kOmega * 0.02 - 1.0)) / kOmega;
        EXPECT_NEAR(changes[3].time, backward, 1e-9);
        EXPECT_EQ(wrongTorque, 0);
    }
}

// Stuck, the clutch is a damped spring bounded without the decay by the static capacity,
// with it by the decayed capacity C(w) = 6 + 4 exp(-3 |w| / 2).
TEST_F(ClutchFriction, StuckTheTorqueIsBoundedByTheStaticOrTheDecayedCapacity) {
    const double decayed = 6.0 + 4.0 * std::exp(-3.0), slow = 6.0 + 4.0 * std::exp(-0.9);
    struct Case {
        int decay;
        double x, w, torque;
    } cases[] = {
        {0, 0.004, 1.0, 4.5},
        {0, 0.009, 5.0, 10.0},
        {0, -0.008, -1.0, -8.5},
        {0, -0.0099, -3.0, -10.0},
        // C / xmax x + c w, at w = 0.6
        {1, 0.004, 0.6, 0.4 * slow + 0.3},
        // C x / xmax + c w = 0.99 C + 1 lies above C (and below Ts) at w = 2
        {1, 0.0099, 2.0, decayed},
        {1, -0.0099, -2.0, -decayed},
    };
    kvntest::PhaseScript script;
    script.call(KVN_EVAL_INITIALISING, [] {});
    for (const auto& c : cases) {
        Clutch clutch;
        clutch.decay = c.decay;
        double x = c.x, dx = 0.0;
        script.call(KVN_EVAL_INITIALISING, [&] { clutch.evaluate(c.w, &x, &dx); });
        EXPECT_EQ(clutch.sliding, 2);
        EXPECT_NEAR(clutch.torque, c.torque, 1e-12) << c.decay << " " << c.x;
        EXPECT_EQ(dx, c.w);
    }
}

TEST_F(ClutchFriction, TheFirstEvaluationSetsTheDeflection) {
    struct Case {
        double w, x;
        int sliding;
    } cases[] = {{0.0, 0.0, 2}, {2.0, 0.01 + 1e-15, 1}, {-2.0, -(0.01 + 1e-15), 1}};
    for (const auto& c : cases) {
        kvntest::PhaseScript script;
        script.setFirstCall(1);
        Clutch clutch;
        double x = 0.5, dx = 0.0;
        script.call(KVN_EVAL_INITIALISING, [&] { clutch.evaluate(c.w, &x, &dx); });
        EXPECT_EQ(x, c.x) << c.w;
        EXPECT_EQ(clutch.sliding, c.sliding) << c.w;
    }
}

TEST_F(ClutchFriction, WithoutCapacityItIsDisengaged) {
    kvntest::PhaseScript script;
    // No static capacity beside a Coulomb one: the caller's value becomes 1e-10.
    Clutch clutch;
    clutch.ts = 0.0;
    clutch.tc = 5.0;
    double x = 0.0, dx = 0.0;
    script.call(KVN_EVAL_INITIALISING, [&] { clutch.evaluate(1.0, &x, &dx); });
    EXPECT_EQ(clutch.ts, 1e-10);
    EXPECT_EQ(clutch.engaged, 1);
    Clutch none;
    none.ts = none.tc = 0.0;
    expectIdleInEveryPhase(script, none, &Clutch::engaged, x);
}

// Capacities that grow from zero at t = 0.5: the engagement is a located crossing.
TEST_F(ClutchFriction, EngagementIsLocated) {
    Clutch clutch;
    kvntest::ComponentBench bench({0.0}, [&](double t, double* y, double* dy, int*) {
        clutch.ts = clutch.tc = std::max(0.0, 10.0 * (t - 0.5));
        clutch.evaluate(0.0, &y[0], &dy[0]);
    });
    bench.start();
    EXPECT_EQ(clutch.engaged, 0);
    ASSERT_TRUE(bench.run(1.0));
    ASSERT_EQ(bench.events().size(), 1u);
    EXPECT_NEAR(bench.events()[0].time, 0.5 + 1e-11, 1e-12);
    EXPECT_EQ(clutch.engaged, 1);
    EXPECT_EQ(clutch.sliding, 2);
}

// A capacity ramp of 10 per second through zero at t = 0.5, in either capacity alone or in
// both, rising or falling. A contact engages once either capacity passes 1e-10, 1e-11 s from
// zero; the clutch lets go below that again, elastic friction only when both are exactly 0.
struct Ramp {
    bool staticRamps, coulombRamps;
    double slope;
    double capacity(bool ramps, double t) const {
        return ramps ? std::max(0.0, slope * (t - 0.5)) : 0.0;
    }
};

template <typename Contact>
void expectRampEngagementAt(Contact& contact, int Contact::*state, const Ramp& ramp, double at,
                            int before, int after) {
    kvntest::ComponentBench bench({0.0}, [&](double t, double* y, double* dy, int*) {
        contact.ts = ramp.capacity(ramp.staticRamps, t);
        contact.tc = ramp.capacity(ramp.coulombRamps, t);
        contact.evaluate(0.0, &y[0], &dy[0]);
    });
    bench.start();
    EXPECT_EQ(contact.*state, before);
    ASSERT_TRUE(bench.run(1.0));
    ASSERT_EQ(bench.events().size(), 1u);
    EXPECT_NEAR(bench.events()[0].time, at, 1e-12);
    EXPECT_EQ(contact.*state, after);
}

TEST_F(ClutchFriction, EngagementAndReleaseAreLocatedWhereEitherCapacityPassesTheThreshold) {
    const Ramp ramps[] = {{true, false, 10.0},
                          {false, true, 10.0},
                          {true, true, -10.0},
                          {true, false, -10.0},
                          {false, true, -10.0}};
    for (const Ramp& ramp : ramps) {
        SCOPED_TRACE(::testing::Message() << ramp.staticRamps << ramp.coulombRamps << ramp.slope);
        const bool rising = ramp.slope > 0.0;
        Clutch clutch;
        expectRampEngagementAt(clutch, &Clutch::engaged, ramp, rising ? 0.5 + 1e-11 : 0.5 - 1e-11,
                               rising ? 0 : 1, rising ? 1 : 0);
    }
}

// A stuck contact pulled by its spring, 1000 x -0.001 = -1, while both capacities fall by
// 10 per second to zero at t = 0.5: the torque reaches the static capacity at t = 0.4 and
// stays on it; the contact is freed where the capacities vanish.
TEST_F(ElasticFriction, AStuckContactIsFreedWhereItsCapacitiesVanish) {
    Elastic contact;
    kvntest::ComponentBench bench({-0.001}, [&](double t, double* y, double* dy, int*) {
        contact.ts = contact.tc = std::max(0.0, 10.0 * (0.5 - t));
        contact.evaluate(0.0, &y[0], &dy[0]);
    });
    bench.start();
    EXPECT_EQ(contact.state, 1);
    ASSERT_TRUE(bench.run(1.0));
    ASSERT_EQ(bench.events().size(), 2u);
    EXPECT_NEAR(bench.events()[0].time, 0.4, 1e-11);
    EXPECT_NEAR(bench.events()[1].time, 0.5, 1e-11);
    EXPECT_EQ(contact.state, 0);
    EXPECT_EQ(contact.torque, 0.0);
}

TEST_F(ElasticFriction, EngagementIsLocatedPastTheThresholdAndReleaseAtZero) {
    // With a Coulomb capacity alone the engaged contact slides at once, at a second located
    // point: that ramp is left out here.
    const Ramp ramps[] = {{true, false, 10.0}, {true, true, 10.0}, {true, true, -10.0}};
    for (const Ramp& ramp : ramps) {
        SCOPED_TRACE(::testing::Message() << ramp.staticRamps << ramp.coulombRamps << ramp.slope);
        const bool rising = ramp.slope > 0.0;
        Elastic contact;
        contact.option = 2;
        contact.xth = 0.01;
        expectRampEngagementAt(contact, &Elastic::state, ramp, rising ? 0.5 + 1e-11 : 0.5,
                               rising ? 0 : 1, rising ? 1 : 0);
    }
}

} // namespace
