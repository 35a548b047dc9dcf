// The variable-step integration driver of explicit models, and the adapters through which
// the DAE side's initialisation run evaluates an explicit model.
#ifndef KVN_INTEGRATE_H
#define KVN_INTEGRATE_H

#ifdef __cplusplus
extern "C" {
#endif

// The explicit model: derivatives dy at (t, y), and one Jacobian column of them.
typedef void (*KvnExplicitFunction)(double* dy, double* y, double t, int* flag);
typedef void (*KvnExplicitColumnFunction)(double* dy, double* y, double t, int column);
void kvnBindExplicitDerivatives(KvnExplicitFunction derivatives, KvnExplicitColumnFunction column);

int Integrate(int n, double* t, double tfinal, double tinc, double* y, double* yh, double* acor,
              double* ewt, double* savf, int outdiscon, double hmax, int methodrequest, int* hold,
              double* rtol, double* atol, int optionword, int monitormode, int copyeval);

void explicitresidual(double t, double* y, double* yp, double* delta, int* ires);
void explicitresidualcolumn(double t, double* y, double* yp, double* delta, int column);

#ifdef __cplusplus
}
#endif

#endif
