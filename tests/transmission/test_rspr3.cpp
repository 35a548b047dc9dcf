// RSPR3: a rotary spring from a torque-angle table, integrated as a torque state; at a held
// speed its torque follows the table along the deflection, on an inertia it keeps the energy.
#include "activityprobe.h"
#include "checkfailure.h"
#include "componentbench.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "rspr3.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double kRpm = 0.10471975511966;
constexpr double kDegree = 0.0174532925199433;

// Progressive: 200 N m/rad within 0.1 rad, 400 N m/rad beyond.
const char* const kProgressive = "# Table format: 1D\n-0.3 -100\n-0.1 -20\n0 0\n0.1 20\n0.3 100\n";

double progressiveTorque(double angle) {
    const double a = std::fabs(angle);
    const double t = a <= 0.1 ? 200.0 * a : 20.0 + 400.0 * (a - 0.1);
    return angle < 0.0 ? -t : t;
}

// The work stored in the spring at the angle: the table's torque integrated.
double progressiveEnergy(double angle) {
    const double a = std::fabs(angle);
    return a <= 0.1 ? 100.0 * a * a : 1.0 + 20.0 * (a - 0.1) + 200.0 * (a - 0.1) * (a - 0.1);
}

struct Spring {
    Spring(const std::string& file, double initialDegrees, int watch)
        : file(file), rp{initialDegrees}, ip{watch} {
        tp[0] = this->file.data();
        rspr3_check(&instance, rp, ip, tp, is, &torque);
    }

    // dT/dt for the torque state and port speeds in rev/min.
    double derivative(double torqueState, double w1, double w2) {
        speed1 = w1;
        speed2 = w2;
        double d = 0.0;
        rspr3_calc(&instance, &speed1, &torqueState, &d, &speed2, &stored, rp, ip, tp, is);
        return d;
    }

    std::string file;
    int instance = 1;
    double rp[1];
    int ip[1];
    char* tp[1];
    int is[3] = {0, 0, 0};
    double torque = 0.0, speed1 = 0.0, speed2 = 0.0, stored = 0.0;
};

class Rspr3 : public kvntest::RuntimeTest {
  protected:
    kvntest::TempFolder folder;
    std::string table = folder.write("spring.tab", kProgressive).string();
};

TEST_F(Rspr3, InitialTorqueIsTheTableTorqueAtTheInitialDeflection) {
    struct Case {
        double degrees;
    } cases[] = {{0.0}, {3.0}, {-3.0}, {10.0}, {-15.0}, {20.0}};
    for (const auto& c : cases) {
        Spring spring(table, c.degrees, 0);
        EXPECT_NEAR(spring.torque, progressiveTorque(c.degrees * kDegree), 1e-12) << c.degrees;
        EXPECT_EQ(spring.rp[0], c.degrees * kDegree);
    }
}

// Twisted at 30 rev/min from -0.25 rad: T(t) = table(-0.25 + w t), through both kinks, which
// the watched table hands to the integrator as points to stop at.
TEST_F(Rspr3, AtAHeldSpeedTheTorqueFollowsTheTableThroughItsKinks) {
    const double start = -0.25 / kDegree, w = 30.0;
    Spring spring(table, start, 1);
    kvntest::BenchSettings settings;
    settings.step = 7e-3;
    double worst = 0.0;
    kvntest::ComponentBench bench(
        {spring.torque},
        [&](double, double* y, double* dy, int*) {
            dy[0] = spring.derivative(y[0], 0.5 * w, 0.5 * w);
        },
        settings);
    bench.onOutput([&](double t, const double* y) {
        worst = std::max(worst, std::fabs(y[0] - progressiveTorque(-0.25 + w * kRpm * t)));
    });
    bench.start();
    ASSERT_TRUE(bench.run(0.45 / (w * kRpm))); // to 0.2 rad
    EXPECT_LT(worst, 1e-9);
    EXPECT_DOUBLE_EQ(spring.speed1, 0.5 * w); // ports back in rev/min
    std::vector<double> kinks;
    for (const auto& e : bench.events()) kinks.push_back(e.time);
    // The table point at 0 lies on a straight line through its neighbours: no kink there.
    ASSERT_EQ(kinks.size(), 2u);
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(kinks[k], (0.15 + 0.2 * k) / (w * kRpm), 1e-9) << k;
}

// An inertia on the spring, the other port held: the kinetic energy and the table's stored
// work add up to what the initial deflection stored, and the spring's power is its activity.
TEST_F(Rspr3, AnInertiaSwingingOnTheSpringKeepsItsEnergy) {
    const double inertia = 0.05, start = 0.25;
    Spring spring(table, start / kDegree, 1);
    kvntest::BenchSettings settings;
    settings.step = 2e-4;
    settings.activity = true;
    // y: the inertia's speed (rev/min), the spring torque; the spring torque brakes the
    // inertia, which turns the spring at port 1.
    kvntest::ComponentBench bench(
        {0.0, spring.torque},
        [&](double, double* y, double* dy, int*) {
            dy[1] = spring.derivative(y[1], y[0], 0.0);
            dy[0] = -y[1] / inertia / kRpm;
        },
        settings);
    const double total = progressiveEnergy(start);
    double worst = 0.0, lowest = 1e9;
    bench.onOutput([&](double, const double* y) {
        // The deflection from the torque, by the table's inverse.
        const double t = std::fabs(y[1]);
        const double angle = t <= 20.0 ? t / 200.0 : 0.1 + (t - 20.0) / 400.0;
        const double energy = 0.5 * inertia * std::pow(y[0] * kRpm, 2) + progressiveEnergy(angle);
        worst = std::max(worst, std::fabs(energy - total));
        lowest = std::min(lowest, y[1]);
    });
    bench.start();
    ASSERT_TRUE(bench.run(0.4));
    EXPECT_LT(worst, 1e-7 * total);
    // The swing reaches the mirrored deflection.
    EXPECT_NEAR(lowest, -progressiveTorque(start), 1e-2);
    EXPECT_GT(spring.stored, 2.0 * total);
}

// The spring's activity is its power in SI units: the torque times the twisting speed
// w1 + w2 in rad/s, both ports turning.
TEST_F(Rspr3, TheActivityIsTheTorqueTimesTheTwistingSpeed) {
    struct Case {
        double torque, w1, w2; // N m, rev/min
    } cases[] = {{30.0, 40.0, -15.0}, {-50.0, -10.0, 25.0}, {60.0, 60.0, 30.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.torque);
        Spring spring(table, 0.0, 0);
        double rate = 0.0;
        kvntest::ActivityProbe probe;
        probe.measure([&] { rate = spring.derivative(c.torque, c.w1, c.w2); });
        const double twist = (c.w1 + c.w2) * kRpm;
        // Beyond 20 N m the table's slope is 400 N m/rad.
        ASSERT_NEAR(rate, 400.0 * twist, 1e-9);
        EXPECT_NEAR(spring.stored, std::fabs(c.torque * twist),
                    1e-12 * std::fabs(c.torque * twist));
    }
}

TEST_F(Rspr3, ChecksRefuseATableThatCannotBeInvertedAndABadOption) {
    const std::string inverse = "\nThe problem occured in the inverse spline X=invf(Y).\n"
                                "\nPlease check that the data can be inverted.\n";
    struct Case {
        const char* table;
        int watch;
        std::string messages;
    } cases[] = {
        {"# Table format: 1D\n0 0\n0.1 20\n0.2 10\n", 0,
         "\n\nFor linear splines the x-values must be strictly monotonic (see values 2 and "
         "3).\n\n" +
             inverse},
        {"# Table format: 1D\n0 0\n0.1 20\n0.2 20\n", 1,
         "\n\nFor linear splines the x-values must be strictly monotonic (see values 2 and "
         "3).\n\n" +
             inverse},
        {"# Table format: 1D\n0 0\n0.2 20\n0.1 10\n", 0,
         "\n\nFor linear splines the x-values must be strictly monotonic (see values 2 and "
         "3).\n\n"},
        {kProgressive, 2,
         "\ndiscontinuity handling for linear splines: 0 inactive 1 active must be in range "
         "[0..1].\n"},
        {kProgressive, -1,
         "\ndiscontinuity handling for linear splines: 0 inactive 1 active must be in range "
         "[0..1].\n"},
        {kProgressive, 1, ""},
    };
    for (const auto& c : cases) {
        const auto file = folder.write("check.tab", c.table).string();
        auto result = kvntest::runInChild([&] { Spring spring(file, 1.0, c.watch); });
        kvntest::expectCheckOutcome(result, c.messages, "RSPR3", 1, c.table);
    }
    kvntest::InFolder in(folder.path());
    auto missing = kvntest::runInChild([&] { Spring spring("nowhere.tab", 1.0, 0); });
    kvntest::expectCheckOutcome(missing, "\nImpossible to open file nowhere.tab!\n", "RSPR3", 1,
                                "missing");
}

} // namespace
