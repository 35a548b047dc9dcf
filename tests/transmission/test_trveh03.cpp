// TRVEH03: the vehicle body against the closed forms of a coast-down and of a slope, with its
// energy balance.
#include "activityprobe.h"
#include "checkfailure.h"
#include "componentbench.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "trveh03.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

constexpr double kGravity = 9.80665;

// mass, viscous, drag coefficient, frontal area, air density, wind
struct Parameters {
    double rp[6];
};

// One TRVEH03 instance: states velocity and distance, forces set by the test.
class Vehicle {
  public:
    explicit Vehicle(Parameters p) {
        std::copy(std::begin(p.rp), std::end(p.rp), rp);
        trveh03_check(&instance, rp, rs, is, &velocity, &distance);
    }

    void at(double v) {
        velocity = v;
        (*this)(0.0, &velocity, &dv, nullptr);
    }

    void operator()(double, double* y, double* dy, int*) {
        trveh03_calc(&instance, &slope, &y[0], &dy[0], &force[0], &force[1], &force[2], &force[3],
                     &portVelocity, &y[1], &dy[1], &portAcceleration, &drag, &slopeForce, &inertia,
                     &sumA, &sumB, &dissipation, &kinetic, rp, rs, is);
    }

    int instance = 1;
    double rp[6];
    double rs[1] = {0.0};
    int is[2] = {0, 0};
    double slope = 0.0, force[4] = {0.0, 0.0, 0.0, 0.0};
    double velocity = 0.0, distance = 0.0, dv = 0.0;
    double portVelocity = 0, portAcceleration = 0, drag = 0, slopeForce = 0, inertia = 0;
    double sumA = 0, sumB = 0, dissipation = 0, kinetic = 0;
};

class Trveh03 : public kvntest::RuntimeTest {};

// m v' = -(F + c v + k v^2): with p = c / 2k and q^2 = F / k - p^2 the velocity is
// v + p = q tan(atan((v0 + p) / q) - k q t / m) until it stops.
TEST_F(Trveh03, ACoastDownFollowsTheClosedFormWithDragAndRollingResistance) {
    const double m = 1300.0, c = 12.0, cd = 0.32, area = 2.2, rho = 1.2, v0 = 30.0;
    const double rolling = 0.012 * m * kGravity;
    Vehicle car(Parameters{{m, c, cd, area, rho, 0.0}});
    car.force[0] = rolling;
    const double k = 0.5 * rho * area * cd;
    EXPECT_DOUBLE_EQ(car.rs[0], k);
    const double p = c / (2.0 * k), q = std::sqrt(rolling / k - p * p);
    const double theta0 = std::atan((v0 + p) / q);
    const double stop = m / (k * q) * (theta0 - std::atan(p / q));
    auto velocity = [&](double t) { return q * std::tan(theta0 - k * q * t / m) - p; };
    auto travelled = [&](double t) {
        return m / k * std::log(std::cos(theta0 - k * q * t / m) / std::cos(theta0)) - p * t;
    };
    kvntest::BenchSettings settings;
    settings.step = 0.01;
    settings.activity = true;
    kvntest::ComponentBench bench({v0, 0.0}, std::ref(car), settings);
    int checked = 0;
    double worst = 0.0;
    bench.onOutput([&](double t, const double* y) {
        worst = std::max(worst, std::fabs(y[0] - velocity(t)));
        ++checked;
    });
    bench.start();
    const double end = 0.99 * stop;
    ASSERT_TRUE(bench.run(end));
    EXPECT_GT(checked, 10);
    EXPECT_LT(worst, 1e-7);
    EXPECT_NEAR(bench.y()[1], -travelled(end), 1e-6);
    EXPECT_EQ(car.portVelocity, -bench.y()[0]);
    EXPECT_EQ(car.sumB, rolling);
    EXPECT_EQ(car.sumA, 0.0);
    EXPECT_NEAR(car.drag, k * bench.y()[0] * bench.y()[0], 1e-9);
    EXPECT_DOUBLE_EQ(car.inertia, -m * bench.dy()[0]);
    EXPECT_DOUBLE_EQ(car.portAcceleration, -bench.dy()[0]);
    // Kinetic energy lost = work of the rolling force + what drag and viscosity dissipated.
    // The activity starts from power 0 at its registration, the first output: its first
    // step misses half of the starting power times the step.
    const double v = bench.y()[0];
    const double lostKinetic = 0.5 * m * (v0 * v0 - v * v);
    const double dissipating = k * v0 * v0 * v0 + c * v0 * v0;
    const double kineticPower = dissipating + rolling * v0;
    const double missed = 0.5 * settings.step;
    EXPECT_NEAR(car.kinetic, lostKinetic - missed * kineticPower, 1e-5 * lostKinetic);
    const double rollingWork = rolling * -bench.y()[1];
    EXPECT_NEAR(car.dissipation, lostKinetic - rollingWork - missed * dissipating,
                1e-5 * lostKinetic);
}

TEST_F(Trveh03, TheSlopeForceIsTheWeightAlongTheRoad) {
    struct Case {
        double slope, angle;
    } cases[] = {{100.0, M_PI / 4.0}, {-100.0, -M_PI / 4.0}, {8.0, std::atan(0.08)}, {0.0, 0.0}};
    for (const auto& c : cases) {
        Vehicle car(Parameters{{1500.0, 0.0, 0.3, 2.0, 1.2, 0.0}});
        car.slope = c.slope;
        car.at(0.0);
        const double fs = 1500.0 * kGravity * std::sin(c.angle);
        EXPECT_NEAR(car.slopeForce, fs, 1e-9) << c.slope;
        // At rest without wind nothing but the slope acts: a positive slope speeds the car up.
        EXPECT_NEAR(car.dv, fs / 1500.0, 1e-12) << c.slope;
        EXPECT_EQ(car.drag, 0.0);
    }
}

TEST_F(Trveh03, DragActsOnTheAirSpeedAndTheForceSumsOnTheirPairs) {
    const double m = 1000.0, k = 0.5 * 1.2 * 2.0 * 0.3;
    struct Case {
        double wind, v;
    } cases[] = {{-20.0, 20.0}, {5.0, 20.0}, {-30.0, 20.0}, {0.0, -10.0}};
    for (const auto& c : cases) {
        Vehicle car(Parameters{{m, 4.0, 0.3, 2.0, 1.2, c.wind}});
        car.force[0] = 100.0;
        car.force[1] = 20.0;
        car.force[2] = 3.0;
        car.force[3] = 400.0;
        car.at(c.v);
        const double air = c.v + c.wind;
        EXPECT_NEAR(car.drag, k * air * std::fabs(air), 1e-12);
        EXPECT_EQ(car.sumA, 23.0);
        EXPECT_EQ(car.sumB, 500.0);
        EXPECT_NEAR(car.dv, -(523.0 + car.drag + 4.0 * c.v) / m, 1e-15);
    }
}

// The activities at one state: the dissipation R is the power of the drag and the viscous
// friction on the vehicle, k (v + w) |v + w| v + c v^2, which a tail wind faster than the car
// turns against its drag; the kinetic power I is m v dv/dt.
TEST_F(Trveh03, TheActivitiesAreTheDragAndFrictionPowerAndTheKineticPower) {
    const double m = 1000.0, c = 4.0, k = 0.5 * 1.2 * 2.0 * 0.3;
    struct Case {
        double wind, v;
    } cases[] = {{-30.0, 20.0}, {5.0, 20.0}, {0.0, -10.0}, {-4.0, 3.0}};
    for (const auto& e : cases) {
        SCOPED_TRACE(e.wind);
        SCOPED_TRACE(e.v);
        Vehicle car(Parameters{{m, c, 0.3, 2.0, 1.2, e.wind}});
        car.force[0] = 100.0;
        car.force[1] = 20.0;
        car.force[2] = 3.0;
        car.force[3] = 400.0;
        kvntest::ActivityProbe probe;
        probe.measure([&] { car.at(e.v); });
        const double air = e.v + e.wind;
        const double dissipated = k * air * std::fabs(air) * e.v + c * e.v * e.v;
        const double acceleration = -(523.0 + k * air * std::fabs(air) + c * e.v) / m;
        EXPECT_NEAR(car.dissipation, std::fabs(dissipated), 1e-12 * std::fabs(dissipated));
        EXPECT_NEAR(car.kinetic, std::fabs(m * e.v * acceleration), 1e-9);
    }
}

TEST(Trveh03Check, BadParametersAreAllReportedThenTheRunEnds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Parameters p;
        const char* messages;
    } cases[] = {
        {{{0.0, 1.0, 0.3, 2.0, 1.2, 0.0}}, "\nMass must be positive\n"},
        {{{nan, 1.0, 0.3, 2.0, 1.2, 0.0}}, "\nMass must be positive\n"},
        {{{1.0, -1.0, 0.3, 2.0, 1.2, 0.0}}, "\nViscous friction coefficient cannot be negative\n"},
        {{{1.0, 1.0, -0.1, 2.0, 1.2, 0.0}}, "\nDrag coefficient cannot be negative\n"},
        {{{1.0, 1.0, 0.3, -2.0, 1.2, 0.0}}, "\nFrontal area cannot be negative\n"},
        {{{1.0, 1.0, 0.3, 2.0, nan, 0.0}}, "\nAir density cannot be negative\n"},
        // A warning never lowers the fatal level.
        {{{0.0, 1.0, 2.0, 2.0, 1.2, 0.0}},
         "\nMass must be positive\n\nDrag coefficient is greater than 1\n"},
    };
    for (const auto& c : cases)
        kvntest::expectCheckFails([&] { Vehicle car(c.p); }, c.messages, "TRVEH03");
}

TEST(Trveh03Check, ADragCoefficientAboveOneIsOnlyAWarning) {
    for (double cd : {1.0, 1.0001}) {
        auto result = kvntest::runInChild([&] {
            Vehicle car(Parameters{{1.0, 1.0, cd, 2.0, 1.2, -3.0}});
        });
        EXPECT_EQ(result.exitCode, kvntest::kBodyReturned) << cd;
        EXPECT_EQ(result.err, cd > 1.0 ? "\nDrag coefficient is greater than 1\n"
                                         "\nWarning in TRVEH03 instance 1.\n"
                                       : "")
            << cd;
    }
}

} // namespace
