// DRVDRV00B: a point-mass vehicle driven by it follows a cycle, waits at standstill with the
// holding brake until the start, opens the driveline when it stops; the start and gear
// schedules and the check's messages.
#include "checkfailure.h"
#include "componentbench.h"
#include "drvdrv00b.h"
#include "globalvariables.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

// Standing for 10 s, up to 12 m/s in 12 s, cruising, down to 0 at 50 s, standing to 60 s.
const char* const kCycle = "# Table format: 1D\n0 0\n10 0\n22 12\n38 12\n50 0\n60 0\n";
const char* const kGears = "# Table format: 1D\n0 1\n10 1\n30 2\n";

struct Driver {
    void check() { drvdrv00b_check(&instance, rp, ip, rs, is, &y[0], &y[1], &y[2], &y[3]); }
    // y: filtered measured and target velocity, the two loops' integrals
    void calc(double t, double measured, double* state, double* dy, int flag) {
        drvdrv00b_calc(&instance, &ratio, &accelerator, &brake, &measured, &shaft, &error,
                       &state[0], &dy[0], &acceleration, &state[1], &dy[1], &targetAcceleration,
                       &state[2], &dy[2], &state[3], &dy[3], &target, rp, ip, rs, is, &flag, &t);
    }

    int instance = 1;
    double rp[9] = {0.3, 1.0, 0.1, 0.15, 1.0, 0.1, 0.3, 2.0, 1.0};
    int ip[1] = {1};
    double rs[33] = {};
    int is[33] = {};
    double y[4] = {};
    double ratio = -1.0, accelerator = -1.0, brake = -1.0, error = 0.0, acceleration = 0.0;
    double targetAcceleration = 0.0, target = 0.0, shaft = 60.0;
};

class Drvdrv00b : public kvntest::RuntimeTest {
  protected:
    void profile(const char* cycle, const char* gears, int mode) {
        folder_.write("cycle", cycle);
        folder_.write("gears", gears);
        setVelocityFilename("cycle");
        setGearRatioFilename("gears");
        setDataOutOfRangeMode(&mode);
    }
    kvntest::TempFolder folder_;
    kvntest::InFolder here_{folder_.path()};
};

// A 1200 kg car with 4 kN at a full accelerator and 8 kN at a full brake, whose traction
// needs a closed driveline; forces that oppose motion fade out at rest.
double acceleration(double v, double accelerator, double brake, double ratio) {
    const double moving = std::tanh(v / 0.05);
    const double traction = ratio != 0.0 ? 4000.0 * accelerator : 0.0;
    return (traction - 8000.0 * brake * moving - (150.0 + 0.4 * v * v) * moving) / 1200.0;
}

TEST_F(Drvdrv00b, AVehicleFollowsTheCycleAndWaitsWithTheHoldingBrake) {
    profile(kCycle, kGears, 2);
    Driver driver;
    driver.check();
    EXPECT_EQ(driver.rs[31], 10.0);
    EXPECT_EQ(driver.rs[32], 9.0);
    kvntest::BenchSettings settings;
    settings.step = 0.01;
    double worst = 0.0, worstAt = 0.0, heldBrake = 1.0, openAtStop = 0.0;
    kvntest::ComponentBench bench(
        {0.0, 0.0, 0.0, 0.0, 0.0},
        [&](double t, double* y, double* dy, int* flag) {
            driver.calc(t, y[4], y, dy, *flag);
            dy[4] = acceleration(y[4], driver.accelerator, driver.brake, driver.ratio);
        },
        settings);
    bench.onOutput([&](double t, const double* y) {
        if (t > 12.0 && t < 48.0 && std::fabs(driver.target - y[4]) > worst) {
            worst = std::fabs(driver.target - y[4]);
            worstAt = t;
        }
        if (t < 7.5) heldBrake = std::min(heldBrake, driver.brake);
        if (t > 52.0) openAtStop = std::max(openAtStop, std::fabs(driver.ratio));
        EXPECT_GE(driver.accelerator, 0.0);
        EXPECT_LE(driver.accelerator, 1.0);
        EXPECT_GE(driver.brake, 0.0);
        EXPECT_LE(driver.brake, 1.0);
        EXPECT_EQ(driver.shaft, 60.0);
    });
    bench.start();
    ASSERT_TRUE(bench.run(30.0));
    EXPECT_EQ(driver.ratio, 2.0);
    ASSERT_TRUE(bench.run(60.0));
    EXPECT_LT(worst, 0.5) << worstAt;
    EXPECT_GE(heldBrake, 0.01);
    EXPECT_EQ(openAtStop, 0.0);
    EXPECT_NEAR(bench.y()[4], 0.0, 0.05);
    // The start at 10 s and the gear changes at 10 s and 30 s are time events.
    int events = 0;
    for (const auto& e : bench.events())
        if (e.flag == KVN_DISCON_TIME && (e.time == 10.0 || e.time == 30.0)) ++events;
    EXPECT_GE(events, 2);
}

// The shaft speed is not the driver's to read or write: the port keeps its value bit for bit
// in every kind of evaluation, at speeds whose conversion to rad/s and back would round.
TEST_F(Drvdrv00b, TheShaftSpeedPortKeepsItsValue) {
    profile(kCycle, kGears, 2);
    Driver driver;
    driver.check();
    double y[4] = {0.0, 0.0, 0.0, 0.0}, dy[4];
    kvntest::PhaseScript script;
    script.setFirstCall(1);
    const int phases[] = {KVN_EVAL_INITIALISING, KVN_EVAL_NORMAL, KVN_EVAL_CHECK};
    for (int call = 0; call < 300; ++call) {
        const double shaft = 0.37 + 13.7 * call;
        driver.shaft = shaft;
        const double t = 0.1 * call;
        script.setTime(t);
        script.call(phases[call % 3], [&] { driver.calc(t, 3.0, y, dy, phases[call % 3]); });
        ASSERT_EQ(std::bit_cast<std::uint64_t>(driver.shaft), std::bit_cast<std::uint64_t>(shaft))
            << call;
    }
}

TEST_F(Drvdrv00b, ACycleThatStartsMovingHasNoStartEvents) {
    profile("# Table format: 1D\n0 5\n10 10\n20 0\n", "# Table format: 1D\n0 1\n", 2);
    Driver driver;
    driver.check();
    EXPECT_EQ(driver.rs[31], 1e6);
    EXPECT_EQ(driver.rs[32], 1e6);
    // A gear file of one point keeps its ratio.
    double y[4] = {5.0, 5.0, 0.0, 0.0}, dy[4];
    kvntest::PhaseScript script;
    script.setFirstCall(1);
    script.call(KVN_EVAL_INITIALISING, [&] { driver.calc(0.0, 5.0, y, dy, 0); });
    EXPECT_EQ(driver.ratio, 1.0);
    script.setTime(25.0);
    script.call(KVN_EVAL_INITIALISING, [&] { driver.calc(25.0, 0.5, y, dy, 0); });
    EXPECT_EQ(driver.ratio, 1.0);
    EXPECT_GE(driver.brake, 0.01);
}

TEST_F(Drvdrv00b, CyclicStartsRepeatEveryCycle) {
    profile(kCycle, kGears, 3);
    Driver driver;
    driver.check();
    double y[4] = {}, dy[4];
    kvntest::PhaseScript script;
    script.setFirstCall(1);
    script.call(KVN_EVAL_INITIALISING, [&] { driver.calc(0.0, 0.0, y, dy, 0); });
    script.setTime(10.0);
    script.call(KVN_EVAL_INITIALISING, [&] { driver.calc(10.0, 0.0, y, dy, 0); });
    EXPECT_EQ(driver.rs[31], 70.0);
    EXPECT_EQ(driver.rs[32], 69.0);
}

TEST(Drvdrv00bCheck, CycleFilesAndParametersAreChecked) {
    kvntest::TempFolder folder;
    kvntest::InFolder here(folder.path());
    struct Case {
        const char* what;
        const char* cycle;
        int braking;
        double horizon;
        std::string messages;
    } cases[] = {
        {"good", kCycle, 2, 2.0, ""},
        {"times that go back", "# Table format: 1D\n0 0\n10 5\n5 0\n", 1, 2.0,
         "\n\nThe x-values must be strictly monotonic in the velocity data file.Check cycle "
         "datafile.\n\n"},
        {"times that fall", "# Table format: 1D\n10 0\n0 5\n", 1, 2.0,
         "\n\nThe x-values must be strictly increasing in the velocity data file.Check cycle "
         "datafile.\n\n"},
        {"braking option", kCycle, 3, 2.0,
         "\nbraking when vehicle stopped must be in range [1..2].\n"},
        {"horizon", kCycle, 1, 0.0, "\nanticipation horizon must be > 0.\n"},
    };
    for (const Case& c : cases) {
        folder.write("cycle", c.cycle);
        folder.write("gears", kGears);
        auto result = kvntest::runInChild([&] {
            setVelocityFilename("cycle");
            setGearRatioFilename("gears");
            const int mode = 2;
            setDataOutOfRangeMode(&mode);
            Driver driver;
            driver.ip[0] = c.braking;
            driver.rp[7] = c.horizon;
            driver.check();
        });
        kvntest::expectCheckOutcome(result, c.messages, "DRVDRV00B", 1, c.what);
    }
}

} // namespace
