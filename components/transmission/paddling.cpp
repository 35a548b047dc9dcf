/*
 * Works out the power a gear loses stirring oil, in two stages. paddling_losses turns geometry and
 * oil data into factors that do not depend on speed; paddling_validity_check combines them with
 * the speed into Reynolds and Froude numbers and the powers of gear sides and teeth, so A to F and
 * C1 to C5 must reach it unchanged. Values outside the validity ranges cause messages but are
 * neither clamped nor refused.
 */
#include "paddling.h"

#include "kvnutils.h"

#include <algorithm>
#include <cmath>

namespace {

// Reference tooth length of the laws (m).
constexpr double kReferenceLength = 0.008;

// The limits are inclusive, and level is only raised, so a higher one set earlier survives.
void reportRatio(double ratio, double low, double high, const char* message, int* level) {
    if (ratio >= low && ratio <= high) return;
    msgprint(stderr, "%s", message);
    if (*level < 1) *level = 1;
}

// The caller owns the flag and must start it at 0; once set, it silences this message on later
// calls, even for another value.
void reportOnce(double value, double low, double high, const char* message, int* reported) {
    if (*reported != 0 || (value >= low && value <= high)) return;
    msgprint(stderr, "%s", message);
    msgprint(stderr, "\nValue is %f\n", value);
    *reported = 1;
}

} // namespace

extern "C" void paddling_losses(const double* V0, const double* g, const double* rho,
                                const double* nu, const double* R, const double* Rt,
                                const double* Rf, const double* Rv, const double* b,
                                const double* h, double* Vp, double* l, double* A, double* B,
                                double* C, double* D, double* E, double* F, double* C1, double* C2,
                                double* C3, double* C4, double* C5, const int* warn, int* level) {
    // The immersed volume is a circular segment times the width b: a depth of r gives half the
    // disc, and 2r gives acos(-1) = pi, all of it. A greater depth would take acos out of its
    // domain.
    const double r = *R;
    // A gear deeper in the oil than its diameter is wholly immersed: the segment is the disc.
    const double depth = std::min(*h, 2.0 * r);
    *Vp = *b * (r * r * std::acos(1.0 - depth / r) +
                (depth - r) * std::sqrt(r * r - (depth - r) * (depth - r)));
    *l = *Rt - *Rf;
    const double r1 = *Vp / *V0;
    const double r2 = *b / *Rt;
    const double r3 = *h / *Rt;
    const double r4 = *l / kReferenceLength;
    // Of the factors below, A and B lead to the gear's Reynolds and Froude numbers, F and E to
    // those of the teeth; D and C scale the two powers.
    const double r5 = *b / kReferenceLength;
    *A = *Rt * *Rt / *nu;
    *B = *Rt / *g;
    *C = *rho * *Rv * *Rv * *Rv * *b * *l;
    *D = *rho * *Rt * *Rt * *Rt * *Rt * *b;
    *E = *Rv * *Rv / (*g * *l);
    *F = *Rv * *l / *nu;
    *C1 = 0.97 * std::pow(r1, -0.576) * std::pow(r2, -0.124) * std::pow(r3, 0.74);
    *C2 = 2.63 * std::pow(r1, -0.73) * std::pow(r2, -0.4) * std::pow(r3, 1.5);
    *C3 = 4.57 * std::pow(r1, -0.5) * std::pow(r2, -0.4) * std::pow(r3, 1.5);
    *C4 = 616.6 * std::pow(r4, -1.66) * std::pow(r5, -0.46);
    *C5 = 5623.0 * std::pow(r4, -1.5) * std::pow(r5, -0.36);
    // The factors are all written by now; warn only decides whether the ratios are checked.
    if (*warn != 1) return;
    reportRatio(r1, 0.01, 0.25,
                "\nThe ratio Vp/V0 is out of the validity range of paddling equations [0.01;0.25].",
                level);
    reportRatio(r2, 0.006, 1.0,
                "\nThe ratio b/Rt1 is out of the validity range of paddling equations [0.006;1].",
                level);
    reportRatio(r3, 0.025, 1.0,
                "\nThe ratio h/Rt1 is out of the validity range of paddling equations [0.025;1].",
                level);
    reportRatio(r4, 1.0, 1.6,
                "\nThe ratio l/l0 is out of the validity range of paddling equations [1;1.6].",
                level);
    reportRatio(r5, 0.45, 1.8,
                "\nThe ratio b/l0 is out of the validity range of paddling equations [0.45;1.8].",
                level);
}

extern "C" void paddling_validity_check(
    const double* w, const double* h, const double* l, const double* Rt, const double* A,
    const double* B, const double* C, const double* D, const double* E, const double* F,
    const double* C1, const double* C2, const double* C3, const double* C4, const double* C5,
    int* reynoldsGearReported, int* froudeGearReported, int* reynoldsTeethReported,
    int* froudeTeethReported, double* reynoldsGear, double* froudeGear, double* reynoldsTeeth,
    double* froudeTeeth, double* powerGear, double* powerTeeth) {
    const double speed = *w;
    // The tiny offset keeps the negative powers below finite at standstill; without it, infinity
    // times a zero speed would give NaN. The speed must not be negative, since fractional powers
    // of negative numbers are NaN.
    const double reG = speed * *A + 1e-15;
    const double frG = speed * speed * *B + 1e-15;
    double gearCoefficient = 0.0;
    // With h = 0 the first stage leaves infinity times zero in C1 to C3, and Rt / h would divide
    // by zero.
    if (*h != 0.0) {
        if (reG >= 2250.0) {
            gearCoefficient =
                *C1 * std::pow(reG, -0.31) * std::pow(frG, -(0.037 * *Rt / *h + 0.464));
        } else {
            // p falls as the speed rises: Reynolds 1000 and Froude 100 give 0.016 * 0.316 = 0.005,
            // hence C2, while slower gears take C3.
            const double p = std::pow(reG, -0.6) * std::pow(frG, -0.25);
            gearCoefficient = p < 0.0087 ? p * *C2 : p * *C3;
        }
    }
    // A gear without face width or tooth height stirs no oil, whatever its coefficients.
    *powerGear = *D == 0.0 ? 0.0 : gearCoefficient * speed * speed * *D * speed;
    const double reT = speed * *F + 1e-15;
    const double frT = speed * speed * *E + 1e-15;
    double teethCoefficient = 0.0;
    if (!(*h < *l)) {
        // q grows with speed: both numbers at 100 give 2.88 * 4.37 = 12.6, past 12, so the C5 law
        // applies.
        const double q = std::pow(reT, 0.23) * std::pow(frT, 0.32);
        teethCoefficient = q < 12.0 ? *C4 * std::pow(reT, -0.64) * std::pow(frT, -0.46)
                                    : *C5 * std::pow(reT, -0.88) * std::pow(frT, -0.78);
    }
    *powerTeeth = *C == 0.0 ? 0.0 : teethCoefficient * speed * speed * *C * speed;
    *reynoldsGear = reG;
    *froudeGear = frG;
    *reynoldsTeeth = reT;
    *froudeTeeth = frT;
    // The powers are already written; each range has its own flag, so one message does not
    // suppress the others.
    reportOnce(reG, 10.0, 36000.0,
               "\nThe Reynolds number is out of the validity range of paddling equations for the "
               "calculation of paddling losses on gear side [10;36000].\n",
               reynoldsGearReported);
    reportOnce(frG, 1.6, 1400.0,
               "\nThe Froude number is out of the validity range of paddling equations for the "
               "calculation of paddling losses on gear side [1.6;1400].\n",
               froudeGearReported);
    reportOnce(reT, 7.0, 2110.0,
               "\nThe Reynolds number is out of the validity range of paddling equations for the "
               "calculation of paddling losses on teeth [7;2110].\n",
               reynoldsTeethReported);
    reportOnce(frT, 22.0, 3112.0,
               "\nThe Froude number is out of the validity range of paddling equations for the "
               "calculation of paddling losses on teeth [22;3112].\n",
               froudeTeethReported);
}
