// TRGT00A: the partner teeth of a mesh. It publishes its gear data, turns the mesh force into
// a shaft torque and adds its paddling and viscous losses.
#include "activityprobe.h"
#include "checkfailure.h"
#include "endofrun.h"
#include "gearfixtures.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"
#include "oilregistry.h"
#include "phasescript.h"
#include "trgt00a.h"

#include <cmath>
#include <string>

namespace {

constexpr double kRpm = 0.10471975511966;

// Pitch 30 mm, tip 33, root 26.25, face 20, immersed 10 mm; Poisson 0.3, E 2.1e11; loss
// threshold 10 rev/min, viscous 1e-4 N m per rev/min.
struct Teeth {
    explicit Teeth(int contact = 4, int paddling = 1, double viscous = 1e-4,
                   double immersion = 10.0)
        : rp{30.0, 33.0, 26.25, 20.0, immersion, 0.3, 2.1e11, 10.0, viscous}, ip{contact, paddling,
                                                                                 1} {}
    // connected: whether the model wires the paddling outputs.
    void check(bool connected = true) {
        trgt00a_check(&instance, rp, ip, rs, is, gearData, connected ? &pg : nullptr);
    }
    void at(double w, double f, double tin) {
        speed = w;
        force = f;
        torqueIn = tin;
        trgt00a_calc(&instance, &force, &torque, &speed, &torqueIn, &reG, &frG, &reT, &frT, &pg,
                     &pt, &loss, &activity, rp, ip, rs, is);
    }
    int instance = 1;
    double rp[9];
    int ip[3];
    double rs[17] = {};
    int is[5] = {};
    double gearData[7] = {-1, -1, -1, -1, -1, -1, -1};
    double force = 0, torque = 0, speed = 0, torqueIn = 0;
    double reG = -1, frG = -1, reT = -1, frT = -1, pg = -1, pt = -1, loss = -1, activity = 0;
};

class Trgt00a : public kvntest::RuntimeTest {};

TEST_F(Trgt00a, PublishesItsDataAndTurnsTheForceIntoATorque) {
    Teeth teeth;
    teeth.check();
    EXPECT_EQ(teeth.gearData[0], 30.0);
    EXPECT_EQ(teeth.gearData[1], 33.0);
    EXPECT_EQ(teeth.gearData[2], 2.1e11);
    EXPECT_EQ(teeth.gearData[3], 0.3);
    EXPECT_EQ(teeth.gearData[4], 0.0);
    EXPECT_EQ(teeth.gearData[5], 4.0);
    EXPECT_EQ(teeth.gearData[6], 0.0);
    kvntest::PhaseScript script;
    script.call(KVN_EVAL_INITIALISING, [&] { teeth.at(600.0, 1000.0, 5.0); });
    // T = R F + T_in + c_v w: 30 N m + 5 N m + 1e-4 x 9.549 x 62.83 rad/s.
    const double w = 600.0 * kRpm, cv = 1e-4 * 9.54929658551372;
    EXPECT_NEAR(teeth.torque, 0.03 * 1000.0 + 5.0 + cv * w, 1e-12);
    EXPECT_NEAR(teeth.loss, cv * w * w, 1e-12);
    EXPECT_EQ(teeth.speed, 600.0);
    // At standstill the torque is the mesh torque and the other torque alone.
    script.call(KVN_EVAL_NORMAL, [&] { teeth.at(0.0, -200.0, 1.5); });
    EXPECT_EQ(teeth.torque, 0.03 * -200.0 + 1.5);
    EXPECT_EQ(teeth.loss, 0.0);
}

TEST_F(Trgt00a, PaddlesFromTheSecondEvaluationOn) {
    const int fluid = 1;
    const double volume = 0.001, density = 870.0, viscosity = 4e-5, absolute = 0.035, alpha = 2e-8;
    set_oil_volume(&fluid, &volume);
    set_oil_density(&fluid, &density);
    set_oil_viscosity(&fluid, &viscosity);
    set_oil_abs_viscosity(&fluid, &absolute);
    set_oil_visco_pressure_coef(&fluid, &alpha);
    Teeth teeth(4, 2, 0.0);
    teeth.check();
    EXPECT_EQ(teeth.rs[0], density);
    EXPECT_EQ(teeth.rs[1], viscosity);
    EXPECT_EQ(teeth.rs[2], volume);
    EXPECT_EQ(teeth.rs[3], absolute);
    EXPECT_EQ(teeth.rs[4], alpha);
    kvntest::MessageCapture capture;
    kvntest::PhaseScript script;
    script.setFirstCall(1);
    script.call(KVN_EVAL_INITIALISING, [&] { teeth.at(1000.0, 100.0, 0.0); });
    // No paddling torque in the first evaluation; the coefficients are ready.
    EXPECT_DOUBLE_EQ(teeth.torque, 3.0);
    EXPECT_NEAR(teeth.rs[5], 0.033 - 0.02625, 1e-15); // tooth height l
    script.call(KVN_EVAL_NORMAL, [&] { teeth.at(1000.0, 100.0, 0.0); });
    ASSERT_GT(teeth.loss, 0.0);
    EXPECT_DOUBLE_EQ(teeth.loss, teeth.pg + teeth.pt);
    // Well above the threshold the loss torque is the loss power over the speed.
    EXPECT_NEAR(teeth.torque, 3.0 + teeth.loss / (1000.0 * kRpm), 1e-12);
}

// The teeth paddle on the immersion circle and the teeth terms of their working pitch radius
// (30 mm), with their tip (33 mm) and root (26.25 mm) radii, face width (20 mm) and immersed
// height (10 mm); the dissipation activity is the loss power, paddling and viscous friction
// c_v w^2, in W.
TEST_F(Trgt00a, PaddlingTakesItsRadiiAndTheDissipationIsTheLossPower) {
    geartest::fillOil(1);
    Teeth teeth(4, 2, 1e-4);
    teeth.check();
    kvntest::MessageCapture capture; // the paddling ratios' warnings
    kvntest::ActivityProbe probe;
    probe.measure([&] { teeth.at(1000.0, 100.0, 0.0); });
    const geartest::Paddling expected(0.030, 0.033, 0.02625, 0.030, 0.020, 0.010);
    // rs 5 to 16 keep l, A to F and C1 to C5; the immersed volume is not kept.
    const double w = 1000.0 * kRpm, cv = 1e-4 * 9.54929658551372;
    expected.expectIn(&teeth.rs[5], 1, teeth.pg, teeth.pt, w);
    const auto powers = expected.powers(w);
    const double loss = powers[0] + powers[1] + cv * w * w;
    EXPECT_NEAR(teeth.loss, loss, 1e-12 * loss);
    EXPECT_NEAR(teeth.activity, loss, 1e-12 * loss);
}

TEST(Trgt00aCheck, MessagesOfTheCheck) {
    struct Case {
        const char* name;
        void (*setup)(Teeth&);
        std::string messages;
        bool rangeOnly;
    } cases[] = {
        {"pitch radius", [](Teeth& t) { t.rp[0] = 0.0; },
         "\nSubmodel TRGT00A instance 1\nlocal gear working pitch radius unsuitable\nValue is "
         "0\n\n",
         false},
        {"face width", [](Teeth& t) { t.rp[3] = -1.0; },
         "\nSubmodel TRGT00A instance 1\nwidth of face of tooth unsuitable\nValue is -1\n\n",
         false},
        {"immersion beyond twice the tip", [](Teeth& t) { t.rp[4] = 2.5 * 33.0; },
         "\nSubmodel TRGT00A instance 1\nimmersed gear height unsuitable\nValue is 82.5\n\n",
         false},
        {"viscous before threshold",
         [](Teeth& t) {
             t.rp[8] = -1.0;
             t.rp[7] = 0.0;
         },
         "\nSubmodel TRGT00A instance 1\ncoefficient of viscous friction unsuitable\nValue is "
         "-1\n\n",
         false},
        {"threshold", [](Teeth& t) { t.rp[7] = std::nan(""); },
         "\nSubmodel TRGT00A instance 1\n velocity threshold to apply torque losses\nValue is "
         "nan\n\n",
         false},
        {"all options",
         [](Teeth& t) {
             t.ip[0] = 5;
             t.ip[1] = 0;
             t.ip[2] = 11;
         },
         "\ncontact assumption must be in range [1..4].\n"
         "\npaddling losses must be in range [1..2].\n"
         "\nindex of fluid (gear box oil) must be in range [1..10].\n",
         true},
    };
    for (const auto& c : cases) {
        if (c.rangeOnly) {
            kvntest::expectCheckFails(
                [&] {
                    Teeth t;
                    c.setup(t);
                    t.check();
                },
                c.messages, "TRGT00A");
            continue;
        }
        auto result = kvntest::runInChild([&] {
            Teeth t;
            c.setup(t);
            t.check();
        });
        EXPECT_EQ(result.exitCode, 1) << c.name;
        EXPECT_EQ(result.err, kvntest::endedAbnormally(c.messages + "Terminating program\n\n"))
            << c.name;
    }
}

TEST(Trgt00aCheck, TheContactAssumptionIsPublishedBeforeItIsTested) {
    auto result = kvntest::runInChild([] {
        Teeth t(5);
        kvn::setEndHook([](int) { throw 0; });
        try {
            t.check();
        } catch (int) {
            std::exit(t.gearData[5] == 5.0 ? 3 : 4);
        }
    });
    EXPECT_EQ(result.exitCode, 3);
}

TEST(Trgt00aCheck, ImmersionUpToTwiceTheTipAndPaddlingNeedsOil) {
    auto accepted = kvntest::runInChild([] {
        Teeth t(4, 1, 0.0, 66.0);
        t.check();
        std::exit(t.rp[4] == 0.066 ? 0 : 3);
    });
    EXPECT_EQ(accepted.exitCode, 0);
    EXPECT_EQ(accepted.err, "");
    auto noOil = kvntest::runInChild([] {
        Teeth t(4, 2);
        t.check();
    });
    EXPECT_EQ(noOil.exitCode, 1);
    EXPECT_EQ(noOil.err,
              kvntest::endedAbnormally(
                  "\nFatal error : the oil absolute viscosity isn't defined for fluid indexed 1. "
                  "Add a fluid data icon on your sketch with a value of fluid index at 1.\n"
                  "Terminating the program.\n"));
}

TEST(Trgt00aCheck, PaddlingRunsOnlyWhereItsOutputsAreWired) {
    for (bool connected : {true, false}) {
        SCOPED_TRACE(connected ? "connected" : "unwired");
        auto run = [&] {
            geartest::fillOil(1);
            Teeth t(4, 2);
            t.check(connected);
        };
        if (connected) {
            auto result = kvntest::runInChild(run);
            EXPECT_EQ(result.exitCode, kvntest::kBodyReturned) << result.err;
            EXPECT_EQ(result.err, "");
        } else {
            kvntest::expectCheckFails(
                run,
                "\npaddling losses need their outputs (Reynolds and Froude numbers, paddling "
                "losses of the gear and the teeth), which the model does not connect.\n",
                "TRGT00A");
        }
    }
}

} // namespace
