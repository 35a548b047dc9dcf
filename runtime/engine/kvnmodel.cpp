/*
 * Runs the fixed steps around a generated model's equations and reads the files that set up a run.
 * A full evaluation copies states and discrete variables into the variable store, lets the
 * submodels work there, then forms residuals and hands reset values back. A column evaluation
 * changes one state in that same store and afterwards restores the store and the phase and flag
 * words. Scratch buffers, word pointers and the bound model are shared at file level, so
 * evaluations of the same kind must not overlap. Parameter reading goes from the data file to the
 * simulation-parameter file, whose values are checked before they are applied.
 */
#include "engine/kvnmodel.h"

#include "engine/LAfuncs.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace {

// Fetched by whichever evaluation starts first and kept from then on; both pointers come from the
// same call, so testing this one for null covers flagWord too.
int* phaseWord = nullptr;
int* flagWord = nullptr;
const int* panicWord = nullptr;
// Backs derivatives_ of the implicit form and is what evaluationDerivatives() returns. Column
// evaluations use columnDerivatives instead, so they leave the last full evaluation's derivatives
// intact.
std::vector<double> derivativeScratch;
std::vector<double> savedStore;
std::vector<double> columnDerivatives;
KvnPerturbationHook explicitPerturbation = nullptr;
const KvnGeneratedModel* implicitModel = nullptr;
const KvnGeneratedModel* anyModel = nullptr;
// Read once when a column evaluation starts; changing it later does not affect a column already
// under way.
int columnFlag = KVN_EVAL_NORMAL;
// The store at the start of a ColumnBase, while no full evaluation has run since.
std::vector<double> baseStore;
// Doubles as the validity mark of baseStore: null means the copy must not be used, whatever the
// vector still holds.
const KvnGeneratedModel* baseModel = nullptr;

// A stabilising run looks for a steady state at one fixed time, so the integrator's own t is
// ignored there.
double evaluationTime(const KvnGeneratedModel& model, double t) {
    return isstabrun() ? model.run->modelStartTime : t;
}

double submodelTimeFor(double evalTime) {
    return holdinputs() ? getstarttime() : evalTime;
}

// Buffers only grow, so a pointer taken from data() stays valid until a larger size is asked for.
// A buffer may be longer than the current model needs, so loops must run to the model's counts and
// not to size().
template <typename T> void ensureSize(std::vector<T>& scratch, int size, const char* who) {
    if (static_cast<int>(scratch.size()) >= size) return;
    try {
        scratch.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        memoryerror(who);
    }
}

} // namespace

extern "C" void kvnSetExplicitPerturbationHook(KvnPerturbationHook hook) {
    explicitPerturbation = hook;
}

extern "C" void kvnBindGeneratedModel(const KvnGeneratedModel* model,
                                      KvnEvaluateFunction evaluate) {
    // Value-initialised, so a field that is not assigned below reaches the binding as zero or
    // null.
    KvnModelArrays arrays{};
    arrays.nstates = model->nstates;
    arrays.nexplicit = model->nexplicit;
    arrays.nvars = model->nvars;
    arrays.vars = model->vars;
    arrays.states = model->y;
    arrays.derivatives = model->yp;
    arrays.residuals = model->delta;
    arrays.scratchResiduals = model->scratch;
    arrays.stateSlots = model->stateSlots;
    arrays.ndiscrete = model->ndiscrete;
    arrays.discrete = model->discrete;
    arrays.discreteSlots = model->discreteSlots;
    arrays.perturbList = model->perturbList;
    arrays.evaluate = evaluate;
    kvnBindModelArrays(&arrays);
    // A null delta marks the explicit form. Binding an explicit model therefore also clears an
    // implicit model bound earlier, while anyModel follows either kind.
    implicitModel = model->delta ? model : nullptr;
    anyModel = model;
}

namespace kvn {

ModelEvaluation::ModelEvaluation(const KvnGeneratedModel& model, double t, double* y, double* yp,
                                 double* delta, int* flag, const int* copyOrder)
    : model_(model), y_(y), yp_(yp), delta_(delta), flag_(flag), entry_(*flag), local_(*flag),
      explicitForm_(false), copyOrder_(copyOrder) {
    ensureSize(derivativeScratch, model.nexplicit, "model_equations");
    derivatives_ = derivativeScratch.data();
    // Seeding with yp gives an explicit state whose derivative no submodel writes a residual of
    // exactly 0 in finish(), which subtracts yp again.
    for (int i = 0; i < model.nexplicit; ++i) derivatives_[i] = yp[i];
    // Implicit variables have no derivative entry to subtract later; their residual starts from yp
    // and is left alone by finish().
    for (int i = model.nexplicit; i < model.nstates; ++i) delta[i] = yp[i];
    start(t);
    // Must follow start(), which fills the store from the states: a perturbation applied earlier
    // could be overwritten by those copies.
    if (entry_ == KVN_EVAL_PERTURBATION) PerturbControlVariable(flag_);
}

// Here derivatives_ is the caller's dy itself, so the submodels' results need no copying. delta_
// stays null, and finish() skips the residual loop because explicitForm_ is set.
ModelEvaluation::ModelEvaluation(const KvnGeneratedModel& model, double* dy, double* y, double t,
                                 int* flag, const int* copyOrder)
    : model_(model), y_(y), yp_(dy), delta_(nullptr), flag_(flag), entry_(*flag), local_(*flag),
      derivatives_(dy), explicitForm_(true), copyOrder_(copyOrder) {
    start(t);
    // Once right after the state copies as well, so that a first statement that copies a
    // control variable sees its perturbation too.
    if (entry_ == KVN_EVAL_PERTURBATION) perturb();
}

// Shared entry of both forms. It needs model_, y_, entry_ and copyOrder_ already initialised, and
// leaves the store holding the current states and discrete values.
void ModelEvaluation::start(double t) {
    kvnHonourStop();
    // The copies below overwrite the store, so a base taken by ColumnBase no longer describes it;
    // later columns go back to saving their own slots.
    baseModel = nullptr;
    if (!phaseWord) GetDisconWordPtrs(&phaseWord, &flagWord);
    if (!panicWord) panicWord = GetPanicRequestPtr();
    phase_ = phaseWord;
    discon_ = flagWord;
    panic_ = panicWord;
    takepanicrequest();
    double evalTime = evaluationTime(model_, t);
    // Outside a stabilising run evalTime equals t, so the messages are dropped for the same time
    // that is published next.
    if (!isstabrun() && entry_ == KVN_EVAL_CHECK) dropdiscmsgs(t);
    SetEvalTime(evalTime);
    submodelTime_ = submodelTimeFor(evalTime);
    // Read once: the compiler cannot tell that the store's writes leave the layout alone.
    double* const vars = model_.vars;
    const int* const stateSlots = model_.stateSlots;
    const double* const y = y_;
    if (copyOrder_) {
        const int* const order = copyOrder_;
        const int copies = model_.nexplicit + model_.ndiscrete;
        for (int i = 0; i < copies; ++i) {
            // Entries of 0 or more are state indexes; negative ones encode discrete variable j as
            // -1 - j. So 3 copies y[3], -1 copies discrete[0] and -3 copies discrete[2].
            int k = order[i];
            if (k >= 0)
                vars[stateSlots[k]] = y[k];
            else
                vars[model_.discreteSlots[-1 - k]] = model_.discrete[-1 - k];
        }
        // The order covers just the explicit states and discrete variables, so the implicit
        // variables are copied here, after them.
        for (int i = model_.nexplicit; i < model_.nstates; ++i) vars[stateSlots[i]] = y[i];
        return;
    }
    for (int i = 0; i < model_.nstates; ++i) vars[stateSlots[i]] = y[i];
    for (int i = 0; i < model_.ndiscrete; ++i) vars[model_.discreteSlots[i]] = model_.discrete[i];
}

// In the explicit form nothing happens until a hook has been set, because the control perturbation
// belongs to the linear analysis that installs it.
void ModelEvaluation::perturb() {
    if (!explicitForm_) {
        PerturbControlVariable(flag_);
    } else if (explicitPerturbation) {
        explicitPerturbation(flag_);
    }
}

// Offers the store's value of each explicit state and discrete variable to resetstate, in the same
// order as start() copied them in. Implicit variables are not handed back.
void ModelEvaluation::resetStates() {
    auto resetDiscreteVariable = [&](int j) {
        resetstate(&model_.discrete[j], model_.vars[model_.discreteSlots[j]]);
    };
    if (copyOrder_) {
        for (int i = 0; i < model_.nexplicit + model_.ndiscrete; ++i) {
            int k = copyOrder_[i];
            if (k >= 0)
                resetstate(&y_[k], model_.vars[model_.stateSlots[k]]);
            else
                resetDiscreteVariable(-1 - k);
        }
        return;
    }
    for (int i = 0; i < model_.nexplicit; ++i)
        resetstate(&y_[i], model_.vars[model_.stateSlots[i]]);
    for (int i = 0; i < model_.ndiscrete; ++i) resetDiscreteVariable(i);
}

// Does the discrete half of resetStates(), keeping the relative order of the discrete variables
// within copyOrder_.
void ModelEvaluation::resetDiscrete() {
    if (!copyOrder_) {
        for (int i = 0; i < model_.ndiscrete; ++i)
            resetstate(&model_.discrete[i], model_.vars[model_.discreteSlots[i]]);
        return;
    }
    for (int i = 0; i < model_.nexplicit + model_.ndiscrete; ++i) {
        // The same encoding read backwards: entry -2 gives j = 1 and is reset, while state entry 4
        // gives j = -5 and is passed over.
        int j = -1 - copyOrder_[i];
        if (j >= 0) resetstate(&model_.discrete[j], model_.vars[model_.discreteSlots[j]]);
    }
}

void ModelEvaluation::finish() {
    // The residual is the computed derivative minus the integrator's: if a submodel wrote 3.0 and
    // yp holds 2.5, delta becomes 0.5. It goes to 0 as the two agree.
    if (!explicitForm_)
        for (int i = 0; i < model_.nexplicit; ++i) delta_[i] = derivatives_[i] - yp_[i];
    // Tests the caller's flag as it stands now, not entry_, so a change made to it during the
    // evaluation decides whether states are handed back.
    if (*flag_ == KVN_EVAL_INITIALISING) resetStates();
    if (InSample()) resetDiscrete();
    countfunction();
    // Output buffered during the first evaluation is pushed out once; clearing the mark keeps
    // later evaluations from paying for a flush.
    if (isfirstcall()) {
        std::fflush(stderr);
        std::fflush(stdout);
        kvnSetFirstCall(0);
    }
}

// With null slots the delegated constructor saves all nvars store entries, which needs no
// knowledge of what the column's code touches.
ColumnEvaluation::ColumnEvaluation(const KvnGeneratedModel& model, double t, const double* y,
                                   int column, bool explicitForm)
    : ColumnEvaluation(model, t, y, column, nullptr, 0, explicitForm) {}

ColumnEvaluation::ColumnEvaluation(const KvnGeneratedModel& model, double t, const double* y,
                                   const double* yp, int column)
    : ColumnEvaluation(model, t, y, yp, column, nullptr, 0) {}

ColumnEvaluation::ColumnEvaluation(const KvnGeneratedModel& model, double t, const double* y,
                                   int column, const int* slots, int nslots, bool explicitForm)
    : model_(model), slots_(slots), nslots_(nslots) {
    start(t, y, column, explicitForm);
}

// The slot list must name every store entry the column can change, including its own state's slot.
// One left out would keep its perturbed value after finish() and leak into later columns.
ColumnEvaluation::ColumnEvaluation(const KvnGeneratedModel& model, double t, const double* y,
                                   const double* yp, int column, const int* slots, int nslots)
    : model_(model), slots_(slots), nslots_(nslots) {
    ensureSize(columnDerivatives, model.nexplicit, "model_jacobian_column");
    derivatives_ = columnDerivatives.data();
    for (int i = 0; i < model.nexplicit; ++i) derivatives_[i] = yp[i];
    start(t, y, column, false);
}

// Saving comes before the state is written into the store, since otherwise finish() would restore
// the perturbed value. Only the column's own state is copied from y; the rest of the store is
// taken as the last evaluation left it.
void ColumnEvaluation::start(double t, const double* y, int column, bool explicitForm) {
    double evalTime = explicitForm ? t : evaluationTime(model_, t);
    SetEvalTime(evalTime);
    submodelTime_ = submodelTimeFor(evalTime);
    // The base is used only when a slot list exists and the base was taken from this very model
    // object. Without a list, the whole store is saved even inside a ColumnBase.
    fromBase_ = slots_ && baseModel == &model_;
    if (slots_ && !fromBase_) {
        ensureSize(savedStore, nslots_, "model_jacobian_column");
        for (int i = 0; i < nslots_; ++i) savedStore[i] = model_.vars[slots_[i]];
    } else if (!slots_) {
        ensureSize(savedStore, model_.nvars, "model_jacobian_column");
        for (int i = 0; i < model_.nvars; ++i) savedStore[i] = model_.vars[i];
    }
    // Routines that read the phase instead of taking a flag keep their held choices in a
    // column, whatever the last evaluation published.
    if (!phaseWord) GetDisconWordPtrs(&phaseWord, &flagWord);
    // Both words are shared with the rest of the run-time, so their values are kept here and put
    // back by finish().
    savedPhase_ = *phaseWord;
    savedFlag_ = *flagWord;
    flag_ = columnFlag;
    *phaseWord = flag_;
    *flagWord = flag_;
    // A column outside 0 to nstates - 1 changes no state, so the evaluation then runs on the store
    // as it stands.
    if (column >= 0 && column < model_.nstates) model_.vars[model_.stateSlots[column]] = y[column];
}

// Has to be called explicitly, as the class has no destructor that does it: until then the store
// keeps the column's values and the phase and flag words keep the column's flag.
void ColumnEvaluation::finish() {
    double* const vars = model_.vars;
    const int* const slots = slots_;
    const int nslots = nslots_;
    // The two copies are indexed differently. baseStore mirrors the whole store, savedStore is
    // packed in list order: with slots {7, 2}, slot 7 comes from base[7] or from saved[0], and
    // slot 2 from base[2] or saved[1].
    if (fromBase_) {
        const double* const base = baseStore.data();
        for (int i = 0; i < nslots; ++i) vars[slots[i]] = base[slots[i]];
    } else if (slots) {
        const double* const saved = savedStore.data();
        for (int i = 0; i < nslots; ++i) vars[slots[i]] = saved[i];
    } else {
        for (int i = 0; i < model_.nvars; ++i) vars[i] = savedStore[i];
    }
    *phaseWord = savedPhase_;
    *flagWord = savedFlag_;
    countfunction();
}

// Keeping the previous flag lets these objects nest, provided they end in reverse order of their
// construction, as scoped objects do.
ColumnFlag::ColumnFlag(int flag) : previous_(columnFlag) {
    columnFlag = flag;
}

ColumnFlag::~ColumnFlag() {
    columnFlag = previous_;
}

// A null model leaves no base in force, and columns then save their own slots. baseModel is set
// last, once the copy is complete.
ColumnBase::ColumnBase(const KvnGeneratedModel* model) {
    baseModel = nullptr;
    if (!model) return;
    ensureSize(baseStore, model->nvars, "model_jacobian_column");
    std::copy(model->vars, model->vars + model->nvars, baseStore.begin());
    baseModel = model;
}

// Clears the base instead of bringing back an earlier one, so after a nested ColumnBase ends the
// outer one no longer has effect; columns still restore correctly, just by saving their slots.
ColumnBase::~ColumnBase() {
    baseModel = nullptr;
}

const KvnGeneratedModel* boundImplicitModel() {
    return implicitModel;
}

const KvnGeneratedModel* boundModel() {
    return anyModel;
}

// Points straight into the shared scratch buffer: the next full implicit evaluation overwrites the
// values, and one needing a larger buffer may move them, so the pointer should not be kept.
const double* evaluationDerivatives() {
    return derivativeScratch.data();
}

void applySimulationParameters(const double reals[7], const int ints[9], KvnRunVariables& run,
                               double* absoluteTolerance, double* relativeTolerance,
                               double* startTime, double* finalTime, double* interval,
                               int* outputAtDiscontinuities, int* statistics, int* unused,
                               double* maximumStep, bool explicitForm) {
    *startTime = reals[0];
    *finalTime = reals[1];
    *interval = reals[2];
    *maximumStep = reals[3];
    double tolerance = reals[4];
    int errorType = ints[0];
    run.monitorMode = ints[1];
    *outputAtDiscontinuities = ints[2];
    *statistics = ints[3];
    // Must come before the isstabrun() test further down, which depends on the run type just set.
    setruntype(ints[4]);
    run.stepLimitOption = ints[5];
    run.optionWord = ints[6];
    run.furtherOption = ints[7];
    run.activityOption = ints[8];
    run.noOutput = 0;
    kvnSetNoOutput(0);
    *unused = 0;
    // Stretches the interval by a few rounding units for the earlier revision. This has to precede
    // setcomminterval, setrunparams and setmaxstep so that all of them get the same value.
    if (kvnEarlierRevision()) *interval *= 1.0 + 10.0 * getmacheps();
    setcomminterval(*interval);
    // Both settings come from run-type bits: 0x60 carries the fixed-step bit and the Runge-Kutta
    // bit, giving fixedStepFlag 1 and adamsBashforth 0, while 0x20 alone gives 1 and 1.
    if (explicitForm) {
        run.fixedStep = reals[5];
        run.fixedOrder = static_cast<int>(reals[6]);
        run.fixedStepFlag = (ints[4] & KVN_RUN_FIXED_STEP) ? 1 : 0;
        run.adamsBashforth = (ints[4] & KVN_RUN_RUNGE_KUTTA) ? 0 : 1;
    } else if (isstabrun()) {
        // This is the fixed time that evaluationTime() returns for the whole stabilising run.
        run.modelStartTime = *startTime;
    }
    // The step-limit option is a bit of the option word.
    if (run.stepLimitOption) run.optionWord |= 4;
    setrunparams(errorType, tolerance, *outputAtDiscontinuities, *statistics, run.activityOption,
                 run.stepLimitOption, ints[4], run.monitorMode, *interval, *startTime, *finalTime,
                 *maximumStep);
    // The bit may also have been set in the file's option word itself, so the test is on the word
    // and not on stepLimitOption: option word 1 with the step limit on becomes 5, and a plain 4
    // has the same effect here.
    if (run.optionWord & 4) setmaxstep(interval);
    kvnErrorTestTolerances(errorType, tolerance, absoluteTolerance, relativeTolerance);
}

namespace {

// The meaning of each value of the simulation-parameter file, for its messages.
const char* const kSimulationValues[] = {"start time",
                                         "final time",
                                         "communication interval",
                                         "maximum time step",
                                         "tolerance",
                                         "fixed step size",
                                         "fixed-step order",
                                         "error-test type",
                                         "monitor mode",
                                         "output at discontinuities",
                                         "run statistics",
                                         "run type",
                                         "step limited to the communication interval",
                                         "options of the initialisation run",
                                         "evaluations on a copy of the states",
                                         "energy activity"};

// A tolerance that is not positive gives the integrators no error test they can pass (or a
// weight of 0 to divide by): it is refused before anything is set up. Every error-test type
// but 0 and 1 is the absolute test, and the run type is setruntype's to judge: it ignores the
// bits it does not know. An explicit program's fixed-step run without a stabilising run makes
// no error test, so its tolerance stays unread.
void checkSimulationValues(const char* name, const double reals[7], const int ints[9],
                           bool explicitForm) {
    int runType = ints[4];
    // A run type with neither a stabilising nor a dynamic run gets setruntype's refusal.
    if (!(runType & (KVN_RUN_STABILISING | KVN_RUN_DYNAMIC))) return;
    // False only for an explicit model with the fixed-step bit set and the stabilising bit clear;
    // an implicit model needs a valid tolerance even if the fixed-step bit is set.
    bool errorTest =
        !explicitForm || !(runType & KVN_RUN_FIXED_STEP) || (runType & KVN_RUN_STABILISING);
    // Written as a negated comparison so that a NaN is refused as well; reals[4] <= 0.0 would let
    // it through.
    if (errorTest && !(reals[4] > 0.0))
        fatalf("\nThe tolerance %g (value 5 of %s) is not a positive number.\n", reals[4], name);
}

// The line that follows the open message when a folder stands where a file belongs.
[[noreturn]] void refuseFolder(const char* name) {
    fatalf("Unable to open file %s\nFile %s is a folder.", name, name);
}

} // namespace

void readSimulationParameters(KvnRunVariables& run, double* absoluteTolerance,
                              double* relativeTolerance, double* startTime, double* finalTime,
                              double* interval, int* outputAtDiscontinuities, int* statistics,
                              int* unused, double* maximumStep, bool explicitForm) {
    const char* name = getsimname();
    // On some platforms fopen succeeds on a folder and only the reading fails, so the folder is
    // tested for first to give a clear message.
    if (kvnIsFolder(name)) refuseFolder(name);
    // A null name skips fopen and ends in the same message as a file that cannot be opened, with
    // an empty name in it.
    OpenFile in(name ? std::fopen(name, "r") : nullptr);
    if (!in) fatalf("Unable to open file %s\n", name ? name : "");
    std::string refusal = refusedTextStart(in.get(), name);
    if (!refusal.empty()) fatalf("Unable to read file %s\n%s", name, refusal.c_str());
    double reals[7];
    int ints[9];
    NumberFailure failure;
    if (!readRealsAndIntegers(in.get(), reals, 7, ints, 9, &failure))
        fatalf("Unable to read file %s\n%s", name,
               describeNumberFailure(failure, 7, 9, kSimulationValues).c_str());
    // Counts what follows the 16 values already read, so 2 further words are reported as 18
    // values. They cause a warning, not a refusal.
    long more = countWords(in.get());
    in.reset();
    if (more > 0)
        msgprint(stderr, "\nWarning: %s holds %ld values; the model reads the first 16.\n", name,
                 16 + more);
    // Checked before applying, so a refused tolerance ends the run before any run-time setting has
    // been changed.
    checkSimulationValues(name, reals, ints, explicitForm);
    applySimulationParameters(reals, ints, run, absoluteTolerance, relativeTolerance, startTime,
                              finalTime, interval, outputAtDiscontinuities, statistics, unused,
                              maximumStep, explicitForm);
}

namespace {

// The sum must cover the same five groups that readInstance reads, since the line counts in the
// failure message are built from it.
int valueCount(const InstanceValues& values) {
    return values.nreal + values.nint + values.ntext + values.nstates + values.nslots;
}

// Reads one instance's values, counting them; the text of a failure says which value of the
// instance failed.
bool readInstance(ValueLines& in, const InstanceValues& values, double* y, std::string& what,
                  int& read) {
    // Every read goes through this: a success adds to the running count, a failure leaves the
    // count alone and describes the value. Numbers in messages start at 1, so k = 0 is reported as
    // value 1 of its kind.
    auto value = [&](bool good, const char* kind, int k) {
        if (good)
            ++read;
        else
            what = format(kind, k + 1, values.type, values.instance);
        return good;
    };
    for (int k = 0; k < values.nreal; ++k)
        if (!value(in.real(&values.reals[k]), "real parameter %d of %s instance %d", k))
            return false;
    for (int k = 0; k < values.nint; ++k)
        if (!value(in.integer(&values.integers[k]), "integer parameter %d of %s instance %d", k))
            return false;
    for (int k = 0; k < values.ntext; ++k)
        if (!value(in.text(&values.texts[k], "GetAndInterpretTextValues"),
                   "text %d of %s instance %d", k))
            return false;
    // Start values go through an index list, so an instance's states need not be adjacent in y:
    // with states {4, 0} the second value read lands in y[0].
    for (int k = 0; k < values.nstates; ++k)
        if (!value(in.real(&y[values.states[k]]), "start value %d of %s instance %d", k))
            return false;
    for (int k = 0; k < values.nslots; ++k)
        if (!value(in.real(values.slots[k]), "value %d after the parameters of %s instance %d", k))
            return false;
    return true;
}

} // namespace

void readModelParameters(const InstanceValues* instances, int count, double* y,
                         KvnRunVariables& run, double* absoluteTolerance, double* relativeTolerance,
                         double* startTime, double* finalTime, double* interval,
                         int* outputAtDiscontinuities, int* statistics, int* unused,
                         double* maximumStep, bool explicitForm) {
    const char* name = getdataname();
    if (kvnIsFolder(name)) refuseFolder(name);
    OpenFile in(name ? std::fopen(name, "r") : nullptr);
    if (!in) fatalf("Unable to open file %s\n", name ? name : "");
    std::string refusal = refusedTextStart(in.get(), name);
    if (!refusal.empty()) fatalf("Unable to read file %s.\n%s", name, refusal.c_str());
    // Counted before reading starts, because a failure in an early instance must still report how
    // many lines the whole model expects.
    int total = 0;
    for (int i = 0; i < count; ++i) total += valueCount(instances[i]);
    ValueLines lines(in.get());
    int read = 0;
    for (int i = 0; i < count; ++i) {
        const InstanceValues& values = instances[i];
        std::string what;
        if (readInstance(lines, values, y, what, read)) continue;
        // A line that is missing or one too many shows in the counts.
        int modelLines = lines.linesBefore() + (total - read);
        std::string where;
        if (lines.ended()) {
            where = format("The file ends after line %d, where %s belongs; the model reads %d "
                           "lines.",
                           lines.lines(), what.c_str(), modelLines);
        } else {
            int at = lines.lines();
            where = format("Line %d holds %s where %s belongs", at, lines.shownLine().c_str(),
                           what.c_str());
            // A file that is not a text file has no lines to count.
            int fileLines = lines.notText() ? 0 : at + lines.linesLeft(nullptr);
            // Equal counts say nothing about the cause, so they are mentioned only when they
            // differ, which hints at a missing or extra line earlier in the file.
            if (fileLines && fileLines != modelLines)
                where +=
                    format("; the file has %d lines, the model reads %d", fileLines, modelLines);
            where += ".";
            std::string fault = lines.encipheredFault();
            if (!fault.empty()) where += "\nThe enciphered value " + fault + ".";
        }
        fatalf("Unable to read file %s.\nCheck parameters of %s instance %d\n%s", name, values.type,
               values.instance, where.c_str());
    }
    // Surplus lines do not stop the run: with 40 lines read and 3 left, the warning speaks of 43
    // lines of which the model reads 40.
    bool more = false;
    int left = lines.linesLeft(&more);
    in.reset();
    if (more)
        msgprint(stderr, "\nWarning: the data file %s has %d lines; the model reads %d.\n", name,
                 lines.lines() + left, lines.lines());
    // Comes last, so the simulation parameters are applied only after every instance's values have
    // been read without a failure.
    readSimulationParameters(run, absoluteTolerance, relativeTolerance, startTime, finalTime,
                             interval, outputAtDiscontinuities, statistics, unused, maximumStep,
                             explicitForm);
}

} // namespace kvn
