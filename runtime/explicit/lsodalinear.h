// The explicit integrator's sample times inside a step and the linearisations of explicit
// models.
#ifndef KVN_LSODALINEAR_H
#define KVN_LSODALINEAR_H

#include "engine/sparse.h"

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Call only when a sample lies before t in the current step; yh must still hold that step.
void ProcessSampleTimesLsoda(int n, double* yh, double* scratch, double t, double* dout,
                             double* tout, double tinc, double tfinal);
// y is perturbed in place and restored, so it must be writable.
void WriteLinearAnalysisLsoda(int n, double t, double* y);
// These four return 0 when work memory runs out, otherwise 1. The matrix must already have the
// right size, with nfree counting the free states among n.
int JacobianWrtStatesLsoda(int n, int nfree, double t, double* y, SparseMatrix* a);
int JacobianWrtControlsLsoda(int n, int nfree, int ncontrols, double t, double* y, SparseMatrix* b);
int ObserverJacobianWrtStatesLsoda(int n, int nobservers, int nfree, double t, double* y,
                                   SparseMatrix* c);
int ObserverJacobianWrtControlsLsoda(int n, int nobservers, int ncontrols, double t, double* y,
                                     SparseMatrix* d);
void PerturbControlVariableLsoda(int* flag);
void CloseLinearAnalysisLsoda(FILE* file, SparseMatrix* a, SparseMatrix* b, SparseMatrix* c,
                              SparseMatrix* d);

#ifdef __cplusplus
}
#endif

#endif
