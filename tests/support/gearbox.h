// A DRVMG2A instance for the tests: a five-ratio gearbox (eight usable ratios) with an axle
// ratio of 4, its blocks and ports, evaluated through a phase script.
#ifndef KVN_TESTS_GEARBOX_H
#define KVN_TESTS_GEARBOX_H

#include "drvmg2a.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"

#include <cmath>
#include <string>

namespace kvntest {

struct Gearbox {
    static constexpr double kRpm = 0.10471975511966;

    Gearbox() {
        for (int k = 0; k < 15; ++k) {
            texts[k] = "0.9";
            tp[k] = texts[k].data();
        }
    }
    Gearbox& efficiency(int ratio, std::string text) {
        texts[ratio - 1] = std::move(text);
        tp[ratio - 1] = texts[ratio - 1].data();
        return *this;
    }
    void check() { drvmg2a_check(&instance, rp, ip, tp, is, &primary); }
    // One evaluation with the given phase; speeds in rev/min.
    void at(kvntest::PhaseScript& script, double command, double axle, double primarySpeed,
            int phase = KVN_EVAL_INITIALISING) {
        this->command = command;
        axleSpeed = axle;
        primary = primarySpeed;
        script.call(phase, [&] {
            drvmg2a_calc(&instance, &this->command, &axleTorque, &axleSpeed, &inputTorque,
                         &lostPower, &gearboxTorque, &primary, &primaryDerivative, &outputSpeed,
                         &couplingTorque, &gearboxEfficiency, rp, ip, tp, is, &phase);
        });
    }
    // The ratio's coupling torque at the given speeds (rev/min), in closed form.
    double coupling(int ratio, double axle, double primarySpeed) const {
        const double out = -axle * kRpm * 4.0;
        const double slip = out - primarySpeed * kRpm / rp[5 + ratio];
        return 400.0 * std::tanh(2.0 * slip / (10.0 * kRpm));
    }

    int instance = 1;
    // inertia, viscous (per rev/min), capacity, threshold (rev/min), axle ratio, axle
    // efficiency, ratios 1 to 15
    double rp[21] = {0.05, 0.0, 400.0, 10.0, 4.0, 0.95, 3.5, 2.1,  1.4, 1.0, 0.8,
                     0.7,  0.6, 0.5,   0.45, 0.4, 0.35, 0.3, 0.25, 0.2, 0.15};
    int ip[3] = {5, 2, 1};
    std::string texts[15];
    char* tp[15] = {};
    int is[26] = {};
    double primary = 0.0, primaryDerivative = 0.0, command = 0.0, axleSpeed = 0.0;
    double inputTorque = 0.0, gearboxTorque = 0.0;
    double axleTorque = -1.0, lostPower = -1.0, outputSpeed = -1.0, couplingTorque = -1.0,
           gearboxEfficiency = -1.0;
};

// The flag that a check evaluation leaves when the gearbox torque moves ratio 2's efficiency
// table to another interval, with the given discontinuity handling of the gearbox.
inline int efficiencyCrossingFlag(int handling) {
    TempFolder folder;
    InFolder here(folder.path());
    folder.write("efficiency", "# Table format: 1D\n0 0.9\n100 0.95\n200 0.97\n");
    Gearbox box;
    box.ip[2] = handling;
    box.efficiency(2, "efficiency");
    box.check();
    PhaseScript script;
    script.setFirstCall(1);
    const double locked = -300.0 * 4.0 * 2.1;
    box.gearboxTorque = 50.0;
    box.at(script, 2.0, 300.0, locked - 3.0);
    box.gearboxTorque = 150.0;
    box.at(script, 2.0, 300.0, locked - 3.0, KVN_EVAL_CHECK);
    runatend(0);
    return script.lastFlag();
}

} // namespace kvntest

#endif
