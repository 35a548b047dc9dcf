// DRVMG2A: neutral, ratio selection by the command, the smooth coupling, the efficiencies of
// the ratio and the axle acting on the power in the direction it flows, the lost power, the
// primary shaft in rev/min, the engagement fault and the check messages.
#include "checkfailure.h"
#include "drvmg2a.h"
#include "endofrun.h"
#include "gearbox.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"

#include <cmath>
#include <string>

namespace {

constexpr double kRpm = kvntest::Gearbox::kRpm;
using kvntest::Gearbox;

class Drvmg2a : public kvntest::RuntimeTest {};

TEST_F(Drvmg2a, CommandsBelowTheFirstRatioAreNeutral) {
    for (double command : {-3.7, -1.0, 0.0, 0.4, 0.5}) {
        Gearbox box;
        box.check();
        box.inputTorque = 30.0;
        kvntest::PhaseScript script;
        script.setFirstCall(1);
        box.at(script, command, 600.0, -5000.0);
        EXPECT_EQ(box.couplingTorque, 0.0) << command;
        EXPECT_EQ(box.axleTorque, 0.0) << command;
        EXPECT_EQ(box.gearboxEfficiency, 1.0) << command;
        EXPECT_EQ(box.lostPower, 0.0) << command;
        // The free primary shaft takes the whole input torque.
        EXPECT_NEAR(box.primaryDerivative, 30.0 / 0.05 / kRpm, 1e-6) << command;
        runatend(0);
    }
}

TEST_F(Drvmg2a, TheCommandEngagesItsRoundedRatio) {
    struct Case {
        double command;
        int ratio;
    } cases[] = {{0.51, 1}, {1.0, 1}, {2.5, 2}, {2.51, 3}, {3.0, 3},
                 {4.2, 4},  {5.0, 5}, {6.0, 6}, {7.0, 7},  {8.4, 8}};
    for (const auto& c : cases) {
        Gearbox box;
        box.check();
        kvntest::PhaseScript script;
        script.setFirstCall(1);
        // The primary shaft turns 2 rev/min off the ratio's locked speed.
        const double axle = 300.0;
        const double locked = -axle * 4.0 * box.rp[5 + c.ratio];
        box.at(script, c.command, axle, locked + 2.0);
        EXPECT_NEAR(box.couplingTorque, box.coupling(c.ratio, axle, locked + 2.0), 1e-9)
            << c.command;
        EXPECT_NEAR(box.outputSpeed, -axle * 4.0, 1e-9);
        EXPECT_NEAR(box.primary, locked + 2.0, 1e-9);
        runatend(0);
    }
}

TEST_F(Drvmg2a, TheCouplingIsASmoothLinkOfLimitedTorque) {
    Gearbox box;
    box.check();
    kvntest::PhaseScript script;
    script.setFirstCall(1);
    const double axle = 300.0, locked = -axle * 4.0 * 2.1;
    struct Case {
        double slip, torque; // rev/min of the primary shaft, N.m
    } cases[] = {{0.0, 0.0},
                 {-2.1 * 5.0, 400.0 * std::tanh(1.0)},
                 {2.1 * 5.0, -400.0 * std::tanh(1.0)},
                 {2.1 * 20.0, -400.0 * std::tanh(4.0)},
                 {2.1 * 500.0, -400.0}};
    for (const auto& c : cases) {
        box.at(script, 2.0, axle, locked + c.slip);
        EXPECT_NEAR(box.couplingTorque, c.torque, 1e-9) << c.slip;
    }
}

// Speeds and torques far beyond the blends' widths, slip small: motoring (the coupling torque
// against the output speed) the axle receives eta_gear x eta_axle of the primary shaft's
// power; driven from the axle the primary shaft receives that share of the axle's power.
TEST_F(Drvmg2a, EfficienciesActOnThePowerInTheDirectionItFlows) {
    const double etaGear = 0.9, etaAxle = 0.95;
    for (double axle : {300.0, -300.0}) {
        for (double slip : {-3.0, 3.0}) {
            Gearbox box;
            box.check();
            kvntest::PhaseScript script;
            script.setFirstCall(1);
            const double locked = -axle * 4.0 * 2.1;
            box.at(script, 2.0, axle, locked + slip);
            const double primaryLoad = box.inputTorque - box.rp[0] * box.primaryDerivative * kRpm;
            const double primaryPower = std::fabs(primaryLoad * locked * kRpm);
            const double axlePower = std::fabs(box.axleTorque * axle * kRpm);
            const double outputPower = std::fabs(box.couplingTorque * box.outputSpeed * kRpm);
            const bool motoring = box.couplingTorque * box.outputSpeed < 0.0;
            SCOPED_TRACE(std::string(motoring ? "motoring" : "driven") + " at " +
                         std::to_string(axle));
            if (motoring) {
                EXPECT_NEAR(axlePower, etaGear * etaAxle * primaryPower, 1e-6);
                EXPECT_NEAR(box.gearboxEfficiency, etaGear, 1e-15);
                EXPECT_GT(primaryPower, outputPower);
            } else {
                EXPECT_NEAR(primaryPower, etaGear * etaAxle * axlePower, 1e-6);
                EXPECT_EQ(box.gearboxEfficiency, 1.0);
                EXPECT_GT(outputPower, primaryPower);
            }
            EXPECT_GT(box.lostPower, 0.0);
            runatend(0);
        }
    }
}

// The lost power is the stage's power balance: the power it takes from the primary shaft
// (the shaft's load torque, from its own equation, times its speed) less the power it delivers
// at the output (minus the coupling torque times the output speed). That is the coupling's
// slip power T_out u, u = w_out - w_in / r, plus the ratio's loss on the power through it:
// (1/eta - 1) of it when the primary shaft drives the output, (1 - eta) of it when the output
// drives the primary shaft.
TEST_F(Drvmg2a, TheLostPowerIsTheStagesPowerBalanceInEitherFlowDirection) {
    struct Case {
        double command, eta, axle, slip; // slip: rev/min of the primary shaft off the locked speed
    } cases[] = {
        {2.0, 0.9, 300.0, -3.0}, {2.0, 0.9, 300.0, 3.0},   {2.0, 0.9, -300.0, -3.0},
        {2.0, 0.9, -300.0, 3.0}, {2.0, 0.9, 300.0, -40.0}, {5.0, 0.75, -250.0, 25.0},
        {5.0, 1.0, 250.0, 2.0},  {0.0, 0.9, 300.0, 3.0},
    };
    for (const auto& c : cases) {
        Gearbox box;
        box.efficiency(static_cast<int>(c.command > 0.5 ? c.command : 1.0), std::to_string(c.eta));
        box.check();
        box.inputTorque = 20.0;
        kvntest::PhaseScript script;
        script.setFirstCall(1);
        const int ratio = static_cast<int>(c.command);
        const double r = ratio >= 1 ? box.rp[5 + ratio] : 1.0;
        const double locked = -c.axle * 4.0 * r;
        box.at(script, c.command, c.axle, locked + c.slip);
        const double wIn = box.primary * kRpm, wOut = box.outputSpeed * kRpm;
        const double primaryLoad = box.inputTorque - box.rp[0] * box.primaryDerivative * kRpm;
        const double primaryPower = primaryLoad * wIn;
        const double outputPower = -box.couplingTorque * wOut;
        SCOPED_TRACE(std::to_string(c.command) + " " + std::to_string(c.axle) + " " +
                     std::to_string(c.slip));
        const double scale = std::fabs(primaryPower) + std::fabs(outputPower) + 1.0;
        EXPECT_NEAR(box.lostPower, primaryPower - outputPower, 1e-12 * scale);
        const double t = box.couplingTorque;
        const double through = std::fabs(t * wIn / r);
        const bool motoring = t * wOut < 0.0;
        const double ratioLoss = through * (motoring ? 1.0 / c.eta - 1.0 : 1.0 - c.eta);
        EXPECT_NEAR(box.lostPower, t * (wOut - wIn / r) + ratioLoss, 1e-12 * scale);
        if (ratio == 0) {
            EXPECT_EQ(box.lostPower, 0.0);
        }
        runatend(0);
    }
}

TEST_F(Drvmg2a, ALosslessAxleTurnsTheCouplingTorqueByItsRatioInBothDirections) {
    for (double slip : {-3.0, 3.0}) {
        Gearbox box;
        box.rp[5] = 1.0;
        box.check();
        kvntest::PhaseScript script;
        script.setFirstCall(1);
        box.at(script, 3.0, 300.0, -300.0 * 4.0 * 1.4 + slip);
        EXPECT_EQ(box.axleTorque, -box.couplingTorque * 4.0);
    }
}

// Near zero torque the efficiencies blend between eta (power from the output back to the
// primary shaft) and 1/eta (primary shaft driving the output) by tanh(T / 0.1 N.m) of the
// coupling torque T and tanh(w / 0.10471975511966 rad/s) of the output speed w:
// f = 0.25 [(1/eta)(1 + s1)(1 + s2) + (1/eta)(1 - s1)(1 - s2) + eta (1 + s1)(1 - s2)
// + eta (1 - s1)(1 + s2)]. The primary shaft takes -T / (f_gear r), the axle gives
// -f_axle T 4; the efficiency output is f_gear, at most 1.
TEST_F(Drvmg2a, AtTorquesNearTheSmoothingTorqueTheEfficienciesBlend) {
    struct Case {
        double torque, axle; // coupling torque (N.m), axle speed (rev/min)
    } cases[] = {{0.1, 300.0},   {-0.1, 300.0}, {0.05, -300.0},
                 {-0.2, -300.0}, {0.1, 0.25},   {-0.1, -0.25}};
    const double etaGear = 0.9, etaAxle = 0.95, r = 2.1;
    auto blend = [](double eta, double s1, double s2) {
        return 0.25 * ((1 + s1) * (1 + s2) / eta + (1 - s1) * (1 - s2) / eta +
                       eta * (1 + s1) * (1 - s2) + eta * (1 - s1) * (1 + s2));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.torque << " N.m at " << c.axle << " rev/min");
        Gearbox box;
        box.check();
        box.inputTorque = 1.0;
        kvntest::PhaseScript script;
        script.setFirstCall(1);
        // The slip of the coupling that transmits that torque: T = 400 tanh(2 u / w_th).
        const double wOut = -c.axle * kRpm * 4.0;
        const double u = 0.5 * 10.0 * kRpm * std::atanh(c.torque / 400.0);
        box.at(script, 2.0, c.axle, r * (wOut - u) / kRpm);
        // The slip is a small difference of large speeds: the torque it gives is c.torque to
        // about 1e-10 N.m, and the laws below take the torque the coupling gave.
        const double t = box.couplingTorque;
        ASSERT_NEAR(t, c.torque, 1e-9);
        const double s1 = std::tanh(t / 0.1), s2 = std::tanh(wOut / kRpm);
        const double fGear = blend(etaGear, s1, s2), fAxle = blend(etaAxle, s1, s2);
        EXPECT_NEAR(box.gearboxEfficiency, std::min(fGear, 1.0), 1e-12);
        const double primaryLoad = box.inputTorque - box.rp[0] * box.primaryDerivative * kRpm;
        EXPECT_NEAR(primaryLoad, -t / fGear / r, 1e-12);
        EXPECT_NEAR(box.axleTorque, -fAxle * t * 4.0, 1e-12);
        runatend(0);
    }
}

TEST_F(Drvmg2a, TheRatioEfficiencyIsAnExpressionOrATableOfTheGearboxTorqueWithinItsBounds) {
    kvntest::TempFolder folder;
    kvntest::InFolder here(folder.path());
    folder.write("efficiency", "# Table format: 1D\n0 0.9\n100 0.95\n");
    struct Case {
        const char* text;
        double gearboxTorque, eta;
    } cases[] = {
        {"0.96 - 0.0002*abs(Tgearbox)", -100.0, 0.94},
        {"efficiency", 50.0, 0.925},
        {"1.3", 0.0, 1.0},
        // Never below the least efficiency that may divide a torque.
        {"-0.2", 0.0, 1e-6},
    };
    for (const auto& c : cases) {
        Gearbox box;
        box.efficiency(2, c.text);
        box.check();
        box.gearboxTorque = c.gearboxTorque;
        kvntest::PhaseScript script;
        script.setFirstCall(1);
        // Motoring, so the efficiency reported is the ratio's.
        const double locked = -300.0 * 4.0 * 2.1;
        box.at(script, 2.0, 300.0, locked - 3.0);
        ASSERT_LT(box.couplingTorque * box.outputSpeed, 0.0);
        EXPECT_NEAR(box.gearboxEfficiency, c.eta, 1e-12) << c.text;
        const double primaryLoad = -box.rp[0] * box.primaryDerivative * kRpm;
        EXPECT_NEAR(primaryLoad, -box.couplingTorque / c.eta / 2.1, 1e-6 / c.eta) << c.text;
        EXPECT_TRUE(std::isfinite(box.lostPower));
        runatend(0);
    }
}

TEST_F(Drvmg2a, ThePrimaryShaftIsInRevolutionsPerMinuteWithViscousFrictionPerRevolution) {
    Gearbox box;
    box.rp[1] = 0.002; // N.m per rev/min
    box.check();
    EXPECT_DOUBLE_EQ(box.rp[1], 0.002 * 9.54929658551372);
    EXPECT_DOUBLE_EQ(box.rp[3], 10.0 * kRpm);
    box.inputTorque = 10.0;
    kvntest::PhaseScript script;
    script.setFirstCall(1);
    box.at(script, 0.0, 0.0, 1000.0);
    // 1000 rev/min against 0.002 N.m per rev/min: 2 N.m of friction.
    EXPECT_NEAR(box.primaryDerivative, (10.0 - 2.0) / 0.05 / kRpm, 1e-6);
    EXPECT_EQ(box.primary, 1000.0);
}

TEST_F(Drvmg2a, ACommandBeyondTheLastRatioIsADiscontinuityInsideAStep) {
    Gearbox box;
    box.check();
    kvntest::PhaseScript script;
    script.setFirstCall(1);
    box.at(script, 8.4, 300.0, -300.0 * 4.0 * 0.45);
    script.clear();
    box.at(script, 8.6, 300.0, -300.0 * 4.0 * 0.45, KVN_EVAL_CHECK);
    EXPECT_EQ(script.lastFlag(), KVN_DISCON);
    // Nothing beyond the last usable ratio is engaged.
    EXPECT_EQ(box.couplingTorque, 0.0);
    EXPECT_EQ(box.is[1], 0);
}

TEST_F(Drvmg2a, DiscontinuityHandlingTwoWatchesTheEfficiencyTables) {
    EXPECT_EQ(kvntest::efficiencyCrossingFlag(1), KVN_EVAL_CHECK);
    EXPECT_EQ(kvntest::efficiencyCrossingFlag(2), KVN_DISCON);
}

TEST(Drvmg2aCalc, EngagingBeyondTheLastRatioEndsTheRun) {
    const std::string advice = "\nCheck the 'total number of gear ratio' parameter and the imput "
                               "at port 1 (gearbox ratio control).\n";
    struct Case {
        double command;
        std::string shown;
    } cases[] = {{8.6, "9"}, {12.0, "12"}, {std::nan(""), "nan"}};
    for (const auto& c : cases) {
        auto result = kvntest::runInChild([&] {
            Gearbox box;
            box.check();
            kvntest::PhaseScript script;
            script.setFirstCall(1);
            box.at(script, c.command, 300.0, 0.0);
        });
        EXPECT_EQ(result.exitCode, 1) << c.shown;
        EXPECT_EQ(result.err, kvntest::endedAbnormally(
                                  "\nFatal error in DRVMG2A instance 1.\n\nYou have a "
                                  "8-ratio gearbox and you try to engage the " +
                                  c.shown + "th ratio.\n" + advice + "Terminating the program.\n"));
    }
}

TEST(Drvmg2aCheck, RealParametersOutOfRangeEndTheRunAtOnce) {
    struct Case {
        int index;
        double value;
        std::string message;
    } cases[] = {
        {0, 1e-7, "primary shaft inertia unsuitable.\n\nValue is 1e-07"},
        {1, -1.0, "coefficient of viscous friction unsuitable.\n\nValue is -1"},
        {2, 2e6, "maximum Coulomb friction torque unsuitable.\n\nValue is 2e+06"},
        {3, 0.0, "rotary velocity threshold unsuitable.\n\nValue is 0"},
        {4, 101.0, "powered axle gear ratio unsuitable.\n\nValue is 101"},
        {5, 1.01, "powered axle efficiency unsuitable.\n\nValue is 1.01"},
        {5, std::nan(""), "powered axle efficiency unsuitable.\n\nValue is nan"},
        {6, 0.0, "Transmission gear ratio #1 unsuitable.\n\nValue is 0"},
        {13, 2e6, "Transmission gear ratio #8 unsuitable.\n\nValue is 2e+06"},
    };
    for (const auto& c : cases) {
        auto result = kvntest::runInChild([&] {
            Gearbox box;
            box.rp[c.index] = c.value;
            box.check();
        });
        EXPECT_EQ(result.exitCode, 1) << c.message;
        EXPECT_EQ(result.err, kvntest::endedAbnormally("\nSubmodel DRVMG2A instance 1\n\n" +
                                                       c.message + "\n\nTerminating program\n\n"));
    }
    // Ratios beyond n + 3 are not looked at.
    auto result = kvntest::runInChild([] {
        Gearbox box;
        box.rp[14] = 0.0;
        box.check();
    });
    EXPECT_EQ(result.exitCode, kvntest::kBodyReturned) << result.err;
}

TEST(Drvmg2aCheck, OptionsOutOfRangeAreReportedTogether) {
    kvntest::expectCheckFails(
        [] {
            Gearbox box;
            box.ip[0] = 13;
            box.ip[1] = 0;
            box.ip[2] = 3;
            box.check();
        },
        "\ntotal number of gear ratios must be in range [1..12].\n"
        "\nout of range mode for gear ratio efficiencies must be in range [1..3].\n"
        "\ndiscontinuity handling must be in range [1..2].\n",
        "DRVMG2A");
}

TEST(Drvmg2aCheck, AnEfficiencyThatIsNeitherAnExpressionNorAFileIsRefused) {
    kvntest::TempFolder folder;
    kvntest::InFolder here(folder.path());
    auto result = kvntest::runInChild([] {
        Gearbox box;
        box.efficiency(3, "no such file").efficiency(4, "also missing");
        box.check();
    });
    EXPECT_EQ(result.exitCode, 1);
    const std::string refused = "\nUnable to interpret filename or expression for gear ratio "
                                "efficiency #3.\n";
    const std::string ending = "\nUnable to interpret filename or expression for gear ratio "
                               "efficiency #4.\n\nFatal error in DRVMG2A instance 1.\n"
                               "Terminating the program.\n";
    EXPECT_NE(result.err.find(refused), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(kvntest::endedAbnormally(ending)), std::string::npos) << result.err;
}

} // namespace
