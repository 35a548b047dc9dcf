/*
 * Works out the acceleration of a wheel and the longitudinal force of its tyre from the shaft
 * torques, the brake torque and the vehicle speed. The check validates the parameters, converts
 * two of them to radians in place and fills rs, so it has to run before the calculation and not
 * twice on the same rp. Each evaluation goes from slip to longitudinal force, then from rolling
 * resistance and brake to one resisting torque, and last to the torque balance. The reference case
 * and the brake state stay in is between evaluations.
 */
#include "trty01c.h"

#include "friction.h"
#include "submodel.h"

#include <algorithm>
#include <cmath>

namespace {

// Indices into rp. The thirteen force coefficients fill 3 to 15, which is why the next name starts
// at 16.
enum Parameter {
    kInertia = 0,
    kRadius = 1,
    kThreshold = 2,
    kCoefficients = 3,
    kRelaxation = 16,
    kSlipStiffness = 17,
    kPeakFriction = 18,
    kSlidingFriction = 19,
    kReferenceSpeed = 20,
    kF0 = 21,
    kF1 = 22,
    kF4 = 23,
    kConstantRolling = 24,
    kStickDamping = 25,
    kStickStiffness = 26,
    kStickThreshold = 27,
    kMaximumForce = 28,
    kSlipScale = 29,
    kVerticalLoad = 30,
    kMargin = 31
};

enum Store {
    kStoreReferenceSpeed = 13,
    kStoreRolling = 14,
    kLoadKn = 17,
    kE = 18,
    kBcd = 19,
    kD = 20,
    kB = 21,
    kSh = 22,
    kSv = 23,
    kC = 24
};

enum Option { kForceModel = 0, kRollingModel = 1, kSlipMethod = 2, kStictionDomain = 3 };

enum Integer {
    kCase = 2,
    kLimiterBranch = 3,
    kBrakeState = 4,
    kDissipationIndex = 18,
    kKineticIndex = 19
};

// Model 2 builds its coefficients from friction figures, the other models copy them from rp. What
// model 2 leaves at zero removes the curvature term and both offsets, so its force is zero at zero
// slip.
void deriveCoefficients(const double* rp, int forceModel, double* rs) {
    if (forceModel == 2) {
        std::fill(rs, rs + 13, 0.0);
        // Chosen so that the force at very large slip settles at the sliding friction. With peak
        // 1.0 and sliding 0.5, asin gives pi/6 and C becomes 5/3; sin(5/3 * pi/2) is then 0.5,
        // half the peak.
        rs[0] = 2.0 - 2.0 * std::asin(rp[kSlidingFriction] / rp[kPeakFriction]) / M_PI;
        // The factor 1000 offsets the load in kN used by loadTerms, so D becomes peak friction
        // times load in N.
        rs[2] = 1000.0 * rp[kPeakFriction];
        rs[4] = 1000.0 * rp[kSlipStiffness];
    } else {
        std::copy(rp + kCoefficients, rp + kCoefficients + 13, rs);
    }
}

// The magic-formula terms at the mean vertical load (in kN).
void loadTerms(double fz, double* rs) {
    // Coefficients and results share rs, so deriveCoefficients must have filled the first thirteen
    // slots before this runs.
    const double* a = rs;
    rs[kLoadKn] = fz * 0.001;
    const double z = rs[kLoadKn];
    rs[kE] = (a[6] * z + a[7]) * z + a[8];
    rs[kC] = a[0];
    rs[kBcd] = (a[3] * z + a[4]) * z / std::exp(a[5] * z);
    rs[kD] = (a[1] * z + a[2]) * z;
    // No slip stiffness means no slope, whatever D and C. With C D = 0 the force tends to Sv
    // at every slip as B grows without bound, and B = 0 gives that limit.
    const double peak = rs[kD] * rs[kC];
    rs[kB] = rs[kBcd] == 0.0 || peak == 0.0 ? 0.0 : rs[kBcd] / peak;
    rs[kSh] = a[9] * z + a[10];
    rs[kSv] = a[11] * z + a[12];
}

// Model 1 is a smooth saturation: a slip equal to kSlipScale gives about 76 % of the maximum
// force. Models 2 and 3 evaluate the magic formula with the terms loadTerms stored, so their
// vertical load is fixed at the check.
double longitudinalForce(const double* rp, const double* rs, int forceModel, double slip) {
    if (forceModel == 1) return rp[kMaximumForce] * std::tanh(slip / rp[kSlipScale]);
    const double x = slip + rs[kSh];
    const double b = rs[kB], e = rs[kE];
    const double phi = (1.0 - e) * b * x + e * std::atan(b * x);
    return rs[kD] * std::sin(rs[kC] * std::atan(phi)) + rs[kSv];
}

} // namespace

// The slip is 100 (vw - v) / vr, with vr the speed that the held case selects. A wheel at 20 m/s
// on a vehicle at 18 m/s gives 10 %; a wheel at 10 against a vehicle at -5 uses their difference,
// 15, and gives 100 %. The relaxed slip approaches the same quotient with a time constant of
// relaxation length over vr.
extern "C" void tyre_long_slip(double* slip, const double* relaxedSlip,
                               double* relaxedSlipDerivative, double* referenceVelocity,
                               const double* vehicleVelocity, const double* omega,
                               const double* radius, const double* relaxationLength,
                               const double* threshold, const double* margin, int* referenceCase) {
    const double vw = *omega * *radius, v = *vehicleVelocity;
    const double a = std::fabs(vw), bv = std::fabs(v), cs = std::fabs(vw - v);
    const double vth = *threshold, h = *margin;
    // Another speed must lead by the margin before a change is reported, which keeps nearly equal
    // speeds from switching back and forth. The threshold test c4 has no margin.
    const bool c1 = bv + h <= a && cs + h <= a && a > vth;
    const bool c2 = a + h < bv && cs + h <= bv && bv > vth;
    const bool c3 = a + h < cs && bv + h < cs && cs > vth;
    const bool c4 = vth >= a && vth >= bv && vth >= cs;
    int& which = *referenceCase;
    // The case moves only here. In other evaluations vr follows the same speed even after another
    // has overtaken it, so the slip formula does not change under the solver.
    if (GetDisconPhase() == KVN_EVAL_INITIALISING) {
        if (a >= bv && a >= cs && a > vth)
            which = 0;
        else if (bv > a && bv >= cs && bv > vth)
            which = 1;
        else if (cs > a && cs > bv && cs > vth)
            which = 2;
        else if (a <= vth && bv <= vth && cs <= vth)
            which = 3;
        else
            which = 4;
    }
    double vr = vth;
    bool changed = c1 || c2 || c3 || c4;
    switch (which) {
    case 0:
        vr = a;
        changed = c2 || c3 || c4;
        break;
    case 1:
        vr = bv;
        changed = c1 || c3 || c4;
        break;
    case 2:
        vr = cs;
        changed = c1 || c2 || c4;
        break;
    case 3:
        changed = c1 || c2 || c3;
        break;
    default:
        break;
    }
    *referenceVelocity = vr;
    // Without a relaxation length the slip has no dynamics of its own.
    const double length = *relaxationLength;
    *relaxedSlipDerivative = length > 0.0 ? (100.0 * (vw - v) - vr * *relaxedSlip) / length : 0.0;
    *slip = std::clamp(100.0 * (vw - v) / vr, -100.0, 100.0);
    int condition = changed ? 1 : 0;
    RaiseDiscon(&condition);
}

extern "C" void trty01c_check(const int* instance, double* rp, int* ip, double* rs, int*, double*,
                              double*, double* deflection) {
    kvn::SubmodelCheck check("TRTY01C", *instance);
    const int forceModel = ip[kForceModel], rollingModel = ip[kRollingModel];
    const int domain = ip[kStictionDomain];
    check.positive(rp[kInertia], "\nThe wheel inertia must be positive.");
    check.positive(rp[kThreshold],
                   "\nThe velocity threshold to define static damping must be positive.");
    check.positive(rp[kRadius], "\nThe mean radius of rolling tyre must be positive.");
    const double f = rp[kConstantRolling];
    if (!(f >= 0.0 && f <= 1.0))
        check.fail("\nThe rolling resistance coefficient must be between 0 and 1.");
    check.nonNegative(rp[kRelaxation],
                      "\nThe length of longitudinal relaxation (L) must be positive.");
    // The second rolling-resistance model divides by the reference speed.
    const char* referenceSpeed =
        "\nThe rolling resistance - reference speed (Vref) must be positive.";
    if (rollingModel == 2)
        check.positive(rp[kReferenceSpeed], referenceSpeed);
    else
        check.nonNegative(rp[kReferenceSpeed], referenceSpeed);
    check.nonNegative(rp[kMaximumForce],
                      "\nThe maximum longitudinal force (ie for 100% slip) must be positive.");
    // The first force model divides by the slip scale.
    const char* slipScale = "\nThe longitudinal slip threshold for slope around zero slip "
                            "velocity must be positive.";
    if (forceModel == 1)
        check.positive(rp[kSlipScale], slipScale);
    else
        check.nonNegative(rp[kSlipScale], slipScale);
    check.nonNegative(rp[kVerticalLoad], "\nThe mean vertical load on the tyre must be positive.");
    if (forceModel == 2) {
        const double peak = rp[kPeakFriction], ratio = rp[kSlidingFriction] / peak;
        check.positive(peak, "\nThe peak friction coefficient must be positive.");
        if (peak > 0.0 && !(ratio >= 0.0 && ratio <= 1.0))
            check.fail("\nThe friction coefficient at 100%% slip must be between 0 and the peak "
                       "friction coefficient.");
    }
    if (domain == 1)
        check.positive(rp[kStickStiffness],
                       "\nThe stick stiffness (brake) must be strictly positive.");
    if (domain == 2)
        check.positive(rp[kStickThreshold],
                       "\nThe stick displacement threshold (brake) must be strictly positive.");
    check.range(forceModel, 1, 3, "model of longitudinal force");
    check.range(rollingModel, 1, 2, "model of rolling resistance");
    check.range(ip[kSlipMethod], 1, 2, "longitudinal slip calculation method");
    check.range(domain, 1, 2, "stiction domain definition (brake)");
    check.finish();
    // Converted once, after validation. The deflection itself stays in degrees and is converted in
    // each calculation.
    rp[kStickStiffness] *= kvn::kPerDegreeToPerRadian;
    rp[kStickThreshold] *= kvn::kDegreeToRadian;
    deriveCoefficients(rp, forceModel, rs);
    if (rollingModel == 2) {
        rs[kStoreReferenceSpeed] = rp[kReferenceSpeed];
        rs[kStoreRolling] = rp[kF0];
        rs[kStoreRolling + 1] = rp[kF1];
        rs[kStoreRolling + 2] = rp[kF4];
    } else {
        // Makes the constant model a special case of the same polynomial. The divisor is 1 because
        // this model accepts a reference speed of zero in rp.
        rs[kStoreReferenceSpeed] = 1.0;
        rs[kStoreRolling] = f;
        rs[kStoreRolling + 1] = 0.0;
        rs[kStoreRolling + 2] = 0.0;
    }
    loadTerms(rp[kVerticalLoad], rs);
    *deflection = 0.0;
}

extern "C" void trty01c_calc(const int* instance, const double* speed, double* acceleration,
                             const double* shaftTorque1, const double* brakeTorque, double* force,
                             const double* portVelocity, const double* shaftTorque2,
                             double* resistingTorque, const double* relaxedSlip,
                             double* relaxedSlipDerivative, double* deflection,
                             double* deflectionDerivative, double* slip, double* referenceCase,
                             double* dissipation, double* kinetic, double* rp, int* ip, double* rs,
                             int* is, const int*) {
    const double w = *speed * kvn::kRpmToRadPerSecond;
    const double entryDeflection = *deflection * kvn::kDegreeToRadian;
    double theta = entryDeflection, dtheta = 0.0;
    const double inertia = rp[kInertia], radius = rp[kRadius];
    const double vehicle = -*portVelocity;
    double reference = 0.0;
    tyre_long_slip(slip, relaxedSlip, relaxedSlipDerivative, &reference, &vehicle, &w, &rp[kRadius],
                   &rp[kRelaxation], &rp[kThreshold], &rp[kMargin], &is[kCase]);
    // Here the instantaneous slip, already clamped, is kept and the state is frozen. In the other
    // branch the state replaces it and is not clamped.
    if (ip[kSlipMethod] == 2 || rp[kRelaxation] == 0.0)
        *relaxedSlipDerivative = 0.0;
    else
        *slip = *relaxedSlip;
    const double fx = longitudinalForce(rp, rs, ip[kForceModel], *slip);
    *force = fx;
    const double u = std::fabs(*portVelocity) / rs[kStoreReferenceSpeed];
    const double* rolling = &rs[kStoreRolling];
    // Rolling resistance and brake share one friction contact. A load of 4000 N on 0.3 m with a
    // constant coefficient of 0.01 gives 12 N m, and a brake torque of -500 N m adds its
    // magnitude, for 512 N m.
    const double capacity = std::fabs(rp[kVerticalLoad]) * radius *
                                (rolling[0] + rolling[1] * u + rolling[2] * u * u * u * u) +
                            std::fabs(*brakeTorque);
    const int noDecay = 0;
    const double decaySpeed = 0.1;
    // Has to come before the torque balance, which uses the resisting torque set here. It works on
    // theta in radians and may rewrite it, hence the comparison with the entry value below.
    elastic_friction(&capacity, &capacity, &noDecay, &decaySpeed, &ip[kStictionDomain],
                     &rp[kStickStiffness], &rp[kStickThreshold], &rp[kStickDamping], &w, &theta,
                     &dtheta, resistingTorque, &is[kLimiterBranch], &is[kBrakeState]);
    // A brake that sticks again at a restart puts its deflection on the threshold.
    if (theta != entryDeflection) *deflection = theta / kvn::kDegreeToRadian;
    // A positive tyre force slows the wheel. With 100 N m on shaft 2, none on shaft 1, 12
    // resisting and 200 N at 0.3 m, 28 N m remain; an inertia of 1.4 kg m2 gives 20 rad/s2.
    const double dw = (*shaftTorque2 - *shaftTorque1 - *resistingTorque - radius * fx) / inertia;
    *acceleration = dw / kvn::kRpmToRadPerSecond;
    *deflectionDerivative = dtheta / kvn::kDegreeToRadian;
    *referenceCase = is[kCase];
    if (activitywanted()) {
        const double dissipated = radius * fx * w;
        const double inertial = inertia * dw * w;
        setactivity(&is[kDissipationIndex], dissipation, &dissipated, "TRTY01C", instance,
                    "mechanical", "R");
        setactivity(&is[kKineticIndex], kinetic, &inertial, "TRTY01C", instance, "mechanical", "I");
    }
}
