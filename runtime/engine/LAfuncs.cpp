#include "engine/LAfuncs.h"

#include "engine/DASSL.h"
#include "kvnutils.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

// Free states of the specification (1 free); empty while no specification is read, and
// then every state counts as free.
std::vector<int> freeStates;

// The control-variable perturbation shared with the model function's hook.
int selectedControl = -1;
double controlStep = 0.0;
double controlFactor = 1.0;

constexpr double kUnsetSlot = -1e30;
constexpr int kEstimates = 5;

bool selected(int state, bool allStates) {
    if (allStates || freeStates.empty()) return true;
    return state < static_cast<int>(freeStates.size()) && freeStates[state] != 0;
}

struct BlockWork {
    std::vector<double> forward, backward;
    std::vector<std::vector<double>> estimates;
    std::vector<double> result;
};

bool allocateWork(BlockWork& work, bool withVectors, int nrows, int nstates) {
    try {
        if (withVectors) {
            work.forward.assign(static_cast<size_t>(nstates), 0.0);
            work.backward.assign(static_cast<size_t>(nstates), 0.0);
        }
        work.estimates.assign(kEstimates, std::vector<double>(static_cast<size_t>(nrows), 0.0));
        work.result.assign(static_cast<size_t>(std::max(nrows, nstates)), 0.0);
    } catch (const std::bad_alloc&) {
        msgprint(stderr, "\n\nCan't malloc storage for linear analysis array\n\n");
        return false;
    }
    return true;
}

// One column of a residual block: central differences of the residual rows of the
// selected states in the perturbed quantity, with step retries and extrapolation.
void residualColumn(double t, double* y, double* yp, double* perturbed, double sign,
                    const std::vector<int>& rows, BlockWork& work) {
    const double x0 = *perturbed;
    double h = std::fabs(x0) * 1e-7 + 1e-8;
    setlaperturb();
    auto estimate = [&](double step, std::vector<double>& into) {
        *perturbed = x0 + step;
        EvalModelForLinearization(t, y, yp, work.forward.data());
        *perturbed = x0 - step;
        EvalModelForLinearization(t, y, yp, work.backward.data());
        *perturbed = x0;
        for (size_t r = 0; r < rows.size(); ++r)
            into[r] = sign * (work.forward[rows[r]] - work.backward[rows[r]]) / (2.0 * step);
    };
    const int nrows = static_cast<int>(rows.size());
    bool found = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        estimate(h, work.estimates[0]);
        if (!IsZeroVector(nrows, work.estimates[0].data())) {
            found = true;
            break;
        }
        h *= 1000.0;
    }
    if (!found) {
        std::fill(work.result.begin(), work.result.end(), 0.0);
    } else {
        for (int k = 1; k < kEstimates; ++k) {
            h *= 4.0;
            estimate(h, work.estimates[k]);
        }
        double* columns[kEstimates];
        for (int k = 0; k < kEstimates; ++k) columns[k] = work.estimates[k].data();
        RichardsonExtrapolate(columns, nrows, kEstimates, 16.0, work.result.data());
    }
    clearlaperturb();
}

void storeColumn(SparseMatrix* matrix, const double* column, int nrows, int col) {
    if (matrix->kind == 1)
        IncludeExpandedColumnToSparseMatrix(matrix, column, col);
    else
        std::copy(column, column + nrows, matrix->dense + static_cast<size_t>(col) * matrix->nrows);
}

int residualBlock(int nstates, int nrows, double t, double* y, double* yp, bool allStates,
                  SparseMatrix* matrix, bool wrtDerivatives) {
    BlockWork work;
    if (!allocateWork(work, true, nrows, nstates)) return 0;
    selectedControl = -1;
    std::vector<int> rows;
    for (int i = 0; i < nstates; ++i)
        if (selected(i, allStates)) rows.push_back(i);
    int col = 0;
    for (int i = 0; i < nstates; ++i) {
        if (!selected(i, allStates)) continue;
        if (wrtDerivatives)
            residualColumn(t, y, yp, &yp[i], -1.0, rows, work);
        else
            residualColumn(t, y, yp, &y[i], 1.0, rows, work);
        storeColumn(matrix, work.result.data(), static_cast<int>(rows.size()), col++);
    }
    return 1;
}

} // namespace

// Linear analysis is not active until its specification reader is in place: no times are
// due.
extern "C" void ReadLinearAnalysisSpec(const char*, int, int, double, double, double, double) {}
extern "C" int LinearAnalysisActive(void) {
    return 0;
}
extern "C" double NextLinearAnalysisTime(double) {
    return 1e30;
}
extern "C" void WriteLinearAnalysis(int, double, double*, double*) {}

extern "C" int JacobianWrtStateDerivatives(int nstates, int nrows, double t, double* y, double* yp,
                                           int allStates, SparseMatrix* matrix) {
    return residualBlock(nstates, nrows, t, y, yp, allStates != 0, matrix, true);
}

extern "C" int JacobianWrtStates(int nstates, int nrows, double t, double* y, double* yp,
                                 int allStates, SparseMatrix* matrix) {
    return residualBlock(nstates, nrows, t, y, yp, allStates != 0, matrix, false);
}

extern "C" void EvalModelForLinearization(double t, double* y, double* yp, double* residual) {
    int flag = KVN_EVAL_PERTURBATION;
    kvnDaeResidual(t, y, yp, residual, &flag);
}

extern "C" void RichardsonTable(double* table, int m, double r, double ratio) {
    double* level = table;
    for (;;) {
        double* appended = level + m;
        for (int j = 0; j + 1 < m; ++j) appended[j] = (r * level[j] - level[j + 1]) / (r - 1.0);
        if (m < 3) return;
        level = appended;
        m -= 1;
        r *= ratio;
    }
}

extern "C" void RichardsonExtrapolate(double** columns, int n, int k, double ratio,
                                      double* result) {
    const int size = k * (k + 1) / 2;
    std::vector<double> table;
    try {
        table.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        for (int i = 0; i < n; ++i) result[i] = columns[0][i];
        return;
    }
    for (int i = 0; i < n; ++i) {
        bool allZero = true;
        for (int e = 0; e < k; ++e) {
            table[e] = columns[e][i];
            if (table[e] < 0.0 || table[e] > 0.0) allZero = false;
        }
        if (allZero) {
            result[i] = 0.0;
            continue;
        }
        RichardsonTable(table.data(), k, ratio, ratio);
        for (int a = 0; a < size; ++a)
            for (int b = a + 1; b < size; ++b)
                if (table[b] < table[a]) std::swap(table[a], table[b]);
        int best = 0;
        double spread = table[2] - table[0];
        for (int w = 1; w + 2 < size; ++w) {
            double s = table[w + 2] - table[w];
            if (s < spread) {
                spread = s;
                best = w;
            }
        }
        result[i] = table[best + 1];
    }
}

extern "C" int IsZeroVector(int n, const double* v) {
    for (int i = 0; i < n; ++i)
        if (v[i] < 0.0 || v[i] > 0.0) return 0;
    return 1;
}

extern "C" void PerturbControlVariable(int* flag) {
    if (selectedControl < 0) return;
    double value = getvar(selectedControl);
    if (value == kUnsetSlot) return;
    setvar(selectedControl, controlFactor * controlStep + value);
    *flag = KVN_EVAL_NORMAL;
}
