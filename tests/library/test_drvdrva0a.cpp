// DRVDRVA0A: a closed-loop run of a point-mass vehicle driven by it follows a standard cycle,
// its commands stay within [0, 1], its filtered target starts at the target, and its gains are
// range-checked.
#include "componentbench.h"
#include "drvdrva0a.h"
#include "drvmp1a.h"
#include "endofrun.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

struct Driver {
    void check() { drvdrva0a_check(&instance, rp, rs, is, &y[0], &y[1], &y[2]); }
    // y: filtered target, acceleration-loop integral, braking-loop integral
    void calc(double t, double target, double measured, double* y, double* dy, int flag) {
        drvdrva0a_calc(&instance, &accelerator, &brake, &target, &measured, &error, &y[0], &dy[0],
                       &targetAcceleration, &y[1], &dy[1], &y[2], &dy[2], rp, rs, is, &flag, &t);
    }

    int instance = 1;
    double rp[6] = {0.3, 0.5, 0.05, 0.15, 0.5, 0.05};
    double rs[1] = {0.0};
    int is[4] = {0, 0, 0, 0};
    double y[3] = {0.0, 0.0, 0.0};
    double accelerator = -1.0, brake = -1.0, error = 0.0, targetAcceleration = 0.0;
};

// A 1200 kg car with 4 kN of traction at a full accelerator and 8 kN of braking at a full
// brake, rolling and aerodynamic resistance; forces that oppose motion fade out at rest.
struct PointMass {
    double acceleration(double v, double accelerator, double brake) const {
        const double moving = std::tanh(v / 0.05);
        const double resistance = (150.0 + 0.4 * v * v) * moving;
        return (4000.0 * accelerator - 8000.0 * brake * moving - resistance) / 1200.0;
    }
};

// The mission profile of a standard cycle from examples/cycles/.
struct Profile {
    explicit Profile(int cycle) : ip{cycle, 2} {
        for (int k = 0; k < 4; ++k) tp[k] = texts[k].data();
        drvmp1a_check(&instance, rp, ip, tp, is);
    }
    double speed(double t) {
        double v = 0.0;
        drvmp1a_calc(&instance, &v, rp, ip, tp, is, &t);
        return v;
    }
    int instance = 1;
    double rp[3] = {0.0, 1.2, 20.0};
    int ip[2];
    std::string texts[4] = {"", "", "", KVN_SOURCE_DIR "/examples/cycles"};
    char* tp[4] = {};
    int is[1] = {-1};
};

class Drvdrva0a : public kvntest::RuntimeTest {};

// The driver brakes only once the vehicle runs faster than the target by 2 % of it; above
// 90 km/h, where that band is wider than 0.5 m/s and the car's drag cannot slow it as fast as
// the cycle does, the error may reach the band.
double allowedError(double target) {
    return std::max(0.5, 0.02 * target + 0.05);
}

TEST_F(Drvdrva0a, APointMassFollowsTheCycleWithinHalfAMetrePerSecond) {
    for (int cycle : {3, 4}) { // NEDC, Japanese 10-15 mode
        SCOPED_TRACE(cycle);
        Profile profile(cycle);
        Driver driver;
        driver.check();
        PointMass car;
        double target = 0.0;
        kvntest::BenchSettings settings;
        settings.step = 0.01;
        settings.outputInterval = 0.1;
        // y: vehicle velocity, then the driver's three states
        kvntest::ComponentBench bench(
            {0.0, 0.0, 0.0, 0.0},
            [&](double t, double* y, double* dy, int* flag) {
                target = profile.speed(t);
                driver.calc(t, target, y[0], &y[1], &dy[1], *flag);
                dy[0] = car.acceleration(y[0], driver.accelerator, driver.brake);
            },
            settings);
        double worst = 0.0, worstAt = 0.0, beyond = 0.0;
        double lowest = 0.0, highest = 0.0, accelerating = 0.0, braking = 0.0;
        bench.onOutput([&](double t, const double* y) {
            const double error = std::fabs(target - y[0]);
            if (target < 25.0 && error > worst) {
                worst = error;
                worstAt = t;
            }
            beyond = std::max(beyond, error - allowedError(target));
            lowest = std::min({lowest, driver.accelerator, driver.brake});
            highest = std::max({highest, driver.accelerator, driver.brake});
            accelerating = std::max(accelerating, driver.accelerator);
            braking = std::max(braking, driver.brake);
        });
        bench.start();
        ASSERT_TRUE(bench.run(cycle == 3 ? 1180.0 : 660.0));
        EXPECT_LT(worst, 0.5) << "at t = " << worstAt;
        EXPECT_LE(beyond, 0.0);
        // At the output where a limit is reached, located a hair after the crossing, the
        // command lies within a rounding of the limit.
        EXPECT_GE(lowest, -1e-9);
        EXPECT_LE(highest, 1.0 + 1e-9);
        EXPECT_GT(accelerating, 0.25);
        EXPECT_GT(braking, 0.1);
        runatend(0);
    }
}

TEST_F(Drvdrva0a, TheFilteredTargetStartsAtTheTarget) {
    Driver driver;
    driver.check();
    kvntest::PhaseScript script;
    script.setFirstCall(1);
    double y[3] = {0.0, 0.0, 0.0}, dy[3];
    script.call(KVN_EVAL_INITIALISING, [&] { driver.calc(12.0, 4.0, 3.5, y, dy, 0); });
    EXPECT_EQ(y[0], 4.0);
    EXPECT_EQ(dy[0], 0.0);
    EXPECT_EQ(driver.targetAcceleration, 0.0);
    EXPECT_EQ(driver.error, 0.5);
    // Later evaluations filter with a time constant of 10 ms.
    script.call(KVN_EVAL_NORMAL, [&] { driver.calc(12.01, 4.1, 3.5, y, dy, 1); });
    EXPECT_EQ(y[0], 4.0);
    EXPECT_NEAR(dy[0], 10.0, 1e-12);
    EXPECT_EQ(driver.targetAcceleration, dy[0]);
}

// The gains in data-file order, each with its own value: the acceleration loop's act on a
// vehicle below the target, the braking loop's on one above it. The filtered target lies
// 0.003 above a target of 10, so the target-acceleration estimate is -0.3.
TEST_F(Drvdrva0a, TheGainsActInTheirDataFileOrder) {
    Driver driver;
    driver.rp[0] = 0.11, driver.rp[1] = 0.23, driver.rp[2] = 0.37;
    driver.rp[3] = 0.41, driver.rp[4] = 0.53, driver.rp[5] = 0.67;
    driver.check();
    struct Case {
        double measured, accelerator, dIa, brake, dIb;
    } cases[] = {
        {9.5, 0.11 * -0.3 + 0.23 * 0.5 + 0.2, 0.37 * 0.5, 0.0, 0.0},
        {10.5, 0.0, 0.0, 0.41 * 0.3 + 0.53 * 0.5 + 0.3, 0.67 * 0.5},
    };
    for (const auto& c : cases) {
        kvntest::PhaseScript script;
        script.call(KVN_EVAL_INITIALISING, [] {}); // past the first evaluation
        double y[3] = {10.003, 0.2, 0.3}, dy[3];
        script.call(KVN_EVAL_INITIALISING, [&] { driver.calc(1.0, 10.0, c.measured, y, dy, 0); });
        EXPECT_NEAR(driver.targetAcceleration, -0.3, 1e-12);
        EXPECT_NEAR(driver.accelerator, c.accelerator, 1e-12) << c.measured;
        EXPECT_NEAR(dy[1], c.dIa, 1e-12) << c.measured;
        EXPECT_NEAR(driver.brake, c.brake, 1e-12) << c.measured;
        EXPECT_NEAR(dy[2], c.dIb, 1e-12) << c.measured;
        // The integral of the loop that is not active is reset.
        EXPECT_EQ(y[1], c.measured < 10.0 ? 0.2 : 0.0);
        EXPECT_EQ(y[2], c.measured < 10.0 ? 0.0 : 0.3);
    }
}

TEST(Drvdrva0aCheck, EachGainIsFromZeroToAMillion) {
    const char* const messages[6] = {
        "anticipative gain for acceleration control loop unsuitable.",
        "proportional gain for acceleration control loop unsuitable.",
        "integral gain for acceleration control loop unsuitable.",
        "anticipative gain for braking control loop unsuitable.",
        "proportional gain for braking control loop unsuitable.",
        "integral gain for braking control loop unsuitable.",
    };
    const struct {
        double value;
        const char* shown;
    } bad[] = {{-1.0, "-1"}, {2e6, "2e+06"}, {std::nan(""), "nan"}};
    for (int k = 0; k < 6; ++k) {
        for (const auto& b : bad) {
            auto result = kvntest::runInChild([&] {
                Driver driver;
                driver.rp[k] = b.value;
                // A later gain out of range is not looked at.
                if (k < 5) driver.rp[5] = -1.0;
                driver.check();
            });
            EXPECT_EQ(result.exitCode, 1) << messages[k];
            EXPECT_EQ(result.err,
                      kvntest::endedAbnormally(std::string("\nSubmodel DRVDRVA0A instance 1\n\n") +
                                               messages[k] + "\n\nValue is " + b.shown +
                                               "\n\nTerminating program\n\n"));
        }
    }
    auto result = kvntest::runInChild([] {
        Driver driver;
        driver.rp[0] = 0.0;
        driver.rp[1] = 1e6;
        driver.check();
    });
    EXPECT_EQ(result.exitCode, kvntest::kBodyReturned);
    EXPECT_EQ(result.err, "");
}

} // namespace
