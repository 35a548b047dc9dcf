// FR1R000: a friction torque from a command signal, vanishing near zero slip through a
// hyperbolic tangent, with the command bounded by a held limiter branch.
#include "checkfailure.h"
#include "componentbench.h"
#include "endofrun.h"
#include "fr1r000.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"

#include <cmath>
#include <string>

namespace {

// Turns rev/min into rad/s, as in the converted threshold and the expected dissipation below.
constexpr double kRpm = 0.10471975511966;

// rp: Coulomb torque, Coulomb coefficient, diameter (mm), stick threshold (rev/min);
// ip: friction model, out-of-range option
struct Friction {
    Friction(int model, int outOfRange, double coulombTorque, double coefficient, double diameter,
             double threshold)
        : rp{coulombTorque, coefficient, diameter, threshold}, ip{model, outOfRange} {
        // The check converts rp in place and fills rs, so it may run only once per object. It also
        // ends the process on parameters it rejects, which is why such objects are built in a
        // child.
        fr1r000_check(&instance, rp, ip, rs, is);
    }

    // The inputs are kept in members so that a test can afterwards see whether the call altered
    // them, along with the torque and the branch.
    double evaluate(double w, double c) {
        speed = w;
        command = c;
        fr1r000_calc(&instance, &torque, &speed, &command, &dissipation, rp, ip, rs, is);
        return torque;
    }

    int instance = 1;
    double rp[4];
    int ip[2];
    // After the check: the lower and upper command limits, then for model 2 half the diameter in
    // metres.
    double rs[3] = {0.0, 0.0, 0.0};
    // is[0] holds the limiter branch: 1 at the upper limit, -1 at the lower one, 0 between them.
    int is[2] = {0, 0};
    double torque = 0.0, speed = 0.0, command = 0.0, dissipation = 0.0;
};

class Fr1r000 : public kvntest::RuntimeTest {};

// The expected torque is tanh(2 w / threshold) times the capacity. With w = 3, a threshold of 10
// and a capacity of 25 that is tanh(0.6) x 25, about 13.43 N m. Speed and threshold are both in
// rev/min, so the unit cancels.
TEST_F(Fr1r000, TorqueFromEitherModeVanishesNearZeroSlip) {
    struct Case {
        int model;
        double w, command, capacity;
    } cases[] = {
        // model 1: a fraction of 50 N m; model 2: force x 0.3 x 0.1 m; other: the command
        {1, 3.0, 0.5, 25.0},    {1, 0.0, 0.8, 40.0},    {1, -300.0, 0.5, 25.0},
        {1, 500.0, 1.0, 50.0},  {2, 3.0, 1000.0, 30.0}, {2, -2.0, 400.0, 12.0},
        {2, 0.0, 1000.0, 30.0}, {3, 7.0, 12.0, 12.0},   {1, 4.0, 0.0, 0.0},
    };
    kvntest::PhaseScript script;
    for (const auto& c : cases) {
        Friction friction(c.model, 1, 50.0, 0.3, 200.0, 10.0);
        script.call(KVN_EVAL_INITIALISING, [&] { friction.evaluate(c.w, c.command); });
        const double expected = std::tanh(2.0 * c.w / 10.0) * c.capacity;
        EXPECT_NEAR(friction.torque, expected, 1e-14 * c.capacity) << c.model << " " << c.w;
        EXPECT_DOUBLE_EQ(friction.speed, c.w);
        EXPECT_EQ(friction.is[0], 0);
    }
    Friction friction(1, 1, 50.0, 0.0, 0.0, 10.0);
    // Zero slip must give exactly zero. At 200 rev/min the tanh argument is 40, where the factor
    // is 1 in double precision.
    EXPECT_EQ(friction.evaluate(0.0, 1.0), 0.0);
    EXPECT_NEAR(friction.evaluate(200.0, 1.0), 50.0, 1e-12);
    EXPECT_NEAR(friction.evaluate(-200.0, 1.0), -50.0, 1e-12);
}

// The limits lie 1e-10 outside the nominal range. A command of 1 + 5e-11 is therefore used as it
// is, while 1 + 1e-7 is replaced by 1 + 1e-10 and sets branch 1. A negative command becomes
// -1e-10, not zero. Model 2 has the same lower limit but accepts 1e6.
TEST_F(Fr1r000, TheCommandIsLimitedJustOutsideItsRange) {
    struct Case {
        int model;
        double command, used;
        int branch;
    } cases[] = {
        {1, 1.00000000005, 1.00000000005, 0},
        {1, 1.0000001, 1.0 + 1e-10, 1},
        {1, 0.0, 0.0, 0},
        {1, -0.5, -1e-10, -1},
        {2, 1e6, 1e6, 0},
        {2, -3.0, -1e-10, -1},
    };
    kvntest::PhaseScript script;
    for (const auto& c : cases) {
        // The diameter of 2000 mm gives a radius of 1 m, so with coefficient 1 model 2 also yields
        // 1 N m per unit of command.
        Friction friction(c.model, 1, 1.0, 1.0, 2000.0, 1.0);
        // Far above the threshold the torque is the capacity: the command used times 1 N m.
        script.call(KVN_EVAL_INITIALISING, [&] { friction.evaluate(1e4, c.command); });
        EXPECT_EQ(friction.torque, c.used) << c.command;
        EXPECT_EQ(friction.is[0], c.branch) << c.command;
    }
}

// The command rises through the upper limit and comes back: both crossings are located, and
// between them the held upper branch gives the full capacity.
TEST_F(Fr1r000, TheHeldLimiterBranchChangesAtLocatedCrossings) {
    const double capacity = 80.0, w = 5.0, threshold = 20.0, limit = 1.0 + 1e-10;
    Friction friction(1, 1, capacity, 0.0, 0.0, threshold);
    // Equal to t up to 1.5 and to 3 - t afterwards, so the limit is crossed at t = limit and again
    // at t = 3 - limit.
    auto command = [](double t) { return 1.5 - std::fabs(t - 1.5); };
    const double slipFactor = std::tanh(2.0 * w / threshold);
    int wrongTorque = 0;
    kvntest::BenchSettings settings;
    settings.activity = true;
    kvntest::ComponentBench bench(
        {0.0},
        [&](double t, double*, double* dy, int*) { dy[0] = friction.evaluate(w, command(t)); },
        settings);
    bench.onOutput([&](double t, const double*) {
        // The expected command follows the held branch, not the command's present value, because
        // the two may differ slightly around a crossing.
        double used = friction.is[0] == 1 ? limit : command(t);
        if (std::fabs(friction.torque - slipFactor * capacity * used) > 1e-12) ++wrongTorque;
        // Branch 0 is accepted above the limit only within 1e-11, the same tolerance as for the
        // event times.
        if (friction.is[0] == 0 && command(t) > limit + 1e-11) ++wrongTorque;
    });
    bench.start();
    ASSERT_TRUE(bench.run(3.0));
    ASSERT_EQ(bench.events().size(), 2u);
    // The tolerance is ten times finer than the 1e-10 margin, so a crossing located at the nominal
    // 1 would not pass.
    EXPECT_NEAR(bench.events()[0].time, limit, 1e-11);
    EXPECT_NEAR(bench.events()[1].time, 3.0 - limit, 1e-11);
    EXPECT_EQ(friction.is[0], 0);
    EXPECT_EQ(wrongTorque, 0);
    // The integral of min(command, limit) over the run is 3 limit - limit^2.
    const double impulse = slipFactor * capacity * (3.0 * limit - limit * limit);
    EXPECT_NEAR(bench.y()[0], impulse, 1e-9);
    // The speed is constant, so the dissipated energy is the impulse times the speed in rad/s,
    // about 38.7.
    EXPECT_NEAR(friction.dissipation, impulse * w * kRpm, 1e-9);
}

// With option 2 an out-of-range command stops the program instead of being limited. The slip is
// zero here, so the range test applies even when the torque vanishes.
TEST_F(Fr1r000, ACommandOutOfRangeEndsTheRunWhenAsked) {
    struct Case {
        int model;
        double command;
        const char* message;
    } cases[] = {
        {1, 1.0000001, "\nCommand signal should be between 0 and 1."},
        {1, -0.1, "\nCommand signal should be between 0 and 1."},
        {2, -1.0, "\nCommand signal should not be negative."},
    };
    for (const auto& c : cases) {
        auto result = kvntest::runInChild([&] {
            kvntest::PhaseScript script;
            Friction friction(c.model, 2, 1.0, 1.0, 10.0, 1.0);
            script.call(KVN_EVAL_INITIALISING, [&] { friction.evaluate(0.0, 0.5); });
            script.call(KVN_EVAL_INITIALISING, [&] { friction.evaluate(0.0, c.command); });
        });
        EXPECT_EQ(result.exitCode, 1) << c.command;
        EXPECT_EQ(result.err,
                  kvntest::endedAbnormally(std::string(c.message) +
                                           "\nFR1R000 instance 1 terminating program.\n"));
    }
    // On the bench the run goes on while the branch is held inside, and ends at the restart
    // that takes the bound.
    auto result = kvntest::runInChild([] {
        Friction friction(1, 2, 1.0, 0.0, 0.0, 1.0);
        // The command equals t and passes the upper limit just after t = 1, so the run to 2 must
        // not complete. The line printed after it would show that it did, and how far it got.
        kvntest::ComponentBench bench(
            {0.0}, [&](double t, double*, double* dy, int*) { dy[0] = friction.evaluate(1.0, t); });
        bench.start();
        bench.run(2.0);
        std::printf("not ended at %.12g\n", bench.time());
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out.find("not ended"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, kvntest::endedAbnormally("\nCommand signal should be between 0 and 1."
                                                   "\nFR1R000 instance 1 terminating program.\n"));
}

// Only parameters the model uses are judged: the first row's negative coefficient and zero
// diameter go unreported under model 1, as does the negative torque under model 2. The threshold
// counts for every model. NaN must be rejected like a value out of range, and the last row expects
// all its messages from one check.
TEST(Fr1r000Check, BadParametersOfTheChosenModelAreReported) {
    const double nan = std::nan("");
    struct Case {
        int model;
        double rp[4];
        const char* messages;
    } cases[] = {
        {1, {-1.0, -1.0, 0.0, 1.0}, "\nCoulomb friction torque (dynamic) must be >= 0"},
        {1, {nan, 0.0, 0.0, 1.0}, "\nCoulomb friction torque (dynamic) must be >= 0"},
        {2, {-1.0, -0.1, 10.0, 1.0}, "\nCoulomb friction coefficient (dynamic) must be >= 0"},
        {2, {0.0, 0.1, 0.0, 1.0}, "\nDiameter must be > 0"},
        {3, {-1.0, -1.0, 0.0, 0.0}, "\nStick velocity threshold must be > 0"},
        {2,
         {0.0, -1.0, -5.0, nan},
         "\nCoulomb friction coefficient (dynamic) must be >= 0\nDiameter must be > 0"
         "\nStick velocity threshold must be > 0"},
    };
    for (const auto& c : cases)
        kvntest::expectCheckFails(
            [&] { Friction friction(c.model, 1, c.rp[0], c.rp[1], c.rp[2], c.rp[3]); }, c.messages,
            "FR1R000");
}

TEST(Fr1r000Check, GoodParametersAreConverted) {
    auto result = kvntest::runInChild([] {
        // Model 1 does not look at the coefficient and diameter.
        Friction first(1, 1, 0.0, -1.0, -1.0, 30.0);
        // Model 2 ignores the negative torque and accepts a zero coefficient. The diameter of 250
        // mm becomes 0.25 m and its half 0.125 m; 1e30 stands in for an upper limit.
        Friction second(2, 1, -1.0, 0.0, 250.0, 30.0);
        bool good = first.rs[0] == -1e-10 && first.rs[1] == 1.0 + 1e-10 &&
                    first.rp[3] == 30.0 * kRpm && second.rs[1] == 1e30 && second.rp[2] == 0.25 &&
                    second.rs[2] == 0.125;
        // The child hands its verdict back through the exit code; 3 stays distinct from the 1 of a
        // check that ends the run.
        std::exit(good ? 0 : 3);
    });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
}

} // namespace
