// DRVCUE0A: traction limited by the maximum torque envelope, braking split between
// regeneration (limited by the minimum envelope, above 50 rev/min, in the sense traction turned
// the machine in, ending when the rotation it brakes stops) and the friction brake, sampled at time
// events, and its check messages. The unit's commands are the same whichever sign convention its
// speed input follows.
#include "checkfailure.h"
#include "componentbench.h"
#include "drvcue0a.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr double kRpm = 0.10471975511966;

// Both envelopes are bilinear in the supply voltage u (V) and the speed n (rev/min), so the
// tables' interpolation gives them exactly.
double maximumTorque(double u, double n) {
    return 200.0 + 0.1 * u - 0.02 * n;
}
double minimumTorque(double u, double n) {
    return -150.0 - 0.05 * u + 0.01 * n;
}
const char* const kMaximum = "# Table format: 2D\n2 2\n-400 400\n0 6000\n160 240 40 120\n";
const char* const kMinimum = "# Table format: 2D\n2 2\n-400 400\n0 6000\n-130 -170 -70 -110\n";

// The speed of the lookups for a machine speed in rev/min.
double lookupSpeed(double rpm) {
    return std::fabs(rpm * kRpm) / 0.1047;
}

struct Unit {
    Unit() {
        texts[0] = "maximum";
        texts[1] = "minimum";
        tp[0] = texts[0].data();
        tp[1] = texts[1].data();
    }
    void check() { drvcue0a_check(&instance, rp, ip, tp, rs, is); }
    void calc(double t, int flag) {
        drvcue0a_calc(&instance, &torque, &friction, &accelerator, &brake, &speed, &auxiliary,
                      &potential1, &potential2, rp, ip, tp, rs, is, &flag, &t);
    }

    int instance = 1;
    // friction-brake factor, braking torque at a full brake, demand to regeneration ratio,
    // sample period
    double rp[4] = {1.0, 500.0, 2.0, 0.25};
    int ip[1] = {1};
    std::string texts[2];
    char* tp[2] = {};
    double rs[4] = {-1.0, -1.0, -1.0, -1.0};
    int is[7] = {-7, -7, -7, -7, -7, -7, -7};
    double torque = -1.0, friction = -1.0, auxiliary = -1.0;
    double accelerator = 0.0, brake = 0.0, speed = 0.0, potential1 = 0.0, potential2 = 0.0;
};

class Drvcue0a : public kvntest::RuntimeTest {
  protected:
    void SetUp() override {
        folder_.write("maximum", kMaximum);
        folder_.write("minimum", kMinimum);
    }
    kvntest::TempFolder folder_;
    kvntest::InFolder here_{folder_.path()};
};

TEST_F(Drvcue0a, TractionIsLimitedByTheMaximumEnvelopeAndBrakingSplitsAtTheMinimum) {
    struct Case {
        const char* what;
        double accelerator, brake, rpm, u; // u = potential 1 - potential 2
        double torque, friction;           // as functions of Tmax and Tmin below
    };
    const double uSet[] = {300.0, -250.0};
    const double rpmSet[] = {2000.0, -2000.0};
    for (double u : uSet) {
        for (double rpm : rpmSet) {
            const double n = lookupSpeed(rpm);
            const double tmax = maximumTorque(u, n), tmin = minimumTorque(u, n);
            // The first sample of a run: the same commands at either sign of the speed.
            const Case cases[] = {
                {"traction", 0.5, 0.0, rpm, u, 0.5 * tmax, 0.0},
                {"traction beyond the envelope", 1.3, 0.0, rpm, u, tmax, 0.0},
                {"traction less braking", 0.5, 0.1, rpm, u, 0.5 * tmax - 50.0, 0.0},
                // A demand of -100 N.m: 50 N.m regenerated carries all of it.
                {"regeneration", 0.0, 0.2, rpm, u, -50.0, 0.0},
                // -500 N.m: regeneration is cut at the minimum envelope, the friction brake
                // takes the rest.
                {"regeneration at the envelope", 0.0, 1.0, rpm, u, tmin,
                 (2.0 * tmin + 500.0) / 500.0},
                {"standing machine", 0.0, 0.6, 40.0, u, 0.0, 0.6},
            };
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.what) + " u " + std::to_string(u) + " rpm " +
                             std::to_string(rpm));
                Unit unit;
                unit.check();
                unit.accelerator = c.accelerator;
                unit.brake = c.brake;
                unit.speed = c.rpm;
                unit.potential1 = 50.0 + c.u;
                unit.potential2 = 50.0;
                kvntest::PhaseScript script;
                script.setFirstCall(1);
                script.call(KVN_EVAL_INITIALISING, [&] { unit.calc(0.0, KVN_EVAL_INITIALISING); });
                EXPECT_NEAR(unit.torque, c.torque, 1e-9);
                EXPECT_NEAR(unit.friction, c.friction, 1e-12);
                EXPECT_EQ(unit.auxiliary, 0.0);
                EXPECT_EQ(unit.speed, c.rpm);
                runatend(0);
            }
        }
    }
}

TEST_F(Drvcue0a, RegenerationNeedsMoreThanFiftyRevolutionsPerMinute) {
    // n = 50 exactly is no regeneration; just above it is.
    for (double n : {50.0, 50.5}) {
        Unit unit;
        unit.check();
        unit.brake = 0.2;
        unit.speed = n * 0.1047 / kRpm;
        kvntest::PhaseScript script;
        script.setFirstCall(1);
        script.call(KVN_EVAL_INITIALISING, [&] { unit.calc(0.0, KVN_EVAL_INITIALISING); });
        EXPECT_EQ(unit.torque, n > 50.0 ? -50.0 : 0.0) << n;
        EXPECT_NEAR(unit.friction, n > 50.0 ? 0.0 : 0.2, 1e-15) << n;
        runatend(0);
    }
}

// A machine of inertia J driven only by the unit's torque, with the brake or the accelerator
// held from the sample at t = 0 until the next one at 0.25 s, its speed fed to the unit in
// the driving sense of the torque (convention 1) or against it (-1). A regenerative torque T
// brakes the machine to rest at t = J w0 / |T| and ends there instead of turning it the other
// way; a traction torque is held through zero speed as before.
TEST_F(Drvcue0a, HeldRegenerationEndsWhenTheRotationStops) {
    constexpr double kInertia = 0.06;
    struct Case {
        const char* what;
        double rpm, accelerator, brake; // rpm in the driving sense
        double torque;                  // N.m, from the sample at t = 0
        bool stops;
    };
    const double tmax = maximumTorque(0.0, lookupSpeed(-20.0));
    const Case cases[] = {
        {"regeneration", 95.0, 0.0, 0.2, -50.0, true},
        {"traction through zero speed", -20.0, 0.5, 0.0, 0.5 * tmax, false},
    };
    for (double convention : {1.0, -1.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " convention " + std::to_string(convention));
            Unit unit;
            unit.check();
            unit.accelerator = c.accelerator;
            unit.brake = c.brake;
            const double w0 = c.rpm * kRpm;
            double slowest = w0, torqueBeforeSecondSample = 0.0;
            kvntest::ComponentBench bench(
                {w0},
                [&](double t, double* y, double* dy, int* flag) {
                    unit.speed = convention * y[0] / kRpm;
                    unit.calc(t, *flag);
                    dy[0] = unit.torque / kInertia;
                },
                kvntest::BenchSettings{});
            bench.onOutput([&](double t, const double* y) {
                slowest = std::min(slowest, y[0]);
                if (t < 0.25) torqueBeforeSecondSample = unit.torque;
            });
            bench.start(0.0);
            ASSERT_TRUE(bench.run(0.2));
            if (c.stops) {
                const double stop = kInertia * std::fabs(w0) / std::fabs(c.torque);
                ASSERT_EQ(bench.count(KVN_DISCON), 1);
                for (const auto& event : bench.events()) {
                    if (event.flag == KVN_DISCON) {
                        EXPECT_NEAR(event.time, stop, 1e-9);
                    }
                }
                // At rest and no torque: the machine never turns the other way.
                EXPECT_NEAR(bench.y()[0], 0.0, 1e-6);
                EXPECT_EQ(torqueBeforeSecondSample, 0.0);
                EXPECT_GT(slowest, -1e-6);
                // The friction-brake command keeps its own sample.
                EXPECT_EQ(unit.friction, 0.0);
            } else {
                EXPECT_EQ(bench.count(KVN_DISCON), 0);
                EXPECT_NEAR(torqueBeforeSecondSample, c.torque, 1e-9);
                EXPECT_NEAR(bench.y()[0], w0 + c.torque / kInertia * 0.2, 1e-6);
            }
            runatend(0);
        }
    }
}

// One sample of the unit a period after the last: the pedals, the machine's speed in the
// driving sense and the commands expected.
struct Sample {
    double accelerator, brake, rpm;
    double torque, friction; // a demand of -100 N.m: 50 N.m regenerated carries all of it
};

// Takes the samples, one a period, from the run's first one on, with the speed fed in the
// driving sense and against it: the commands are the same either way.
void expectCommandsOfSamples(const std::vector<Sample>& samples) {
    for (double convention : {1.0, -1.0}) {
        SCOPED_TRACE(convention);
        Unit unit;
        unit.check();
        kvntest::PhaseScript script;
        script.setFirstCall(1);
        double t = 0.0;
        for (const Sample& s : samples) {
            SCOPED_TRACE(t);
            unit.accelerator = s.accelerator;
            unit.brake = s.brake;
            unit.speed = convention * s.rpm;
            script.setTime(t);
            script.call(KVN_EVAL_INITIALISING, [&] { unit.calc(t, KVN_EVAL_INITIALISING); });
            EXPECT_NEAR(unit.torque, s.torque, 1e-9);
            EXPECT_NEAR(unit.friction, s.friction, 1e-12);
            t += 0.25;
        }
        runatend(0);
    }
}

// Samples of a machine that turns the other way while the driver brakes (rolled back by a
// force the unit does not see): the envelope's regenerative torque would drive it further
// that way, so the friction brake takes the whole demand until the rotation has traction's
// sense again, above 50 rev/min. The run's first sample, at speed, gives that sense.
TEST_F(Drvcue0a, NoRegenerationWhileTheMachineTurnsAgainstTractionsSense) {
    const double tmax = maximumTorque(0.0, lookupSpeed(2000.0));
    expectCommandsOfSamples({
        {0.0, 0.2, 2000.0, -50.0, 0.0}, // the run starts braking at speed
        {0.0, 0.2, -2000.0, 0.0, 0.2},  // turning the other way
        {0.0, 0.2, -40.0, 0.0, 0.2},
        {0.0, 0.2, 40.0, 0.0, 0.2},     // the first sense, below 50 rev/min
        {0.0, 0.2, 2000.0, -50.0, 0.0}, // the first sense again
        {0.0, 0.2, -2000.0, 0.0, 0.2},
        {0.5, 0.0, -2000.0, 0.5 * tmax, 0.0}, // traction at speed the other way
        {0.0, 0.2, -2000.0, -50.0, 0.0},      // which is now traction's sense
        {0.0, 0.2, 2000.0, 0.0, 0.2},
    });
}

// A run whose first sample finds the machine at rest or creeping knows no sense of rotation
// to brake: whatever then turns the machine, either way and however fast (a car rolling back
// on a hill, a load), regeneration would only be right by chance, so the friction brake takes
// the whole demand until traction at speed shows the sense.
TEST_F(Drvcue0a, NoRegenerationBeforeTractionAtSpeedShowsTheSense) {
    const double tmax = maximumTorque(0.0, lookupSpeed(2000.0));
    {
        SCOPED_TRACE("at rest");
        expectCommandsOfSamples({
            {0.0, 0.2, 0.0, 0.0, 0.2}, // the run starts on the brake, at rest
            {0.0, 0.2, -2000.0, 0.0, 0.2},
            {0.0, 0.2, 2000.0, 0.0, 0.2},
            {0.0, 0.2, -60.0, 0.0, 0.2},
            {0.5, 0.0, -2000.0, 0.5 * tmax, 0.0}, // traction
            {0.0, 0.2, -2000.0, -50.0, 0.0},      // braking in its sense
        });
    }
    {
        SCOPED_TRACE("creeping");
        expectCommandsOfSamples({
            {0.5, 0.0, 30.0, 0.5 * maximumTorque(0.0, lookupSpeed(30.0)), 0.0},
            {0.0, 0.2, 30.0, 0.0, 0.2}, // braking at a crawl
            {0.0, 0.2, -2000.0, 0.0, 0.2},
            {0.0, 0.2, 2000.0, 0.0, 0.2},
            {0.0, 0.0, 2000.0, 0.0, 0.0}, // coasting is no traction demand
            {0.0, 0.2, 2000.0, 0.0, 0.2},
            {0.5, 0.0, 2000.0, 0.5 * tmax, 0.0},
            {0.0, 0.2, 2000.0, -50.0, 0.0},
        });
    }
}

// The sense in which a positive torque command turns the machine is the model's wiring: the
// last traction sample at speed gives it, and creeping traction, stops and brakings keep it,
// so every braking sample in that sense above 50 rev/min regenerates (a car that a touch of
// accelerator at a stop on a descent leaves to run on faster than the target), and none
// against it.
TEST_F(Drvcue0a, TractionsSenseHoldsForTheWholeRun) {
    const double tmax = maximumTorque(0.0, lookupSpeed(2000.0));
    const double tmaxCreeping = maximumTorque(0.0, lookupSpeed(20.0));
    struct Case {
        const char* what;
        std::vector<Sample> samples;
    };
    const Case cases[] = {
        {"a creeping traction sample between",
         {{0.5, 0.0, 2000.0, 0.5 * tmax, 0.0},
          {0.5, 0.0, 20.0, 0.5 * tmaxCreeping, 0.0},
          {0.0, 0.2, 2000.0, -50.0, 0.0}}},
        {"across a stop",
         {{0.5, 0.0, 2000.0, 0.5 * tmax, 0.0},
          {0.0, 0.2, 1500.0, -50.0, 0.0},
          {0.0, 0.2, 0.0, 0.0, 0.2},
          {0.0, 0.2, 0.0, 0.0, 0.2},
          {0.5, 0.0, 20.0, 0.5 * tmaxCreeping, 0.0},
          {0.0, 0.0, 900.0, 0.0, 0.0},
          {0.0, 0.2, 2000.0, -50.0, 0.0}}},
        {"a braking begun at a crawl that then turns fast in traction's sense",
         {{0.5, 0.0, 2000.0, 0.5 * tmax, 0.0},
          {0.5, 0.0, 20.0, 0.5 * tmaxCreeping, 0.0},
          {0.0, 0.2, 20.0, 0.0, 0.2},
          {0.0, 0.2, 40.0, 0.0, 0.2},
          {0.0, 0.2, 2000.0, -50.0, 0.0},
          {0.0, 0.2, 1500.0, -50.0, 0.0}}},
        {"rolling back against it",
         {{0.5, 0.0, 2000.0, 0.5 * tmax, 0.0},
          {0.5, 0.0, 20.0, 0.5 * tmaxCreeping, 0.0},
          {0.0, 0.2, -2000.0, 0.0, 0.2},
          {0.0, 0.2, -40.0, 0.0, 0.2},
          {0.0, 0.2, 2000.0, -50.0, 0.0}}},
        {"a braking begun turned the other way",
         {{0.5, 0.0, 2000.0, 0.5 * tmax, 0.0},
          {0.0, 0.2, -2000.0, 0.0, 0.2},
          {0.0, 0.2, 2000.0, -50.0, 0.0},
          {0.0, 0.2, -2000.0, 0.0, 0.2}}},
        {"the last traction sample at speed decides",
         {{0.5, 0.0, 2000.0, 0.5 * tmax, 0.0},
          {0.5, 0.0, -2000.0, 0.5 * tmax, 0.0},
          {0.5, 0.0, 20.0, 0.5 * tmaxCreeping, 0.0},
          {0.0, 0.2, -2000.0, -50.0, 0.0},
          {0.0, 0.2, 2000.0, 0.0, 0.2}}},
        {"braking at speed at the run's first sample",
         {{0.0, 0.2, -1500.0, -50.0, 0.0},
          {0.5, 0.0, 20.0, 0.5 * tmaxCreeping, 0.0},
          {0.0, 0.2, -2000.0, -50.0, 0.0},
          {0.0, 0.2, 2000.0, 0.0, 0.2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectCommandsOfSamples(c.samples);
    }
}

// A machine of inertia J that a load of 130 N.m turns backwards against traction of some
// 100 N.m (the accelerator at 0.5 until 0.5 s), then braked (0.2, a demand of -100 N.m),
// its speed fed in the driving sense of the torque or against it. Its traction samples, at 0
// and 0.25 s, find it at or below 50 rev/min, so no sense of traction is known when the first
// braking sample at 0.5 s finds it turning backwards above 50 rev/min; no regenerative torque
// ever drives it, so from 0.5 s on it gains speed backwards at load / J alone, and the
// friction brake takes the whole demand.
TEST_F(Drvcue0a, TractionThatCannotHoldTheMachineLeavesItsBrakingToTheFrictionBrake) {
    constexpr double kInertia = 2.0, kLoad = -130.0;
    // The speeds (rad/s, driving sense) at the samples, from the torques held from them.
    const double atTraction = (0.5 * maximumTorque(0.0, 0.0) + kLoad) / kInertia * 0.25;
    const double tractionThere = 0.5 * maximumTorque(0.0, lookupSpeed(atTraction / kRpm));
    const double atBraking = atTraction + (tractionThere + kLoad) / kInertia * 0.25;
    ASSERT_LT(std::fabs(atTraction) / kRpm, 50.0);
    ASSERT_GT(std::fabs(atBraking) / kRpm, 50.0);
    for (double convention : {1.0, -1.0}) {
        SCOPED_TRACE(convention);
        Unit unit;
        unit.check();
        double regenerative = 0.0, friction = 1.0;
        kvntest::ComponentBench bench(
            {0.0},
            [&](double t, double* y, double* dy, int* flag) {
                unit.accelerator = t < 0.5 ? 0.5 : 0.0;
                unit.brake = t < 0.5 ? 0.0 : 0.2;
                unit.speed = convention * y[0] / kRpm;
                unit.calc(t, *flag);
                dy[0] = (unit.torque + kLoad) / kInertia;
            },
            kvntest::BenchSettings{});
        bench.onOutput([&](double t, const double*) {
            if (t <= 0.5) return; // the commands of 0.25 s may still hold there
            regenerative = std::min(regenerative, unit.torque);
            friction = std::min(friction, unit.friction);
        });
        bench.start(0.0);
        ASSERT_TRUE(bench.run(1.5));
        EXPECT_EQ(regenerative, 0.0);
        EXPECT_NEAR(friction, 0.2, 1e-12);
        EXPECT_NEAR(bench.y()[0], atBraking + kLoad / kInertia * 1.0, 1e-9);
        runatend(0);
    }
}

// The speed of exactly 50 rev/min where each decision compares with it, followed by a sample
// that shows what it decided: a traction sample or the run's first sample there gives no
// sense, and a braking sample there in traction's sense regenerates nothing and keeps that
// sense. Just above 50 rev/min each decides the other way.
TEST_F(Drvcue0a, FiftyRevolutionsPerMinuteIsNoRotationToRegenerateFrom) {
    const double fifty = 50.0 * 0.1047 / kRpm; // a lookup speed of exactly 50 rev/min
    const double aboveFifty = 50.5 * 0.1047 / kRpm;
    const double tmax = maximumTorque(0.0, lookupSpeed(2000.0));
    const double tmaxFifty = maximumTorque(0.0, 50.0);
    const double tmaxAboveFifty = maximumTorque(0.0, lookupSpeed(aboveFifty));
    struct Case {
        const char* what;
        std::vector<Sample> samples;
    };
    const Case cases[] = {
        {"traction at 50",
         {{0.5, 0.0, fifty, 0.5 * tmaxFifty, 0.0},
          {0.0, 0.2, 2000.0, 0.0, 0.2},
          {0.0, 0.2, 2000.0, 0.0, 0.2}}},
        {"traction above 50",
         {{0.5, 0.0, aboveFifty, 0.5 * tmaxAboveFifty, 0.0}, {0.0, 0.2, 2000.0, -50.0, 0.0}}},
        {"traction at 50 the other way",
         {{0.5, 0.0, 2000.0, 0.5 * tmax, 0.0},
          {0.5, 0.0, -fifty, 0.5 * tmaxFifty, 0.0},
          {0.0, 0.2, -2000.0, 0.0, 0.2},
          {0.0, 0.2, 2000.0, -50.0, 0.0}}},
        {"traction above 50 the other way",
         {{0.5, 0.0, 2000.0, 0.5 * tmax, 0.0},
          {0.5, 0.0, -aboveFifty, 0.5 * tmaxAboveFifty, 0.0},
          {0.0, 0.2, -2000.0, -50.0, 0.0},
          {0.0, 0.2, 2000.0, 0.0, 0.2}}},
        {"braking above 50 at the run's start",
         {{0.0, 0.2, aboveFifty, -50.0, 0.0}, {0.0, 0.2, 2000.0, -50.0, 0.0}}},
        {"braking at 50 at the run's start",
         {{0.0, 0.2, fifty, 0.0, 0.2}, {0.0, 0.2, 2000.0, 0.0, 0.2}}},
        {"braking at 50 after traction",
         {{0.5, 0.0, 2000.0, 0.5 * tmax, 0.0},
          {0.0, 0.2, fifty, 0.0, 0.2},
          {0.0, 0.2, 2000.0, -50.0, 0.0}}},
        {"braking above 50 after traction",
         {{0.5, 0.0, 2000.0, 0.5 * tmax, 0.0},
          {0.0, 0.2, aboveFifty, -50.0, 0.0},
          {0.0, 0.2, 2000.0, -50.0, 0.0}}},
        {"braking at 50 in its sense",
         {{0.5, 0.0, 2000.0, 0.5 * tmax, 0.0},
          {0.0, 0.2, 2000.0, -50.0, 0.0},
          {0.0, 0.2, fifty, 0.0, 0.2},
          {0.0, 0.2, 2000.0, -50.0, 0.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectCommandsOfSamples(c.samples);
    }
}

// A regenerative torque held from its sample at 2000 rev/min ends where the speed is exactly 0,
// between samples: a check there reports the discontinuity, and the deciding evaluation drops
// the torque while the friction brake keeps its command. Just short of 0 the torque is held.
TEST_F(Drvcue0a, HeldRegenerationEndsAtExactlyZeroSpeed) {
    for (double convention : {1.0, -1.0}) {
        for (double rpm : {1e-9, 0.0}) {
            SCOPED_TRACE("convention " + std::to_string(convention) + " rpm " +
                         std::to_string(rpm));
            Unit unit;
            unit.rp[1] = 1000.0; // a demand of -1000 N.m: cut at the envelope, the rest to friction
            unit.check();
            unit.brake = 1.0;
            unit.speed = convention * 2000.0;
            kvntest::PhaseScript script;
            script.setFirstCall(1);
            script.call(KVN_EVAL_INITIALISING, [&] { unit.calc(0.0, KVN_EVAL_INITIALISING); });
            const double tmin = minimumTorque(0.0, lookupSpeed(2000.0));
            ASSERT_NEAR(unit.torque, tmin, 1e-9);
            const double friction = unit.friction;
            EXPECT_NEAR(friction, (2.0 * tmin + 1000.0) / 1000.0, 1e-12);
            unit.speed = convention * rpm;
            script.setTime(0.1);
            script.call(KVN_EVAL_CHECK, [&] { unit.calc(0.1, KVN_EVAL_CHECK); });
            const bool reported =
                std::any_of(script.raised().begin(), script.raised().end(),
                            [](const kvntest::RaisedEvent& e) { return e.flag == KVN_DISCON; });
            EXPECT_EQ(reported, rpm == 0.0);
            script.call(KVN_EVAL_INITIALISING, [&] { unit.calc(0.1, KVN_EVAL_INITIALISING); });
            EXPECT_NEAR(unit.torque, rpm == 0.0 ? 0.0 : tmin, 1e-9);
            EXPECT_EQ(unit.friction, friction);
            runatend(0);
        }
    }
}

// A car on a machine of inertia J (rad/s in the driving sense) pulls away, brakes to rest,
// stands on the brake, pulls away again and brakes hard, with a friction brake of 500 N.m
// at a command of 1 that fades out at rest. Its speed fed to the unit in the driving sense
// or against it gives the same commands at every output, and braking never turns the car
// backwards in either convention.
TEST_F(Drvcue0a, CommandsAreTheSameInEitherSignConventionOfTheSpeed) {
    constexpr double kInertia = 2.0, kBrakeTorque = 500.0;
    struct Commands {
        double torque, friction;
        bool operator==(const Commands&) const = default;
    };
    std::vector<Commands> commands[2];
    double slowest[2] = {0.0, 0.0};
    const double conventions[2] = {1.0, -1.0};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(conventions[k]);
        Unit unit;
        unit.check();
        kvntest::BenchSettings settings;
        settings.step = 0.005;
        kvntest::ComponentBench bench(
            {0.0},
            [&](double t, double* y, double* dy, int* flag) {
                const bool pulling = t < 2.0 || (t >= 6.0 && t < 7.0);
                unit.accelerator = pulling ? 0.6 : 0.0;
                unit.brake = pulling ? 0.0 : (t < 6.0 ? 0.3 : 1.0);
                unit.speed = conventions[k] * y[0] / kRpm;
                unit.calc(t, *flag);
                const double braking =
                    kBrakeTorque * unit.friction * y[0] / (std::fabs(y[0]) + 1.0);
                dy[0] = (unit.torque - braking) / kInertia;
            },
            settings);
        bench.onOutput([&](double, const double* y) {
            commands[k].push_back({unit.torque, unit.friction});
            slowest[k] = std::min(slowest[k], y[0]);
        });
        bench.start(0.0);
        ASSERT_TRUE(bench.run(10.0));
        runatend(0);
    }
    EXPECT_EQ(commands[0], commands[1]);
    for (double s : slowest) EXPECT_GT(s, -1e-6);
    // Both brake phases regenerate before the friction brake stops the car.
    const auto regenerating = std::count_if(commands[0].begin(), commands[0].end(),
                                            [](const Commands& c) { return c.torque < 0.0; });
    EXPECT_GT(regenerating, 100);
}

// Over a run with a rising accelerator the commands change only at the sample instants,
// which are time events at multiples of the period after the start; the first sample is taken
// at the start, whenever the run starts.
TEST_F(Drvcue0a, CommandsAreHeldBetweenSampleInstants) {
    for (double start : {0.0, 1.1}) {
        SCOPED_TRACE(start);
        Unit unit;
        unit.check();
        unit.speed = 1000.0;
        unit.potential1 = 200.0;
        const double tmax = maximumTorque(200.0, lookupSpeed(1000.0));
        kvntest::BenchSettings settings;
        settings.step = 0.1;
        int notHeld = 0;
        kvntest::ComponentBench bench(
            {0.0},
            [&](double t, double*, double* dy, int* flag) {
                unit.accelerator = 0.1 + 0.2 * t;
                unit.calc(t, *flag);
                dy[0] = 0.0;
            },
            settings);
        bench.onOutput([&](double t, const double*) {
            // The sample in force is the last instant at or before t, or the one before it
            // when the run has not restarted there yet.
            const double sampled = start + 0.25 * std::floor((t - start) / 0.25 + 1e-9);
            const double now = tmax * (0.1 + 0.2 * sampled);
            const double before = tmax * (0.1 + 0.2 * std::max(start, sampled - 0.25));
            if (std::fabs(unit.torque - now) > 1e-9 && std::fabs(unit.torque - before) > 1e-9)
                ++notHeld;
        });
        bench.start(start);
        ASSERT_TRUE(bench.run(start + 2.0));
        EXPECT_EQ(notHeld, 0);
        ASSERT_EQ(bench.events().size(), 8u);
        for (size_t k = 0; k < 8; ++k) {
            // The instants are sums of the period, exact from a start of 0.
            if (start == 0.0)
                EXPECT_EQ(bench.events()[k].time, 0.25 * (k + 1));
            else
                EXPECT_NEAR(bench.events()[k].time, start + 0.25 * (k + 1), 1e-12);
            EXPECT_EQ(bench.events()[k].flag, KVN_DISCON_TIME);
        }
        EXPECT_NEAR(unit.torque, tmax * (0.1 + 0.2 * (start + 2.0)), 1e-9);
        runatend(0);
    }
}

TEST(Drvcue0aCheck, EnvelopeFaultsAreReportedTogether) {
    kvntest::TempFolder folder;
    kvntest::InFolder here(folder.path());
    const std::string negative = "\nA negative value of maximum torque has been detected during "
                                 "the datafile reading. All values must be positive.\n";
    const std::string positive = "\nA positive value of minimum torque has been detected during "
                                 "the datafile reading. All values must be negative.\n";
    struct Case {
        const char* maximum;
        const char* minimum;
        std::string messages;
    } cases[] = {
        {"# Table format: 2D\n2 2\n-400 400\n0 6000\n160 -1 40 -2\n", kMinimum,
         negative + negative},
        {kMaximum, "# Table format: 2D\n2 2\n-400 400\n0 6000\n-130 1 -70 0.5\n",
         positive + positive},
        {"# Table format: 2D\n2 2\n-400 400\n0 6000\n160 -1 40 120\n",
         "# Table format: 2D\n2 2\n-400 400\n0 6000\n-130 1 -70 -110\n", negative + positive},
        {nullptr, kMinimum, "Impossible to open file maximum."},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(folder.path() / "maximum");
        if (c.maximum) folder.write("maximum", c.maximum);
        folder.write("minimum", c.minimum);
        kvntest::expectCheckFails(
            [] {
                Unit unit;
                unit.check();
            },
            c.messages, "DRVCUE0A");
    }
}

TEST(Drvcue0aCheck, OptionsPeriodAndDivisorsAreChecked) {
    kvntest::TempFolder folder;
    kvntest::InFolder here(folder.path());
    folder.write("maximum", kMaximum);
    folder.write("minimum", kMinimum);
    const std::string period = "\nsample period must be positive.\n";
    const std::string braking = "\nbraking torque for a brake command of 1 must not be zero.\n";
    const std::string ratio =
        "\nratio between braking torque and regenerative torque must not be zero.\n";
    struct Case {
        int handling;
        double brakingTorque, regenerationRatio, period;
        std::string messages;
    } cases[] = {
        {2, 500.0, 2.0, 0.25,
         "\ndiscontinuity handling 1 active 0 inactive must be in range [0..1].\n"},
        {-1, 500.0, 2.0, 0.25,
         "\ndiscontinuity handling 1 active 0 inactive must be in range [0..1].\n"},
        {0, 500.0, 2.0, 0.0, period},
        {0, 500.0, 2.0, -0.1, period},
        {0, 500.0, 2.0, std::nan(""), period},
        {0, 0.0, 2.0, 0.25, braking},
        {0, 500.0, 0.0, 0.25, ratio},
        {0, std::nan(""), std::nan(""), 0.0, period + braking + ratio},
    };
    for (const auto& c : cases) {
        auto result = kvntest::runInChild([&] {
            Unit unit;
            unit.ip[0] = c.handling;
            unit.rp[1] = c.brakingTorque;
            unit.rp[2] = c.regenerationRatio;
            unit.rp[3] = c.period;
            unit.check();
        });
        kvntest::expectCheckOutcome(result, c.messages, "DRVCUE0A", 1, c.messages);
    }
    // Good parameters pass with a negative braking torque and ratio too.
    auto result = kvntest::runInChild([] {
        Unit unit;
        unit.rp[1] = -500.0;
        unit.rp[2] = -2.0;
        unit.ip[0] = 0;
        unit.check();
    });
    kvntest::expectCheckOutcome(result, "", "DRVCUE0A", 1, "good parameters");
}

} // namespace
