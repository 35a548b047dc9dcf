// Paddling (churning) losses of a gear dipping into the gear-box oil: a gear-side term and a
// teeth term, each an empirical drag coefficient of the Reynolds and Froude numbers times a
// power of the speed. The coefficients are prepared once per gear; the powers at every
// evaluation.
#ifndef KVN_PADDLING_H
#define KVN_PADDLING_H

#ifdef __cplusplus
extern "C" {
#endif

// V0 oil volume, g gravity, rho density, nu kinematic viscosity, R immersion radius, Rt tip,
// Rf root and Rv teeth-term radius, b face width, h immersed height. With warn at 1 a ratio
// outside the range of the laws prints its message and raises level to 1.
void paddling_losses(const double* V0, const double* g, const double* rho, const double* nu,
                     const double* R, const double* Rt, const double* Rf, const double* Rv,
                     const double* b, const double* h, double* Vp, double* l, double* A, double* B,
                     double* C, double* D, double* E, double* F, double* C1, double* C2, double* C3,
                     double* C4, double* C5, const int* warn, int* level);

// The two paddling powers at speed w >= 0. Each Reynolds or Froude number outside its range
// is reported once per gear, through its switch.
void paddling_validity_check(const double* w, const double* h, const double* l, const double* Rt,
                             const double* A, const double* B, const double* C, const double* D,
                             const double* E, const double* F, const double* C1, const double* C2,
                             const double* C3, const double* C4, const double* C5,
                             int* reynoldsGearReported, int* froudeGearReported,
                             int* reynoldsTeethReported, int* froudeTeethReported,
                             double* reynoldsGear, double* froudeGear, double* reynoldsTeeth,
                             double* froudeTeeth, double* powerGear, double* powerTeeth);

#ifdef __cplusplus
}
#endif

#endif
