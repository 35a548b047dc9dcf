// Shared pieces of the hand-written test models.
#ifndef KVN_TESTMODEL_H
#define KVN_TESTMODEL_H

#include "engine/kvnmodel.h"

namespace testmodel {

// Reads the seven reals and nine integers of the simulation-parameter file and hands them
// to the run-time as a generated parameter reader does.
void readSimulationParameters(KvnRunVariables& run, double* absoluteTolerance,
                              double* relativeTolerance, double* startTime, double* finalTime,
                              double* interval, int* outputAtDiscontinuities, int* statistics,
                              int* unused, double* maximumStep);

} // namespace testmodel

#endif
