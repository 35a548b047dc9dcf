/*
 * Connects the TRIG00A argument lists to the shared idle-gear code, with the kind A selecting this
 * variant in both the check and the calculation. The calculation gathers its pointers by name in a
 * ports structure, which absorbs the different port order, and passes parameters and stores on
 * beside it. The gear speed is returned by a function of its own, which does not take the kind.
 */
#include "trig00a.h"

#include "idlegear.h"

// Runs on the raw parameters and stores that the calculation later receives, so both must be given
// the same rp, ip, rs and is arrays.
extern "C" void trig00a_check(const int* instance, double* rp, int* ip, char** tp, double* rs,
                              int* is, double* angles, double* x, double* speed, double* angle,
                              double* rolling, double* paddlingGear) {
    // The null takes the place of the gear data pointer, as this type has no argument for
    // publishing its own gear.
    kvn::idleGearCheck(kvn::IdleGearKind::A, instance, rp, ip, tp, rs, is, nullptr, angles, x,
                       speed, angle, rolling, paddlingGear);
}

// The unnamed pointers are left unwritten: the port speed after gearData, whose value
// trig00a_outputs returns, and the two unused slots after side2Torque. They still have to stay in
// the list, since removing one would shift each argument behind it for the caller.
extern "C" void
trig00a_calc(const int* instance, double* shaftTorqueOut, double* shaftSpeed, double* force,
             const double* velocity, const double* gearData, double*, const double* gearTorque,
             const double* shaftTorqueIn, double* bearingTorque, double* ringTorque,
             double* side1Torque, double* side2Torque, double*, double*, double* reynoldsGear,
             double* froudeGear, double* reynoldsTeeth, double* froudeTeeth, double* bearingPower,
             double* ringPower, double* side1Power, double* side2Power, double* paddlingGear,
             double* paddlingTeeth, double* totalLoss, double* efficiency, double* normalForce,
             double* load, double* slipping, double* rolling, double* x, double* dx, double* speed,
             double* dspeed, double* angle, double* dangle, double* stiffness, double* dampingPower,
             double* dissipation, double* potential, double* kinetic, double* contactSide,
             double* pairs, double* rp, int* ip, char**, double* rs, int* is, const int*) {
    // Nothing is negated while packing, so the opposite count of the relative speed rests on the
    // kind passed below. The inner lists of losses, states and contact are positional and must
    // follow their structures, not the argument order: normalForce and load come first in losses
    // although they arrive after the paddling powers.
    const kvn::IdleGearPorts ports{.secondForce = nullptr,
                                   .shaftTorqueIn = shaftTorqueIn,
                                   .force = force,
                                   .velocity = velocity,
                                   .gearData = gearData,
                                   .gearTorque = gearTorque,
                                   .shaftTorqueOut = shaftTorqueOut,
                                   .shaftSpeed = shaftSpeed,
                                   .bearingTorque = bearingTorque,
                                   .ringTorque = ringTorque,
                                   .side1Torque = side1Torque,
                                   .side2Torque = side2Torque,
                                   .bearingPower = bearingPower,
                                   .ringPower = ringPower,
                                   .side1Power = side1Power,
                                   .side2Power = side2Power,
                                   .losses = {normalForce, load, reynoldsGear, froudeGear,
                                              reynoldsTeeth, froudeTeeth, slipping, rolling,
                                              paddlingGear, paddlingTeeth},
                                   .totalLoss = totalLoss,
                                   .efficiency = efficiency,
                                   .states = {x, dx, speed, dspeed, angle, dangle},
                                   .contact = {stiffness, dampingPower, contactSide, pairs},
                                   .dissipation = dissipation,
                                   .potential = potential,
                                   .kinetic = kinetic};
    // The structure holds pointers only, so results go straight into the caller's variables and
    // nothing has to be copied back.
    kvn::idleGearCalc(kvn::IdleGearKind::A, instance, ports, rp, ip, rs, is);
}

// No kind is passed, so any difference in sign between the variants cannot come from here.
extern "C" double trig00a_outputs(const int*, const double* velocity, double* speed, double* rp,
                                  int* ip, char**, double*, int*, const int*) {
    return kvn::idleGearOutputs(velocity, speed, rp, ip);
}
