// The bracketed scalar root finder of submodels: quadratic interpolation, then false
// position, then bisection, each giving way when the bracket stops shrinking.
#ifndef KVN_NLSOLVE_H
#define KVN_NLSOLVE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef double (*NlsolvFunction)(double* x);

// A root of f between xl and xr into x (which holds the start on entry); status 1 on
// success, 0 after a message. Never ends the run.
void nlsolv(const double* xl, double* x, const double* xr, NlsolvFunction f, const int* max,
            int* status);
// The same on a bracket whose end values the caller has already computed; the ends are not
// checked for a change of sign.
void nlsolvb(const double* xl, double* x, const double* xr, const double* fxl, const double* fxr,
             NlsolvFunction f, const int* max, int* status);

#ifdef __cplusplus
}
#endif

#endif
