// RSD00: a rotary spring-damper with ports in rev/min and degree; with an RL04 load it makes
// a torsional oscillator whose motion and energy are known.
#include "checkfailure.h"
#include "componentbench.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"
#include "phasescript.h"
#include "rl04.h"
#include "rsd00.h"

#include <cmath>
#include <string>

namespace {

constexpr double kRpm = 0.10471975511966;
constexpr double kDegree = 0.0174532925199433;

struct SpringDamper {
    // stiffness per degree, damping per rev/min
    SpringDamper(double stiffness, double damping) : rp{stiffness, damping} {
        rsd00_check(&instance, rp, is, &twist);
    }

    void evaluate(double w1, double w2, double* angle, double* angleDerivative) {
        speed1 = w1;
        speed2 = w2;
        rsd00_calc(&instance, &torque, &speed1, &speed2, angle, angleDerivative, &stored,
                   &dissipation, rp, is);
    }

    int instance = 1;
    double rp[2];
    int is[2] = {0, 0};
    double twist = 0.0, torque = 0.0, speed1 = 0.0, speed2 = 0.0, stored = 0.0, dissipation = 0.0;
};

class Rsd00 : public kvntest::RuntimeTest {};

TEST_F(Rsd00, TorqueIsStiffnessTimesTwistPlusDampingTimesRelativeSpeed) {
    struct Case {
        double stiffness, damping, twist, w1, w2, torque;
    } cases[] = {
        {1.0, 0.0, 1.0, 0.0, 0.0, 57.2957795130823 * 0.0174532925199433},
        // 60 rev/min reads as 6.2831853071796 rad/s
        {1.0, 1.0, 0.0, 60.0, 0.0, 9.54929658551372 * 6.2831853071796},
        {2.0, 3.0, -4.0, 25.0, -25.0, 2.0 * 57.2957795130823 * -4.0 * kDegree},
        {0.5, 0.2, 10.0, 100.0, 20.0,
         0.5 * 57.2957795130823 * 10.0 * kDegree + 0.2 * 9.54929658551372 * 120.0 * kRpm},
    };
    kvntest::PhaseScript script;
    for (const auto& c : cases) {
        SpringDamper spring(c.stiffness, c.damping);
        double angle = c.twist, derivative = -1.0;
        script.call(KVN_EVAL_NORMAL, [&] { spring.evaluate(c.w1, c.w2, &angle, &derivative); });
        EXPECT_NEAR(spring.torque, c.torque, 1e-12 * std::fabs(c.torque)) << c.w1;
        // The twist derivative leaves in degree/s, the ports in rev/min.
        EXPECT_DOUBLE_EQ(derivative, (c.w1 + c.w2) * kRpm / kDegree);
        EXPECT_DOUBLE_EQ(spring.speed1, c.w1);
        EXPECT_DOUBLE_EQ(spring.speed2, c.w2);
        EXPECT_DOUBLE_EQ(angle, c.twist);
    }
}

// An RL04 load on an RSD00 to ground: y = RL04 speed (rev/min), RL04 angle, RSD00 twist
// (degree). The spring's torque loads port 2 of the load.
struct Oscillator {
    // the RSD00 parameters per degree and per rev/min, the RL04 viscous coefficient too
    Oscillator(double inertia, double stiffness, double damping, double viscous, double coulomb,
               double stiction)
        : rp{0.0, inertia, viscous, coulomb, stiction}, spring(stiffness, damping) {
        rl04_check(&instance, rp, ip, rs, is, &speed, &angle);
    }

    void operator()(double, double* y, double* dy, int*) {
        spring.evaluate(y[0], 0.0, &y[2], &dy[2]);
        rl04_calc(&instance, &drive, &y[0], &dy[0], &y[1], &dy[1], &spring.torque, &acceleration,
                  &relativeAngle, &revolutions, &dissipation, &kinetic, rp, ip, rs, is);
    }

    // Kinetic and elastic energy in J.
    double energy(const std::vector<double>& y) const {
        const double w = y[0] * kRpm, twist = y[2] * kDegree;
        return 0.5 * rp[1] * w * w + 0.5 * spring.rp[0] * twist * twist;
    }

    int instance = 1;
    double rp[5];
    int ip[1] = {1};
    double rs[2] = {0.0, 0.0};
    int is[3] = {0, 0, 0};
    double speed = 0.0, angle = 0.0, drive = 0.0, acceleration = 0.0, relativeAngle = 0.0;
    double revolutions = 0.0, dissipation = 0.0, kinetic = 0.0;
    SpringDamper spring;
};

TEST_F(Rsd00, AFreeOscillationDecaysAsTheClosedForm) {
    // k = 100 N m/rad and c = 2 N m s/rad on 1 kg m^2: omega 10 rad/s, zeta 0.1.
    const double k = 100.0, c = 2.0, inertia = 1.0, twist0 = 20.0;
    Oscillator oscillator(inertia, k * kDegree, c * kRpm, 0.0, 0.0, 0.0);
    const double omega = std::sqrt(k / inertia), zeta = c / (2.0 * std::sqrt(k * inertia));
    const double damped = omega * std::sqrt(1.0 - zeta * zeta);
    double worst = 0.0;
    kvntest::ComponentBench bench({0.0, 0.0, twist0}, std::ref(oscillator));
    bench.onOutput([&](double t, const double* y) {
        const double closed = twist0 * std::exp(-zeta * omega * t) *
                              (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
        worst = std::max(worst, std::fabs(y[2] - closed));
    });
    bench.start();
    ASSERT_TRUE(bench.run(3.0));
    EXPECT_LT(worst, 1e-8 * twist0);
    EXPECT_TRUE(bench.events().empty());
}

// With viscous and Coulomb friction and stiction on the load, the swing dies out in stick; the
// friction and damping work registered as activity is the kinetic and elastic energy lost.
TEST_F(Rsd00, FrictionAndDampingWorkIsTheEnergyLost) {
    const double k = 100.0;
    Oscillator oscillator(1.0, k * kDegree, 0.5 * kRpm, 0.2 * kRpm, 4.0, 6.0);
    kvntest::BenchSettings settings;
    settings.step = 2e-4;
    settings.activity = true;
    const std::vector<double> start = {0.0, 0.0, 25.0};
    kvntest::ComponentBench bench(start, std::ref(oscillator), settings);
    bench.start();
    ASSERT_TRUE(bench.run(4.0));
    EXPECT_EQ(bench.y()[0], 0.0) << "still moving";
    EXPECT_EQ(oscillator.is[0], 0);
    EXPECT_GE(bench.count(KVN_DISCON), 3);
    const double lost = oscillator.energy(start) - oscillator.energy(bench.y());
    const double work = oscillator.dissipation + oscillator.spring.dissipation;
    EXPECT_GT(oscillator.spring.dissipation, 0.1 * lost);
    EXPECT_NEAR(work, lost, 1e-6 * lost);
    kvntest::MessageCapture capture;
    printactivities();
    EXPECT_EQ(capture.out(),
              "\n INDEX LIST\n1: RSD00_C_1\n2: RSD00_R_1\n3: RL04_R_1\n4: RL04_I_1\n");
}

TEST(Rsd00Check, StiffnessMustBePositiveAndDampingNotNegative) {
    const double nan = std::nan("");
    struct Case {
        double stiffness, damping;
        const char* messages;
    } cases[] = {
        {0.0, 1.0, "\nRotary stiffness must be > 0"},
        {-2.0, 1.0, "\nRotary stiffness must be > 0"},
        {nan, 1.0, "\nRotary stiffness must be > 0"},
        {1.0, -1e-9, "\nRotary damping must be >= 0"},
        {1.0, nan, "\nRotary damping must be >= 0"},
        {0.0, -1.0, "\nRotary stiffness must be > 0\nRotary damping must be >= 0"},
    };
    for (const auto& c : cases)
        kvntest::expectCheckFails([&] { SpringDamper spring(c.stiffness, c.damping); }, c.messages,
                                  "RSD00");
}

TEST(Rsd00Check, APureSpringIsAccepted) {
    auto result = kvntest::runInChild([] {
        SpringDamper spring(2.0, 0.0);
        std::exit(spring.rp[0] == 2.0 * 57.2957795130823 && spring.rp[1] == 0.0 ? 0 : 3);
    });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
}

} // namespace
