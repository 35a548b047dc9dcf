/*
 * Drives lsoda from one output time to the next until the final time or, in a stabilising run,
 * makes a single myaini call instead. Work arrays, the matrix and the model size live in a static
 * driver that outlasts the call; the residual adapters, which get no size argument, read it there.
 * A discontinuity sends control through RestartIntegration, which evaluates the model again,
 * settles the next output time and has lsoda start afresh. Integrate returns 1 for a completed run
 * and 0 for a failed one.
 */
#include "explicit/Integrate.h"

#include "explicit/explicitmodel.h"
#include "explicit/lsoda.h"
#include "explicit/lsodalinear.h"
#include "kvnutils.h"

#include <algorithm>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

struct Driver {
    bool allocated = false;
    std::vector<double> derivativeBuffer;
    SparseMatrix* matrix = nullptr;
    int n = 0;
    double epsilon = 0.0;
    std::vector<double> columnScratch;
    std::vector<int> noAlgebraic;
};
Driver driver;

void freeDriver(int, void*) {
    FreeSparseMatrix(driver.matrix);
    // Assigning a fresh Driver also clears allocated, so a later Integrate call would allocate
    // again instead of using the freed matrix.
    driver = Driver();
}

// Works once and then returns at once, so a stabilising run and the dynamic run after it share the
// same storage. The sizes stay those of the first n, which later calls must therefore repeat.
void allocate(int n) {
    if (driver.allocated) return;
    try {
        driver.derivativeBuffer.assign(static_cast<size_t>(n), 0.0);
        driver.columnScratch.assign(static_cast<size_t>(n), 0.0);
        driver.noAlgebraic.assign(static_cast<size_t>(n), 0);
    } catch (const std::bad_alloc&) {
        memoryerror("Integrate");
    }
    driver.matrix = GetSparseMatrixPtr(n, n, UseSparse());
    driver.allocated = true;
    KvncallAtEnd(freeDriver, nullptr);
}

// A bit pattern no computation produces: rows still holding it after a column evaluation
// were not rewritten by it.
constexpr uint64_t kUntouchedBits = 0x7ff4'dead'beef'0001ULL;

// The pattern is a NaN, so it is copied as bytes here and compared as an integer in isUntouched;
// comparing it as a double would never find a match.
double untouched() {
    double value;
    std::memcpy(&value, &kUntouchedBits, sizeof value);
    return value;
}

bool isUntouched(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits == kUntouchedBits;
}

// Uses driver.n and driver.epsilon, which Integrate sets beforehand. The derivatives go into yh,
// and one record is written at the time reached. Only the first entries of rtol and atol are
// passed on, so differing tolerances per state have no effect here.
int stabilisingRun(int n, double* t, double tfinal, double* y, double* yh, double* rtol,
                   double* atol, int optionword, int copyeval) {
    int* restarts;
    int *adams, *bdf;
    double *largest, *smallest;
    getrunstatsptrs(&restarts, &adams, &bdf, &largest, &smallest);
    suppressdiscmsgs();
    *restarts = 0;
    std::vector<double> rwork;
    std::vector<int> iwork;
    try {
        rwork.assign(40, 0.0);
        iwork.assign(static_cast<size_t>(n) + 20, 0);
    } catch (const std::bad_alloc&) {
        memoryerror("Integrate");
    }
    // Status goes in as 1 and must be changed by myaini to report success; a value still at 1 is
    // read as failure below.
    int status = 1, rejected = 0;
    double span = tfinal - *t;
    myaini(driver.matrix, &n, t, y, yh, &n, rwork.data(), iwork.data(), &driver.epsilon, &rtol[0],
           &atol[0], &span, bdf, driver.noAlgebraic.data(), &rejected, restarts, &optionword,
           &status, &copyeval, 1);
    allowdiscmsgs();
    // A stabilising run that found no good solution fails the run.
    if (status == 1) return 0;
    int one = KVN_EVAL_NORMAL;
    outputresults(*t, y, yh, &one);
    // The times are compared exactly, so an analysis is written only when one is due at this very
    // time.
    if (LinearAnalysisActive() && NextLinearAnalysisTime(*t) == *t)
        WriteLinearAnalysisLsoda(n, *t, y);
    return 1;
}

} // namespace

// The residual is f(t, y) - yp, which is zero when yp matches the model's derivatives. The model
// first writes f into delta, and yp is then subtracted in place.
extern "C" void explicitresidual(double t, double* y, double* yp, double* delta, int* ires) {
    kvnExplicitEquations(delta, y, t, ires);
    for (int i = 0; i < driver.n; ++i) delta[i] -= yp[i];
}

// On entry delta must hold the full residual, since rows that do not depend on the column are left
// as they are. Without a bound column function the model evaluates all rows, and each one written
// is updated.
extern "C" void explicitresidualcolumn(double t, double* y, double* yp, double* delta, int column) {
    double* rows = driver.columnScratch.data();
    const double marker = untouched();
    for (int i = 0; i < driver.n; ++i) rows[i] = marker;
    kvnExplicitColumn(rows, y, t, column);
    // Only the rows the column rewrote change: the others keep the residual they hold.
    for (int i = 0; i < driver.n; ++i)
        if (!isUntouched(rows[i])) delta[i] = rows[i] - yp[i];
}

extern "C" void RestartIntegration(int* itol, int* istate, int* restarts, int* hold, int first,
                                   int outdiscon, int n, double t, double* y, double* tinc,
                                   double* tout, double* dbuf, double eps, int monitormode) {
    *itol = 2;
    *istate = 1;
    if (isfirstcall()) *tout = t;
    *restarts += 1;
    // The evaluation comes before the output below, which records the derivatives it leaves in
    // dbuf.
    int flag = KVN_EVAL_INITIALISING;
    kvnExplicitEquations(dbuf, y, t, &flag);
    adjustnextoutput(t, tinc, tout, eps);
    if (!isstabrun()) {
        // At the start, or when output at discontinuities is wanted, a record is written at t and
        // the next output is counted from t. Otherwise tout moves only if t has already reached
        // it.
        if (first || outdiscon) {
            if (monitormode != 2) printlastdiscmsg(stdout);
            int one = KVN_EVAL_NORMAL;
            outputresults(t, y, dbuf, &one);
            *tout = kvnNextOutputTime(t, *tinc);
        } else if (!(*tout > t)) {
            *tout = kvnNextOutputTime(*tout, *tinc);
        }
    }
    // Clearing dbuf has to wait until here, because outputresults above still needs the
    // derivatives.
    for (int i = 0; i < n; ++i) {
        hold[i] = 1;
        dbuf[i] = 0.0;
    }
}

extern "C" int Integrate(int n, double* t, double tfinal, double tinc, double* y, double* yh,
                         double* acor, double* ewt, double* savf, int outdiscon, double hmax,
                         int methodrequest, int* hold, double* rtol, double* atol, int optionword,
                         int monitormode, int copyeval) {
    allocate(n);
    int* restarts;
    int *adams, *bdf;
    double *largest, *smallest;
    getrunstatsptrs(&restarts, &adams, &bdf, &largest, &smallest);
    driver.n = n;
    *largest = -1e30;
    *smallest = 1e30;
    driver.epsilon = dmacheps();
    // Step counts and the clock start over only on the first call, while the step limits above are
    // reset on every call.
    if (isfirstcall()) {
        for (int k = 0; k < 12; ++k) adams[k] = 0;
        for (int k = 0; k < 5; ++k) bdf[k] = 0;
        timer(0);
    }
    if (isstabrun()) return stabilisingRun(n, t, tfinal, y, yh, rtol, atol, optionword, copyeval);

    const bool earlier = kvnEarlierRevision() != 0;
    kvnSetLsodaEarlierRevision(earlier);
    // The earlier revision pulls the output time back without a margin.
    const double margin = earlier ? 0.0 : driver.epsilon;
    double* dbuf = driver.derivativeBuffer.data();
    int itol = 2, istate = 1, steps = 0, event = 1, spare = 0, stopflag = 0;
    double tout = *t, tstop = 0.0;
    *restarts = -1;
    // The counter was just set to -1 and this call raises it to 0, so the start itself is not
    // counted as a discontinuity; two later restarts give 2.
    RestartIntegration(&itol, &istate, restarts, hold, 1, outdiscon, n, *t, y, &tinc, &tout, dbuf,
                       margin, monitormode);
    while (*t < tfinal) {
        event = 1;
        // The last interval is cut at the final time, so the end gets a record even when it is no
        // whole number of intervals away.
        tout = std::min(tout, tfinal);
        lsoda(driver.matrix, &n, y, t, &tout, &tfinal, &tfinal, &itol, rtol, atol, &istate, yh,
              dbuf, acor, ewt, savf, adams, bdf, &steps, smallest, largest, &event, &tinc,
              &outdiscon, &hmax, &methodrequest, hold, &spare, copyeval, &stopflag, &tstop);
        if (istate < 0) return 0;
        if (*t >= tout) {
            int flag = event == 4 ? KVN_EVAL_INITIALISING : KVN_EVAL_NORMAL;
            outputresults(*t, y, dbuf, &flag);
        }
        if (event == 4 && *t < tfinal) {
            double rememberedOutput = tout, rememberedInterval = tinc;
            RestartIntegration(&itol, &istate, restarts, hold, 0, outdiscon, n, *t, y, &tinc, &tout,
                               dbuf, margin, monitormode);
            // Keeps the output grid in place across a discontinuity. With an interval of 0.1 and
            // output due at 0.5, an event at 0.43 may make the restart count from 0.43; the 0.5 is
            // then put back. If the model changed the interval, or t has reached the old output
            // time, the new one stands.
            if (*t < rememberedOutput && tinc == rememberedInterval) tout = rememberedOutput;
        } else if (*t < tfinal) {
            tout = kvnNextOutputTime(tout, tinc);
        }
    }
    return 1;
}
