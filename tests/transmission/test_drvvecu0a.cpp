// DRVVECU0A: the regimes of the engine control unit, their switching conditions, the idle
// speed held by its proportional law against a load step, and its fatal paths.
#include "checkfailure.h"
#include "componentbench.h"
#include "drvvecu0a.h"
#include "endofrun.h"
#include "globalvariables.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

// Modes by mean effective pressure (x) and engine speed (curve): mode 1 below 10 bar, 2 above,
// falling to 0 toward -20 bar.
const char* kModeMap = "# Table format: T1D\n"
                       "0 5\n-20 0\n-10 1\n9.9 1\n10.1 2\n40 2\n"
                       "8000 5\n-20 0\n-10 1\n9.9 1\n10.1 2\n40 2\n";

// At a water temperature of 50: idle 800 rev/min, resume 1250, overheating 0.5.
struct Unit {
    explicit Unit(const kvntest::TempFolder& folder, std::string idle = "900 - 2*Twater",
                  std::string heat = "0.01*Twater", std::string resume = "1300 - Twater") {
        map = folder.write("modes.data", kModeMap).string();
        texts = {map, idle, heat, resume};
        for (int k = 0; k < 4; ++k) tp[k] = texts[k].data();
        const double ambient = 20.0;
        setAmbientTemperature(&ambient);
    }

    void check() { drvvecu0a_check(&instance, rp, ip, tp, rs, is); }

    void at(double demandIn, double speedIn) {
        driverDemand = demandIn;
        speed = speedIn;
        calc();
    }

    void calc() {
        drvvecu0a_calc(&instance, &loadDemand, &mode, &overheating, &idleSpeed, &bmep, &speed,
                       &driverDemand, &water, &regime, &resumeSpeed, rp, ip, tp, rs, is, &flag,
                       &time);
    }

    int instance = 1;
    double rp[4] = {5.0, 6000.0, 0.05, 0.1};
    int ip[3] = {1, 1, 1};
    std::string map;
    std::vector<std::string> texts;
    char* tp[4];
    double rs[2] = {0.0, 0.0};
    int is[9] = {};
    int flag = 0;
    double time = 0.0;
    double loadDemand = 0, mode = 0, overheating = 0, idleSpeed = 0, bmep = 5.0, speed = 0;
    double driverDemand = 0, water = 50.0, regime = 9, resumeSpeed = 0;
};

class Drvvecu0a : public kvntest::RuntimeTest {
  protected:
    // A dynamic run, so that the unit can tell output evaluations.
    void SetUp() override { setruntype(8); }
    kvntest::TempFolder folder;
};

TEST_F(Drvvecu0a, EachRegimeIsReachedWithItsLoadDemand) {
    const double idle = 800.0, resume = 1250.0;
    struct Case {
        double demand, speed;
        int previous, regime;
        double load;
    } cases[] = {
        {0.5, 2000.0, -1, 0, 0.5},
        // Below idle the low-speed load control adds gain3 % per unit of speed.
        {0.5, 600.0, -1, 0, 0.5 + 0.1 / 100.0 * 200.0},
        // Above the maximum speed the demand falls by gain2 % per unit of overspeed.
        {0.5, 6500.0, -1, 0, 0.5 - 0.05 / 100.0 * 500.0},
        // 0.001 is not yet a driver demand.
        {0.001, 2000.0, 0, 1, -0.1},
        {0.0, 1000.0, 1, 2, -0.1 * (1000.0 - idle) / (resume - idle)},
        {0.0, resume, 1, 2, -0.1},
        // Inside the band around idle a resuming unit keeps resuming, an idling one idles.
        {0.0, 802.0, 2, 2, -0.1 * 2.0 / 450.0},
        {0.0, 802.0, -1, -1, -5.0 / 100.0 * 2.0},
        {0.0, 700.0, 2, -1, 5.0 / 100.0 * 100.0},
        {-0.3, 795.0, 0, -1, 5.0 / 100.0 * 5.0},
    };
    for (const auto& c : cases) {
        Unit unit(folder);
        unit.check();
        EXPECT_EQ(unit.rs[1], 20.0) << "the ambient temperature";
        unit.is[8] = c.previous;
        kvntest::PhaseScript script;
        script.call(KVN_EVAL_INITIALISING, [&] { unit.at(c.demand, c.speed); });
        EXPECT_EQ(unit.regime, c.regime) << c.demand << " " << c.speed;
        EXPECT_NEAR(unit.loadDemand, c.load, 1e-12) << c.demand << " " << c.speed;
        EXPECT_EQ(unit.idleSpeed, idle);
        EXPECT_EQ(unit.resumeSpeed, resume);
        EXPECT_EQ(unit.overheating, 0.5);
        EXPECT_EQ(unit.driverDemand, std::max(c.demand, 0.0));
        EXPECT_EQ(unit.mode, 1.0);
    }
}

TEST_F(Drvvecu0a, TheLowSpeedLoadControlCanBeSwitchedOff) {
    Unit unit(folder);
    unit.ip[2] = 2;
    unit.check();
    kvntest::PhaseScript script;
    script.call(KVN_EVAL_INITIALISING, [&] { unit.at(0.5, 600.0); });
    EXPECT_EQ(unit.loadDemand, 0.5);
}

TEST_F(Drvvecu0a, TheModeComesFromTheMapRoundedToAWholeNumber) {
    Unit unit(folder);
    unit.check();
    kvntest::PhaseScript script;
    for (auto [bmep, mode] : {std::pair{5.0, 1.0}, {20.0, 2.0}, {10.0, 2.0}, {9.95, 1.0}}) {
        unit.bmep = bmep;
        script.call(KVN_EVAL_INITIALISING, [&] { unit.at(0.4, 3000.0); });
        EXPECT_EQ(unit.mode, mode) << bmep;
    }
}

// With discontinuity handling 2 the mode map is watched: as the engine's MEP ramps through the
// map's points at 9.9 and 10.1 bar, between which mode 1 gives way to mode 2, the run stops
// exactly where the MEP reaches each point; with 1 the map is not watched and the run goes
// through them. The MEP is 5 + 10 t bar.
TEST_F(Drvvecu0a, TheWatchedModeMapStopsTheRunAtItsPoints) {
    for (int handling : {1, 2}) {
        SCOPED_TRACE(handling);
        Unit unit(folder);
        unit.ip[1] = handling;
        unit.check();
        kvntest::BenchSettings settings;
        settings.step = 1e-3;
        kvntest::ComponentBench bench(
            {0.0},
            [&](double, double* y, double* dy, int* flag) {
                dy[0] = 1.0;
                unit.bmep = 5.0 + 10.0 * y[0];
                unit.flag = *flag;
                unit.at(0.4, 3000.0);
            },
            settings);
        bench.start();
        EXPECT_EQ(unit.mode, 1.0);
        ASSERT_TRUE(bench.run(1.0));
        EXPECT_EQ(unit.mode, 2.0);
        if (handling == 1) {
            EXPECT_TRUE(bench.events().empty());
            continue;
        }
        ASSERT_EQ(bench.events().size(), 2u);
        EXPECT_NEAR(bench.events()[0].time, 0.49, 1e-9);
        EXPECT_NEAR(bench.events()[1].time, 0.51, 1e-9);
    }
}

// Outside initialising evaluations the regime is held and the crossing of its own boundary
// is reported.
TEST_F(Drvvecu0a, AHeldRegimeReportsTheCrossingOfItsBoundary) {
    struct Case {
        int regime;
        double demand, speed;
        bool crossed;
    } cases[] = {
        {0, 0.3, 2000.0, false}, {0, 0.001, 2000.0, true}, {1, 0.0, 1300.0, false},
        {1, 0.0, 1250.0, true},  {1, 0.2, 1300.0, true},   {2, 0.0, 1000.0, false},
        {2, 0.0, 795.0, true},   {2, 0.0, 1260.0, true},   {2, 0.01, 1000.0, true},
        {-1, 0.0, 803.9, false}, {-1, 0.0, 804.0, true},   {-1, 0.5, 700.0, true},
    };
    for (const auto& c : cases) {
        Unit unit(folder);
        unit.check();
        unit.is[8] = c.regime;
        unit.flag = KVN_EVAL_CHECK;
        kvntest::PhaseScript script;
        script.call(KVN_EVAL_CHECK, [&] { unit.at(c.demand, c.speed); });
        EXPECT_EQ(unit.regime, c.regime);
        EXPECT_EQ(script.lastFlag(), c.crossed ? KVN_DISCON : KVN_EVAL_CHECK)
            << c.regime << " " << c.demand << " " << c.speed;
    }
}

// An engine of inertia J whose torque is K times the demand, idling under a load torque:
// J dw/dt = K d - T with d = -g / 100 (N - N_idle). The speed settles exponentially to
// N_idle - 100 T / (K g) with the time constant J / (K g / 100) in rad/s terms.
TEST_F(Drvvecu0a, IdleSpeedIsHeldAgainstALoadStep) {
    Unit unit(folder);
    unit.check();
    const double inertia = 0.2, gain = 20.0, step = 2.0, kRpm = 0.10471975511966;
    const double k = gain * unit.rp[0] / 100.0; // torque per rev/min of speed error
    const double droop = step / k;              // rev/min
    const double tau = inertia * kRpm / k;
    double load = 0.0;
    kvntest::BenchSettings settings;
    settings.step = 1e-4;
    kvntest::ComponentBench bench(
        {800.0},
        [&](double, double* y, double* dy, int*) {
            unit.driverDemand = 0.0;
            unit.speed = y[0];
            unit.calc();
            dy[0] = (gain * unit.loadDemand - load) / inertia / kRpm;
        },
        settings);
    double worst = 0.0;
    bench.onOutput([&](double t, const double* y) {
        const double expected =
            t < 0.5 ? 800.0 : 800.0 - droop * (1.0 - std::exp(-(t - 0.5) / tau));
        worst = std::max(worst, std::fabs(y[0] - expected));
        EXPECT_EQ(unit.regime, -1.0) << t;
    });
    bench.start();
    ASSERT_TRUE(bench.run(0.5));
    // The load steps on at a restart, as at a time event.
    load = step;
    bench.evaluate(KVN_EVAL_INITIALISING);
    ASSERT_TRUE(bench.run(0.5 + 10.0 * tau));
    EXPECT_LT(droop, 4.0) << "the speed stays in the idle band";
    EXPECT_LT(worst, 1e-6);
    EXPECT_NEAR(bench.y()[0], 800.0 - droop, 1e-3);
}

TEST_F(Drvvecu0a, ANegativeSpeedCountsAsZeroOutsideOutputs) {
    Unit unit(folder);
    unit.check();
    kvntest::PhaseScript script;
    script.call(KVN_EVAL_INITIALISING, [&] { unit.at(0.0, -50.0); });
    EXPECT_EQ(unit.regime, -1.0);
    EXPECT_NEAR(unit.loadDemand, 5.0 / 100.0 * 800.0, 1e-12);
}

TEST_F(Drvvecu0a, FaultsOfTheCalculationEndTheRun) {
    struct Case {
        const char *idle, *heat, *resume;
        double bmep, speed;
        bool output;
        std::string message;
    } cases[] = {
        {"Twater - 50", "1", "1000", 5.0, 900.0, false,
         "\nDRVVECU0A instance 1 problem in controlled idle speed\n"
         "\nDRVVECU0A instance 1 terminating program\n"},
        {"800", "-0.001*Twater", "1000", 5.0, 900.0, false,
         "\nDRVVECU0A instance 1 problem in combustion overheating coef\n"
         "\nDRVVECU0A instance 1 terminating program\n"},
        {"800", "0", "1.005*800", 5.0, 900.0, false,
         "\nDRVVECU0A instance 1 problem in fuel resume speed ( <= 1.005 * idle speed )\n"
         "\nDRVVECU0A instance 1 terminating program\n"},
        {"800", "0", "1000", 5.0, -1.0, true,
         "\nEngine speed (input at port 3) must be positive.\n"
         "\nFatal error in DRVVECU0A instance 1.\nTerminating the program.\n"},
        {"800", "0", "1000", -30.0, 900.0, false, ""},
    };
    for (const auto& c : cases) {
        auto result = kvntest::runInChild([&] {
            Unit unit(folder, c.idle, c.heat, c.resume);
            // Extrapolated far below the map the mode falls below zero.
            unit.check();
            unit.bmep = c.bmep;
            if (c.output) setmonitorstatus();
            unit.at(0.0, c.speed);
        });
        EXPECT_EQ(result.exitCode, 1) << c.idle;
        std::string message = c.message;
        if (message.empty())
            message = "\nThe combustion mode must be positive. Its value is -1.000000.\n"
                      "\nPlease check the data file " +
                      (folder.path() / "modes.data").string() +
                      " and/or the value of the ''input data out of range'' parameter.\n"
                      "\nFatal error in DRVVECU0A instance 1.\nTerminating the program.\n";
        EXPECT_EQ(result.err, kvntest::endedAbnormally(message)) << c.idle;
    }
}

TEST_F(Drvvecu0a, TheFirstBadRealEndsTheCheckAtOnce) {
    struct Case {
        int index;
        double value;
        const char* text;
    } cases[] = {
        {0, 100.5, "gain for idle speed regulation unsuitable."},
        {2, -1.0, "gain for maximum speed regulation unsuitable."},
        {1, 9.0, "maximum engine speed unsuitable."},
    };
    for (const auto& c : cases) {
        auto result = kvntest::runInChild([&] {
            Unit unit(folder);
            unit.rp[c.index] = c.value;
            unit.ip[0] = 7;
            unit.check();
        });
        EXPECT_EQ(result.exitCode, 1);
        char value[32];
        std::snprintf(value, sizeof value, "%g", c.value);
        EXPECT_EQ(result.err, kvntest::endedAbnormally(
                                  std::string("\nSubmodel DRVVECU0A instance 1\n\n") + c.text +
                                  "\n\nValue is " + value + "\n\nTerminating program\n\n"));
    }
}

// The spline, the expression and the options each report their fault before the one fatal line.
TEST_F(Drvvecu0a, OptionAndExpressionFaultsAreCollected) {
    auto result = kvntest::runInChild([&] {
        Unit unit(folder, "900 + *");
        unit.ip[0] = 0;
        unit.ip[1] = 3;
        unit.ip[2] = 0;
        unit.check();
    });
    EXPECT_EQ(result.exitCode, 1);
    const std::string tail =
        kvntest::checkFailure("Invalid expression 900 + *\n"
                              "\ninput data out of range must be in range [1..3].\n"
                              "\ndiscontinuity handling must be in range [1..2].\n"
                              "\nload control for low engine speed must be in range [1..2].\n",
                              "DRVVECU0A", 1);
    ASSERT_GE(result.err.size(), tail.size());
    EXPECT_EQ(result.err.substr(result.err.size() - tail.size()), tail) << result.err;
    EXPECT_NE(result.err.find("out of range indicator must be 1, 2 or 3"), std::string::npos);
}

TEST_F(Drvvecu0a, AMissingModeMapIsFatal) {
    auto result = kvntest::runInChild([&] {
        Unit unit(folder);
        unit.texts[0] = (folder.path() / "absent.data").string();
        unit.tp[0] = unit.texts[0].data();
        unit.check();
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("absent.data"), std::string::npos) << result.err;
    const std::string tail = "\nFatal error in DRVVECU0A instance 1.\nTerminating the program.\n";
    EXPECT_NE(result.err.find(tail), std::string::npos) << result.err;
}

} // namespace
