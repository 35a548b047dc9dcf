// The cone synchronisers TRSY0A and TRSY0B: the friction torque of a cone under an axial
// force, and an idle gear brought to the shaft's speed by it.
#include "activityprobe.h"
#include "checkfailure.h"
#include "componentbench.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"
#include "trsy0a.h"
#include "trsy0b.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

constexpr double kRpm = 0.10471975511966;

// Either type behind one face: parameters in data-file units, friction coefficient, mean
// radius (mm), stick velocity threshold (rev/min), cone half angle (degree).
struct Synchroniser {
    Synchroniser(bool typeB, double mu, double radius, double threshold, double angle)
        : typeB(typeB) {
        rp[0] = mu;
        rp[1] = typeB ? radius : threshold;
        rp[2] = typeB ? threshold : radius;
        rp[3] = angle;
        if (typeB)
            trsy0b_check(&instance, rp, is);
        else
            trsy0a_check(&instance, rp, is);
    }

    // The torque out of the synchroniser for port speeds in rev/min.
    double torque(double force, double w1, double w2, double torqueIn) {
        speed1 = w1;
        speed2 = w2;
        if (typeB)
            trsy0b_calc(&instance, &force, &torqueIn, &speed1, &torqueOut, &speed2, &dissipation,
                        rp, is);
        else
            trsy0a_calc(&instance, &force, &torqueOut, &speed1, &speed2, &torqueIn, &dissipation,
                        rp, is);
        return torqueOut;
    }

    bool typeB;
    int instance = 1;
    double rp[4];
    int is[1] = {0};
    double speed1 = 0.0, speed2 = 0.0, torqueOut = 0.0, dissipation = 0.0;
};

class Synchronisers : public kvntest::RuntimeTest {};

TEST_F(Synchronisers, FrictionTorqueIsTheConeCapacitySmoothedNearZeroSlip) {
    // mu 0.1, R 50 mm, F 1000 N on a 30 degree cone: mu R F / sin(alpha) = 10 N m.
    const double capacity = 10.0, tanh2 = std::tanh(2.0);
    struct Case {
        bool typeB;
        double w1, w2, torqueIn, friction; // the friction torque the out torque carries
    } cases[] = {
        {false, 0.0, 0.0, 3.0, 0.0},
        {false, 40.0, -40.0, 3.0, 0.0}, // w1 = -w2: no slip
        {false, 20.0, 0.0, 0.0, capacity * tanh2},
        {false, 5.0, 15.0, 0.0, capacity * tanh2},
        {false, -20.0, 0.0, 1.5, -capacity * tanh2},
        {false, 3000.0, 0.0, 0.0, capacity}, // far from zero slip: the full capacity
        {false, 10.0, 0.0, 0.0, capacity * std::tanh(1.0)},
        {true, 40.0, 40.0, 3.0, 0.0}, // w1 = w2: no slip
        {true, 20.0, 0.0, 0.0, capacity * tanh2},
        {true, 25.0, 5.0, 2.0, capacity * tanh2},
        {true, 0.0, 20.0, 0.0, -capacity * tanh2},
        {true, -1000.0, 2000.0, 0.0, -capacity},
    };
    kvntest::PhaseScript script;
    for (const auto& c : cases) {
        Synchroniser sync(c.typeB, 0.1, 50.0, 20.0, 30.0);
        const double out = script.call(KVN_EVAL_NORMAL,
                                       [&] { return sync.torque(1000.0, c.w1, c.w2, c.torqueIn); });
        // TRSY0A adds the friction torque to the torque passed through, TRSY0B takes it off.
        const double expected = c.typeB ? c.torqueIn - c.friction : c.torqueIn + c.friction;
        EXPECT_NEAR(out, expected, 1e-12 * capacity) << c.typeB << " " << c.w1 << " " << c.w2;
        EXPECT_DOUBLE_EQ(sync.speed1, c.w1);
        EXPECT_DOUBLE_EQ(sync.speed2, c.w2);
    }
}

TEST_F(Synchronisers, TorqueScalesWithForceAndFrictionAndFallsWithTheConeAngle) {
    // At full slip: mu R F / sin(alpha).
    struct Case {
        double mu, radius, angle, force, capacity;
    } cases[] = {
        {0.1, 50.0, 30.0, 1000.0, 10.0},
        {0.2, 50.0, 30.0, 1000.0, 20.0},
        {0.1, 100.0, 30.0, 1000.0, 20.0},
        {0.1, 50.0, 30.0, 250.0, 2.5},
        {0.1, 50.0, 90.0, 1000.0, 5.0},
        {0.1, 50.0, 150.0, 1000.0, 10.0},
        {0.0, 50.0, 30.0, 1000.0, 0.0},
        {0.1, 50.0, 30.0, 0.0, 0.0},
        {0.12, 40.0, 6.5, 600.0, 0.12 * 0.04 * 600.0 / std::sin(6.5 * M_PI / 180.0)},
    };
    kvntest::PhaseScript script;
    for (const auto& c : cases)
        for (bool typeB : {false, true}) {
            Synchroniser sync(typeB, c.mu, c.radius, 20.0, c.angle);
            const double out = script.call(KVN_EVAL_NORMAL,
                                           [&] { return sync.torque(c.force, 5000.0, 0.0, 0.0); });
            EXPECT_NEAR(std::fabs(out), c.capacity, 1e-12 * std::max(1.0, c.capacity))
                << c.mu << " " << c.angle;
        }
}

// An idle gear of inertia J at port 1, the shaft at rest on port 2: J dw/dt = -Tc
// tanh(2 w / ws), whose solution is sinh(2 w / ws) = sinh(2 w0 / ws) exp(-2 Tc t / (J ws)).
TEST_F(Synchronisers, AnIdleGearSlowsToTheShaftSpeedAsTheClosedFormAndTheWorkIsItsEnergy) {
    const double inertia = 0.01, force = 500.0, w0 = 300.0, threshold = 30.0;
    for (bool typeB : {false, true}) {
        Synchroniser sync(typeB, 0.1, 40.0, threshold, 6.5);
        const double capacity = 0.1 * 0.04 * force / std::sin(6.5 * 0.0174532925199433);
        const double ws = threshold * kRpm;
        kvntest::BenchSettings settings;
        settings.step = 2e-5;
        settings.activity = true;
        kvntest::ComponentBench bench(
            {w0},
            [&](double, double* y, double* dy, int*) {
                const double torque = sync.torque(force, y[0], 0.0, 0.0);
                // TRSY0A's out torque is the friction torque, TRSY0B's its opposite.
                dy[0] = (typeB ? torque : -torque) / inertia / kRpm;
            },
            settings);
        double worst = 0.0;
        bench.onOutput([&](double t, const double* y) {
            const double u = std::asinh(std::sinh(2.0 * w0 * kRpm / ws) *
                                        std::exp(-2.0 * capacity * t / (inertia * ws)));
            worst = std::max(worst, std::fabs(y[0] - u * ws / 2.0 / kRpm));
        });
        bench.start();
        ASSERT_TRUE(bench.run(0.05));
        EXPECT_LT(worst, 1e-6 * w0) << typeB;
        // Locked: the speeds have met and stay together.
        EXPECT_LT(std::fabs(bench.y()[0]), 1e-9 * w0) << typeB;
        // The activity registry starts from zero power at the first output: the first step
        // counts half of the initial slip power less.
        const double initialPower = capacity * std::tanh(2.0 * w0 * kRpm / ws) * w0 * kRpm;
        const double lost =
            0.5 * inertia * std::pow(w0 * kRpm, 2) - 0.5 * initialPower * settings.step;
        EXPECT_NEAR(sync.dissipation, lost, 1e-6 * lost) << typeB;
    }
}

// The dissipation activity is the friction torque times the slip speed in rad/s: w1 + w2 for
// TRSY0A, w1 - w2 for TRSY0B, both sides turning.
TEST_F(Synchronisers, TheDissipationIsTheFrictionTorqueTimesTheSlipSpeed) {
    struct Case {
        double w1, w2; // rev/min
    } cases[] = {{300.0, -100.0}, {-50.0, 400.0}, {120.0, 80.0}};
    for (const auto& c : cases)
        for (bool typeB : {false, true}) {
            SCOPED_TRACE(typeB ? "TRSY0B" : "TRSY0A");
            SCOPED_TRACE(c.w1);
            Synchroniser sync(typeB, 0.1, 40.0, 30.0, 6.5);
            kvntest::ActivityProbe probe;
            probe.measure([&] { sync.torque(500.0, c.w1, c.w2, 7.0); });
            const double slip = (typeB ? c.w1 - c.w2 : c.w1 + c.w2) * kRpm;
            const double friction = 0.1 * 0.04 * 500.0 / std::sin(6.5 * 0.0174532925199433) *
                                    std::tanh(2.0 * slip / (30.0 * kRpm));
            ASSERT_NEAR(sync.torqueOut, typeB ? 7.0 - friction : friction + 7.0, 1e-12);
            EXPECT_NEAR(sync.dissipation, std::fabs(friction * slip),
                        1e-12 * std::fabs(friction * slip));
        }
}

TEST(SynchroniserChecks, EveryFaultIsReportedAndFatal) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string mu = "\nfriction coefficient must be >= 0",
                      radius = "\nmean radius must be > 0",
                      threshold = "\nStick velocity threshold must be > 0",
                      angle = "\ncone half angle must be > 0 and < 180";
    struct Case {
        double mu, radius, threshold, angle;
        std::string messages;
    } cases[] = {
        {0.0, 50.0, 20.0, 30.0, ""},
        {0.1, 50.0, 20.0, 179.9, ""},
        {-0.01, 50.0, 20.0, 30.0, mu},
        {nan, 50.0, 20.0, 30.0, mu},
        {0.1, 0.0, 20.0, 30.0, radius},
        {0.1, nan, 20.0, 30.0, radius},
        {0.1, 50.0, 0.0, 30.0, threshold},
        {0.1, 50.0, -1.0, 30.0, threshold},
        {0.1, 50.0, 20.0, 0.0, angle},
        {0.1, 50.0, 20.0, 180.0, angle},
        {0.1, 50.0, 20.0, -30.0, angle},
        {0.1, 50.0, 20.0, nan, angle},
        {-1.0, -1.0, 0.0, 200.0, mu + radius + threshold + angle},
    };
    for (const auto& c : cases)
        for (bool typeB : {false, true}) {
            auto result = kvntest::runInChild(
                [&] { Synchroniser sync(typeB, c.mu, c.radius, c.threshold, c.angle); });
            kvntest::expectCheckOutcome(result, c.messages, typeB ? "TRSY0B" : "TRSY0A", 1,
                                        c.messages);
        }
}

TEST(SynchroniserChecks, ParametersAreConvertedToSi) {
    auto result = kvntest::runInChild([] {
        Synchroniser a(false, 0.1, 50.0, 20.0, 30.0), b(true, 0.1, 50.0, 20.0, 30.0);
        const bool good = a.rp[1] == 20.0 * 0.10471975511966 && a.rp[2] == 50.0 * 0.001 &&
                          a.rp[3] == 30.0 * 0.0174532925199433 && b.rp[1] == a.rp[2] &&
                          b.rp[2] == a.rp[1] && b.rp[3] == a.rp[3] && a.rp[0] == 0.1;
        std::exit(good ? 0 : 3);
    });
    EXPECT_EQ(result.exitCode, 0);
}

} // namespace
