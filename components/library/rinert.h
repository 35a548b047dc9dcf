// The rotary form of linert: an inertia under a net torque with viscous, windage, Coulomb and
// stiction friction, its motion state held between discontinuities.
#ifndef KVN_RINERT_H
#define KVN_RINERT_H

#ifdef __cplusplus
extern "C" {
#endif

void rinert(const double* inertia, const double* torque, const double* viscous,
            const double* coulomb, double* stiction, const double* windage, double* speed,
            double* acceleration, int* motion);

#ifdef __cplusplus
}
#endif

#endif
