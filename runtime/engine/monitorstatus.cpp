/*
 * Keeps one flag shared by the whole program that marks an output evaluation, and offers tests
 * that tell whether time or flagged values have stood still.
 */
#include "engine/monitorstatus.h"

#include <cmath>

namespace {
int outputEvaluation = 0;
}

extern "C" void setmonitorstatus(void) {
    outputEvaluation = 1;
}
extern "C" void clearmonitorstatus(void) {
    outputEvaluation = 0;
}
extern "C" int getmonitorstatus(void) {
    return outputEvaluation;
}

extern "C" int timenotadvanced(double t, double t0, int n) {
    // volatile keeps the sum in double precision whatever the optimiser does.
    volatile double moved = (t - t0) / n + t;
    return moved == t ? 1 : 0;
}

extern "C" int valuesunchanged(const double* values, const double* previous, const int* flags,
                               int count) {
    for (int i = 0; i < count; ++i) {
        if (!flags[i]) continue;
        double difference = std::fabs(values[i] - previous[i]);
        // The negated comparison makes a NaN count as a change. For a value of 100 the tolerance
        // is 1e-4, and 1e-12 covers values near zero.
        if (!(difference <= 1e-6 * std::fabs(values[i]) + 1e-12)) return 0;
    }
    return 1;
}

extern "C" int valuesequal(const double* a, const double* b, const int* flags, int count) {
    for (int i = 0; i < count; ++i) {
        if (flags[i] && static_cast<float>(a[i]) != static_cast<float>(b[i])) return 0;
    }
    return 1;
}
