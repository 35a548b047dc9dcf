// RL04: a rotary load with friction whose angle can be wrapped, with ports in rev/min and
// degree and its acceleration in rad/s^2.
#include "checkfailure.h"
#include "componentbench.h"
#include "endofrun.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"
#include "rl04.h"

#include <cmath>
#include <string>

namespace {

constexpr double kRpm = 0.10471975511966;
constexpr double kDegree = 0.0174532925199433;

// angle offset (degree), inertia, viscous (per rev/min), Coulomb, stiction; modulo option
struct Load {
    Load(double offset, double inertia, double viscous, double coulomb, double stiction, int option)
        : rp{offset, inertia, viscous, coulomb, stiction}, ip{option} {
        rl04_check(&instance, rp, ip, rs, is, &speed, &angle);
    }

    // y: speed (rev/min), angle (degree)
    void evaluate(double* y, double* dy) {
        rl04_calc(&instance, &torque1, &y[0], &dy[0], &y[1], &dy[1], &torque2, &acceleration,
                  &relativeAngle, &revolutions, &dissipation, &kinetic, rp, ip, rs, is);
    }

    int instance = 1;
    double rp[5];
    int ip[1];
    double rs[2] = {-1.0, -1.0};
    int is[3] = {0, 0, 0};
    double speed = 0.0, angle = 0.0, torque1 = 0.0, torque2 = 0.0;
    double acceleration = 0.0, relativeAngle = 0.0, revolutions = 0.0;
    double dissipation = 0.0, kinetic = 0.0;
};

class Rl04 : public kvntest::RuntimeTest {};

TEST_F(Rl04, PortsStayInUserUnitsAndTheAccelerationIsInRadiansPerSecondSquared) {
    kvntest::PhaseScript script;
    Load load(0.0, 2.0, 0.0, 0.0, 0.0, 1);
    load.torque1 = 13.0;
    load.torque2 = 3.0;
    double y[2] = {60.0, 90.0}, dy[2];
    script.call(KVN_EVAL_INITIALISING, [&] { load.evaluate(y, dy); });
    EXPECT_EQ(load.acceleration, 5.0);
    EXPECT_DOUBLE_EQ(dy[0], 5.0 / kRpm);
    EXPECT_DOUBLE_EQ(y[0], 60.0);
    EXPECT_DOUBLE_EQ(y[1], 90.0);
    // 60 rev/min is 6.2831853071796 rad/s, which is 360 degree/s.
    EXPECT_DOUBLE_EQ(dy[1], 60.0 * kRpm / kDegree);
    EXPECT_NEAR(dy[1], 360.0, 1e-9);
    EXPECT_DOUBLE_EQ(load.relativeAngle, 90.0);
    EXPECT_EQ(load.revolutions, 0.0);
}

TEST_F(Rl04, AFirstAngleOfOneRevolutionAndTenDegreesCountsOneWrap) {
    kvntest::PhaseScript script;
    Load load(0.0, 1.0, 0.0, 0.0, 0.0, 2);
    double y[2] = {0.0, 370.0}, dy[2];
    script.call(KVN_EVAL_INITIALISING, [&] { load.evaluate(y, dy); });
    EXPECT_EQ(load.rs[0], 1.0);
    EXPECT_EQ(load.relativeAngle, 10.000000000000089);
    EXPECT_EQ(load.revolutions, 0.9999999999999994);
    EXPECT_EQ(y[1], 370.0);
}

// From rest under a constant torque, with an offset of 30 degrees: the angle grows as
// alpha t^2 / 2 and its wrapped form minus the offset jumps back at known times, while the
// speed goes on without a jump.
TEST_F(Rl04, WrappingKeepsTheSpeedContinuous) {
    const double inertia = 0.5, torque = 2.0, alpha = torque / inertia, offset = 30.0;
    for (int option : {2, 3}) {
        SCOPED_TRACE(option);
        const double range = option == 2 ? 360.0 : 720.0;
        Load load(offset, inertia, 0.0, 0.0, 0.0, option);
        load.torque1 = torque;
        int outOfRange = 0, speedJumps = 0;
        double lastTime = -1.0, lastSpeed = 0.0;
        kvntest::BenchSettings settings;
        settings.step = 0.005;
        kvntest::ComponentBench bench(
            {0.0, 0.0}, [&](double, double* y, double* dy, int*) { load.evaluate(y, dy); },
            settings);
        bench.onOutput([&](double t, const double* y) {
            // Wrapped output plus the counted ranges give back the angle and offset.
            const double unwrapped = load.relativeAngle + range * load.rs[0];
            if (std::fabs(unwrapped - (y[1] - offset)) > 1e-9) ++outOfRange;
            if (t == lastTime && y[0] != lastSpeed) ++speedJumps;
            lastTime = t;
            lastSpeed = y[0];
        });
        bench.start();
        ASSERT_TRUE(bench.run(3.0));
        // Angle minus offset starts at -30 degrees, one range below [0, range): it wraps at
        // each whole range from 0 on.
        const double angleAtEnd = 0.5 * alpha * 9.0 / kDegree;
        const int wraps = static_cast<int>(std::floor((angleAtEnd - offset) / range));
        ASSERT_EQ(bench.count(KVN_DISCON), wraps + 1);
        for (int k = 0; k <= wraps; ++k) {
            const double crossing = std::sqrt(2.0 * (k * range + offset) * kDegree / alpha);
            EXPECT_NEAR(bench.events()[k].time, crossing, 1e-9) << k;
        }
        EXPECT_EQ(load.rs[0], wraps);
        EXPECT_GE(load.relativeAngle, 0.0);
        EXPECT_LT(load.relativeAngle, range);
        EXPECT_NEAR(load.revolutions, wraps, 1e-12);
        EXPECT_EQ(outOfRange, 0);
        EXPECT_EQ(speedJumps, 0);
        EXPECT_NEAR(bench.y()[0], alpha * 3.0 / kRpm, 1e-9);
    }
}

// The relative angle is the angle less the offset, wrapped by the option into one or two
// revolutions counted in the revolution output.
TEST_F(Rl04, TheRelativeAngleIsTakenFromTheOffsetInEveryOption) {
    struct Case {
        int option;
        double offset, angle, relative, revolutions;
    } cases[] = {
        {1, 30.0, 100.0, 70.0, 0.0},  {1, -45.0, 100.0, 145.0, 0.0}, {2, 30.0, 400.0, 10.0, 1.0},
        {2, 30.0, 20.0, 350.0, -1.0}, {3, 30.0, 1000.0, 250.0, 1.0}, {3, -100.0, 650.0, 30.0, 1.0},
    };
    for (const auto& c : cases) {
        kvntest::PhaseScript script;
        script.setFirstCall(1);
        Load load(c.offset, 1.0, 0.0, 0.0, 0.0, c.option);
        double y[2] = {0.0, c.angle}, dy[2];
        script.call(KVN_EVAL_INITIALISING, [&] { load.evaluate(y, dy); });
        EXPECT_NEAR(load.relativeAngle, c.relative, 1e-9)
            << "option " << c.option << ", offset " << c.offset << ", angle " << c.angle;
        EXPECT_NEAR(load.revolutions, c.revolutions, 1e-12) << c.option << " " << c.angle;
        EXPECT_DOUBLE_EQ(y[1], c.angle);
    }
}

// From rest under a constant torque against Coulomb and viscous friction, the speed is
// w(t) = w_end (1 - exp(-t / tau)) with w_end = (T - Tc) / cv and tau = J / cv. The "I"
// activity is the kinetic energy J w^2 / 2, the "R" activity the rest of the work T angle,
// both in joules.
TEST_F(Rl04, TheActivitiesShareTheWorkOfTheTorqueBetweenMotionAndFriction) {
    const double inertia = 0.5, torque1 = 10.0, torque2 = 2.0, coulomb = 1.5;
    const double viscousPerRpm = 0.02, cv = viscousPerRpm * 9.54929658551372;
    Load load(20.0, inertia, viscousPerRpm, coulomb, 2.0, 1);
    load.torque1 = torque1;
    load.torque2 = torque2;
    kvntest::BenchSettings settings;
    settings.step = 1e-3;
    settings.activity = true;
    kvntest::ComponentBench bench(
        {0.0, 0.0}, [&](double, double* y, double* dy, int*) { load.evaluate(y, dy); }, settings);
    bench.start();
    const double end = 2.0;
    ASSERT_TRUE(bench.run(end));
    const double net = torque1 - torque2, wEnd = (net - coulomb) / cv, tau = inertia / cv;
    const double w = wEnd * (1.0 - std::exp(-end / tau));
    const double angle = wEnd * (end - tau * (1.0 - std::exp(-end / tau)));
    EXPECT_NEAR(bench.y()[0] * kRpm, w, 1e-9 * w);
    EXPECT_NEAR(bench.y()[1] * kDegree, angle, 1e-9 * angle);
    const double kinetic = 0.5 * inertia * w * w, work = net * angle;
    EXPECT_NEAR(load.kinetic, kinetic, 1e-6 * kinetic);
    EXPECT_NEAR(load.dissipation, work - kinetic, 1e-6 * (work - kinetic));
    EXPECT_TRUE(bench.events().empty());
}

TEST(Rl04Check, TheFirstFailedRangeCheckEndsTheRun) {
    struct Case {
        double inertia, viscous, coulomb, stiction;
        int option;
        const char* message;
    } cases[] = {
        {0.0, -1.0, -1.0, -1.0, 0, "Mass must be +ve\nValue is 0"},
        {1.0, -1.0, -1.0, 1.0, 0, "Coulomb friction can't be -ve\nValue is -1"},
        {1.0, -1.0, 1.0, -1.0, 0, "Stiction friction can't be -ve\nValue is -1"},
        {1.0, -1.0, 2.0, 1.0, 0, "Stiction - Coulomb friction can't be -ve\nValue is -1"},
        {1.0, -1.0, 1.0, 1.0, 0, "Viscous friction coefficient can't be -ve\nValue is -1"},
        {std::nan(""), 0.0, 0.0, 0.0, 1, "Mass must be +ve\nValue is nan"},
    };
    for (const auto& c : cases) {
        auto result = kvntest::runInChild(
            [&] { Load load(0.0, c.inertia, c.viscous, c.coulomb, c.stiction, c.option); });
        EXPECT_EQ(result.exitCode, 1) << c.message;
        EXPECT_EQ(result.err, kvntest::endedAbnormally(std::string("\nSubmodel RL04 instance 1\n") +
                                                       c.message + "\n\nTerminating program\n\n"));
    }
}

TEST(Rl04Check, TheModuloOptionIsOneToThree) {
    for (int option : {0, 4})
        kvntest::expectCheckFails([&] { Load load(0.0, 1.0, 0.0, 1.0, 1.0, option); },
                                  "\nmodulo option must be in range [1..3].\n", "RL04");
}

TEST(Rl04Check, GoodParametersAreConvertedToSI) {
    auto result = kvntest::runInChild([] {
        // Stiction equal to Coulomb passes the difference test.
        Load load(45.0, 1e-30, 2.0, 3.0, 3.0, 3);
        bool good = load.rp[0] == 45.0 * kDegree && load.rp[2] == 2.0 * 9.54929658551372 &&
                    load.rs[0] == 0.0 && load.rs[1] == -45.0 * kDegree;
        std::exit(good ? 0 : 3);
    });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
}

} // namespace
