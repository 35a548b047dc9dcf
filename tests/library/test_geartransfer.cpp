// The gearbox transfer routines: neutral, the smooth coupling's closed form, the efficiency
// acting on the power in the direction it flows (and blended through zero), ratio selection
// by the command, efficiency maps and the clutch forms.
#include "geartransfer.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"

#include <cmath>
#include <vector>

namespace {

constexpr double kTorqueSmoothing = 0.1;
constexpr double kSpeedSmoothing = 0.10471975511966;

struct Transfer {
    double ratio = 3.0, eta = 0.9, capacity = 200.0, threshold = 1.0;
    int engaged = 2;
    double inputTorque = -1.0, outputTorque = -1.0, efficiency = -1.0;

    void at(double inputSpeed, double outputSpeed) {
        gear_transfer(&ratio, &eta, &engaged, &capacity, &threshold, &kTorqueSmoothing,
                      &kSpeedSmoothing, &inputSpeed, &outputSpeed, &inputTorque, &outputTorque,
                      &efficiency);
    }
};

class GearTransfer : public kvntest::RuntimeTest {};

TEST_F(GearTransfer, NeutralTransfersNothingWhateverTheSpeeds) {
    for (int engaged : {0, -3}) {
        for (double w : {0.0, 150.0, -80.0}) {
            Transfer transfer;
            transfer.engaged = engaged;
            transfer.at(3.0 * w + 40.0, w);
            EXPECT_EQ(transfer.inputTorque, 0.0);
            EXPECT_EQ(transfer.outputTorque, 0.0);
            EXPECT_EQ(transfer.efficiency, 1.0);
        }
    }
}

TEST_F(GearTransfer, TheCouplingTorqueFollowsTheSlipUpToTheCapacity) {
    const double w = 100.0;
    struct Case {
        double slip, torque;
    } cases[] = {{0.0, 0.0},
                 {0.1, 200.0 * std::tanh(0.2)},
                 {-0.1, -200.0 * std::tanh(0.2)},
                 {2.0, 200.0 * std::tanh(4.0)},
                 {50.0, 200.0}};
    for (const auto& c : cases) {
        Transfer transfer;
        transfer.at(3.0 * (w - c.slip), w);
        EXPECT_NEAR(transfer.outputTorque, c.torque, 1e-10) << c.slip;
    }
}

// With torque and speed far beyond their smoothing widths the blend is at its ends. Motoring
// (the stage drives the output: torque and speed of opposite signs) the output power is eta
// times the input power at the locked speed; driven from the output (same signs) the input
// receives eta times the power the output gives.
TEST_F(GearTransfer, TheEfficiencyActsOnThePowerInTheDirectionItFlows) {
    const double eta = 0.9, r = 3.0;
    struct Case {
        double w, slip;
        bool motoring;
    } cases[] = {
        {100.0, -0.5, true}, {100.0, 0.5, false}, {-100.0, 0.5, true}, {-100.0, -0.5, false}};
    for (const auto& c : cases) {
        Transfer transfer;
        transfer.at(r * (c.w - c.slip), c.w);
        const double outputPower = std::fabs(transfer.outputTorque * c.w);
        const double inputPower = std::fabs(transfer.inputTorque * r * c.w);
        if (c.motoring) {
            EXPECT_NEAR(outputPower, eta * inputPower, 1e-9) << c.w;
            EXPECT_NEAR(transfer.efficiency, 0.9, 1e-15);
        } else {
            EXPECT_NEAR(inputPower, eta * outputPower, 1e-9) << c.w;
            EXPECT_EQ(transfer.efficiency, 1.0);
        }
        // The input-shaft torque opposes the coupling torque's pull on the output.
        EXPECT_LT(transfer.inputTorque * transfer.outputTorque, 0.0);
    }
}

TEST_F(GearTransfer, TheBlendPassesThroughTheMeanAtZeroTorque) {
    const double eta = 0.8;
    EXPECT_NEAR(kvn::powerFlowFactor(eta, 0.0, 50.0, 0.1, 0.1), 0.5 * (eta + 1.0 / eta), 1e-15);
    EXPECT_NEAR(kvn::powerFlowFactor(eta, 7.0, 0.0, 0.1, 0.1), 0.5 * (eta + 1.0 / eta), 1e-15);
    // Halfway up the blend: s1 = tanh(1), s2 = 1.
    const double s1 = std::tanh(1.0);
    EXPECT_NEAR(kvn::powerFlowFactor(eta, 0.1, 1e3, 0.1, 0.1),
                0.5 * ((1.0 + s1) / eta + (1.0 - s1) * eta), 1e-15);
}

TEST_F(GearTransfer, AnEfficiencyOfOneOrMoreIsUsedAsItStands) {
    for (double eta : {1.0, 1.2}) {
        Transfer transfer;
        transfer.eta = eta;
        transfer.at(3.0 * 100.5, 100.0);
        EXPECT_NEAR(transfer.inputTorque, -transfer.outputTorque / eta / 3.0, 1e-12);
        EXPECT_EQ(transfer.efficiency, 1.0);
    }
}

TEST_F(GearTransfer, TheMultipleFormCouplesTheRatiosWhoseBandHoldsTheCommand) {
    const double ratios[] = {3.5, 2.0, 1.2};
    const double etas[] = {1.0, 0.9, 0.95};
    const int count = 3;
    const double capacity = 300.0, threshold = 1.0;
    // The output turns at 100 rad/s and the input 0.2 rad/s of slip behind each ratio's
    // locked speed of ratio 2.
    const double w = 100.0, win = 2.0 * (w + 0.2);
    struct Case {
        double command;
        int ratio; // 0 none
    } cases[] = {{2.0, 2}, {2.5, 2}, {2.51, 3}, {1.5, 1}, {0.5, 0}, {3.6, 0}, {-1.0, 0}};
    for (const auto& c : cases) {
        double inputTorque = -1.0, outputTorque = -1.0;
        gear_transfer_multi(ratios, etas, &c.command, &count, &capacity, &threshold,
                            &kTorqueSmoothing, &kSpeedSmoothing, &win, &w, &inputTorque,
                            &outputTorque);
        if (c.ratio == 0) {
            EXPECT_EQ(inputTorque, 0.0) << c.command;
            EXPECT_EQ(outputTorque, 0.0) << c.command;
            continue;
        }
        const double r = ratios[c.ratio - 1], eta = etas[c.ratio - 1];
        const double torque = capacity * std::tanh(2.0 * (w - win / r) / threshold);
        EXPECT_NEAR(outputTorque, torque, 1e-10) << c.command;
        const double factor = eta == 1.0 ? 1.0 : eta; // motoring: opposite signs
        EXPECT_NEAR(inputTorque, -torque / factor / r, 1e-9) << c.command;
    }
}

// A 2 x 2 x 2 efficiency map over (-T_out, w_out, third input), linear in -T_out.
struct EfficiencyMap {
    EfficiencyMap(double atZero, double perNewtonMetre) {
        const double torques[2] = {0.0, 400.0}, speeds[2] = {0.0, 500.0}, thirds[2] = {0.0, 1.0};
        std::vector<double> values;
        for (int l = 0; l < 2; ++l)
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) values.push_back(atZero + perNewtonMetre * torques[i]);
        const int two = 2, hold = 2;
        handle = lsplinit3_(&two, &two, &two, torques, speeds, thirds, values.data(), &hold, &hold,
                            &hold, &hold, &hold, &hold);
    }
    int handle;
};

TEST_F(GearTransfer, TheMapGivesTheEfficiencyAtTheReversedOutputTorque) {
    const double r = 3.0, capacity = 200.0, threshold = 1.0, third = 0.5, w = 100.0;
    const int check = 0;
    struct Case {
        double atZero, perNewtonMetre;
        int engaged;
    } cases[] = {{0.8, 1e-4, 1}, {1.05, 0.0, 1}, {0.8, 1e-4, 0}};
    for (const auto& c : cases) {
        EfficiencyMap map(c.atZero, c.perNewtonMetre);
        ASSERT_GE(map.handle, 0);
        const double win = r * (w + 0.5);
        double inputTorque = -1.0, outputTorque = -1.0, efficiency = -1.0;
        gear_transfer_map(&r, &map.handle, &c.engaged, &capacity, &threshold, &kTorqueSmoothing,
                          &kSpeedSmoothing, &win, &w, &third, &check, &inputTorque, &outputTorque,
                          &efficiency);
        if (c.engaged == 0) {
            EXPECT_EQ(inputTorque, 0.0);
            EXPECT_EQ(outputTorque, 0.0);
            EXPECT_EQ(efficiency, 1.0);
            continue;
        }
        const double torque = -capacity * std::tanh(1.0);
        EXPECT_NEAR(outputTorque, torque, 1e-10);
        // Motoring: the factor is the map's efficiency, which is never above 1.
        const double eta = std::min(c.atZero + c.perNewtonMetre * -torque, 1.0);
        EXPECT_NEAR(efficiency, eta, 1e-12);
        EXPECT_NEAR(inputTorque, -torque / eta / r, 1e-9);
    }
}

// The clutch at its first evaluation with a slip: it slides, and its torque is its capacity:
// the Coulomb value with the decay off, more at a small slip with the decay on.
struct Clutch {
    double staticCapacity = 300.0, coulomb = 200.0, decaySpeed = 10.0, maximumDeflection = 0.01;
    double damping = 0.0, deflection = 0.0, deflectionDerivative = -1.0, torque = -1.0;
    int limiter = 0, engaged = 0, sliding = 0;
    double inputTorque = -1.0, efficiency = -1.0;
    double capacity(bool decay, double slip) const {
        return decay ? coulomb + (staticCapacity - coulomb) * std::exp(-3.0 * slip / decaySpeed)
                     : coulomb;
    }
    void single(double r, double eta, int ratio, int decay, double win, double w) {
        gear_transfer_clutch(&r, &eta, &ratio, &staticCapacity, &coulomb, &decay, &decaySpeed,
                             &maximumDeflection, &damping, &kTorqueSmoothing, &kSpeedSmoothing,
                             &win, &w, &inputTorque, &deflection, &deflectionDerivative, &torque,
                             &limiter, &engaged, &sliding, &efficiency);
    }
    void mapped(double r, int map, int ratio, int decay, double win, double w) {
        const double third = 0.0;
        const int check = 0;
        gear_transfer_clutch_map(
            &r, &map, &ratio, &staticCapacity, &coulomb, &decay, &decaySpeed, &maximumDeflection,
            &damping, &kTorqueSmoothing, &kSpeedSmoothing, &win, &w, &third, &check, &inputTorque,
            &deflection, &deflectionDerivative, &torque, &limiter, &engaged, &sliding, &efficiency);
    }
};

TEST_F(GearTransfer, TheClutchFormsCoupleThroughClutchFriction) {
    const double r = 3.0, eta = 0.9, w = 100.0, slip = 2.0, win = r * (w - slip);
    const int decay = 1;
    kvntest::PhaseScript script;
    // gear_transfer_clutch hands the decay option on as it stands: decay on.
    {
        Clutch clutch;
        script.setFirstCall(1);
        script.call(KVN_EVAL_INITIALISING, [&] { clutch.single(r, eta, 1, decay, win, w); });
        EXPECT_NEAR(clutch.torque, clutch.capacity(true, slip), 1e-9);
        EXPECT_EQ(clutch.sliding, 1);
        // Driven from the output: the input receives eta of it.
        EXPECT_NEAR(clutch.inputTorque, -clutch.torque * eta / r, 1e-9);
        EXPECT_EQ(clutch.efficiency, 1.0);
    }
    // The multiple form numbers the option from 1: decay off. No band holds a command of 0,
    // so ratio 1 couples.
    {
        Clutch clutch;
        const double ratios[] = {r, 1.5};
        const double etas[] = {eta, 1.0};
        const double command = 0.0;
        const int count = 2;
        script.setFirstCall(1);
        script.call(KVN_EVAL_INITIALISING, [&] {
            gear_transfer_clutch_multi(
                ratios, etas, &command, &count, &clutch.staticCapacity, &clutch.coulomb, &decay,
                &clutch.decaySpeed, &clutch.maximumDeflection, &clutch.damping, &kTorqueSmoothing,
                &kSpeedSmoothing, &win, &w, &clutch.inputTorque, &clutch.deflection,
                &clutch.deflectionDerivative, &clutch.torque, &clutch.limiter, &clutch.engaged,
                &clutch.sliding);
        });
        EXPECT_NEAR(clutch.torque, clutch.capacity(false, slip), 1e-9);
        EXPECT_NEAR(clutch.inputTorque, -clutch.torque * eta / r, 1e-9);
    }
    // The map form numbers the option from 1 too, and reads its efficiency from the map.
    {
        Clutch clutch;
        EfficiencyMap map(0.95, 0.0);
        script.setFirstCall(1);
        script.call(KVN_EVAL_INITIALISING, [&] { clutch.mapped(r, map.handle, 1, decay, win, w); });
        EXPECT_NEAR(clutch.torque, clutch.capacity(false, slip), 1e-9);
        EXPECT_NEAR(clutch.inputTorque, -clutch.torque * 0.95 / r, 1e-9);
    }
}

TEST_F(GearTransfer, TheClutchFormsInNeutralTransferNothing) {
    EfficiencyMap map(0.9, 0.0);
    for (bool mapped : {false, true}) {
        Clutch clutch;
        clutch.deflection = 0.004;
        if (mapped)
            clutch.mapped(3.0, map.handle, 0, 0, 250.0, 100.0);
        else
            clutch.single(3.0, 0.9, 0, 0, 250.0, 100.0);
        EXPECT_EQ(clutch.inputTorque, 0.0);
        EXPECT_EQ(clutch.torque, 0.0);
        EXPECT_EQ(clutch.deflectionDerivative, 0.0);
        EXPECT_EQ(clutch.deflection, 0.004);
        EXPECT_EQ(clutch.efficiency, 1.0);
    }
}

} // namespace
