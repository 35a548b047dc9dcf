/*
 * Hands a rotary inertia to linert unchanged, so friction and motion state follow linert's rules
 * and speed may come back as 0.
 */
#include "rinert.h"

#include "linert.h"

extern "C" void rinert(const double* inertia, const double* torque, const double* viscous,
                       const double* coulomb, double* stiction, const double* windage,
                       double* speed, double* acceleration, int* motion) {
    // The angle derivative is the caller's to compute.
    double angleDerivative = 0.0;
    linert(inertia, torque, viscous, coulomb, stiction, windage, &angleDerivative, speed,
           acceleration, motion);
}
