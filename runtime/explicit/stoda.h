// One step of the LSODA method: Nordsieck prediction, functional (Adams) or chord Newton
// (BDF) correction, the local error test, order and step selection and the automatic switch
// between the two families, with the iteration matrix, the error weights, the vector norms
// and the interpolation of the history that the driver uses. The history yh holds up to 13
// columns of n doubles, column j being h^j/j! times the j-th derivative at tn. Indices that
// the routines return count from 1; arrays start at 0.
#ifndef KVN_STODA_H
#define KVN_STODA_H

#include "engine/sparse.h"

#ifdef __cplusplus
extern "C" {
#endif

void stoda(SparseMatrix* matrix, const int* n, double* y, double* yh, double* ewt, double* savf,
           double* acor, double* scratch, double* tstart, const double* hmax, int* methodrequest,
           int* hold, int* event, const int* steps);

// The coefficient tables of meth 1 (Adams, orders 1 to 12) or 2 (BDF, orders 1 to 5):
// elco is 13 x 12 and tesco 3 x 12, column-major, column q - 1 for order q.
void cfode(int meth, double* elco, double* tesco);

// Builds P = I - h el0 J by difference quotients about (tn, y) with f(tn, y) in savf and
// factors it; ierpj 1 when P is singular.
void jaclu(SparseMatrix* matrix, const int* n, double* y, const double* savf, const double* ewt,
           const double* tn, const double* uround, const double* srur, const double* el0,
           const double* h, double* pdnorm, int* ierpj);

// One corrector iteration each; the weighted norm of the correction, or -1.0 when it holds
// a value that is not a number or infinite.
double newtoncorrection(int n, double* y, const double* yh, double* savf, const double* ewt,
                        double* acor, SparseMatrix* matrix, int* hold);
double functionalcorrection(int n, double* y, const double* yh, double* savf, const double* ewt,
                            double* acor, int* hold);

// Inverse error weights; with cap set both tolerances are at most 1e-10. itol as the driver's:
// 1 scalar rtol and atol, 2 scalar rtol, 3 scalar atol, 4 both per state.
void ewset(int n, int itol, const double* rtol, const double* atol, const double* ycur, double* ewt,
           int cap);
double vmnorm(int n, const double* v, const double* w);
// Weighted max-row-sum norm of the column-major n x n matrix a.
double fnorm(int n, const double* a, const double* w);
double LargestErrorIndexLsoda(int n, const double* e, const double* w, int* index);
void predictyh(int n, double* yh);
void retractyh(int n, double* yh);
void rescaleyh(int n, double r, double* yh);
// The k-th derivative of the interpolating polynomial at t; iflag -1 for an illegal k.
void intdy(int n, const double* t, const int* k, const double* yh, double* dky, int* iflag);
int timeeventnear(int k);

#ifdef __cplusplus
}

namespace kvn::lsoda {

constexpr int kAdamsMaxOrder = 12;
constexpr int kBdfMaxOrder = 5;
constexpr int kHistoryColumns = kAdamsMaxOrder + 1;

// The step state that the driver reads and sets between steps.
struct StepState {
    double tn = 0.0;     // time of the history
    double h = 0.0;      // step size to be attempted next
    double hu = 0.0;     // step size of the last accepted step
    double uround = 0.0; // unit roundoff
    double srur = 0.0;   // square root of the unit roundoff
    double tsw = 0.0;    // time of the last method switch
    int nq = 1;          // current order
    int nqu = 0;         // order of the last accepted step
    int meth = 1;        // 1 Adams, 2 BDF
    int mused = 0;       // method of the last accepted step
    int miter = 0;       // 0 functional iteration, 2 Newton with the difference-quotient matrix
    int maxord = kAdamsMaxOrder;
    int jstart = 0;   // 0 new start, -1 after a method switch or changed inputs, 1 stepping
    int kflag = 0;    // 0 step taken, -1 error test failures, -2 corrector failures
    int nst = 0;      // steps since the last start
    int panic = 0;    // set when panic step reductions came too close after each other
    int switches = 0; // method switches since the start of the run
};
StepState& stepState();

// One model evaluation for the stepper; with the copy-evaluation option the model works on
// a copy of y, so that a state it resets in an ordinary evaluation does not move y.
void evalfunc(double* f, double* y, double t, int* flag);
// The copy-evaluation option and the number of equations evalfunc works with.
void setEvaluation(int copyEvaluation, int n);

} // namespace kvn::lsoda
#endif

#endif
