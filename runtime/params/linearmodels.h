// Linear state-space and transfer-function models of submodels: derivatives and outputs
// from the states and inputs.
#ifndef KVN_LINEARMODELS_H
#define KVN_LINEARMODELS_H

#ifdef __cplusplus
extern "C" {
#endif

// xdot = A x + B u and y = C x + D u; A (n x n), B (n x m), C (p x n) and D (p x m) follow
// one another in coefficients, each row by row.
void statespacemodel(const double* u, double* y, const double* x, double* xdot,
                     const double* coefficients, const int* n, const int* m, const int* p);

// The controllable canonical form of numerator / denominator: coefficients holds the
// numerator (numerator order + 1 values) and then the denominator (denominator order + 1
// values), each from the highest power of s down. State 0 is the input filtered by the
// denominator, state i its i-th derivative. Orders that do not fit and a denominator
// without a leading term end the run.
void transferfuncmodel(double* y, const double* u, const double* x, double* xdot,
                       const double* coefficients, const int* denominatorOrder,
                       const int* numeratorOrder);

#ifdef __cplusplus
}
#endif

#endif
