/*
 * Adapts the flat argument lists of TRGT00C to the shared gear-pair code and holds no equations of
 * its own. The check and the calculation both forward with the kind Single, which must stay the
 * same in the two. The calculation first packs its pointers into one ports structure, while
 * parameters and stores pass through beside it. The gear speed leaves by a separate function.
 */
#include "trgt00c.h"

#include "gearpair.h"

extern "C" void trgt00c_check(const int* instance, double* rp, int* ip, char** tp, double* rs,
                              int* is, double* angles, double* x, double* speed, double* angle,
                              double* rolling, double* paddlingGear) {
    // The null before angles fills the place of the gear data pointer, because this type has no
    // slot to publish its own gear.
    kvn::gearPairCheck(kvn::GearPairKind::Single, instance, rp, ip, tp, rs, is, nullptr, angles, x,
                       speed, angle, rolling, paddlingGear);
}

// The unnamed pointer after gearData is the port-speed slot. It is not written here; its value is
// the return value of trgt00c_outputs.
extern "C" void
trgt00c_calc(const int* instance, double* force, const double* velocity, const double* gearData,
             double*, const double* torqueA, const double* torqueB, double* efficiency,
             double* normalForce, double* load, double* reynoldsGear, double* froudeGear,
             double* reynoldsTeeth, double* froudeTeeth, double* slipping, double* rolling,
             double* paddlingGear, double* paddlingTeeth, double* totalLoss, double* x, double* dx,
             double* speed, double* dspeed, double* angle, double* dangle, double* stiffness,
             double* dampingPower, double* dissipation, double* kinetic, double* potential,
             double* contactSide, double* pairs, double* rp, int* ip, char**, double* rs, int* is) {
    // The named members must keep the order in which the structure declares them. The braced lists
    // inside losses, states and contact go by position, and their entries are plain pointers, so
    // two swapped ones would still compile and send results to the wrong output. secondForce is
    // null as there is no second mesh.
    const kvn::GearPairPorts ports{.force = force,
                                   .secondForce = nullptr,
                                   .velocity = velocity,
                                   .gearData = gearData,
                                   .torqueA = torqueA,
                                   .torqueB = torqueB,
                                   .efficiency = efficiency,
                                   .losses = {normalForce, load, reynoldsGear, froudeGear,
                                              reynoldsTeeth, froudeTeeth, slipping, rolling,
                                              paddlingGear, paddlingTeeth},
                                   .totalLoss = totalLoss,
                                   .states = {x, dx, speed, dspeed, angle, dangle},
                                   .contact = {stiffness, dampingPower, contactSide, pairs},
                                   .dissipation = dissipation,
                                   .kinetic = kinetic,
                                   .potential = potential};
    kvn::gearPairCalc(kvn::GearPairKind::Single, instance, ports, rp, ip, rs, is);
}

// Needs only the velocity, the speed state, the parameters and the options, so it reads neither
// the stores nor anything the ports structure carries.
extern "C" double trgt00c_outputs(const int*, const double* velocity, double* speed, double* rp,
                                  int* ip, char**, double*, int*, const int*) {
    return kvn::gearPairOutputs(velocity, speed, rp, ip);
}
