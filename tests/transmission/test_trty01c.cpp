// TRTY01C: the slip law in traction and braking, the force models, the relaxation of the slip,
// the rolling resistance and brake against the wheel's torque balance, and a braked car held
// on a slope together with the vehicle body.
#include "activityprobe.h"
#include "checkfailure.h"
#include "componentbench.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"
#include "trty01c.h"
#include "trveh03.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

constexpr double kRpm = 0.10471975511966;
constexpr double kDegree = 0.0174532925199433;
constexpr double kGravity = 9.80665;

// A wheel of radius 0.3 m under 4 kN with the tanh force law (Fmax 3600 N, s0 5 %), no
// rolling resistance, the brake given by its stick stiffness, instantaneous slip.
struct Wheel {
    Wheel() {
        std::fill(std::begin(rp), std::end(rp), 0.0);
        rp[0] = 1.2;     // inertia
        rp[1] = 0.3;     // radius
        rp[2] = 0.1;     // velocity threshold
        rp[18] = 1.0;    // peak friction
        rp[19] = 0.8;    // sliding friction
        rp[20] = 1.0;    // reference speed
        rp[26] = 1000.0; // stick stiffness per degree
        rp[27] = 0.1;    // stick threshold, degrees
        rp[28] = 3600.0; // Fmax
        rp[29] = 5.0;    // s0
        rp[30] = 4000.0; // vertical load
        rp[31] = 0.01;   // margin
    }

    void check() { trty01c_check(&instance, rp, ip, rs, is, &speed, &relaxedSlip, &deflection); }

    // One evaluation at a wheel speed (rev/min) and a vehicle velocity (m/s).
    void at(double rpm, double vehicle) {
        speed = rpm;
        portVelocity = -vehicle;
        calc(&speed, &dSpeed, &relaxedSlip, &dRelaxedSlip, &deflection, &dDeflection);
    }

    void calc(double* w, double* dw, double* s, double* ds, double* theta, double* dtheta) {
        trty01c_calc(&instance, w, dw, &torque1, &brake, &force, &portVelocity, &torque2,
                     &resisting, s, ds, theta, dtheta, &slip, &referenceCase, &dissipation,
                     &kinetic, rp, ip, rs, is, &flag);
    }

    // dw/dt in rev/min per second from the torque balance of the outputs.
    double balance() const {
        return (torque2 - torque1 - resisting - rp[1] * force) / rp[0] / kRpm;
    }

    int instance = 1;
    double rp[32];
    int ip[4] = {1, 1, 2, 1};
    double rs[25] = {};
    int is[20] = {};
    int flag = 0;
    double speed = 0, dSpeed = 0, relaxedSlip = 0, dRelaxedSlip = 0, deflection = 0,
           dDeflection = 0;
    double torque1 = 0, torque2 = 0, brake = 0, force = 0, portVelocity = 0, resisting = 0;
    double slip = 0, referenceCase = -1, dissipation = 0, kinetic = 0;
};

class Trty01c : public kvntest::RuntimeTest {};

TEST_F(Trty01c, TheSlipLawInTractionAndBraking) {
    struct Case {
        double circumferential, vehicle; // m/s
        int reference;
        double slip; // percent
    } cases[] = {
        {0.0, 0.0, 3, 0.0},            // at rest: the threshold is the reference
        {11.0, 10.0, 0, 100.0 / 11.0}, // traction: the wheel is the reference
        {9.0, 10.0, 1, -10.0},         // braking: the vehicle is the reference
        {0.0, 10.0, 1, -100.0},        // locked wheel
        {5.0, 0.0, 0, 100.0},          // spinning at a standstill
        {0.05, 0.0, 3, 50.0},          // creeping below the threshold
        {-4.0, 4.0, 2, -100.0},        // wheel against the vehicle: the difference
    };
    for (const auto& c : cases) {
        Wheel wheel;
        wheel.check();
        kvntest::PhaseScript script;
        script.call(KVN_EVAL_INITIALISING,
                    [&] { wheel.at(c.circumferential / 0.3 / kRpm, c.vehicle); });
        EXPECT_EQ(wheel.referenceCase, c.reference) << c.circumferential << " " << c.vehicle;
        EXPECT_NEAR(wheel.slip, c.slip, 1e-12) << c.circumferential << " " << c.vehicle;
        EXPECT_NEAR(wheel.force, 3600.0 * std::tanh(c.slip / 5.0), 1e-9);
        // Without rolling resistance or brake the wheel is never held.
        EXPECT_EQ(wheel.resisting, 0.0);
        EXPECT_NEAR(wheel.dSpeed, wheel.balance(), 1e-9);
        EXPECT_EQ(wheel.dRelaxedSlip, 0.0);
        EXPECT_NEAR(wheel.speed, c.circumferential / 0.3 / kRpm, 1e-9);
    }
}

// The activities in SI units: the dissipation R is the power of the tyre force at the
// wheel's circumference, R Fx w, and the kinetic power I is J dw/dt w, from the wheel's torque
// balance (no rolling resistance or brake).
TEST_F(Trty01c, TheActivitiesAreTheTyreForcePowerAndTheKineticPower) {
    struct Case {
        double circumferential, vehicle; // m/s
        double slip;                     // percent
    } cases[] = {{11.0, 10.0, 100.0 / 11.0}, {9.0, 10.0, -10.0}, {-4.0, -4.4, 100.0 / 11.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.circumferential);
        Wheel wheel;
        wheel.check();
        wheel.torque1 = 40.0;
        wheel.torque2 = 250.0;
        kvntest::ActivityProbe probe;
        probe.measure([&] { wheel.at(c.circumferential / 0.3 / kRpm, c.vehicle); });
        const double w = c.circumferential / 0.3, force = 3600.0 * std::tanh(c.slip / 5.0);
        ASSERT_NEAR(wheel.force, force, 1e-9);
        ASSERT_EQ(wheel.resisting, 0.0);
        const double acceleration = (250.0 - 40.0 - 0.3 * force) / 1.2;
        EXPECT_NEAR(wheel.dissipation, std::fabs(0.3 * force * w), 1e-9);
        EXPECT_NEAR(wheel.kinetic, std::fabs(1.2 * acceleration * w), 1e-9);
    }
}

TEST_F(Trty01c, ALockedWheelSlidesWithTheFullForceAgainstTheMotion) {
    Wheel wheel;
    wheel.check();
    wheel.torque1 = 50.0;
    wheel.torque2 = 20.0;
    kvntest::PhaseScript script;
    script.call(KVN_EVAL_INITIALISING, [&] { wheel.at(0.0, 25.0); });
    EXPECT_EQ(wheel.slip, -100.0);
    EXPECT_NEAR(wheel.force, -3600.0 * std::tanh(20.0), 1e-9);
    // The road turns the locked wheel forward: (20 - 50 + 0.3 x 3600) / 1.2 rad/s^2.
    EXPECT_NEAR(wheel.dSpeed * kRpm, (20.0 - 50.0 + 0.3 * 3600.0) / 1.2, 1e-9);
}

// The magic formula with the physical coefficients: D = mu_p Fz, C from mu_s / mu_p, slope
// at zero slip BCD = k_s Fz per percent.
TEST_F(Trty01c, TheSecondForceModelPeaksAtTheFrictionTimesTheLoad) {
    for (double load : {2000.0, 4000.0, 7500.0}) {
        Wheel wheel;
        wheel.ip[0] = 2;
        wheel.rp[17] = 0.3; // slip stiffness
        wheel.rp[18] = 1.1;
        wheel.rp[19] = 1.1;
        wheel.rp[30] = load;
        wheel.check();
        EXPECT_DOUBLE_EQ(wheel.rs[24], 1.0) << "C";
        EXPECT_NEAR(wheel.rs[20], 1.1 * load, 1e-9) << "D";
        EXPECT_NEAR(wheel.rs[19], 0.3 * load, 1e-9) << "BCD";
        kvntest::PhaseScript script;
        for (double s : {-30.0, -1.0, 0.5, 4.0, 60.0}) {
            const double wheelSpeed = 10.0 / (1.0 - s / 100.0), vehicle = 10.0;
            const bool braking = s < 0.0;
            const double v = braking ? vehicle : vehicle;
            const double w = braking ? vehicle * (1.0 + s / 100.0) : wheelSpeed;
            script.call(KVN_EVAL_INITIALISING, [&] { wheel.at(w / 0.3 / kRpm, v); });
            ASSERT_NEAR(wheel.slip, s, 1e-9);
            const double b = 0.3 / 1.1;
            EXPECT_NEAR(wheel.force, 1.1 * load * std::sin(std::atan(b * s)), 1e-9 * load) << s;
        }
    }
    // With mu_s below mu_p the force at full slip falls toward mu_s Fz.
    Wheel wheel;
    wheel.ip[0] = 2;
    wheel.rp[17] = 40.0;
    wheel.rp[18] = 1.0;
    wheel.rp[19] = 0.7;
    wheel.check();
    kvntest::PhaseScript script;
    script.call(KVN_EVAL_INITIALISING, [&] { wheel.at(0.0, 20.0); });
    EXPECT_NEAR(wheel.force, -0.7 * 4000.0, 1e-3 * 4000.0);
}

// The magic formula's coefficients shape the curve: at zero shifted slip its slope is the slip
// stiffness BCD, it peaks at D + Sv where C atan(phi) reaches pi / 2 (phi = (1 - E) B x +
// E atan(B x)), and C sets how far it falls past the peak. The third model takes a0..a12 at
// the load Fz (in kN), the second derives C from the sliding-to-peak friction ratio.
TEST_F(Trty01c, TheMagicFormulaTakesItsShapeFromItsCoefficients) {
    struct Case {
        int model;
        double a[13];                    // force model 3
        double stiffness, peak, sliding; // force model 2
    } cases[] = {
        {3,
         {1.6, -22.0, 1150.0, 50.0, 300.0, 0.08, -0.01, 0.05, 0.3, 0.1, 0.2, 5.0, 10.0},
         0,
         0,
         0},
        {2, {}, 0.3, 1.1, 0.8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        Wheel wheel;
        wheel.ip[0] = c.model;
        std::copy(std::begin(c.a), std::end(c.a), wheel.rp + 3);
        wheel.rp[17] = c.stiffness;
        wheel.rp[18] = c.peak;
        wheel.rp[19] = c.sliding;
        wheel.check();
        const double fz = 4000.0, z = fz / 1000.0;
        double C, D, BCD, E, Sh, Sv;
        if (c.model == 3) {
            const double* a = c.a;
            C = a[0];
            D = (a[1] * z + a[2]) * z;
            BCD = (a[3] * z + a[4]) * z * std::exp(-a[5] * z);
            E = (a[6] * z + a[7]) * z + a[8];
            Sh = a[9] * z + a[10];
            Sv = a[11] * z + a[12];
        } else {
            // Peak mu_p Fz, slope k_s Fz, and at full sliding sin(C pi / 2) = mu_s / mu_p.
            C = 2.0 - 2.0 * std::asin(c.sliding / c.peak) / M_PI;
            D = c.peak * fz;
            BCD = c.stiffness * fz;
            E = Sh = Sv = 0.0;
        }
        const double B = BCD / (C * D);
        auto force = [&](double s) {
            const double v = 10.0;
            const double w = s >= 0.0 ? v / (1.0 - s / 100.0) : v * (1.0 + s / 100.0);
            kvntest::PhaseScript script;
            script.call(KVN_EVAL_INITIALISING, [&] { wheel.at(w / 0.3 / kRpm, v); });
            EXPECT_NEAR(wheel.slip, s, 1e-9);
            return wheel.force;
        };
        const double h = 0.01;
        EXPECT_NEAR((force(-Sh + h) - force(-Sh - h)) / (2.0 * h), BCD, 1e-5 * BCD);
        // The peak: phi = tan(pi / (2 C)), found by bisection on x.
        const double top = std::tan(M_PI / (2.0 * C));
        double low = 0.0, high = 100.0;
        for (int k = 0; k < 200; ++k) {
            const double x = 0.5 * (low + high);
            ((1.0 - E) * B * x + E * std::atan(B * x) < top ? low : high) = x;
        }
        EXPECT_NEAR(force(low - Sh), D + Sv, 1e-9 * D);
        const double x = -60.0 + Sh;
        const double phi = (1.0 - E) * B * x + E * std::atan(B * x);
        EXPECT_NEAR(force(-60.0), D * std::sin(C * std::atan(phi)) + Sv, 1e-9 * D);
    }
}

// The third model keeps the coefficients as given: the shifts move the curve so that the
// force at slip -Sh is Sv.
TEST_F(Trty01c, TheShiftsOfTheThirdForceModel) {
    Wheel wheel;
    wheel.ip[0] = 3;
    const double a[13] = {1.65, -20.0, 1100.0, 40.0, 250.0, 0.05, 0.0,
                          0.0,  0.4,   0.1,    0.5,  20.0,  10.0};
    std::copy(std::begin(a), std::end(a), wheel.rp + 3);
    wheel.check();
    const double z = 4.0;
    EXPECT_DOUBLE_EQ(wheel.rs[22], 0.1 * z + 0.5);
    EXPECT_DOUBLE_EQ(wheel.rs[23], 20.0 * z + 10.0);
    const double sh = wheel.rs[22], sv = wheel.rs[23];
    kvntest::PhaseScript script;
    const double w = 10.0 * (1.0 - sh / 100.0);
    script.call(KVN_EVAL_INITIALISING, [&] { wheel.at(w / 0.3 / kRpm, 10.0); });
    ASSERT_NEAR(wheel.slip, -sh, 1e-9);
    EXPECT_NEAR(wheel.force, sv, 1e-9);
}

// With the wheel and the vehicle held, the relaxed slip approaches the instantaneous one as
// s_rel = s (1 - exp(-Vr t / L)).
TEST_F(Trty01c, TheRelaxedSlipFollowsTheInstantaneousOneOverTheRelaxationLength) {
    Wheel wheel;
    wheel.ip[2] = 1;
    wheel.rp[16] = 0.5;
    wheel.check();
    const double circumferential = 10.5, vehicle = 10.0, length = 0.5;
    wheel.portVelocity = -vehicle;
    kvntest::BenchSettings settings;
    settings.step = 1e-3;
    kvntest::ComponentBench bench(
        {circumferential / 0.3 / kRpm, 0.0, 0.0},
        [&](double, double* y, double* dy, int*) {
            wheel.calc(&y[0], &dy[0], &y[1], &dy[1], &y[2], &dy[2]);
            dy[0] = 0.0;
        },
        settings);
    bench.start();
    ASSERT_TRUE(bench.run(0.1));
    const double s = 100.0 * 0.5 / circumferential;
    const double expected = s * (1.0 - std::exp(-circumferential * 0.1 / length));
    EXPECT_NEAR(bench.y()[1], expected, 1e-8);
    EXPECT_DOUBLE_EQ(wheel.slip, bench.y()[1]);
    EXPECT_NEAR(wheel.force, 3600.0 * std::tanh(bench.y()[1] / 5.0), 1e-9);
}

TEST_F(Trty01c, AZeroRelaxationLengthMakesTheSlipInstantaneous) {
    Wheel wheel;
    wheel.ip[2] = 1;
    wheel.rp[16] = 0.0;
    wheel.check();
    wheel.relaxedSlip = 3.0;
    kvntest::PhaseScript script;
    script.call(KVN_EVAL_INITIALISING, [&] { wheel.at(10.5 / 0.3 / kRpm, 10.0); });
    EXPECT_EQ(wheel.dRelaxedSlip, 0.0);
    EXPECT_NEAR(wheel.slip, 100.0 * 0.5 / 10.5, 1e-12);
}

// The reference velocity is held between initialising evaluations; a check reports the
// switch only once another candidate leads the held one by more than the margin.
TEST_F(Trty01c, AReferenceSwitchIsReportedBeyondTheMargin) {
    const double radius = 0.3, length = 0.0, threshold = 0.1, margin = 0.01;
    const double omega = 10.0 / radius;
    int which = -1;
    double slip = 0, relaxed = 0, derivative = 0, reference = 0;
    auto at = [&](kvntest::PhaseScript& script, int phase, double vehicle) {
        script.call(phase, [&] {
            tyre_long_slip(&slip, &relaxed, &derivative, &reference, &vehicle, &omega, &radius,
                           &length, &threshold, &margin, &which);
        });
    };
    struct Case {
        double vehicle;
        bool reported;
    } cases[] = {{10.005, false}, {10.02, true}, {9.0, false}};
    for (const auto& c : cases) {
        kvntest::PhaseScript script;
        at(script, KVN_EVAL_INITIALISING, 9.5);
        ASSERT_EQ(which, 0);
        at(script, KVN_EVAL_CHECK, c.vehicle);
        EXPECT_EQ(which, 0) << c.vehicle;
        EXPECT_EQ(reference, 10.0) << "the held reference";
        EXPECT_EQ(script.lastFlag(), c.reported ? KVN_DISCON : KVN_EVAL_CHECK) << c.vehicle;
        EXPECT_NEAR(slip, 100.0 * (10.0 - c.vehicle) / 10.0, 1e-12);
        EXPECT_EQ(derivative, 0.0) << "no relaxation length";
    }
    kvntest::PhaseScript script;
    at(script, KVN_EVAL_INITIALISING, 10.005);
    EXPECT_EQ(which, 1) << "chosen afresh without the margin";
}

// Between initialising evaluations the held reference scales the slip, whatever the speeds
// have become: the wheel (0), the vehicle (1), their difference (2) or the threshold (3), the
// slip limited to +-100 %. The switch is reported when another candidate leads by the margin.
TEST_F(Trty01c, TheHeldReferenceScalesTheSlipWithinItsLimits) {
    struct Case {
        double heldWheel, heldVehicle; // m/s, where the reference was chosen
        int reference;
        double wheel, vehicle; // m/s, the later check
        double slip;
        bool reported;
    } cases[] = {
        {-3.0, 2.0, 2, -2.5, 2.2, -100.0, false}, // the difference still leads
        {-3.0, 2.0, 2, 11.0, 10.0, 100.0, true},  // the wheel leads now
        {0.05, 0.02, 3, 0.5, 0.1, 100.0, true},   // 400 % against the threshold
        {0.05, 0.02, 3, 0.04, 0.35, -100.0, true},
        {1.0, 0.95, 0, 1.0, 3.0, -100.0, true}, // -200 % against the wheel
        {10.0, 9.5, 0, 8.0, 10.0, -25.0, true},
        {9.0, 10.0, 1, 12.0, 10.0, 20.0, true},
        {9.0, 10.0, 1, 9.3, 10.0, -7.0, false},
    };
    const double radius = 0.3, length = 0.0, threshold = 0.1, margin = 0.01;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heldWheel);
        SCOPED_TRACE(c.wheel);
        int which = -1;
        double slip = 0, relaxed = 0, derivative = 0, reference = 0;
        kvntest::PhaseScript script;
        auto at = [&](int phase, double wheel, double vehicle) {
            const double omega = wheel / radius;
            script.call(phase, [&] {
                tyre_long_slip(&slip, &relaxed, &derivative, &reference, &vehicle, &omega, &radius,
                               &length, &threshold, &margin, &which);
            });
        };
        at(KVN_EVAL_INITIALISING, c.heldWheel, c.heldVehicle);
        ASSERT_EQ(which, c.reference);
        at(KVN_EVAL_CHECK, c.wheel, c.vehicle);
        EXPECT_EQ(which, c.reference);
        EXPECT_NEAR(slip, c.slip, 1e-12);
        EXPECT_EQ(script.lastFlag(), c.reported ? KVN_DISCON : KVN_EVAL_CHECK);
    }
}

// A sliding brake resists with its whole capacity: Fz R (f0 + f1 u + f4 u^4) + |Tb|.
TEST_F(Trty01c, RollingResistanceAndBrakeMakeTheResistingCapacity) {
    struct Case {
        int model;
        double brake, vehicle;
    } cases[] = {
        {1, 0.0, 20.0}, {1, -150.0, 20.0}, {2, 0.0, 20.0}, {2, 80.0, 30.0}, {2, 0.0, -15.0}};
    for (const auto& c : cases) {
        Wheel wheel;
        wheel.ip[1] = c.model;
        wheel.rp[24] = 0.012;
        wheel.rp[20] = 27.0;
        wheel.rp[21] = 0.009;
        wheel.rp[22] = 0.002;
        wheel.rp[23] = 0.0005;
        wheel.check();
        wheel.brake = c.brake;
        wheel.torque2 = 300.0;
        // Past the stick threshold in the direction of motion: the contact slides.
        wheel.deflection = c.vehicle > 0 ? 5.0 : -5.0;
        // The first initialising evaluation engages the brake, the second finds it sliding.
        kvntest::PhaseScript script;
        for (int k = 0; k < 2; ++k)
            script.call(KVN_EVAL_INITIALISING,
                        [&] { wheel.at(c.vehicle / 0.3 / kRpm, c.vehicle); });
        const double u = std::fabs(c.vehicle) / 27.0;
        const double f = c.model == 1 ? 0.012 : 0.009 + 0.002 * u + 0.0005 * std::pow(u, 4);
        const double capacity = 4000.0 * 0.3 * f + std::fabs(c.brake);
        EXPECT_NEAR(wheel.resisting, std::copysign(capacity, c.vehicle), 1e-9) << c.model;
        EXPECT_EQ(wheel.is[4], 2) << "sliding";
        EXPECT_EQ(wheel.dDeflection, 0.0);
        EXPECT_NEAR(wheel.dSpeed, wheel.balance(), 1e-9);
        EXPECT_EQ(wheel.deflection, c.vehicle > 0 ? 5.0 : -5.0) << "back in degrees";
    }
}

// A wheel off the ground (no tyre force) braked from speed decelerates at the capacity over
// the inertia, stops at J w0 / C and is held there, its stick spring coming to rest unloaded.
TEST_F(Trty01c, ABrakedFreeWheelStopsAtItsClosedFormTimeAndIsHeld) {
    Wheel wheel;
    wheel.rp[28] = 0.0; // no longitudinal force
    wheel.rp[24] = 0.015;
    wheel.rp[25] = 200.0; // stick damping
    wheel.check();
    wheel.brake = 120.0;
    const double w0 = 900.0, capacity = 4000.0 * 0.3 * 0.015 + 120.0;
    const double stop = 1.2 * w0 * kRpm / capacity;
    kvntest::BenchSettings settings;
    settings.step = 1e-3;
    kvntest::ComponentBench bench(
        {w0, 0.0, 1.0},
        [&](double, double* y, double* dy, int*) {
            wheel.calc(&y[0], &dy[0], &y[1], &dy[1], &y[2], &dy[2]);
        },
        settings);
    double worst = 0.0;
    bench.onOutput([&](double t, const double* y) {
        if (t < stop) worst = std::max(worst, std::fabs(y[0] - (w0 - capacity / 1.2 * t / kRpm)));
    });
    bench.start();
    ASSERT_TRUE(bench.run(2.0 * stop));
    EXPECT_LT(worst, 1e-9);
    // The reference velocity changes to the threshold just before the stop.
    const auto stuck =
        std::find_if(bench.events().begin(), bench.events().end(),
                     [&](const kvntest::BenchEvent& e) { return std::fabs(e.time - stop) < 1e-9; });
    EXPECT_NE(stuck, bench.events().end());
    EXPECT_EQ(wheel.is[4], 1) << "held";
    EXPECT_NEAR(bench.y()[0], 0.0, 1e-6);
    EXPECT_NEAR(wheel.resisting, 0.0, 1e-6);
}

// A car on a 10 % slope held by the brake of its one wheel: the wheel sticks, the brake
// carries R times the slope force, and the tyre creeps at the speed at which its slip against
// the threshold velocity gives the slope force: v = v_th s0 atanh(Fs / Fmax) / 100. The slip
// relaxes over 0.1 m, which keeps the tyre from being a stiff damper on the wheel.
TEST_F(Trty01c, TheBrakeHoldsACarOnASlope) {
    const double m = 1200.0, slope = 10.0;
    Wheel wheel;
    wheel.rp[30] = m * kGravity;
    wheel.rp[28] = 0.9 * m * kGravity;
    wheel.rp[2] = 1.0;
    wheel.rp[16] = 0.1;
    wheel.ip[2] = 1;
    wheel.rp[24] = 0.01;
    wheel.rp[25] = 200.0;
    wheel.rp[26] = 2000.0;
    wheel.check();
    wheel.brake = 1500.0;
    int instance = 1;
    double vehicle[6] = {m, 0.0, 0.3, 2.0, 1.2, 0.0}, vehicleStore[1] = {0.0};
    int vehicleIndices[2] = {0, 0};
    double dummy = 0.0;
    trveh03_check(&instance, vehicle, vehicleStore, vehicleIndices, &dummy, &dummy);
    double portVelocity = 0.0, portAcceleration = 0, drag = 0, slopeForce = 0;
    double inertia = 0, sumA = 0, sumB = 0, dissipation = 0, kinetic = 0, zero = 0.0;
    kvntest::BenchSettings settings;
    settings.step = 5e-4;
    kvntest::ComponentBench bench(
        {0.0, 0.0, 0.0, 0.0, 0.0},
        [&](double, double* y, double* dy, int*) {
            // The tyre pushes the body forward with its force: the body's force port is -Fx.
            const double push = -wheel.force;
            trveh03_calc(&instance, &slope, &y[0], &dy[0], &push, &zero, &zero, &zero,
                         &portVelocity, &y[1], &dy[1], &portAcceleration, &drag, &slopeForce,
                         &inertia, &sumA, &sumB, &dissipation, &kinetic, vehicle, vehicleStore,
                         vehicleIndices);
            wheel.portVelocity = portVelocity;
            wheel.calc(&y[2], &dy[2], &y[3], &dy[3], &y[4], &dy[4]);
            // The body saw the force of the previous evaluation: evaluate it again.
            const double pushNow = -wheel.force;
            trveh03_calc(&instance, &slope, &y[0], &dy[0], &pushNow, &zero, &zero, &zero,
                         &portVelocity, &y[1], &dy[1], &portAcceleration, &drag, &slopeForce,
                         &inertia, &sumA, &sumB, &dissipation, &kinetic, vehicle, vehicleStore,
                         vehicleIndices);
        },
        settings);
    bench.start();
    ASSERT_TRUE(bench.run(8.0));
    const double fs = m * kGravity * std::sin(std::atan(slope / 100.0));
    const double creep = 1.0 * 5.0 * std::atanh(fs / (0.9 * m * kGravity)) / 100.0;
    EXPECT_EQ(wheel.is[4], 1) << "the brake holds";
    EXPECT_NEAR(bench.y()[0], creep, 1e-3 * creep);
    EXPECT_NEAR(bench.y()[2], 0.0, 1e-6);
    EXPECT_NEAR(wheel.force, -fs + drag, 1e-3);
    EXPECT_NEAR(wheel.resisting, -0.3 * wheel.force, 1e-3);
    EXPECT_LT(std::fabs(wheel.resisting), 1500.0);
}

TEST(Trty01cCheck, BadParametersAreAllReportedThenTheRunEnds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int index;
        double value;
        int option, optionValue;
        const char* messages;
    } cases[] = {
        {0, 0.0, 0, 1, "\nThe wheel inertia must be positive."},
        {2, nan, 0, 1, "\nThe velocity threshold to define static damping must be positive."},
        {1, -0.3, 0, 1, "\nThe mean radius of rolling tyre must be positive."},
        {24, 1.01, 0, 1, "\nThe rolling resistance coefficient must be between 0 and 1."},
        {24, -0.01, 0, 1, "\nThe rolling resistance coefficient must be between 0 and 1."},
        {16, -0.1, 0, 1, "\nThe length of longitudinal relaxation (L) must be positive."},
        {20, -1.0, 0, 1, "\nThe rolling resistance - reference speed (Vref) must be positive."},
        {20, 0.0, 1, 2, "\nThe rolling resistance - reference speed (Vref) must be positive."},
        {28, -1.0, 0, 1, "\nThe maximum longitudinal force (ie for 100% slip) must be positive."},
        {29, 0.0, 0, 1,
         "\nThe longitudinal slip threshold for slope around zero slip velocity must be positive."},
        {30, -1.0, 0, 1, "\nThe mean vertical load on the tyre must be positive."},
        {18, 0.0, 0, 2, "\nThe peak friction coefficient must be positive."},
        {19, 1.2, 0, 2,
         "\nThe friction coefficient at 100% slip must be between 0 and the peak friction "
         "coefficient."},
        {26, 0.0, 3, 1, "\nThe stick stiffness (brake) must be strictly positive."},
        {27, -0.1, 3, 2, "\nThe stick displacement threshold (brake) must be strictly positive."},
        {0, 1.2, 0, 4, "\nmodel of longitudinal force must be in range [1..3].\n"},
        {0, 1.2, 1, 0, "\nmodel of rolling resistance must be in range [1..2].\n"},
        {0, 1.2, 2, 3, "\nlongitudinal slip calculation method must be in range [1..2].\n"},
        {0, 1.2, 3, 0, "\nstiction domain definition (brake) must be in range [1..2].\n"},
    };
    for (const auto& c : cases) {
        kvntest::expectCheckFails(
            [&] {
                Wheel wheel;
                wheel.rp[c.index] = c.value;
                wheel.ip[c.option] = c.optionValue;
                wheel.check();
            },
            c.messages, "TRTY01C");
    }
}

TEST(Trty01cCheck, ZeroBoundsThatAreOnlyDividedByInTheOtherModelsPass) {
    auto result = kvntest::runInChild([] {
        Wheel wheel;
        wheel.ip[0] = 2; // the slip scale is not used
        wheel.rp[29] = 0.0;
        wheel.rp[20] = 0.0; // rolling model 1 does not use the reference speed
        wheel.rp[16] = 0.0;
        wheel.rp[27] = 0.0; // the threshold is not given in domain 1
        wheel.rp[17] = 0.0; // no slip stiffness: B = 0 rather than 0 / 0
        wheel.deflection = 7.0;
        wheel.check();
        const bool good = wheel.rs[21] == 0.0 && wheel.deflection == 0.0 &&
                          std::fabs(wheel.rp[26] - 1000.0 * 57.2957795130823) < 1e-9 &&
                          wheel.rs[13] == 1.0 && wheel.rs[14] == 0.0 && wheel.rs[17] == 4.0;
        std::exit(good ? 0 : 3);
    });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
}

// With C D = 0 and a slip stiffness (BCD) the formula's B = BCD / (C D) has no value; the force
// tends to Sv at every slip as B grows, and B = 0 gives that limit: no C (a0 = 0), or no peak
// (a1 Fz + a2 = 0).
TEST_F(Trty01c, TheMagicFormulaWithoutCOrDGivesItsVerticalShift) {
    const double z = 4.0;
    struct Case {
        const char* what;
        double a[13];
    } cases[] = {
        {"C = 0", {0.0, -22.0, 1150.0, 50.0, 300.0, 0.08, 0.0, 0.0, 0.3, 0.1, 0.2, 5.0, 10.0}},
        {"D = 0", {1.6, -22.0, 22.0 * z, 50.0, 300.0, 0.08, 0.0, 0.0, 0.3, 0.1, 0.2, 5.0, 10.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Wheel wheel;
        wheel.ip[0] = 3;
        std::copy(std::begin(c.a), std::end(c.a), wheel.rp + 3);
        wheel.check();
        EXPECT_NE(wheel.rs[19], 0.0); // BCD
        EXPECT_EQ(wheel.rs[21], 0.0); // B
        const double sv = 5.0 * z + 10.0;
        for (double s : {-60.0, -0.1, 0.0, 0.1, 60.0}) {
            const double v = 10.0;
            const double w = s >= 0.0 ? v / (1.0 - s / 100.0) : v * (1.0 + s / 100.0);
            kvntest::PhaseScript script;
            script.call(KVN_EVAL_INITIALISING, [&] { wheel.at(w / 0.3 / kRpm, v); });
            EXPECT_EQ(wheel.force, sv) << s;
        }
    }
}

} // namespace
