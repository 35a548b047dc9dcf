// The idle gears TRIG00A, TRIG00B and TRIG00D: a gear turning on its shaft until it is
// locked, meshing with a partner as the gear pairs do, and dragging on its shaft through its
// bearing, the oil films against its two side limits and the synchroniser ring's cone.
// TRIG00A has its ports in another order and other drag signs; TRIG00D also publishes its
// own gear data and takes the force of a second mesh.
#ifndef KVN_IDLEGEAR_H
#define KVN_IDLEGEAR_H

#include "gearmesh.h"

namespace kvn {

enum class IdleGearKind { A, B, D };

struct IdleGearPorts {
    const double* secondForce; // TRIG00D only
    const double* shaftTorqueIn;
    double* force;
    const double* velocity;
    const double* gearData;
    const double* gearTorque;
    double* shaftTorqueOut;
    const double* shaftSpeed;
    double* bearingTorque;
    double* ringTorque;
    double* side1Torque;
    double* side2Torque;
    double* bearingPower;
    double* ringPower;
    double* side1Power;
    double* side2Power;
    MeshLossPorts losses;
    double* totalLoss;
    double* efficiency;
    MeshStates states;
    MeshContactPorts contact;
    double* dissipation;
    double* potential;
    double* kinetic;
};

void idleGearCheck(IdleGearKind kind, const int* instance, double* rp, int* ip, char** tp,
                   double* rs, int* is, double* gearData, double* angles, double* x, double* speed,
                   double* angle, double* rolling, double* paddlingGear);
void idleGearCalc(IdleGearKind kind, const int* instance, const IdleGearPorts& ports, double* rp,
                  int* ip, double* rs, int* is);
// The gear speed (rev/min) for the port-speed slot: minus the gear's own speed.
double idleGearOutputs(const double* velocity, const double* speed, const double* rp,
                       const int* ip);

} // namespace kvn

#endif
