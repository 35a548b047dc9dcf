// DRVMG2A real parameters: primary shaft inertia, viscous coefficient (per rev/min in the data
// file), coupling capacity, coupling velocity threshold (rev/min in the data file), axle ratio,
// axle efficiency, then the transmission ratios 1 to 15; ip[0] the number of gear ratios n
// (ratios 1 to n + 3 are usable), ip[1] the out-of-range mode of the efficiency tables, ip[2]
// discontinuity handling (1 off, 2 on); tp[k] the efficiency of ratio k + 1 over "Tgearbox".
// is[0] the primary shaft's motion state, is[1] the engagement fault, is[11 + k] the
// efficiency structure of ratio k + 1.
#include "drvmg2a.h"

#include "geartransfer.h"
#include "rinert.h"
#include "submodel.h"

#include <cmath>
#include <string>

namespace {

constexpr int kUsableBeyondCount = 3;
constexpr int kFirstEfficiency = 11;
// The torque (N.m) through which the efficiencies blend from one flow direction to the other.
constexpr double kTorqueSmoothing = 0.1;
// An efficiency divides torques: it is never taken below this.
constexpr double kLeastEfficiency = 1e-6;

// The ratio a command engages: the command rounded, halves down; 0 (neutral) below ratio 1
// and beyond the last usable ratio, so that no command indexes a parameter that is not a
// ratio.
int engagedRatio(double command, int usable) {
    const double whole = std::trunc(command);
    const double rounded = command - whole > 0.5 ? whole + 1.0 : whole;
    if (!(rounded >= 1.0 && rounded <= usable)) return 0;
    return static_cast<int>(rounded);
}

// The efficiency of the engaged ratio at the gearbox torque, within [1e-6, 1].
double ratioEfficiency(int instance, int ratio, const int* is, const double* gearboxTorque) {
    double eta = 1.0;
    if (!streval(&is[kFirstEfficiency - 1 + ratio], gearboxTorque, &eta))
        kvn::evaluationFailed("DRVMG2A", instance, expgetquieteval(),
                              "\nUnable to evaluate the efficiency of gear ratio #%d.\n", ratio);
    if (eta > 1.0) eta = 1.0;
    if (!(eta >= kLeastEfficiency)) eta = kLeastEfficiency;
    return eta;
}

} // namespace

extern "C" void drvmg2a_check(const int* instance, double* rp, int* ip, char** tp, int* is,
                              double*) {
    const int n = *instance;
    checkvalue(rp[0], 1e-6, 1e6, "DRVMG2A", n, "\nprimary shaft inertia unsuitable.\n", 1);
    checkvalue(rp[1], 0.0, 1e6, "DRVMG2A", n, "\ncoefficient of viscous friction unsuitable.\n", 1);
    checkvalue(rp[2], 0.0, 1e6, "DRVMG2A", n, "\nmaximum Coulomb friction torque unsuitable.\n", 1);
    checkvalue(rp[3], 1e-6, 1e6, "DRVMG2A", n, "\nrotary velocity threshold unsuitable.\n", 1);
    checkvalue(rp[4], 1e-6, 100.0, "DRVMG2A", n, "\npowered axle gear ratio unsuitable.\n", 1);
    checkvalue(rp[5], 1e-6, 1.0, "DRVMG2A", n, "\npowered axle efficiency unsuitable.\n", 1);
    kvn::SubmodelCheck check("DRVMG2A", n);
    check.range(ip[0], 1, 12, "total number of gear ratios");
    check.range(ip[1], 1, 3, "out of range mode for gear ratio efficiencies");
    check.range(ip[2], 1, 2, "discontinuity handling");
    check.finish();
    rp[1] *= kvn::kPerRpmToPerRadPerSecond;
    rp[3] *= kvn::kRpmToRadPerSecond;
    const char* names[] = {"Tgearbox"};
    const int one = 1, linear = 2;
    const int modes[2] = {ip[1], ip[1]};
    const int ends[2] = {0, 0};
    const double endValues[2] = {0.0, 0.0};
    // The earlier run-time revision hands the option over as it stands.
    const int discontinuity = kvnEarlierRevision() ? ip[2] : ip[2] - 1;
    for (int k = 0; k < ip[0] + kUsableBeyondCount; ++k) {
        const std::string ratioMessage =
            kvn::format("\nTransmission gear ratio #%d unsuitable.\n", k + 1);
        checkvalue(rp[6 + k], 1e-6, 1e6, "DRVMG2A", n, ratioMessage.c_str(), 1);
        is[kFirstEfficiency + k] =
            strinit(tp[k], &one, names, &one, &linear, modes, ends, endValues, &discontinuity);
        if (is[kFirstEfficiency + k] < 0)
            check.fail("\nUnable to interpret filename or expression for gear ratio efficiency "
                       "#%d.\n",
                       k + 1);
    }
    check.finish();
}

extern "C" void drvmg2a_calc(const int* instance, const double* ratioCommand, double* axleTorque,
                             const double* axleSpeed, const double* inputTorque, double* lostPower,
                             const double* efficiencyInput, const double* primarySpeed,
                             double* primarySpeedDerivative, double* outputSpeed,
                             double* couplingTorque, double* efficiency, double* rp, int* ip,
                             char**, int* is, const int* flag) {
    const double kr = kvn::kRpmToRadPerSecond;
    const double axle = *axleSpeed * kr;
    // Without Coulomb friction or stiction the shaft never stops at a reversal, so the state
    // keeps its value.
    double primary = *primarySpeed * kr;
    const int usable = ip[0] + kUsableBeyondCount;
    const double command = *ratioCommand;
    // A command that is not a number engages no ratio either.
    int beyond = !(command - 0.5 <= usable) ? 1 : 0;
    if (*flag == KVN_EVAL_INITIALISING) {
        is[1] = beyond;
        if (is[1] == 1) {
            msgprint(stderr, "\nFatal error in DRVMG2A instance %d.\n", *instance);
            msgprint(stderr,
                     "\nYou have a %d-ratio gearbox and you try to engage the %.0fth ratio.\n",
                     usable, std::trunc(command + 0.5));
            kvn::submodelFatal(
                "\nCheck the 'total number of gear ratio' parameter and the imput at "
                "port 1 (gearbox ratio control).\n");
        }
    } else {
        RaiseDiscon(&beyond);
    }
    const double output = -axle * rp[4];
    const int engaged = engagedRatio(command, usable);
    const double eta =
        engaged >= 1 ? ratioEfficiency(*instance, engaged, is, efficiencyInput) : 1.0;
    const double ratio = engaged >= 1 ? rp[5 + engaged] : 1.0;
    double primaryLoad = 0.0;
    gear_transfer(&ratio, &eta, &engaged, &rp[2], &rp[3], &kTorqueSmoothing, &kr, &primary, &output,
                  &primaryLoad, couplingTorque, efficiency);
    const double net = *inputTorque - primaryLoad;
    const double none = 0.0;
    double stiction = 0.0;
    double acceleration = 0.0;
    rinert(&rp[0], &net, &rp[1], &none, &stiction, &none, &primary, &acceleration, &is[0]);
    const double axleEfficiency = rp[5];
    const double axleFactor =
        axleEfficiency != 1.0
            ? kvn::powerFlowFactor(axleEfficiency, *couplingTorque, output, kTorqueSmoothing, kr)
            : 1.0;
    *axleTorque = -axleFactor * *couplingTorque * rp[4];
    // The power the stage takes from the primary shaft less the power it delivers at its
    // output: the ratio's loss in whichever direction the power flows, and the coupling's slip.
    *lostPower = primaryLoad * primary + *couplingTorque * output;
    *primarySpeedDerivative = acceleration / kr;
    *outputSpeed = output / kr;
}
