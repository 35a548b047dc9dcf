// The LSODA integrator against SUNDIALS CVODE (BDF, dense direct solver, difference-quotient
// Jacobian) on the same problems with the same scalar tolerances, in one process: steps,
// derivative evaluations (the check evaluation after each step apart, which CVODE does not
// make), Jacobian evaluations, method switches, error and the median time of repeated solves.
#include "compare.h"
#include "kvnutils.h"

#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Problem {
    const char* name;
    int n;
    std::vector<double> y0;
    std::vector<double> outputs;
    // Used as both the relative and the absolute tolerance of each state.
    double tolerance;
    std::function<void(double, const double*, double*)> f;
    // Rewrites only the derivatives that depend on state c; none for small problems.
    std::function<void(double, const double*, double*, int)> column;
    std::vector<double> reference; // the states at the last output
};

struct Figures {
    long steps = 0, evaluations = 0, checks = 0, columns = 0, jacobians = 0, switches = 0;
    double error = 0.0, seconds = 0.0;
    bool ok = true;
};

// ownEquations and ownColumn take no user pointer and find the problem here; runOwnOnce sets it
// before it starts the integrator.
const Problem* current = nullptr;
long evaluationCount = 0, checkCount = 0, columnCount = 0;

void ownEquations(double* dy, double* y, double t, int* flag) {
    ++(*flag == KVN_EVAL_CHECK ? checkCount : evaluationCount);
    current->f(t, y, dy);
}

void ownColumn(double* dy, double* y, double t, int c) {
    ++columnCount;
    current->column(t, y, dy, c);
}

// Largest absolute error over the states. p.reference must hold n values, so a solve without a
// reference has to skip this.
double worstError(const Problem& p, const std::vector<double>& y) {
    double worst = 0.0;
    for (int i = 0; i < p.n; ++i) worst = std::max(worst, std::fabs(y[i] - p.reference[i]));
    return worst;
}

// The run parameters of a solve of p: the end of a run resets them.
void setRunParameters(const Problem& p) {
    setruntype(KVN_RUN_DYNAMIC);
    setrunparams(0, p.tolerance, 0, 0, 0, 0, 8, 2, p.outputs[0], 0.0, p.outputs.back(), 1e30);
}

Figures runOwnOnce(const Problem& p) {
    setRunParameters(p);
    current = &p;
    evaluationCount = checkCount = columnCount = 0;
    kvnBindExplicitModel(ownEquations, p.column ? ownColumn : nullptr);
    const int n = p.n;
    // Each state has 13 history columns, enough for Adams order 12, and one more element follows:
    // 27 in all for the Van der Pol pair, 1301 for 100 states.
    std::vector<double> y = p.y0, yh(13 * static_cast<size_t>(n) + 1), scratch(n), acor(n), ewt(n),
                        savf(n), rtol(n, p.tolerance), atol(n, p.tolerance);
    std::vector<int> hold(n, 1);
    int adams[12] = {}, bdf[5] = {};
    int itol = 2, istate = 1, steps = 0, event = 1, outdiscon = 0, methodrequest = 0, spare = 0;
    int stopflag = 0;
    double t = 0.0, tfinal = p.outputs.back(), tinc = p.outputs[0], hmax = 1e30, tstop = 0.0;
    double smallest = 1e30, largest = -1e30;
    SparseMatrix* matrix = GetSparseMatrixPtr(n, n, n > 50 ? 1 : 0);
    // The counter is not assumed to start from zero, so the Jacobians of this solve are the
    // difference: 40 before and 52 after would give 12.
    const int jacobiansBefore = getjacobiancount();
    Figures f;
    auto start = Clock::now();
    for (double out : p.outputs) {
        // lsoda gets the output time by pointer, so it works on a copy and p.outputs stays intact.
        // istate, t and yh are not reset here, which makes the outputs stages of one integration.
        double tout = out;
        event = 1;
        lsoda(matrix, &n, y.data(), &t, &tout, &tfinal, &tfinal, &itol, rtol.data(), atol.data(),
              &istate, yh.data(), scratch.data(), acor.data(), ewt.data(), savf.data(), adams, bdf,
              &steps, &smallest, &largest, &event, &tinc, &outdiscon, &hmax, &methodrequest,
              hold.data(), &spare, 0, &stopflag, &tstop);
        if (istate < 0) {
            f.ok = false;
            break;
        }
    }
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    FreeSparseMatrix(matrix);
    f.steps = steps;
    f.evaluations = evaluationCount;
    f.checks = checkCount;
    f.columns = columnCount;
    f.jacobians = getjacobiancount() - jacobiansBefore;
    // The method switches are read from the integrator's own step state, before runatend ends the
    // run.
    f.switches = kvn::lsoda::stepState().switches;
    f.error = worstError(p, y);
    runatend(0);
    return f;
}

int cvodeRhs(sunrealtype t, N_Vector y, N_Vector dy, void* data) {
    auto* p = static_cast<const Problem*>(data);
    p->f(t, N_VGetArrayPointer(y), N_VGetArrayPointer(dy));
    return 0;
}

// The tolerance is a parameter of its own so that main can make a tight reference solve of the
// same problem. last, if not null, receives the final states.
Figures runCvodeOnce(const Problem& p, double tolerance, std::vector<double>* last) {
    SUNContext context;
    SUNContext_Create(nullptr, &context);
    N_Vector y = N_VNew_Serial(p.n, context);
    for (int i = 0; i < p.n; ++i) NV_Ith_S(y, i) = p.y0[i];
    void* mem = CVodeCreate(CV_BDF, context);
    CVodeInit(mem, cvodeRhs, 0.0, y);
    CVodeSStolerances(mem, tolerance, tolerance);
    CVodeSetUserData(mem, const_cast<Problem*>(&p));
    // CVODE's default limit of 500 steps per call could end the reference solve at 1e-12 early
    // with an error.
    CVodeSetMaxNumSteps(mem, 50000000);
    SUNMatrix a = SUNDenseMatrix(p.n, p.n, context);
    SUNLinearSolver ls = SUNLinSol_Dense(y, a, context);
    // With no Jacobian function set, CVODE builds the dense matrix by differences, one derivative
    // evaluation per state: 100 for each Jacobian of the linear system. It counts these apart, in
    // nfeLS.
    CVodeSetLinearSolver(mem, ls, a);
    Figures f;
    auto start = Clock::now();
    double t = 0.0;
    for (double tout : p.outputs) {
        if (CVode(mem, tout, y, &t, CV_NORMAL) < 0) {
            f.ok = false;
            break;
        }
    }
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    long nst = 0, nfe = 0, nfeLS = 0, nje = 0;
    CVodeGetNumSteps(mem, &nst);
    CVodeGetNumRhsEvals(mem, &nfe);
    CVodeGetNumLinRhsEvals(mem, &nfeLS);
    CVodeGetNumJacEvals(mem, &nje);
    f.steps = nst;
    f.evaluations = nfe + nfeLS;
    f.jacobians = nje;
    std::vector<double> values(p.n);
    for (int i = 0; i < p.n; ++i) values[i] = NV_Ith_S(y, i);
    // In main's reference solve last points to p.reference itself, so the error below compares the
    // values with themselves and is zero.
    if (last) *last = values;
    if (!p.reference.empty()) f.error = worstError(p, values);
    // The context is freed last, because the other objects were created in it.
    CVodeFree(&mem);
    SUNLinSolFree(ls);
    SUNMatDestroy(a);
    N_VDestroy(y);
    SUNContext_Free(&context);
    return f;
}

Problem vanDerPol() {
    Problem p;
    p.name = "Van der Pol, mu = 1000, on [0, 3000]";
    p.n = 2;
    p.y0 = {2.0, 0.0};
    // The slow way from 2 down to 1 takes about 1000 * (1.5 - ln 2) = 807 time units, so the
    // interval holds three fast jumps between long stiff stretches.
    for (int k = 1; k <= 30; ++k) p.outputs.push_back(100.0 * k);
    p.tolerance = 1e-6;
    p.f = [](double, const double* y, double* dy) {
        dy[0] = y[1];
        dy[1] = 1000.0 * (1.0 - y[0] * y[0]) * y[1] - y[0];
    };
    return p;
}

// 50 uncoupled copies of the stiff pair y1' = 998 y1 + 1998 y2, y2' = -999 y1 - 1999 y2,
// pair k scaled by s_k from 0.1 to 10: eigenvalues from -0.1 to -1e4, and from (1, 0) the
// exact solution y1 = 2 e^(-s t) - e^(-1000 s t), y2 = -e^(-s t) + e^(-1000 s t).
Problem stiffLinear() {
    Problem p;
    p.name = "stiff linear system, 100 states, on [0, 10]";
    p.n = 100;
    static std::vector<double> scale(50);
    for (int k = 0; k < 50; ++k) scale[k] = std::pow(10.0, -1.0 + 2.0 * k / 49.0);
    p.y0.assign(100, 0.0);
    for (int k = 0; k < 50; ++k) p.y0[2 * k] = 1.0;
    for (int k = 1; k <= 10; ++k) p.outputs.push_back(1.0 * k);
    p.tolerance = 1e-6;
    auto pair = [](double s, const double* y, double* dy) {
        // The unscaled matrix has trace -1001 and determinant 1000, hence the eigenvalues -1 and
        // -1000, which s multiplies.
        dy[0] = s * (998.0 * y[0] + 1998.0 * y[1]);
        dy[1] = s * (-999.0 * y[0] - 1999.0 * y[1]);
    };
    p.f = [pair](double, const double* y, double* dy) {
        for (int k = 0; k < 50; ++k) pair(scale[k], y + 2 * k, dy + 2 * k);
    };
    p.column = [pair](double, const double* y, double* dy, int c) {
        // Both states of a pair enter both of its derivatives, so a column rewrites the whole
        // pair: c = 7 gives k = 3 and writes dy[6] and dy[7].
        int k = c / 2;
        pair(scale[k], y + 2 * k, dy + 2 * k);
    };
    p.reference.resize(100);
    for (int k = 0; k < 50; ++k) {
        // 10 is the last output time. The fast exponent is at most about -1000 and underflows to
        // zero, so the first pair ends at 2 e^-1, about 0.736, and -0.368.
        double slow = std::exp(-scale[k] * 10.0), fast = std::exp(-1000.0 * scale[k] * 10.0);
        p.reference[2 * k] = 2.0 * slow - fast;
        p.reference[2 * k + 1] = -slow + fast;
    }
    return p;
}

void report(const Problem& p) {
    Figures own = kvnbench::medianOfRepeats<Figures>("LSODA", [&] { return runOwnOnce(p); });
    Figures cv = kvnbench::medianOfRepeats<Figures>(
        "CVODE", [&] { return runCvodeOnce(p, p.tolerance, nullptr); });
    std::printf("\n%s (rtol = atol = %g; median of %d solves)\n", p.name, p.tolerance,
                kvnbench::kRepeats);
    std::printf("  %-6s %8s %12s %8s %10s %10s %9s %12s %10s\n", "solver", "steps", "derivatives",
                "checks", "columns", "Jacobians", "switches", "error", "seconds");
    std::printf("  %-6s %8ld %12ld %8ld %10ld %10ld %9ld %12.3e %10.5f%s\n", "LSODA", own.steps,
                own.evaluations, own.checks, own.columns, own.jacobians, own.switches, own.error,
                own.seconds, own.ok ? "" : "  FAILED");
    std::printf("  %-6s %8ld %12ld %8s %10s %10ld %9s %12.3e %10.5f%s\n", "CVODE", cv.steps,
                cv.evaluations, "-", "-", cv.jacobians, "-", cv.error, cv.seconds,
                cv.ok ? "" : "  FAILED");
    // The second ratio divides each time by its step count, which separates the cost of a step
    // from the number of steps.
    std::printf("  time ratio LSODA/CVODE %.2f, per step %.2f\n", own.seconds / cv.seconds,
                (own.seconds / own.steps) / (cv.seconds / cv.steps));
}

} // namespace

int main() {
    Problem vdp = vanDerPol();
    // Fills vdp.reference before the report measures errors against it; stiffLinear brings its
    // exact solution with it.
    kvnbench::requireReference(runCvodeOnce(vdp, 1e-12, &vdp.reference).ok, vdp.name);
    report(vdp);
    report(stiffLinear());
    return 0;
}
