// Shared pieces of the hand-written test models.
#ifndef KVN_TESTMODEL_H
#define KVN_TESTMODEL_H

#include "engine/kvnmodel.h"

#include <iterator>

namespace testmodel {

// A step input u from 0 to 1 at stepTime: whether it has passed is chosen in an initialising
// evaluation and held otherwise; while it has not, the step time is a time event.
void stepInput(double* u, double* passed, double t, double stepTime);
// x limited to [lower, upper], with the limiter state held between evaluations.
void limiter(const double* x, double* limited, double* state, double lower, double upper);
// A zero-order hold that takes x at every sample time, period apart.
void hold(const double* x, double* held, double* next, double t, double period);

} // namespace testmodel

// A test model built with KVN_TEST_ITERATIVE=1 chooses the iterative DAE solver in its
// initialisation; the same source without it runs on the direct solver.
#ifndef KVN_TEST_ITERATIVE
#define KVN_TEST_ITERATIVE 0
#endif

#ifdef KVN_EXPLICIT_MODEL
#define TESTMODEL_EXPLICIT_FORM true
#else
#define TESTMODEL_EXPLICIT_FORM false
#endif
#ifdef KVN_EARLIER_REVISION
#define TESTMODEL_INIT_SUBMODELS                                                                   \
    extern "C" void model_init_submodels(double*) {}
#else
#define TESTMODEL_INIT_SUBMODELS                                                                   \
    extern "C" void model_init_submodels(int, double*) {                                           \
        if (KVN_TEST_ITERATIVE) setiterativesolver(1);                                             \
    }
#endif

// The parameter reader of a hand-written test model without a data file: the states take
// the given start values, then the simulation-parameter file is read.
#define TESTMODEL_READER(run, ...)                                                                 \
    extern "C" void model_read_parameters(                                                         \
        double* states, double* absoluteTolerance, double* relativeTolerance, double* startTime,   \
        double* finalTime, double* interval, int* outputAtDiscontinuities, int* statistics,        \
        int* unused, double* maximumStep) {                                                        \
        const double start[] = {__VA_ARGS__};                                                      \
        for (size_t k = 0; k < sizeof start / sizeof start[0]; ++k) states[k] = start[k];          \
        kvn::readSimulationParameters(run, absoluteTolerance, relativeTolerance, startTime,        \
                                      finalTime, interval, outputAtDiscontinuities, statistics,    \
                                      unused, maximumStep, TESTMODEL_EXPLICIT_FORM);               \
    }

// The reader and the initialisation of a test model without submodels to set up.
#define TESTMODEL_READER_AND_INIT(run, ...)                                                        \
    TESTMODEL_READER(run, __VA_ARGS__)                                                             \
    TESTMODEL_INIT_SUBMODELS

// The parameter reader of a test model that reads its data file, as generated readers do.
#define TESTMODEL_DATA_READER(run, instances)                                                      \
    extern "C" void model_read_parameters(                                                         \
        double* states, double* absoluteTolerance, double* relativeTolerance, double* startTime,   \
        double* finalTime, double* interval, int* outputAtDiscontinuities, int* statistics,        \
        int* unused, double* maximumStep) {                                                        \
        kvn::readModelParameters(instances, static_cast<int>(std::size(instances)), states, run,   \
                                 absoluteTolerance, relativeTolerance, startTime, finalTime,       \
                                 interval, outputAtDiscontinuities, statistics, unused,            \
                                 maximumStep, TESTMODEL_EXPLICIT_FORM);                            \
    }

#endif
