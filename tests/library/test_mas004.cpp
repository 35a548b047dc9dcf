// MAS004: a mass on a road with Coulomb friction and stiction, run over time on the bench.
#include "checkfailure.h"
#include "componentbench.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "mas004.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

constexpr double kDegree = 0.0174532925199433;
constexpr double kGravity = 9.80665;

// mass, viscous, windage, Coulomb, stiction, inclination (degree)
struct Parameters {
    double rp[6];
};

// One MAS004 instance on the bench: states velocity and position, the port forces computed
// from time and position by the test.
class Mass {
  public:
    explicit Mass(Parameters p) {
        std::copy(std::begin(p.rp), std::end(p.rp), rp);
        mas004_check(&instance, rp, rs, is, &velocity, &position);
    }

    std::function<double(double t, double x)> force2 = [](double, double) { return 0.0; };

    void operator()(double t, double* y, double* dy, int*) {
        const int before = is[0];
        double f1 = 0.0, f2 = force2(t, y[1]);
        mas004_calc(&instance, &y[0], &dy[0], &y[1], &dy[1], &acceleration, &f1, &f2, &dissipation,
                    &kinetic, rp, rs, is);
        if (is[0] != before && GetDisconPhase() != KVN_EVAL_INITIALISING) ++heldStateChanges;
    }

    int instance = 1;
    double rp[6];
    double rs[1] = {0.0};
    int is[3] = {0, 0, 0};
    double velocity = 0.0, position = 0.0, acceleration = 0.0, dissipation = 0.0, kinetic = 0.0;
    int heldStateChanges = 0;
};

class Mas004 : public kvntest::RuntimeTest {};

TEST_F(Mas004, BelowStictionOnASlopeItStaysPut) {
    // 100 kg on 3 degrees: 51.3 N down the slope against 60 N of stiction, for a long run.
    Mass mass(Parameters{{100.0, 5.0, 0.3, 40.0, 60.0, 3.0}});
    kvntest::BenchSettings settings;
    settings.step = 0.1;
    kvntest::ComponentBench bench({0.0, 2.5}, std::ref(mass), settings);
    bench.start();
    ASSERT_TRUE(bench.run(1000.0));
    EXPECT_EQ(bench.y()[0], 0.0);
    EXPECT_EQ(bench.y()[1], 2.5);
    EXPECT_EQ(mass.acceleration, 0.0);
    EXPECT_EQ(mass.is[0], 0);
    EXPECT_TRUE(bench.events().empty());
}

TEST_F(Mas004, AboveStictionItAcceleratesAgainstCoulombAndGravity) {
    // Pushed up a 5 degree slope (an inclination of -5 degrees in the direction of travel).
    const double m = 50.0, coulomb = 20.0, stiction = 30.0, push = 100.0;
    Mass mass(Parameters{{m, 0.0, 0.0, coulomb, stiction, -5.0}});
    mass.force2 = [&](double, double) { return push; };
    kvntest::ComponentBench bench({0.0, 0.0}, std::ref(mass));
    bench.start();
    ASSERT_TRUE(bench.run(4.0));
    const double a = (push - coulomb - m * kGravity * std::sin(5.0 * kDegree)) / m;
    EXPECT_EQ(mass.is[0], 1);
    EXPECT_NEAR(mass.acceleration, a, 1e-13);
    EXPECT_NEAR(bench.y()[0], a * 4.0, 1e-12);
    EXPECT_NEAR(bench.y()[1], 0.5 * a * 16.0, 1e-12);
    EXPECT_TRUE(bench.events().empty());
}

TEST_F(Mas004, ACoastDownStopsAtItsClosedFormTimeAndSticks) {
    // m v' = -Fc - cv v from v0: v = (v0 + Fc/cv) exp(-cv t / m) - Fc/cv.
    const double m = 1200.0, cv = 30.0, coulomb = 150.0, v0 = 8.0;
    Mass mass(Parameters{{m, cv, 0.0, coulomb, 200.0, 0.0}});
    kvntest::BenchSettings settings;
    settings.step = 0.01;
    kvntest::ComponentBench bench({v0, 0.0}, std::ref(mass), settings);
    bench.start();
    ASSERT_TRUE(bench.run(100.0));
    const double vc = coulomb / cv;
    const double stop = m / cv * std::log(1.0 + v0 / vc);
    const double distance = m / cv * (v0 + vc) * (1.0 - std::exp(-cv * stop / m)) - vc * stop;
    ASSERT_EQ(bench.events().size(), 1u);
    EXPECT_EQ(bench.events()[0].flag, KVN_DISCON);
    EXPECT_NEAR(bench.events()[0].time, stop, 1e-9);
    EXPECT_EQ(bench.y()[0], 0.0);
    EXPECT_NEAR(bench.y()[1], distance, 1e-9);
    EXPECT_EQ(mass.is[0], 0);
    EXPECT_EQ(mass.heldStateChanges, 0);
}

// Coasting against Coulomb, viscous and windage drag, forward or backward alike: with
// u = |v|, m u' = -(Fc + cv u + cw u^2) = -cw ((u + a)^2 + b^2), a = cv / (2 cw),
// b^2 = Fc / cw - a^2, so the mass stops at t = m / (cw b) (atan((u0 + a) / b) - atan(a / b)).
TEST_F(Mas004, AWindageCoastDownStopsAtItsClosedFormTimeEitherWay) {
    const double m = 80.0, cv = 3.0, cw = 0.4, coulomb = 150.0;
    const double a = cv / (2.0 * cw), b = std::sqrt(coulomb / cw - a * a);
    for (double v0 : {12.0, -12.0}) {
        SCOPED_TRACE(v0);
        Mass mass(Parameters{{m, cv, cw, coulomb, 200.0, 0.0}});
        kvntest::BenchSettings settings;
        settings.step = 0.01;
        kvntest::ComponentBench bench({v0, 0.0}, std::ref(mass), settings);
        bench.start();
        EXPECT_EQ(mass.is[0], v0 > 0.0 ? 1 : -1);
        ASSERT_TRUE(bench.run(20.0));
        const double u0 = std::fabs(v0);
        const double stop = m / (cw * b) * (std::atan((u0 + a) / b) - std::atan(a / b));
        ASSERT_EQ(bench.events().size(), 1u);
        EXPECT_NEAR(bench.events()[0].time, stop, 1e-9);
        EXPECT_EQ(bench.y()[0], 0.0);
        EXPECT_EQ(mass.is[0], 0);
    }
}

// A sinusoidal push above stiction drives the mass forward and backward with stuck spells
// between; every change of the motion state is a located point.
TEST_F(Mas004, TheMotionStateChangesOnlyAtLocatedPoints) {
    Mass mass(Parameters{{10.0, 1.0, 0.05, 30.0, 40.0, 2.0}});
    mass.force2 = [](double t, double) { return 50.0 * std::sin(2.0 * t); };
    std::vector<int> states;
    int inconsistent = 0;
    kvntest::ComponentBench bench({0.0, 0.0}, std::ref(mass));
    bench.onOutput([&](double, const double* y) {
        if (states.empty() || states.back() != mass.is[0]) states.push_back(mass.is[0]);
        // A held direction may overshoot rest by the located point's width.
        if (mass.is[0] == 0 ? y[0] != 0.0 : mass.is[0] * y[0] < -1e-9) ++inconsistent;
    });
    bench.start();
    ASSERT_TRUE(bench.run(10.0));
    EXPECT_EQ(mass.heldStateChanges, 0);
    EXPECT_EQ(inconsistent, 0);
    // stuck, forward, stuck, backward, stuck ...
    const std::vector<int> expected = {0, 1, 0, -1, 0, 1, 0, -1, 0, 1, 0, -1, 0, 1};
    EXPECT_EQ(states, expected);
    EXPECT_EQ(bench.count(KVN_DISCON), static_cast<int>(states.size()) - 1);
}

// Released from rest on a spring and a slope: the friction work registered as activity is
// the loss of kinetic, elastic and potential energy.
TEST_F(Mas004, FrictionWorkIsTheEnergyLost) {
    const double m = 5.0, k = 400.0, inclination = 4.0;
    Mass mass(Parameters{{m, 2.0, 0.5, 6.0, 9.0, inclination}});
    mass.force2 = [&](double, double x) { return -k * x; };
    auto energy = [&](const std::vector<double>& y) {
        const double potential = -m * kGravity * std::sin(inclination * kDegree) * y[1];
        return 0.5 * m * y[0] * y[0] + 0.5 * k * y[1] * y[1] + potential;
    };
    kvntest::BenchSettings settings;
    settings.step = 2e-4;
    settings.activity = true;
    const std::vector<double> start = {0.0, 0.3};
    kvntest::ComponentBench bench(start, std::ref(mass), settings);
    bench.start();
    ASSERT_TRUE(bench.run(3.0));
    EXPECT_EQ(bench.y()[0], 0.0) << "still moving";
    const double lost = energy(start) - energy(bench.y());
    EXPECT_GT(lost, 0.0);
    EXPECT_NEAR(mass.dissipation, lost, 1e-6 * lost);
    EXPECT_GT(bench.count(KVN_DISCON), 2);
}

TEST(Mas004Check, BadParametersAreAllReportedThenTheRunEnds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Parameters p;
        const char* messages;
    } cases[] = {
        {{{0.0, 1.0, 1.0, 1.0, 2.0, 0.0}}, "\nMass must be positive\n"},
        {{{nan, 1.0, 1.0, 1.0, 2.0, 0.0}}, "\nMass must be positive\n"},
        {{{1.0, 1.0, 1.0, -1.0, 2.0, 0.0}}, "\nCoulomb friction cannot be negative\n"},
        {{{1.0, 1.0, 1.0, 0.0, -1.0, 0.0}},
         "\nStiction friction cannot be negative\n"
         "\nCoulomb friction cannot be greater than stiction\n"},
        {{{1.0, 1.0, 1.0, 3.0, 2.0, 0.0}}, "\nCoulomb friction cannot be greater than stiction\n"},
        {{{1.0, -1.0, 1.0, 1.0, 2.0, 0.0}}, "\nViscous friction coefficient cannot be negative\n"},
        {{{1.0, 1.0, -1.0, 1.0, 2.0, 0.0}}, "\nWindage coefficient cannot be negative\n"},
        {{{-1.0, nan, -1.0, -2.0, -3.0, 0.0}},
         "\nMass must be positive\n\nCoulomb friction cannot be negative\n"
         "\nStiction friction cannot be negative\n"
         "\nCoulomb friction cannot be greater than stiction\n"
         "\nViscous friction coefficient cannot be negative\n"
         "\nWindage coefficient cannot be negative\n"},
    };
    for (const auto& c : cases)
        kvntest::expectCheckFails([&] { Mass mass(c.p); }, c.messages, "MAS004");
}

TEST(Mas004Check, GoodParametersAreConverted) {
    auto result = kvntest::runInChild([] {
        // Coulomb equal to stiction and zero coefficients are allowed.
        Mass mass(Parameters{{20.0, 0.0, 0.0, 7.0, 7.0, 30.0}});
        bool good = mass.rp[5] == 30.0 * kDegree && mass.rs[0] == std::sin(30.0 * kDegree) * 20.0;
        std::exit(good ? 0 : 3);
    });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
}

} // namespace
