// Friction that sticks and slips with an elastic stick phase: while stuck the contact is a
// spring with damping whose deflection x is a state of the caller; it slides when the
// deflection passes its limit in the direction of motion and sticks again when the motion
// reverses. The sliding capacity may decay from the static to the Coulomb value with the
// speed. The discrete states are decided only in initialising evaluations and held
// otherwise, with their changes reported as discontinuities.
#ifndef KVN_FRICTION_H
#define KVN_FRICTION_H

#ifdef __cplusplus
extern "C" {
#endif

// Two discrete states: engaged (1) or not (0), sliding (1) or stuck (2). A static capacity of
// 0 with a Coulomb capacity is raised to 1e-10 in the caller's value.
void clutch_friction(double* staticCapacity, const double* coulombCapacity, const int* decay,
                     const double* decaySpeed, const double* maximumDeflection,
                     const double* damping, const double* speed, double* deflection,
                     double* deflectionDerivative, double* torque, int* limiterBranch, int* engaged,
                     int* sliding);

// One discrete state: free (0), stuck (1) or sliding (2). Stiffness option 1 gives the stick
// stiffness and derives the deflection threshold from it; any other option gives the
// threshold and derives the stiffness. The derived one is written back.
void elastic_friction(const double* staticCapacity, const double* coulombCapacity, const int* decay,
                      const double* decaySpeed, const int* stiffnessOption, double* stiffness,
                      double* threshold, const double* damping, const double* speed,
                      double* deflection, double* deflectionDerivative, double* torque,
                      int* limiterBranch, int* state);

#ifdef __cplusplus
}
#endif

#endif
