/*
 * Derives the radii, angles and contact lengths of a gear pair, then tests on request whether the
 * result can mesh. The inputs are first copied to the outputs, the chosen teeth geometry replaces
 * or completes them, and the lengths and angles follow from the finished radii. The tests change
 * nothing but the caller's level, which they set through two message helpers.
 */
#include "geargeometry.h"

#include "kvnutils.h"

#include <cmath>

namespace {

// The relation is itself the format string, so it must hold exactly two conversions for doubles,
// in the order a, b; the two hints are printed as plain text.
void report(const char* relation, double a, double b, const char* remedy, const char* alternative,
            int* level) {
    msgprint(stderr, relation, a, b);
    msgprint(stderr, "%s", remedy);
    msgprint(stderr, "%s", alternative);
    *level = 2;
}

void verify(const char* relation, double a, double b, const char* remedy, const char* alternative,
            int* level) {
    msgprint(stderr, "\nYou have to verify:");
    report(relation, a, b, remedy, alternative, level);
}

} // namespace

extern "C" void gear_pair_geometry_check(
    const double* module, const double* centreDistance, const double* tipRadius,
    const double* rootRadius, const double* partnerTipRadius, const double* workingPitchRadius,
    const double* partnerWorkingPitchRadius, const double* helixAngle, const double*,
    const double* pressureAngle, const double*, const int* teeth, const int* geometry,
    const int* messages, double* moduleOut, double* centreDistanceOut, double* tipRadiusOut,
    double* rootRadiusOut, double* partnerTipRadiusOut, double* partnerTeeth,
    double* transverseModule, double* pitchRadius, double* partnerPitchRadius, double* baseRadius,
    double* partnerBaseRadius, double* approach, double* recession, double* actionLength,
    double* workingPressureAngle, double* normalWorkingPressureAngle, double* normalPressureAngle,
    double* baseHelixAngle, int* level) {
    const double r = *workingPitchRadius, rPartner = *partnerWorkingPitchRadius;
    const double beta = *helixAngle, alpha = *pressureAngle;
    const double z = *teeth;
    *moduleOut = *module;
    *centreDistanceOut = *centreDistance;
    *tipRadiusOut = *tipRadius;
    *rootRadiusOut = *rootRadius;
    *partnerTipRadiusOut = *partnerTipRadius;
    // The formulas after the branches read the pitch and base radii set here, so the geometry must
    // be 1 or 2. In geometry 1, radii of 0.05 and 0.1 m, 50 teeth and no helix give a module of 2
    // x 0.05 / 50 = 0.002 m, 100 partner teeth, a centre distance of 0.15 m and local tip and root
    // radii of 0.052 and 0.0475 m. Geometry 2 keeps the copied module, centre distance, tip and
    // root radii.
    if (*geometry == 1) {
        *pitchRadius = r;
        *partnerPitchRadius = rPartner;
        *transverseModule = 2.0 * *pitchRadius / z;
        *moduleOut = *transverseModule * std::cos(beta);
        *partnerTeeth = 2.0 * rPartner / *transverseModule;
        *centreDistanceOut = *partnerPitchRadius + r;
        *workingPressureAngle = alpha;
        *baseRadius = std::cos(alpha) * *pitchRadius;
        *partnerBaseRadius = std::cos(alpha) * rPartner;
        *tipRadiusOut = r + *moduleOut;
        *rootRadiusOut = r - 1.25 * *moduleOut;
        *partnerTipRadiusOut = *partnerPitchRadius + *moduleOut;
    } else if (*geometry == 2) {
        *transverseModule = *module / std::cos(beta);
        *pitchRadius = z * *transverseModule / 2.0;
        *partnerTeeth = 2.0 * rPartner / *transverseModule;
        *partnerPitchRadius = *centreDistance - r;
        // The pressure angle at the reference centre distance, from the working one.
        const double c = std::cos(alpha) * *centreDistance / (*pitchRadius + rPartner);
        *workingPressureAngle = std::acos(c);
        *baseRadius = c * *pitchRadius;
        *partnerBaseRadius = c * rPartner;
    }
    // Geometry 1 has replaced the given centre distance, so the tests use the output. Each length
    // runs along the line of action from the pitch point to a tip circle: at 20 degrees a partner
    // with pitch radius 0.1 and tip radius 0.102 m gives 0.0397 - 0.0342 = 0.0055 m of approach. A
    // tip radius below its base radius makes the square root not a number.
    const double a = *centreDistanceOut;
    *approach = std::sqrt(*partnerTipRadiusOut * *partnerTipRadiusOut -
                          *partnerBaseRadius * *partnerBaseRadius) -
                std::sin(alpha) * *partnerPitchRadius;
    *recession =
        std::sqrt(*tipRadiusOut * *tipRadiusOut - *baseRadius * *baseRadius) - std::sin(alpha) * r;
    *actionLength = *approach + *recession;
    *normalWorkingPressureAngle = std::atan(std::cos(beta) * std::tan(*workingPressureAngle));
    *normalPressureAngle = std::atan(std::cos(beta) * std::tan(alpha));
    *baseHelixAngle = std::atan(std::tan(beta) * std::cos(*workingPressureAngle));
    // The outputs are complete here; without the switch the level keeps the caller's value.
    if (*messages != 1) return;

    // Tip circles that do not reach each other cannot touch. This test and the next stand alone,
    // so each can report in addition to the chain below.
    const double tips = *tipRadiusOut + *partnerTipRadiusOut;
    if (tips < a)
        verify("\n  working centre distance  < sum of the gears tip radius: %f < %f", a, tips,
               "\n  INCREASE gears tip radius", "\n  OR DECREASE working centre distance ", level);
    // The line of action is the inner common tangent of the base circles, which does not exist
    // once they overlap.
    const double bases = *baseRadius + *partnerBaseRadius;
    if (bases > a)
        verify("\n  working centre distance  < sum of the gears base radius: %f < %f", bases, a,
               "\n  DECREASE gears pitch radius or number of theeth or normal module ",
               "\n  OR INCREASE working centre distance ", level);

    // Of the remaining tests only the first that fails reports; a value that is not a number
    // fails them.
    const double approachLimit = std::sin(alpha) * r;
    // Each limit uses the opposite gear: the partner's tip governs the approach, which must end
    // before the tangent point on the local base circle, r sin alpha from the pitch point. With r
    // = 0.05 m and 20 degrees that is 0.0171 m.
    const double recessionLimit = std::sin(alpha) * *partnerPitchRadius;
    if (!(r <= a)) {
        verify("\n  working centre distance < local gear working pitch radius: %f < %f", r, a,
               "\n  DECREASE local gear working pitch radius ",
               "\n  OR INCREASE working centre distance ", level);
    } else if (!(rPartner <= *partnerTipRadiusOut)) {
        verify("\n  port 1 gear tip radius > port 1 gear pitch radius: %f > %f",
               *partnerTipRadiusOut, rPartner, "\n  DECREASE  port 1 gear pitch radius ",
               "\n  OR INCREASE port 1 gear tip radius", level);
    } else if (!(*partnerBaseRadius <= rPartner)) {
        verify("\n  port 1 gear base radius < port 1 gear pitch radius: %f < %f",
               *partnerBaseRadius, rPartner, "\n  DECREASE  working centre distance",
               "\n  OR INCREASE local gear pitch radius", level);
    } else if (!(*pitchRadius <= *tipRadiusOut)) {
        // The local gear's pitch radius must lie between its root and base radii below and its tip
        // radius above; this branch and the next two test that order.
        verify("\n  local gear tip radius > local gear pitch radius: %f > %f", *tipRadiusOut,
               *pitchRadius,
               "\n  DECREASE gears pitch radius or number of theeth or normal module  ",
               "\n  OR INCREASE local gear tip radius", level);
    } else if (!(*rootRadiusOut <= *pitchRadius)) {
        verify("\n  local gear pitch radius < local gear root radius: %f < %f", *rootRadiusOut,
               *pitchRadius,
               "\n  INCREASE gears pitch radius or number of theeth or normal module  ",
               "\n  OR DECREASE local gear root radius", level);
    } else if (!(*baseRadius <= *pitchRadius)) {
        verify("\n  local gear pitch radius < local gear base radius: %f < %f", *baseRadius,
               *pitchRadius, "\n  INCREASE gear pitch radius at port 1",
               "\n  OR DECREASE working centre distance", level);
    } else if (!(0.0 <= *approach)) {
        report("\nNegative approach length: %f > %f", *approach, 0.0,
               "\nIncrease port 1 gear tip radius OR reduce working transverse pressure angle",
               "\nOR decrease port 1 gear tip radius OR decrease working centre distance.", level);
    } else if (!(0.0 <= *recession)) {
        report("\nNegative recession length : %f > %f", *recession, 0.0,
               "\nIncrease local gear tip radius OR reduce working transverse pressure angle",
               "\nOR decrease local gear pitch radius OR decrease working centre distance.", level);
    } else if (!(*approach <= approachLimit)) {
        // Beyond the limit the contact would pass the tangent point on the base circle, where the
        // involute ends.
        report("\n The approach length is too big: %f > %f", *approach, approachLimit,
               "\n  INCREASE gear pitch radius at port 1",
               "\n  OR DECREASE gear tip radius at port 1", level);
    } else if (!(*recession <= recessionLimit)) {
        report("\n The recession length is too big: %f > %f", *recession, recessionLimit,
               "\n  INCREASE number of theeth or normal module or working centre distance or "
               "transverse pressure angle",
               "\n  OR DECREASE local gear tip radius", level);
    }
}
