#include "engine/LAfuncs.h"

// Linear analysis is not active until its specification reader is in place: no times are
// due and nothing is perturbed.
extern "C" void ReadLinearAnalysisSpec(const char*, int, int, double, double, double, double) {}
extern "C" int LinearAnalysisActive(void) {
    return 0;
}
extern "C" double NextLinearAnalysisTime(double) {
    return 1e30;
}
extern "C" void WriteLinearAnalysis(int, double, double*, double*) {}
extern "C" void PerturbControlVariable(void) {}
