// The DASSL-type integrator against SUNDIALS IDA on the same problems with the same scalar
// tolerances, in one process: steps, residual evaluations (the check evaluation after each
// step apart, which IDA does not make), Jacobian evaluations, error against the reference and
// the median time of repeated solves. A large sparse problem also runs on the iterative
// solver and on IDA's preconditioned GMRES.
#include "compare.h"
#include "engine/DASSL.h"
#include "kvnutils.h"

#include <ida/ida.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_band.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunlinsol/sunlinsol_spgmr.h>
#include <sunmatrix/sunmatrix_band.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A DAE F(t, y, y') = 0 with optional per-column evaluation and banded structure.
struct Problem {
    const char* name;
    int neq;
    std::vector<double> y0, yp0;
    std::vector<int> algebraic;
    std::vector<double> outputs;
    double rtol, atol;
    int bandwidth; // < 0: dense
    std::function<void(double, const double*, const double*, double*)> residual;
    std::function<void(double, const double*, const double*, double*, int)> column;
    std::function<double(const std::vector<double>&)> error; // at the last output
};

struct Figures {
    long steps = 0, residuals = 0, checks = 0, columns = 0, jacobians = 0;
    long newton = 0, linear = 0; // nonlinear and linear iterations of the Krylov solvers
    double error = 0.0, seconds = 0.0;
    bool ok = true;
};

// The integrator's callbacks take no user pointer, so the problem reaches them through this
// global. Each own solve sets it and zeroes the counters; the Problem must outlive the solve.
const Problem* current = nullptr;
long residualCalls = 0, checkCalls = 0, columnCalls = 0;

void ownResidual(double t, double* y, double* yp, double* delta, int* flag) {
    ++(*flag == KVN_EVAL_CHECK ? checkCalls : residualCalls);
    current->residual(t, y, yp, delta);
}

// The run parameters of a solve of p, set again for every solve.
void setRunParameters(const Problem& p) {
    setrunparams(0, p.rtol, 0, 0, 0, 0, 8, 0, p.outputs[0], 0.0, p.outputs.back(), 1e30);
}

void ownColumn(double t, double* y, double* yp, double* delta, int column) {
    ++columnCalls;
    current->column(t, y, yp, delta, column);
}

// Works on copies of the initial values, so that each repetition starts from the same state. t, y,
// yp and the work arrays carry over between outputs, which makes the loop one continuous
// integration.
Figures runOwnOnce(const Problem& p) {
    setRunParameters(p);
    current = &p;
    residualCalls = checkCalls = columnCalls = 0;
    kvnBindDaeModel(ownResidual, p.column ? ownColumn : nullptr);
    int neq = p.neq;
    std::vector<double> y = p.y0, yp = p.yp0;
    std::vector<double> yBefore(neq), ypBefore(neq);
    std::vector<int> algebraic = p.algebraic;
    // Room for a fifth-order BDF history and a dense iteration matrix: 40 + 9 * 3 + 3 * 3 = 76
    // doubles for Robertson, 1009040 for 1000 states.
    int lrw = 40 + 9 * neq + neq * neq, liw = 21 + neq;
    std::vector<double> rwork(lrw);
    std::vector<int> iwork(liw);
    int info[20] = {};
    double rtol = p.rtol, atol = p.atol, t = 0.0, stop = 0.0;
    double minStep = 1e30, maxStep = -1e30;
    int bdf[5] = {}, idid = 0;
    SparseMatrix* matrix = GetSparseMatrixPtr(neq, neq, neq > 50 ? 1 : 0);
    Figures f;
    auto start = Clock::now();
    for (double tout : p.outputs) {
        do {
            ddassl(matrix, &neq, &t, y.data(), yp.data(), &tout, info, &rtol, &atol, &idid,
                   rwork.data(), &lrw, iwork.data(), &liw, &minStep, &maxStep, bdf,
                   algebraic.data(), &stop, yBefore.data(), ypBefore.data());
            // Zero marks the first call of a problem, 1 a continuation. An idid of -1 reports a
            // used-up step allowance and no failure, so the same tout is tried again from where
            // the integration stopped.
            info[0] = 1;
        } while (idid == -1);
        if (idid < 0) {
            f.ok = false;
            break;
        }
    }
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    FreeSparseMatrix(matrix);
    f.steps = iwork[10];
    f.residuals = residualCalls;
    f.checks = checkCalls;
    f.columns = columnCalls;
    f.jacobians = iwork[12];
    f.error = p.error(y);
    runatend(0);
    return f;
}

int idaResidual(sunrealtype t, N_Vector y, N_Vector yp, N_Vector r, void* data) {
    auto* p = static_cast<const Problem*>(data);
    p->residual(t, N_VGetArrayPointer(y), N_VGetArrayPointer(yp), N_VGetArrayPointer(r));
    return 0;
}

// IDA's preconditioner for the heat equation by lines: its exact iteration matrix, which
// is tridiagonal (1/dx^2 beside a diagonal of -2/dx^2 - cj), solved by elimination.
struct HeatPreconditioner {
    int n = 0;
    double dx = 1.0;
    double cj = 0.0;
    std::vector<double> upper;
};
HeatPreconditioner heatPreconditioner;

// Stores cj, the factor of dF/dy' in the iteration matrix dF/dy + cj dF/dy', which depends on step
// size and order. The elimination itself is done anew in each heatSolve.
int heatSetup(sunrealtype, N_Vector, N_Vector, N_Vector, sunrealtype cj, void*) {
    heatPreconditioner.cj = cj;
    return 0;
}

int heatSolve(sunrealtype, N_Vector, N_Vector, N_Vector, N_Vector rv, N_Vector zv, sunrealtype,
              sunrealtype, void*) {
    HeatPreconditioner& h = heatPreconditioner;
    // With cj positive the diagonal is larger in size than its two neighbours together, so the
    // pivots stay away from zero and no row exchange is needed.
    const double off = 1.0 / (h.dx * h.dx), diagonal = -2.0 * off - h.cj;
    const double* r = N_VGetArrayPointer(rv);
    double* z = N_VGetArrayPointer(zv);
    h.upper.resize(h.n);
    double pivot = diagonal;
    z[0] = r[0] / pivot;
    // Forward elimination. With n = 2, off = 9 and cj = 2 the diagonal is -20; for r = (-11, -11),
    // z[0] is 0.55, upper[0] is -0.45, the second pivot is -20 + 4.05 = -15.95 and z[1] is (-11 -
    // 4.95) / -15.95 = 1.
    for (int i = 1; i < h.n; ++i) {
        h.upper[i - 1] = off / pivot;
        pivot = diagonal - off * h.upper[i - 1];
        z[i] = (r[i] - off * z[i - 1]) / pivot;
    }
    // Back substitution from the last row but one, as z[n - 1] is already final. In the example
    // z[0] becomes 0.55 + 0.45 * 1 = 1, which satisfies -20 + 9 = -11.
    for (int i = h.n - 2; i >= 0; --i) z[i] -= h.upper[i] * z[i + 1];
    return 0;
}

// IDA on the problem with the linear solver that krylov chooses: IDA's preconditioned
// GMRES with the heat equation's preconditioner, or a banded or dense direct solver.
Figures runIdaOnce(const Problem& p, bool krylov) {
    SUNContext context;
    SUNContext_Create(nullptr, &context);
    N_Vector y = N_VNew_Serial(p.neq, context), yp = N_VNew_Serial(p.neq, context);
    N_Vector id = N_VNew_Serial(p.neq, context);
    // IDA marks differential components with 1 and algebraic ones with 0, the reverse of
    // p.algebraic. The vectors are copies, so p stays fit for the next repetition.
    for (int i = 0; i < p.neq; ++i) {
        NV_Ith_S(y, i) = p.y0[i];
        NV_Ith_S(yp, i) = p.yp0[i];
        NV_Ith_S(id, i) = p.algebraic[i] ? 0.0 : 1.0;
    }
    void* mem = IDACreate(context);
    IDAInit(mem, idaResidual, 0.0, y, yp);
    IDASStolerances(mem, p.rtol, p.atol);
    IDASetUserData(mem, const_cast<Problem*>(&p));
    IDASetId(mem, id);
    IDASetSuppressAlg(mem, SUNTRUE); // as the DASSL side leaves algebraic parts out
    // IDA's default limit of 500 steps per call could end a long interval with an error, where the
    // loop of the own solver simply calls again.
    IDASetMaxNumSteps(mem, 5000000);
    SUNMatrix a = nullptr;
    SUNLinearSolver ls = nullptr;
    if (krylov) {
        // No matrix is formed: SPGMR multiplies by the Jacobian through differences of residuals.
        // IDA accepts preconditioning on the left alone, and 5 limits the Krylov subspace.
        ls = SUNLinSol_SPGMR(y, SUN_PREC_LEFT, 5, context);
        IDASetLinearSolver(mem, ls, nullptr);
        IDASetPreconditioner(mem, heatSetup, heatSolve);
    } else {
        // Without a Jacobian function IDA builds the matrix by differences. A band with one
        // diagonal on each side needs 3 residual evaluations per Jacobian whatever the size, a
        // dense matrix one per equation.
        a = p.bandwidth >= 0 ? SUNBandMatrix(p.neq, p.bandwidth, p.bandwidth, context)
                             : SUNDenseMatrix(p.neq, p.neq, context);
        ls = p.bandwidth >= 0 ? SUNLinSol_Band(y, a, context) : SUNLinSol_Dense(y, a, context);
        IDASetLinearSolver(mem, ls, a);
    }
    Figures f;
    auto start = Clock::now();
    double t = 0.0;
    for (double tout : p.outputs) {
        if (IDASolve(mem, tout, &t, y, yp, IDA_NORMAL) < 0) {
            f.ok = false;
            break;
        }
    }
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    long nre = 0, nreLS = 0, nje = 0, nst = 0, nni = 0, nli = 0;
    IDAGetNumSteps(mem, &nst);
    IDAGetNumResEvals(mem, &nre);
    IDAGetNumLinResEvals(mem, &nreLS);
    // The iterative case has no Jacobian matrix, so its Jacobians figure is the number of
    // preconditioner setups.
    if (krylov)
        IDAGetNumPrecEvals(mem, &nje);
    else
        IDAGetNumJacEvals(mem, &nje);
    IDAGetNumNonlinSolvIters(mem, &nni);
    IDAGetNumLinIters(mem, &nli);
    f.steps = nst;
    f.residuals = nre + nreLS;
    f.jacobians = nje;
    if (krylov) {
        f.newton = nni;
        f.linear = nli;
    }
    std::vector<double> last(p.neq);
    for (int i = 0; i < p.neq; ++i) last[i] = NV_Ith_S(y, i);
    f.error = p.error(last);
    // IDAFree does not release the linear solver, the matrix or the vectors, so they are freed one
    // by one. The context goes last, because the other objects were created in it.
    IDAFree(&mem);
    SUNLinSolFree(ls);
    if (a) SUNMatDestroy(a);
    N_VDestroy(y);
    N_VDestroy(yp);
    N_VDestroy(id);
    SUNContext_Free(&context);
    return f;
}

// The iterative solver with the options the integration driver gives it.
Figures runKrylovOnce(const Problem& p) {
    setRunParameters(p);
    current = &p;
    residualCalls = checkCalls = columnCalls = 0;
    kvnBindDaeModel(ownResidual, nullptr);
    int neq = p.neq;
    std::vector<double> y = p.y0, yp = p.yp0;
    std::vector<double> yBefore(neq), ypBefore(neq);
    int info[20] = {}, ipar[30] = {}, lrw = 0, liw = 0;
    double rpar[4] = {};
    std::vector<double> rwork(40);
    std::vector<int> iwork(40);
    // The first 40 entries take the options, and the call puts the needed lengths into lrw and
    // liw. Resizing keeps what was written but may move the arrays, so setkrylovwork gets its
    // pointers afterwards.
    initkrylovoptions(ipar, rpar, info, iwork.data(), rwork.data(), &lrw, &liw, neq);
    rwork.resize(lrw);
    iwork.resize(liw);
    setkrylovwork(iwork.data(), rwork.data(), info, p.algebraic.data(), neq, 0);
    double rtol = p.rtol, atol = p.atol, t = 0.0, before = 0.0;
    double minStep = 1e30, maxStep = -1e30;
    int orders[5] = {}, idid = 0, nrt = 0, jroot = 0;
    Figures f;
    auto start = Clock::now();
    for (double tout : p.outputs) {
        do {
            // The matrix is null because the Krylov iteration solves the linear systems, with an
            // incomplete LU preconditioner set up by djacilu_ and applied by dpsolilu_. nrt is
            // zero, so no root function is passed.
            DASKR(nullptr, &neq, &t, y.data(), yp.data(), &tout, info, &rtol, &atol, &idid,
                  rwork.data(), &lrw, iwork.data(), &liw, rpar, ipar,
                  reinterpret_cast<KrylovRoutine>(djacilu_),
                  reinterpret_cast<KrylovRoutine>(dpsolilu_), nullptr, &nrt, &jroot, &minStep,
                  &maxStep, orders, &before, yBefore.data(), ypBefore.data());
            info[0] = 1;
        } while (idid == -1);
        if (idid < 0) {
            f.ok = false;
            break;
        }
    }
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.steps = iwork[10];
    f.residuals = residualCalls;
    f.checks = checkCalls;
    f.jacobians = iwork[12];
    f.newton = iwork[18];
    f.linear = iwork[19];
    f.error = p.error(y);
    runatend(0);
    return f;
}

Figures runOwn(const Problem& p) {
    return kvnbench::medianOfRepeats<Figures>("own direct", [&] { return runOwnOnce(p); });
}

Figures runKrylov(const Problem& p) {
    return kvnbench::medianOfRepeats<Figures>("own iterative", [&] { return runKrylovOnce(p); });
}

Figures runIdaWith(const Problem& p, bool krylov) {
    return kvnbench::medianOfRepeats<Figures>("IDA", [&] { return runIdaOnce(p, krylov); });
}

Figures runIda(const Problem& p) {
    return runIdaWith(p, false);
}

// Filled by the tight solve in main before the first report. The error of robertson() divides by
// these states, so they must be nonzero at t = 4e10.
std::vector<double> robertsonReference(3, 1.0);

Problem robertson() {
    Problem p;
    p.name = "Robertson DAE to 4e10";
    p.neq = 3;
    p.y0 = {1.0, 0.0, 0.0};
    // Consistent with y0, as both integrators need: at (1, 0, 0) the first two rates are -0.04 and
    // 0.04, the third is zero, and the algebraic equation gives 1 - 1 = 0.
    p.yp0 = {-0.04, 0.04, 0.0};
    p.algebraic = {0, 0, 1};
    // Twelve outputs, 0.4, 4 and so on to 4e10. The bound lies a little above the last one so that
    // rounding in the repeated product cannot drop it.
    for (double t = 0.4; t <= 4.01e10; t *= 10.0) p.outputs.push_back(t);
    p.rtol = 1e-6;
    p.atol = 1e-12;
    p.bandwidth = -1;
    p.residual = [](double, const double* y, const double* yp, double* r) {
        r[0] = -0.04 * y[0] + 1e4 * y[1] * y[2] - yp[0];
        r[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1] - yp[1];
        r[2] = 1.0 - y[0] - y[1] - y[2];
    };
    // Relative error at t = 4e10 against a reference computed by IDA at tight tolerances.
    p.error = [](const std::vector<double>& y) {
        double worst = 0.0;
        for (int i = 0; i < 3; ++i)
            worst =
                std::max(worst, std::fabs(y[i] - robertsonReference[i]) / robertsonReference[i]);
        return worst;
    };
    return p;
}

// n - 1 decoupled decays y_i' = -lambda_i y_i with lambda from 1 to 1e4, and an algebraic
// z = y_{n-2}: exact y_i = e^(-lambda_i t).
Problem stiffLinear(int n) {
    Problem p;
    p.name = n == 100 ? "stiff linear DAE, 100 states" : "stiff linear DAE, 1000 states";
    p.neq = n;
    // The functions below read this static vector, so building a second problem changes the rates
    // of the first. main finishes the 100-state report before it builds the 1000-state problem.
    static std::vector<double> lambda;
    lambda.assign(n, 0.0);
    for (int i = 0; i < n - 1; ++i) lambda[i] = std::pow(10.0, 4.0 * i / (n - 2));
    p.y0.assign(n, 1.0);
    p.yp0.assign(n, 0.0);
    for (int i = 0; i < n - 1; ++i) p.yp0[i] = -lambda[i];
    p.algebraic.assign(n, 0);
    p.algebraic[n - 1] = 1;
    for (int k = 1; k <= 10; ++k) p.outputs.push_back(k * 1.0);
    p.rtol = 1e-6;
    p.atol = 1e-8;
    p.bandwidth = 1;
    p.residual = [n](double, const double* y, const double* yp, double* r) {
        for (int i = 0; i < n - 1; ++i) r[i] = -lambda[i] * y[i] - yp[i];
        r[n - 1] = y[n - 2] - y[n - 1];
    };
    p.column = [n](double, const double* y, const double* yp, double* r, int c) {
        // Column c enters its own row and, for the last two columns, the algebraic row. With n =
        // 100, column 98 rewrites r[98] and r[99], and column 99 rewrites r[99] alone.
        if (c < n - 1) r[c] = -lambda[c] * y[c] - yp[c];
        if (c >= n - 2) r[n - 1] = y[n - 2] - y[n - 1];
    };
    p.error = [n](const std::vector<double>& y) {
        // Absolute error at t = 10, which must equal the last output time. The algebraic component
        // is left out. The largest exact value is e^-10, about 4.5e-5.
        double worst = 0.0;
        for (int i = 0; i < n - 1; ++i)
            worst = std::max(worst, std::fabs(y[i] - std::exp(-lambda[i] * 10.0)));
        return worst;
    };
    return p;
}

// The heat equation u_t = u_xx on (0, 1), u = 0 at the ends, by lines on n interior nodes
// from u = sin(pi x): exact semi-discrete u_i = sin(pi x_i) e^(-lambda t).
Problem heat(int n) {
    Problem p;
    p.name = "heat equation by lines, 1000 states";
    p.neq = n;
    // Shared by the functions below and overwritten by the next call, so one heat problem can be
    // in use at a time.
    static double dx, lambda;
    static std::vector<double> shape;
    dx = 1.0 / (n + 1);
    const double pi = std::acos(-1.0);
    // The eigenvalue of the difference operator for the sine mode, slightly below pi^2. Using it
    // in place of pi^2 keeps the space discretization out of the measured error.
    lambda = 4.0 / (dx * dx) * std::pow(std::sin(pi * dx / 2.0), 2);
    shape.assign(n, 0.0);
    for (int i = 0; i < n; ++i) shape[i] = std::sin(pi * (i + 1) * dx);
    p.y0 = shape;
    p.yp0.assign(n, 0.0);
    for (int i = 0; i < n; ++i) p.yp0[i] = -lambda * shape[i];
    p.algebraic.assign(n, 0);
    for (int k = 1; k <= 20; ++k) p.outputs.push_back(0.01 * k);
    p.rtol = 1e-6;
    p.atol = 1e-8;
    p.bandwidth = 1;
    auto row = [n](const double* y, const double* yp, int i) {
        double left = i > 0 ? y[i - 1] : 0.0, right = i < n - 1 ? y[i + 1] : 0.0;
        return (left - 2.0 * y[i] + right) / (dx * dx) - yp[i];
    };
    p.residual = [n, row](double, const double* y, const double* yp, double* r) {
        for (int i = 0; i < n; ++i) r[i] = row(y, yp, i);
    };
    p.column = [n, row](double, const double* y, const double* yp, double* r, int c) {
        // A state appears in its own row and the two beside it. At the ends the range shrinks, so
        // column 0 rewrites rows 0 and 1.
        for (int i = std::max(0, c - 1); i <= std::min(n - 1, c + 1); ++i) r[i] = row(y, yp, i);
    };
    p.error = [n](const std::vector<double>& y) {
        // 0.2 is the last output time, 20 * 0.01, and has to change with it.
        double worst = 0.0, decay = std::exp(-lambda * 0.2);
        for (int i = 0; i < n; ++i) worst = std::max(worst, std::fabs(y[i] - shape[i] * decay));
        return worst;
    };
    // IDA's preconditioner takes its grid from here, so a heat problem must be built before an
    // iterative IDA solve and match it in size.
    heatPreconditioner.n = n;
    heatPreconditioner.dx = dx;
    return p;
}

// Fits the heat problem alone, because runIdaWith(p, true) uses that equation's preconditioner.
void reportSparse(const Problem& p) {
    Figures own = runOwn(p);
    Figures krylov = runKrylov(p);
    Figures ida = runIda(p);
    Figures idaKrylov = runIdaWith(p, true);
    std::printf("\n%s (rtol %g, atol %g; median of %d solves)\n", p.name, p.rtol, p.atol,
                kvnbench::kRepeats);
    std::printf("  %-22s %7s %10s %7s %9s %8s %8s %12s %9s\n", "solver", "steps", "residuals",
                "checks", "Jacobians", "Newton", "linear", "error", "seconds");
    auto line = [](const char* name, const Figures& f, bool checks) {
        std::printf("  %-22s %7ld %10ld %7s %9ld %8ld %8ld %12.3e %9.4f%s\n", name, f.steps,
                    f.residuals, checks ? std::to_string(f.checks).c_str() : "-", f.jacobians,
                    f.newton, f.linear, f.error, f.seconds, f.ok ? "" : "  FAILED");
    };
    line("own direct (sparse)", own, true);
    line("own iterative (ILU)", krylov, true);
    line("IDA banded", ida, false);
    line("IDA SPGMR, exact prec", idaKrylov, false);
    std::printf("  linear per Newton iteration: own %.3f, IDA preconditioned %.3f\n",
                double(krylov.linear) / double(krylov.newton),
                double(idaKrylov.linear) / double(idaKrylov.newton));
    std::printf("  time ratio own iterative / IDA SPGMR preconditioned %.2f\n",
                krylov.seconds / idaKrylov.seconds);
}

void report(const Problem& p) {
    Figures own = runOwn(p);
    Figures ida = runIda(p);
    std::printf("\n%s (rtol %g, atol %g; median of %d solves)\n", p.name, p.rtol, p.atol,
                kvnbench::kRepeats);
    std::printf("  %-6s %8s %12s %8s %10s %10s %12s %10s\n", "solver", "steps", "residuals",
                "checks", "columns", "Jacobians", "error", "seconds");
    std::printf("  %-6s %8ld %12ld %8ld %10ld %10ld %12.3e %10.4f%s\n", "own", own.steps,
                own.residuals, own.checks, own.columns, own.jacobians, own.error, own.seconds,
                own.ok ? "" : "  FAILED");
    std::printf("  %-6s %8ld %12ld %8s %10s %10ld %12.3e %10.4f%s\n", "IDA", ida.steps,
                ida.residuals, "-", "-", ida.jacobians, ida.error, ida.seconds,
                ida.ok ? "" : "  FAILED");
    std::printf("  time ratio own/IDA %.2f\n", own.seconds / ida.seconds);
}

// The whole Robertson program, from start-up to its results file, against the integrator
// alone on the same outputs and tolerances.
void reportWholeProgram() {
    Problem p = robertson();
    p.outputs.clear();
    // Ten outputs up to the same end, so robertsonReference still applies. End, interval and
    // tolerance must agree with the 4e10, 4e9 and 1e-8 written to the .sim file below.
    for (int k = 1; k <= 10; ++k) p.outputs.push_back(4e9 * k);
    p.rtol = p.atol = 1e-8;
    Figures alone = runOwnOnce(p);

    namespace fs = std::filesystem;
    fs::path folder = fs::temp_directory_path() / ("kvn-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "trobertson_.sim") << "0\n4e10\n4e9\n1e30\n1e-8\n0\n0\n"
                                                 "0\n2\n0\n0\n8\n0\n0\n0\n0\n";
    std::string program = std::string(KVN_PROGRAMS_DIR) + "/trobertson_";
    char name[] = "trobertson_";
    char* argv[] = {name, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    fs::path previous = fs::current_path();
    // The child inherits the working directory and finds its .sim file there. The old directory is
    // restored before the folder is removed.
    fs::current_path(folder);
    auto start = Clock::now();
    pid_t pid = 0;
    // Stays -1 if the program cannot be started, which WIFEXITED does not take for a normal exit,
    // so -1 is printed.
    int status = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0)
        waitpid(pid, &status, 0);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    fs::current_path(previous);
    posix_spawn_file_actions_destroy(&actions);
    fs::remove_all(folder);
    std::printf("\nRobertson to 4e10, 10 outputs, rtol = atol = 1e-8\n");
    std::printf("  integrator alone   %10.4f s (%ld steps)\n", alone.seconds, alone.steps);
    std::printf("  whole program      %10.4f s (exit status %d, wall clock with process "
                "start)\n",
                seconds, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

} // namespace

int main() {
    Problem tight = robertson();
    tight.rtol = 1e-12;
    tight.atol = 1e-24;
    // Replaces the error measure by one that stores the final states, since runIdaOnce hands them
    // out in no other way. The error figure of this solve is then zero.
    tight.error = [](const std::vector<double>& y) {
        robertsonReference = y;
        return 0.0;
    };
    kvnbench::requireReference(runIdaOnce(tight, false).ok, tight.name);
    report(robertson());
    report(stiffLinear(100));
    report(stiffLinear(1000));
    reportSparse(heat(1000));
    reportWholeProgram();
    return 0;
}
