// The driver control laws: the braking mode's hysteresis, the anticipative, proportional and
// integral terms of both loops on ramps of the target, the members' feed-forward terms, gates,
// limits and fade, and the second-order filter's step response.
#include "componentbench.h"
#include "driverlaws.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"

#include <cmath>
#include <string>

namespace {

struct Gains {
    double ka = 0.0, kp = 0.0, ki = 0.0, kab = 0.0, kpb = 0.0, kib = 0.0;
};

// What the laws read: the error and target, the target ahead, the target acceleration and the
// slopes over half the horizon and the horizon.
struct Inputs {
    double error = 0.0, target = 10.0, ahead = 10.0, acceleration = 0.0;
    double halfSlope = 0.0, slope = 0.0;
};

struct Law {
    explicit Law(int member, Gains g = {}) : member(member), gains(g) {}

    void call(const Inputs& in) {
        const double band = 0.02, enable = enabled;
        const Gains& g = gains;
        switch (member) {
        case 1:
            driver_law_1(&in.error, &in.target, &in.acceleration, &g.ka, &g.kp, &g.ki, &g.kab,
                         &g.kpb, &g.kib, &band, &enable, &dIa, &ia, &dIb, &ib, &mode, &held,
                         &brakeLimiter, &acceleratorLimiter, &accelerator, &brake);
            break;
        case 2:
            driver_law_2(&in.error, &in.target, &in.ahead, &in.acceleration, &g.ka, &g.kp, &g.ki,
                         &g.kab, &g.kpb, &g.kib, &band, &enable, &dIa, &ia, &dIb, &ib, &mode, &held,
                         &brakeLimiter, &acceleratorLimiter, &accelerator, &brake);
            break;
        case 3:
            driver_law_3(&in.error, &in.target, &in.ahead, &in.acceleration, &in.halfSlope,
                         &in.slope, &g.ka, &g.kp, &g.ki, &g.kab, &g.kpb, &g.kib, &band, &enable,
                         &dIa, &ia, &dIb, &ib, &mode, &held, &brakeLimiter, &acceleratorLimiter,
                         &accelerator, &brake);
            break;
        default:
            driver_law_4(&in.error, &in.target, &in.ahead, &in.acceleration, &in.halfSlope,
                         &in.slope, &g.ka, &g.kp, &g.ki, &g.kab, &g.kpb, &g.kib, &band, &enable,
                         &dIa, &ia, &dIb, &ib, &mode, &held, &brakeLimiter, &acceleratorLimiter,
                         &accelerator, &brake);
            break;
        }
    }
    // One evaluation with the given phase; the first of a run when first is set.
    void at(kvntest::PhaseScript& script, const Inputs& in, int phase = KVN_EVAL_INITIALISING) {
        script.call(phase, [&] { call(in); });
    }

    int member;
    Gains gains;
    double enabled = 1.0;
    double dIa = -1.0, ia = 0.0, dIb = -1.0, ib = 0.0;
    int mode = 7, held = 7, brakeLimiter = 7, acceleratorLimiter = 7;
    double accelerator = -1.0, brake = -1.0;
};

Inputs overspeedOf(double overspeed, double target = 10.0) {
    Inputs in;
    in.target = target;
    in.ahead = target;
    in.error = -overspeed;
    return in;
}

class DriverLaws : public kvntest::RuntimeTest {};

TEST_F(DriverLaws, EnteringTheBrakingModeNeedsTheBandAndStayingInItTheTolerance) {
    for (int member : {1, 2, 3}) {
        SCOPED_TRACE(member);
        Law law(member);
        kvntest::PhaseScript script;
        script.setFirstCall(1);
        // At v* = 10 the band is 0.2 + 1e-6.
        law.at(script, overspeedOf(0.15));
        EXPECT_EQ(law.mode, 0);
        EXPECT_EQ(law.held, 0);
        law.at(script, overspeedOf(0.25));
        EXPECT_EQ(law.mode, 1);
        EXPECT_EQ(law.held, 1);
        law.at(script, overspeedOf(0.15));
        EXPECT_EQ(law.mode, 1);
        law.at(script, overspeedOf(2e-6));
        EXPECT_EQ(law.mode, 1);
        law.at(script, overspeedOf(1e-6));
        EXPECT_EQ(law.mode, 0);
        // The first evaluation of a run starts accelerating, whatever was held.
        law.at(script, overspeedOf(0.25));
        script.setFirstCall(1);
        law.at(script, overspeedOf(0.15));
        EXPECT_EQ(law.mode, 0);
        runatend(0);
    }
}

TEST_F(DriverLaws, TheModeChangesOnlyInInitialisingEvaluationsAndItsCrossingsAreReported) {
    Law law(1);
    kvntest::PhaseScript script;
    script.setFirstCall(1);
    law.at(script, overspeedOf(0.0));
    EXPECT_EQ(law.mode, 0);
    law.at(script, overspeedOf(0.3), KVN_EVAL_NORMAL);
    law.at(script, overspeedOf(0.3), KVN_EVAL_CHECK);
    EXPECT_EQ(law.mode, 0);
    EXPECT_EQ(script.lastFlag(), KVN_DISCON);
    law.at(script, overspeedOf(0.3));
    EXPECT_EQ(law.mode, 1);
    script.clear();
    law.at(script, overspeedOf(0.1), KVN_EVAL_CHECK);
    EXPECT_EQ(script.lastFlag(), KVN_EVAL_CHECK);
    law.at(script, overspeedOf(0.0), KVN_EVAL_CHECK);
    EXPECT_EQ(law.mode, 1);
    EXPECT_EQ(script.lastFlag(), KVN_DISCON);
}

TEST_F(DriverLaws, AtAStandingTargetAnyErrorBeyondTheToleranceBrakesAndTheProportionalTermIsOff) {
    Gains g;
    g.ka = 0.5;
    g.kp = 10.0;
    g.kpb = 0.4;
    struct Case {
        int member;
        double overspeed;
        int mode;
    } cases[] = {{1, 2e-6, 1},   {1, -2e-6, 1}, {1, 1e-6, 0},  {3, 2e-6, 1},
                 {4, 0.0005, 0}, {4, 0.002, 1}, {4, -0.002, 1}};
    for (const auto& c : cases) {
        Law law(c.member, g);
        kvntest::PhaseScript script;
        script.setFirstCall(1);
        Inputs in = overspeedOf(c.overspeed, 0.0);
        law.at(script, in);
        EXPECT_EQ(law.mode, c.mode) << c.member << " at " << c.overspeed;
        law.mode = 0;
        law.held = 0;
        // Accelerating at a standing target: no proportional action on the error.
        in = overspeedOf(-1e-7, 0.0);
        in.acceleration = in.slope = in.halfSlope = 0.4;
        law.at(script, in);
        EXPECT_EQ(law.mode, 0);
        EXPECT_DOUBLE_EQ(law.accelerator, 0.5 * 0.4) << c.member;
        runatend(0);
    }
}

TEST_F(DriverLaws, LawsOneAndTwoKeepTheirCommandsWithinZeroAndOne) {
    Gains g;
    g.ka = 1.0;
    g.kp = 3.0;
    g.kab = 1.0;
    g.kpb = 3.0;
    struct Case {
        double overspeed, acceleration;
        double accelerator, brake;
    } cases[] = {
        {-2.0, 0.5, 1.0, 0.0},  // accelerating hard
        {-0.1, -2.0, 0.0, 0.0}, // the feed-forward of a decelerating target is negative
        {3.0, -2.0, 0.0, 1.0},  // braking hard
        {0.5, 3.0, 1.0, 0.0},   // braking against a target that rises fast
    };
    for (int member : {1, 2}) {
        for (const auto& c : cases) {
            Law law(member, g);
            kvntest::PhaseScript script;
            script.setFirstCall(1);
            Inputs in = overspeedOf(c.overspeed);
            in.acceleration = c.acceleration;
            law.at(script, in);
            EXPECT_EQ(law.accelerator, c.accelerator) << member << " " << c.overspeed;
            EXPECT_EQ(law.brake, c.brake) << member << " " << c.overspeed;
            runatend(0);
        }
    }
}

// A target on a ramp with a constant error: the anticipative term gives gain x ramp slope,
// the proportional one gain x error, the integral one gain x error x time, each alone.
TEST_F(DriverLaws, EachTermOfBothLoopsOnARamp) {
    const double slope = 0.8, lag = 0.5;
    struct Case {
        const char* term;
        bool braking;
        Gains gains;
        double (*command)(double t); // closed form
    } cases[] = {
        {"anticipative", false, {0.25, 0, 0, 0, 0, 0}, [](double) { return 0.25 * 0.8; }},
        {"proportional", false, {0, 0.3, 0, 0, 0, 0}, [](double) { return 0.3 * 0.5; }},
        {"integral", false, {0, 0, 0.1, 0, 0, 0}, [](double t) { return 0.1 * 0.5 * t; }},
        {"anticipative", true, {0, 0, 0, 0.25, 0, 0}, [](double) { return 0.25 * 0.8; }},
        {"proportional", true, {0, 0, 0, 0, 0.3, 0}, [](double) { return 0.3 * 0.5; }},
        {"integral", true, {0, 0, 0, 0, 0, 0.1}, [](double t) { return 0.1 * 0.5 * t; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.term) + (c.braking ? " braking" : " accelerating"));
        Law law(1, c.gains);
        kvntest::BenchSettings settings;
        settings.step = 0.01;
        // Accelerating: the target rises and the vehicle lags it. Braking: the target falls
        // from 20 and the vehicle runs above it, beyond the band.
        kvntest::ComponentBench bench(
            {0.0, 0.0},
            [&](double t, double* y, double* dy, int*) {
                Inputs in;
                in.target = c.braking ? 20.0 - slope * t : 1.0 + slope * t;
                in.acceleration = c.braking ? -slope : slope;
                in.error = c.braking ? -lag : lag;
                law.ia = y[0];
                law.ib = y[1];
                law.call(in);
                y[0] = law.ia;
                y[1] = law.ib;
                dy[0] = law.dIa;
                dy[1] = law.dIb;
            },
            settings);
        int wrong = 0;
        bench.onOutput([&](double t, const double*) {
            const double command = c.braking ? law.brake : law.accelerator;
            const double other = c.braking ? law.accelerator : law.brake;
            if (std::fabs(command - c.command(t)) > 1e-9 || other != 0.0) ++wrong;
        });
        bench.start();
        ASSERT_TRUE(bench.run(4.0));
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(law.mode, c.braking ? 1 : 0);
        EXPECT_NEAR(c.braking ? law.brake : law.accelerator, c.command(4.0), 1e-9);
        runatend(0);
    }
}

TEST_F(DriverLaws, TheMembersFeedForwardAndGateTheirOwnTerms) {
    Gains g;
    g.ka = 1.0;
    g.kp = 1.0;
    g.kab = 1.0;
    struct Case {
        const char* what;
        int member;
        Inputs in;
        double accelerator, brake;
    };
    auto with = [](double error, double acceleration, double halfSlope, double slope,
                   double ahead = 10.0) {
        Inputs in;
        in.error = error;
        in.acceleration = acceleration;
        in.halfSlope = halfSlope;
        in.slope = slope;
        in.ahead = ahead;
        return in;
    };
    const Case cases[] = {
        {"law 1 feeds the target acceleration forward", 1, with(0.5, -0.3, 0, 0), 0.2, 0.0},
        {"law 2 damps a falling target's feed-forward", 2, with(0.5, -0.3, 0, 0), 0.44, 0.0},
        {"law 2 feeds a rising target fully", 2, with(0.1, 0.3, 0, 0), 0.4, 0.0},
        {"law 3 feeds the horizon slope", 3, with(0.5, 0.0, 0.1, 0.6), 1.1, 0.0},
        {"law 3 feeds half the horizon when slowing", 3, with(0.5, 0.0, -0.1, -0.2), 0.4, 0.0},
        {"law 4 feeds nothing when slowing", 4, with(0.5, 0.0, -0.1, -0.2), 0.5, 0.0},
        {"law 4 feeds the horizon slope", 4, with(0.5, 0.0, 0.1, 0.6), 1.1, 0.0},
        // Braking with an overspeed of 0.5 at v* = 10: the braking feed-forward is -Kab A.
        {"law 1 brakes on the target acceleration", 1, with(-0.5, -0.3, 0, 0), 0.0, 0.3},
        {"law 2 brakes only on a falling target", 2, with(-0.5, 0.3, 0, 0), 0.0, 0.0},
        {"law 2 brakes on a falling target", 2, with(-0.5, -0.3, 0, 0), 0.0, 0.3},
        {"law 3 brakes on the horizon slope", 3, with(-0.5, -0.1, 0, -0.3), -0.5, 0.3},
        {"law 3 gates a rising horizon", 3, with(-0.5, -0.1, 0, 0.3), -0.2, 0.0},
        {"law 3 gates a level horizon ahead of a moving target", 3, with(-0.5, 0, 0, 0, 10.0), -0.5,
         0.0},
    };
    for (const Case& c : cases) {
        Law law(c.member, g);
        kvntest::PhaseScript script;
        script.setFirstCall(1);
        law.at(script, c.in);
        EXPECT_NEAR(law.accelerator, c.accelerator, 1e-12) << c.what;
        EXPECT_NEAR(law.brake, c.brake, 1e-12) << c.what;
        runatend(0);
    }
}

// Every gain with its own value: each acts in its own loop on its own quantity, and the
// integral of the loop that is not active is reset to 0 while the active one goes on from
// its value. The target decelerates at 0.3 per second (laws 1 and 2 read it as a*, laws 3
// and 4 as the horizon slope, with -0.1 over half the horizon).
TEST_F(DriverLaws, EachGainActsInItsOwnLoopAndTheInactiveIntegralIsReset) {
    const Gains g = {0.11, 0.23, 0.37, 0.41, 0.53, 0.67};
    struct Case {
        int member;
        double error;
        double accelerator, dIa, ia, brake, dIb, ib;
    } cases[] = {
        // Accelerating, 0.5 below the target: F + Kp e + Ia and Ki e; the braking loop is 0.
        {1, 0.5, 0.11 * -0.3 + 0.23 * 0.5 + 0.2, 0.37 * 0.5, 0.2, 0.0, 0.0, 0.0},
        {2, 0.5, 0.11 * -0.3 * 0.2 + 0.23 * 0.5 + 0.2, 0.37 * 0.5, 0.2, 0.0, 0.0, 0.0},
        {3, 0.5, 0.11 * -0.1 + 0.23 * 0.5 + 0.2, 0.37 * 0.5, 0.2, 0.0, 0.0, 0.0},
        {4, 0.5, 0.23 * 0.5 + 0.2, 0.37 * 0.5, 0.2, 0.0, 0.0, 0.0},
        // Braking, 0.5 above the target: -Kab A + Kpb d + Ib and Kib d; the accelerator
        // keeps F + Kp e without its integral (limited to 0 by laws 1 and 2).
        {1, -0.5, 0.0, 0.0, 0.0, 0.41 * 0.3 + 0.53 * 0.5 + 0.3, 0.67 * 0.5, 0.3},
        {2, -0.5, 0.0, 0.0, 0.0, 0.41 * 0.3 + 0.53 * 0.5 + 0.3, 0.67 * 0.5, 0.3},
        {3, -0.5, 0.11 * -0.1 - 0.23 * 0.5, 0.0, 0.0, 0.41 * 0.3 + 0.53 * 0.5 + 0.3, 0.67 * 0.5,
         0.3},
        {4, -0.5, -0.23 * 0.5, 0.0, 0.0, 0.41 * 0.3 + 0.53 * 0.5 + 0.3, 0.67 * 0.5, 0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "law " << c.member << ", error " << c.error);
        Law law(c.member, g);
        law.ia = 0.2;
        law.ib = 0.3;
        kvntest::PhaseScript script;
        script.setFirstCall(1);
        Inputs in;
        in.error = c.error;
        in.acceleration = c.member <= 2 ? -0.3 : 0.0;
        in.halfSlope = -0.1;
        in.slope = -0.3;
        law.at(script, in);
        EXPECT_EQ(law.mode, c.error < 0.0 ? 1 : 0);
        EXPECT_NEAR(law.accelerator, c.accelerator, 1e-12);
        EXPECT_NEAR(law.dIa, c.dIa, 1e-12);
        EXPECT_EQ(law.ia, c.ia);
        EXPECT_NEAR(law.brake, c.brake, 1e-12);
        EXPECT_NEAR(law.dIb, c.dIb, 1e-12);
        EXPECT_EQ(law.ib, c.ib);
        runatend(0);
    }
}

// Laws 2 to 4 brake on a level target only when the target ahead stands; a rising target
// gates the brake whatever lies ahead, a falling one lets it through.
TEST_F(DriverLaws, TheTargetAheadOpensTheBrakeOnALevelTarget) {
    Gains g;
    g.kpb = 0.53;
    struct Case {
        int member;
        double slope, ahead;
        bool gated;
    } cases[] = {
        {2, 0.0, 0.0, false}, {2, 0.0, 10.0, true}, {2, 0.2, 0.0, true},    {2, -0.2, 10.0, false},
        {3, 0.0, 0.0, false}, {3, 0.0, 10.0, true}, {3, 0.2, 0.0, true},    {4, 0.0, 0.0, false},
        {4, 0.0, 10.0, true}, {4, 0.2, 0.0, true},  {4, -0.2, 10.0, false},
    };
    for (const auto& c : cases) {
        Law law(c.member, g);
        kvntest::PhaseScript script;
        script.setFirstCall(1);
        Inputs in = overspeedOf(0.5);
        in.ahead = c.ahead;
        (c.member == 2 ? in.acceleration : in.slope) = c.slope;
        law.at(script, in);
        EXPECT_EQ(law.mode, 1);
        EXPECT_NEAR(law.brake, c.gated ? 0.0 : 0.53 * 0.5, 1e-12)
            << c.member << " slope " << c.slope << " ahead " << c.ahead;
        runatend(0);
    }
}

// At a standing target the brake opposes the vehicle's motion: rolling backward, the
// overspeed is negative and so is the sign of the velocity, and the brake comes out
// positive, as it does rolling forward.
TEST_F(DriverLaws, TheBrakeActsAgainstTheMotionEitherWay) {
    Gains g;
    g.kpb = 0.53;
    g.kib = 0.67;
    for (int member : {1, 2, 3, 4}) {
        for (double measured : {0.5, -0.5}) {
            SCOPED_TRACE(::testing::Message() << "law " << member << " at " << measured);
            Law law(member, g);
            law.ib = measured > 0.0 ? 0.1 : -0.1; // wound up in the direction of the motion
            kvntest::PhaseScript script;
            script.setFirstCall(1);
            Inputs in = overspeedOf(measured, 0.0);
            in.ahead = 0.0;
            law.at(script, in);
            EXPECT_EQ(law.mode, 1);
            // (Kpb d + Ib) times the sign of the velocity, (v + 1e-10) / (|v| + 1e-10)
            EXPECT_NEAR(law.brake, 0.53 * 0.5 + 0.1, 1e-9);
            EXPECT_NEAR(law.dIb, 0.67 * measured, 1e-15);
            runatend(0);
        }
    }
}

TEST_F(DriverLaws, LawThreeFadesTheAcceleratorOutAsTheTargetDecelerates) {
    Gains g;
    g.kp = 1.0;
    g.ki = 2.0;
    struct Case {
        double acceleration, slope, fade;
    } cases[] = {{-0.32, -0.32, 1.0}, {-0.34, -0.34, 0.4}, {-0.36, -0.34, 0.2},
                 {-0.4, -0.4, 0.0},   {-0.2, -0.34, 1.0},  {-0.34, -0.29, 1.0}};
    for (const auto& c : cases) {
        Law law(3, g);
        kvntest::PhaseScript script;
        script.setFirstCall(1);
        Inputs in;
        in.error = 0.5;
        in.acceleration = c.acceleration;
        in.slope = c.slope;
        law.at(script, in);
        EXPECT_NEAR(law.accelerator, 0.5 * c.fade, 1e-12) << c.acceleration << " " << c.slope;
        EXPECT_NEAR(law.dIa, 1.0 * c.fade, 1e-12) << c.acceleration << " " << c.slope;
        runatend(0);
    }
}

TEST_F(DriverLaws, ADisabledAccelerationLoopGivesNothing) {
    Gains g;
    g.ka = 1.0;
    g.kp = 1.0;
    g.ki = 1.0;
    Law law(1, g);
    law.enabled = 0.0;
    law.ia = 0.3;
    kvntest::PhaseScript script;
    script.setFirstCall(1);
    Inputs in;
    in.error = 0.5;
    in.acceleration = 0.5;
    law.at(script, in);
    EXPECT_EQ(law.mode, 0);
    EXPECT_EQ(law.held, 1);
    EXPECT_EQ(law.accelerator, 0.0);
    EXPECT_EQ(law.dIa, 0.0);
}

TEST_F(DriverLaws, TheSecondOrderFilterHasTheStepResponseOfItsDamping) {
    const double u = 1.0, w = 3.0, gain = 2.0, damping = 0.5;
    kvntest::BenchSettings settings;
    settings.step = 1e-3;
    kvntest::ComponentBench bench(
        {0.0, 0.0},
        [&](double, double* y, double* dy, int*) {
            second_order_filter(&u, &w, &gain, &damping, &dy[0], &y[0], &dy[1], &y[1]);
        },
        settings);
    bench.start();
    ASSERT_TRUE(bench.run(2.0));
    const double wd = w * std::sqrt(1.0 - damping * damping);
    const double t = 2.0, decay = std::exp(-damping * w * t);
    const double y =
        gain * (1.0 - decay * (std::cos(wd * t) + damping * w / wd * std::sin(wd * t)));
    EXPECT_NEAR(bench.y()[1], y, 1e-9);
    EXPECT_NEAR(bench.y()[0],
                gain * w / std::sqrt(1.0 - damping * damping) * decay * std::sin(wd * t), 1e-9);
}

} // namespace
