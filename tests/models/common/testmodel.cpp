#include "testmodel.h"

#include <string>

namespace testmodel {

void readSimulationParameters(KvnRunVariables& run, double* absoluteTolerance,
                              double* relativeTolerance, double* startTime, double* finalTime,
                              double* interval, int* outputAtDiscontinuities, int* statistics,
                              int* unused, double* maximumStep, bool explicitForm) {
    const char* name = getsimname();
    FILE* in = std::fopen(name, "r");
    if (!in) kvn::fatalf("Unable to open file %s\n", name);
    double reals[7];
    int ints[9];
    std::string message = kvn::format("Unable to read file %s", name);
    ReadRealsAndIntegers(in, reals, 7, ints, 9, message.c_str());
    std::fclose(in);
    kvn::applySimulationParameters(reals, ints, run, absoluteTolerance, relativeTolerance,
                                   startTime, finalTime, interval, outputAtDiscontinuities,
                                   statistics, unused, maximumStep, explicitForm);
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
