// Losses of the gear submodels: slipping and rolling losses of a tooth contact averaged along
// the line of action, the power-flow factor of a constant or tabulated efficiency, the
// no-load friction of a rolling bearing and related laws, and the drag of thin oil films
// against a flat side face or a cylinder. SI units throughout.
#ifndef KVN_GEARLOSSES_H
#define KVN_GEARLOSSES_H

#ifdef __cplusplus
extern "C" {
#endif

// F mesh force, w gear speed (>= 0), eta absolute viscosity, alpha viscosity-pressure
// coefficient, ga approach length, L action length, beta helix angle, alphat transverse
// pressure angle, r1 and r2 the local and partner pitch radii, b effective face width, E the
// equivalent modulus, n elements of the trapezoidal rule. A line of action of no length
// gives no losses.
void mesh_losses(const double* F, const double* w, const double* eta, const double* alpha,
                 const double* ga, const double* L, const double* beta, const double* alphat,
                 const double* r1, const double* r2, const double* b, const double* E, const int* n,
                 double* normalForce, double* load, double* slipping, double* rolling);

// Loss power per unit length at x along the line of action, for the contact that the last
// mesh_losses call prepared.
double sliding_loss_integrand(const double* x);
double rolling_loss_integrand(const double* x);

double integrate_trapezoid(const double* a, const double* b, const int* n,
                           double (*f)(const double*));

// Efficiency eta (the constant for mode 1, the table at (w, |T|) for mode 2, at (w, T) for
// mode 3) and the factor f that turns it into a loss: towards eta when speed and torque have
// the same sign, towards 1/eta when they have opposite signs. An efficiency outside [0, 1]
// raises level to 1.
void gear_efficiency(const double* w, const double* T, const double* wth, const double* Tth,
                     const double* constant, const int* spline, const int* check, const int* mode,
                     double* eta, double* f, int* level);

// Torques and powers of a bearing at relative speed w under law 1 to 4 (1 the rolling
// bearing, whose viscous term changes form at nu n = 2000 in a zone held between
// initialising evaluations).
void bearing_ring_losses(double* T, double* T0, double* T1, double* T2, double* T3, double* P,
                         double* P0, double* P1, double* P2, double* P3, const double* w,
                         const double* wth, const double* dm, const double* f0, const double* c15,
                         const double* c16, const double* c17, const double* c18, const double* c19,
                         const double* c20, const double* c21, const double* c22, const double* c23,
                         const double* c24, const double* eta, const double* nu, const int* law,
                         int* zone);

// Drag of the oil film between radii R1 and R2 of a flat face, gap s, surface factor k.
void annular_film_drag(const double* w, double* T, const double* eta, const double* R1,
                       const double* R2, const double* s, const double* k);
// Drag of the oil film on a cylinder of radius R and length L wetted over the fraction phi of
// its circumference, clearance s.
void cylindrical_film_drag(double* T, const double* eta, const double* w, const double* phi,
                           const double* s, const double* R, const double* L);

#ifdef __cplusplus
}
#endif

#endif
