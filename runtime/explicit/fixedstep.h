// The fixed-step integrators of explicit models: Adams-Bashforth of orders 1 to 4 and
// Runge-Kutta of orders 1 to 4 with two coefficient sets, without error control.
#ifndef KVN_FIXEDSTEP_H
#define KVN_FIXEDSTEP_H

#ifdef __cplusplus
extern "C" {
#endif

// The largest order the history array (13 columns) can serve.
#define KVN_FIXED_STEP_MAX_ORDER 12

int FixedStepIntegrate(int n, double t, double tfinal, double tinc, double* y, double* k,
                       int method, int order, double h);
void abstep(int n, int order, double* t, double h, double* y, double* k);
void rkstep(int n, int order, double* t, double h, double* y, double* k);
double fitcomminterval(double h, double interval);
void fixedstepwarning(double h, double interval);
int setrkvariant(int variant);
int getrkvariant(void);
int inrkstep(void);

#ifdef __cplusplus
}
#endif

#endif
