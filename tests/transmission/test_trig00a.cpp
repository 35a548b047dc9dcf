// TRIG00A: the idle gear of TRIG00B with its ports in another order and its speed relative to
// the shaft counted as shaft minus gear: it is locked when both turn alike.
#include "checkfailure.h"
#include "endofrun.h"
#include "gearfixtures.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"

#include <cmath>
#include <string>

namespace {

using geartest::Idle;
using geartest::IdleGear;
using geartest::kRpm;
using geartest::Teeth;

constexpr double kPi = 3.141592653589793;
constexpr double R = 0.045;

class Trig00a : public kvntest::RuntimeTest {
  protected:
    void SetUp() override {
        geartest::fillOil(1);
        partner.check();
    }
    Teeth partner;
};

TEST_F(Trig00a, TheDragFollowsShaftMinusGear) {
    IdleGear gear(Idle::A);
    gear.ip[12] = 1;
    gear.check();
    gear.v = partner.velocity(1500.0); // the gear at 1000 rev/min
    gear.shaftSpeed = 400.0;
    gear.shaftTorqueIn = 5.0;
    gear.gearTorque = 2.0;
    kvntest::PhaseScript script;
    script.setFirstCall(1);
    script.call(KVN_EVAL_INITIALISING, [&] { gear.calc(partner.gearData); });
    const double relative = (400.0 - 1000.0) * kRpm;
    const double face = kPi * 0.0348 * relative * (std::pow(0.025, 4) - std::pow(0.016, 4)) / 1e-4;
    EXPECT_NEAR(gear.side1Torque, face, 1e-12 * std::fabs(face));
    EXPECT_NEAR(gear.shaftTorqueOut, face + 5.0, 1e-12);
    // On the gear the drag counts with the other sign: F = (-T_g - T_d) / R.
    EXPECT_NEAR(gear.force, (-2.0 - face) / R, 1e-12);
    EXPECT_NEAR(gear.loss, std::fabs(face * relative), 1e-9);
    EXPECT_DOUBLE_EQ(gear.outputs(), -1000.0);

    gear.shaftSpeed = 1000.0;
    script.call(KVN_EVAL_NORMAL, [&] { gear.calc(partner.gearData); });
    EXPECT_EQ(gear.side1Torque, 0.0);
    EXPECT_EQ(gear.shaftTorqueOut, 5.0);
}

TEST(Trig00aCheck, ItsOwnMessages) {
    kvntest::expectCheckFails(
        [] {
            IdleGear gear(Idle::A);
            gear.ip[14] = 0;
            gear.check();
        },
        "\nring must be in range [1..2].\n", "TRIG00A");
    // The thread's two tests name the type TRIG2A.
    auto result = kvntest::runInChild([] {
        IdleGear gear(Idle::A);
        gear.ip[1] = 1;
        gear.rp[29] = -1.0;
        gear.check();
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, kvntest::endedAbnormally("\nSubmodel TRIG2A instance 1\nwidth of the "
                                                   "threading top unsuitable\nValue is -1\n\n"
                                                   "Terminating program\n\n"));
    auto other = kvntest::runInChild([] {
        IdleGear gear(Idle::A);
        gear.rp[24] = 0.0;
        gear.check();
    });
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_EQ(other.err.substr(0, 27), "\nSubmodel TRIG00A instance ");
}

TEST(Trig00aCheck, LossOptionsRunOnlyWhereTheirOutputsAreWired) {
    geartest::expectLossOptionsNeedTheirOutputs<geartest::IdleGear>(geartest::Idle::A, "TRIG00A", 4,
                                                                    5);
}

} // namespace
