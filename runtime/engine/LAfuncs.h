// Linear analysis: the linear-analysis file and its schedule, the numerical Jacobians of the model
// about a solution, and the linearisations written at the requested times.
#ifndef KVN_LAFUNCS_H
#define KVN_LAFUNCS_H

#include "engine/sparse.h"

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// The linear-analysis file "%s.la" and the schedule of linearisation times.
void ReadLinearAnalysisSpec(const char* fileName, int nexplicit, int nvars, double startTime,
                            double relativeTolerance, double absoluteTolerance, double timeSpan);
int LinearAnalysisActive(void);
double NextLinearAnalysisTime(double t);
int IsFreeState(int i);
int ControlVariableIndex(int i);
int ObserverVariableIndex(int i);
void GetLinearAnalysisSettings(int* nfixed, int* ncontrols, int* nobservers, int* nexplicit,
                               double* relativeTolerance, double* absoluteTolerance,
                               double* timeSpan);
int CompareDoubles(const void* a, const void* b);

// The result files: matrices row by row, the free states' values.
void PrintMatrix(FILE* file, const SparseMatrix* matrix);
void PrintFreeStateValues(FILE* file, int nstates, int nfree, const double* y);

// One linearisation about (t, y, y') written to the next numbered result file.
void WriteLinearAnalysis(int neq, double t, double* y, double* yp);
// Reduces E x' = A x + B u, o = C x + D u + G x' to explicit form in place, creating the
// input-derivative matrices as far as needed. 1 reduced, 0 failed.
int ReduceImplicitSystem(int* pass, SparseMatrix* e, SparseMatrix* a, SparseMatrix* b,
                         SparseMatrix* c, SparseMatrix* d, SparseMatrix* g, SparseMatrix** b1,
                         SparseMatrix** b2, SparseMatrix** b3, SparseMatrix** d1, SparseMatrix** d2,
                         SparseMatrix** d3);
// Releases the matrices that exist and closes the file; with a file name the incomplete
// file is removed and the failure reported.
void LinearizationFailed(FILE* file, double t, const char* fileName, SparseMatrix* e,
                         SparseMatrix* a, SparseMatrix* b, SparseMatrix* c, SparseMatrix* d,
                         SparseMatrix* g, SparseMatrix* b1, SparseMatrix* b2, SparseMatrix* b3,
                         SparseMatrix* d1, SparseMatrix* d2, SparseMatrix* d3);

// The Jacobian blocks by central differences with Richardson extrapolation. The residual
// blocks -dr/dy' and dr/dy run over the free states (every state with allStates set); the
// others over the free states and the control and observer variables of the linear-analysis file.
// 1 done, 0 when the work arrays cannot be allocated.
int JacobianWrtStateDerivatives(int nstates, int nrows, double t, double* y, double* yp,
                                int allStates, SparseMatrix* matrix);
int JacobianWrtStates(int nstates, int nrows, double t, double* y, double* yp, int allStates,
                      SparseMatrix* matrix);
int JacobianWrtControls(int nstates, int nrows, int ncols, double t, double* y, double* yp,
                        SparseMatrix* matrix);
int ObserverJacobianWrtStates(int nstates, int nrows, double t, double* y, double* yp,
                              SparseMatrix* matrix);
int ObserverJacobianWrtControls(int nstates, int nrows, int ncols, double t, double* y, double* yp,
                                SparseMatrix* matrix);
int ObserverJacobianWrtStateDerivatives(int nstates, int nrows, double t, double* y, double* yp,
                                        SparseMatrix* matrix);
void EvalModelForLinearization(double t, double* y, double* yp, double* residual);
void RichardsonExtrapolate(double** columns, int n, int k, double ratio, double* result);
void RichardsonTable(double* table, int m, double r, double ratio);
int IsZeroVector(int n, const double* v);
// The model function's hook while its flag is 5: applies the selected control variable's
// perturbation once its producing submodel has written it.
void PerturbControlVariable(int* flag);

#ifdef __cplusplus
}

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace kvn {

// Whether a linearisation time not yet handed out lies at or before t.
bool linearAnalysisDueBy(double t);

// The control-variable perturbation that a model function's hook applies: the selected
// model variable (-1 for none), the step and the factor (+1 forward, -1 backward, 0 while
// the variable is perturbed directly in the store).
struct ControlPerturbation {
    int variable = -1;
    double step = 0.0;
    double factor = 1.0;
};
ControlPerturbation& controlPerturbation();

// The work of one Jacobian block: the residuals of one evaluation (residual blocks only),
// the block's rows at the forward and backward points, five estimates and the result.
struct LinearAnalysisWork {
    std::vector<double> residual;
    std::vector<double> forward, backward;
    std::array<std::vector<double>, 5> estimates;
    std::vector<double> result;
};
// false, after the message, when the arrays cannot be allocated.
bool AllocLinearAnalysisWork(LinearAnalysisWork& work, bool withResiduals, int nrows, int nstates);

// Writes the block's nrows values into rows with the perturbed quantity displaced by offset
// from its value, and leaves the quantity at its value afterwards.
using BlockEvaluation = std::function<void(double offset, double* rows)>;

// One Jacobian column into work.result: sign times the central difference of the block's
// rows in a quantity of value x0, with step retries and Richardson extrapolation.
void differenceColumn(double x0, int nrows, double sign, LinearAnalysisWork& work,
                      const BlockEvaluation& evaluate);

// The evaluations of one control column. Construct it once the store is current: it selects
// the variable, and around each evaluation perturbs it in the store or through the hook and
// restores its value after it. A variable that no submodel writes and that the generated
// code does not list is perturbed in the store (after a warning).
class ControlColumn {
  public:
    explicit ControlColumn(int variable);
    ControlColumn(const ControlColumn&) = delete;
    ControlColumn& operator=(const ControlColumn&) = delete;

    double value() const { return x0_; }
    // Runs body (one model evaluation with flag 5) with the variable displaced by offset.
    void evaluate(double offset, const std::function<void()>& body);

  private:
    int variable_;
    double x0_;
    bool direct_;
    void prepare(double offset);
};

// While it lasts, the residual blocks over every state come from full evaluations, also where
// the model's column evaluations could stand in for them.
class FullEvaluationBlocks {
  public:
    FullEvaluationBlocks();
    ~FullEvaluationBlocks();
    FullEvaluationBlocks(const FullEvaluationBlocks&) = delete;
    FullEvaluationBlocks& operator=(const FullEvaluationBlocks&) = delete;
};

// Puts a finished column into a matrix of either kind.
void storeColumn(SparseMatrix* matrix, const double* column, int col);

// The name of the next result file; the counter advances with every call.
std::string nextLinearAnalysisFileName();
// The free states among the first nstates.
int freeStateCount(int nstates);

// The steps in which the dense and the sparse reduction differ; inputs are B, B1, B2, B3,
// each null when it does not exist.
struct ReductionSteps {
    // The full-pivot search from step k with its interchanges: the largest magnitude.
    double (*pivot)(int k, SparseMatrix* e, SparseMatrix* a, SparseMatrix* const inputs[4]);
    // Eliminates below the pivot of step k.
    void (*eliminate)(int k, SparseMatrix* e, SparseMatrix* a, SparseMatrix* const inputs[4]);
    // X := E^-1 X with the eliminated E, rows back in the states' order; false on failure.
    bool (*solve)(const SparseMatrix* e, SparseMatrix* x);
    // Differentiates the algebraic rows from k on: true when a moved value is not zero.
    bool (*differentiate)(int k, SparseMatrix* e, SparseMatrix* a, SparseMatrix* const inputs[4]);
};
int reduceImplicitSystem(const ReductionSteps& steps, int* pass, SparseMatrix* e, SparseMatrix* a,
                         SparseMatrix* b, SparseMatrix* c, SparseMatrix* d, SparseMatrix* g,
                         SparseMatrix** b1, SparseMatrix** b2, SparseMatrix** b3, SparseMatrix** d1,
                         SparseMatrix** d2, SparseMatrix** d3);

} // namespace kvn
#endif

#endif
