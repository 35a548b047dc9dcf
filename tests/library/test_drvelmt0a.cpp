// DRVELMT0A: the torque envelope of both data types, the first-order torque lag, the lost
// power of the tables, the power balance of the supply (electrical = mechanical + lost), the
// small-voltage regions and the check's messages.
#include "checkfailure.h"
#include "componentbench.h"
#include "drvelmt0a.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"

#include <cmath>
#include <filesystem>
#include <string>

namespace {

// Radians per second in one rev/min. The motor takes its speed in rev/min, while the power sums
// below need rad/s.
constexpr double kRpm = 0.10471975511966;
constexpr double kPi = 3.14159265358979;

// The tables are bilinear in their two axes, so interpolation gives these exactly: the
// envelope in the supply voltage u (V) and the speed n (rev/min), the lost power in the
// delivered torque T (N.m) and n, on each side of T = 0.
double maximumTorque(double u, double n) {
    // At 350 V and 3000 rev/min this is 100 + 70 - 30 = 140 N.m.
    return 100.0 + 0.2 * u - 0.01 * n;
}
double minimumTorque(double u, double n) {
    return -80.0 - 0.1 * u + 0.005 * n;
}
double lostPower(double torque, double n) {
    const double t = std::fabs(torque);
    // The dependence on |T| puts a kink at T = 0, so the table needs a torque node there;
    // interpolating straight from -200 to 200 would lose it.
    return 200.0 + 2.0 * t + 0.1 * n + 0.001 * t * n;
}
// Axis sizes come first, then the voltage nodes, the speed nodes and the values with voltage
// running fastest: 180 is at 400 V and standstill, 20 at 0 V and 8000 rev/min. A change here must
// be repeated in maximumTorque, and likewise for the other two tables and their functions.
const char* const kMaximum = "# Table format: 2D\n2 2\n0 400\n0 8000\n100 180 20 100\n";
const char* const kMinimum = "# Table format: 2D\n2 2\n0 400\n0 8000\n-80 -120 -40 -80\n";
const char* const kLost =
    "# Table format: 2D\n3 2\n-200 0 200\n0 8000\n600 200 600 3000 1000 3000\n";

struct Motor {
    Motor() {
        // The pointers lead into this object's own strings, so a copied Motor would still point at
        // the names of the original.
        for (int k = 0; k < 3; ++k) tp[k] = texts[k].data();
    }
    // Must run before the first calc. With data type 2 it also converts rp[4] in place from
    // rev/min to rad/s, so a test has to set the parameters beforehand.
    void check() { drvelmt0a_check(&instance, rp, ip, tp, is, &torque); }
    // The flag is passed by value, so a change the routine makes to it does not reach the caller;
    // the small-voltage test reads the raised flag from the script instead.
    void calc(int flag) {
        drvelmt0a_calc(&instance, &lost, &unused, &torque, &derivative, &speed, &command, &current,
                       &potential1, &potential2, &limited, &maximum, &minimum, &efficiency, rp, ip,
                       tp, is, &flag);
    }
    // One evaluation as the model's first, which decides the held choices.
    void first() {
        kvntest::PhaseScript script;
        script.setFirstCall(1);
        script.call(KVN_EVAL_INITIALISING, [&] { calc(KVN_EVAL_INITIALISING); });
    }

    int instance = 1;
    // time constant, maximum power, maximum torque, mean efficiency, maximum speed (rev/min)
    double rp[5] = {0.05, 60000.0, 250.0, 0.9, 9000.0};
    // Data type (1 tables, 2 analytic rule), discontinuity handling, and the mode for data outside
    // the tables.
    int ip[3] = {1, 1, 2};
    std::string texts[3] = {"maximum", "minimum", "lost"};
    char* tp[3] = {};
    // Element 14 holds the supply-voltage region between evaluations. The start value -7 keeps a
    // test from passing merely because the memory was zero.
    int is[15] = {-7, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7};
    double torque = 0.0, derivative = 0.0, speed = 0.0, command = 0.0, current = 0.0;
    // With potential2 at 0, potential1 is the supply voltage itself. The values -1 and -3 show
    // whether calc has written an output: lost must change, unused must not.
    double potential1 = 350.0, potential2 = 0.0, lost = -1.0, unused = -3.0;
    double limited = 0.0, maximum = 0.0, minimum = 0.0, efficiency = 0.0;
};

class Drvelmt0a : public kvntest::RuntimeTest {
  protected:
    void SetUp() override {
        folder_.write("maximum", kMaximum);
        folder_.write("minimum", kMinimum);
        folder_.write("lost", kLost);
    }
    // The order of these two members matters: here_ is built from the path of folder_, and is
    // destroyed before it. Motor names its tables without a directory, so they are looked up in
    // the current folder.
    kvntest::TempFolder folder_;
    kvntest::InFolder here_{folder_.path()};
};

TEST_F(Drvelmt0a, AnalyticEnvelopeIsConstantTorqueThenConstantPowerThenFallsToZero) {
    const double pmax = 60000.0, tmax = 250.0, wmax = 9000.0 * kRpm;
    // 60000 / 250 = 240 rad/s, where the torque limit and the power limit meet. The maximum speed
    // is about 942.5 rad/s, which leaves 63.7 N.m there.
    const double corner = pmax / tmax; // rad/s
    struct Case {
        double w; // rad/s
        double maximum;
    } cases[] = {
        {0.0, tmax},         {0.5 * corner, tmax},
        {corner, tmax},      {1.5 * corner, pmax / (1.5 * corner)},
        {wmax, pmax / wmax}, {1.005 * wmax, 0.5 * pmax / wmax},
        {1.01 * wmax, 0.0},  {1.2 * wmax, 0.0},
    };
    // Beyond the maximum speed the envelope drops to zero within 1 %: halfway, at 1.005 times the
    // maximum, 31.8 N.m remain. Both signs of speed must give the same envelope.
    for (const Case& c : cases) {
        for (double sign : {1.0, -1.0}) {
            SCOPED_TRACE(c.w * sign);
            Motor motor;
            motor.ip[0] = 2;
            motor.check();
            EXPECT_NEAR(motor.rp[4], wmax, 1e-12);
            motor.speed = sign * c.w / kRpm;
            // Far above any envelope value, so the limited command must equal the maximum.
            motor.command = 1e4;
            motor.first();
            EXPECT_NEAR(motor.maximum, c.maximum, 1e-9 * tmax);
            EXPECT_NEAR(motor.minimum, -c.maximum, 1e-9 * tmax);
            EXPECT_NEAR(motor.limited, c.maximum, 1e-9 * tmax);
            // The rule reports its mean efficiency even at standstill, unlike the tables, which
            // give 1 when there is no mechanical power.
            EXPECT_EQ(motor.efficiency, 0.9);
            runatend(0);
        }
    }
}

TEST_F(Drvelmt0a, TablesGiveTheEnvelopeTheLossesAndAPowerBalanceAtTheSupply) {
    struct Case {
        double torque, rpm, u, command;
    } cases[] = {
        {120.0, 3000.0, 350.0, 500.0},   // motoring, command above the envelope
        {-60.0, 4500.0, 320.0, -500.0},  // generating, command below it
        {40.0, -2000.0, 300.0, 30.0},    // reverse speed, command inside
        {90.0, 0.0, 280.0, 10.0},        // standstill
        {-150.0, -6000.0, -310.0, -1.0}, // reversed supply
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rpm);
        Motor motor;
        motor.check();
        motor.torque = c.torque;
        motor.speed = c.rpm;
        motor.command = c.command;
        // Both terminals are lifted by 20 V, so the results agree only if the motor uses the
        // potential difference.
        motor.potential1 = 20.0 + c.u;
        motor.potential2 = 20.0;
        motor.first();
        const double w = c.rpm * kRpm;
        // The tables are entered with the magnitudes of speed and voltage, so reverse speed and a
        // reversed supply use the same nodes.
        const double n = std::fabs(w) / kPi * 30.0;
        const double au = std::fabs(c.u);
        EXPECT_NEAR(motor.maximum, maximumTorque(au, n), 1e-9);
        EXPECT_NEAR(motor.minimum, minimumTorque(au, n), 1e-9);
        const double limited =
            std::min(std::max(c.command, minimumTorque(au, n)), maximumTorque(au, n));
        EXPECT_NEAR(motor.limited, limited, 1e-9);
        // First row: the envelope cuts 500 to 140 N.m, so the derivative is (140 - 120) / 0.05 =
        // 400 N.m/s. The losses below use the delivered 120 N.m, not the limited command: 200 +
        // 240 + 300 + 360 = 1100 W.
        EXPECT_NEAR(motor.derivative, (limited - c.torque) / 0.05, 1e-7);
        EXPECT_NEAR(motor.lost, lostPower(c.torque, n), 1e-8);
        // The supply gives what the shaft takes plus what the motor loses: u I = T w - lost,
        // so that the electrical power drawn, -u I, is the mechanical power -T w plus lost.
        EXPECT_NEAR(-c.u * motor.current, -c.torque * w + motor.lost, 1e-8);
        // Up to 0.01 W the efficiency is set to 1, which avoids a division by zero in the
        // standstill row.
        const double p = std::fabs(c.torque) * std::fabs(w);
        EXPECT_NEAR(motor.efficiency, p > 0.01 ? std::max(0.0, 1.0 - motor.lost / p) : 1.0, 1e-12);
        EXPECT_EQ(motor.speed, c.rpm);
        EXPECT_EQ(motor.unused, -3.0);
        runatend(0);
    }
}

TEST_F(Drvelmt0a, EfficiencyIsOneWithoutMechanicalPower) {
    // Each pass makes one factor of the power zero: first the torque at 3000 rev/min, then the
    // speed at 50 N.m.
    for (double torque : {0.0, 50.0}) {
        Motor motor;
        motor.check();
        motor.torque = torque;
        motor.speed = torque == 0.0 ? 3000.0 : 0.0;
        motor.first();
        EXPECT_EQ(motor.efficiency, 1.0);
        runatend(0);
    }
}

// The delivered torque is a first-order lag of the limited command: T = Tc (1 - exp(-t/tau))
// from rest; with a speed beyond 1.01 times the maximum the envelope is 0 and a torque decays
// as T0 exp(-t/tau).
TEST_F(Drvelmt0a, TorqueFollowsTheLimitedCommandWithItsTimeConstant) {
    // 2000 rev/min is 209 rad/s, below the 240 rad/s corner, so 400 is cut to 250 N.m. The last
    // row runs at 9200 rev/min, past 1.01 * 9000 = 9090, so its command of 100 has no effect.
    struct Case {
        double start, command, rpm, target;
    } cases[] = {
        {0.0, 180.0, 2000.0, 180.0},
        {0.0, 400.0, 2000.0, 250.0},
        {200.0, 100.0, 9200.0, 0.0},
    };
    for (const Case& c : cases) {
        Motor motor;
        motor.ip[0] = 2;
        motor.check();
        motor.command = c.command;
        kvntest::BenchSettings settings;
        settings.step = 1e-3;
        double worst = 0.0;
        kvntest::ComponentBench bench(
            {c.start},
            [&](double, double* y, double* dy, int* flag) {
                // The torque is the integrator's state, so it has to be copied in before calc
                // forms the derivative from it.
                motor.torque = y[0];
                motor.speed = c.rpm;
                motor.calc(*flag);
                dy[0] = motor.derivative;
            },
            settings);
        bench.onOutput([&](double t, const double* y) {
            const double exact = c.target + (c.start - c.target) * std::exp(-t / 0.05);
            worst = std::max(worst, std::fabs(y[0] - exact));
        });
        bench.start();
        // Six time constants, after which exp(-6) leaves about 0.25 % of the initial gap.
        ASSERT_TRUE(bench.run(0.3));
        EXPECT_LT(worst, 1e-6) << c.command;
        EXPECT_EQ(motor.speed, c.rpm);
        runatend(0);
    }
}

TEST_F(Drvelmt0a, SmallSupplyVoltagesDivideByTheirHeldRegion) {
    // Below 0.001 V in magnitude the current is divided by 0.001 with the sign of the held region.
    // Zero counts as positive: going from -0.0005 to 0 raises a discontinuity, staying at 0 does
    // not.
    struct Case {
        double decided, later; // u at the deciding evaluation, then in a check
        double divisorDecided, divisorLater;
        bool raised;
    } cases[] = {
        {0.0005, -0.0002, 0.001, 0.001, true},
        {0.0005, 0.0008, 0.001, 0.001, false},
        {-0.0005, -0.0009, -0.001, -0.001, false},
        {-0.0005, 0.0, -0.001, -0.001, true},
        {0.0, 0.0, 0.001, 0.001, false},
        {200.0, 150.0, 200.0, 150.0, false},
        // A held normal region near 0 keeps the sign and at least the small voltage.
        {200.0, 0.0004, 200.0, 0.001, true},
        {-200.0, -0.0, -200.0, 0.001, true},
        {-200.0, -0.0004, -200.0, -0.001, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.decided) + " then " + std::to_string(c.later));
        Motor motor;
        motor.ip[0] = 2;
        motor.check();
        motor.torque = 50.0;
        motor.speed = -1000.0;
        // T w less the 10 % lost at a mean efficiency of 0.9: -5236 - 524 = -5760 W. Divided by
        // 0.001 V this gives -5.76e6 A, hence the factor 1e3 in the tolerance.
        const double power = 50.0 * -1000.0 * kRpm - 0.1 * 50.0 * 1000.0 * kRpm;
        motor.potential1 = c.decided;
        kvntest::PhaseScript script;
        script.setFirstCall(1);
        // Motor::first is not used here because the check evaluation has to follow within the same
        // script.
        script.call(KVN_EVAL_INITIALISING, [&] { motor.calc(KVN_EVAL_INITIALISING); });
        EXPECT_NEAR(motor.current, power / c.divisorDecided, 1e-9 * std::fabs(power) * 1e3);
        const int region = motor.is[14];
        motor.potential1 = c.later;
        script.call(KVN_EVAL_CHECK, [&] { motor.calc(KVN_EVAL_CHECK); });
        // A check evaluation may report that the voltage has left its region but must not switch
        // it; the current still follows the held one.
        EXPECT_EQ(motor.is[14], region);
        EXPECT_NEAR(motor.current, power / c.divisorLater, 1e-9 * std::fabs(power) * 1e3);
        EXPECT_EQ(script.lastFlag(), c.raised ? KVN_DISCON : KVN_EVAL_CHECK);
        runatend(0);
    }
}

TEST_F(Drvelmt0a, AColumnEvaluationKeepsTheRegionAndGivesTheSpeedBackInRevPerMinute) {
    Motor motor;
    motor.check();
    motor.speed = 60.0;
    motor.potential1 = 0.0005;
    motor.first();
    EXPECT_EQ(motor.is[14], 2);
    motor.potential1 = 300.0;
    motor.calc(KVN_EVAL_NORMAL);
    // 300 V lies far outside the small region, yet a normal evaluation must not decide anew.
    EXPECT_EQ(motor.is[14], 2);
    EXPECT_EQ(motor.speed, 60.0);
}

TEST(Drvelmt0aCheck, ParameterAndTableFaultsAreReported) {
    kvntest::TempFolder folder;
    kvntest::InFolder here(folder.path());
    const std::string negative = "\nA negative value of maximum torque has been detected during "
                                 "the datafile reading. All values must be positive.\n";
    const std::string positive = "\nA positive value of minimum torque has been detected during "
                                 "the datafile reading. All values must be negative.\n";
    const std::string tau = "\ntime constant must be > 0";
    struct Case {
        const char* what;
        double timeConstant;
        int type, handling, mode;
        const char* maximum;
        const char* minimum;
        // Every fault found is listed, one message per offending table value: -1 and -5 give the
        // maximum-torque message twice. The options row expects all three of its messages from one
        // check.
        std::string messages;
    } cases[] = {
        {"good tables", 0.05, 1, 2, 1, kMaximum, kMinimum, ""},
        {"good rule without tables", 0.05, 2, 1, 3, nullptr, nullptr, ""},
        {"zero time constant", 0.0, 2, 1, 1, nullptr, nullptr, tau},
        {"time constant not a number", std::nan(""), 2, 1, 1, nullptr, nullptr, tau},
        {"options", 0.05, 3, 0, 4, nullptr, nullptr,
         "\ndata type for electric motor modeling must be in range [1..2].\n"
         "\ndiscontinuity handling must be in range [1..2].\n"
         "\ndata out of range mode must be in range [1..3].\n"},
        {"negative maximum torques", 0.05, 1, 1, 2,
         "# Table format: 2D\n2 2\n0 400\n0 8000\n100 -1 20 -5\n", kMinimum, negative + negative},
        {"positive minimum torque", 0.05, 1, 1, 2, kMaximum,
         "# Table format: 2D\n2 2\n0 400\n0 8000\n-80 -120 2 -80\n", positive},
        {"missing table", 0.05, 1, 1, 2, nullptr, kMinimum, "Impossible to open file maximum."},
    };
    for (const Case& c : cases) {
        // Files of the previous row are removed first, so a null table really is absent: harmless
        // under the rule, an error with data type 1.
        for (const char* name : {"maximum", "minimum"})
            std::filesystem::remove(folder.path() / name);
        if (c.maximum) folder.write("maximum", c.maximum);
        if (c.minimum) folder.write("minimum", c.minimum);
        folder.write("lost", kLost);
        // A failed check ends its process, so each row runs in a child and is judged by its
        // outcome.
        auto result = kvntest::runInChild([&] {
            Motor motor;
            motor.rp[0] = c.timeConstant;
            motor.ip[0] = c.type;
            motor.ip[1] = c.handling;
            motor.ip[2] = c.mode;
            motor.check();
        });
        kvntest::expectCheckOutcome(result, c.messages, "DRVELMT0A", 1, c.what);
    }
}

TEST(Drvelmt0aCheck, RuleValuesOutOfRangeEndTheRunAtOnce) {
    struct Case {
        // Position in rp of the one value put out of range; the others keep their valid defaults.
        int index;
        double value;
        const char* message;
    } cases[] = {
        {1, -1.0, "\nmaximum power value unsuitable.\n"},
        {2, 2e6, "\nmaximum torque value unsuitable.\n"},
        {3, 1.1, "\nmean efficiency value unsuitable.\n"},
        {4, std::nan(""), "\nmaximum rotary velocity value unsuitable.\n"},
    };
    for (const Case& c : cases) {
        auto result = kvntest::runInChild([&] {
            Motor motor;
            motor.ip[0] = 2;
            motor.ip[1] = 7; // not reported: the range tests come after
            motor.rp[c.index] = c.value;
            motor.check();
        });
        EXPECT_EQ(result.exitCode, 1) << c.message;
        EXPECT_NE(result.err.find(std::string("\nSubmodel DRVELMT0A instance 1\n") + c.message),
                  std::string::npos)
            << result.err;
        // The message for the bad discontinuity handling contains the word "range" and none of the
        // four expected ones does, so its absence shows that the run ended before the option
        // tests.
        EXPECT_EQ(result.err.find("range"), std::string::npos) << result.err;
    }
}

} // namespace
