// MAS004 real parameters: mass, viscous coefficient, windage coefficient, Coulomb force,
// stiction force, road inclination (degree in the data file). rs[0] is the mass times the
// sine of the inclination; is[0] the motion state, is[1] and is[2] the activity indices.
#include "mas004.h"

#include "linert.h"
#include "submodel.h"

#include <cmath>

extern "C" void mas004_check(const int* instance, double* rp, double* rs, int*, double*, double*) {
    kvn::SubmodelCheck check("MAS004", *instance);
    const double mass = rp[0], viscous = rp[1], windage = rp[2], coulomb = rp[3], stiction = rp[4];
    check.positive(mass, "\nMass must be positive\n");
    check.nonNegative(coulomb, "\nCoulomb friction cannot be negative\n");
    check.nonNegative(stiction, "\nStiction friction cannot be negative\n");
    if (coulomb > stiction) check.fail("\nCoulomb friction cannot be greater than stiction\n");
    check.nonNegative(viscous, "\nViscous friction coefficient cannot be negative\n");
    check.nonNegative(windage, "\nWindage coefficient cannot be negative\n");
    check.finish();
    rp[5] *= kvn::kDegreeToRadian;
    rs[0] = std::sin(rp[5]) * rp[0];
}

extern "C" void mas004_calc(const int* instance, double* velocity, double* velocityDerivative,
                            double*, double* positionDerivative, double* acceleration,
                            const double* force1, const double* force2, double* dissipation,
                            double* kinetic, double* rp, double* rs, int* is) {
    const double mass = rp[0];
    const double net = getgravity() * rs[0] + (*force2 - *force1);
    double stiction = rp[4];
    linert(&rp[0], &net, &rp[1], &rp[3], &stiction, &rp[2], positionDerivative, velocity,
           velocityDerivative, &is[0]);
    *acceleration = *velocityDerivative;
    if (activitywanted()) {
        const double v = *velocity, a = *acceleration;
        const double friction = mass * v * (net / mass - a);
        const double inertial = mass * a * v;
        setactivity(&is[1], dissipation, &friction, "MAS004", instance, "mechanical", "R");
        setactivity(&is[2], kinetic, &inertial, "MAS004", instance, "mechanical", "I");
    }
}
