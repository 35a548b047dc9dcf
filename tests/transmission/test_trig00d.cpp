// TRIG00D: the idle gear of TRIG00B that also meshes with a second gear: it publishes its own
// gear data, takes the force of that mesh, and drags on its shaft with the signs of its
// relative speed, minus gear minus shaft.
#include "gearfixtures.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"

#include <cmath>

namespace {

using geartest::Idle;
using geartest::IdleGear;
using geartest::kRpm;
using geartest::Teeth;

constexpr double kPi = 3.141592653589793;
constexpr double R = 0.045;

class Trig00d : public kvntest::RuntimeTest {
  protected:
    void SetUp() override {
        geartest::fillOil(1);
        partner.check();
    }
    Teeth partner;
};

TEST_F(Trig00d, PublishesItsGearData) {
    IdleGear gear(Idle::D);
    gear.ip[2] = 1;
    gear.ip[4] = 5;
    gear.check();
    const double expected[7] = {45.0, 48.0, 2.1e11, 0.3, 0.0, 2.0, 0.0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(gear.ownGearData[i], expected[i]) << i;
}

TEST_F(Trig00d, TheRigidGearCarriesBothMeshesAndItsDrag) {
    IdleGear gear(Idle::D);
    gear.ip[13] = 1;
    gear.check();
    gear.v = partner.velocity(1500.0); // the gear at 1000 rev/min
    gear.shaftSpeed = 400.0;
    gear.shaftTorqueIn = 5.0;
    gear.gearTorque = 2.0;
    gear.secondForce = 300.0;
    kvntest::PhaseScript script;
    script.setFirstCall(1);
    script.call(KVN_EVAL_INITIALISING, [&] { gear.calc(partner.gearData); });
    const double relative = (-1000.0 - 400.0) * kRpm;
    const double face = kPi * 0.0348 * relative * (std::pow(0.025, 4) - std::pow(0.016, 4)) / 1e-4;
    EXPECT_NEAR(gear.side2Torque, face, 1e-12 * std::fabs(face));
    EXPECT_NEAR(gear.shaftTorqueOut, 5.0 - face, 1e-12);
    EXPECT_NEAR(gear.force, (-2.0 - face) / R - 300.0, 1e-9);
}

TEST_F(Trig00d, TheCompliantGearTakesTheSecondMeshForce) {
    IdleGear gear(Idle::D);
    gear.ip[2] = 2;
    gear.ip[4] = 2;
    double state[3] = {0.02, 1000.0, 0.0}, derivative[3];
    gear.check(state);
    gear.v = partner.velocity(1500.0);
    gear.gearTorque = 4.0;
    gear.secondForce = 200.0;
    kvntest::PhaseScript script;
    script.setFirstCall(1);
    script.call(KVN_EVAL_INITIALISING, [&] { gear.calc(partner.gearData, state, derivative); });
    const double force = -1e6 * 2e-5;
    EXPECT_NEAR(gear.force, force, 1e-9);
    const double w = 1000.0 * kRpm;
    // The gear's input is its second mesh and its engagement torque.
    const double in = (R * 200.0 + 4.0) * w;
    EXPECT_NEAR(gear.efficiency, 1.0 - gear.slipping / in, 1e-12);
    const double lossTorque = gear.slipping / w; // tanh(2 w / w_th) is 1
    EXPECT_NEAR(derivative[1], ((force + 200.0) * R + 4.0 - lossTorque) / 0.02 / kRpm, 1e-6);
    EXPECT_EQ(gear.outputs(state), -1000.0);
}

TEST(Trig00dCheck, LossOptionsRunOnlyWhereTheirOutputsAreWired) {
    geartest::expectLossOptionsNeedTheirOutputs<geartest::IdleGear>(geartest::Idle::D, "TRIG00D", 4,
                                                                    5);
}

} // namespace
