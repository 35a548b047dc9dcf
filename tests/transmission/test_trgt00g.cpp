// TRGT00G: the gear pair of TRGT00C on a gear that also drives, or is driven by, a second
// mesh: it publishes its own gear data and balances the power of its shaft, its second mesh
// and its first mesh.
#include "checkfailure.h"
#include "gearfixtures.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"

#include <cmath>

namespace {

using geartest::GearPair;
using geartest::kRpm;
using geartest::Teeth;

// Checks a gear pair, built with the flag true, against a partner gear that supplies gear data and
// mesh velocity. The balance tests keep one order: both gears run check, the pair takes the
// partner's velocity, and calc then runs inside a phase script whose first-call flag is set.
// Results are compared with power and torque sums worked out by hand, and the configuration tests
// look at published data and error messages.
constexpr double R1 = 0.030, R2 = 0.045;

class Trgt00g : public kvntest::RuntimeTest {};

TEST_F(Trgt00g, PublishesItsGearDataWithItsContactAssumption) {
    // In these rows the code is 1, plus 1 when losses is above 1, plus 2 when stiffness is above
    // 1: {3, 5} gives 1 + 1 + 2 = 4.
    struct Case {
        int stiffness, losses;
        double code;
    } cases[] = {{1, 1, 1.0}, {1, 2, 2.0}, {1, 5, 2.0}, {2, 1, 3.0}, {3, 5, 4.0}, {4, 2, 4.0}};
    for (const auto& c : cases) {
        auto result = kvntest::runInChild([&] {
            geartest::fillOil(1);
            GearPair pair(true);
            pair.ip[0] = c.stiffness;
            pair.ip[2] = c.losses;
            double state[3] = {0.0, 0.0, 0.0};
            pair.check(state);
            const double expected[7] = {45.0, 48.0, 2.1e11, 0.3, 0.0, c.code, 0.0};
            // The comparison is exact and the exit code carries the failing index, so 15 means the
            // contact code differed.
            for (int i = 0; i < 7; ++i)
                if (pair.ownGearData[i] != expected[i]) std::exit(10 + i);
            std::exit(0);
        });
        EXPECT_EQ(result.exitCode, 0) << c.stiffness << " " << c.losses;
    }
}

TEST_F(Trgt00g, RigidMeshBalancesShaftSecondMeshAndFirstMesh) {
    struct Case {
        double netShaftTorque, secondForce; // T_b - T_a; F_e
    } cases[] = {{100.0, 0.0}, {0.0, 2000.0}, {60.0, 500.0}, {-100.0, 0.0}, {0.0, -2000.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.netShaftTorque);
        SCOPED_TRACE(c.secondForce);
        Teeth partner;
        partner.check();
        GearPair pair(true);
        pair.ip[2] = 2;
        pair.check();
        pair.v = partner.velocity(1200.0);
        pair.portSpeed = pair.outputs();
        EXPECT_DOUBLE_EQ(pair.portSpeed / 1200.0, R1 / R2);
        // This gear turns at the port speed: its second mesh's power is R F_e omega.
        const double w = pair.portSpeed * kRpm;
        pair.torqueA = 10.0;
        // The common 10 cancels, so only the torque difference enters the balance.
        pair.torqueB = 10.0 + c.netShaftTorque;
        pair.secondForce = c.secondForce;
        kvntest::PhaseScript script;
        script.setFirstCall(1);
        script.call(KVN_EVAL_INITIALISING, [&] { pair.calc(partner.gearData); });
        // For {60, 500} the driving torque is 60 + 0.045 * 500 = 82.5, at 800 rev/min.
        const double in = (c.netShaftTorque + R2 * c.secondForce) * w;
        const double out = -R2 * pair.force * w; // into the first mesh
        // The 0.98 applies to whichever side supplies the power. With a net torque of -100 the
        // first mesh drives and must deliver 100 / 0.98, about 102.04.
        if (in > 0.0) {
            EXPECT_NEAR(out, 0.98 * in, 1e-12 * in);
            EXPECT_NEAR(pair.efficiency, 0.98, 1e-12);
        } else {
            EXPECT_NEAR(-in, 0.98 * -out, 1e-12 * -out);
        }
        EXPECT_NEAR(pair.loss, std::fabs(in - out), 1e-10 * std::fabs(in));
    }
}

TEST_F(Trgt00g, TheCompliantGearTakesTheSecondMeshForce) {
    Teeth partner;
    partner.check();
    GearPair pair(true);
    pair.ip[0] = 2;
    double state[3] = {0.02, 300.0, 0.0}, derivative[3];
    pair.check(state);
    pair.v = partner.velocity(450.0);
    pair.torqueA = 4.0;
    pair.torqueB = 1.0;
    pair.secondForce = 150.0;
    kvntest::PhaseScript script;
    script.setFirstCall(1);
    script.call(KVN_EVAL_INITIALISING, [&] { pair.calc(partner.gearData, state, derivative); });
    const double force = -1e6 * 2e-5; // relative velocity 0: the partner's mesh speed matches
    EXPECT_NEAR(pair.force, force, 1e-9);
    EXPECT_NEAR(derivative[0], 0.0, 1e-9);
    // The torques sum to (-20 + 150) * 0.045 - 3 = 2.85; divided by 0.02 this gives 142.5, which
    // kRpm converts to the speed state's unit.
    EXPECT_NEAR(derivative[1], ((force + 150.0) * R2 - 4.0 + 1.0) / 0.02 / kRpm, 1e-6);
    EXPECT_EQ(pair.outputs(state), 300.0);
}

TEST(Trgt00gCheck, ItsMessagesNameItsType) {
    kvntest::expectCheckFails(
        [] {
            GearPair pair(true);
            pair.ip[7] = 3;
            pair.check();
        },
        "\nteeth geometry must be in range [1..2].\n", "TRGT00G");
}

TEST(Trgt00gCheck, LossOptionsRunOnlyWhereTheirOutputsAreWired) {
    geartest::expectLossOptionsNeedTheirOutputs<geartest::GearPair>(true, "TRGT00G", 2, 3);
}

} // namespace
