// The LSODA driver: integrates the explicit model from t towards tout with automatic
// switching between the Adams (non-stiff) and BDF (stiff) methods, outputs at the
// communication times that fall inside a step, and locates the discontinuities that the
// check evaluation after each step reports, stopping just after them.
#ifndef KVN_LSODA_H
#define KVN_LSODA_H

#include "engine/sparse.h"

#ifdef __cplusplus
extern "C" {
#endif

// istate: 1 start, 2 continue, 3 continue after changed inputs; on return 2, or -3 illegal
// input, -4 repeated error-test failures, -5 repeated corrector failures, -8 repeated panic
// step reductions. event is 1 on entry and 4 on return when the call stopped at a
// discontinuity. yh holds 13 columns of n doubles; scratch, acor, ewt and savf n each.
void lsoda(SparseMatrix* matrix, const int* n, double* y, double* t, double* tout,
           const double* tfinal, const double* tresume, const int* itol, const double* rtol,
           const double* atol, int* istate, double* yh, double* scratch, double* acor, double* ewt,
           double* savf, int* adams, int* bdf, int* steps, double* smallest, double* largest,
           int* event, const double* tinc, const int* outdiscon, const double* hmax,
           int* methodrequest, int* hold, int* spare, int copyeval, int* stopflag, double* tstop);

// The earlier revision of the run-time stops exactly at a smooth time discontinuity instead
// of just after it; the programs built against it switch it on before integrating.
void kvnSetLsodaEarlierRevision(int earlier);

#ifdef __cplusplus
}
#endif

#endif
