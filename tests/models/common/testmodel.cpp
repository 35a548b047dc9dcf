#include "testmodel.h"

#include <fstream>
#include <string>

namespace testmodel {

void readSimulationParameters(KvnRunVariables& run, double* absoluteTolerance,
                              double* relativeTolerance, double* startTime, double* finalTime,
                              double* interval, int* outputAtDiscontinuities, int* statistics,
                              int* unused, double* maximumStep) {
    const char* name = getsimname();
    std::ifstream in(name);
    if (!in) kvn::fatalf("Unable to open file %s\n", name);
    double reals[7];
    int ints[9];
    for (double& value : reals)
        if (!(in >> value)) kvn::fatalf("Unable to read file %s", name);
    for (int& value : ints)
        if (!(in >> value)) kvn::fatalf("Unable to read file %s", name);
    kvn::applySimulationParameters(reals, ints, run, absoluteTolerance, relativeTolerance,
                                   startTime, finalTime, interval, outputAtDiscontinuities,
                                   statistics, unused, maximumStep);
}

void stepInput(double* u, double* passed, double t, double stepTime) {
    if (GetDisconPhase() == KVN_EVAL_INITIALISING) *passed = t >= stepTime ? 1.0 : 0.0;
    if (*passed == 0.0) RegisterTimeDiscon(&stepTime);
    *u = *passed;
}

void limiter(const double* x, double* limited, double* state, double lower, double upper) {
    int held = static_cast<int>(*state);
    *limited = dlimit(x, &lower, &upper, &held);
    *state = held;
}

void hold(const double* x, double* held, double* next, double t, double period) {
    if (CheckSampleTime(next)) {
        *held = *x;
        *next = t + period;
    }
}

} // namespace testmodel
