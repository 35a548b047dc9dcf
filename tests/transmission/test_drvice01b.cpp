// DRVICE01B: torque, fuel and emissions equal their maps at map points, the fuel mass is the
// integral of the flow, the lag options follow their closed forms, the cold, idle, fuel-cut
// and stopped regimes, the idle points added to specific maps, the example map directories,
// and the check's failure paths.
#include "checkfailure.h"
#include "componentbench.h"
#include "drvice01b.h"
#include "endofrun.h"
#include "globalvariables.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A 2.0 l engine whose maps are planes, so that linear interpolation (and extrapolation) is
// exact: maximum torque 100 + N / 100 N m, zero-load torque -20 - N / 300, friction MEP
// 1 + N / 6000 bar hot (90 deg C) and one more bar cold (20 deg C).
// Consumption 1000 + 500 x + 0.5 N g/h (x the MEP in bar), CO 10 + x, HC 5, NOx 1 + 2 x,
// soot 0.1 g/h; exhaust 300 + 20 x deg C, wall-heat fraction 0.3, equivalence ratio
// 0.5 + 0.02 x.
void writeMaps(const kvntest::TempFolder& folder, const std::string& dir) {
    std::filesystem::create_directories(folder.path() / dir);
    auto plane = [&](const std::string& name, std::function<double(double, double)> f,
                     std::vector<double> xs, std::vector<double> zs) {
        std::string text = "# Table format: T1D\n";
        for (double z : zs) {
            text += std::to_string(z) + " " + std::to_string(xs.size()) + "\n";
            for (double x : xs) {
                char line[64];
                std::snprintf(line, sizeof line, "%.17g %.17g\n", x, f(x, z));
                text += line;
            }
        }
        folder.write(dir + "/" + name, text);
    };
    const std::vector<double> speeds = {0.0, 6000.0}, x = {-10.0, 30.0};
    plane("torque.data",
          [](double n, double z) { return z == 100.0 ? 100.0 + n / 100.0 : -20.0 - n / 300.0; },
          speeds, {0.0, 100.0});
    plane("FMEP.data", [](double n, double z) { return 1.0 + n / 6000.0 + (90.0 - z) / 70.0; },
          speeds, {20.0, 90.0});
    plane(
        "Texhaust_1.data", [](double x, double) { return 300.0 + 20.0 * x; }, x, speeds);
    plane(
        "heatwall_1.data", [](double, double) { return 0.3; }, x, speeds);
    plane(
        "eq_ratio_1.data", [](double x, double) { return 0.5 + 0.02 * x; }, x, speeds);
    plane(
        "conshot_1.data", [](double x, double n) { return 1000.0 + 500.0 * x + 0.5 * n; }, x,
        speeds);
    plane(
        "COhot_1.data", [](double x, double) { return 10.0 + x; }, x, speeds);
    plane(
        "HChot_1.data", [](double, double) { return 5.0; }, x, speeds);
    plane(
        "NOxhot_1.data", [](double x, double) { return 1.0 + 2.0 * x; }, x, speeds);
    plane(
        "parthot_1.data", [](double, double) { return 0.1; }, x, speeds);
    folder.write(dir + "/LagEngSpeed.data", "# Table format: 1D\n0 0.4\n6000 0.1\n");
    folder.write(dir + "/BMEPAtmomax.data", "# Table format: 1D\n0 5\n6000 5\n");
}

double consumption(double x, double n) {
    return (1000.0 + 500.0 * x + 0.5 * n) / 3.6;
}

// The five fuel and emission maps of mode 1 as specific maps: on each curve (engine speed)
// the same points (MEP in bar, value per unit of work).
void writeSpecificMaps(const kvntest::TempFolder& folder, const std::vector<double>& curves,
                       const std::vector<std::pair<double, double>>& points) {
    std::string text = "# Table format: T1D\n";
    for (double z : curves) {
        text += std::to_string(z) + " " + std::to_string(points.size()) + "\n";
        for (auto [x, value] : points)
            text += std::to_string(x) + " " + std::to_string(value) + "\n";
    }
    for (const char* base : {"conshot", "COhot", "HChot", "NOxhot", "parthot"})
        folder.write("engine/" + std::string(base) + "_1.data", text);
}

struct Engine {
    explicit Engine(std::string dir) : directory(std::move(dir)) {
        std::fill(std::begin(rp), std::end(rp), 0.0);
        rp[0] = 2.0;
        rp[1] = 42600.0;
        rp[2] = 14.6;
        rp[3] = 90.0;
        rp[4] = 20.0;
        rp[5] = 80.0;
        rp[6] = 800.0;
        rp[57] = 20000.0;
        rp[58] = 350.0;
        const double cold[6] = {1.5, 1.2, 2.0, 3.0, 1.1, 4.0};
        std::copy(cold, cold + 6, rp + 59);
        rp[65] = 0.2;
        rp[66] = 0.1;
        rp[67] = 0.3;
        tp[0] = directory.data();
        const double rho = 1.205;
        setAirDensity(&rho);
    }

    void check() { drvice01b_check(&instance, rp, ip, tp, rs, is, &bmepState, &cold, &fuel); }

    void calc(double* y, double* dy) {
        drvice01b_calc(&instance, &torque, &portSpeed, &gas, &exhaust, &co, &hc, &nox, &soot, &phi,
                       &y[0], &dy[0], &y[1], &dy[1], &demand, &modeCommand, &wallFactor,
                       &idleCommand, &wallHeat, &unused, &engineTemperature, &frictionPower,
                       &secondTemperature, &speed, &mode, &load, &fuelFlow, &y[2], &dy[2], &power,
                       &lambda, &bmepOut, &efficiency, &imep, &fmep, &lagTime, rp, ip, tp, rs, is,
                       &flag, &time);
    }

    // A first evaluation at flag 0: the lag state starts at its target.
    void first(double rpm) {
        portSpeed = -rpm;
        kvntest::PhaseScript script;
        script.setFirstCall(1);
        script.call(KVN_EVAL_INITIALISING, [&] { calc(y, dy); });
    }

    // A later evaluation at flag 0 with the lagged MEP (state 1) set to the given value.
    void deciding(double lagged) {
        y[0] = lagged;
        kvntest::PhaseScript script;
        script.call(KVN_EVAL_INITIALISING, [&] { calc(y, dy); });
    }

    double kt() const { return 2.0 / 4.0 / kPi * 100.0; }

    int instance = 1;
    std::string directory;
    double rp[68];
    int ip[8] = {1, 1, 2, 1, 1, 1, 1, 1};
    char* tp[1];
    double rs[5] = {};
    int is[155] = {};
    int flag = 0;
    double time = 0.0;
    double bmepState = 0, cold = 0, fuel = 0;
    double y[3] = {0, 0, 0}, dy[3] = {0, 0, 0};
    double torque = 0, portSpeed = 0, gas = 0, exhaust = 0, co = 0, hc = 0, nox = 0, soot = 0;
    double phi = 0, demand = 0.5, modeCommand = 1.0, wallFactor = 1.0, idleCommand = 800.0;
    double wallHeat = 0, unused = 0, engineTemperature = 90.0, frictionPower = 0;
    double secondTemperature = 90.0, speed = 0, mode = 0, load = 0, fuelFlow = 0, power = 0;
    double lambda = 0, bmepOut = 0, efficiency = 0, imep = 0, fmep = 0, lagTime = 0;
};

class Drvice01b : public kvntest::RuntimeTest {
  protected:
    void SetUp() override { writeMaps(folder, "engine"); }
    std::string dir() const { return (folder.path() / "engine").string(); }
    kvntest::TempFolder folder;
};

TEST_F(Drvice01b, AtMapPointsTorqueFuelAndEmissionsAreTheMaps) {
    struct Case {
        double demand, rpm;
    } cases[] = {{0.5, 3000.0}, {1.0, 6000.0}, {0.25, 1500.0}, {0.8, 4500.0}};
    for (const auto& c : cases) {
        Engine engine(dir());
        engine.check();
        EXPECT_DOUBLE_EQ(engine.rs[2], engine.kt());
        EXPECT_DOUBLE_EQ(engine.rs[0], 2.0 / 120.0 / 36.0);
        engine.demand = c.demand;
        engine.first(c.rpm);
        const double n = c.rpm, kt = engine.kt();
        const double t = (100.0 + n / 100.0) * c.demand;
        const double x = t / kt;
        EXPECT_NEAR(engine.torque, t, 1e-10) << n;
        EXPECT_NEAR(engine.y[0], x, 1e-12);
        EXPECT_EQ(engine.dy[0], 0.0) << "steady";
        EXPECT_NEAR(engine.fuelFlow, consumption(x, n), 1e-9);
        EXPECT_NEAR(engine.dy[2], consumption(x, n) / 1000.0, 1e-12);
        EXPECT_NEAR(engine.co, (10.0 + x) / 3.6, 1e-10);
        EXPECT_NEAR(engine.hc, 5.0 / 3.6, 1e-10);
        EXPECT_NEAR(engine.nox, (1.0 + 2.0 * x) / 3.6, 1e-10);
        EXPECT_NEAR(engine.soot, 0.1 / 3.6, 1e-12);
        EXPECT_NEAR(engine.exhaust, 300.0 + 20.0 * x, 1e-9);
        const double phi = 0.5 + 0.02 * x;
        EXPECT_NEAR(engine.phi, phi, 1e-12);
        EXPECT_NEAR(engine.lambda, 1.0 / phi, 1e-12);
        EXPECT_NEAR(engine.gas, engine.fuelFlow * 0.001 * (14.6 / (0.001 + phi) + 1.0), 1e-10);
        const double p = t * n * kPi / 30.0 / 1000.0;
        EXPECT_NEAR(engine.power, p, 1e-10);
        EXPECT_NEAR(engine.efficiency, p * 1e6 / (42600.0 * engine.fuelFlow), 1e-12);
        EXPECT_NEAR(engine.wallHeat, engine.fuelFlow * 42600.0 * 0.001 * 0.3, 1e-8);
        const double friction = 1.0 + n / 6000.0;
        EXPECT_NEAR(engine.fmep, friction, 1e-12);
        EXPECT_NEAR(engine.frictionPower, friction * kt * n * kPi / 30.0, 1e-8);
        EXPECT_NEAR(engine.imep, x + friction, 1e-12);
        EXPECT_NEAR(engine.bmepOut, x, 1e-12);
        EXPECT_EQ(engine.speed, n);
        EXPECT_EQ(engine.mode, 1.0);
        EXPECT_EQ(engine.load, c.demand);
    }
}

TEST_F(Drvice01b, TheTorqueScalesWithTheAirDensity) {
    Engine engine(dir());
    engine.check();
    const double thin = 1.0;
    setAirDensity(&thin);
    engine.first(3000.0);
    EXPECT_NEAR(engine.torque, 65.0 * 1.0 / 1.205, 1e-10);
}

// At constant speed and demand the fuel total grows at the map's flow: Q_f t / 1000 g.
TEST_F(Drvice01b, TheFuelMassIsTheIntegralOfTheFlow) {
    Engine engine(dir());
    engine.check();
    engine.demand = 0.6;
    engine.portSpeed = -2400.0;
    kvntest::BenchSettings settings;
    settings.step = 0.05;
    kvntest::ComponentBench bench(
        {0.0, 0.0, 0.0}, [&](double, double* y, double* dy, int*) { engine.calc(y, dy); },
        settings);
    bench.start();
    ASSERT_TRUE(bench.run(120.0));
    const double x = (100.0 + 24.0) * 0.6 / engine.kt();
    EXPECT_NEAR(bench.y()[2], consumption(x, 2400.0) * 120.0 / 1000.0, 1e-9);
}

TEST_F(Drvice01b, TheLagRateChoosesItsTimeConstant) {
    struct Case {
        int mode;
        double x, u, threshold, tau;
    } cases[] = {
        {1, 2.0, 5.0, 0.0, 0.2},                            // rising: tau_a
        {1, 5.0, 2.0, 0.0, 0.3},                            // falling from a positive value: tau_c
        {1, -1.0, -2.0, 0.0, 0.4},                          // falling below zero: tau_d
        {2, 2.0, 5.0, 3.0, 0.2},                            // rising below the threshold: tau_a
        {2, 4.0, 5.0, 3.0, 0.5},                            // rising above it: tau_b
        {2, -1.0, -2.0, 3.0, 0.3},                          // falling: tau_c whatever the sign
        {3, 2.0, 5.0, 0.0, 0.001}, {1, 1.0, 1.0, 0.0, 0.2}, // at the target: no rate
    };
    const double a = 0.2, b = 0.5, c = 0.3, d = 0.4;
    for (const auto& k : cases) {
        double rate = 99.0;
        first_order_lag_rate(&rate, &k.x, &k.mode, &k.u, &k.threshold, &a, &b, &c, &d);
        EXPECT_NEAR(rate, (k.u - k.x) / k.tau, 1e-12) << k.mode << " " << k.x << " " << k.u;
    }
    // Lag times below a millisecond count as one.
    const double zero = 0.0, x = 0.0, u = 1.0, threshold = 0.0;
    const int mode = 1;
    double rate = 0.0;
    first_order_lag_rate(&rate, &x, &mode, &u, &threshold, &zero, &zero, &zero, &zero);
    EXPECT_NEAR(rate, 1000.0, 1e-9);
}

// A demand step: the lagged MEP follows x(t) = u + (x0 - u) exp(-t / tau) with each option's
// time constant (the speed-dependent one of option 2 above its threshold of 5 bar).
TEST_F(Drvice01b, EachLagOptionFollowsItsClosedForm) {
    struct Case {
        int dynamic;
        double from, to, tau;
    } cases[] = {{1, 0.2, 0.8, 0.2},
                 {1, 0.8, 0.2, 0.1},
                 {2, 0.8, 1.0, 0.4 - 0.3 * 3000.0 / 6000.0},
                 {2, 0.8, 0.2, 0.1},
                 {3, 0.2, 0.8, 0.001}};
    for (const auto& c : cases) {
        Engine engine(dir());
        engine.ip[3] = c.dynamic;
        engine.check();
        engine.demand = c.from;
        engine.portSpeed = -3000.0;
        const double x0 = 130.0 * c.from / engine.kt(), u = 130.0 * c.to / engine.kt();
        kvntest::BenchSettings settings;
        settings.step = std::min(1e-3, c.tau / 50.0);
        kvntest::ComponentBench bench(
            {0.0, 0.0, 0.0}, [&](double, double* y, double* dy, int*) { engine.calc(y, dy); },
            settings);
        double worst = 0.0;
        bench.onOutput([&](double t, const double* y) {
            worst = std::max(worst, std::fabs(y[0] - (u + (x0 - u) * std::exp(-t / c.tau))));
        });
        // The first evaluation starts the lag at its target; the demand then steps.
        bench.start();
        EXPECT_NEAR(bench.y()[0], x0, 1e-12);
        engine.demand = c.to;
        bench.evaluate(KVN_EVAL_INITIALISING);
        ASSERT_TRUE(bench.run(3.0 * c.tau));
        EXPECT_LT(worst, 1e-7 * std::fabs(u - x0)) << c.dynamic << " " << c.to;
        EXPECT_EQ(engine.lagTime, c.dynamic == 2 ? 0.4 - 0.3 * 3000.0 / 6000.0 : 0.0);
    }
}

// Cold: the consumption and emissions take their factors, friction its cold curve; between
// the thresholds the factors are blended linearly.
TEST_F(Drvice01b, ColdEngineFactorsAndFriction) {
    struct Case {
        double temperature, hot;
        int zone;
    } cases[] = {{20.0, 0.0, 0}, {-5.0, 0.0, 0}, {80.0, 1.0, 1}, {50.0, 0.5, 2}, {35.0, 0.25, 2}};
    for (const auto& c : cases) {
        Engine engine(dir());
        engine.check();
        engine.engineTemperature = c.temperature;
        engine.secondTemperature = -100.0;
        engine.first(3000.0);
        EXPECT_EQ(engine.is[154], c.zone);
        const double kt = engine.kt();
        const double hotFriction = (1.5) * kt,
                     friction = (1.5 + (90.0 - c.temperature) / 70.0) * kt;
        const double t = 65.0 + hotFriction - friction;
        EXPECT_NEAR(engine.torque, t, 1e-9) << c.temperature;
        const double x = 65.0 / kt; // the effective MEP: the cold friction is not the engine's work
        const double cold = 1.0 - c.hot;
        EXPECT_NEAR(engine.fuelFlow, consumption(x, 3000.0) * (cold * 1.5 + c.hot), 1e-9);
        EXPECT_NEAR(engine.nox, (1.0 + 2.0 * x) / 3.6 * (cold * 1.1 + c.hot), 1e-9);
        EXPECT_NEAR(engine.phi, (0.5 + 0.02 * 65.0 / kt) * (cold * 1.2 + c.hot), 1e-12);
        EXPECT_NEAR(engine.y[1], (friction - hotFriction) / 130.0, 1e-12) << "cold-friction state";
    }
}

TEST_F(Drvice01b, TheZoneIsHeldAndItsBoundaryReported) {
    Engine engine(dir());
    engine.check();
    engine.engineTemperature = 20.0;
    engine.first(3000.0);
    EXPECT_EQ(engine.is[154], 0) << "exactly at the low threshold is cold";
    kvntest::PhaseScript script;
    engine.engineTemperature = 20.5;
    engine.flag = KVN_EVAL_CHECK;
    script.call(KVN_EVAL_CHECK, [&] { engine.calc(engine.y, engine.dy); });
    EXPECT_EQ(engine.is[154], 0);
    EXPECT_EQ(script.lastFlag(), KVN_DISCON);
}

// Fuel cut: no fuel, no emissions, and the engine drags with its zero-load torque.
TEST_F(Drvice01b, FuelCutLeavesTheZeroLoadTorque) {
    Engine engine(dir());
    engine.check();
    engine.demand = -0.1;
    engine.first(3000.0);
    EXPECT_NEAR(engine.torque, -30.0, 1e-10);
    EXPECT_EQ(engine.fuelFlow, 0.0);
    EXPECT_EQ(engine.co + engine.hc + engine.nox + engine.soot, 0.0);
    EXPECT_EQ(engine.phi, 0.0);
    EXPECT_EQ(engine.lambda, 100.0);
    EXPECT_EQ(engine.exhaust, 90.0);
    EXPECT_EQ(engine.efficiency, 0.0);
    EXPECT_EQ(engine.wallHeat, 0.0);
    // The air pumped through: the idle flow scaled with the speed, at the equivalence ratio
    // of the dragging engine's pressure (steady, so the lag adds nothing).
    const double phi = 0.5 + 0.02 * (-30.0 / engine.kt());
    const double idleFlow = consumption(0.0, 800.0) * 3000.0 / 800.0 * 0.8;
    EXPECT_NEAR(engine.gas, idleFlow * 0.001 * 14.6 / phi, 1e-9);
}

// Engine type 2 takes its gas flow from the idle air flow and scales the idle fuel by the
// torque the engine still gives against its zero-load torque.
TEST_F(Drvice01b, TheSecondEngineTypeRegulatesIdleByTorque) {
    Engine engine(dir());
    engine.ip[4] = 2;
    engine.check();
    engine.demand = 0.0;
    const double n = 780.0;
    engine.first(n);
    const double t0 = -20.0 - n / 300.0, ratio = (t0 - 0.0) / t0 / 800.0 * n;
    EXPECT_NEAR(engine.gas, 20000.0 / 3600.0 * n / 800.0, 1e-12);
    EXPECT_NEAR(engine.fuelFlow, consumption(0.0, 800.0) * ratio, 1e-9);
    EXPECT_NEAR(engine.hc, 5.0 / 3.6 * ratio, 1e-12);
}

// Idle regulation of engine type 1: the idle flow F0 at the idle speed is scaled with the
// speed, F = F0 N / N_idle 0.8 (1 + (1.05 N_idle - N) 5 / N_idle) below 1.05 N_idle, and the
// fuel and emissions follow it.
TEST_F(Drvice01b, IdleRegulationScalesTheIdleFlowWithTheSpeed) {
    Engine engine(dir());
    engine.check();
    engine.demand = 0.0;
    const double n = 780.0, idle = 800.0, phi = 0.5;
    engine.first(n);
    const double f0 = consumption(0.0, idle) * 0.001 * (14.6 / phi + 1.0);
    const double gas = f0 * n / idle * 0.8 * (1.0 + (1.05 * idle - n) * 5.0 / idle);
    EXPECT_NEAR(engine.gas, gas, 1e-9);
    EXPECT_NEAR(engine.fuelFlow, gas * 1000.0 / (14.6 + phi) * phi, 1e-9);
    EXPECT_NEAR(engine.co, 10.0 / 3.6 * gas / f0, 1e-9);
    EXPECT_NEAR(engine.soot, 0.1 / 3.6 * gas / f0, 1e-12);
    EXPECT_EQ(engine.exhaust, 350.0);
    EXPECT_NEAR(engine.rs[4], -20.0 - n / 300.0, 1e-10);
    EXPECT_EQ(engine.torque, 0.0);
}

// The idle regime holds inside the band from 0.99 to 1.01 of the idle speed asked for while the
// lagged MEP lies within +-0.001 bar, whatever the demand; on the band's edges the load regime
// holds. Idle shows in the exhaust temperature: the idle value (350) against the map's
// 300 + 20 x at the effective MEP x. Warm, x is the lagged MEP; cold (20 deg C), a bar of
// friction above it, so that the lower edge is met with the engine still giving work.
TEST_F(Drvice01b, TheIdleBandIsOpenAtItsEdges) {
    const double low = 0.99 * 800.0, high = 1.01 * 800.0;
    struct Case {
        double temperature, rpm, lagged;
        bool idle;
    } cases[] = {
        {90.0, 800.0, 0.0005, true},
        {90.0, low, 0.0005, false},
        {90.0, std::nextafter(low, 1e4), 0.0005, true},
        {90.0, high, 0.0005, false},
        {90.0, std::nextafter(high, 0.0), 0.0005, true},
        {90.0, 800.0, 0.001, false},
        {90.0, 800.0, std::nextafter(0.001, 0.0), true},
        {20.0, 800.0, -0.001, false},
        {20.0, 800.0, std::nextafter(-0.001, 0.0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rpm);
        SCOPED_TRACE(c.lagged);
        Engine engine(dir());
        engine.check();
        engine.engineTemperature = c.temperature;
        engine.first(c.rpm);
        engine.deciding(c.lagged);
        const double effective = c.lagged + (90.0 - c.temperature) / 70.0;
        EXPECT_NEAR(engine.exhaust, c.idle ? 350.0 : 300.0 + 20.0 * effective, 1e-9);
        if (c.idle) {
            // The idle fuel at the idle speed, with the cold consumption factor at 20 deg C; not
            // regulated at a demand of 0.5.
            EXPECT_NEAR(engine.fuelFlow,
                        consumption(0.0, 800.0) * (c.temperature < 50.0 ? 1.5 : 1.0), 1e-9);
        }
    }
}

// lambda = 1 / phi above an equivalence ratio of 0.01, 100 at or below it: equivalence-ratio
// maps of constant values on a warm engine under load.
TEST_F(Drvice01b, LambdaIsTheInverseRatioAboveOneHundredth) {
    struct Case {
        double phi, lambda;
    } cases[] = {{0.005, 100.0}, {0.008, 100.0}, {0.0125, 80.0}, {0.02, 50.0}, {0.5, 2.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phi);
        const std::string value = std::to_string(c.phi);
        folder.write("engine/eq_ratio_1.data", "# Table format: T1D\n0 2\n-10 " + value + "\n30 " +
                                                   value + "\n6000 2\n-10 " + value + "\n30 " +
                                                   value + "\n");
        Engine engine(dir());
        engine.check();
        engine.first(3000.0);
        ASSERT_NEAR(engine.phi, c.phi, 1e-15);
        EXPECT_NEAR(engine.lambda, c.lambda, 1e-12);
    }
}

// The cold-friction fraction x = (Tf - Tf_hot) / Tmax starts at its value and follows it with a
// lag of 1 ms: after a step of the engine temperature from 35 to 55 deg C (both between the
// thresholds) the state is x1 + (x0 - x1) exp(-t / 0.001).
TEST_F(Drvice01b, TheColdFrictionFollowsItsValueWithAMillisecondLag) {
    Engine engine(dir());
    engine.check();
    engine.engineTemperature = 35.0;
    engine.portSpeed = -3000.0;
    const double kt = engine.kt();
    const double x0 = 55.0 / 70.0 * kt / 130.0, x1 = 35.0 / 70.0 * kt / 130.0;
    kvntest::BenchSettings settings;
    settings.step = 1e-5;
    kvntest::ComponentBench bench(
        {0.0, 0.0, 0.0}, [&](double, double* y, double* dy, int*) { engine.calc(y, dy); },
        settings);
    double worst = 0.0;
    bench.onOutput([&](double t, const double* y) {
        worst = std::max(worst, std::fabs(y[1] - (x1 + (x0 - x1) * std::exp(-t / 0.001))));
    });
    bench.start();
    EXPECT_NEAR(bench.y()[1], x0, 1e-15);
    engine.engineTemperature = 55.0;
    bench.evaluate(KVN_EVAL_INITIALISING);
    ASSERT_TRUE(bench.run(0.005));
    EXPECT_LT(worst, 1e-8 * (x0 - x1));
    EXPECT_NEAR(bench.y()[1], x1, 0.01 * (x0 - x1));
}

// The idle regulation of engine type 1 lifts its flow below 1.05 of the idle speed asked for
// only; above it the idle flow follows the speed, F0 N / N_idle 0.8. It regulates at a load
// below 0.0005 (here inside the idle band, at a lagged MEP of 0.0005 bar): at 0.0005 itself
// the idle flow stands, a step below it is regulated.
TEST_F(Drvice01b, TheIdleRegulationsBoostEndsAtItsSpeedAndItRegulatesBelowItsLoad) {
    const double idleFuel = consumption(0.0, 800.0);
    struct Case {
        double rpm, demand, lagged;
        bool regulated;
    } cases[] = {
        {900.0, 0.0, 0.0, true},
        {796.0, 0.0005, 0.0005, false},
        {796.0, std::nextafter(0.0005, 0.0), 0.0005, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rpm);
        SCOPED_TRACE(c.demand);
        Engine engine(dir());
        engine.check();
        engine.demand = c.demand;
        engine.first(c.rpm);
        engine.deciding(c.lagged);
        const double n = c.rpm, kt = engine.kt();
        const double phi = 0.5 + 0.02 * (100.0 + n / 100.0) * c.demand / kt;
        ASSERT_NEAR(engine.phi, phi, 1e-12);
        const double f0 = idleFuel * 0.001 * (14.6 / phi + 1.0);
        const double boost = n < 840.0 ? 1.0 + (840.0 - n) * 5.0 / 800.0 : 1.0;
        const double gas = c.regulated ? f0 * n / 800.0 * 0.8 * boost : f0;
        EXPECT_NEAR(engine.gas, gas, 1e-12 * gas);
        EXPECT_NEAR(engine.fuelFlow, c.regulated ? gas * 1000.0 / (14.6 + phi) * phi : idleFuel,
                    1e-9);
        EXPECT_NEAR(engine.co, 10.0 / 3.6 * gas / f0, 1e-9);
    }
}

TEST_F(Drvice01b, AModeBelowOneStopsTheEngine) {
    Engine engine(dir());
    engine.check();
    engine.modeCommand = 0.4;
    engine.engineTemperature = 20.0;
    engine.first(1200.0);
    EXPECT_EQ(engine.is[153], 1);
    const double kt = engine.kt();
    const double coldFriction = (90.0 - 20.0) / 70.0 * kt;
    EXPECT_NEAR(engine.torque, -20.0 - 4.0 - coldFriction, 1e-9);
    EXPECT_EQ(engine.fuelFlow, 0.0);
    EXPECT_EQ(engine.load, 0.0);
    EXPECT_EQ(engine.mode, 0.0);
    EXPECT_NEAR(engine.gas, consumption(0.0, 800.0) * 1.5 * 0.001 * 15.6 * 1200.0 / 800.0, 1e-9);
}

TEST_F(Drvice01b, AModeAboveTheCountUsesTheLastAndTheDemandIsCappedAtOne) {
    Engine engine(dir());
    engine.check();
    engine.modeCommand = 3.6;
    engine.demand = 1.5;
    engine.first(3000.0);
    EXPECT_EQ(engine.mode, 1.0);
    EXPECT_EQ(engine.demand, 1.0);
    EXPECT_NEAR(engine.torque, 130.0, 1e-10);
}

TEST_F(Drvice01b, AZeroHeatingValueGivesNoEfficiency) {
    Engine engine(dir());
    engine.rp[1] = 0.0;
    engine.check();
    engine.first(3000.0);
    EXPECT_GT(engine.fuelFlow, 0.0);
    EXPECT_EQ(engine.efficiency, 0.0);
}

// Specific maps (per unit of work) become flows: value x MEP x speed x V / 4320; the idle
// value (per hour) is added at zero load and idle speed and spread over the low speeds.
TEST_F(Drvice01b, SpecificMapsBecomeFlowsWithTheirIdlePoint) {
    struct Case {
        std::string curves;
        double idleValue, expectedAtIdle;
    } cases[] = {
        {"700", 360.0, 100.0}, // a curve at the idle speed takes one point
        {"900", 360.0, 100.0}, // a new curve at the idle speed
        {"900", 0.0, 0.0},     // no idle value: the map's own value at zero load
    };
    for (const auto& c : cases) {
        Engine engine(dir());
        engine.ip[2] = 1;
        engine.rp[6] = c.curves == "700" ? 700.0 : 800.0;
        engine.idleCommand = engine.rp[6];
        engine.rp[7] = c.idleValue;
        for (int k = 17; k < 57; k += 10) engine.rp[k] = 36.0;
        // 250 g/kWh everywhere, curves at the idle (or a higher) speed, 2000 and 6000.
        writeSpecificMaps(folder, {std::stod(c.curves), 2000.0, 6000.0},
                          {{1.0, 250.0}, {20.0, 250.0}});
        engine.check();
        EXPECT_NEAR(engine.rp[7], c.idleValue / 3.6, 1e-12);
        const int handle = engine.is[4], watch = 0;
        const double kf = 2.0 / 120.0 / 36.0;
        for (auto [x, n] : {std::pair{10.0, 2000.0}, {20.0, 6000.0}}) {
            EXPECT_NEAR(getmspl_(&handle, &x, &n, &watch), 250.0 * x * n * kf, 1e-9);
        }
        const double zero = 0.0, idle = engine.rp[6];
        EXPECT_NEAR(getmspl_(&handle, &zero, &idle, &watch), c.expectedAtIdle, 1e-9);
    }
}

// The idle value I at zero load and idle speed is spread over the curves above the idle speed
// up to 1000 rev/min as I z / z_idle at zero load; the first curve above 1000 rev/min keeps its
// own value there. No idle value takes the map's own, extrapolated to zero load at idle speed.
TEST_F(Drvice01b, TheIdleValueSpreadsOverTheLowCurves) {
    const double kf = 2.0 / 120.0 / 36.0;
    struct Case {
        const char* name;
        std::vector<double> curves;
        std::vector<std::pair<double, double>> points;
        double idleValue;                              // per hour, as entered
        std::vector<std::pair<double, double>> atZero; // (speed, flow at zero load)
    } cases[] = {
        {"a curve at the idle speed",
         {800.0, 950.0, 1000.0, 1500.0, 6000.0},
         {{1.0, 250.0}, {20.0, 250.0}},
         360.0,
         {{800.0, 100.0}, {950.0, 118.75}, {1000.0, 125.0}, {1500.0, 0.0}, {6000.0, 0.0}}},
        {"a new curve at the idle speed",
         {700.0, 950.0, 1000.0, 1500.0},
         {{1.0, 250.0}, {20.0, 250.0}},
         360.0,
         {{700.0, 0.0}, {800.0, 100.0}, {950.0, 118.75}, {1000.0, 125.0}, {1500.0, 0.0}}},
        // 300 g/kWh at 2 bar, 250 at 4 bar: the flows 600 z kf and 1000 z kf extrapolate to
        // 200 z kf at zero load.
        {"no idle value",
         {800.0, 950.0, 1500.0},
         {{2.0, 300.0}, {4.0, 250.0}},
         0.0,
         {{800.0, 200.0 * 800.0 * kf}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeSpecificMaps(folder, c.curves, c.points);
        Engine engine(dir());
        engine.ip[2] = 1;
        engine.rp[7] = c.idleValue;
        for (int k = 17; k < 57; k += 10) engine.rp[k] = 36.0;
        engine.check();
        const int handle = engine.is[4], watch = 0;
        for (auto [n, flow] : c.atZero) {
            const double zero = 0.0;
            EXPECT_NEAR(getmspl_(&handle, &zero, &n, &watch), flow, 1e-9) << n;
        }
        // At the map's points the idle curve keeps the map's flows, a new one too.
        const auto [x, specific] = c.points[0];
        const double n = 800.0;
        EXPECT_NEAR(getmspl_(&handle, &x, &n, &watch), specific * x * n * kf, 1e-9);
    }
}

// Fuel cut (demand at most -0.1): no fuel burns, and the gas flow is air. Engine type 1 pumps
// the idle flow scaled with the speed against the idle speed asked for, F0 N / N_cmd 0.8, plus
// the share of the full-load flow that the lagging pressure still holds between its target and
// full load; type 2 its idle air flow scaled with the speed against its hot idle speed.
TEST_F(Drvice01b, TheFuelCutGasFlowFollowsTheSpeedAndTheLaggingPressure) {
    struct Case {
        int type;
        double temperature, rpm, hot;
    } cases[] = {{1, 90.0, 2500.0, 1.0}, {1, 35.0, 1800.0, 0.25}, {2, 90.0, 2500.0, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        SCOPED_TRACE(c.temperature);
        Engine engine(dir());
        engine.ip[4] = c.type;
        engine.check();
        engine.engineTemperature = c.temperature;
        engine.idleCommand = 850.0; // the control unit asks for more than the hot idle speed
        engine.demand = 0.3;
        engine.first(c.rpm);
        const double lagged = engine.y[0];
        // The demand drops into fuel cut; the pressure has not followed yet.
        engine.demand = -0.15;
        kvntest::PhaseScript script;
        script.call(KVN_EVAL_INITIALISING, [&] { engine.calc(engine.y, engine.dy); });
        const double n = c.rpm, kt = engine.kt(), cold = 1.0 - c.hot;
        const double frictionShift = -(90.0 - c.temperature) / 70.0; // (Tf_hot - Tf) / kt
        const double zeroLoad = -20.0 - n / 300.0, full = (100.0 + n / 100.0) / kt;
        const double indicated = 1.5 * zeroLoad / kt, target = indicated + frictionShift;
        ASSERT_NEAR(lagged, 0.3 * (100.0 + n / 100.0) / kt + frictionShift, 1e-12);
        const double fuelFactor = cold * 1.5 + c.hot;
        const double phi = (0.5 + 0.02 * indicated) * (cold * 1.2 + c.hot);
        const double idleFlow = consumption(0.0, 800.0) * fuelFactor;
        const double fullFlow = consumption(full, n) * fuelFactor;
        const double air =
            idleFlow * n / 850.0 * 0.8 + (lagged - target) * fullFlow / (full - target);
        const double gas = c.type == 1 ? air * 0.001 * 14.6 / phi : 20000.0 / 3600.0 * n / 800.0;
        EXPECT_NEAR(engine.gas, gas, 1e-12 * gas);
        EXPECT_EQ(engine.fuelFlow, 0.0);
        EXPECT_EQ(engine.phi, 0.0);
        EXPECT_EQ(engine.exhaust, c.temperature);
        EXPECT_NEAR(engine.torque, lagged * kt, 1e-10);
    }
}

// A stopped engine (mode below 1) drags with its zero-load torque and its cold friction
// against the motion, turned either way: the same torque magnitude, its power always taken
// from the shaft; the air it pumps follows the speed.
TEST_F(Drvice01b, AStoppedEngineDragsAgainstItsMotionEitherWay) {
    struct Case {
        int type;
        double rpm;
    } cases[] = {{1, 1200.0}, {1, -1200.0}, {2, -1500.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        SCOPED_TRACE(c.rpm);
        Engine engine(dir());
        engine.ip[4] = c.type;
        engine.check();
        engine.modeCommand = 0.4;
        engine.engineTemperature = 20.0;
        engine.idleCommand = 850.0;
        engine.first(c.rpm);
        const double n = std::fabs(c.rpm), kt = engine.kt();
        const double drag = 20.0 + n / 300.0 + (90.0 - 20.0) / 70.0 * kt;
        EXPECT_NEAR(engine.torque, -std::copysign(drag, c.rpm), 1e-9);
        EXPECT_LT(engine.power, 0.0);
        EXPECT_NEAR(engine.power, -drag * n * kPi / 30.0 / 1000.0, 1e-12);
        const double gas = c.type == 1
                               ? consumption(0.0, 800.0) * 1.5 * 0.001 * 15.6 * c.rpm / 850.0
                               : 20000.0 / 3600.0 * c.rpm / 800.0;
        EXPECT_NEAR(engine.gas, gas, 1e-12 * std::fabs(gas));
        EXPECT_EQ(engine.fuelFlow, 0.0);
        EXPECT_EQ(engine.exhaust, 20.0);
    }
}

TEST_F(Drvice01b, AnIdleSpeedAboveEveryCurveFailsAfterTheWholeDirectory) {
    auto result = kvntest::runInChild([&] {
        Engine engine(dir());
        engine.ip[2] = 1;
        engine.rp[6] = 7000.0;
        engine.check();
    });
    EXPECT_EQ(result.exitCode, 1);
    std::string messages;
    for (const char* base : {"conshot", "COhot", "HChot", "NOxhot", "parthot"})
        messages += "\nIdle speed is too high compared to the values provided in '" + dir() + "/" +
                    base + "_1.data' file.\n";
    EXPECT_EQ(result.err, kvntest::checkFailure(messages, "DRVICE01B", 1));
}

// A map that cannot be read is reported and the rest of the directory still read.
TEST_F(Drvice01b, MissingMapsAreAllReportedThenTheRunEnds) {
    std::filesystem::remove(folder.path() / "engine" / "FMEP.data");
    std::filesystem::remove(folder.path() / "engine" / "HChot_1.data");
    auto result = kvntest::runInChild([&] {
        Engine engine(dir());
        engine.check();
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(dir() + "/FMEP.data"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(dir() + "/HChot_1.data"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("\nFatal error in DRVICE01B instance 1.\nTerminating the program.\n"),
              std::string::npos);
}

TEST_F(Drvice01b, NegativeLagOrBoostValuesAreReported) {
    folder.write("engine/LagEngSpeed.data", "# Table format: 1D\n0 0.4\n3000 -0.1\n6000 0.1\n");
    auto result = kvntest::runInChild([&] {
        Engine engine(dir());
        engine.ip[3] = 2;
        engine.check();
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              kvntest::checkFailure("\nA negative value of time lag has been detected during the "
                                    "datafile reading. Check the point n\xB0"
                                    "2 in the " +
                                        dir() + "/LagEngSpeed.data file.\n",
                                    "DRVICE01B", 1));
}

TEST(Drvice01bCheck, TheFirstBadRealEndsTheRunAtOnce) {
    struct Case {
        int index;
        double value;
        const char* text;
    } cases[] = {
        {0, 0.05, "swept volume unsuitable."},
        {2, 0.5, "stoechiometric air fuel ratio value unsuitable."},
        {4, 85.0, "low threshold for engine temperature unsuitable."},
        {6, 0.0, "engine speed for hot engine at idle speed unsuitable."},
        {58, -1.0, "exhaust gas temperature at idle unsuitable."},
        {63, -1.0, "cold emissions factor (NOx) unsuitable."},
        {66, -0.1, "lag time for torque decrease unsuitable."},
    };
    for (const auto& c : cases) {
        auto result = kvntest::runInChild([&] {
            Engine engine("nowhere");
            engine.ip[2] = 1; // specific maps divide by the idle speed
            engine.rp[c.index] = c.value;
            engine.check();
        });
        char value[32];
        std::snprintf(value, sizeof value, "%g", c.value);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, kvntest::endedAbnormally(
                                  std::string("\nSubmodel DRVICE01B instance 1\n\n") + c.text +
                                  "\n\nValue is " + value + "\n\nTerminating program\n\n"));
    }
}

TEST(Drvice01bCheck, OptionsAreCollectedBeforeTheMapsAreRead) {
    kvntest::expectCheckFails(
        [] {
            Engine engine("nowhere");
            const int bad[8] = {0, 11, 3, 4, 0, 3, 0, 3};
            std::copy(bad, bad + 8, engine.ip);
            engine.check();
        },
        "\ninput data out of range must be in range [1..3].\n"
        "\nnumber of combustion modes must be in range [1..10].\n"
        "\nunits for fuel consumption/emissions tables must be in range [1..2].\n"
        "\nengine dynamic must be in range [1..3].\n"
        "\nengine type must be in range [1..2].\n"
        "\nnumber of strokes must be in range [1..2].\n"
        "\ndata file type to define maximum torque must be in range [1..2].\n"
        "\ntemperature used for FMEP table must be in range [1..2].\n",
        "DRVICE01B");
}

// The example directories: at a point of the source grid the flow is the specific
// consumption times the power (petrol) or the published flow (diesel).
TEST_F(Drvice01b, TheExampleEnginesGiveTheirSourceMapsBack) {
    const std::string examples = std::string(KVN_SOURCE_DIR) + "/examples/engines/";
    {
        Engine engine(examples + "petrol_1l0");
        engine.rp[0] = 1.0;
        engine.ip[2] = 1;
        engine.rp[7] = 320.0;
        engine.check();
        // 2109.44 rev/min, 40.6 N m: 280.8 g/kWh in the source.
        const double n = 2109.44, t = 40.6, kt = 1.0 / 4.0 / kPi * 100.0;
        const int handle = engine.is[4], watch = 0;
        const double x = t / kt;
        const double p = t * n * kPi / 30.0 / 1000.0;
        EXPECT_NEAR(getmspl_(&handle, &x, &n, &watch), 280.8 * p / 3.6, 1e-6);
    }
    {
        Engine engine(examples + "diesel_1l9");
        engine.rp[0] = 1.9;
        engine.check();
        // 2000 rev/min, 101.686 N m: 1.45 g/s in the source, here in mg/s.
        const int handle = engine.is[4], watch = 0;
        const double n = 2000.0, x = 101.686 / (1.9 / 4.0 / kPi * 100.0);
        EXPECT_NEAR(getmspl_(&handle, &x, &n, &watch), 1450.0, 1e-6);
    }
}

// The petrol example driven at a point of its source grid (2109.44 rev/min, 40.6 N m of the
// 73.7 N m full load there) for 100 s burns the published fuel rate times the time:
// 0.699546 g/s.
TEST_F(Drvice01b, ThePetrolExampleBurnsItsPublishedFuelRate) {
    Engine engine(std::string(KVN_SOURCE_DIR) + "/examples/engines/petrol_1l0");
    engine.rp[0] = 1.0;
    engine.ip[2] = 1;
    engine.rp[7] = 320.0;
    engine.check();
    engine.demand = 40.6 / 73.7;
    engine.portSpeed = -2109.44;
    kvntest::BenchSettings settings;
    settings.step = 0.1;
    kvntest::ComponentBench bench(
        {0.0, 0.0, 0.0}, [&](double, double* y, double* dy, int*) { engine.calc(y, dy); },
        settings);
    bench.start();
    ASSERT_TRUE(bench.run(100.0));
    EXPECT_NEAR(engine.torque, 40.6, 1e-9);
    EXPECT_NEAR(bench.y()[2], 0.699546 * 100.0, 1e-4);
    EXPECT_NEAR(engine.efficiency, engine.power / (42600.0 * 0.699546e-3), 1e-5);
}

TEST(Drvice01bInsert, ValuesGoInAtTheirPosition) {
    double* values = static_cast<double*>(std::malloc(4 * sizeof(double)));
    const double start[4] = {1, 2, 3, 4}, more[2] = {8, 9};
    std::copy(start, start + 4, values);
    const int count = 4, k = 2, position = 1;
    values = insert_value_double_(values, &count, more, &k, &position);
    EXPECT_EQ(std::vector<double>(values, values + 6), (std::vector<double>{1, 8, 9, 2, 3, 4}));
    std::free(values);
    int* ints = static_cast<int*>(std::malloc(2 * sizeof(int)));
    ints[0] = 5;
    ints[1] = 6;
    const int one = 1, at = 2, seven = 7, two = 2;
    ints = insert_value_int_(ints, &two, &seven, &one, &at);
    EXPECT_EQ(std::vector<int>(ints, ints + 3), (std::vector<int>{5, 6, 7}));
    std::free(ints);
}

// The check takes a cold equivalence ratio factor of 0 and equivalence-ratio maps with values
// of 0 and below: an engine runs on them as long as no gas flow divides by a zero term of the
// ratio. Warm, the cold factor does not count; between the thresholds it counts with the cold
// weight; and engine type 2 takes its idle-regulation and fuel-cut gas flows from its idle air
// flow, without the ratio.
TEST_F(Drvice01b, AZeroEquivalenceRatioThatNoGasFlowDividesByRuns) {
    const double kt = 2.0 / 4.0 / kPi * 100.0;
    // Warm idle regulation at 780 rev/min: the idle flow at the map's ratio 0.5, scaled.
    const double f0 = consumption(0.0, 800.0) * 0.001 * (14.6 / 0.5 + 1.0);
    const double idleGas = f0 * 780.0 / 800.0 * 0.8 * (1.0 + 60.0 * 5.0 / 800.0);
    // Load at 35 deg C, hot weight 0.25: every cold factor weighs 0.75.
    const double x = 65.0 / kt, loadPhi = (0.5 + 0.02 * x) * 0.25;
    const double loadFuel = consumption(x, 3000.0) * (0.75 * 1.5 + 0.25);
    // Cold type 2 idle regulation: the idle fuel scaled by the torque (the cold friction's
    // extra bar) against the zero-load torque.
    const double t0 = -20.0 - 780.0 / 300.0, coldTorque = -kt;
    struct Case {
        const char* what;
        int type;
        double temperature, rpm, demand, phi, gas, fuel;
    } cases[] = {
        {"warm, idle regulation", 1, 90.0, 780.0, 0.0, 0.5, idleGas,
         idleGas * 1000.0 / (14.6 + 0.5) * 0.5},
        {"between the thresholds, load", 1, 35.0, 3000.0, 0.5, loadPhi,
         loadFuel * 0.001 * (14.6 / (0.001 + loadPhi) + 1.0), loadFuel},
        {"cold, type 2 idle regulation", 2, 20.0, 780.0, 0.0, 0.0, 20000.0 / 3600.0 * 780.0 / 800.0,
         consumption(0.0, 800.0) * 1.5 * (t0 - coldTorque) / t0 / 800.0 * 780.0},
        {"cold, type 2 fuel cut", 2, 20.0, 2500.0, -0.15, 0.0, 20000.0 / 3600.0 * 2500.0 / 800.0,
         0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Engine engine(dir());
        engine.rp[60] = 0.0;
        engine.ip[4] = c.type;
        engine.check();
        engine.engineTemperature = c.temperature;
        engine.demand = c.demand;
        engine.first(c.rpm);
        EXPECT_NEAR(engine.phi, c.phi, 1e-12);
        EXPECT_NEAR(engine.gas, c.gas, 1e-9);
        EXPECT_NEAR(engine.fuelFlow, c.fuel, 1e-9);
    }
}

// A map value of 0 where the engine never runs: the ratio between the curves is the map's.
TEST_F(Drvice01b, AnEquivalenceRatioMapWithAZeroValueIsTaken) {
    folder.write("engine/eq_ratio_1.data",
                 "# Table format: T1D\n0 2\n-10 0.3\n30 1.1\n6000 2\n-10 0\n30 1.1\n");
    Engine engine(dir());
    engine.check();
    engine.demand = 0.0;
    engine.first(780.0);
    // At zero load, 0.5 on the curve of 0 rev/min and 0.275 on that of 6000.
    const double phi = 0.5 + 780.0 / 6000.0 * (0.275 - 0.5);
    EXPECT_NEAR(engine.phi, phi, 1e-12);
    const double f0 = consumption(0.0, 800.0) * 0.001 * (14.6 / engine.phi + 1.0);
    EXPECT_NEAR(engine.gas, f0 * 780.0 / 800.0 * 0.8 * (1.0 + 60.0 * 5.0 / 800.0), 1e-9);
}

// Where a gas flow would divide by a zero term of the equivalence ratio the run ends, with the
// time, the ratio and the type's fatal line: a cold engine with a cold factor of 0 at idle and
// in fuel cut, a map that gives 0 at zero load, and one whose ratio cancels the load flow's
// 0.001.
TEST_F(Drvice01b, AGasFlowThatWouldDivideByZeroEndsTheRun) {
    struct Case {
        const char* what;
        double coldFactor, temperature, rpm, demand;
        const char* map; // the equivalence-ratio map, nullptr for the plane one
        const char* ratio;
    } cases[] = {
        {"cold idle", 0.0, 20.0, 780.0, 0.0, nullptr, "0"},
        {"cold fuel cut", 0.0, 20.0, 2500.0, -0.15, nullptr, "0"},
        {"zero at zero load", 1.2, 90.0, 780.0, 0.0,
         "# Table format: T1D\n0 2\n-10 -1\n10 1\n6000 2\n-10 -1\n10 1\n", "0"},
        {"cancels the load flow's 0.001", 1.2, 90.0, 3000.0, 0.5,
         "# Table format: T1D\n0 2\n-10 -0.001\n30 -0.001\n6000 2\n-10 -0.001\n30 -0.001\n",
         "-0.001"},
    };
    for (const auto& c : cases) {
        if (c.map) folder.write("engine/eq_ratio_1.data", c.map);
        auto result = kvntest::runInChild([&] {
            Engine engine(dir());
            engine.rp[60] = c.coldFactor;
            engine.check();
            engine.engineTemperature = c.temperature;
            engine.demand = c.demand;
            engine.time = 2.5;
            engine.first(c.rpm);
        });
        EXPECT_EQ(result.exitCode, 1) << c.what;
        EXPECT_EQ(result.err,
                  kvntest::endedAbnormally(std::string("\nThe gas flow cannot be computed at time "
                                                       "2.5: the equivalence ratio ") +
                                           c.ratio +
                                           " makes its divisor 0.\n\nFatal error in DRVICE01B "
                                           "instance 1.\nTerminating the program.\n"))
            << c.what;
    }
}

// Engine type 2 regulates idle by the torque it gives against its zero-load torque, which
// divides: a zero-load torque of 0 ends the run as a zero idle flow does for type 1.
TEST_F(Drvice01b, AZeroZeroLoadTorqueEndsTheSecondTypesIdleRegulation) {
    folder.write("engine/torque.data",
                 "# Table format: T1D\n0 2\n0 0\n6000 0\n100 2\n0 100\n6000 160\n");
    auto result = kvntest::runInChild([&] {
        Engine engine(dir());
        engine.ip[4] = 2;
        engine.check();
        engine.demand = 0.0;
        engine.first(780.0);
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              kvntest::endedAbnormally("\nFatal error in DRVICE01B instance 1: zero-load torque "
                                       "equal to 0.\nTerminating the program.\n"));
}

} // namespace
