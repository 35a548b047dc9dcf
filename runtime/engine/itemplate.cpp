// The main program of every implicit model: start-up, the integration driver, the end.
#include "engine/DASSL.h"
#include "engine/DIntegrate.h"
#include "engine/LAfuncs.h"
#include "engine/discon.h"
#include "engine/kvnmodel.h"
#include "engine/linpack.h"
#include "platform/platform.h"

#include <cstring>
#include <new>
#include <vector>

// Binds the generated model, reads parameters, initialises the submodels, opens the results and
// hands everything to DIntegrate. The order matters, since each stage uses what the one before has
// filled in.
int main(int argc, char** argv) {
    const KvnGeneratedModel& model = kvnGeneratedModel;
    double epsilon = dmacheps();
    const int nstates = model.nstates;
    const int nexplicit = model.nexplicit;
    // Work array lengths grow with the number of states: 10 states give 40 + 90 + 100 = 230 reals
    // and 21 + 10 = 31 integers.
    const int lrw = 40 + 9 * nstates + nstates * nstates;
    const int liw = 21 + nstates;
    // The equations are bound before start-up, so the engine knows the model from its first call
    // on.
    kvnBindGeneratedModel(&model, model_equations);
    kvnBindDaeModel(model_equations, model_jacobian_column);

    kvnStartUp(argc, argv);
    // After the start-up, which knows the program's name for the message of a failure.
    std::vector<int> iwork;
    try {
        iwork.assign(static_cast<size_t>(liw), 0);
    } catch (const std::bad_alloc&) {
        memoryerror("main");
    }

    double absoluteTolerance = 0, relativeTolerance = 0, startTime = 0, finalTime = 0;
    double interval = 0, maximumStep = 0;
    int outputAtDiscontinuities = 0, statistics = 0, unused = 0;
    model_read_parameters(model.y, &absoluteTolerance, &relativeTolerance, &startTime, &finalTime,
                          &interval, &outputAtDiscontinuities, &statistics, &unused, &maximumStep);
    platformparamsread(0, model.y);
    // A reload repeats the parameter reading from the start. The global parameters of the first
    // reading are freed beforehand, and the reload files go once they have been used.
    if (getreload() == 1) {
        FreeGlobalParams();
        model_read_parameters(model.y, &absoluteTolerance, &relativeTolerance, &startTime,
                              &finalTime, &interval, &outputAtDiscontinuities, &statistics, &unused,
                              &maximumStep);
        deletereloadfiles();
    }
    model_init_submodels(0, model.y);
    getintol(&absoluteTolerance, &relativeTolerance, &maximumStep);

    // Stopping is held off while the results are being opened, and again after the integration.
    kvnClearMayStopNow();
    openresults(&startTime, model.y);
    kvnSetMayStopNow();
    model.run->modelStartTime = startTime;

    ReadLinearAnalysisSpec(getlaname(), nexplicit, model.nvars, startTime, relativeTolerance,
                           absoluteTolerance, finalTime - startTime);
    SetUpLockesStates(getmodelname(), nexplicit);

    if (getprerun()) {
        // The flag is passed by address, so it is set again before the second evaluation in case
        // the first changed it.
        int flag = KVN_EVAL_INITIALISING;
        kvnSetPrerunPhase(1);
        model_equations(startTime, model.y, model.yp, model.delta, &flag);
        kvnSetPrerunPhase(2);
        // Each phase is to be seen as a first call, and so is the integration that follows.
        kvnSetFirstCall(1);
        flag = KVN_EVAL_INITIALISING;
        model_equations(startTime, model.y, model.yp, model.delta, &flag);
        kvnSetFirstCall(1);
        kvnSetPrerunPhase(0);
    }

    int completed =
        DIntegrate(nexplicit, startTime, finalTime, interval, model.y, model.yp, maximumStep,
                   nstates, iwork.data(), epsilon, relativeTolerance, absoluteTolerance,
                   outputAtDiscontinuities, liw, lrw, statistics, model.run->optionWord,
                   model.run->monitorMode, model.run->furtherOption, model.algebraic);
    kvnClearMayStopNow();
    writeerrcounts(1);
    // The integrator's success becomes exit code 0, which the end-of-run callbacks receive as
    // well.
    terminaterun(completed ? 0 : 1);
}
