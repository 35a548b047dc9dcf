// The DASSL-type integrator of the implicit models' differential-algebraic equations
// F(t, y, y') = 0: the entry, the BDF step, interpolation, the iteration matrix and the
// initial derivatives. Positions in the option and work vectors count from 1, as in info(1);
// in storage they start at index 0 (info[0] is info(1)).
#ifndef KVN_DASSL_H
#define KVN_DASSL_H

#include "engine/sparse.h"

#ifdef __cplusplus
extern "C" {
#endif

// How the DAE side reaches the model: a full residual evaluation and a column evaluation
// that recomputes only the residual rows depending on one state.
typedef void (*KvnResidualFunction)(double t, double* y, double* yp, double* delta, int* flag);
typedef void (*KvnColumnFunction)(double t, double* y, double* yp, double* delta, int column);
void kvnBindDaeModel(KvnResidualFunction residual, KvnColumnFunction column);
void kvnDaeResidual(double t, double* y, double* yp, double* delta, int* flag);
// One column evaluation; a full evaluation when no column function is bound.
void kvnDaeColumn(double t, double* y, double* yp, double* delta, int column);
// 1 when the iteration matrix of neq states is built from column evaluations: 4 or more
// states, a column function bound and no full-evaluation Jacobians asked for by the run type.
int kvnDaeColumnsInUse(int neq);

void ddassl(SparseMatrix* matrix, const int* neq, double* t, double* y, double* yp, double* tout,
            int* info, double* rtol, double* atol, int* idid, double* rwork, const int* lrw,
            int* iwork, const int* liw, double* minimumStepUsed, double* maximumStepUsed,
            int* bdfCounts, const int* algebraic, double* stopTime, double* yBeforeStop,
            double* ypBeforeStop);

void ddawts(const int* neq, const double* rtol, const double* atol, const double* v, double* wt);
double ddanrm(const int* neq, const double* v, const double* wt);
double ddanrm_diff(const int* neq, const double* v, const double* wt, const int* flags);
void ddatrp(const double* x, const double* xout, double* yout, double* ypout, const int* neq,
            const int* kold, const double* phi, const double* psi);
void LargestErrorIndex(const int* neq, const double* v, const double* w, int* index);
void DoDueLinearAnalyses(double endTime, double* y, double* yp, int neq, int kold,
                         const double* phi, const double* psi);
void ProcessSampleTimes(double baseTime, double endTime, int neq, int kold, double* yScratch,
                        double* ypScratch, double* residual, const double* phi, const double* psi,
                        double* tout);
void evalfunc(double t, double* y, double* yp, double* delta, int* flag);
// Sets the evaluation option of evalfunc and its number of states (the first initialisation
// run of the process does this from the driver's arguments).
void kvnSetEvalfuncOption(int option, int neq);
int kvnGetEvalfuncOption(void);

void ddajac(SparseMatrix* matrix, const int* neq, double x, double* y, double* yp,
            const double* delta, double cj, double h, int* ier, const double* wt, double* e,
            double* bandWork, int* iwork, double uround);
void ddaslv(SparseMatrix* matrix, const int* neq, double* b, const int* iwork,
            const double* bandWork);
void NumericalIterationMatrix(SparseMatrix* matrix, double x, int neq, double cj, double* y,
                              double* yp, int* ier);
void ddaini(SparseMatrix* matrix, double* x, double* y, double* yp, double* ynew, double* ypnew,
            const int* neq, double* h, double* wt, int* idid, double* delta, double* bandWork,
            int* iwork, double hmin, double uround, int nonneg, double rtol, double atol);

#ifdef __cplusplus
}
#endif

#endif
