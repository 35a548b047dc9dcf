/*
 * Runs an implicit model from its start time to its final time, with ddassl as the direct solver
 * or DASKR as the iterative one. DIntegrate sizes the storage in driver, has myaini find starting
 * values, then calls a solver towards one output time after another and acts on the returned idid:
 * an output point, an event, a step limit or a failure. After an event the state goes through
 * myaini again before the solver restarts, and the restart options are set anew. The storage is
 * kept between calls with the same state count and is released by a function registered for the
 * end of the run.
 */
#include "engine/DIntegrate.h"

#include "engine/DASSL.h"
#include "engine/LAfuncs.h"
#include "engine/myaini.h"
#include "kvnutils.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>
#include <vector>

namespace {

// Work storage that outlives a single DIntegrate call. The solver writes the state just before an
// event into yBefore and ypBefore, and the matrix is owned here.
struct Driver {
    bool allocated = false;
    std::vector<double> rwork;
    std::vector<double> yBefore, ypBefore;
    SparseMatrix* matrix = nullptr;
    // The iterative solver's own work arrays and parameters.
    std::vector<double> krylovReal;
    std::vector<int> krylovInteger;
    double rpar[4] = {};
    int ipar[30] = {};
    int rootResult = 0;
};
Driver driver;

void freeDriver(int, void*) {
    // The matrix goes first, because assigning a fresh Driver drops the pointer. That assignment
    // also clears allocated, so a later run allocates and registers again.
    FreeSparseMatrix(driver.matrix);
    driver = Driver();
}

void allocate(int nstates, int lrw) {
    // The arrays and the matrix are kept as long as the state count is unchanged; another count
    // rebuilds them.
    if (driver.allocated && static_cast<int>(driver.yBefore.size()) == nstates) return;
    try {
        driver.rwork.assign(static_cast<size_t>(lrw > 40 ? lrw : 40), 0.0);
        driver.yBefore.assign(static_cast<size_t>(nstates), 0.0);
        driver.ypBefore.assign(static_cast<size_t>(nstates), 0.0);
    } catch (const std::bad_alloc&) {
        memoryerror("DIntegrate");
    }
    if (!driver.allocated) KvncallAtEnd(freeDriver, nullptr);
    driver.allocated = true;
    FreeSparseMatrix(driver.matrix);
    driver.matrix = GetSparseMatrixPtr(nstates, nstates, UseSparse());
}

// DASKR takes its number of root functions by address; with none, DummyRoot merely fills the
// argument.
constexpr int kNoRoots = 0;

// The iterative solver's options and work arrays, sized to what they need.
void prepareIterative(int* info, int nstates, int nexplicit, const int* algebraic, int* lrw,
                      int* liw) {
    std::fill(std::begin(driver.rpar), std::end(driver.rpar), 0.0);
    std::fill(std::begin(driver.ipar), std::end(driver.ipar), 0);
    try {
        driver.krylovReal.assign(40, 0.0);
        driver.krylovInteger.assign(40, 0);
        initkrylovoptions(driver.ipar, driver.rpar, info, driver.krylovInteger.data(),
                          driver.krylovReal.data(), lrw, liw, nstates);
        // resize keeps the values initkrylovoptions put into the first entries. setkrylovwork has
        // to follow, because growing a vector can move its data.
        driver.krylovReal.resize(static_cast<size_t>(*lrw), 0.0);
        driver.krylovInteger.resize(static_cast<size_t>(*liw), 0);
    } catch (const std::bad_alloc&) {
        memoryerror("DIntegrate");
    }
    setkrylovwork(driver.krylovInteger.data(), driver.krylovReal.data(), info, algebraic, nstates,
                  nexplicit);
}

void output(double t, double* y, double* yp) {
    int flag = KVN_EVAL_NORMAL;
    outputresults(t, y, yp, &flag);
}

// No output time lies after the final time, and one just short of it is the final time.
double heldToFinalTime(double nextOutput, double finalTime, double interval) {
    // With a final time of 10 and an interval of 0.1 the margin is 1e-5: 9.999995 becomes 10,
    // while 9.9 stays as it is.
    if (nextOutput > finalTime || finalTime - nextOutput < 1e-4 * interval) return finalTime;
    return nextOutput;
}

} // namespace

// Fills DASKR's residual argument: it leaves the residual array alone and reports no trouble
// through ires.
extern "C" void DummyResidual(double*, double*, double*, double*, double*, int* ires, double*,
                              int*) {
    *ires = 0;
}
extern "C" void DummyRoot(const int*, const double*, const double*, const double*, const int*,
                          double*, double*, int*) {}

// Returns 1 when the loop ends normally and 0 when the initialisation, a restart after an event or
// the solver fails. y and yp carry the state in and out.
extern "C" int DIntegrate(int nexplicit, double startTime, double finalTime, double interval,
                          double* y, double* yp, double maximumStep, int nstates, int* iwork,
                          double epsilon, double relativeTolerance, double absoluteTolerance,
                          int outputAtDiscontinuities, int liw, int lrw, int, int optionWord,
                          int monitorMode, int furtherOption, int* algebraic) {
    allocate(nstates, lrw);
    int *discontinuities, *adams, *bdf;
    double *maximumUsed, *minimumUsed;
    getrunstatsptrs(&discontinuities, &adams, &bdf, &maximumUsed, &minimumUsed);
    // The two extremes start at opposite ends, so the first real step size replaces both.
    if (isfirstcall()) {
        adams[0] = -1;
        for (int k = 0; k < 5; ++k) bdf[k] = 0;
        *discontinuities = 0;
        *minimumUsed = 1e30;
        *maximumUsed = -1e30;
    }
    int info[20] = {};
    if (nstates < 2 && isiterativesolver()) {
        setiterativesolver(0);
        msgprint(stderr, "Iterative methods can only be used with more than 2 state variables\n");
        msgprint(stderr, "An automatic switch to direct algorithm has been processed.\n");
    }
    // Asked again after the possible switch above, so that a model with fewer than two states
    // takes the direct branch.
    const bool iterative = isiterativesolver();
    double* rwork = driver.rwork.data();
    if (iterative) {
        prepareIterative(info, nstates, nexplicit, algebraic, &lrw, &liw);
        rwork = driver.krylovReal.data();
        iwork = driver.krylovInteger.data();
    } else {
        // info(7) tells the solver that rwork(2) holds a largest step; it is filled in after
        // myaini has run.
        info[6] = 1;
        iwork[3] = 2;
    }

    double t = startTime;
    double span = finalTime - startTime;
    double rtol = relativeTolerance, atol = absoluteTolerance;
    // Starts as the failure value, so the run goes on only if myaini sets another one.
    int status = 1;
    int rejected = 0;
    suppressdiscmsgs();
    timer(0);
    myaini(driver.matrix, &nexplicit, &t, y, yp, &nstates, rwork, iwork, &epsilon, &rtol, &atol,
           &span, bdf, algebraic, &rejected, discontinuities, &optionWord, &status, &furtherOption,
           1);
    // A failed initialisation run has printed its message; the run does not go on from a
    // state it could not make consistent.
    if (status == 1) return 0;
    // The interval argument is replaced by the one in force after the initialisation run.
    interval = getcomminterval();
    double nextOutput = t + interval;
    allowdiscmsgs();
    output(t, y, yp);
    if (status != 0) {
        msgprint(stderr, "Warning stabilizing/consistent starting values run may have");
        msgprint(stderr, " been unsuccessful.\n");
        msgprint(stderr, "Examine results carefully!\n\n");
    }
    // The equality holds only for an analysis time that is exactly t. With times 0 and 5 and a
    // start at 0, the call returns 0, the linearisation is written here and 5 becomes the next
    // time.
    if (LinearAnalysisActive() && NextLinearAnalysisTime(t) == t)
        WriteLinearAnalysis(nstates, t, y, yp);
    iwork[13] = 0;
    iwork[14] = 0;
    // Set after myaini, which is handed the same rwork, and again after each event.
    rwork[1] = maximumStep;
    int idid = 1;
    bool failed = false;
    double stopTime = t;
    // An interval that does not move the output time on would have the solver return at once,
    // over and over.
    if (isdynrun() && t < finalTime) {
        kvnRequirePositiveInterval(interval);
        nextOutput = heldToFinalTime(kvnNextOutputTime(t, interval), finalTime, interval);
    }
    while (isdynrun() && t < finalTime) {
        // Neither solver starts an integration towards a time closer than its smallest step,
        // four roundoffs of the time: a restart that short of the output time, as after a time
        // event a few units in the last place before the final time, has reached it.
        const double smallestStep = 4.0 * epsilon * std::max(std::fabs(t), std::fabs(nextOutput));
        // info(1) is 0 only before the first solver call and after an event, so a continued
        // integration never takes this shortcut. y and yp stay as they are. At a time of 100 and a
        // roundoff of 2.2e-16 the limit is about 9e-14.
        if (info[0] == 0 && nextOutput - t < smallestStep) {
            t = nextOutput;
            idid = 3;
        } else {
            if (iterative)
                DASKR(DummyResidual, &nstates, &t, y, yp, &nextOutput, info, &rtol, &atol, &idid,
                      rwork, &lrw, iwork, &liw, driver.rpar, driver.ipar,
                      reinterpret_cast<KrylovRoutine>(djacilu_),
                      reinterpret_cast<KrylovRoutine>(dpsolilu_), DummyRoot, &kNoRoots,
                      &driver.rootResult, minimumUsed, maximumUsed, bdf, &stopTime,
                      driver.yBefore.data(), driver.ypBefore.data());
            else
                ddassl(driver.matrix, &nstates, &t, y, yp, &nextOutput, info, &rtol, &atol, &idid,
                       rwork, &lrw, iwork, &liw, minimumUsed, maximumUsed, bdf, algebraic,
                       &stopTime, driver.yBefore.data(), driver.ypBefore.data());
            // Marks the next call as a continuation; left at 0, the solver would start afresh at
            // each output time.
            info[0] = 1;
        }
        if (idid == 4) {
            // The state may have jumped, so the solver must start anew. info(11) = 0 tells it that
            // y and yp are already consistent, which is the work of the myaini call below.
            info[0] = 0;
            info[10] = 0;
            *discontinuities += 1;
            // The values before the event are also written when the event falls on the output
            // time, within 1e-7 for an interval of 0.1.
            if (outputAtDiscontinuities || nextOutput - stopTime < 1e-6 * interval) {
                output(stopTime, driver.yBefore.data(), driver.ypBefore.data());
                if (outputAtDiscontinuities && monitorMode != 2) printlastdiscmsg(stdout);
            }
            iwork[3] = 2;
            status = 1;
            suppressdiscmsgs();
            myaini(driver.matrix, &nexplicit, &t, y, yp, &nstates, rwork, iwork, &epsilon, &rtol,
                   &atol, &span, bdf, algebraic, &rejected, discontinuities, &optionWord, &status,
                   &furtherOption, 0);
            idid = status;
            if (status == 1) {
                failed = true;
                break;
            }
            adjustnextoutput(t, &interval, &nextOutput, epsilon);
            // Here the event used up the output time: the values after it are written as well, so
            // the jump shows as two points, and the output moves on.
            if (nextOutput - t < 1e-6 * interval) {
                output(t, y, yp);
                nextOutput = kvnNextOutputTime(nextOutput, interval);
            }
            allowdiscmsgs();
            if (t == startTime || outputAtDiscontinuities) output(t, y, yp);
            rwork[1] = maximumStep;
        } else if (idid == 3) {
            output(t, y, yp);
            // At the final time nextOutput is left alone and the loop condition ends the run.
            if (t < finalTime) nextOutput = kvnNextOutputTime(nextOutput, interval);
        } else if (idid != -1 || !(t < nextOutput)) {
            // Only a step limit short of the output time is called again; a return that has
            // not reached the output time is never the end of the run.
            msgprint(stderr, "Did not complete the solution\n");
            failed = true;
            break;
        }
        // Both the event branch and the output branch can move nextOutput, so the limit is applied
        // once here for the next pass.
        nextOutput = heldToFinalTime(nextOutput, finalTime, interval);
    }
    // Leaving the loop because isdynrun() turned false counts as success.
    return failed ? 0 : 1;
}
