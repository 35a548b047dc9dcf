#include "testmodel.h"

#include <fstream>
#include <string>

namespace testmodel {

void readSimulationParameters(KvnRunVariables& run, double* absoluteTolerance,
                              double* relativeTolerance, double* startTime, double* finalTime,
                              double* interval, int* outputAtDiscontinuities, int* statistics,
                              int* unused, double* maximumStep, bool explicitForm) {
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
                                   statistics, unused, maximumStep, explicitForm);
}

} // namespace testmodel
