// TRTY01C: a wheel with its tyre. The longitudinal force follows from the slip between the
// wheel's circumference and the vehicle, instantaneous or through a relaxation length; the
// rolling resistance and the brake resist the wheel through a stick/slip contact.
#ifndef KVN_TRTY01C_H
#define KVN_TRTY01C_H

#ifdef __cplusplus
extern "C" {
#endif

// rp (32): inertia, radius, velocity threshold, force coefficients a0..a12, relaxation length,
// slip stiffness, peak and sliding friction coefficients, reference speed, f0, f1, f4, f,
// brake stick damping, stick stiffness (per degree), stick threshold (degree), Fmax, s0 (%),
// vertical load, hysteresis margin. ip: force model, rolling-resistance model, slip method,
// brake stiction domain. rs (25): the force coefficients and their load-dependent terms.
// is (20): [2] the reference-velocity case, [3], [4] the brake's limiter branch and state,
// [18], [19] the activity indices.
void trty01c_check(const int* instance, double* rp, int* ip, double* rs, int* is, double* speed,
                   double* slip, double* deflection);
void trty01c_calc(const int* instance, const double* speed, double* acceleration,
                  const double* shaftTorque1, const double* brakeTorque, double* force,
                  const double* portVelocity, const double* shaftTorque2, double* resistingTorque,
                  const double* relaxedSlip, double* relaxedSlipDerivative, double* deflection,
                  double* deflectionDerivative, double* slip, double* referenceCase,
                  double* dissipation, double* kinetic, double* rp, int* ip, double* rs, int* is,
                  const int* flag);

// Slip in percent against a reference velocity chosen among the wheel's circumferential
// speed, the vehicle speed and their difference (or the threshold when all are below it),
// held between initialising evaluations with a hysteresis margin. Speeds in SI units.
void tyre_long_slip(double* slip, const double* relaxedSlip, double* relaxedSlipDerivative,
                    double* referenceVelocity, const double* vehicleVelocity, const double* omega,
                    const double* radius, const double* relaxationLength, const double* threshold,
                    const double* margin, int* referenceCase);

#ifdef __cplusplus
}
#endif

#endif
