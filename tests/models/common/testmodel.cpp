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

} // namespace testmodel
