// EMDBLM01: three-phase brushless permanent-magnet machine in phase variables, star
// connected with a floating neutral. The back-EMF constant of a phase is a characteristic of
// the electrical angle and the temperature (an expression or a table).
#ifndef KVN_EMDBLM01_H
#define KVN_EMDBLM01_H

#ifdef __cplusplus
extern "C" {
#endif

// rp: reference temperature T0 (degC), resistance Rs0 at T0, temperature coefficient alpha,
// cyclic inductance Ls. ip: pole pairs, table interpolation (1 linear, 2 cubic), table
// discontinuity handling (1 off, 2 on). tp[0]: the characteristic of "thetae" and "Temp".
// is: three characteristic handles (one per phase), two activity indices.
void emdblm01_check(const int* instance, double* rp, int* ip, char** tp, int* is, double* currentA,
                    double* currentB, double* angle);
// Speeds in rev/min, the angle in radians (electrical).
void emdblm01_calc(const int* instance, const double* va, const double* vb, const double* vc,
                   double* torque, const double* speed, const double* temperature,
                   const double* speedSecondPort, double* van, const double* ia, double* dia,
                   double* vbn, const double* ib, double* dib, double* vcn, double* ic, double* vn,
                   double* relativeSpeed, const double* thetae, double* dthetae, double* ea,
                   double* eb, double* ec, double* rs, double* resistiveActivity,
                   double* inductiveActivity, const double* rp, const int* ip, char** tp, int* is);

#ifdef __cplusplus
}
#endif

#endif
