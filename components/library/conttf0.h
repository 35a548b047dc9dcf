// CONTTF0: continuous transfer function (B0 + B1 s + ... + Bn s^n) / (A0 + A1 s + ... + Ad s^d)
// with n <= d, in controllable canonical form on d states of the model.
#ifndef KVN_CONTTF0_H
#define KVN_CONTTF0_H

#ifdef __cplusplus
extern "C" {
#endif

// ip: numerator order n, denominator order d; rp: B0 .. Bn, then A0 .. Ad (ascending powers);
// rs: the service's copy of the coefficients. realCount and stateCount are the sizes the model
// compiled for the instance (of rp and rs, and of its states): the orders must fit them.
void conttf0_check(const int* instance, const int* realCount, const int* stateCount, double* rp,
                   int* ip, double* rs, double* firstState);
void conttf0_calc(const int* instance, double* y, const double* u, const double* firstState,
                  double* firstDerivative, const double* rp, const int* ip, double* rs);

#ifdef __cplusplus
}
#endif

#endif
