// EMDDCPE01: a DC motor whose armature current is its state. The armature resistance and the
// back-EMF and torque constant follow the winding temperature linearly; the constant is
// rp[5] with excitation type 1, rp[6] x rp[4] with type 2.
// rp: reference temperature (degC), resistance at it, its temperature coefficient, armature
// inductance, excitation factor, constant of type 1, reduced constant of type 2, its
// temperature coefficient. ip[0]: excitation type [1..2]. is: the activity indices.
#ifndef KVN_EMDDCPE01_H
#define KVN_EMDDCPE01_H

#ifdef __cplusplus
extern "C" {
#endif

void emddcpe01_check(const int* instance, double* rp, int* ip, int* is, double* current);
void emddcpe01_calc(const int* instance, double* torque, const double* speedA, const double* plus,
                    const double* minus, const double* temperature, const double* speedB,
                    double* voltage, const double* current, double* currentDerivative,
                    double* speed, double* emf, double* resistance, double* constant,
                    double* dissipation, double* stored, double* rp, int* ip, int* is);

#ifdef __cplusplus
}
#endif

#endif
