// A one-sided end stop: no force while the penetration x is negative; in contact a linear
// spring, or a Hertz contact in series with it, plus damping that builds up over the
// penetration x0. Entering and leaving contact are discontinuities: the state (0 contact,
// -1 none) changes only in initialising evaluations and a crossing is reported otherwise.
#ifndef KVN_ENDST1HERTZ_H
#define KVN_ENDST1HERTZ_H

#ifdef __cplusplus
extern "C" {
#endif

// hertz 0: F = k x + damping, kH = 0. hertz 1: kH the Hertz stiffness of two spheres of
// radius R (modulus E, Poisson's ratio nu) at the penetration, and F the series stiffness of
// k and kH times |x| plus damping.
void endst1hertz(const double* x, const double* v, const double* k, const double* c,
                 const double* x0, const double* E, const double* nu, const double* R,
                 const int* hertz, double* F, double* kH, int* state);

#ifdef __cplusplus
}
#endif

#endif
