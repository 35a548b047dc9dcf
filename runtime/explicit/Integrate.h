// The variable-step integration driver of explicit models, and the adapters through which
// the DAE side's initialisation run evaluates an explicit model.
#ifndef KVN_INTEGRATE_H
#define KVN_INTEGRATE_H

#ifdef __cplusplus
extern "C" {
#endif

int Integrate(int n, double* t, double tfinal, double tinc, double* y, double* yh, double* acor,
              double* ewt, double* savf, int outdiscon, double hmax, int methodrequest, int* hold,
              double* rtol, double* atol, int optionword, int monitormode, int copyeval);

void RestartIntegration(int* itol, int* istate, int* restarts, int* hold, int first, int outdiscon,
                        int n, double t, double* y, double* tinc, double* tout, double* dbuf,
                        double eps, int monitormode);

void explicitresidual(double t, double* y, double* yp, double* delta, int* ires);
void explicitresidualcolumn(double t, double* y, double* yp, double* delta, int column);

#ifdef __cplusplus
}
#endif

#endif
