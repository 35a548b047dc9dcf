// TRIG00B: an idle gear meshing with the teeth TRGT00A and dragging on its shaft. Free, the
// drag torques of its bearing, side faces and synchroniser cone (Petroff's law for a
// cylindrical film, Couette flow between flat faces) are summed onto the shaft; locked, at
// the shaft's speed, they vanish; a cone torque locks a turning gear to its shaft.
#include "activityprobe.h"
#include "checkfailure.h"
#include "componentbench.h"
#include "endofrun.h"
#include "gearfixtures.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"
#include "phasescript.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using geartest::IdleGear;
using geartest::kDegree;
using geartest::kRpm;
using geartest::Teeth;

constexpr double kPi = 3.141592653589793;
constexpr double kViscosity = 0.0348; // the absolute viscosity of geartest::fillOil
constexpr double R = 0.045;

template <typename Body> void firstEvaluation(kvntest::PhaseScript& script, Body body) {
    script.setFirstCall(1);
    script.call(KVN_EVAL_INITIALISING, body);
}

double petroff(double w, double radius, double length, double share, double clearance) {
    return 2.0 * kPi * kViscosity * w * radius * radius * radius * length * share / clearance;
}

double couette(double w, double inner, double outer, double gap) {
    return kPi * kViscosity * w * (std::pow(outer, 4) - std::pow(inner, 4)) / gap;
}

class Trig00b : public kvntest::RuntimeTest {
  protected:
    void SetUp() override {
        geartest::fillOil(1);
        partner.check();
    }
    Teeth partner;
};

TEST_F(Trig00b, TheDragTorquesOfAFreeGearAreSummedOntoTheShaft) {
    IdleGear gear;
    gear.ip[0] = 2;                              // plain bearing
    gear.ip[12] = gear.ip[13] = gear.ip[14] = 1; // both faces and the cone film
    gear.check();
    // The gear at 1000 rev/min (it counts minus the port speed), the shaft at 400 rev/min.
    gear.v = partner.velocity(1500.0);
    gear.portSpeed = gear.outputs();
    EXPECT_DOUBLE_EQ(gear.portSpeed, -1000.0);
    gear.shaftSpeed = 400.0;
    gear.shaftTorqueIn = 7.0;
    gear.gearTorque = 2.0;
    kvntest::PhaseScript script;
    firstEvaluation(script, [&] { gear.calc(partner.gearData); });
    const double relative = 1400.0 * kRpm;
    const double bearing = petroff(relative, 0.015, 0.018, 1.0, 2e-5);
    const double face = couette(relative, 0.016, 0.025, 1e-4);
    const double cone = petroff(relative, 0.040, 0.007, 1.0, std::sin(6.5 * kDegree) * 5e-5);
    EXPECT_NEAR(gear.bearingTorque, bearing, 1e-12 * bearing);
    EXPECT_NEAR(gear.side1Torque, face, 1e-12 * face);
    EXPECT_NEAR(gear.side2Torque, face, 1e-12 * face);
    EXPECT_NEAR(gear.ringTorque, cone, 1e-12 * cone);
    const double drag = bearing + 2.0 * face + cone;
    EXPECT_NEAR(gear.shaftTorqueOut - 7.0, drag, 1e-12 * drag);
    EXPECT_NEAR(gear.bearingPower, bearing * relative, 1e-12 * bearing * relative);
    EXPECT_NEAR(gear.ringPower, cone * relative, 1e-12 * cone * relative);
    EXPECT_NEAR(gear.loss, drag * relative, 1e-12 * drag * relative);
    // The rigid mesh carries the gear's torque and its drag: F = (-T_g + T_d) / R.
    EXPECT_NEAR(gear.force, (-2.0 + drag) / R, 1e-12 * drag / R);
    EXPECT_EQ(gear.shaftSpeed, 400.0);
    EXPECT_EQ(gear.portSpeed, -1000.0);
}

// The two side faces each take their own radii, clearance and surface factor: the first from
// 16 to 25 mm at 0.1 mm with a factor of 1, the second from 14 to 22 mm at 0.15 mm with 0.8.
TEST_F(Trig00b, EachSideFaceTakesItsOwnGeometry) {
    IdleGear gear;
    gear.ip[12] = gear.ip[13] = 1;
    gear.rp[14] = 14.0;
    gear.rp[15] = 22.0;
    gear.rp[17] = 0.15;
    gear.rp[19] = 0.8;
    gear.check();
    gear.v = partner.velocity(1500.0); // the gear at 1000 rev/min
    gear.shaftSpeed = 400.0;
    kvntest::PhaseScript script;
    firstEvaluation(script, [&] { gear.calc(partner.gearData); });
    const double relative = 1400.0 * kRpm;
    const double first = couette(relative, 0.016, 0.025, 1e-4);
    const double second = 0.8 * couette(relative, 0.014, 0.022, 1.5e-4);
    EXPECT_NEAR(gear.side1Torque, first, 1e-12 * first);
    EXPECT_NEAR(gear.side2Torque, second, 1e-12 * second);
    EXPECT_NEAR(gear.side2Power, second * relative, 1e-12 * second * relative);
    EXPECT_NEAR(gear.shaftTorqueOut, first + second, 1e-12 * (first + second));
}

// With backlash the gear meshes on the side of the gap it has crossed: past the gap of
// 0.1 mm (given in mm) side 1 pushes it back, below 0 side 2, and inside the gap nothing acts.
TEST_F(Trig00b, WithBacklashTheGearMeshesOnEitherSideOfTheGap) {
    struct Case {
        double x;     // mm
        double side;  // contact side
        double force; // N
    } cases[] = {{0.05, 0.0, 0.0}, {0.13, 1.0, -1e6 * 0.03e-3}, {-0.02, -1.0, 1e6 * 0.02e-3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        IdleGear gear;
        gear.ip[2] = 2;
        gear.ip[3] = 2;
        double state[3] = {c.x, 0.0, 0.0}, derivative[3] = {};
        gear.check(state);
        kvntest::PhaseScript script;
        firstEvaluation(script, [&] { gear.calc(partner.gearData, state, derivative); });
        EXPECT_EQ(gear.side, c.side);
        EXPECT_NEAR(gear.force, c.force, 1e-9);
        EXPECT_EQ(gear.stiffness, c.side == 0.0 ? 0.0 : 1e6);
        EXPECT_NEAR(derivative[1] * kRpm, R * c.force / 0.02, 1e-9);
    }
}

TEST_F(Trig00b, TheRollingBearingCountsItsCages) {
    double single = 0.0;
    for (double cages : {1.0, 2.0, 3.0}) {
        IdleGear gear;
        gear.ip[0] = 1;
        gear.rp[6] = cages;
        gear.ip[12] = 1; // a side face film as well: the cages multiply the bearing alone
        gear.check();
        gear.v = partner.velocity(1500.0);
        gear.shaftSpeed = 400.0;
        gear.shaftTorqueIn = 7.0;
        gear.gearTorque = 2.0;
        kvntest::PhaseScript script;
        firstEvaluation(script, [&] { gear.calc(partner.gearData); });
        // nu n = 40 mm^2/s x 1400 rev/min is above 2000: f0 (nu n)^(2/3) d_m^3, tanh -> 1.
        const double torque = cages * 0.0979 * 2.0 * std::pow(56000.0, 2.0 / 3.0) * 2.7e-5;
        const double relative = 1400.0 * kRpm;
        EXPECT_NEAR(gear.bearingTorque, torque, 1e-12 * torque) << cages;
        EXPECT_NEAR(gear.bearingPower, torque * relative, 1e-9 * torque);
        if (cages == 1.0)
            single = gear.bearingTorque;
        else
            EXPECT_DOUBLE_EQ(gear.bearingTorque, cages * single);
        EXPECT_EQ(gear.is[11], 0);
        // Every cage drags on the shaft, on the mesh and in the loss power.
        const double face = couette(relative, 0.016, 0.025, 1e-4);
        const double drag = torque + face;
        EXPECT_NEAR(gear.side1Torque, face, 1e-12 * face);
        EXPECT_NEAR(gear.shaftTorqueOut, 7.0 + drag, 1e-12 * drag) << cages;
        EXPECT_NEAR(gear.force, (-2.0 + drag) / R, 1e-12 * drag / R);
        EXPECT_NEAR(gear.loss, drag * relative, 1e-12 * drag * relative);
    }
}

TEST_F(Trig00b, ALockedGearDragsNothingAndAGearAtRestTakesTheDragAlone) {
    IdleGear gear;
    gear.ip[0] = 2;
    gear.ip[12] = gear.ip[14] = 1;
    gear.check();
    kvntest::PhaseScript script;
    // Gear at 1000 rev/min, shaft at -1000: no relative motion.
    gear.v = partner.velocity(1500.0);
    gear.shaftSpeed = -1000.0;
    gear.shaftTorqueIn = 12.0;
    gear.gearTorque = 3.0;
    firstEvaluation(script, [&] { gear.calc(partner.gearData); });
    EXPECT_EQ(gear.bearingTorque, 0.0);
    EXPECT_EQ(gear.side1Torque, 0.0);
    EXPECT_EQ(gear.ringTorque, 0.0);
    EXPECT_EQ(gear.side2Torque, -1.0); // not modelled, not written
    EXPECT_EQ(gear.shaftTorqueOut, 12.0);
    EXPECT_EQ(gear.loss, 0.0);
    EXPECT_DOUBLE_EQ(gear.force, -3.0 / R);
    // The gear at rest on a turning shaft: the loss torque is the drag, no division by 0.
    gear.v = 0.0;
    gear.shaftSpeed = 300.0;
    script.call(KVN_EVAL_NORMAL, [&] { gear.calc(partner.gearData); });
    const double drag = gear.bearingTorque + gear.side1Torque + gear.ringTorque;
    EXPECT_GT(drag, 0.0);
    EXPECT_DOUBLE_EQ(gear.shaftTorqueOut, 12.0 + drag);
    EXPECT_DOUBLE_EQ(gear.force, (-3.0 + drag) / R);
    EXPECT_EQ(gear.efficiency, 1.0);
}

TEST_F(Trig00b, WithoutDragTheShaftTorquePassesThrough) {
    IdleGear gear; // no bearing losses, no films, no viscous friction
    gear.check();
    gear.v = partner.velocity(900.0);
    gear.shaftSpeed = 250.0;
    gear.shaftTorqueIn = -4.5;
    kvntest::PhaseScript script;
    firstEvaluation(script, [&] { gear.calc(partner.gearData); });
    EXPECT_EQ(gear.shaftTorqueOut, -4.5);
    EXPECT_EQ(gear.bearingTorque, -1.0);
    EXPECT_EQ(gear.bearingPower, -1.0);
    EXPECT_EQ(gear.loss, 0.0);
}

TEST_F(Trig00b, TheRigidMeshEfficiencyFollowsThePowerFlow) {
    IdleGear gear;
    gear.ip[4] = 2;
    gear.check();
    gear.v = partner.velocity(1500.0); // the gear at 1000 rev/min
    gear.gearTorque = 30.0;            // driving the gear
    kvntest::PhaseScript script;
    firstEvaluation(script, [&] { gear.calc(partner.gearData); });
    const double in = 30.0 * 1000.0 * kRpm, out = -R * gear.force * 1000.0 * kRpm;
    EXPECT_NEAR(out, 0.98 * in, 1e-12 * in);
    EXPECT_NEAR(gear.efficiency, 0.98, 1e-12);
    EXPECT_NEAR(gear.slipping, 0.02 * in, 1e-12 * in);
}

// A cone torque that grows with the slip, -T_c tanh(2 w_rel / w_s), brings a compliant idle
// gear, meshing with teeth on a free inertia, to the speed of its shaft; then the drags end.
TEST_F(Trig00b, ACompliantGearIsLockedToItsShaftThroughItsCone) {
    IdleGear gear;
    gear.ip[2] = 2;
    gear.ip[12] = gear.ip[13] = 1;
    gear.rp[45] = 20.0; // some mesh damping
    std::vector<double> y0 = {0.0, 0.0, 0.0, 0.0};
    gear.check(&y0[1]);
    const double J1 = 0.01, shaft = 1000.0, coneTorque = 100.0, stick = 10.0;
    auto relative = [&](const double* y) { return (y[2] + shaft) * kRpm; };
    kvntest::BenchSettings settings;
    settings.step = 2e-5;
    settings.outputInterval = 1e-3;
    settings.activity = true;
    kvntest::ComponentBench bench(
        y0,
        [&](double, double* y, double* dy, int*) {
            gear.v = partner.velocity(y[0]);
            gear.portSpeed = gear.outputs(&y[1]);
            gear.shaftSpeed = shaft;
            gear.gearTorque = -coneTorque * std::tanh(2.0 * relative(y) / stick);
            gear.calc(partner.gearData, &y[1], &dy[1]);
            dy[0] = -partner.torque(y[0], gear.force) / J1 / kRpm;
        },
        settings);
    bench.start();
    ASSERT_TRUE(bench.run(0.4));
    const double* y = bench.y().data();
    EXPECT_NEAR(relative(y), 0.0, 1e-6);
    EXPECT_NEAR(y[2], -shaft, 1e-5);
    EXPECT_NEAR(y[0], -shaft * R / 0.030, 1e-4); // the partner follows through the mesh
    EXPECT_NEAR(gear.shaftTorqueOut, 0.0, 1e-8);
    EXPECT_NEAR(gear.side1Torque, 0.0, 1e-8);
    EXPECT_DOUBLE_EQ(gear.portSpeed, -y[2]);
    kvntest::MessageCapture capture;
    printactivities();
    EXPECT_EQ(capture.out(), "\n INDEX LIST\n1: TRIG00B_R_1\n2: TRIG00B_C_1\n3: TRIG00B_I_1\n");
}

// The three activities of an idle gear, in SI units: the dissipation R is the loss power, the
// contact power C is v_r F and the kinetic power I is J dW/dt W. A compliant gear with mesh
// damping, viscous friction and a side-face film on its motion relative to the shaft, w_rel
// (W + w_s for TRIG00B, w_s - W for TRIG00A, -W - w_s for TRIG00D): F = -(c v_r + k x),
// J dW/dt = (F + F_e) R + T_g - c_v W -+ T_d, P_loss = |T_d w_rel| + c_v W^2 + c v_r^2.
TEST_F(Trig00b, TheActivitiesAreTheLossTheContactAndTheKineticPowers) {
    struct Case {
        geartest::Idle kind;
        double x, speed; // mm, rev/min
    } cases[] = {{geartest::Idle::B, 0.02, 500.0},
                 {geartest::Idle::A, 0.02, 500.0},
                 {geartest::Idle::D, 0.02, 500.0},
                 {geartest::Idle::B, -0.03, -700.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        SCOPED_TRACE(c.speed);
        IdleGear gear(c.kind);
        gear.ip[2] = 2;
        gear.ip[12] = 1;    // the first side face's film
        gear.rp[45] = 20.0; // mesh damping
        gear.rp[50] = 0.01; // viscous friction per rev/min
        double state[3] = {c.x, c.speed, 0.0}, derivative[3] = {};
        gear.check(state);
        gear.v = partner.velocity(900.0);
        gear.shaftSpeed = 400.0;
        gear.gearTorque = 2.0;
        gear.secondForce = c.kind == geartest::Idle::D ? 150.0 : 0.0;
        kvntest::ActivityProbe probe;
        probe.measure([&] { gear.calc(partner.gearData, state, derivative); });
        const double w = c.speed * kRpm, shaft = 400.0 * kRpm, vr = gear.v + R * w;
        const double relative = c.kind == geartest::Idle::B   ? w + shaft
                                : c.kind == geartest::Idle::A ? shaft - w
                                                              : -w - shaft;
        const double drag = couette(relative, 0.016, 0.025, 1e-4);
        ASSERT_NEAR(gear.side1Torque, drag, 1e-12 * std::fabs(drag));
        const double force = -(20.0 * vr + 1e6 * c.x * 1e-3), cv = 0.01 * 9.54929658551372;
        ASSERT_NEAR(gear.force, force, 1e-12);
        const double dragOnGear = c.kind == geartest::Idle::B ? drag : -drag;
        const double acceleration =
            ((force + gear.secondForce) * R + 2.0 - cv * w - dragOnGear) / 0.02;
        const double loss = std::fabs(drag * relative) + cv * w * w + 20.0 * vr * vr;
        EXPECT_NEAR(gear.dissipation, loss, 1e-12 * loss);
        EXPECT_NEAR(gear.potential, std::fabs(vr * force), 1e-12);
        EXPECT_NEAR(gear.kinetic, std::fabs(0.02 * acceleration * w), 1e-9);
    }
}

// Paddling takes the idle gear's immersion circle at its working pitch radius (45 mm), the tip
// and root radii of its geometry and, for the teeth terms, the pitch radius of that geometry:
// 46.5 mm from a module of 3.1 mm and 30 teeth. The width is the tooth face (20 mm), not the
// effective one, and the immersed height the gear's own (10 mm).
TEST_F(Trig00b, PaddlingTakesTheRadiiOfTheGeometryAndTheImmersion) {
    IdleGear gear;
    gear.ip[5] = 2;
    gear.ip[9] = 2;
    gear.rp[30] = 3.1;
    gear.rp[31] = 76.0;
    gear.rp[34] = 15.0;
    gear.rp[3] = 10.0;
    gear.check();
    gear.v = partner.velocity(1500.0); // the rigid gear at 1000 rev/min
    kvntest::MessageCapture capture;   // the paddling ratios' warnings
    kvntest::PhaseScript script;
    firstEvaluation(script, [&] { gear.calc(partner.gearData); });
    const geartest::Paddling expected(0.045, 0.048, 0.04125, 0.0465, 0.020, 0.010);
    expected.expectIn(&gear.rs[12], 0, gear.paddlingGear, gear.paddlingTeeth, 1000.0 * kRpm);
}

// The delivered driveline model connects only these ports of its rigid idle gear.
TEST_F(Trig00b, UnconnectedPortsAreSkipped) {
    IdleGear gear;
    gear.ip[4] = 2;
    gear.check();
    double v = partner.velocity(1500.0), port = 0.0, ts = 3.0, tg = 10.0, shaft = 200.0;
    double force = 0.0, out = 0.0, loss = 0.0, efficiency = 0.0, activity[3] = {};
    kvntest::PhaseScript script;
    script.setFirstCall(1);
    script.call(KVN_EVAL_INITIALISING, [&] {
        port = trig00b_outputs(&gear.instance, &v, nullptr, gear.rp, gear.ip, gear.tp, gear.rs,
                               gear.is, &gear.flag);
        trig00b_calc(&gear.instance, &ts, &force, &v, partner.gearData, &port, &tg, &out, &shaft,
                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &loss,
                     &efficiency, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr, nullptr, &activity[0], &activity[1],
                     &activity[2], nullptr, nullptr, gear.rp, gear.ip, gear.tp, gear.rs, gear.is,
                     &gear.flag);
    });
    EXPECT_DOUBLE_EQ(port, -1000.0);
    EXPECT_EQ(out, 3.0);
    EXPECT_NEAR(efficiency, 0.98, 1e-12);
    EXPECT_NEAR(loss, 0.02 * 10.0 * 1000.0 * kRpm, 1e-9);
    EXPECT_EQ(shaft, 200.0);
}

TEST_F(Trig00b, DerivedValuesOfTheBoreAndTheRing) {
    IdleGear threaded;
    threaded.ip[1] = 1;
    threaded.rp[8] = 4.0; // four splines of 3 mm on the 30 mm bore
    threaded.rp[9] = 3.0;
    threaded.rp[25] = 6.0; // six grooves of 2 mm on the 40 mm cone
    threaded.rp[26] = 2.0;
    threaded.check();
    EXPECT_DOUBLE_EQ(threaded.rs[25], (kPi * 30.0 - 12.0) / (kPi * 30.0));
    EXPECT_NEAR(threaded.rs[26], 0.018, 1e-15);
    EXPECT_DOUBLE_EQ(threaded.rs[27], (2.0 * kPi * 40.0 - 12.0) / (2.0 * kPi * 40.0));
    EXPECT_NEAR(threaded.rs[28], std::sin(6.5 * kDegree) * 5e-5, 1e-18);
    // Thread lead 2 mm, top 0.5 mm, contact width 8 mm: 8 / 2 x 0.5 = 2 mm.
    EXPECT_NEAR(threaded.rs[29], 0.002, 1e-15);
    EXPECT_EQ(threaded.angles[0], 20.0);
    EXPECT_EQ(threaded.angles[1], 0.0);
    // No bore and no cone radius: no free share, and no division.
    IdleGear bare;
    bare.rp[4] = 0.0;
    bare.rp[22] = 0.0;
    bare.check();
    EXPECT_EQ(bare.rs[25], 0.0);
    EXPECT_EQ(bare.rs[27], 0.0);
    EXPECT_NEAR(bare.rs[29], 0.007, 1e-15);
    // Nothing that needs oil (no bearing losses, films, paddling or line losses): none read.
    EXPECT_EQ(bare.rs[0], 0.0);
    EXPECT_EQ(bare.rs[3], 0.0);
}

TEST(Trig00bCheck, RealParametersOutsideTheirRangeEndTheRunAtOnce) {
    struct Case {
        int bearing, threaded, index;
        double value;
        const char* message;
    } cases[] = {
        {1, 2, 5, -1.0, "The friction coefficient f0 must be >= 0\nValue is -1"},
        {1, 2, 6, 0.0, "number of cages unsuitable\nValue is 0"},
        {2, 2, 7, -1.0, "width of bearing unsuitable\nValue is -1"},
        // One value under two messages: it fails at the first.
        {2, 2, 8, 1001.0, "number of multiple splines unsuitable\nValue is 1001"},
        {3, 2, 9, 1001.0, "width of one spline unsuitable\nValue is 1001"},
        {2, 2, 10, -1.0, "width of oil groove of the shaft unsuitable\nValue is -1"},
        {2, 2, 11, 0.0, "mean radial clearance of bearing unsuitable\nValue is 0"},
        {3, 2, 13, -1.0,
         "maximum radius of the idle gear / first side limit contact area unsuitable\nValue is -1"},
        {3, 2, 17, 0.0,
         "axial clearance between the idle gear and the second side limit unsuitable\nValue is 0"},
        {3, 2, 19, 1.5, "surface corrective factor unsuitable\nValue is 1.5"},
        {3, 2, 27, -1.0,
         "width of the circular greasing groove in the synchronizer ring unsuitable\nValue is -1"},
        {3, 2, 20, 0.5, "number of synchronizer rings unsuitable\nValue is 0.5"},
        {3, 2, 21, 91.0, "synchronizer ring cone half angle unsuitable\nValue is 91"},
        {3, 2, 24, 0.0,
         "axial clearance between idle gear and synchronizer ring unsuitable\nValue is 0"},
        {3, 1, 28, 0.0, "thread lead unsuitable\nValue is 0"},
        {3, 1, 29, -1.0, "width of the threading top unsuitable\nValue is -1"},
        {3, 2, 30, 0.0, "normal module unsuitable\nValue is 0"},
        {3, 2, 33, -91.0, "helix angle unsuitable\nValue is -91"},
        {3, 2, 3, 135.5, "immersed gear height unsuitable\nValue is 135.5"},
        {3, 2, 50, -1.0, "coefficient of viscous friction unsuitable\nValue is -1"},
        {3, 2, 49, std::nan(""), " velocity threshold to apply torque losses\nValue is nan"},
    };
    for (const auto& c : cases) {
        auto result = kvntest::runInChild([&] {
            IdleGear gear;
            gear.ip[0] = c.bearing;
            gear.ip[1] = c.threaded;
            gear.rp[c.index] = c.value;
            gear.check();
        });
        EXPECT_EQ(result.exitCode, 1) << c.message;
        EXPECT_EQ(result.err,
                  kvntest::endedAbnormally(std::string("\nSubmodel TRIG00B instance 1\n") +
                                           c.message + "\n\nTerminating program\n\n"));
    }
}

TEST(Trig00bCheck, FaultsReportedTogetherAtTheEndOfTheCheck) {
    struct Case {
        const char* name;
        void (*setup)(IdleGear&);
        bool states;
        std::string messages;
    } cases[] = {
        {"every option",
         [](IdleGear& g) {
             const int bad[15] = {4, 0, 5, 3, 0, 3, 0, 2, -1, 0, 4, 3, 0, 3, 3};
             for (int i = 0; i < 15; ++i) g.ip[i] = bad[i];
         },
         false,
         "\ntype of bearing must be in range [1..3].\n"
         "\nthreaded synchronizer ring must be in range [1..2].\n"
         "\ncontact stiffness must be in range [1..4].\n"
         "\nbacklash (if contact stiffness) must be in range [1..2].\n"
         "\nslipping and rolling losses must be in range [1..5].\n"
         "\npaddling losses must be in range [1..2].\n"
         "\nindex of fluid (gear box oil) must be in range [1..10].\n"
         "\nnumber of teeth must be in range [3..100000].\n"
         "\nnumber of elements for action length discretisation must be in range [0..1000].\n"
         "\nteeth geometry must be in range [1..2].\n"
         "\ninput data out of range must be in range [1..3].\n"
         "\ndiscontinuity handling must be in range [1..2].\n"
         "\nfirst side limit must be in range [1..2].\n"
         "\nsecond side limit must be in range [1..2].\n"
         "\nideal ring (no losses) must be in range [1..2].\n"},
        {"constant efficiency",
         [](IdleGear& g) {
             g.ip[4] = 2;
             g.rp[38] = 1.01;
         },
         false, "\nConstant gear efficiency at port 1 must be 0 < eff < 1"},
        {"a lossy ring on a flat cone",
         [](IdleGear& g) {
             g.ip[14] = 1;
             g.rp[21] = 0.0;
         },
         false, "\nsynchronizer ring cone half angle must be positive when the ring has losses\n"},
        {"compliant without states", [](IdleGear& g) { g.ip[2] = 2; }, false,
         "\ncontact stiffness needs the states of the gear (relative displacement, speed and "
         "angle), which the model does not connect.\n"},
        {"compliant without inertia",
         [](IdleGear& g) {
             g.ip[2] = 3;
             g.rp[48] = 0.0;
         },
         true, "\nMoment of inertia of the gear must be positive\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvntest::expectCheckFails(
            [&] {
                IdleGear gear;
                c.setup(gear);
                double state[3] = {0.0, 0.0, 0.0};
                gear.check(c.states ? state : nullptr);
            },
            c.messages, "TRIG00B");
    }
}

TEST(Trig00bCheck, EveryDragAndLossOptionNeedsTheOil) {
    auto options = {+[](IdleGear& g) { g.ip[0] = 1; },  +[](IdleGear& g) { g.ip[0] = 2; },
                    +[](IdleGear& g) { g.ip[12] = 1; }, +[](IdleGear& g) { g.ip[13] = 1; },
                    +[](IdleGear& g) { g.ip[14] = 1; }, +[](IdleGear& g) { g.ip[5] = 2; },
                    +[](IdleGear& g) { g.ip[4] = 5; }};
    for (auto setup : options) {
        auto result = kvntest::runInChild([&] {
            IdleGear gear;
            setup(gear);
            gear.check();
        });
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err,
                  kvntest::endedAbnormally(
                      "\nFatal error : the oil absolute viscosity isn't defined for fluid indexed "
                      "1. Add a fluid data icon on your sketch with a value of fluid index at 1.\n"
                      "Terminating the program.\n"));
    }
}

TEST(Trig00bCheck, LossOptionsRunOnlyWhereTheirOutputsAreWired) {
    geartest::expectLossOptionsNeedTheirOutputs<geartest::IdleGear>(geartest::Idle::B, "TRIG00B", 4,
                                                                    5);
}

} // namespace
