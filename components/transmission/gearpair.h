// The gear pairs TRGT00C and TRGT00G: one model, TRGT00G being also the partner of a second
// mesh (it publishes its own gear data and takes that mesh's force).
#ifndef KVN_GEARPAIR_H
#define KVN_GEARPAIR_H

#include "gearmesh.h"

namespace kvn {

enum class GearPairKind { Single, Double };

struct GearPairPorts {
    double* force;
    const double* secondForce; // TRGT00G only
    const double* velocity;
    const double* gearData;
    const double* torqueA;
    const double* torqueB;
    double* efficiency;
    MeshLossPorts losses;
    double* totalLoss;
    MeshStates states;
    MeshContactPorts contact;
    double* dissipation;
    double* kinetic;
    double* potential;
};

void gearPairCheck(GearPairKind kind, const int* instance, double* rp, int* ip, char** tp,
                   double* rs, int* is, double* gearData, double* angles, double* x, double* speed,
                   double* angle, double* rolling, double* paddlingGear);
void gearPairCalc(GearPairKind kind, const int* instance, const GearPairPorts& ports, double* rp,
                  int* ip, double* rs, int* is);
// The gear speed (rev/min): from the mesh velocity for the rigid contact, else the state.
double gearPairOutputs(const double* velocity, const double* speed, const double* rp,
                       const int* ip);

} // namespace kvn

#endif
