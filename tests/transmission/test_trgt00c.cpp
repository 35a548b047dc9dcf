// TRGT00C: the mesh side of a gear pair, meshing with the partner teeth TRGT00A. Rigid: the
// speed ratio is the ratio of the pitch radii and the efficiency acts in the direction of
// power flow. Compliant: two inertias on a mesh spring oscillate at the closed-form frequency,
// and with backlash they fly freely inside the gap and rebound elastically from its sides.
#include "activityprobe.h"
#include "checkfailure.h"
#include "componentbench.h"
#include "endofrun.h"
#include "gearfixtures.h"
#include "gearlosses.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"
#include "phasescript.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using geartest::GearPair;
using geartest::kDegree;
using geartest::kRpm;
using geartest::Teeth;

constexpr double kPi = 3.141592653589793;
constexpr double R1 = 0.030, R2 = 0.045; // partner and local pitch radii

class Trgt00c : public kvntest::RuntimeTest {};

// The first evaluation of the run, as the model function makes it.
template <typename Body> void firstEvaluation(kvntest::PhaseScript& script, Body body) {
    script.setFirstCall(1);
    script.call(KVN_EVAL_INITIALISING, body);
}

TEST_F(Trgt00c, RigidMeshSpeedRatioAndPowerBalanceInBothDirections) {
    struct Case {
        double partnerSpeed, netTorque; // rev/min; T_b - T_a on the pair's shaft
        bool shaftDrives;
    } cases[] = {{1000.0, 100.0, true},
                 {1000.0, -100.0, false},
                 {-1500.0, -80.0, true},
                 {-1500.0, 80.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.partnerSpeed);
        SCOPED_TRACE(c.netTorque);
        Teeth partner;
        partner.check();
        GearPair pair;
        pair.ip[2] = 2; // constant efficiency 0.98
        pair.check();
        pair.v = partner.velocity(c.partnerSpeed);
        pair.portSpeed = pair.outputs();
        EXPECT_DOUBLE_EQ(pair.portSpeed / c.partnerSpeed, R1 / R2);
        pair.torqueA = 20.0;
        pair.torqueB = 20.0 + c.netTorque;
        kvntest::PhaseScript script;
        firstEvaluation(script, [&] { pair.calc(partner.gearData); });
        const double shaftPower = c.netTorque * pair.portSpeed * kRpm;
        const double meshPower = std::fabs(pair.force * pair.v);
        // The partner's shaft takes the mesh power: lossless teeth.
        const double partnerTorque = partner.torque(c.partnerSpeed, pair.force);
        EXPECT_NEAR(std::fabs(partnerTorque * c.partnerSpeed * kRpm), meshPower, 1e-12 * meshPower);
        if (c.shaftDrives) {
            ASSERT_GT(shaftPower, 0.0);
            EXPECT_NEAR(meshPower, 0.98 * shaftPower, 1e-12 * shaftPower);
            EXPECT_NEAR(pair.efficiency, 0.98, 1e-12);
        } else {
            ASSERT_LT(shaftPower, 0.0);
            EXPECT_NEAR(-shaftPower, 0.98 * meshPower, 1e-12 * meshPower);
            EXPECT_NEAR(pair.efficiency, 1.0 / 0.98, 1e-12);
        }
        EXPECT_NEAR(pair.loss, std::fabs(std::fabs(shaftPower) - meshPower), 1e-10 * meshPower);
        EXPECT_DOUBLE_EQ(pair.slipping, pair.loss);
    }
}

TEST_F(Trgt00c, RigidMeshWithoutLossesAndWithViscousFriction) {
    Teeth partner;
    partner.check();
    GearPair ideal;
    ideal.check();
    ideal.v = partner.velocity(600.0);
    ideal.torqueA = 50.0;
    ideal.torqueB = 10.0;
    kvntest::PhaseScript script;
    firstEvaluation(script, [&] { ideal.calc(partner.gearData); });
    EXPECT_DOUBLE_EQ(ideal.force, 40.0 / R2);
    EXPECT_EQ(ideal.efficiency, 1.0);
    EXPECT_EQ(ideal.loss, 0.0);

    GearPair viscous;
    viscous.rp[24] = 0.01; // N m per rev/min
    viscous.check();
    viscous.v = ideal.v;
    viscous.torqueA = 50.0;
    viscous.torqueB = 10.0;
    viscous.calc(partner.gearData);
    // The rigid pair counts its own speed as v / R; the viscous torque takes it with that sign.
    const double speed = viscous.v / R2, cv = 0.01 * 9.54929658551372;
    EXPECT_NEAR(viscous.force, (40.0 - cv * speed) / R2, 1e-12);
    EXPECT_NEAR(viscous.loss, cv * speed * speed, 1e-12);
    // At standstill no loss torque, no division.
    viscous.v = 0.0;
    viscous.calc(partner.gearData);
    EXPECT_DOUBLE_EQ(viscous.force, 40.0 / R2);
    EXPECT_EQ(viscous.efficiency, 1.0);
}

// The arguments the delivered driveline model leaves unconnected are null: a rigid pair with
// efficiency losses still gives its force, efficiency and loss.
TEST_F(Trgt00c, UnconnectedOutputsAreSkipped) {
    Teeth partner;
    partner.check();
    GearPair pair;
    pair.ip[2] = 2;
    pair.check();
    double v = partner.velocity(1000.0), port = 0.0, ta = 0.0, tb = 30.0, force = 0.0;
    double efficiency = 0.0, loss = 0.0, activity[3] = {};
    kvntest::PhaseScript script;
    script.setFirstCall(1);
    script.call(KVN_EVAL_INITIALISING, [&] {
        port = trgt00c_outputs(&pair.instance, &v, nullptr, pair.rp, pair.ip, pair.tp, pair.rs,
                               pair.is, &pair.zero);
        trgt00c_calc(&pair.instance, &force, &v, partner.gearData, &port, &ta, &tb, &efficiency,
                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, &loss, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, &activity[0], &activity[1], &activity[2], nullptr, nullptr,
                     pair.rp, pair.ip, pair.tp, pair.rs, pair.is);
    });
    EXPECT_DOUBLE_EQ(port, 1000.0 * R1 / R2);
    EXPECT_NEAR(efficiency, 0.98, 1e-12);
    EXPECT_NEAR(std::fabs(force * v), 0.98 * 30.0 * port * kRpm, 1e-9);
    EXPECT_GT(loss, 0.0);
}

// Two inertias J1 (partner shaft) and J2 (the gear) coupled by a mesh of stiffness k:
// x'' = -k (R1^2 / J1 + R2^2 / J2) x, whatever the mean speed.
struct TwoInertias {
    explicit TwoInertias(GearPair& pair, double J1) : pair(pair), J1(J1) { partner.check(); }
    void operator()(double, double* y, double* dy, int*) {
        pair.v = partner.velocity(y[0]);
        pair.portSpeed = pair.outputs(&y[1]);
        pair.calc(partner.gearData, &y[1], &dy[1]);
        // The teeth's torque acts on the partner shaft as its load.
        dy[0] = -partner.torque(y[0], pair.force) / J1 / kRpm;
    }
    // J1 w1 / R1 + J2 w2 / R2, constant under the mesh force alone.
    double momentum(const double* y) const {
        return J1 * y[0] * kRpm / R1 + pair.rp[22] * y[2] * kRpm / R2;
    }
    double energy(const double* y, double gap) const {
        const double w1 = y[0] * kRpm, w2 = y[2] * kRpm, x = y[1] * 1e-3;
        const double side1 = std::fmax(x - gap, 0.0), side2 = std::fmax(-x, 0.0);
        const double k = pair.rp[18];
        const double spring =
            gap < 0.0 ? 0.5 * k * x * x : 0.5 * k * (side1 * side1 + side2 * side2);
        return 0.5 * J1 * w1 * w1 + 0.5 * pair.rp[22] * w2 * w2 + spring;
    }
    Teeth partner;
    GearPair& pair;
    double J1;
};

TEST_F(Trgt00c, ACompliantMeshOscillatesAtTheClosedFormFrequency) {
    GearPair pair;
    pair.ip[0] = 2; // constant stiffness, no backlash
    std::vector<double> y0 = {600.0, 0.01, 600.0 * R1 / R2, 0.0};
    pair.check(&y0[1]);
    const double J1 = 0.01, J2 = pair.rp[22], k = pair.rp[18];
    const double omega = std::sqrt(k * (R1 * R1 / J1 + R2 * R2 / J2));
    TwoInertias system(pair, J1);
    kvntest::BenchSettings settings;
    settings.step = 1e-5;
    settings.activity = true;
    settings.type = "TRGT00C";
    kvntest::ComponentBench bench(y0, std::ref(system), settings);
    std::vector<double> upward;
    double lastX = 0.0, lastT = 0.0, momentumDrift = 0.0, energyDrift = 0.0;
    const double momentum0 = system.momentum(y0.data()), energy0 = system.energy(y0.data(), -1.0);
    bench.onOutput([&](double t, const double* y) {
        if (lastX < 0.0 && y[1] >= 0.0)
            upward.push_back(lastT + (t - lastT) * -lastX / (y[1] - lastX));
        lastX = y[1];
        lastT = t;
        momentumDrift = std::fmax(momentumDrift, std::fabs(system.momentum(y) - momentum0));
        energyDrift = std::fmax(energyDrift, std::fabs(system.energy(y, -1.0) - energy0));
        EXPECT_EQ(pair.stiffness, k);
    });
    bench.start();
    ASSERT_TRUE(bench.run(0.1));
    ASSERT_GE(upward.size(), 6u);
    const double period = (upward.back() - upward.front()) / (upward.size() - 1);
    EXPECT_NEAR(period, 2.0 * kPi / omega, 1e-6 * period);
    EXPECT_LT(momentumDrift, 1e-12 * momentum0);
    EXPECT_LT(energyDrift, 1e-8 * energy0);
    EXPECT_TRUE(bench.events().empty());
    kvntest::MessageCapture capture;
    printactivities();
    EXPECT_EQ(capture.out(), "\n INDEX LIST\n1: TRGT00C_R_1\n2: TRGT00C_I_1\n3: TRGT00C_C_1\n");
}

TEST_F(Trgt00c, BacklashGivesNoForceInsideTheGapAndElasticRebounds) {
    GearPair pair;
    pair.ip[0] = 2;
    pair.ip[1] = 2; // with backlash, gap 0.1 mm
    const double gap = 1e-4, x0 = 0.05;
    std::vector<double> y0 = {0.0, x0, 10.0, 0.0};
    pair.check(&y0[1]);
    TwoInertias system(pair, 0.01);
    kvntest::BenchSettings settings;
    settings.step = 2e-5;
    kvntest::ComponentBench bench(y0, std::ref(system), settings);
    const double vr0 = R2 * 10.0 * kRpm;
    const double momentum0 = system.momentum(y0.data()), energy0 = system.energy(y0.data(), gap);
    int freeOutputs = 0, forcedInGap = 0, sides[3] = {0, 0, 0};
    double worstEnergy = 0.0, worstMomentum = 0.0, worstSpeed = 0.0;
    bench.onOutput([&](double, const double* y) {
        const double x = y[1] * 1e-3;
        worstMomentum = std::fmax(worstMomentum, std::fabs(system.momentum(y) - momentum0));
        worstEnergy = std::fmax(worstEnergy, std::fabs(system.energy(y, gap) - energy0));
        sides[static_cast<int>(pair.side) + 1]++;
        // Inside the gap, but for the located contact points where the held contact ends.
        if (x > 1e-10 && x < gap - 1e-10) {
            ++freeOutputs;
            if (pair.force != 0.0 || pair.side != 0.0 || pair.stiffness != 0.0) ++forcedInGap;
            // Between the sides the relative velocity keeps its magnitude.
            const double vr = -R1 * y[0] * kRpm + R2 * y[2] * kRpm;
            worstSpeed = std::fmax(worstSpeed, std::fabs(std::fabs(vr) - vr0));
        }
    });
    bench.start();
    ASSERT_TRUE(bench.run(0.03));
    ASSERT_GE(bench.count(KVN_DISCON), 4);
    // First contact when the gap closes at the initial relative velocity.
    EXPECT_NEAR(bench.events()[0].time, (gap - x0 * 1e-3) / vr0, 1e-9);
    EXPECT_GT(freeOutputs, 100);
    EXPECT_EQ(forcedInGap, 0);
    EXPECT_GT(sides[0], 0); // side 2 in contact
    EXPECT_GT(sides[2], 0); // side 1 in contact
    EXPECT_LT(worstMomentum, 1e-12);
    EXPECT_LT(worstEnergy, 1e-7 * energy0);
    EXPECT_LT(worstSpeed, 1e-6 * vr0);
}

TEST_F(Trgt00c, TheHertzContactInSeriesWithTheMeshSpring) {
    Teeth partner;
    partner.check();
    GearPair pair;
    pair.ip[0] = 3;
    pair.rp[18] = 5e8;
    double state[3] = {0.002, 0.0, 0.0}, derivative[3];
    pair.check(state);
    kvntest::PhaseScript script;
    // E* = 2 / (2 (1 - 0.09) / 2.1e11); the stop's reduced modulus is E* / 2 with nu = 0.
    const double reduced = 2.1e11 / 0.91 / 2.0;
    for (double x : {0.002, -0.004}) {
        state[0] = x;
        firstEvaluation(script, [&] { pair.calc(partner.gearData, state, derivative); });
        const double kH =
            4.0 / 3.0 * reduced * std::sqrt(0.01 / 2.0) * std::sqrt(std::fabs(x) * 1e-3);
        const double km = kH * 5e8 / (kH + 5e8);
        EXPECT_NEAR(pair.stiffness, km, 1e-9 * km) << x;
        EXPECT_NEAR(pair.force, -km * x * 1e-3, 1e-9 * std::fabs(pair.force));
        EXPECT_EQ(state[0], x);
    }
}

// A contact stiffness of 0, which the check accepts, is a spring of no stiffness in series with
// the Hertz contact: the mesh has no stiffness at any penetration (also at 0, where the Hertz
// stiffness is 0 as well) and its force is the damping alone, -c v_r; with backlash the side
// in contact pushes with its damping alone, built up over x0 = 0.01 mm.
TEST_F(Trgt00c, AContactStiffnessOfZeroLeavesTheDampingAlone) {
    struct Case {
        int backlash;
        double x, side; // mm
    } cases[] = {
        {1, 0.0, 0.0}, {1, 0.002, 0.0}, {1, -0.004, 0.0}, {2, 0.12, 1.0}, {2, -0.01, -1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.backlash);
        SCOPED_TRACE(c.x);
        Teeth partner;
        partner.check();
        GearPair pair;
        pair.ip[0] = 3;
        pair.ip[1] = c.backlash;
        pair.rp[18] = 0.0;
        pair.rp[19] = 50.0;
        double state[3] = {c.x, 100.0, 0.0}, derivative[3] = {};
        {
            kvntest::MessageCapture capture; // outside the gap: a warning
            pair.check(state);
            EXPECT_EQ(capture.err().find("Contact stiffness"), std::string::npos);
        }
        kvntest::PhaseScript script;
        firstEvaluation(script, [&] { pair.calc(partner.gearData, state, derivative); });
        const double vr = R2 * 100.0 * kRpm; // the partner stands still
        double force = -50.0 * vr;
        if (c.side > 0.0) force = -(1.0 - std::exp(-2.0)) * 50.0 * vr;
        if (c.side < 0.0) force = -(1.0 - std::exp(-1.0)) * 50.0 * vr;
        EXPECT_EQ(pair.stiffness, 0.0);
        EXPECT_NEAR(pair.force, force, 1e-12);
        if (c.backlash == 2) {
            EXPECT_EQ(pair.side, c.side);
        }
        EXPECT_NEAR(derivative[1] * kRpm, R2 * force / 0.02, 1e-9);
    }
}

TEST_F(Trgt00c, TheMeshStiffnessVariesAlongTheCycle) {
    Teeth partner;
    partner.check();
    GearPair pair;
    pair.ip[0] = 4;
    double state[3] = {0.001, 0.0, 0.0}, derivative[3];
    pair.check(state);
    kvntest::PhaseScript script;
    auto profile = [](double f) {
        const double s = 2.0 * f / 1.6 - 1.0;
        return 1e8 * s * s + 1e8;
    };
    // 30 teeth: the mesh position is 30 theta / 360 degrees.
    for (double position : {0.3, 0.7, 5.3}) {
        state[2] = position * 360.0 / 30.0;
        firstEvaluation(script, [&] { pair.calc(partner.gearData, state, derivative); });
        const double f = std::fmod(position, 1.0);
        const bool two = f < 0.6;
        EXPECT_EQ(pair.pairs, two ? 2.0 : 1.0) << position;
        EXPECT_NEAR(pair.stiffness, two ? profile(f) + profile(f + 1.0) : profile(f), 1e-3);
    }
}

TEST_F(Trgt00c, StatesGoBackInTheirUnitsAndTheDerivativesFollow) {
    Teeth partner;
    partner.check();
    GearPair pair;
    pair.ip[0] = 2;
    pair.rp[19] = 50.0; // contact damping
    double state[3] = {0.01, 60.0, 90.0}, derivative[3];
    pair.check(state);
    pair.v = partner.velocity(100.0);
    pair.torqueA = 3.0;
    pair.torqueB = 1.0;
    pair.portSpeed = pair.outputs(state);
    EXPECT_EQ(pair.portSpeed, 60.0);
    kvntest::PhaseScript script;
    firstEvaluation(script, [&] { pair.calc(partner.gearData, state, derivative); });
    EXPECT_EQ(state[0], 0.01);
    EXPECT_EQ(state[1], 60.0);
    EXPECT_EQ(state[2], 90.0);
    const double vr = pair.v + R2 * 60.0 * kRpm, x = 1e-5;
    const double force = -(50.0 * vr + 1e6 * x);
    EXPECT_NEAR(pair.force, force, 1e-12);
    EXPECT_NEAR(derivative[0], vr * 1000.0, 1e-9);                            // mm/s
    EXPECT_NEAR(derivative[1], (R2 * force - 3.0 + 1.0) / 0.02 / kRpm, 1e-9); // rev/min/s
    EXPECT_NEAR(derivative[2], 360.0, 1e-9);                                  // degree/s
    EXPECT_NEAR(pair.dampingPower, 50.0 * vr * vr, 1e-12);
    EXPECT_NEAR(pair.loss, pair.dampingPower, 1e-12);
}

// The three activities of a pair, in SI units: the dissipation R is the loss power, the
// kinetic power I is J dw/dt w of the gear and the contact power C is v_r F. A compliant pair
// with contact damping and viscous friction: F = -(c v_r + k x), J dw/dt = (F + F_e) R - T_a
// + T_b - c_v w, P_loss = c v_r^2 + c_v w^2. A rigid pair has neither a kinetic nor a contact
// power.
TEST_F(Trgt00c, TheActivitiesAreTheLossTheKineticAndTheContactPowers) {
    struct Case {
        bool second, rigid;
        double x, speed; // mm, rev/min
    } cases[] = {{false, false, 0.02, 500.0},   {true, false, 0.02, 500.0},
                 {false, false, -0.03, -300.0}, {true, false, 0.01, -800.0},
                 {false, true, 0.0, 0.0},       {true, true, 0.0, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second ? "TRGT00G" : "TRGT00C");
        SCOPED_TRACE(c.speed);
        Teeth partner;
        partner.check();
        GearPair pair(c.second);
        pair.ip[0] = c.rigid ? 1 : 2;
        pair.ip[2] = c.rigid ? 2 : 1;
        pair.rp[19] = 50.0; // contact damping
        pair.rp[24] = 0.01; // viscous friction per rev/min
        double state[3] = {c.x, c.speed, 0.0}, derivative[3] = {};
        pair.check(c.rigid ? nullptr : state);
        pair.v = partner.velocity(900.0);
        pair.torqueA = 3.0;
        pair.torqueB = 8.0;
        pair.secondForce = c.second ? 150.0 : 0.0;
        kvntest::ActivityProbe probe;
        probe.measure([&] { pair.calc(partner.gearData, c.rigid ? nullptr : state, derivative); });
        const double cv = 0.01 * 9.54929658551372;
        if (c.rigid) {
            const double w = (c.second ? -pair.v : pair.v) / R2;
            ASSERT_GT(pair.slipping, 0.0);
            EXPECT_NEAR(pair.dissipation, pair.slipping + cv * w * w, 1e-12 * pair.dissipation);
            EXPECT_EQ(pair.kinetic, 0.0);
            EXPECT_EQ(pair.potential, 0.0);
            continue;
        }
        const double w = c.speed * kRpm, vr = pair.v + R2 * w;
        const double force = -(50.0 * vr + 1e6 * c.x * 1e-3);
        ASSERT_NEAR(pair.force, force, 1e-12);
        const double acceleration = ((force + pair.secondForce) * R2 - 3.0 + 8.0 - cv * w) / 0.02;
        const double loss = 50.0 * vr * vr + cv * w * w;
        EXPECT_NEAR(pair.dissipation, loss, 1e-12 * loss);
        EXPECT_NEAR(pair.kinetic, std::fabs(0.02 * acceleration * w), 1e-9);
        EXPECT_NEAR(pair.potential, std::fabs(vr * force), 1e-12);
    }
}

// An efficiency table in the folder: 0.90 at rest, 0.95 at 6000 rev/min, whatever the torque.
std::string efficiencyOfSpeed(const kvntest::TempFolder& folder) {
    return folder
        .write("efficiency.tbl", "# Table format: 2D\n2 2\n0 6000\n-100 100\n0.9 0.95 0.9 0.95\n")
        .string();
}

TEST_F(Trgt00c, EfficiencyTablesOfSpeedAndTorque) {
    kvntest::TempFolder folder;
    const std::string table = efficiencyOfSpeed(folder);
    for (int option : {3, 4}) {
        Teeth partner;
        partner.check();
        GearPair pair;
        pair.ip[2] = option;
        pair.tp[0] = const_cast<char*>(table.c_str());
        {
            kvntest::MessageCapture capture; // the table reader's note
            pair.check();
        }
        // The rigid pair counts its speed as v / R: +3000 rev/min, driven by its shaft.
        pair.v = partner.velocity(-4500.0);
        pair.torqueA = 40.0;
        kvntest::PhaseScript script;
        firstEvaluation(script, [&] { pair.calc(partner.gearData); });
        const double power = 40.0 * 3000.0 * kRpm;
        EXPECT_NEAR(pair.slipping, (1.0 - 0.925) * power, 1e-9 * power) << option;
        EXPECT_NEAR(pair.efficiency, 0.925, 1e-12);
        // The table of speed and absolute torque runs the geometry in the first evaluation too.
        EXPECT_NEAR(pair.rs[10], option == 3 ? R1 : 0.0, 1e-15);
    }
}

TEST_F(Trgt00c, SlippingAndRollingLossesAlongTheLineOfAction) {
    geartest::fillOil(1);
    Teeth partner;
    partner.check();
    GearPair pair;
    pair.ip[2] = 5;
    pair.check();
    pair.v = partner.velocity(3000.0);
    pair.torqueB = 60.0;
    kvntest::MessageCapture capture;
    kvntest::PhaseScript script;
    firstEvaluation(script, [&] { pair.calc(partner.gearData); });
    EXPECT_EQ(capture.err(), "");
    EXPECT_GT(pair.slipping, 0.0);
    EXPECT_GT(pair.rolling, 0.0);
    EXPECT_NEAR(pair.loss, pair.slipping + pair.rolling, 1e-12 * pair.loss);
    // Spur: F_n = F / cos 20, w = F_n / b.
    EXPECT_NEAR(pair.normalForce, 60.0 / R2 / std::cos(20 * kDegree), 1e-9);
    EXPECT_NEAR(pair.load, pair.normalForce / 0.02, 1e-6);
    // Action length of the pair: sqrt(33^2 - (30 cos 20)^2) + sqrt(48^2 - (45 cos 20)^2) -
    // 75 sin 20 (mm).
    const double c = std::cos(20 * kDegree), s = std::sin(20 * kDegree);
    const double action =
        std::sqrt(33.0 * 33.0 - 900.0 * c * c) + std::sqrt(48.0 * 48.0 - 2025.0 * c * c) - 75.0 * s;
    EXPECT_NEAR(pair.rs[6], action * 1e-3, 1e-15);
}

TEST_F(Trgt00c, PaddlingInTheOil) {
    geartest::fillOil(1);
    Teeth partner;
    partner.check();
    GearPair pair;
    pair.ip[3] = 2;
    pair.rp[11] = 10.0; // 10 mm deep
    pair.check();
    kvntest::MessageCapture capture;
    kvntest::PhaseScript script;
    pair.v = partner.velocity(-3000.0);
    firstEvaluation(script, [&] { pair.calc(partner.gearData); });
    // The gear is small for a litre of oil: V_p / V0 is out of range, a warning.
    const std::string first = capture.err();
    EXPECT_NE(first.find("\nThe ratio Vp/V0 is out of the validity range of paddling equations"),
              std::string::npos);
    const std::string warning = "\nWarning in TRGT00C instance 1.\n";
    ASSERT_GT(first.size(), warning.size());
    EXPECT_EQ(first.substr(first.size() - warning.size()), warning) << first;
    ASSERT_GT(pair.paddlingGear, 0.0);
    ASSERT_GT(pair.paddlingTeeth, 0.0);
    EXPECT_DOUBLE_EQ(pair.loss, pair.paddlingGear + pair.paddlingTeeth);
    EXPECT_NEAR(pair.reG, 2000.0 * kRpm * 0.048 * 0.048 / 4e-5, 1e-6);
    // Later evaluations warn no more, and each range is reported once.
    capture.takeErr();
    script.call(KVN_EVAL_NORMAL, [&] { pair.calc(partner.gearData); });
    script.call(KVN_EVAL_NORMAL, [&] { pair.calc(partner.gearData); });
    EXPECT_EQ(capture.err(), "");
    // The loss torque slows the pair: the force is short of the shaft torque by P / Omega.
    EXPECT_NEAR(pair.force, -pair.loss / (2000.0 * kRpm) / R2, 1e-12);
}

// Paddling takes the gear's immersion circle at its working pitch radius (45 mm), the tip and
// root radii of its geometry and, for the teeth terms, the pitch radius of that geometry:
// 46.5 mm from a module of 3.1 mm and 30 teeth. The width is the tooth face (20 mm), not the
// effective one, and the immersed height the gear's own (10 mm).
TEST_F(Trgt00c, PaddlingTakesTheRadiiOfTheGeometryAndTheImmersion) {
    geartest::fillOil(1);
    Teeth partner;
    partner.check();
    GearPair pair;
    pair.ip[3] = 2;
    pair.ip[7] = 2;
    pair.rp[0] = 3.1;
    pair.rp[1] = 76.0;
    pair.rp[7] = 15.0;
    pair.rp[11] = 10.0;
    pair.check();
    pair.v = partner.velocity(-3000.0); // the rigid pair at +2000 rev/min
    kvntest::MessageCapture capture;    // the paddling ratios' warnings
    kvntest::PhaseScript script;
    firstEvaluation(script, [&] { pair.calc(partner.gearData); });
    const geartest::Paddling expected(0.045, 0.048, 0.04125, 0.0465, 0.020, 0.010);
    expected.expectIn(&pair.rs[12], 0, pair.paddlingGear, pair.paddlingTeeth, 2000.0 * kRpm);
}

// The table of speed and absolute torque reads a negative torque at its magnitude, the table
// of signed torque where it lies: here the efficiency grows with the torque (0.86 to 0.94 at
// rest, 0.90 to 0.98 at 6000 rev/min), read at 1500 rev/min.
TEST_F(Trgt00c, EfficiencyTablesReadTheTorqueWithOrWithoutItsSign) {
    kvntest::TempFolder folder;
    const std::string table = folder
                                  .write("efficiency.tbl", "# Table format: 2D\n2 2\n0 6000\n"
                                                           "-100 100\n0.86 0.90 0.94 0.98\n")
                                  .string();
    auto efficiency = [](double torque) { return 0.87 + 0.0004 * (torque + 100.0); };
    struct Case {
        int option;
        double torque; // T_a on the pair's shaft: the torque the mesh takes, R F
        double eta;
    } cases[] = {{3, 40.0, efficiency(40.0)},
                 {4, 40.0, efficiency(40.0)},
                 {3, -40.0, efficiency(40.0)},
                 {4, -40.0, efficiency(-40.0)},
                 {4, 75.0, efficiency(75.0)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        SCOPED_TRACE(c.torque);
        Teeth partner;
        partner.check();
        GearPair pair;
        pair.ip[2] = c.option;
        pair.tp[0] = const_cast<char*>(table.c_str());
        {
            kvntest::MessageCapture capture; // the table reader's note
            pair.check();
        }
        // The rigid pair counts its speed as v / R: +1500 rev/min.
        pair.v = partner.velocity(-1500.0 * R2 / R1);
        pair.torqueA = c.torque;
        kvntest::PhaseScript script;
        firstEvaluation(script, [&] { pair.calc(partner.gearData); });
        // Torque and speed of one sign: the shaft drives the mesh and loses 1 - eta of its
        // power; of opposite signs the mesh drives the shaft and brings 1 / eta of it.
        EXPECT_NEAR(pair.efficiency, c.torque > 0.0 ? c.eta : 1.0 / c.eta, 1e-12);
        const double power = std::fabs(c.torque * 1500.0 * kRpm);
        const double loss = c.torque > 0.0 ? (1.0 - c.eta) * power : (1.0 / c.eta - 1.0) * power;
        EXPECT_NEAR(pair.slipping, loss, 1e-9 * power);
    }
}

// A compliant pair meshes through its spring: the mesh brings R F Omega into the gear. Losses
// follow that power's direction, the efficiency is the loss over the power that the shaft and
// a second mesh bring in, (R F_e - T_a + T_b) Omega, and the gear turns under its torques less
// the loss torque.
TEST_F(Trgt00c, ACompliantPairsLossesFollowThePowerThroughItsMesh) {
    struct Case {
        bool second;
        double x, speed; // mm, rev/min
        double ta, tb, secondForce;
    } cases[] = {
        {false, 0.1, 600.0, 3.0, 8.0, 0.0},     // the gear drives the mesh
        {false, -0.1, 600.0, 3.0, 8.0, 0.0},    // the mesh drives the gear
        {true, 0.1, -600.0, 3.0, 8.0, 300.0},   // the mesh drives the gear
        {true, -0.1, -600.0, 8.0, 3.0, -200.0}, // the gear drives the mesh
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second ? "TRGT00G" : "TRGT00C");
        SCOPED_TRACE(c.x);
        Teeth partner;
        partner.check();
        GearPair pair(c.second);
        pair.ip[0] = 2;
        pair.ip[2] = 2; // constant efficiency 0.98
        double state[3] = {c.x, c.speed, 0.0}, derivative[3];
        pair.check(state);
        pair.torqueA = c.ta;
        pair.torqueB = c.tb;
        pair.secondForce = c.secondForce;
        kvntest::PhaseScript script;
        firstEvaluation(script, [&] { pair.calc(partner.gearData, state, derivative); });
        const double force = -1e6 * c.x * 1e-3, w = c.speed * kRpm;
        ASSERT_NEAR(pair.force, force, 1e-9);
        const double meshPower = R2 * force * w;
        const double loss =
            meshPower > 0.0 ? (1.0 - 0.98) * meshPower : (1.0 / 0.98 - 1.0) * -meshPower;
        EXPECT_NEAR(pair.slipping, loss, 1e-12 * std::fabs(meshPower));
        EXPECT_NEAR(pair.loss, loss, 1e-12 * std::fabs(meshPower));
        const double in = (R2 * c.secondForce - c.ta + c.tb) * w;
        EXPECT_NEAR(pair.efficiency, 1.0 - loss / in, 1e-12);
        // Far above the loss threshold the loss torque is P_loss / Omega.
        const double acceleration = ((force + c.secondForce) * R2 - c.ta + c.tb - loss / w) / 0.02;
        EXPECT_NEAR(derivative[1] * kRpm, acceleration, 1e-9 * std::fabs(acceleration));
    }
}

// Below the speed threshold (10 rev/min) the loss torque fades in as tanh^2(2 Omega / w_th):
// the rigid mesh passes on the shaft torque less that share of P_loss / Omega.
TEST_F(Trgt00c, TheLossTorqueFadesInBelowTheSpeedThreshold) {
    struct Case {
        bool second;
        double speed; // rev/min, the gear's own count
    } cases[] = {{false, 3.0}, {false, -7.0}, {false, 400.0}, {true, 3.0}, {true, -7.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second ? "TRGT00G" : "TRGT00C");
        SCOPED_TRACE(c.speed);
        Teeth partner;
        partner.check();
        GearPair pair(c.second);
        pair.ip[2] = 2;
        pair.check();
        // TRGT00C counts its rigid speed as v / R, TRGT00G as -v / R.
        const double w = c.speed * kRpm;
        pair.v = (c.second ? -R2 : R2) * w;
        pair.torqueA = 30.0;
        pair.torqueB = 5.0;
        pair.secondForce = c.second ? 120.0 : 0.0;
        kvntest::PhaseScript script;
        firstEvaluation(script, [&] { pair.calc(partner.gearData); });
        ASSERT_GT(pair.loss, 0.0);
        const double t = std::tanh(2.0 * c.speed / 10.0);
        const double lossTorque = pair.loss / w * t * t;
        const double force = c.second ? (25.0 + lossTorque) / R2 - 120.0 : (25.0 - lossTorque) / R2;
        EXPECT_NEAR(pair.force, force, 1e-12 * std::fabs(force));
        if (c.speed > 100.0) {
            EXPECT_NEAR(lossTorque, pair.loss / w, 1e-15 * pair.loss / w);
        }
    }
}

// With backlash the touched side's spring and damper push the gear back into the gap: past
// the gap by p (side 1, +1) F = -(k p + (1 - exp(-p / x0)) c dp/dt), behind it (side 2, -1) the
// same pushing the other way. The damper dissipates (1 - exp(-p / x0)) c v_r^2, whichever way
// the side moves; x0 is 0.01 mm.
TEST_F(Trgt00c, TheBacklashSideInContactPushesBackAndItsDamperDissipates) {
    struct Case {
        double x, speed; // mm, rev/min
        double side;
    } cases[] = {{0.112, 40.0, 1.0},
                 {0.112, -40.0, 1.0},
                 {-0.008, -25.0, -1.0},
                 {-0.008, 25.0, -1.0},
                 {0.063, 30.0, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        SCOPED_TRACE(c.speed);
        Teeth partner;
        partner.check();
        GearPair pair;
        pair.ip[0] = 2;
        pair.ip[1] = 2;
        pair.rp[19] = 50.0; // contact damping
        double state[3] = {c.x, c.speed, 0.0}, derivative[3];
        {
            kvntest::MessageCapture capture; // outside the gap: a warning
            pair.check(state);
        }
        kvntest::PhaseScript script;
        firstEvaluation(script, [&] { pair.calc(partner.gearData, state, derivative); });
        const double vr = R2 * c.speed * kRpm; // the partner stands still
        const double x = c.x * 1e-3, gap = 1e-4, x0 = 1e-5;
        const double p = c.side > 0.0 ? x - gap : c.side < 0.0 ? -x : 0.0;
        const double rate = c.side * vr;
        const double build = 1.0 - std::exp(-p / x0);
        EXPECT_EQ(pair.side, c.side);
        EXPECT_NEAR(pair.force, -c.side * (1e6 * p + build * 50.0 * rate), 1e-9);
        EXPECT_NEAR(pair.dampingPower, build * 50.0 * vr * vr, 1e-12);
        EXPECT_GE(pair.dampingPower, 0.0);
        EXPECT_EQ(pair.stiffness, c.side == 0.0 ? 0.0 : 1e6);
        EXPECT_NEAR(pair.loss, pair.dampingPower, 1e-15);
        EXPECT_NEAR(derivative[1] * kRpm, R2 * pair.force / 0.02, 1e-9);
    }
}

// Slipping and rolling losses along the line of action of the pair's own geometry: the
// teeth geometry from the pitch radii (spur and helical) or from the module and centre
// distance (the partner's pitch radius is then what the centre distance leaves), over the
// effective face width, at the speed's magnitude.
TEST_F(Trgt00c, SlippingAndRollingLossesTakeThePairsGeometry) {
    struct Case {
        const char* name;
        int geometry;
        double module, centreDistance, helix; // mm, mm, degree
        double partnerSpeed;                  // rev/min
    } cases[] = {{"spur", 1, 3.0, 75.0, 0.0, 3000.0},
                 {"helical", 1, 3.0, 75.0, 15.0, -2000.0},
                 {"module and centre distance", 2, 3.1, 76.0, 0.0, 2500.0}};
    geartest::fillOil(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Teeth partner;
        partner.check();
        GearPair pair;
        pair.ip[2] = 5;
        pair.ip[7] = c.geometry;
        pair.rp[0] = c.module;
        pair.rp[1] = c.centreDistance;
        pair.rp[5] = c.helix;
        pair.rp[7] = 15.0; // the effective face width, narrower than the face
        pair.check();
        pair.v = partner.velocity(c.partnerSpeed);
        pair.torqueB = 60.0;
        kvntest::MessageCapture capture;
        kvntest::PhaseScript script;
        firstEvaluation(script, [&] { pair.calc(partner.gearData); });
        EXPECT_EQ(capture.err(), "");
        const double beta = c.helix * kDegree, alpha = 20.0 * kDegree;
        const double sa = std::sin(alpha), ca = std::cos(alpha);
        double partnerPitch, localTip, partnerTip, localBase, partnerBase;
        if (c.geometry == 1) {
            // The pitch radii stand; module and tips follow from them.
            const double normal = 2.0 * R2 / 30.0 * std::cos(beta);
            partnerPitch = R1;
            localTip = R2 + normal;
            partnerTip = R1 + normal;
            localBase = ca * R2;
            partnerBase = ca * R1;
        } else {
            const double a = c.centreDistance * 1e-3, pitch = 30.0 * c.module * 1e-3 / 2.0;
            const double working = ca * a / (pitch + R1); // cos of the working pressure angle
            partnerPitch = a - R2;
            localTip = 0.048;
            partnerTip = 0.033;
            localBase = working * pitch;
            partnerBase = working * R1;
        }
        const double approach =
            std::sqrt(partnerTip * partnerTip - partnerBase * partnerBase) - sa * partnerPitch;
        const double action =
            approach + std::sqrt(localTip * localTip - localBase * localBase) - sa * R2;
        EXPECT_NEAR(pair.rs[10], partnerPitch, 1e-15);
        EXPECT_NEAR(pair.rs[25], localTip, 1e-15);
        EXPECT_NEAR(pair.rs[5], approach, 1e-15);
        EXPECT_NEAR(pair.rs[6], action, 1e-15);
        // The mesh force the shaft torque makes, at the rigid pair's speed v / R.
        const double F = -60.0 / R2, w = std::fabs(pair.v / R2), eta = 0.0348, pv = 2e-8;
        const double b = 0.015, modulus = 2.1e11 / 0.91;
        const int n = 100;
        double normalForce, load, slipping, rolling;
        mesh_losses(&F, &w, &eta, &pv, &approach, &action, &beta, &alpha, &R2, &partnerPitch, &b,
                    &modulus, &n, &normalForce, &load, &slipping, &rolling);
        EXPECT_NEAR(pair.normalForce, 60.0 / R2 / (std::cos(beta) * ca), 1e-9);
        EXPECT_NEAR(pair.load, pair.normalForce * std::cos(beta) / b, 1e-6);
        ASSERT_GT(slipping, 0.0);
        ASSERT_GT(rolling, 0.0);
        EXPECT_NEAR(pair.slipping, slipping, 1e-12 * slipping);
        EXPECT_NEAR(pair.rolling, rolling, 1e-12 * rolling);
        EXPECT_NEAR(pair.loss, slipping + rolling, 1e-12 * (slipping + rolling));
    }
}

TEST_F(Trgt00c, ATabulatedEfficiencyAboveOneIsAWarning) {
    kvntest::TempFolder folder;
    const std::string table =
        folder
            .write("efficiency.tbl", "# Table format: 2D\n2 2\n0 6000\n-100 100\n1.1 1.1 1.1 1.1\n")
            .string();
    Teeth partner;
    partner.check();
    GearPair pair;
    pair.ip[2] = 4;
    pair.tp[0] = const_cast<char*>(table.c_str());
    kvntest::MessageCapture capture;
    pair.check();
    capture.takeErr();
    pair.v = partner.velocity(-1000.0);
    pair.torqueA = 10.0;
    kvntest::PhaseScript script;
    firstEvaluation(script, [&] { pair.calc(partner.gearData); });
    EXPECT_EQ(capture.err(),
              "\nGear efficiency must be 0 < nu < 1\nWarning in TRGT00C instance 1.\n");
    EXPECT_NEAR(pair.slipping, 0.1 * 10.0 * 1000.0 * R1 / R2 * kRpm, 1e-9);
}

// A large partner (pitch radius 100 mm) on a small gear (10 teeth, 10 mm): in the pair's
// geometry from the pitch radii the module is 2 mm, the partner's tip radius 102 mm and the
// approach length sqrt(0.102^2 - (0.1 cos 20)^2) - 0.1 sin 20 = 0.005469 m, longer than the
// 0.01 sin 20 = 0.003420 m the small gear's pitch radius allows. Only a pair with slipping and
// rolling losses tests its geometry: it reports and ends the run after the evaluation. With
// any other losses option the first evaluation takes the geometry without a word.
TEST_F(Trgt00c, AGeometryThatDoesNotMeshEndsTheRunOnlyWithSlippingAndRollingLosses) {
    kvntest::TempFolder folder;
    const std::string table = efficiencyOfSpeed(folder);
    const std::string report =
        "\n The approach length is too big: 0.005469 > 0.003420"
        "\n  INCREASE gear pitch radius at port 1\n  OR DECREASE gear tip radius at port 1";
    struct Case {
        int losses;
        bool compliant;
    } cases[] = {{5, false}, {5, true}, {3, false}, {1, true}, {2, true}, {3, true}, {4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("losses " + std::to_string(c.losses) + (c.compliant ? " compliant" : ""));
        auto firstEvaluationOfThePair = [&] {
            geartest::fillOil(1);
            Teeth partner;
            partner.rp[0] = 100.0;
            partner.rp[1] = 103.0;
            partner.check();
            GearPair pair;
            pair.ip[0] = c.compliant ? 2 : 1;
            pair.ip[2] = c.losses;
            pair.ip[5] = 10;
            pair.rp[2] = 10.0;
            pair.tp[0] = const_cast<char*>(table.c_str());
            double state[3] = {0.0, 0.0, 0.0}, derivative[3];
            double* y = c.compliant ? state : nullptr;
            double* d = c.compliant ? derivative : nullptr;
            {
                kvntest::MessageCapture note; // the table reader's
                pair.check(y);
            }
            kvntest::PhaseScript script;
            firstEvaluation(script, [&] { pair.calc(partner.gearData, y, d); });
            return pair.rs[10];
        };
        // The partner's pitch radius that the geometry gives goes to standard output.
        auto result = kvntest::runInChild([&] { std::printf("%g", firstEvaluationOfThePair()); });
        if (c.losses == 5) {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.err, kvntest::checkFailure(report, "TRGT00C", 1));
        } else {
            EXPECT_EQ(result.exitCode, kvntest::kBodyReturned);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.out, "0.1");
        }
    }
}

TEST_F(Trgt00c, APartnerWithoutTheAssumptionsGivesWarningsOnce) {
    Teeth partner(1); // neither stiffness nor losses
    partner.check();
    GearPair pair;
    pair.ip[0] = 2;
    pair.ip[2] = 2;
    double state[3] = {0.0, 0.0, 0.0}, derivative[3];
    pair.check(state);
    kvntest::MessageCapture capture;
    kvntest::PhaseScript script;
    firstEvaluation(script, [&] { pair.calc(partner.gearData, state, derivative); });
    script.call(KVN_EVAL_NORMAL, [&] { pair.calc(partner.gearData, state, derivative); });
    EXPECT_EQ(capture.err(), "\nAssumption of contact stiffness not done in the connected gear.\n"
                             "\nAssumption of contact losses not done in the connected gear.\n"
                             "\nWarning in TRGT00C instance 1.\n");
}

// The partner's code says what it assumes: 1 neither contact stiffness nor losses, 2 losses
// only, 3 stiffness only, 4 both. A pair that models contact stiffness needs 3 or 4, one with
// losses 2 or 4; each assumption the partner does not make gives its message and a warning.
TEST_F(Trgt00c, EachAssumptionIsMetByThePartnerCodesThatMakeIt) {
    const std::string stiffness =
        "\nAssumption of contact stiffness not done in the connected gear.\n";
    const std::string losses = "\nAssumption of contact losses not done in the connected gear.\n";
    const std::string warning = "\nWarning in TRGT00C instance 1.\n";
    struct Case {
        int code;
        bool compliant, lossy;
        std::string messages;
    } cases[] = {
        {4, true, false, ""},
        {3, true, false, ""},
        {2, true, false, stiffness + warning},
        {4, false, true, ""},
        {2, false, true, ""},
        {3, false, true, losses + warning},
        {4, true, true, ""},
        {3, true, true, losses + warning},
        {2, true, true, stiffness + warning},
    };
    geartest::fillOil(1);
    for (const auto& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + (c.compliant ? " compliant" : " rigid") +
                     (c.lossy ? " with losses" : ""));
        Teeth partner(c.code);
        partner.check();
        GearPair pair;
        pair.ip[0] = c.compliant ? 2 : 1;
        pair.ip[2] = c.lossy ? 5 : 1;
        double state[3] = {0.0, 0.0, 0.0}, derivative[3];
        double* y = c.compliant ? state : nullptr;
        double* d = c.compliant ? derivative : nullptr;
        pair.check(y);
        pair.v = partner.velocity(1000.0);
        kvntest::MessageCapture capture;
        kvntest::PhaseScript script;
        firstEvaluation(script, [&] { pair.calc(partner.gearData, y, d); });
        EXPECT_EQ(capture.err(), c.messages);
    }
}

// Check messages: each case is a pair whose check ends the run.
TEST(Trgt00cCheck, RealParametersOutsideTheirRangeEndTheRunAtOnce) {
    struct Case {
        int index;
        double value;
        const char* message;
    } cases[] = {
        {0, 0.0, "normal module unsuitable\nValue is 0"},
        {1, -1.0, "working centre distance unsuitable\nValue is -1"},
        {2, 0.0, "local gear working pitch radius unsuitable\nValue is 0"},
        {5, 91.0, "helix angle unsuitable\nValue is 91"},
        {7, std::nan(""), "effective width of face of tooth unsuitable\nValue is nan"},
        {9, 1.1, "local Poisson's ratio unsuitable\nValue is 1.1"},
        {11, 135.5, "immersed gear height unsuitable\nValue is 135.5"}, // above 3 x 45 mm
        {24, -1.0, "coefficient of viscous friction unsuitable\nValue is -1"},
        {23, 0.0, " velocity threshold to apply torque losses\nValue is 0"},
    };
    for (const auto& c : cases) {
        auto result = kvntest::runInChild([&] {
            GearPair pair;
            pair.rp[c.index] = c.value;
            pair.rp[23] = c.index == 23 ? c.value : pair.rp[23];
            pair.check();
        });
        EXPECT_EQ(result.exitCode, 1) << c.message;
        EXPECT_EQ(result.err,
                  kvntest::endedAbnormally(std::string("\nSubmodel TRGT00C instance 1\n") +
                                           c.message + "\n\nTerminating program\n\n"));
    }
}

TEST(Trgt00cCheck, FaultsReportedTogetherAtTheEndOfTheCheck) {
    const std::string noStates =
        "\ncontact stiffness needs the states of the gear (relative displacement, speed and "
        "angle), which the model does not connect.\n";
    struct Case {
        const char* name;
        void (*setup)(GearPair&);
        bool states;
        std::string messages;
    } cases[] = {
        {"every option",
         [](GearPair& p) {
             int bad[10] = {0, 3, 6, 0, 11, 2, 1001, 3, 0, 3};
             for (int i = 0; i < 10; ++i) p.ip[i] = bad[i];
         },
         false,
         "\ncontact stiffness must be in range [1..4].\n"
         "\nbacklash (if contact stiffness) must be in range [1..2].\n"
         "\nslipping and rolling losses must be in range [1..5].\n"
         "\npaddling losses must be in range [1..2].\n"
         "\nindex of fluid (gear box oil) must be in range [1..10].\n"
         "\nnumber of teeth must be in range [3..100000].\n"
         "\nnumber of elements for action length discretisation must be in range [0..1000].\n"
         "\nteeth geometry must be in range [1..2].\n"
         "\ninput data out of range must be in range [1..3].\n"
         "\ndiscontinuity handling must be in range [1..2].\n"},
        {"constant efficiency below 0",
         [](GearPair& p) {
             p.ip[2] = 2;
             p.rp[12] = -0.1;
         },
         false, "\nConstant gear efficiency at port 1 must be 0 < eff < 1"},
        {"constant efficiency above 1",
         [](GearPair& p) {
             p.ip[2] = 2;
             p.rp[12] = 1.1;
         },
         false, "\nConstant gear efficiency at port 1 must be 0 < eff < 1"},
        {"constant efficiency no number",
         [](GearPair& p) {
             p.ip[2] = 2;
             p.rp[12] = std::nan("");
         },
         false, "\nConstant gear efficiency at port 1 must be 0 < eff < 1"},
        {"compliant without states", [](GearPair& p) { p.ip[0] = 2; }, false, noStates},
        {"compliant without inertia or with negative stiffness",
         [](GearPair& p) {
             p.ip[0] = 2;
             p.rp[22] = 0.0;
             p.rp[18] = -1.0;
             p.rp[19] = std::nan("");
         },
         true,
         "\nMoment of inertia of the gear must be positive\n\nContact stiffness must be >= 0\n"
         "\nContact damping must be >= 0\n"},
        {"backlash without build-up length",
         [](GearPair& p) {
             p.ip[0] = 2;
             p.ip[1] = 2;
             p.rp[20] = 0.0;
             p.rp[17] = -0.1;
         },
         true,
         "\nInitial relative displacement should be in the interval [0, gap]"
         "\nBacklash gap must be >= 0\n"
         "\nPenetration over which the damping builds up must be positive\n"},
        {"Hertz with a negative radius",
         [](GearPair& p) {
             p.ip[0] = 3;
             p.rp[21] = -1.0;
         },
         true, "\nRadius of the Hertz contact must be >= 0\n"},
        {"varying stiffness without contact ratio",
         [](GearPair& p) {
             p.ip[0] = 4;
             p.rp[15] = 0.0;
         },
         true, "\nContact ratio must be positive\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvntest::expectCheckFails(
            [&] {
                GearPair pair;
                c.setup(pair);
                double state[3] = {0.05, 0.0, 0.0};
                pair.check(c.states ? state : nullptr);
            },
            c.messages, "TRGT00C");
    }
}

TEST(Trgt00cCheck, EfficiencyTablesThatCannotBeUsed) {
    kvntest::TempFolder folder;
    const std::string repeated =
        folder.write("repeated.tbl", "# Table format: 2D\n2 2\n1 1\n0 1\n1 2 3 4\n").string();
    auto missing = kvntest::runInChild([] {
        GearPair pair;
        pair.ip[2] = 3;
        char name[] = "no such table";
        pair.tp[0] = name;
        pair.check();
    });
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, kvntest::endedAbnormally("Impossible to open file no such table."
                                                    "\nFatal error in TRGT00C instance 1.\n"
                                                    "Terminating the program.\n"));
    auto refused = kvntest::runInChild([&] {
        GearPair pair;
        pair.ip[2] = 4;
        pair.tp[0] = const_cast<char*>(repeated.c_str());
        pair.check();
    });
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("must be strictly monotonic"), std::string::npos);
    EXPECT_NE(
        refused.err.find("\nCheck gear efficiency data.\n\nFatal error in TRGT00C instance 1.\n"),
        std::string::npos);
}

TEST(Trgt00cCheck, OptionsThatNeedOilEndTheRunWithoutIt) {
    for (auto setup : {+[](GearPair& p) { p.ip[2] = 5; }, +[](GearPair& p) { p.ip[3] = 2; }}) {
        auto result = kvntest::runInChild([&] {
            GearPair pair;
            setup(pair);
            pair.check();
        });
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err,
                  kvntest::endedAbnormally(
                      "\nFatal error : the oil absolute viscosity isn't defined for fluid indexed "
                      "1. Add a fluid data icon on your sketch with a value of fluid index at 1.\n"
                      "Terminating the program.\n"));
    }
}

TEST(Trgt00cCheck, AGoodPairIsConvertedToSIAndAnInitialDisplacementOutsideTheGapWarns) {
    auto result = kvntest::runInChild([] {
        geartest::fillOil(1);
        GearPair pair;
        pair.ip[0] = 2;
        pair.ip[1] = 2;
        pair.ip[3] = 2;
        double state[3] = {-0.1, 0.0, 0.0};
        pair.check(state);
        const bool converted = pair.rp[2] == 0.045 && pair.rp[5] == 0.0 &&
                               pair.rp[8] == 20.0 * kDegree && pair.rp[17] == 1e-4 &&
                               pair.rp[23] == 10.0 * kRpm && pair.angles[0] == 20.0 &&
                               pair.angles[1] == 0.0 && pair.rs[0] == 870.0 &&
                               pair.rs[3] == 0.0348 && pair.is[4] == 2 && pair.rs[11] == 0.0;
        std::exit(converted ? 0 : 3);
    });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "\nInitial relative displacement should be in the interval [0, gap]"
                          "\nWarning in TRGT00C instance 1.\n");
}

TEST(Trgt00cCheck, LossOptionsRunOnlyWhereTheirOutputsAreWired) {
    geartest::expectLossOptionsNeedTheirOutputs<geartest::GearPair>(false, "TRGT00C", 2, 3);
}

} // namespace
