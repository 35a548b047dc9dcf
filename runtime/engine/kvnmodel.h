// The contract between the main-program templates and the code generated for one model:
// the functions of fixed name the generated part defines, the description of its arrays
// and run variables, and the evaluation protocol every generated model function repeats.
#ifndef KVN_KVNMODEL_H
#define KVN_KVNMODEL_H

#include "kvnutils.h"

#ifdef __cplusplus
extern "C" {
#endif

// Run variables written by the generated parameter reader and read by the template.
typedef struct KvnRunVariables {
    int monitorMode;
    int stepLimitOption;
    int optionWord;
    int furtherOption;
    int activityOption;
    int noOutput;
    double modelStartTime; /* used in place of the evaluation time in a stabilising run */
    /* Fixed-step settings of explicit programs. */
    double fixedStep;
    int fixedOrder;
    int fixedStepFlag;  /* run-type bit 0x20 */
    int adamsBashforth; /* 1 unless run-type bit 0x40 asks for Runge-Kutta */
} KvnRunVariables;

// Everything the template needs to know of the generated part.
typedef struct KvnGeneratedModel {
    int nstates;   /* explicit states, then implicit variables */
    int nexplicit; /* explicit states */
    int nvars;     /* size of the model variable store */
    int ndiscrete; /* discrete state-like doubles */
    double* vars;
    double* y;
    double* yp;            /* implicit form: state derivatives; explicit form: the derivatives */
    double* delta;         /* implicit form: residuals; explicit form: none */
    double* scratch;       /* the output evaluation's residuals (implicit) or derivatives */
    const int* stateSlots; /* variable slot of every state */
    double* discrete;
    const int* discreteSlots;
    int* algebraic; /* 1 for each implicit variable that is algebraic */
    const int* perturbList;
    KvnRunVariables* run;
    /* Implicit form: 1 when no row reads a state derivative, so that the derivatives reach the
       residuals only as the explicit residuals' differences (the generator's finding from the
       rows); 0 when a row reads one, or when nothing has established it. */
    int derivativesOnlyInExplicitResiduals;
} KvnGeneratedModel;

// Defined by the generated part of every model program.
extern const KvnGeneratedModel kvnGeneratedModel;

// What the column harness of the tests reads of a generated model: the stores of every
// instance and, per Jacobian column, the instances it re-runs and the derivative or residual
// entries it writes.
typedef struct KvnInstanceStores {
    const char* type;
    int instance;
    double* rs;
    int nrs;
    int* is;
    int nis;
} KvnInstanceStores;

typedef struct KvnColumnContent {
    const int* instances; /* indexes into the instance table */
    int ninstances;
    const int* entries;
    int nentries;
} KvnColumnContent;

typedef struct KvnModelLayout {
    int ninstances;
    const KvnInstanceStores* instances;
    int ncolumns;
    const KvnColumnContent* columns;
} KvnModelLayout;

extern const KvnModelLayout kvnGeneratedLayout;

#ifdef KVN_EXPLICIT_MODEL
void model_equations(double* dy, double* y, double t, int* flag);
void model_jacobian_column(double* dy, double* y, double t, int column);
#else
void model_equations(double t, double* y, double* yp, double* delta, int* flag);
void model_jacobian_column(double t, double* y, double* yp, double* delta, int column);
#endif
void model_read_parameters(double* y, double* absoluteTolerance, double* relativeTolerance,
                           double* startTime, double* finalTime, double* interval,
                           int* outputAtDiscontinuities, int* statistics, int* unused,
                           double* maximumStep);
#ifdef KVN_EARLIER_REVISION
void model_init_submodels(double* y);
#else
void model_init_submodels(int unused, double* y);
#endif

// The hook through which an explicit model applies a linear-analysis control perturbation
// (set by the explicit integrator's linear analysis; none by default).
typedef void (*KvnPerturbationHook)(int* flag);
void kvnSetExplicitPerturbationHook(KvnPerturbationHook hook);

// Binds the generated arrays for the run-time services (variable access, results).
void kvnBindGeneratedModel(const KvnGeneratedModel* model, KvnEvaluateFunction evaluate);

#ifdef __cplusplus
}

namespace kvn {

// One evaluation of a generated model function: construct it on entry, bracket every
// submodel call with before() and after(), follow every inline statement with
// afterStatement(), and call finish() at the end. A call that computes an implicit variable
// splits after() into readBack(), the residual, and check().
class ModelEvaluation {
  public:
    // The implicit form: residuals into delta. copyOrder lists the explicit states and the
    // discrete variables (discrete variable j as -1 - j) in the order in which they are copied
    // into the store and handed back; null takes index order, the discrete variables last.
    ModelEvaluation(const KvnGeneratedModel& model, double t, double* y, double* yp, double* delta,
                    int* flag, const int* copyOrder = nullptr);
    // The explicit form: the submodels write the derivatives into dy themselves.
    ModelEvaluation(const KvnGeneratedModel& model, double* dy, double* y, double t, int* flag,
                    const int* copyOrder = nullptr);
    ModelEvaluation(const ModelEvaluation&) = delete;
    ModelEvaluation& operator=(const ModelEvaluation&) = delete;

    // The time the submodels see (the start time while inputs are held).
    double time() const { return submodelTime_; }
    // Derivatives of the explicit states, written by the submodels.
    double* derivatives() const { return derivatives_; }
    // The working flag handed to the submodels that keep a discrete choice.
    int* workingFlag() { return &local_; }
    // An int that holds 0 when the call starts.
    int* zero() {
        zero_ = 0;
        return &zero_;
    }

    void before() {
        *phase_ = local_;
        *discon_ = local_;
    }
    void after(const char* type, int instance) {
        readBack();
        check(type, instance);
    }
    void readBack() {
        if (local_ < KVN_DISCON) local_ = *discon_;
    }
    void check(const char* type, int instance) {
        if (*flag_ == KVN_EVAL_PERTURBATION)
            perturb();
        else if (entry_ != KVN_EVAL_PERTURBATION && !quiet())
            checkdisconflag(flag_, &local_, &entry_, type, instance, &panicDone_);
    }
    void afterStatement() {
        if (*flag_ == KVN_EVAL_PERTURBATION) perturb();
    }
    // The explicit residuals, state resets after an initialising evaluation, counting.
    void finish();

  private:
    const KvnGeneratedModel& model_;
    double* y_;
    double* yp_;
    double* delta_;
    int* flag_;
    int entry_;
    int local_;
    int zero_ = 0;
    int panicDone_ = 0;
    double submodelTime_;
    double* derivatives_;
    bool explicitForm_;
    const int* copyOrder_;
    int* phase_ = nullptr;
    int* discon_ = nullptr;
    const int* panic_ = nullptr;

    // The submodel raised nothing and no panic reduction is asked for: the check would do
    // nothing.
    bool quiet() const { return local_ == entry_ && local_ <= KVN_EVAL_CHECK && !*panic_; }
    void start(double t);
    void perturb();
    void resetStates();
    void resetDiscrete();
};

// One column evaluation of a generated Jacobian-column function: the store is saved on
// entry and restored by finish(); while it lasts the phase and flag words hold the column's
// flag, and submodels that take a flag get one that holds it: the holding phase 1, or 5
// while the column stands in for a linearisation's full evaluation (ColumnFlag).
class ColumnEvaluation {
  public:
    // explicitForm: the explicit model's column, which makes no stabilising-run substitution.
    ColumnEvaluation(const KvnGeneratedModel& model, double t, const double* y, int column,
                     bool explicitForm = false);
    // The implicit form with its local derivatives, filled from yp.
    ColumnEvaluation(const KvnGeneratedModel& model, double t, const double* y, const double* yp,
                     int column);
    // As above, for a column whose code can change only the nslots store slots listed (every
    // slot it hands a submodel or assigns, and its state's): only those are saved and restored.
    ColumnEvaluation(const KvnGeneratedModel& model, double t, const double* y, int column,
                     const int* slots, int nslots, bool explicitForm);
    ColumnEvaluation(const KvnGeneratedModel& model, double t, const double* y, const double* yp,
                     int column, const int* slots, int nslots);
    ColumnEvaluation(const ColumnEvaluation&) = delete;
    ColumnEvaluation& operator=(const ColumnEvaluation&) = delete;

    double time() const { return submodelTime_; }
    double* derivatives() const { return derivatives_; }
    // The flag of a re-run call: the column's flag whenever a call starts.
    int* holdFlag() {
        hold_ = flag_;
        return &hold_;
    }
    int* zero() {
        zero_ = 0;
        return &zero_;
    }
    void finish();

  private:
    const KvnGeneratedModel& model_;
    double submodelTime_;
    double* derivatives_ = nullptr;
    int flag_ = KVN_EVAL_NORMAL;
    int hold_ = KVN_EVAL_NORMAL;
    int zero_ = 0;
    int savedPhase_ = 0;
    int savedFlag_ = 0;
    const int* slots_ = nullptr; // null: every slot
    int nslots_ = 0;
    bool fromBase_ = false;

    void start(double t, const double* y, int column, bool explicitForm);
};

// While it lasts, column evaluations run with the given flag in place of the holding
// phase 1.
class ColumnFlag {
  public:
    explicit ColumnFlag(int flag);
    ~ColumnFlag();
    ColumnFlag(const ColumnFlag&) = delete;
    ColumnFlag& operator=(const ColumnFlag&) = delete;

  private:
    int previous_;
};

// While it lasts, the store as it stands at its start is what every column evaluation starts
// from and hands back: the loop of a Jacobian's columns, in which nothing else writes the
// store, copies it once instead of each column saving its slots. A full evaluation in
// between ends that, and columns save their slots again.
class ColumnBase {
  public:
    explicit ColumnBase(const KvnGeneratedModel* model);
    ~ColumnBase();
    ColumnBase(const ColumnBase&) = delete;
    ColumnBase& operator=(const ColumnBase&) = delete;
};

// The generated model bound by the implicit template, or null (an explicit model, or none).
const KvnGeneratedModel* boundImplicitModel();
// The generated model bound by either template, or null.
const KvnGeneratedModel* boundModel();
// The explicit states' derivatives as the submodels wrote them in the last full evaluation of
// the implicit form.
const double* evaluationDerivatives();

// Gives meaning to the seven reals and nine integers of the simulation-parameter file,
// in the order the run-time relies on, and writes the tolerance pair. Explicit readers also
// decode the fixed-step settings.
void applySimulationParameters(const double reals[7], const int ints[9], KvnRunVariables& run,
                               double* absoluteTolerance, double* relativeTolerance,
                               double* startTime, double* finalTime, double* interval,
                               int* outputAtDiscontinuities, int* statistics, int* unused,
                               double* maximumStep, bool explicitForm = false);

// Reads the seven reals and nine integers of the simulation-parameter file and applies them.
void readSimulationParameters(KvnRunVariables& run, double* absoluteTolerance,
                              double* relativeTolerance, double* startTime, double* finalTime,
                              double* interval, int* outputAtDiscontinuities, int* statistics,
                              int* unused, double* maximumStep, bool explicitForm = false);

// What the data file holds for one submodel instance, in the order it is read: the real and
// integer parameters, the text parameters, then its further values: the initial values of its
// states (into y at the given indexes), then the values that go straight into other slots
// (discrete variables, store slots of sources and constants).
struct InstanceValues {
    const char* type;
    int instance;
    double* reals;
    int nreal;
    int* integers;
    int nint;
    char** texts;
    int ntext;
    const int* states;
    int nstates;
    double* const* slots;
    int nslots;
};

// The generated parameter reader: every instance's values from the data file in the
// generated order, then the simulation-parameter file. A short or bad data file ends the run
// with a message naming the instance.
void readModelParameters(const InstanceValues* instances, int count, double* y,
                         KvnRunVariables& run, double* absoluteTolerance, double* relativeTolerance,
                         double* startTime, double* finalTime, double* interval,
                         int* outputAtDiscontinuities, int* statistics, int* unused,
                         double* maximumStep, bool explicitForm = false);

} // namespace kvn
#endif

#endif
