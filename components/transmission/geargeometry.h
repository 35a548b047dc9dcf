// The geometry of a gear pair seen from the mesh side: radii, base radii, the approach and
// recession lengths along the line of action and the angles, from either the pitch radii
// (teeth geometry 1) or the module and the centre distance (teeth geometry 2), with
// consistency tests whose failure raises the caller's error level to 2.
#ifndef KVN_GEARGEOMETRY_H
#define KVN_GEARGEOMETRY_H

#ifdef __cplusplus
extern "C" {
#endif

// Inputs (m, rad): module, working centre distance, local tip and root radii, partner tip
// radius, local and partner working pitch radii, helix angle, effective face width (not
// read), working transverse pressure angle, immersed height (not read), local teeth, teeth
// geometry (1 or 2), message switch (1 runs the tests). Outputs: module, centre distance,
// local tip and root radii, partner tip radius, partner teeth, transverse module, local and
// partner pitch radii, local and partner base radii, approach, recession and action lengths,
// working pressure angle, atan(cos beta tan alpha_w), atan(cos beta tan alpha_t), base helix
// angle; level is raised to 2 by a failed test.
void gear_pair_geometry_check(
    const double* module, const double* centreDistance, const double* tipRadius,
    const double* rootRadius, const double* partnerTipRadius, const double* workingPitchRadius,
    const double* partnerWorkingPitchRadius, const double* helixAngle, const double* faceWidth,
    const double* pressureAngle, const double* immersedHeight, const int* teeth,
    const int* geometry, const int* messages, double* moduleOut, double* centreDistanceOut,
    double* tipRadiusOut, double* rootRadiusOut, double* partnerTipRadiusOut, double* partnerTeeth,
    double* transverseModule, double* pitchRadius, double* partnerPitchRadius, double* baseRadius,
    double* partnerBaseRadius, double* approach, double* recession, double* actionLength,
    double* workingPressureAngle, double* normalWorkingPressureAngle, double* normalPressureAngle,
    double* baseHelixAngle, int* level);

#ifdef __cplusplus
}
#endif

#endif
