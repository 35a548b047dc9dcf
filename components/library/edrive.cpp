/*
 * Multiplies two values passed by pointer, and opens two-input characteristics by spreading single
 * settings over the arrays strinit takes.
 */
#include "edrive.h"

#include "kvnutils.h"

extern "C" void edrive_product(const double* a, const double* b, double* result) {
    *result = *b * *a;
}

namespace kvn {

int initCharacteristic(const char* text, const char* first, const char* second, int interpolation,
                       int indicator, int extrapolation, int discontinuity) {
    const char* names[2] = {first, second};
    const int two = 2;
    // Four entries cover two ends for each of two inputs, so every end gets the same setting.
    const int indicators[4] = {indicator, indicator, indicator, indicator};
    const int modes[4] = {extrapolation, extrapolation, extrapolation, extrapolation};
    const double slopes[4] = {0.0, 0.0, 0.0, 0.0};
    return strinit(text, &two, names, &two, &interpolation, indicators, modes, slopes,
                   &discontinuity);
}

} // namespace kvn
