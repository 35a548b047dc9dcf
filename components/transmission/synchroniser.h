// The shared part of the cone synchronisers TRSY0A and TRSY0B, whose real parameters hold the
// friction coefficient at 0 and the cone half angle at 3, the mean radius and the stick
// velocity threshold at 1 and 2 in an order of their own.
#ifndef KVN_SYNCHRONISER_H
#define KVN_SYNCHRONISER_H

namespace kvn {

struct ConeLayout {
    int radius;    // mm in the data file, m after the check
    int threshold; // rev/min in the data file, rad/s after the check
};

// Tests the parameters (every fault fatal) and converts them to SI in place.
void checkSynchroniser(const char* type, int instance, double* rp, ConeLayout layout);

// The friction torque under the axial force at the slip speed (rad/s): the cone's torque
// capacity mu R F / sin(alpha), smoothed near zero slip by tanh(2 slip / threshold).
double coneTorque(const double* rp, ConeLayout layout, double force, double slip);

} // namespace kvn

#endif
