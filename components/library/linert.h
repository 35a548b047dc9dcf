// A body with mass (or inertia) under a net force, with viscous, windage, Coulomb and
// stiction friction. Its motion state (1 forward, -1 backward, 0 stuck) is decided only in
// initialising evaluations and held otherwise, with a leaving of the held state reported as
// a discontinuity.
#ifndef KVN_LINERT_H
#define KVN_LINERT_H

#ifdef __cplusplus
extern "C" {
#endif

// The velocity may be set to 0 at a reversal, and the stiction to the force of a massless
// body, so callers pass their state and a copy of their stiction.
void linert(const double* mass, const double* force, const double* viscous, const double* coulomb,
            double* stiction, const double* windage, double* positionDerivative, double* velocity,
            double* acceleration, int* motion);

#ifdef __cplusplus
}
#endif

#endif
