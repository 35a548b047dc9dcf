// EMDDCPE01: a DC motor's armature circuit, U = R i + La di/dt + E with E = -K w, and its
// torque K i; resistance and constant follow the winding temperature.
#include "checkfailure.h"
#include "componentbench.h"
#include "emddcpe01.h"
#include "endofrun.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr double kRpm = 0.10471975511966;

struct Motor {
    // rp in data-file order: T0, Ra0, a, La, excitation factor, K1, Krt0, b.
    Motor(int excitation, double t0, double ra0, double a, double la, double factor, double k1,
          double krt0, double b)
        : rp{t0, ra0, a, la, factor, k1, krt0, b}, ip{excitation} {
        emddcpe01_check(&instance, rp, ip, is, &current);
    }

    // One evaluation at the current i; speeds in rev/min, temperature in degC.
    void evaluate(double plus, double minus, double temperature, double wa, double wb) {
        speedA = wa;
        speedB = wb;
        emddcpe01_calc(&instance, &torque, &speedA, &plus, &minus, &temperature, &speedB, &voltage,
                       &current, &derivative, &speed, &emf, &resistance, &constant, &dissipation,
                       &stored, rp, ip, is);
    }

    int instance = 1;
    double rp[8];
    int ip[1];
    int is[2] = {0, 0};
    double current = 0.0, derivative = 0.0, torque = 0.0, speedA = 0.0, speedB = 0.0;
    double voltage = 0.0, speed = 0.0, emf = 0.0, resistance = 0.0, constant = 0.0;
    double dissipation = 0.0, stored = 0.0;
};

class Emddcpe01 : public kvntest::RuntimeTest {};

TEST_F(Emddcpe01, ResistanceAndConstantFollowTheWindingTemperature) {
    struct Case {
        int excitation;
        double temperature, resistance, constant;
    } cases[] = {
        // at T0 = 20 degC: Ra0 and K1 (type 1) or Krt0 x factor (type 2)
        {1, 20.0, 0.5, 0.08},
        {2, 20.0, 0.5, 0.02 * 3.0},
        // 50 K warmer: a = 0.004 gives 1.2 Ra0, b = -0.002 gives 0.9 K
        {1, 70.0, 0.6, 0.072},
        {2, 70.0, 0.6, 0.054},
        {1, -30.0, 0.4, 0.088},
    };
    kvntest::PhaseScript script;
    for (const auto& c : cases) {
        Motor motor(c.excitation, 20.0, 0.5, 0.004, 1e-3, 3.0, 0.08, 0.02, -0.002);
        motor.current = 10.0;
        script.call(KVN_EVAL_NORMAL, [&] { motor.evaluate(24.0, 0.0, c.temperature, 0.0, 0.0); });
        EXPECT_NEAR(motor.resistance, c.resistance, 1e-15) << c.temperature;
        EXPECT_NEAR(motor.constant, c.constant, 1e-15) << c.temperature;
        EXPECT_NEAR(motor.torque, c.constant * 10.0, 1e-13);
    }
}

TEST_F(Emddcpe01, CircuitBalancesTheVoltageAndThePower) {
    Motor motor(1, 20.0, 0.5, 0.004, 2e-3, 1.0, 0.08, 0.0, 0.0);
    struct Case {
        double plus, minus, wa, wb, current;
    } cases[] = {
        {24.0, 0.0, 0.0, 0.0, 0.0},
        {24.0, 2.0, 1000.0, 0.0, 12.0},
        {12.0, -12.0, 300.0, 700.0, -5.0},
        {0.0, 0.0, -2000.0, 500.0, 30.0},
    };
    kvntest::PhaseScript script;
    for (const auto& c : cases) {
        motor.current = c.current;
        script.call(KVN_EVAL_NORMAL, [&] { motor.evaluate(c.plus, c.minus, 20.0, c.wa, c.wb); });
        const double w = (c.wa + c.wb) * kRpm;
        EXPECT_EQ(motor.voltage, c.plus - c.minus);
        EXPECT_DOUBLE_EQ(motor.speed, c.wa + c.wb); // relative speed, back in rev/min
        EXPECT_DOUBLE_EQ(motor.speedA, c.wa);
        EXPECT_DOUBLE_EQ(motor.speedB, c.wb);
        EXPECT_NEAR(motor.emf, -0.08 * w, 1e-13);
        EXPECT_NEAR(motor.voltage, 0.5 * c.current + 2e-3 * motor.derivative + motor.emf, 1e-12);
        // Electrical power in: the copper loss, the inductance's power and the converted power.
        const double in = motor.voltage * c.current;
        EXPECT_NEAR(in,
                    0.5 * c.current * c.current + 2e-3 * motor.derivative * c.current -
                        motor.torque * w,
                    1e-10 * (1.0 + std::fabs(in)));
    }
}

// At a held speed the current settles as i = i_ss (1 - exp(-R t / La)) with
// i_ss = (U - E) / R; the copper loss and the magnetic energy take what the source gives
// beyond the converted power.
TEST_F(Emddcpe01, CurrentRisesToItsSteadyValueAndTheEnergyBalances) {
    const double ra = 0.5, la = 5e-3, k = 0.08, u = 24.0, rpm = -1500.0;
    Motor motor(1, 20.0, ra, 0.0, la, 1.0, k, 0.0, 0.0);
    const double emf = -k * rpm * kRpm, steady = (u - emf) / ra, tau = la / ra;
    kvntest::BenchSettings settings;
    settings.step = 2e-5; // fine enough for the trapezoids of the activity integrals
    settings.activity = true;
    double worst = 0.0;
    kvntest::ComponentBench bench(
        {0.0},
        [&](double, double* y, double* dy, int*) {
            motor.current = y[0];
            motor.evaluate(u, 0.0, 20.0, rpm, 0.0);
            dy[0] = motor.derivative;
        },
        settings);
    bench.onOutput([&](double t, const double* y) {
        worst = std::max(worst, std::fabs(y[0] - steady * (1.0 - std::exp(-t / tau))));
    });
    bench.start();
    const double end = 0.05;
    ASSERT_TRUE(bench.run(end));
    EXPECT_LT(worst, 1e-9 * steady);
    EXPECT_NEAR(motor.torque, k * steady * (1.0 - std::exp(-end / tau)), 1e-9 * k * steady);
    const double charge = steady * (end - tau * (1.0 - std::exp(-end / tau)));
    const double supplied = (u - emf) * charge;
    const double current = bench.y()[0];
    EXPECT_NEAR(motor.stored, 0.5 * la * current * current, 1e-6 * motor.stored);
    EXPECT_NEAR(motor.dissipation + motor.stored, supplied, 1e-6 * supplied);
}

TEST_F(Emddcpe01, ResistanceDrivenBelowZeroByTheTemperatureEndsTheRun) {
    const std::string fatal = kvntest::endedAbnormally(
        "\nFatal error in EMDDCPE01 instance 1.\n"
        "\nArmature winding resistance is negative: check the parameters setting.\n"
        "Terminating the program.\n");
    for (double temperature : {170.0, std::nan("")}) {
        auto result = kvntest::runInChild([&] {
            // a = -0.01 per degree and T - T0 = 150: R = -0.5 Ra0
            Motor motor(1, 20.0, 0.5, -0.01, 1e-3, 1.0, 0.08, 0.0, 0.0);
            motor.evaluate(24.0, 0.0, temperature, 0.0, 0.0);
        });
        EXPECT_EQ(result.exitCode, 1) << temperature;
        EXPECT_EQ(result.err, fatal) << temperature;
    }
}

TEST(Emddcpe01Check, EveryFaultIsReportedAndFatal) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string t0 = "\nreference temperature T0 must be higher than -273.15 degC",
                      ra0 = "\narmature winding resistance at reference temperature Ra0 must be "
                            "positive",
                      la = "\narmature winding inductance La must be strictly positive",
                      krt0 = "\nback EMF and torque reduced constant at reference temperature "
                             "Krt0 must be positive",
                      excitation = "\nexcitation type must be in range [1..2].\n";
    struct Case {
        double t0, ra0, la, krt0;
        int excitation;
        std::string messages;
    } cases[] = {
        {-273.15, 0.0, 1e-6, 0.0, 1, ""},
        {20.0, 0.5, 1e-3, 0.02, 2, ""},
        {-273.16, 0.5, 1e-3, 0.02, 1, t0},
        {nan, 0.5, 1e-3, 0.02, 1, t0},
        {20.0, -1e-9, 1e-3, 0.02, 1, ra0},
        {20.0, nan, 1e-3, 0.02, 1, ra0},
        {20.0, 0.5, 0.0, 0.02, 1, la},
        {20.0, 0.5, nan, 0.02, 1, la},
        {20.0, 0.5, 1e-3, -0.02, 2, krt0},
        {20.0, 0.5, 1e-3, 0.02, 0, excitation},
        {20.0, 0.5, 1e-3, 0.02, 3, excitation},
        {-300.0, -1.0, -1.0, -1.0, 5, t0 + ra0 + la + krt0 + excitation},
    };
    for (const auto& c : cases) {
        auto result = kvntest::runInChild(
            [&] { Motor motor(c.excitation, c.t0, c.ra0, 0.0, c.la, 1.0, 0.1, c.krt0, 0.0); });
        kvntest::expectCheckOutcome(result, c.messages, "EMDDCPE01", 1, c.messages);
    }
}

} // namespace
