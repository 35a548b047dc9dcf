/*
 * Sums the forces on a single mass and returns its acceleration. The check validates the
 * parameters and stores the drag factor in rs[0], which the calculation reads, so the check has to
 * come first. The ports see velocity and acceleration with the opposite sign to the vehicle's own
 * state, and the distance follows the port's sign.
 */
#include "trveh03.h"

#include "submodel.h"

#include <cmath>

extern "C" void trveh03_check(const int* instance, double* rp, double* rs, int*, double*, double*) {
    kvn::SubmodelCheck check("TRVEH03", *instance);
    const double mass = rp[0], viscous = rp[1], drag = rp[2], area = rp[3], density = rp[4];
    check.positive(mass, "\nMass must be positive\n");
    check.nonNegative(viscous, "\nViscous friction coefficient cannot be negative\n");
    check.nonNegative(drag, "\nDrag coefficient cannot be negative\n");
    if (drag > 1.0) check.warn("\nDrag coefficient is greater than 1\n");
    check.nonNegative(area, "\nFrontal area cannot be negative\n");
    check.nonNegative(density, "\nAir density cannot be negative\n");
    check.finish();
    // The constant part of the drag: density 1.2, area 2 and coefficient 0.3 give 0.36 N per
    // (m/s)2.
    rs[0] = 0.5 * density * area * drag;
}

extern "C" void trveh03_calc(const int* instance, const double* slope, const double* velocity,
                             double* acceleration, const double* force1, const double* force2,
                             const double* force3, const double* force4, double* portVelocity,
                             const double*, double* distanceDerivative, double* portAcceleration,
                             double* dragForce, double* slopeForce, double* inertiaForce,
                             double* forceSumA, double* forceSumB, double* dissipation,
                             double* kinetic, double* rp, double* rs, int* is) {
    const double mass = rp[0], viscous = rp[1], wind = rp[5], dragFactor = rs[0];
    const double v = *velocity;
    // A positive wind blows against a forward-moving vehicle. The drag takes the sign of this sum,
    // so a tailwind faster than the vehicle pushes it on.
    const double air = v + wind;
    *slopeForce = mass * getgravity() * std::sin(std::atan(*slope / 100.0));
    *dragForce = dragFactor * air * std::fabs(air);
    *forceSumA = *force2 + *force3;
    *forceSumB = *force1 + *force4;
    // Positive port forces act against v, while a positive slope force helps it. With 1000 kg,
    // port forces of -2000 N and 225 N of drag alone, dv is 1.775 m/s2.
    const double dv = -(*forceSumA + *forceSumB - *slopeForce + *dragForce + viscous * v) / mass;
    *acceleration = dv;
    *portAcceleration = -dv;
    *portVelocity = -v;
    *distanceDerivative = *portVelocity;
    *inertiaForce = -mass * dv;
    if (activitywanted()) {
        const double dissipated = *dragForce * v + viscous * v * v;
        const double inertial = mass * v * dv;
        setactivity(&is[0], dissipation, &dissipated, "TRVEH03", instance, "mechanical", "R");
        setactivity(&is[1], kinetic, &inertial, "TRVEH03", instance, "mechanical", "I");
    }
}
