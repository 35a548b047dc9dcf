// RL04 real parameters: angle offset (degree in the data file), inertia, viscous coefficient
// (per rev/min in the data file), Coulomb torque, stiction torque; ip[0] the modulo option
// (1 none, 2 one revolution, 3 two revolutions). rs[0] counts the wraps, rs[1] is minus the
// offset; is[0] the motion state, is[1] and is[2] the activity indices.
#include "rl04.h"

#include "rinert.h"
#include "submodel.h"

namespace {

constexpr double kOneRevolution = 6.283185307179586;
constexpr double kTwoRevolutions = 12.566370614359172;
constexpr double kPi = 3.141592653589793;
// The revolution output goes back with a factor a few digits shorter than two pi.
constexpr double kRadianToRevolution = 6.28318530717959;

} // namespace

extern "C" void rl04_check(const int* instance, double* rp, int* ip, double* rs, int*, double*,
                           double*) {
    checkvalue(rp[1], 1e-30, 1e30, "RL04", *instance, "Mass must be +ve", 1);
    checkvalue(rp[3], 0.0, 1e30, "RL04", *instance, "Coulomb friction can't be -ve", 1);
    checkvalue(rp[4], 0.0, 1e30, "RL04", *instance, "Stiction friction can't be -ve", 1);
    checkvalue(rp[4] - rp[3], -1e-30, 1e30, "RL04", *instance,
               "Stiction - Coulomb friction can't be -ve", 1);
    checkvalue(rp[2], 0.0, 1e30, "RL04", *instance, "Viscous friction coefficient can't be -ve", 1);
    kvn::SubmodelCheck check("RL04", *instance);
    check.range(ip[0], 1, 3, "modulo option");
    check.finish();
    rp[0] *= kvn::kDegreeToRadian;
    rp[2] *= kvn::kPerRpmToPerRadPerSecond;
    rs[0] = 0.0;
    rs[1] = -rp[0];
}

extern "C" void rl04_calc(const int* instance, const double* torque1, double* speed,
                          double* speedDerivative, const double* angle, double* angleDerivative,
                          const double* torque2, double* acceleration, double* relativeAngle,
                          double* revolutions, double* dissipation, double* kinetic, double* rp,
                          int* ip, double* rs, int* is) {
    const double entrySpeed = *speed * kvn::kRpmToRadPerSecond;
    const double theta = *angle * kvn::kDegreeToRadian;
    double w = entrySpeed;
    double dw = 0.0;
    const double torque = *torque1 - *torque2;
    const double windage = 0.0;
    double stiction = rp[4];
    rinert(&rp[1], &torque, &rp[2], &rp[3], &stiction, &windage, &w, &dw, &is[0]);
    // A reversal found at a restart stops the inertia: that speed goes back to the state.
    if (w != entrySpeed) *speed = w / kvn::kRpmToRadPerSecond;
    *acceleration = dw;
    const double low = 0.0;
    double relative;
    switch (ip[0]) {
    case 2:
        relative = modulo(&theta, &rs[1], &low, &kOneRevolution, &rs[0]);
        break;
    case 3:
        relative = modulo(&theta, &rs[1], &low, &kTwoRevolutions, &rs[0]);
        break;
    default:
        relative = theta - rp[0];
        break;
    }
    if (activitywanted()) {
        const double friction = (torque - rp[1] * dw) * w;
        const double inertial = rp[1] * dw * w;
        setactivity(&is[1], dissipation, &friction, "RL04", instance, "mechanical", "R");
        setactivity(&is[2], kinetic, &inertial, "RL04", instance, "mechanical", "I");
    }
    *speedDerivative = dw / kvn::kRpmToRadPerSecond;
    *angleDerivative = w / kvn::kDegreeToRadian;
    *relativeAngle = relative / kvn::kDegreeToRadian;
    *revolutions = (rs[0] + rs[0]) * kPi / kRadianToRevolution;
}
