// Linear analysis: the specification and its schedule, the numerical Jacobians of the model
// about a solution, and the linearisations written at the requested times.
#ifndef KVN_LAFUNCS_H
#define KVN_LAFUNCS_H

#include "engine/sparse.h"

#ifdef __cplusplus
extern "C" {
#endif

void ReadLinearAnalysisSpec(const char* fileName, int nexplicit, int nvars, double startTime,
                            double relativeTolerance, double absoluteTolerance, double timeSpan);
int LinearAnalysisActive(void);
double NextLinearAnalysisTime(double t);
void WriteLinearAnalysis(int neq, double t, double* y, double* yp);

// The residual blocks: -dr/dy' and dr/dy by central differences with Richardson
// extrapolation, over the selected states (every state with allStates set). 1 done, 0 when
// the work arrays cannot be allocated.
int JacobianWrtStateDerivatives(int nstates, int nrows, double t, double* y, double* yp,
                                int allStates, SparseMatrix* matrix);
int JacobianWrtStates(int nstates, int nrows, double t, double* y, double* yp, int allStates,
                      SparseMatrix* matrix);
void EvalModelForLinearization(double t, double* y, double* yp, double* residual);
void RichardsonExtrapolate(double** columns, int n, int k, double ratio, double* result);
void RichardsonTable(double* table, int m, double r, double ratio);
int IsZeroVector(int n, const double* v);
void PerturbControlVariable(int* flag);

#ifdef __cplusplus
}
#endif

#endif
