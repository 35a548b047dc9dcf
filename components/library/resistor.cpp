/*
 * Picks a resistance by type after scaling rp in place, so a second call would scale twice.
 */
#include "resistor.h"

#include "submodel.h"

namespace kvn {

double referenceResistance(double* rp, int type) {
    rp[3] *= kMillimetreToMetre;
    rp[4] *= 1e-6;
    switch (type) {
    case 2:
        return rp[1] * rp[3] / rp[4];
    case 3:
        return (1.0 / rp[2]) * rp[3] / rp[4];
    default:
        return rp[0];
    }
}

} // namespace kvn
