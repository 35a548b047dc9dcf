// The main program of every explicit model: start-up, an optional stabilising run, the
// dynamic run with the variable-step or a fixed-step integrator, the end.
#include "engine/kvnmodel.h"
#include "explicit/Integrate.h"
#include "explicit/explicitmodel.h"
#include "explicit/fixedstep.h"
#include "explicit/lsodalinear.h"
#include "platform/platform.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The output evaluation of the results services: the derivatives go into the caller's
// derivative array.
void outputEvaluation(double t, double* y, double* dy, double*, int* flag) {
    model_equations(dy, y, t, flag);
}

void initialiseSubmodels(double* y) {
#ifdef KVN_EARLIER_REVISION
    model_init_submodels(y);
#else
    model_init_submodels(0, y);
#endif
}

// The fixed step and order must make sense before a run can end: a step that is not a
// positive number would never reach the final time, an order out of range would overrun
// the history.
void checkFixedStepSettings(const KvnRunVariables& run) {
    if (!run.fixedStepFlag) return;
    if (!(run.fixedStep > 0.0) || !std::isfinite(run.fixedStep))
        kvn::fatalf("\nThe fixed step size (%g) must be a positive number.", run.fixedStep);
    if (run.fixedOrder < 1 || run.fixedOrder > KVN_FIXED_STEP_MAX_ORDER)
        kvn::fatalf("\nfixed-step order must be in range [1..%d].", KVN_FIXED_STEP_MAX_ORDER);
}

} // namespace

int main(int argc, char** argv) {
    const KvnGeneratedModel& model = kvnGeneratedModel;
    const int n = model.nstates;
    std::vector<double> correction, predicted, weights, history, absoluteTolerances,
        relativeTolerances;
    std::vector<int> hold;
    kvnFreeResultsBuffer();
    kvnBindGeneratedModel(&model, outputEvaluation);
    kvnSetExplicitResults(1);
    kvnBindDaeModel(explicitresidual, explicitresidualcolumn);
    kvnBindExplicitModel(model_equations, model_jacobian_column);
    kvnSetExplicitPerturbationHook(PerturbControlVariableLsoda);

    kvnStartUp(argc, argv);
    // After the start-up, which knows the program's name for the message of a failure.
    try {
        correction.assign(n, 0.0);
        predicted.assign(n, 0.0);
        weights.assign(n, 0.0);
        history.assign(static_cast<size_t>(13) * n + 1, 0.0);
        absoluteTolerances.assign(n, 0.0);
        relativeTolerances.assign(n, 0.0);
        hold.assign(n, 0);
    } catch (const std::bad_alloc&) {
        memoryerror("main");
    }

    double absoluteTolerance = 0, relativeTolerance = 0, startTime = 0, finalTime = 0;
    double interval = 0, maximumStep = 0;
    int outputAtDiscontinuities = 0, statistics = 0, methodRequest = 0;
    double* y = model.y;
    model_read_parameters(y, &absoluteTolerance, &relativeTolerance, &startTime, &finalTime,
                          &interval, &outputAtDiscontinuities, &statistics, &methodRequest,
                          &maximumStep);
    platformparamsread(0, y);
    if (getreload() == 1) {
        FreeGlobalParams();
        model_read_parameters(y, &absoluteTolerance, &relativeTolerance, &startTime, &finalTime,
                              &interval, &outputAtDiscontinuities, &statistics, &methodRequest,
                              &maximumStep);
        deletereloadfiles();
    }
    double start = startTime;
    const KvnRunVariables& run = *model.run;
    checkFixedStepSettings(run);
    if (run.fixedStepFlag) {
        setfixedstepsolver((run.adamsBashforth ? 100 : 200) + run.fixedOrder);
        setfixedtimestep(run.fixedStep);
    }
    initialiseSubmodels(y);
    getintol(&absoluteTolerance, &relativeTolerance, &maximumStep);

    kvnClearMayStopNow();
    openresults(&start, y);
    kvnSetMayStopNow();
    for (int i = 0; i < n; ++i) {
        absoluteTolerances[i] = absoluteTolerance;
        relativeTolerances[i] = relativeTolerance;
    }
    ReadLinearAnalysisSpec(getlaname(), n, model.nvars, start, relativeTolerance, absoluteTolerance,
                           finalTime - start);
    SetUpLockesStates(getmodelname(), n);

    if (getprerun() == 1) {
        std::vector<double> dy(n, 0.0);
        int flag = KVN_EVAL_INITIALISING;
        kvnSetPrerunPhase(1);
        model_equations(dy.data(), y, start, &flag);
        kvnSetFirstCall(1);
        kvnSetPrerunPhase(2);
        flag = KVN_EVAL_INITIALISING;
        model_equations(dy.data(), y, start, &flag);
        kvnSetFirstCall(1);
        kvnSetPrerunPhase(0);
    }

    auto integrate = [&]() {
        return Integrate(n, &start, finalTime, interval, y, history.data(), correction.data(),
                         weights.data(), predicted.data(), outputAtDiscontinuities, maximumStep,
                         methodRequest, hold.data(), relativeTolerances.data(),
                         absoluteTolerances.data(), run.optionWord, run.monitorMode,
                         run.furtherOption);
    };
    if (isstabrun()) {
        model.run->modelStartTime = start;
        int stabilised = integrate();
        // A failed stabilising run ends the run, whether or not a dynamic run would follow.
        if (!stabilised) terminaterun(1);
        if (!isdynrun()) terminaterun(0);
        setconrun();
    }
    int completed;
    if (!run.fixedStepFlag)
        completed = integrate();
    else
        completed = FixedStepIntegrate(n, start, finalTime, interval, y, history.data(),
                                       run.adamsBashforth, run.fixedOrder, run.fixedStep);
    kvnClearMayStopNow();
    writeerrcounts(1);
    terminaterun(completed ? 0 : 1);
}
