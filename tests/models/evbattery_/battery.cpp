// DRVBAT01C: the terminal voltage from the open-circuit voltage and the internal resistance,
// the state of charge and the charge as integrals of the current, the limits at full and
// empty with the warning of an empty pack, the tables' ends and the check's messages.
#include "checkfailure.h"
#include "componentbench.h"
#include "drvbat01c.h"
#include "endofrun.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"
#include "phasescript.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// The cell's tables are linear in the depth of discharge d (percent) between 10 and 90 and
// hold their end values outside.
double cellVoltage(double d) {
    d = std::min(std::max(d, 10.0), 90.0);
    return 4.1 - 0.008 * d;
}
double cellResistance(double d) {
    d = std::min(std::max(d, 10.0), 90.0);
    return 0.002 + 0.00005 * d;
}
const char* const kVoltage = "# Table format: 1D\n10 4.02\n90 3.38\n";
const char* const kResistance = "# Table format: 1D\n10 0.0025\n90 0.0065\n";

struct Battery {
    Battery() {
        tp[0] = texts[0].data();
        tp[1] = texts[1].data();
    }
    void check() { drvbat01c_check(&instance, rp, ip, tp, rs, is, &negative, &y[0], &y[1], &y[2]); }
    // y: terminal voltage, state of charge, charge
    void evaluate(double* state, double* dy, int flag) {
        open = drvbat01c_outputs(&instance, &state[1], rp, ip, tp, rs, is, &flag);
        drvbat01c_calc(&instance, &state[0], &dy[0], &current, &open, &state[1], &dy[1], &depth,
                       &state[2], &dy[2], rp, ip, tp, rs, is, &flag);
    }

    int instance = 1;
    double rp[2] = {60.0, 0.5}; // capacity (A.h), voltage time constant (s)
    int ip[4] = {96, 3, 1, 1};  // cells in series, banks in parallel, banks in series, handling
    std::string texts[2] = {"voltage", "resistance"};
    char* tp[2] = {};
    double rs[1] = {-1.0};
    int is[5] = {-7, -7, -7, -7, -7};
    double negative = 0.0, current = 0.0, open = 0.0, depth = 0.0;
    double y[3] = {380.0, 80.0, 0.0};
};

class Drvbat01c : public kvntest::RuntimeTest {
  protected:
    void SetUp() override {
        folder_.write("voltage", kVoltage);
        folder_.write("resistance", kResistance);
    }
    kvntest::TempFolder folder_;
    kvntest::InFolder here_{folder_.path()};
};

TEST_F(Drvbat01c, TerminalVoltageTendsToTheOpenCircuitVoltageAcrossTheInternalResistance) {
    struct Case {
        double soc, current;
    } cases[] = {{80.0, -150.0}, {80.0, 90.0}, {35.0, -300.0}, {95.0, 20.0}, {2.0, -10.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soc);
        Battery battery;
        battery.check();
        EXPECT_EQ(battery.rp[0], 60.0 * 3600.0);
        battery.current = c.current;
        double y[3] = {370.0, c.soc, 5.0}, dy[3];
        kvntest::PhaseScript script;
        script.setFirstCall(1);
        script.call(KVN_EVAL_INITIALISING, [&] { battery.evaluate(y, dy, KVN_EVAL_INITIALISING); });
        const double d = 100.0 - c.soc;
        EXPECT_NEAR(battery.open, 96.0 * cellVoltage(d), 1e-10);
        EXPECT_NEAR(battery.rs[0], cellVoltage(d), 1e-12);
        EXPECT_EQ(battery.depth, d);
        // Three banks in parallel share the current.
        const double loaded = 96.0 * (cellVoltage(d) + cellResistance(d) * c.current / 3.0);
        EXPECT_NEAR(dy[0], (loaded - 370.0) / 0.5, 1e-9);
        EXPECT_NEAR(dy[1], c.current / (60.0 * 3600.0) * 100.0, 1e-15);
        EXPECT_NEAR(dy[2], -c.current / 3600.0, 1e-15);
        runatend(0);
    }
}

// Over a constant discharge the state of charge falls by I t / Q, the charge delivered rises
// by I t, the terminal voltage settles at the loaded voltage; the energy the pack gives is
// the integral of its open-circuit voltage times the current less the resistive loss.
TEST_F(Drvbat01c, ChargeAndStateOfChargeIntegrateTheCurrent) {
    Battery battery;
    battery.check();
    battery.current = -120.0;
    kvntest::BenchSettings settings;
    settings.step = 0.05;
    double energy = 0.0, previous = 0.0, power = 0.0;
    kvntest::ComponentBench bench(
        {380.0, 80.0, 0.0},
        [&](double, double* y, double* dy, int* flag) { battery.evaluate(y, dy, *flag); },
        settings);
    bench.onOutput([&](double t, const double* y) {
        const double now = -battery.current * y[0];
        energy += 0.5 * (now + power) * (t - previous);
        power = now;
        previous = t;
    });
    bench.start();
    ASSERT_TRUE(bench.run(600.0));
    const double soc = 80.0 - 120.0 * 600.0 / (60.0 * 3600.0) * 100.0;
    EXPECT_NEAR(bench.y()[1], soc, 1e-9);
    EXPECT_NEAR(bench.y()[2], 120.0 * 600.0 / 3600.0, 1e-9);
    const double d = 100.0 - soc;
    EXPECT_NEAR(bench.y()[0], 96.0 * (cellVoltage(d) - cellResistance(d) * 40.0), 0.05);
    // The open-circuit voltage is linear in time over the run (d from 20 to 53.3).
    const double charge = 120.0 * 600.0;
    const double meanOpen = 96.0 * 0.5 * (cellVoltage(20.0) + cellVoltage(d));
    const double meanResistance = 96.0 * 0.5 * (cellResistance(20.0) + cellResistance(d)) / 3.0;
    const double expected = meanOpen * charge - meanResistance * 120.0 * charge;
    EXPECT_NEAR(energy, expected, 1e-3 * expected);
}

TEST_F(Drvbat01c, AFullBatteryStaysFullUntilTheCurrentReverses) {
    Battery battery;
    battery.rp[0] = 1.0;
    battery.check();
    battery.current = 50.0;
    kvntest::BenchSettings settings;
    settings.step = 0.1;
    double highest = 0.0;
    kvntest::ComponentBench bench(
        {380.0, 99.0, 0.0},
        [&](double t, double* y, double* dy, int* flag) {
            battery.current = t < 200.0 ? 50.0 : -50.0;
            battery.evaluate(y, dy, *flag);
        },
        settings);
    bench.onOutput([&](double, const double* y) { highest = std::max(highest, y[1]); });
    bench.start();
    // 1 % of 3600 A.s at 50 A takes 0.72 s.
    ASSERT_TRUE(bench.run(150.0));
    EXPECT_EQ(bench.y()[1], 100.0);
    EXPECT_EQ(bench.dy()[1], 0.0);
    EXPECT_EQ(battery.is[2], 1);
    ASSERT_TRUE(bench.run(210.0));
    EXPECT_LE(highest, 100.0 + 1e-9);
    EXPECT_NEAR(bench.y()[1], 100.0 - 50.0 * 10.0 / 3600.0 * 100.0, 1e-3);
    EXPECT_EQ(battery.is[2], 0);
    EXPECT_GE(bench.count(KVN_DISCON), 2);
}

TEST_F(Drvbat01c, AnEmptyBatteryGivesNoMoreCharge) {
    Battery battery;
    battery.rp[0] = 1.0;
    battery.check();
    battery.current = -36.0;
    kvntest::ComponentBench bench({380.0, 0.5, 0.0}, [&](double, double* y, double* dy, int* flag) {
        battery.evaluate(y, dy, *flag);
    });
    bench.start();
    ASSERT_TRUE(bench.run(2.0));
    EXPECT_EQ(bench.y()[1], 0.0);
    EXPECT_EQ(bench.dy()[1], 0.0);
    EXPECT_EQ(battery.is[2], 2);
    // The charge counter goes on counting what is drawn.
    EXPECT_NEAR(bench.y()[2], 36.0 * 2.0 / 3600.0, 1e-12);
}

// An empty pack goes on delivering current, its state of charge held at 0, at the cell's
// voltage and resistance of 100 % depth of discharge (the tables' ends). The first time the
// run finds it empty it says so, with the time; found empty again after a charge, it says
// nothing more. A pack that fills says nothing.
TEST_F(Drvbat01c, AnEmptyPackIsWarnedOfOnceWithTheTime) {
    const auto warning = [](const std::string& time) {
        return "\nWarning in DRVBAT01C instance 1 for the first time at " + time +
               ":\nThe battery is empty: the state of charge is held at 0 while it goes on "
               "delivering current, at the open circuit voltage and resistance of 100 % depth of "
               "discharge.\nSo as not to slow down the simulation, this warning will be issued "
               "only once.\n";
    };
    struct Case {
        const char* what;
        double soc;
        double sense; // -1 the pack discharges, then charges from 2 s to 3 s, then discharges
        std::string err;
    } cases[] = {
        // 0.5 % of 1 A.h at 36 A takes 0.5 s.
        {"emptied", 0.5, -1.0, warning("0.500000")},
        {"empty from the start", 0.0, -1.0, warning("0.000000")},
        {"filled", 99.5, 1.0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvntest::MessageCapture capture;
        Battery battery;
        battery.rp[0] = 1.0;
        battery.check();
        kvntest::ComponentBench bench(
            {320.0, c.soc, 0.0}, [&](double t, double* y, double* dy, int* flag) {
                battery.current = c.sense * (t >= 2.0 && t < 3.0 ? -36.0 : 36.0);
                battery.evaluate(y, dy, *flag);
            });
        bench.start();
        ASSERT_TRUE(bench.run(2.5));
        EXPECT_EQ(battery.is[2], 0) << "the charge took the pack off its limit";
        ASSERT_TRUE(bench.run(6.0));
        EXPECT_EQ(capture.err(), c.err);
        if (c.sense > 0.0) continue;
        EXPECT_EQ(battery.is[2], 2);
        EXPECT_EQ(bench.y()[1], 0.0);
        EXPECT_EQ(bench.dy()[1], 0.0);
        // 36 A out for 5 s and in for 1 s; the bench's steps of 1 ms do not land on the two
        // changes of current.
        EXPECT_NEAR(bench.y()[2], 36.0 * 4.0 / 3600.0, 2.0 * 72.0 * 1e-3 / 3600.0);
        // Six time constants after the last change of current the terminal voltage lies within
        // 0.04 V of the loaded voltage at the tables' ends (a step of 15 V).
        EXPECT_NEAR(bench.y()[0], 96.0 * (cellVoltage(100.0) - cellResistance(100.0) * 12.0), 0.05);
    }
}

TEST_F(Drvbat01c, ChargeIsCountedInAmpereHours) {
    Battery battery;
    battery.check();
    battery.current = 3600.0;
    kvntest::ComponentBench bench(
        {380.0, 50.0, 10.0},
        [&](double, double* y, double* dy, int* flag) { battery.evaluate(y, dy, *flag); });
    bench.start();
    ASSERT_TRUE(bench.run(1.0));
    // 3600 A into the battery for one second return 1 A.h of what it had delivered.
    EXPECT_NEAR(bench.y()[2], 9.0, 1e-12);
}

TEST(Drvbat01cCheck, TableAndParameterFaultsAreReported) {
    kvntest::TempFolder folder;
    kvntest::InFolder here(folder.path());
    const std::string zeroVoltage =
        "\nA negative (or zero) value of open circuit voltage has been detected during the "
        "datafile reading. Check the point n\u00b03 in the voltage file.\n";
    const std::string negativeResistance =
        "\nA negative (or zero) value of resistance has been detected during the datafile "
        "reading. Check the point n\u00b01 in the resistance file.\n";
    struct Case {
        const char* what;
        const char* voltage;
        const char* resistance;
        int cells, parallel, series, handling;
        std::string messages;
    } cases[] = {
        {"good", kVoltage, kResistance, 96, 3, 1, 2, ""},
        {"zero voltage at point 3", "# Table format: 1D\n0 4\n10 3.9\n50 0\n90 3.4\n", kResistance,
         96, 3, 1, 1, zeroVoltage},
        {"negative resistance", kVoltage, "# Table format: 1D\n10 -0.001\n90 0.006\n", 96, 3, 1, 1,
         negativeResistance},
        {"options", kVoltage, kResistance, 0, 1000001, -1, 3,
         "\nnumber of cells in series per battery bank must be in range [1..1000000].\n"
         "\nnumber of battery banks in parallel must be in range [1..1000000].\n"
         "\nnumber of battery banks in series must be in range [1..1000000].\n"
         "\ndiscontinuity handling must be in range [1..2].\n"},
    };
    for (const Case& c : cases) {
        folder.write("voltage", c.voltage);
        folder.write("resistance", c.resistance);
        auto result = kvntest::runInChild([&] {
            Battery battery;
            battery.ip[0] = c.cells;
            battery.ip[1] = c.parallel;
            battery.ip[2] = c.series;
            battery.ip[3] = c.handling;
            battery.check();
        });
        kvntest::expectCheckOutcome(result, c.messages, "DRVBAT01C", 1, c.what);
    }
}

// The state of charge starts within the pack's range, both ends included; a start outside it,
// or one that is not a number, is a fault of the check, named with its value and reported
// with the check's other faults.
TEST(Drvbat01cCheck, TheInitialStateOfChargeLiesFromEmptyToFull) {
    kvntest::TempFolder folder;
    kvntest::InFolder here(folder.path());
    folder.write("voltage", kVoltage);
    folder.write("resistance", kResistance);
    const auto outside = [](const char* value) {
        return std::string("\nThe initial value of the state of charge must be in range [0, "
                           "100]: it is ") +
               value + ".\n";
    };
    struct Case {
        double soc;
        int handling;
        std::string messages;
    } cases[] = {
        {0.0, 1, ""},
        {100.0, 1, ""},
        {-0.0, 1, ""},
        {4.9e-324, 1, ""},
        {std::nextafter(100.0, 0.0), 1, ""},
        {150.0, 1, outside("150")},
        {-5.0, 1, outside("-5")},
        {std::nan(""), 1, outside("nan")},
        {std::nextafter(100.0, 200.0), 1, outside("100.00000000000001")},
        {-4.9e-324, 1, outside("-5e-324")},
        {HUGE_VAL, 1, outside("inf")},
        {-HUGE_VAL, 1, outside("-inf")},
        {100.5, 3, outside("100.5") + "\ndiscontinuity handling must be in range [1..2].\n"},
    };
    for (const Case& c : cases) {
        auto result = kvntest::runInChild([&] {
            Battery battery;
            battery.y[1] = c.soc;
            battery.ip[3] = c.handling;
            battery.check();
        });
        kvntest::expectCheckOutcome(result, c.messages, "DRVBAT01C", 1,
                                    "state of charge " + std::to_string(c.soc));
    }
}

TEST(Drvbat01cCheck, ValuesOutOfRangeEndTheRunAtOnce) {
    kvntest::TempFolder folder;
    kvntest::InFolder here(folder.path());
    folder.write("voltage", kVoltage);
    folder.write("resistance", kResistance);
    struct Case {
        double voltage, capacity, timeConstant;
        const char* message;
    } cases[] = {
        {-1.0, 60.0, 0.5,
         "\nThe initial value of the battery terminal voltage (+) must be positive.\n"},
        {380.0, 0.0, 0.5, "\nThe rated capacity value must be positive.\n"},
        {380.0, -5.0, 0.5, "\nThe rated capacity value must be positive.\n"},
        {380.0, 60.0, 0.0, "\nThe voltage time constant value must be positive.\n"},
        {380.0, 60.0, std::nan(""), "\nThe voltage time constant value must be positive.\n"},
    };
    for (const Case& c : cases) {
        auto result = kvntest::runInChild([&] {
            Battery battery;
            battery.y[0] = c.voltage;
            battery.rp[0] = c.capacity;
            battery.rp[1] = c.timeConstant;
            battery.check();
        });
        EXPECT_EQ(result.exitCode, 1) << c.message;
        EXPECT_NE(result.err.find(std::string("\nSubmodel DRVBAT01C instance 1\n") + c.message),
                  std::string::npos)
            << result.err;
    }
}

TEST(Drvbat01cCollapse, ACollapsedTerminalVoltageEndsTheRun) {
    kvntest::TempFolder folder;
    kvntest::InFolder here(folder.path());
    folder.write("voltage", kVoltage);
    folder.write("resistance", kResistance);
    auto result = kvntest::runInChild([] {
        Battery battery;
        battery.check();
        double y[3] = {0.0, 50.0, 0.0}, dy[3];
        kvntest::PhaseScript script;
        script.call(KVN_EVAL_INITIALISING, [&] { battery.evaluate(y, dy, KVN_EVAL_INITIALISING); });
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, kvntest::endedAbnormally(
                              "\nThe battery voltage is null.\n"
                              "\nThe battery is not able to supply the requested current.\n"
                              "\nCheck the battery parameters and the current request to solve "
                              "the problem.\n"
                              "\nFatal error in DRVBAT01C instance 1.\n"
                              "\nTerminating the program.\n"));
}

} // namespace
