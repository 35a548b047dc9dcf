// Small routines of the electric-drive family, shared with the transmission library.
#ifndef KVN_EDRIVE_H
#define KVN_EDRIVE_H

#ifdef __cplusplus
extern "C" {
#endif

// result = b * a.
void edrive_product(const double* a, const double* b, double* result);

#ifdef __cplusplus
}

namespace kvn {

// A third of an electrical turn (2 pi / 3), the offset between the phases.
constexpr double kThirdOfTurn = 2.0943951023931953;

// A characteristic of two named inputs, an expression or a table file: interpolation 2
// linear or 3 cubic, the same out-of-range indicator and cubic extrapolation mode at both
// ends of both inputs, discontinuity 1 to report table intervals. The handle, or -1.
int initCharacteristic(const char* text, const char* first, const char* second, int interpolation,
                       int indicator, int extrapolation, int discontinuity);

} // namespace kvn
#endif

#endif
