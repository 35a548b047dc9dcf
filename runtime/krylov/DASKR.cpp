/*
 * Drives the integration of a differential-algebraic system from t towards tout, one step at a
 * time, and reports through idid why it stopped. A first call (info(1) = 0) checks the options,
 * lays out rwork and iwork and prepares the history; a continuation call reads its state back from
 * those arrays and first tests whether the answer is already within reach. The step loop then
 * renews the error weights, takes a step, looks for roots and applies the output tests.
 * Discontinuity data lives in a file-level object shared by successive calls, so the calls of one
 * integration must not be interleaved with those of another. Helpers at the end size and fill the
 * work arrays and supply the residual, norm and weight routines.
 */
#include "krylov/DASKR.h"

#include "engine/daestep.h"
#include "krylov/ddasic.h"
#include "krylov/ddstp.h"
#include "krylov/dnedk.h"
#include "krylov/drchek.h"
#include "kvnutils.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <vector>

using kvn::from1;
using namespace kvn::daskr;

namespace {

// Steps one call may take before it returns idid -1.
constexpr int kStepLimit = 500;
// Stands for no discontinuity: it lies beyond any ordinary tout, so the tests tdisc <= tout fail.
constexpr double kNoDiscontinuity = 1e30;
constexpr double kNoMaximumStep = 1e30;
constexpr int kMaxOrderDefault = 5;
constexpr double kConvergenceConstant = 0.33;
// Written to idid together with info(1) = -1, so a further call with the same info ends the run
// instead of integrating.
constexpr int kInputError = -33;

// The preconditioner the run-time asks for: ILUTP with reordering and row scaling.
constexpr int kReorder = 1;
constexpr int kRowScaling = 1;
constexpr int kIlutp = 2;

// The solver state that outlives a call. The deferred flag lives here rather than in the
// last element of iwork, which is also the preconditioner's last integer.
struct SolverState {
    // Guards the end-of-run registration. The reset in forgetSolver clears it too, so a later run
    // registers again.
    bool registered = false;
    // One flag per equation, handed to the step routine. It may be longer than neq, because it
    // grows for a larger system and is not cut back for a smaller one.
    std::vector<int> frozen;
    double tdisc = kNoDiscontinuity;
    // Set when a step finds a discontinuity that lies beyond tout. The next continuation call
    // looks at it before its output tests, and a first call clears it.
    bool deferred = false;
};
SolverState solver;

void forgetSolver(int, void*) {
    solver = SolverState();
}

void ensureFrozenFlags(int neq) {
    if (!solver.registered) {
        KvncallAtEnd(forgetSolver, nullptr);
        solver.registered = true;
    }
    // Entries that exist keep their values and only the added ones start at 1. The step routine
    // gets the raw data pointer, so the size must be settled before the loop starts.
    if (static_cast<int>(solver.frozen.size()) >= neq) return;
    try {
        solver.frozen.resize(static_cast<size_t>(neq), 1);
    } catch (const std::bad_alloc&) {
        memoryerror("DASKR");
    }
}

struct PreconditionerLengths {
    long long real, integer;
};

// Computed in 64 bits because the lengths grow with the square of neq and must reach checkedLength
// before they can overflow an int. For neq = 10 the real length is 200 + 100 + 10 + 10 = 320 and
// the integer length is 31 + 300 + 200 + 20 + 20 = 571.
PreconditionerLengths preconditionerLengths(long long neq) {
    const long long lenpfac = neq, lenplufac = neq;
    return {2 * lenpfac * neq + lenplufac * neq + neq + kRowScaling * neq,
            3 * neq + 1 + 3 * lenpfac * neq + 2 * lenplufac * neq + 2 * kReorder * neq +
                2 * (kIlutp - 1) * neq};
}

// A work length that an int holds; longer arrays cannot be addressed.
int checkedLength(long long length, const char* who) {
    if (length > INT_MAX) memoryerror(who);
    return static_cast<int>(length);
}

bool oneOf01(int v) {
    return v == 0 || v == 1;
}

// Where the vectors lie in rwork and iwork for the options of this call.
struct Layout {
    // One-based positions: lid and licns index iwork, the others index rwork. Two names may share
    // a position when an option is off, as lvt and lwt do when info(16) is 0.
    int lid, licns, lsavr, le, lwt, lvt, lphi, lr0, lr1, lrx, lwm;
};

// Places the vectors one after another, so a change here must be matched in storageLengths. With
// info(12) = info(16) = 1, neq = 3, nrt = 2 and maxord = 5, lsavr is kDelta + 3, lwt kDelta + 9,
// lphi kDelta + 15, lr0 kDelta + 33 and lwm kDelta + 39. It depends on the options alone, so a
// continuation call can rebuild the same layout.
Layout layoutFor(kvn::OneBased<int> info, int neq, int nrt, int maxord) {
    Layout l{};
    l.licns = kVectors;
    l.lid = kVectors;
    if (info(10) == 1 || info(10) == 3) l.lid = kVectors + neq;
    l.lsavr = kDelta;
    if (info(12) != 0) l.lsavr = kDelta + neq;
    l.le = l.lsavr + neq;
    l.lwt = l.le + neq;
    l.lvt = l.lwt;
    if (info(16) != 0) l.lvt = l.lwt + neq;
    l.lphi = l.lvt + neq;
    // The direct method needs at least four history columns even at low order, since
    // initialConditions borrows the third and fourth as scratch. With maxord = 1 the formula gives
    // 4 rather than 2.
    const int columns = info(12) == 0 ? std::max(maxord + 1, 4) : maxord + 1;
    l.lr0 = l.lphi + columns * neq;
    l.lr1 = l.lr0 + nrt;
    l.lrx = l.lr1 + nrt;
    l.lwm = l.lrx + nrt;
    return l;
}

// Everything one call works with.
struct Call {
    int neq;
    int nrt;
    double* t;
    double* y;
    double* yp;
    double* tout;
    kvn::OneBased<int> info;
    double* rtol;
    double* atol;
    int* idid;
    double* rwork0;
    // A one-based view of the same memory as rwork0; the raw pointer is kept for routines that
    // take the array from its start. iwork and iwork0 pair up in the same way.
    kvn::OneBased<double> rwork;
    int* iwork0;
    kvn::OneBased<int> iwork;
    int lrw, liw;
    double* rpar;
    int* ipar;
    KrylovRoutine jac, psol;
    KrylovRootFunctions rt;
    int* jroot;
    Layout l;
    // These are worked out by the first call's checks. index stays 1 when the id vector marks some
    // equation with -1 or is not examined, and becomes 0 when it is examined and every entry is 1.
    int nonneg = 0, icnflg = 0, index = 1;
    // tn is the time the integration has reached, which may lie past the *t handed to the caller.
    // h carries the direction in its sign, while hmin is a magnitude.
    double tn = 0.0, h = 0.0, hmin = 0.0, uround = 0.0;

    double* at(int position) const { return rwork.at(position); }
    double* wt() const { return at(l.lwt); }
    double* vt() const { return at(l.lvt); }
    double* phi() const { return at(l.lphi); }
    int* id() const { return iwork.at(l.lid); }
};

// Leaves t, y and the saved integration state as they are. Marking info(1) is what makes DASKR
// refuse the next call.
void inputError(Call& c) {
    c.info(1) = -1;
    *c.idid = kInputError;
}

// Evaluates the stored history at the given time with the order of the last step, writing both y
// and yp. It leaves the history and tn alone, so it can be called for several times in a row.
void interpolate(const Call& c, double at, double* y, double* yp) {
    ddatrp_(&c.tn, &at, y, yp, &c.neq, c.iwork.at(kOldOrder), c.phi(), c.at(kPsi));
}

// Copies the weight where id is 1 and writes 0 where id is -1, which takes those equations out of
// norms formed with vt. With info(16) = 0 there is nothing to copy, because vt and wt are then the
// same vector.
void setTestWeights(Call& c) {
    if (c.info(16) == 0) return;
    for (int i = 0; i < c.neq; ++i) c.vt()[i] = std::max(c.id()[i], 0) * c.wt()[i];
}

// Error weights from v, inverted; false when one is not positive.
bool weightsFrom(Call& c, const double* v) {
    // The weights are formed first and inverted second, so the norms can multiply by wt instead of
    // dividing. The test weights are derived last, since they copy the inverted values; on failure
    // they keep their former contents.
    ddawts_(&c.neq, c.info.at(2), c.rtol, c.atol, v, c.wt(), c.rpar, c.ipar);
    int ier = 0;
    dinvwt_(&c.neq, c.wt(), &ier);
    if (ier != 0) return false;
    setTestWeights(c);
    return true;
}

// Scales h back to the limit and keeps its sign: h = -4 with a limit of 2 gives rh = 2 and h = -2.
// A shorter step is left unchanged.
void limitByHmax(const Call& c, double& h) {
    if (c.info(7) == 0) return;
    double rh = std::fabs(h) / c.rwork(kHmax);
    if (rh > 1.0) h /= rh;
}

// The initial step from the tolerances and y', limited as the options say.
double initialStep(const Call& c, double tdist) {
    // Starts from a thousandth of the interval and shrinks it if h * y' would exceed 0.5 in the
    // weighted norm. For tdist = 10 the start is 0.01 and the threshold 50, so a norm of 200
    // reduces the step to 0.0025. The weights must be set before this, and tdist must not be zero.
    double h0 = 0.001 * tdist;
    double ypnorm = ddwnrm_(&c.neq, c.yp, c.vt(), c.rpar, c.ipar);
    if (ypnorm > 0.5 / h0) h0 = 0.5 / ypnorm;
    double direction = *c.tout - *c.t;
    return std::copysign(h0, direction);
}

void infoMessage() {
    msgprint(stderr, "\n\nSome element of the info vector is 0\n\n");
}

bool infoValid(const Call& c) {
    // info(1) is left out because DASKR tests it on every call. The ranges matter later: the
    // layout and length code treats info(12) and info(16) as plain switches.
    for (int i = 2; i <= 9; ++i)
        if (!oneOf01(c.info(i))) return false;
    if (c.info(10) < 0 || c.info(10) > 3) return false;
    if (c.info(11) < 0 || c.info(11) > 2) return false;
    for (int i = 12; i <= 17; ++i)
        if (!oneOf01(c.info(i))) return false;
    return c.info(18) >= 0 && c.info(18) <= 2;
}

// Either fills in the defaults or checks the caller's values. It has to run before storageLengths,
// which reads kMaxl and kKmp from iwork to size the Krylov work.
bool krylovParametersValid(Call& c) {
    auto& iw = c.iwork;
    if (c.info(13) == 0) {
        iw(kMaxl) = std::min(5, c.neq);
        iw(kKmp) = iw(kMaxl);
        iw(kNrmax) = 5;
        c.rwork(kEpli) = 0.05;
        return true;
    }
    if (iw(kMaxl) < 1 || iw(kMaxl) > c.neq) {
        msgprint(stderr,
                 "\n\nIllegal max. number (=%d) of iteration in the Krylov subspace iteration "
                 "method.\n\n",
                 iw(kMaxl));
        msgprint(stderr, "\n\nThis value should be between 1 and %d inclusive\n\n", c.neq);
        return false;
    }
    if (iw(kKmp) < 1 || iw(kKmp) > iw(kMaxl)) {
        msgprint(stderr,
                 "\n\nIllegal number of vectors for orthogonalization (=%d) in the Krylov "
                 "subspace iteration method.\n\n",
                 iw(kKmp));
        msgprint(stderr, "\n\nThis value should be between 1 and %d inclusive\n\n", iw(kMaxl));
        return false;
    }
    if (iw(kNrmax) < 0) {
        msgprint(stderr, "\n\nIllegal maximum number of restarts for the Krylov subspace "
                         "iteration method.\n\n");
        msgprint(stderr, "\n\nThis value should be nonnegative.\n\n");
        return false;
    }
    double epli = c.rwork(kEpli);
    // Written as a negated range test so that a NaN is refused as well; both ends, 0 and 1, are
    // refused too.
    if (!(epli > 0.0 && epli < 1.0)) {
        msgprint(stderr,
                 "\n\nIllegal convergence test constant (=%g) for the Krylov subspace "
                 "iteration method.\n\n",
                 epli);
        msgprint(stderr, "\n\nThis value should be between 0 and 1 inclusive.\n\n");
        return false;
    }
    return true;
}

void initialConditionMessage() {
    msgprint(stderr, "\n\nOne of the input for info[17]=1 is illegal.\n\n");
}

// Does nothing when no initial-condition solve is asked for. Otherwise info(17) chooses between
// the defaults, which depend on the method, and the caller's own values, which must be positive
// apart from the 0 or 1 switch.
bool initialConditionControlsValid(Call& c) {
    if (c.info(11) == 0) return true;
    auto& iw = c.iwork;
    if (c.info(17) == 0) {
        iw(kMxnit) = c.info(12) > 0 ? 15 : 5;
        iw(kMxnj) = c.info(12) > 0 ? 2 : 6;
        iw(kMxnh) = 5;
        iw(kLineSearchOff) = 0;
        c.rwork(kEpinit) = 0.01;
        return true;
    }
    if (iw(kMxnit) <= 0 || iw(kMxnj) <= 0 || iw(kMxnh) <= 0 || !oneOf01(iw(kLineSearchOff)) ||
        !(c.rwork(kEpinit) > 0.0)) {
        initialConditionMessage();
        return false;
    }
    return true;
}

// The needed lengths of rwork and iwork and the positions of the matrix and
// preconditioner work; false after the message for an illegal bandwidth.
bool storageLengths(Call& c, long long& lenrw, long long& leniw) {
    // Besides returning the lengths, this stores the matrix type, the matrix length and the
    // preconditioner's real position in iwork. For a full matrix with neq = 10, maxord = 5 and the
    // optional vectors off, lenrw is 60 + 9 * 10 + 100 = 250 and leniw is 50.
    auto& iw = c.iwork;
    const long long neq = c.neq;
    const int maxord = iw(kMaxOrder);
    long long lenpd = 0;
    if (c.info(12) == 0) {
        lenrw = 60 + std::max(maxord + 4, 7) * neq;
        if (c.info(6) == 0) {
            lenpd = neq * neq;
            iw(kMatrixType) = c.info(5) == 0 ? 2 : 1;
        } else {
            const int ml = iw(kMl), mu = iw(kMu);
            if (ml < 0 || ml >= c.neq) {
                msgprint(stderr, "\n\nThe value of ml=%d should be between 0 and %d inclusive\n\n",
                         ml, c.neq);
                return false;
            }
            if (mu < 0 || mu >= c.neq) {
                msgprint(stderr, "\n\nThe value of mj=%d should be between 0 and %d inclusive\n\n",
                         mu, c.neq);
                return false;
            }
            // For ml = mu = 1 and neq = 10 the band takes (2 + 1 + 1) * 10 = 40 entries. Without a
            // supplied Jacobian the branch below adds 2 * (10 / 3) + 2 = 8 more, using integer
            // division.
            lenpd = (2LL * ml + mu + 1) * neq;
            if (c.info(5) == 0) {
                iw(kMatrixType) = 5;
                lenrw += 2 * (neq / (ml + mu + 1)) + 2;
            } else {
                iw(kMatrixType) = 4;
            }
        }
        lenrw += lenpd;
        leniw = 40 + neq;
        iw(kPreconditionerReal) = checkedLength(lenpd + 1, "DASKR");
    } else {
        const long long maxl = iw(kMaxl), kmp = iw(kKmp);
        const long long lenwp = iw(kPreconditionerRealLength);
        const long long leniwp = iw(kPreconditionerIntegerLength);
        // One more vector of length neq is needed when kmp is smaller than maxl. For neq = 10 and
        // maxl = kmp = 5 this gives 80 + 40 + 1 = 121, and the preconditioner's reals begin at
        // offset 122 of the matrix work.
        const long long krylov =
            (maxl + 3 + std::min(1LL, maxl - kmp)) * neq + (maxl + 3) * maxl + 1;
        lenpd = krylov + lenwp;
        lenrw = 60 + (maxord + 5) * neq + lenpd;
        leniw = 40 + leniwp;
        iw(kPreconditionerReal) = checkedLength(krylov + 1, "DASKR");
    }
    iw(kMatrixLength) = checkedLength(lenpd, "DASKR");
    // The optional vectors are counted here as layoutFor places them: constraints and id in iwork,
    // separate test weights in rwork, and three root vectors of nrt entries each.
    if (c.info(10) == 1 || c.info(10) == 3) leniw += neq;
    if (c.info(11) == 1 || c.info(16) == 1) leniw += neq;
    if (c.info(16) == 1) lenrw += neq;
    lenrw += 3LL * c.nrt;
    iw(kNeededLiw) = checkedLength(leniw, "DASKR");
    iw(kNeededLrw) = checkedLength(lenrw, "DASKR");
    return true;
}

// The first call's checks of the options, lengths and vectors, in the published order.
bool firstCallChecks(Call& c) {
    // The order carries dependencies: maxord and the Krylov parameters feed the length
    // computation, the lengths are compared before the constraint and id vectors are read from
    // iwork, and the layout must exist before c.id() can be used.
    auto& info = c.info;
    auto& iw = c.iwork;
    if (!infoValid(c)) {
        infoMessage();
        return false;
    }
    if (c.neq <= 0) {
        msgprint(stderr, "\n\nIllegal value of neq %d\n\n", c.neq);
        return false;
    }
    int maxord = kMaxOrderDefault;
    if (info(9) != 0) {
        maxord = iw(kMaxOrder);
        if (maxord < 1 || maxord > 5) {
            msgprint(stderr, "\n\nIllegal value of maximum order %d\n\n", maxord);
            return false;
        }
    }
    iw(kMaxOrder) = maxord;
    c.icnflg = info(10) == 1 || info(10) == 3 ? 1 : 0;
    c.nonneg = info(10) == 2 || info(10) == 3 ? 1 : 0;
    if (info(12) != 0) {
        iw(kMethod) = info(12);
        if (!krylovParametersValid(c)) return false;
    }
    if (!initialConditionControlsValid(c)) return false;
    iw(kPrintLevel) = info(18);
    long long lenrw = 0, leniw = 0;
    if (!storageLengths(c, lenrw, leniw)) return false;
    if (c.lrw < lenrw) {
        msgprint(stderr, "\n\nNot enough real storage space\n\n");
        return false;
    }
    if (c.liw < leniw) {
        msgprint(stderr, "\n\nNot enough integer storage space\n\n");
        return false;
    }
    c.l = layoutFor(info, c.neq, c.nrt, maxord);
    if (c.icnflg) {
        const int* constraints = iw.at(c.l.licns);
        for (int i = 0; i < c.neq; ++i) {
            if (constraints[i] < -2 || constraints[i] > 2) {
                msgprint(stderr, "\n\nIllegal iwork value with info[10] different from 0.\n\n");
                return false;
            }
        }
        int iret = 0;
        // iret is the one-based number of the first component that breaks its constraint. The
        // constraints follow the first 40 entries of iwork, which is why the message adds 40:
        // component 3 is reported with iwork[43].
        dcnst0_(&c.neq, c.y, constraints, &iret);
        if (iret != 0) {
            msgprint(stderr, "\n\nY[%d] and iwork[%d] are inconsistent.\n\n", iret, iret + 40);
            return false;
        }
    }
    c.index = 1;
    // The entries must be exactly 1 or -1, since setTestWeights multiplies by them. A single -1 is
    // enough to set index back to 1.
    if (info(11) == 1 || info(16) == 1) {
        c.index = 0;
        for (int i = 0; i < c.neq; ++i) {
            int v = c.id()[i];
            if (v != 1 && v != -1) {
                msgprint(stderr, "\n\nIllegal iwork value with info[11] different from 0.\n\n");
                return false;
            }
            if (v == -1) c.index = 1;
        }
    }
    if (*c.tout == *c.t) {
        msgprint(stderr, "\n\nThe values of tout and t are equal (%g)\n\n", *c.tout);
        return false;
    }
    if (c.nrt < 0) {
        msgprint(stderr, "\n\nIllegal number of constraints functions (=%d).\n\n", c.nrt);
        msgprint(stderr, "\n\nThis value should be positive.\n\n");
        return false;
    }
    if (info(7) != 0 && !(c.rwork(kHmax) > 0.0)) {
        msgprint(stderr, "\n\nThe value of hmax (%g) is -ve\n\n", c.rwork(kHmax));
        return false;
    }
    // The counters are cleared last, so a refused first call leaves them alone. Continuation calls
    // do not clear them, and DASKR works with differences from the start of each call.
    for (int position : {kSteps, kResiduals, kJacobians, kErrorTestFailures, kConvergenceFailures,
                         kNewtonIterations, kLinearIterations, kPreconditionerSolves,
                         kLinearFailures, kRootEvaluations})
        iw(position) = 0;
    *c.idid = 1;
    return true;
}

// Runs on every call, because the caller may change the tolerances between calls. With info(2) = 1
// each equation has its own pair, otherwise element 0 serves them all. An equation with both
// tolerances zero passes here if another has a positive one, but its weight is then zero and
// weightsFrom refuses it.
bool tolerancesValid(const Call& c) {
    bool nonzero = false;
    for (int i = 0; i < c.neq; ++i) {
        double r = c.info(2) == 1 ? c.rtol[i] : c.rtol[0];
        double a = c.info(2) == 1 ? c.atol[i] : c.atol[0];
        if (r > 0.0 || a > 0.0) nonzero = true;
        if (r < 0.0) {
            msgprint(stderr, "Value of some rtol component -ve\n\n");
            return false;
        }
        if (a < 0.0) {
            msgprint(stderr, "Value of some atol component -ve\n\n");
            return false;
        }
    }
    if (!nonzero) {
        msgprint(stderr, "Values of all rtol and atol components are zero\n\n");
        return false;
    }
    return true;
}

void wtMessage() {
    msgprint(stderr, "\n\nSome element of the wt array is zero\n\n");
}

void toutBehindMessage(double tout, double t) {
    msgprint(stderr, "\n\nThe value of tout=%g is less than t=%g\n\n", tout, t);
}

void tstopBehindMessage(double tstop, double t) {
    msgprint(stderr, "\n\nThe value of info[3]=1 and tstop=%g is less than t=%g\n\n", tstop, t);
}

void tstopBeforeToutMessage() {
    msgprint(stderr, "Stopping point for integration defined although integration required "
                     "further \n\n");
}

void illDefinedRootsMessage(const Call& c) {
    msgprint(stderr, "\n\nConstraint problem is ill defined!\n\n");
    msgprint(stderr, "\n\nTwo zero values were found at very close times around t=%g!\n\n",
             c.rwork(kT0));
}

// Step lets DASKR go on to the stepping loop. Return means that idid is already set and the call
// is over, while InputError means that the message is printed and DASKR still has to mark the call
// as refused.
enum class Outcome { Step, Return, InputError };

// The initial step, limited by hmax and a stopping time; Outcome::InputError after its
// message.
Outcome chooseInitialStep(Call& c, double tdist, double& h0) {
    // A step supplied by the caller must be nonzero and point from t towards tout. The products
    // with h0 in this function make each comparison valid for integration in either direction.
    if (c.info(8) != 0) {
        h0 = c.rwork(kH);
        if ((*c.tout - *c.t) * h0 < 0.0) {
            toutBehindMessage(*c.tout, *c.t);
            return Outcome::InputError;
        }
        if (h0 == 0.0) {
            msgprint(stderr, "\n\nThe value of info[7]=1 and ho=0\n\n");
            return Outcome::InputError;
        }
    } else {
        h0 = initialStep(c, tdist);
    }
    limitByHmax(c, h0);
    if (c.info(4) != 0) {
        double tstop = c.rwork(kTstop);
        if ((tstop - *c.t) * h0 < 0.0) {
            tstopBehindMessage(tstop, *c.t);
            return Outcome::InputError;
        }
        // Cuts a step that would pass the stopping time: with t = 0, h0 = 5 and tstop = 2 the
        // product is 15, so h0 becomes 2. The next test refuses a tout that lies beyond tstop.
        if ((*c.t + h0 - tstop) * h0 > 0.0) h0 = tstop - *c.t;
        if ((tstop - *c.tout) * h0 < 0.0) {
            tstopBeforeToutMessage();
            return Outcome::InputError;
        }
    }
    return Outcome::Step;
}

// Consistent initial values by the method's initial-condition solver, called twice: the
// second time with weights from the values the first found.
Outcome initialConditions(Call& c, double tdist, double& h0) {
    int nwt = 1;
    double epconi = c.rwork(kEpinit) * c.rwork(kEpcon);
    // The time scale measures the derivatives of an ODE system against the interval; when y
    // is sought from y' (cj = 0) it would make every norm vanish.
    double tscale = c.index == 0 && c.info(11) == 1 ? tdist : 0.0;
    double* wm = c.at(c.l.lwm);
    for (;;) {
        const bool krylov = c.info(12) == 1;
        // Scratch space for y and y'. The Krylov method takes it from the start of the matrix
        // work, the direct method from the third and fourth history columns, which are free
        // because the history is filled in only after this function.
        const int lyic = krylov ? c.l.lwm : c.l.lphi + 2 * c.neq;
        const int lypic = lyic + c.neq;
        const int lpwk = krylov ? lypic + c.neq : lypic;
        ddasic_(&c.tn, c.y, c.yp, &c.neq, c.info.at(11), c.id(), c.jac, c.psol, &h0, &tscale,
                c.wt(), &nwt, c.idid, c.rpar, c.ipar, c.phi(), c.at(c.l.lsavr), c.at(kDelta),
                c.at(c.l.le), c.at(lyic), c.at(lypic), c.at(lpwk), wm, c.iwork0, c.at(kRound),
                c.at(kEpli), c.at(kSqrtN), c.at(kRsqrtN), &epconi, c.at(kStptol), c.info.at(15),
                &c.icnflg, c.iwork.at(c.l.licns), krylov ? ddasik_ : ddasid_);
        // A negative idid travels back as Return; DASKR sees the sign and leaves through
        // failureExit.
        if (*c.idid < 0) return Outcome::Return;
        if (nwt == 2) break;
        nwt = 2;
        if (!weightsFrom(c, c.y)) {
            wtMessage();
            return Outcome::InputError;
        }
    }
    // The caller wanted the consistent values and no integration. The return with idid 4 still
    // passes through normalExit on a first call, which saves h for a later continuation.
    if (c.info(14) == 1) {
        *c.idid = 4;
        c.h = h0;
        if (c.info(11) == 1) c.rwork(kHold) = h0;
        return Outcome::Return;
    }
    // The second pass may have changed y, so the weights are renewed before the step is chosen
    // again. Unless the caller fixed the step, it is recomputed because y' may have changed too,
    // and then both limits are applied afresh.
    if (!weightsFrom(c, c.y)) {
        wtMessage();
        return Outcome::InputError;
    }
    h0 = c.info(8) != 0 ? c.rwork(kH) : initialStep(c, tdist);
    limitByHmax(c, h0);
    if (c.info(4) != 0) {
        double tstop = c.rwork(kTstop);
        if ((*c.t + h0 - tstop) * h0 > 0.0) h0 = tstop - *c.t;
    }
    return Outcome::Step;
}

// The first call's initialisation: weights, constants, the initial step, consistent
// initial values when asked, the history and the root check at the initial point.
Outcome firstCallStart(Call& c) {
    c.tn = *c.t;
    *c.idid = 1;
    if (!weightsFrom(c, c.y)) {
        wtMessage();
        return Outcome::InputError;
    }
    const int selector = 4;
    c.uround = d1mach_(&selector);
    c.rwork(kRound) = c.uround;
    // Four units of rounding at the larger of the two times, the least step that still moves t
    // reliably. For t = 0 and tout = 1 in double precision this is about 8.9e-16.
    c.hmin = 4.0 * c.uround * std::max(std::fabs(*c.t), std::fabs(*c.tout));
    if (c.info(11) != 0) {
        if (c.info(17) == 0) {
            c.rwork(kStptol) = std::pow(c.uround, 0.6667);
        } else if (!(c.rwork(kStptol) > 0.0)) {
            initialConditionMessage();
            return Outcome::InputError;
        }
    }
    c.rwork(kEpcon) = kConvergenceConstant;
    c.rwork(kSqrtN) = std::sqrt(static_cast<double>(c.neq));
    c.rwork(kRsqrtN) = 1.0 / c.rwork(kSqrtN);
    double tdist = std::fabs(*c.tout - *c.t);
    // The negated comparison also refuses a NaN distance. The check comes before the step is
    // chosen, so initialStep does not divide by a zero interval.
    if (!(tdist >= c.hmin)) {
        msgprint(stderr,
                 "\n\nThe value of tout=%g is too close to t=%g to start the integration\n\n",
                 *c.tout, *c.t);
        return Outcome::InputError;
    }
    double h0 = 0.0;
    // Even when initial values are to be solved for, a step is needed first, because the
    // initial-condition solver takes h0 as an argument.
    if (chooseInitialStep(c, tdist, h0) == Outcome::InputError) return Outcome::InputError;
    if (c.info(11) != 0) {
        Outcome outcome = initialConditions(c, tdist, h0);
        if (outcome != Outcome::Step) return outcome;
    }
    c.h = h0;
    c.rwork(kH) = c.h;
    double* phi = c.phi();
    // The first history column is y and the second is h * y', so the columns depend on the final
    // step. Filling them earlier would leave the second scaled by a step that initialConditions
    // may replace.
    for (int i = 0; i < c.neq; ++i) {
        phi[i] = c.y[i];
        phi[c.neq + i] = c.h * c.yp[i];
    }
    c.rwork(kT0) = *c.t;
    c.iwork(kRootFound) = 0;
    // Matches a history of order 1 with equal steps: the first entry is h and the second 2h.
    c.rwork(kPsi) = c.h;
    c.rwork(kPsi + 1) = 2.0 * c.h;
    c.iwork(kOldOrder) = 1;
    // Evaluates the root functions at the starting point, so that later checks have values to
    // compare with. It needs the history just stored.
    if (c.nrt > 0) {
        const int job = 1;
        int irt = 0;
        drchek_(&job, c.rt, &c.nrt, &c.neq, c.t, c.tout, c.y, c.yp, phi, c.at(kPsi),
                c.iwork.at(kOldOrder), c.at(c.l.lr0), c.at(c.l.lr1), c.at(c.l.lrx), c.jroot, &irt,
                &c.uround, c.info.at(3), c.rwork0, c.iwork0, c.rpar, c.ipar);
        if (irt < 0) {
            illDefinedRootsMessage(c);
            return Outcome::InputError;
        }
    }
    return Outcome::Step;
}

// Interpolates before *t and idid are changed and leaves tn where it is, so the integration may
// stay ahead of the time reported and later calls can interpolate again.
void returnAt(Call& c, double at, int idid) {
    interpolate(c, at, c.y, c.yp);
    *c.t = at;
    *c.idid = idid;
}

// The output tests of a continuation call before any step: Outcome::Return when tout (or
// tstop, or tn in intermediate-output mode) is already reached.
Outcome continuationOutput(Call& c) {
    // Multiplying by h turns each difference into a test along the direction of integration. With
    // h > 0, tn = 5 and tout = 3 the result is interpolated back to 3 and returned as idid 3
    // without a step.
    const double tout = *c.tout;
    const double h = c.h;
    if (c.info(4) == 0) {
        if (c.info(3) == 0) {
            if ((c.tn - tout) * h < 0.0) return Outcome::Step;
            returnAt(c, tout, 3);
            return Outcome::Return;
        }
        // In intermediate-output mode a tn beyond the last reported t is a result not yet
        // delivered. It is handed over as idid 1, unless tout comes first or coincides, which
        // gives idid 3.
        if ((c.tn - *c.t) * h <= 0.0) return Outcome::Step;
        if ((c.tn - tout) * h >= 0.0)
            returnAt(c, tout, 3);
        else
            returnAt(c, c.tn, 1);
        return Outcome::Return;
    }
    const double tstop = c.rwork(kTstop);
    if ((c.tn - tstop) * h > 0.0) {
        tstopBehindMessage(tstop, *c.t);
        return Outcome::InputError;
    }
    if ((tstop - tout) * h < 0.0) {
        tstopBeforeToutMessage();
        return Outcome::InputError;
    }
    if (c.info(3) == 0) {
        if ((c.tn - tout) * h >= 0.0) {
            returnAt(c, tout, 3);
            return Outcome::Return;
        }
    } else if ((c.tn - *c.t) * h > 0.0) {
        if ((c.tn - tout) * h >= 0.0)
            returnAt(c, tout, 3);
        else
            returnAt(c, c.tn, 1);
        return Outcome::Return;
    }
    // Rounding can leave tn a little short of tstop, so a gap of up to 100 rounding units counts
    // as arrival. Otherwise the next step is trimmed, if need be, to end at tstop.
    if (std::fabs(c.tn - tstop) <= 100.0 * c.uround * (std::fabs(c.tn) + std::fabs(h))) {
        returnAt(c, tstop, 2);
        return Outcome::Return;
    }
    if ((c.tn + h - tstop) * h > 0.0) {
        c.h = tstop - c.tn;
        c.rwork(kH) = c.h;
    }
    return Outcome::Step;
}

// The start of a continuation call: the root check, the hmax limit, a deferred
// discontinuity, and the output tests.
Outcome continuationStart(Call& c, double* timeBefore, double* yBefore, double* ypBefore) {
    // The Call object is new on every call, so the values saved in rwork by the last exit are
    // restored before anything uses them.
    c.uround = c.rwork(kRound);
    c.tn = c.rwork(kTn);
    c.h = c.rwork(kH);
    // Done before the output tests, so that a root found here is reported with its own time and
    // idid 5 rather than being passed over by a return at tout.
    if (c.nrt > 0) {
        const int job = 2;
        int irt = 0;
        drchek_(&job, c.rt, &c.nrt, &c.neq, &c.tn, c.tout, c.y, c.yp, c.phi(), c.at(kPsi),
                c.iwork.at(kOldOrder), c.at(c.l.lr0), c.at(c.l.lr1), c.at(c.l.lrx), c.jroot, &irt,
                &c.uround, c.info.at(3), c.rwork0, c.iwork0, c.rpar, c.ipar);
        if (irt < 0) {
            illDefinedRootsMessage(c);
            return Outcome::InputError;
        }
        if (irt == 1) {
            c.iwork(kRootFound) = 1;
            *c.idid = 5;
            *c.t = c.rwork(kT0);
            return Outcome::Return;
        }
    }
    limitByHmax(c, c.h);
    // The discontinuity was found by an earlier call but lay beyond that call's tout. Now that
    // tout reaches it, y and yp are taken from the history at tdisc, and the values before it at
    // *timeBefore. No step is taken.
    if (solver.deferred && solver.tdisc <= *c.tout) {
        interpolate(c, solver.tdisc, c.y, c.yp);
        interpolate(c, *timeBefore, yBefore, ypBefore);
        *c.t = solver.tdisc;
        *c.idid = 4;
        return Outcome::Return;
    }
    if (*c.t == *c.tout) {
        *c.idid = 3;
        return Outcome::Return;
    }
    if (!((*c.t - *c.tout) * c.h <= 0.0)) {
        toutBehindMessage(*c.tout, *c.t);
        return Outcome::InputError;
    }
    return continuationOutput(c);
}

// The output tests after a step: Outcome::Return when the call is done.
Outcome afterStepOutput(Call& c) {
    // Without a stopping time the step may run past tout, and the answer is interpolated back.
    // With one, arrival at tstop is tested first, so a tout equal to tstop returns idid 2, not 3.
    const double tout = *c.tout;
    if (c.info(4) == 0) {
        if ((c.tn - tout) * c.h >= 0.0) {
            returnAt(c, tout, 3);
            return Outcome::Return;
        }
        if (c.info(3) == 0) return Outcome::Step;
        *c.t = c.tn;
        *c.idid = 1;
        return Outcome::Return;
    }
    const double tstop = c.rwork(kTstop);
    const bool atStop =
        std::fabs(c.tn - tstop) <= 100.0 * c.uround * (std::fabs(c.tn) + std::fabs(c.h));
    if (atStop) {
        returnAt(c, tstop, 2);
        return Outcome::Return;
    }
    if ((c.tn - tout) * c.h >= 0.0) {
        returnAt(c, tout, 3);
        return Outcome::Return;
    }
    // Shortens the next step to end at tstop: tn = 9, h = 2 and tstop = 10 give h = 1. ddstp_ is
    // given this h on the next pass.
    if ((c.tn + c.h - tstop) * c.h > 0.0) c.h = tstop - c.tn;
    if (c.info(3) == 0) return Outcome::Step;
    *c.t = c.tn;
    *c.idid = 1;
    return Outcome::Return;
}

// Counters at the start of the call, for the performance check of the Krylov method.
struct CallCounters {
    int linear, newton, convergenceFailures, linearFailures, warnings;
};

// Judges the Krylov iteration by what happened since the call began and stays silent for fewer
// than 10 steps or when no Newton iteration was made. Eleven convergence failures in 12 steps give
// a rate of about 0.917 and a warning, as the limit is 0.9. It prints and counts but does not
// alter the integration.
void performanceCheck(Call& c, CallCounters& counters) {
    const int steps = c.iwork(kSteps) - c.iwork(kStepsAtCallStart);
    const int newton = c.iwork(kNewtonIterations) - counters.newton;
    if (steps < 10 || newton == 0) return;
    const float avlin = static_cast<float>(c.iwork(kLinearIterations) - counters.linear) /
                        static_cast<float>(newton);
    const float rcfn =
        static_cast<float>(c.iwork(kConvergenceFailures) - counters.convergenceFailures) /
        static_cast<float>(steps);
    const float rcfl = static_cast<float>(c.iwork(kLinearFailures) - counters.linearFailures) /
                       static_cast<float>(newton);
    const bool lavl = avlin > static_cast<float>(c.iwork(kMaxl));
    const bool lcfn = rcfn > 0.9;
    const bool lcfl = rcfl > 0.9;
    if (!(lavl || lcfn || lcfl)) return;
    counters.warnings += 1;
    // At most ten of these checks report within one call; the count starts again at zero with the
    // next call.
    if (counters.warnings > 10) return;
    auto warn = [&c](const char* format, double value) {
        msgprint(stderr, "\n\nWarning in DASKR\n\n");
        msgprint(stderr, "poor iterative algorithm performance At t=%g\n", c.tn);
        msgprint(stderr, format, value);
    };
    if (lavl) warn("Average number of line iteration = %g.\n", avlin);
    if (lcfn) warn("Nonlinear convergence failure rate = %g.\n", rcfn);
    if (lcfl) warn("Linear convergence failure rate = %g.\n", rcfl);
}

void stepAndSizeMessage(const char* text, double t, double h) {
    msgprint(stderr, text, t, h);
}

void failureMessage(int idid, double t, double h, double tout) {
    // An idid of -4 is left without any message here. For -7 the text below is skipped when
    // reportPanicRequest answers true. Codes without a case of their own, such as -1 for the step
    // limit, reach the default text.
    if (idid == -4) return;
    if (idid == -7 && kvn::reportPanicRequest(t, h)) return;
    msgprint(stderr, "\n\nError detected in DASKR\n\n");
    switch (idid) {
    case -2:
        msgprint(stderr, "Too much accuracy requested for precision of machine.\n\n");
        msgprint(stderr, "Try again with a increased tolerance.\n\n");
        return;
    case -3:
        msgprint(stderr, "At t=%g an invalid number has been generated.\n", t);
        msgprint(stderr, "This is usually the result of an invalid operation like a division "
                         "by zero.\n\n");
        return;
    case -5:
        stepAndSizeMessage("At t=%g and step size h=%g the preconditioner had repeated "
                           "failures.\n",
                           t, h);
        msgprint(stderr, "This means the equations being solved are badly conditioned.\n");
        return;
    case -6:
        stepAndSizeMessage("At t=%g and step size h=%g the error test has failed repeatedly.\n", t,
                           h);
        msgprint(stderr, "You could try a continuation run with a increased tolerance.\n\n");
        return;
    case -7:
        stepAndSizeMessage("At t=%g and step size h=%g the corrector has failed to converge "
                           "repeatedly.\n\n",
                           t, h);
        return;
    case -8:
        stepAndSizeMessage("At t=%g and step size h=%g the Jacobian matrix is repeatedly "
                           "singular\n",
                           t, h);
        kvn::reportBadlyConditioned();
        return;
    case -9:
        stepAndSizeMessage("At t=%g and step size h=%g the corrector has", t, h);
        msgprint(stderr, " failed to converge and the error test has failed repeatedly.\n\n");
        return;
    case -10:
        stepAndSizeMessage("At t=%g and step size h=%g the non linear system solver has", t, h);
        msgprint(stderr, " failed to converge because of illegal value of state variable.\n\n");
        return;
    case -11:
        stepAndSizeMessage("At t=%g and step size h=%g the non linear system solver has", t, h);
        msgprint(stderr, " failed to converge due to an unrecoverable error.\n\n");
        return;
    case -12:
        msgprint(stderr, "Failed to get initial derivative vector\n");
        msgprint(stderr, "and hence could not get started.\n\n");
        return;
    case -13:
        msgprint(stderr, "Failed to solve linear system \n");
        msgprint(stderr, "arising from preconditioning.\n\n");
        return;
    case -14:
        msgprint(stderr, "The iterative linear system solver \n");
        msgprint(stderr, "failed to converge.\n\n");
        return;
    default:
        // The text keeps its figure whatever the limit is.
        msgprint(stderr, "At t=%g 500000 steps taken without reaching %g.\n\n", t, tout);
        return;
    }
}

void normalExit(Call& c) {
    // Saves what continuationStart reads back. Without it the next call would resume from a stale
    // time and step.
    c.rwork(kTn) = c.tn;
    c.rwork(kH) = c.h;
    c.rwork(kTlast) = *c.t;
}

// Reports the time actually reached, which may differ from tout, and saves it with the step.
// info(1) = -1 makes a repeated call end the run unless the caller changes it first.
void failureExit(Call& c) {
    failureMessage(*c.idid, c.tn, c.h, *c.tout);
    c.info(1) = -1;
    *c.t = c.tn;
    c.rwork(kTn) = c.tn;
    c.rwork(kH) = c.h;
}

} // namespace

// Checks the call, starts or resumes the integration, and loops until an output test, a root, a
// discontinuity or a failure ends it. State between calls sits in rwork, iwork and the solver
// object, so the caller must pass the same arrays back unchanged for a continuation.
extern "C" void DASKR(KrylovResidual, const int* neq, double* t, double* y, double* yprime,
                      double* tout, int* info, double* rtol, double* atol, int* idid, double* rwork,
                      const int* lrw, int* iwork, const int* liw, double* rpar, int* ipar,
                      KrylovRoutine jac, KrylovRoutine psol, KrylovRootFunctions rt, const int* nrt,
                      int* jroot, double* smallestStep, double* largestStep, int* stepsPerOrder,
                      double* timeBefore, double* yBefore, double* ypBefore) {
    Call c{*neq,        *nrt,         t,    y,     yprime,  tout,
           from1(info), rtol,         atol, idid,  rwork,   from1(rwork),
           iwork,       from1(iwork), *lrw, *liw,  rpar,    ipar,
           jac,         psol,         rt,   jroot, Layout{}};
    if (c.info(1) == -1) {
        msgprint(stderr, "\n\nError detected in DASKR\n\n");
        msgprint(stderr, "The last step terminated with idid = %d\n", *idid);
        msgprint(stderr, "\nRun terminating.\n\n");
        terminaterun(1);
    }
    if (c.info(1) != 0 && c.info(1) != 1) {
        infoMessage();
        return inputError(c);
    }
    const bool first = c.info(1) == 0;
    if (first) {
        // A new integration must not inherit a discontinuity or a preconditioner from the one
        // before. Both are dropped before the checks, so this happens even when the checks then
        // refuse the call.
        solver.tdisc = kNoDiscontinuity;
        solver.deferred = false;
        kvn::forgetPreconditioner();
        if (!firstCallChecks(c)) return inputError(c);
    }
    ensureFrozenFlags(c.neq);

    // The step counter runs on across calls. Remembering its value here makes the limit of 500
    // steps apply to this call alone.
    c.iwork(kStepsAtCallStart) = c.iwork(kSteps);
    CallCounters counters{c.iwork(kLinearIterations), c.iwork(kNewtonIterations),
                          c.iwork(kConvergenceFailures), c.iwork(kLinearFailures), 0};
    if (!tolerancesValid(c)) return inputError(c);
    if (!first) {
        // The first call sets these during its checks; a continuation skips the checks and derives
        // them again from the same options and the order kept in iwork.
        c.l = layoutFor(c.info, c.neq, c.nrt, c.iwork(kMaxOrder));
        c.nonneg = c.info(10) == 2 || c.info(10) == 3 ? 1 : 0;
    }
    // The preconditioner's integers follow the id vector when one of the two options calls for it,
    // and otherwise take its place.
    c.iwork(kPreconditionerInteger) =
        c.info(11) == 0 && c.info(16) == 0 ? c.l.lid : c.l.lid + c.neq;

    Outcome outcome =
        first ? firstCallStart(c) : continuationStart(c, timeBefore, yBefore, ypBefore);
    if (outcome == Outcome::InputError) return inputError(c);
    if (outcome == Outcome::Return) {
        if (*idid < 0) return failureExit(c);
        // On a continuation idid 4 means that a deferred discontinuity has been reached. The saved
        // tn and h are left as they were, unlike on a first call, where 4 marks finished initial
        // values and the state is saved.
        if (*idid == 4 && !first) return;
        return normalExit(c);
    }

    KrylovNonlinearSolver nls = c.info(12) == 0 ? dnedd_ : dnedk_;
    double* phi = c.phi();
    for (;;) {
        if (c.iwork(kSteps) - c.iwork(kStepsAtCallStart) >= kStepLimit) {
            *idid = -1;
            return failureExit(c);
        }
        if (c.info(12) != 0) performanceCheck(c, counters);
        // The first history column serves as the current solution for the new weights. Before any
        // step has been taken the weights from firstCallStart still hold, so the work is skipped.
        if (c.iwork(kSteps) != 0 && !weightsFrom(c, phi)) {
            *idid = -3;
            return failureExit(c);
        }
        // Tests whether the tolerances ask for more than the arithmetic can give. A weighted norm
        // of 1e15 times 100 times 2.2e-16 is about 22, so the tolerances are multiplied by 22 in
        // the caller's arrays and the call returns -2. With scalar tolerances only element 0 is
        // changed.
        double r = ddwnrm_(&c.neq, phi, c.wt(), rpar, ipar) * 100.0 * c.uround;
        if (r > 1.0) {
            const int count = c.info(2) == 1 ? c.neq : 1;
            for (int i = 0; i < count; ++i) {
                rtol[i] *= r;
                atol[i] *= r;
            }
            *idid = -2;
            return failureExit(c);
        }
        c.hmin = 4.0 * c.uround * std::max(std::fabs(c.tn), std::fabs(*tout));
        limitByHmax(c, c.h);
        // Takes one step and updates the time, step size, order and history in place through these
        // pointers. The arguments after nls carry the discontinuity data, the step statistics and
        // the frozen flags.
        ddstp_(&c.tn, y, yprime, neq, jac, psol, &c.h, c.wt(), c.vt(), c.info.at(1), idid, rpar,
               ipar, phi, c.at(c.l.lsavr), c.at(kDelta), c.at(c.l.le), c.at(c.l.lwm), iwork,
               c.at(kAlpha), c.at(kBeta), c.at(kGamma), c.at(kPsi), c.at(kSigma), c.at(kCj),
               c.at(kCjold), c.at(kHold), c.at(kS), &c.hmin, c.at(kRound), c.at(kEpli),
               c.at(kSqrtN), c.at(kRsqrtN), c.at(kEpcon), c.iwork.at(kPhase), c.iwork.at(kJcalc),
               c.info.at(15), c.iwork.at(kOrder), c.iwork.at(kOldOrder), c.iwork.at(kConstantSteps),
               &c.nonneg, c.info.at(12), nls, &solver.tdisc, smallestStep, largestStep,
               stepsPerOrder, tout, timeBefore, yBefore, ypBefore, solver.frozen.data());
        if (*idid < 0) return failureExit(c);
        if (*idid == 4) {
            // The flags go back to their starting value of 1 before the discontinuity is either
            // returned or deferred.
            std::fill(solver.frozen.begin(), solver.frozen.end(), 1);
            // A discontinuity within reach ends the call at once with idid 4 and bypasses
            // normalExit, so tn and h in rwork are not updated. One beyond tout is remembered, and
            // idid becomes 1 so that the pass continues as after an ordinary step.
            if (solver.tdisc <= *tout) {
                c.tn = solver.tdisc;
                *t = solver.tdisc;
                return;
            }
            solver.deferred = true;
            *idid = 1;
        }
        // Roots are looked for before the output tests, so a root reported in the last step takes
        // precedence over reaching tout or tstop. The root's time is read from rwork(kT0).
        if (c.nrt > 0) {
            const int job = 3;
            int irt = 0;
            drchek_(&job, rt, nrt, neq, &c.tn, tout, y, yprime, phi, c.at(kPsi),
                    c.iwork.at(kOldOrder), c.at(c.l.lr0), c.at(c.l.lr1), c.at(c.l.lrx), jroot, &irt,
                    &c.uround, c.info.at(3), rwork, iwork, rpar, ipar);
            if (irt == 1) {
                c.iwork(kRootFound) = 1;
                *idid = 5;
                *t = c.rwork(kT0);
                return normalExit(c);
            }
        }
        if (afterStepOutput(c) == Outcome::Return) return normalExit(c);
    }
}

// Chooses the Krylov method with caller-set parameters, a step limit and separate test weights,
// then computes the array lengths to allocate. With info(13) = 1 the Krylov entries of iwork and
// rwork must be filled in before the first call, which setkrylovwork does.
extern "C" void initkrylovoptions(int* ipar0, double* rpar0, int* info0, int* iwork0,
                                  double* rwork0, int* lrw, int* liw, int neq) {
    auto ipar = from1(ipar0);
    auto rpar = from1(rpar0);
    auto info = from1(info0);
    auto iwork = from1(iwork0);
    auto rwork = from1(rwork0);
    for (int i = 1; i <= 20; ++i) info(i) = 0;
    info(7) = 1;
    info(12) = 1;
    info(13) = 1;
    info(15) = 1;
    info(16) = 1;
    info(18) = 1;
    ipar(1) = neq - 1;
    ipar(2) = neq - 1;
    ipar(3) = neq;
    ipar(4) = neq;
    // This entry and the two for reordering and row scaling use the same constants as
    // preconditionerLengths. Changing an option here alone would make the computed sizes disagree
    // with it.
    ipar(5) = kIlutp;
    ipar(6) = neq - 1;
    ipar(7) = kReorder;
    ipar(8) = kRowScaling;
    ipar(9) = 1;
    ipar(10) = 0;
    ipar(11) = 1;
    rpar(1) = 0.005;
    rpar(2) = 0.05;
    const PreconditionerLengths p = preconditionerLengths(neq);
    iwork(kPreconditionerRealLength) = checkedLength(p.real, "initkrylovoptions");
    iwork(kPreconditionerIntegerLength) = checkedLength(p.integer, "initkrylovoptions");
    rwork(kHmax) = kNoMaximumStep;
    rwork(kH) = 0.001;
    // Repeats the sum of storageLengths for maxl = kmp = neq, with one extra vector in each array
    // for the test weights and the id flags. For neq = 10 this gives lrw = 60 + 100 + 130 + 130 +
    // 1 + 320 + 10 = 751 and liw = 40 + 571 + 10 = 621.
    const long long n = neq, maxl = neq, kmp = neq;
    const long long real = 60 + (kMaxOrderDefault + 5) * n +
                           (maxl + 3 + std::min(1LL, maxl - kmp)) * n + (maxl + 3) * maxl + 1 +
                           p.real + n;
    *lrw = checkedLength(real, "initkrylovoptions");
    *liw = checkedLength(40 + p.integer + n, "initkrylovoptions");
}

extern "C" void setkrylovwork(int* iwork0, double* rwork0, const int* info0, const int* algebraic,
                              int neq, int nexplicit) {
    auto iwork = from1(iwork0);
    auto rwork = from1(rwork0);
    auto info = from1(info0);
    // The same rule as in layoutFor: a constraint vector, when present, comes first and moves the
    // id flags up by neq.
    const int lid = info(10) == 1 || info(10) == 3 ? kVectors + neq : kVectors;
    // The first nexplicit equations are marked 1 whatever algebraic says. With neq = 4, nexplicit
    // = 2 and algebraic = {1, 0, 1, 0} the flags are 1, 1, -1, 1.
    for (int i = 0; i < neq; ++i) iwork(lid + i) = i >= nexplicit && algebraic[i] != 0 ? -1 : 1;
    const PreconditionerLengths p = preconditionerLengths(neq);
    iwork(kMaxOrder) = kMaxOrderDefault;
    // neq is the largest value krylovParametersValid accepts for both entries, and it is also what
    // initkrylovoptions assumed when it sized the arrays.
    iwork(kMaxl) = neq;
    iwork(kKmp) = neq;
    iwork(kNrmax) = 5;
    iwork(kPreconditionerRealLength) = checkedLength(p.real, "setkrylovwork");
    iwork(kPreconditionerIntegerLength) = checkedLength(p.integer, "setkrylovwork");
    rwork(kHmax) = kNoMaximumStep;
    rwork(kEpli) = 0.05;
    // Needed only when the caller takes charge of the initial-condition controls; with info(17) =
    // 0 the first call fills in its own defaults where they are used.
    if (info(17) > 0) {
        iwork(kMxnit) = 10;
        iwork(kMxnj) = 6;
        iwork(kMxnh) = 5;
        iwork(kLineSearchOff) = 0;
        rwork(kStptol) = std::pow(dmacheps(), 2.0 / 3.0);
        rwork(kEpinit) = 0.01;
    }
}

extern "C" void EvalRes(double* t, double* y, double* yprime, double*, double* delta, int* ires,
                        double*, int* ipar) {
    // The evaluation flag is the twentieth entry of ipar, passed by address so that the residual
    // can read and change it.
    kvnDaeResidual(*t, y, yprime, delta, &ipar[19]);
    *ires = 0;
}

extern "C" void EvalResCol(double* t, double* y, double* yprime, double*, double* delta, int* ires,
                           double*, int*) {
    // Each difference quotient starts from an ordinary evaluation, whatever an earlier one
    // answered.
    int flag = KVN_EVAL_NORMAL;
    kvnDaeResidual(*t, y, yprime, delta, &flag);
    *ires = 0;
}

// A weighted root mean square. Dividing by the largest term first keeps the squares from
// overflowing: terms 3 and 4 give 4 * sqrt((0.5625 + 1) / 2), about 3.54. A zero vector returns
// before the division.
extern "C" double ddwnrm_(const int* neq, const double* v, const double* rwt, const double*,
                          const int*) {
    double largest = 0.0;
    for (int i = 0; i < *neq; ++i) {
        double size = std::fabs(v[i] * rwt[i]);
        if (size > largest) largest = size;
    }
    if (largest <= 0.0) return largest;
    double sum = 0.0;
    for (int i = 0; i < *neq; ++i) {
        double r = v[i] * rwt[i] / largest;
        sum += r * r;
    }
    return largest * std::sqrt(sum / *neq);
}

// Weights of relative plus absolute tolerance, not yet inverted: rtol = 1e-3, atol = 1e-6 and y =
// -2 give 0.002001. Where y is zero, atol alone keeps the weight positive.
extern "C" void ddawts_(const int* neq, const int* iwt, const double* rtol, const double* atol,
                        const double* y, double* wt, const double*, const int*) {
    for (int i = 0; i < *neq; ++i) {
        double r = *iwt == 1 ? rtol[i] : rtol[0];
        double a = *iwt == 1 ? atol[i] : atol[0];
        wt[i] = r * std::fabs(y[i]) + a;
    }
}

// Checks all weights before changing the first, so a failure leaves the vector uninverted. The
// negated test catches NaN as well as zero and negative values, and ier gives the one-based
// position.
extern "C" void dinvwt_(const int* neq, double* wt, int* ier) {
    for (int i = 0; i < *neq; ++i) {
        if (!(wt[i] > 0.0)) {
            *ier = i + 1;
            return;
        }
    }
    for (int i = 0; i < *neq; ++i) wt[i] = 1.0 / wt[i];
    *ier = 0;
}

// The codes 2, 1, -1 and -2 demand y > 0, y >= 0, y <= 0 and y < 0; a code of 0 leaves the
// component free. The search stops at the first violation, and iret stays 0 when there is none.
extern "C" void dcnst0_(const int* neq, const double* y, const int* icnstr, int* iret) {
    *iret = 0;
    for (int i = 0; i < *neq; ++i) {
        const bool violated = (icnstr[i] == 2 && y[i] <= 0.0) || (icnstr[i] == 1 && y[i] < 0.0) ||
                              (icnstr[i] == -1 && y[i] > 0.0) || (icnstr[i] == -2 && y[i] >= 0.0);
        if (violated) {
            *iret = i + 1;
            return;
        }
    }
}
