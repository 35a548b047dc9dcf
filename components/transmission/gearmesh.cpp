/*
 * Implements the steps a gear's check and calculation call for one side of a mesh. The check steps
 * test the parameters as entered, before the caller converts them, and fill the integer store and
 * the oil slots of rs. The first evaluation adds the partner's radii, the equivalent modulus, the
 * geometry and the paddling coefficients to rs, and later evaluations read them back from there.
 * An evaluation then goes from contact force to loss power to loss torque, in SI units. A message
 * level travels through these steps by reference, and finishEvaluation turns it into a warning or
 * the end of the run.
 */
#include "gearmesh.h"

#include "endst1hertz.h"
#include "geargeometry.h"
#include "gearlosses.h"
#include "meshstiffness.h"
#include "oilregistry.h"
#include "paddling.h"

#include <cmath>
#include <cstdlib>

namespace kvn {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// The efficiency tables give their speeds in rev/min.
constexpr double kTableRpmToRadPerSecond = 0.10471975511965977;
constexpr double kGravity = 9.81;
constexpr double kEfficiencyTorqueThreshold = 0.1;

// Shared by checkCompliantContact and requireMeshStates, so that the check and the calculation
// report missing states in the same words.
const char* const kStatesMissing =
    "\ncontact stiffness needs the states of the gear (relative displacement, speed and angle), "
    "which the model does not connect.\n";

// Two springs in series; none when neither has stiffness.
double series(double k, double kH) {
    // The zero test avoids 0/0 when both springs are absent. Two equal springs of 2e8 N/m give 1e8
    // N/m, and one zero spring makes the result zero.
    const double sum = kH + k;
    return sum != 0.0 ? kH * k / sum : 0.0;
}

// The contact force at relative displacement x (m), relative velocity (m/s) and angle (rad).
MeshContact compliantContact(const MeshParameters& p, double x, double relativeVelocity,
                             double angle, const double* rs, int* is) {
    MeshContact contact;
    // Zero after the check and set by meshFirstCall, which therefore has to run before the first
    // compliant contact is evaluated.
    const double modulus = rs[kEquivalentModulus];
    // The equivalent modulus already contains the Poisson's ratios of both gears, so the contact
    // routine is given zero here.
    const double poisson = 0.0;
    const double k = p.stiffness;
    double sideStiffness = k;
    if (p.contactStiffness == 4) {
        // Position counted in tooth pitches, regardless of the direction of rotation: 20 teeth
        // turned by a quarter turn give 20 * 0.25 = 5.
        const double position = std::fabs(p.teeth * angle / kTwoPi);
        sideStiffness = mesh_stiffness(&position, &p.k1, &p.k2, &p.contactRatio, &p.twoPairFactor,
                                       &is[kMeshZone]);
        contact.pairsKnown = true;
        // The zone index starts at 0 for one pair of teeth in contact, so zone 1 means two pairs.
        contact.pairs = is[kMeshZone] + 1;
    }
    // Without backlash the teeth never separate: the spring and the damper act in both directions
    // and the force is linear in x for a given stiffness.
    if (p.backlash != 2) {
        double stiffness = sideStiffness;
        if (p.contactStiffness == 3) {
            // The end-stop routine is called here for its Hertz stiffness alone. Velocity is zero,
            // the returned force is dropped and the state is a local, so the stored end-stop
            // states stay untouched.
            const double penetration = std::fabs(x), still = 0.0;
            const int hertz = 1;
            int state = 0;
            double force, kH;
            endst1hertz(&penetration, &still, &k, &p.damping, &p.dampingLength, &modulus, &poisson,
                        &p.hertzRadius, &hertz, &force, &kH, &state);
            stiffness = series(k, kH);
        }
        contact.stiffness = stiffness;
        // The force opposes the displacement: x = 1e-5 m at 1e8 N/m and zero velocity gives -1000
        // N.
        contact.force = -(p.damping * relativeVelocity + stiffness * x);
        contact.dampingPower = p.damping * relativeVelocity * relativeVelocity;
        return contact;
    }
    const int hertz = p.contactStiffness == 3 ? 1 : 0;
    // Backlash is modelled as two one-sided stops. Side 1 is penetrated when x exceeds the gap and
    // side 2 when x is negative; in between both penetrations are negative or zero. With a gap of
    // 0.1 mm, x = 0.15 mm gives x1 = 0.05 mm and x2 = -0.15 mm. The velocities change sign with
    // their displacements.
    const double x1 = x - p.gap, v1 = relativeVelocity;
    const double x2 = -x, v2 = -relativeVelocity;
    double f1, kH1, f2, kH2;
    endst1hertz(&x1, &v1, &sideStiffness, &p.damping, &p.dampingLength, &modulus, &poisson,
                &p.hertzRadius, &hertz, &f1, &kH1, &is[kEndStopSide1]);
    endst1hertz(&x2, &v2, &sideStiffness, &p.damping, &p.dampingLength, &modulus, &poisson,
                &p.hertzRadius, &hertz, &f2, &kH2, &is[kEndStopSide2]);
    // This sum holds for the Hertz option alone. The other options replace it by the side
    // stiffness times the number of sides in contact: states 0 and -1 give 0 + 2 - 1 = 1, and both
    // at -1 give 0.
    double stiffness = series(k, kH1) + series(k, kH2);
    // The end-stop states are 0 in contact and -1 out of it.
    if (p.contactStiffness != 3)
        stiffness = sideStiffness * (is[kEndStopSide1] + 2 + is[kEndStopSide2]);
    contact.stiffness = stiffness;
    contact.force = f2 - f1;
    // Taking the elastic part out of the force leaves the damping part, and its product with the
    // reversed velocity is the dissipated power. A force of -1100 N with x1 = 1e-5 m, 1e8 N/m and
    // 0.1 m/s gives (-1100 + 1000) * (-0.1) = 10 W.
    contact.dampingPower = (contact.force - (std::fmax(x2, 0.0) - std::fmax(x1, 0.0)) * stiffness) *
                           (-relativeVelocity);
    contact.sideKnown = true;
    // Gives 1 when only side 1 touches, -1 when only side 2 touches and 0 when the states are
    // equal, as in the free gap.
    contact.side = is[kEndStopSide1] - is[kEndStopSide2];
    return contact;
}

} // namespace

// Codes 3 and 4 mean that contact stiffness is modelled, codes 2 and 4 that losses are.
// meshFirstCall tests the partner's code against these pairs, so both places must change together.
int contactAssumptionCode(int contactStiffness, int losses) {
    if (contactStiffness == 1) return losses == 1 ? 1 : 2;
    return losses == 1 ? 3 : 4;
}

void writeGearData(double* block, double workingPitchRadius, double tipRadius, double young,
                   double poisson, int code) {
    // The radii have to be written before the caller converts its parameters, because
    // meshFirstCall divides them by 1000 on the receiving side.
    block[kGearDataWorkingPitchRadius] = workingPitchRadius;
    block[kGearDataTipRadius] = tipRadius;
    block[kGearDataYoungsModulus] = young;
    block[kGearDataPoissonsRatio] = poisson;
    block[4] = 0.0;
    block[kGearDataContactCode] = code;
    block[6] = 0.0;
}

void checkMeshValues(const char* type, int n, const MeshParameters& e) {
    checkvalue(e.module, 1e-6, 1e6, type, n, "normal module unsuitable", 1);
    checkvalue(e.centreDistance, 0.0, 1e6, type, n, "working centre distance unsuitable", 1);
    checkvalue(e.radius, 1e-30, 1e30, type, n, "local gear working pitch radius unsuitable", 1);
    checkvalue(e.tipRadius, 1e-30, 1e30, type, n, "local gear tip radius unsuitable", 1);
    checkvalue(e.rootRadius, 1e-30, 1e30, type, n, "local gear root radius unsuitable", 1);
    checkvalue(e.helixAngle, -90.0, 90.0, type, n, "helix angle unsuitable", 1);
    checkvalue(e.faceWidth, 1e-30, 1e30, type, n, "width of face of tooth unsuitable", 1);
    checkvalue(e.effectiveWidth, 1e-30, 1e30, type, n,
               "effective width of face of tooth unsuitable", 1);
    checkvalue(e.pressureAngle, 0.0, 1e30, type, n, "working transverse pressure angle unsuitable",
               1);
    checkvalue(e.poisson, 0.0, 1.0, type, n, "local Poisson's ratio unsuitable", 1);
    checkvalue(e.young, 1e-30, 1e30, type, n, "local Young's modulus unsuitable", 1);
    // The upper limit is three times the pitch radius, so the radius has to pass its own test
    // first. A radius of 50 mm allows up to 150 mm.
    checkvalue(e.immersion, 0.0, 2.0 * 1.5 * e.radius, type, n, "immersed gear height unsuitable",
               1);
    checkvalue(e.viscous, 0.0, 1e30, type, n, "coefficient of viscous friction unsuitable", 1);
    checkvalue(e.threshold, 1e-30, 1e30, type, n, " velocity threshold to apply torque losses", 1);
}

void checkMeshOptions(SubmodelCheck& check, const MeshParameters& p) {
    check.range(p.contactStiffness, 1, 4, "contact stiffness");
    check.range(p.backlash, 1, 2, "backlash (if contact stiffness)");
    check.range(p.losses, 1, 5, "slipping and rolling losses");
    check.range(p.paddling, 1, 2, "paddling losses");
    check.range(p.fluid, 1, 10, "index of fluid (gear box oil)");
    check.range(p.teeth, 3, 100000, "number of teeth");
    check.range(p.elements, 0, 1000, "number of elements for action length discretisation");
    check.range(p.geometry, 1, 2, "teeth geometry");
    check.range(p.outOfRange, 1, 3, "input data out of range");
    check.range(p.disconHandling, 1, 2, "discontinuity handling");
}

void checkConstantEfficiency(SubmodelCheck& check, const MeshParameters& p) {
    // Both ends of the interval are accepted. The negated form also rejects a NaN, which would
    // slip through two separate comparisons for being too small or too large.
    if (p.losses == 2 && !(p.constantEfficiency >= 0.0 && p.constantEfficiency <= 1.0))
        check.fail("\nConstant gear efficiency at port 1 must be 0 < eff < 1");
}

// Does nothing unless the losses option is 3 or 4. The spline handle goes into the integer store,
// where meshLosses picks it up at each evaluation.
void loadEfficiencyTable(SubmodelCheck& check, const MeshParameters& p, char** tp, int* is) {
    if (p.losses != 3 && p.losses != 4) return;
    const char* name = tp && tp[0] ? tp[0] : "";
    double *x = nullptr, *y = nullptr, *z = nullptr;
    rtable2d(name, &is[kTableSizeX], &is[kTableSizeY], &x, &y, &z);
    if (is[kTableSizeX] < 0) {
        // The table reader has said why.
        check.fail("%s", "");
    } else {
        // The first axis is speed. It is scaled before the spline is built because meshLosses
        // looks it up in rad/s: 1000 rev/min becomes about 104.72.
        for (int i = 0; i < is[kTableSizeX]; ++i) x[i] *= kTableRpmToRadPerSecond;
        // One out-of-range rule serves all four edges of the table.
        const int side = p.outOfRange;
        is[kEfficiencySpline] =
            lsplinit2_(&is[kTableSizeX], &is[kTableSizeY], x, y, z, &side, &side, &side, &side);
        if (is[kEfficiencySpline] < 0) check.fail("\nCheck gear efficiency data.\n");
    }
    // Reached on success and on failure alike; free accepts the null pointers left when the reader
    // allocated nothing.
    std::free(x);
    std::free(y);
    std::free(z);
}

void checkCompliantContact(SubmodelCheck& check, const MeshParameters& p, const double* x,
                           const double* speed, const double* angle) {
    // A rigid mesh uses none of these values. An option outside 1 to 4 also returns here and is
    // reported by checkMeshOptions instead.
    if (p.contactStiffness < 2 || p.contactStiffness > 4) return;
    if (!x || !speed || !angle) check.fail("%s", kStatesMissing);
    check.positive(p.inertia, "\nMoment of inertia of the gear must be positive\n");
    check.nonNegative(p.stiffness, "\nContact stiffness must be >= 0\n");
    check.nonNegative(p.damping, "\nContact damping must be >= 0\n");
    if (p.backlash == 2) check.nonNegative(p.gap, "\nBacklash gap must be >= 0\n");
    // The damping build-up length matters only where the end-stop routine is called, which is with
    // backlash or with the Hertz option.
    if (p.backlash == 2 || p.contactStiffness == 3)
        check.positive(p.dampingLength,
                       "\nPenetration over which the damping builds up must be positive\n");
    if (p.contactStiffness == 3)
        check.nonNegative(p.hertzRadius, "\nRadius of the Hertz contact must be >= 0\n");
    if (p.contactStiffness == 4)
        check.positive(p.contactRatio, "\nContact ratio must be positive\n");
}

void checkOptionOutputs(SubmodelCheck& check, int losses, int paddling, const double* rolling,
                        const double* paddlingGear) {
    // One pointer stands for its whole group of outputs, here and in the paddling test below.
    if (losses == 5 && !rolling)
        check.fail("\nslipping and rolling losses need their outputs (normal force, load, "
                   "slipping and rolling losses), which the model does not connect.\n");
    if (paddling == 2 && !paddlingGear)
        check.fail("\npaddling losses need their outputs (Reynolds and Froude numbers, paddling "
                   "losses of the gear and the teeth), which the model does not connect.\n");
}

void requireMeshStates(const char* type, int instance, const MeshParameters& p,
                       const MeshStates& s) {
    // Has to run before MeshStatesInSI is built, because that constructor dereferences the state
    // pointers without testing them.
    if (p.rigid() || (s.x && s.dx && s.speed && s.dspeed && s.angle && s.dangle)) return;
    SubmodelCheck check(type, instance);
    check.fail("%s", kStatesMissing);
    check.finish();
}

MeshStatesInSI::MeshStatesInSI(const MeshParameters& p, const MeshStates& store)
    : rigid_(p.rigid()), store_(store), view_(store) {
    // For a rigid mesh the view stays a plain copy of the store's pointers, which may be null.
    if (rigid_) return;
    x_ = *store.x * kMillimetreToMetre;
    speed_ = *store.speed * kRpmToRadPerSecond;
    angle_ = *store.angle * kDegreeToRadian;
    // The view points into this object's own members, so a copied object would still refer to the
    // first one; this is why copying is deleted in the class.
    view_ = MeshStates{&x_, &dx_, &speed_, &dspeed_, &angle_, &dangle_};
}

void MeshStatesInSI::storeDerivatives() const {
    // Call this after all three derivatives have been written through the view, since any left out
    // goes back as its initial zero. The division reverses the conversion of the states: 0.002 m/s
    // is stored as 2 mm/s.
    if (rigid_) return;
    *store_.dx = dx_ / kMillimetreToMetre;
    *store_.dspeed = dspeed_ / kRpmToRadPerSecond;
    *store_.dangle = dangle_ / kDegreeToRadian;
}

void readGearOil(int fluid, bool needed, double* rs) {
    if (!needed) {
        // The loop relies on the five oil slots being contiguous, from density to the
        // viscosity-pressure coefficient. The zeros matter because meshFirstCall passes oil slots
        // to the paddling routine even when paddling is off.
        for (int i = kOilDensity; i <= kOilViscoPressure; ++i) rs[i] = 0.0;
        return;
    }
    rs[kOilAbsoluteViscosity] = get_oil_abs_viscosity(&fluid);
    rs[kOilDensity] = get_oil_density(&fluid);
    rs[kOilViscoPressure] = get_oil_visco_pressure_coef(&fluid);
    rs[kOilVolume] = get_oil_volume(&fluid);
    rs[kOilKinematicViscosity] = get_oil_viscosity(&fluid);
}

void meshFirstCall(const char* type, int instance, const MeshParameters& p, const double* gearData,
                   double* rs, int& level) {
    if (!gearData) {
        msgprint(stderr, "\nThe data of the port 1 gear are not connected.\n");
        // Level 2 ends the run, so the reads of gearData below are not reached with a null
        // pointer.
        finishEvaluation(type, instance, 2);
    }
    const int paddlingWarnings = p.paddling == 2 ? 1 : 0;
    const int geometryMessages = p.losses == 5 ? 1 : 0;
    rs[kPartnerTipRadius] = gearData[kGearDataTipRadius] / 1000.0;
    rs[kPartnerWorkingPitchRadius] = gearData[kGearDataWorkingPitchRadius] / 1000.0;
    const double partnerPoisson = gearData[kGearDataPoissonsRatio];
    const double partnerYoung = gearData[kGearDataYoungsModulus];
    // For two gears of the same material this reduces to E / (1 - nu^2): 2.1e11 Pa with a ratio of
    // 0.3 gives about 2.31e11 Pa.
    rs[kEquivalentModulus] = 2.0 / ((1.0 - partnerPoisson * partnerPoisson) / partnerYoung +
                                    (1.0 - p.poisson * p.poisson) / p.young);
    const double code = gearData[kGearDataContactCode];
    if (!p.rigid() && code != 3.0 && code != 4.0) {
        msgprint(stderr, "\nAssumption of contact stiffness not done in the connected gear.\n");
        // The level is only raised, so a more serious level set earlier survives. The mismatch is
        // a warning and the run goes on.
        if (level < 1) level = 1;
    }
    if (p.losses != 1 && code != 2.0 && code != 4.0) {
        msgprint(stderr, "\nAssumption of contact losses not done in the connected gear.\n");
        if (level < 1) level = 1;
    }
    double module, centreDistance, rootRadius, partnerTip, partnerTeeth, transverseModule;
    double pitchRadius, baseRadius, partnerBaseRadius, recession, workingAngle, normalWorking;
    double normal, baseHelix;
    // Must precede the paddling call, which takes the local tip radius, root radius and pitch
    // radius found here. Only the results addressed in rs outlast this call; the others are
    // locals.
    gear_pair_geometry_check(
        &p.module, &p.centreDistance, &p.tipRadius, &p.rootRadius, &rs[kPartnerTipRadius],
        &p.radius, &rs[kPartnerWorkingPitchRadius], &p.helixAngle, &p.effectiveWidth,
        &p.pressureAngle, &p.immersion, &p.teeth, &p.geometry, &geometryMessages, &module,
        &centreDistance, &rs[p.localTipStore], &rootRadius, &partnerTip, &partnerTeeth,
        &transverseModule, &pitchRadius, &rs[kPartnerPitchRadius], &baseRadius, &partnerBaseRadius,
        &rs[kApproachLength], &recession, &rs[kActionLength], &workingAngle, &normalWorking,
        &normal, &baseHelix, &level);
    const double gravity = kGravity;
    // The thirteen coefficients are kept in rs so that later evaluations need only the speed to
    // get the paddling losses.
    double* c = &rs[kPaddlingData];
    paddling_losses(&rs[kOilVolume], &gravity, &rs[kOilDensity], &rs[kOilKinematicViscosity],
                    &p.radius, &rs[p.localTipStore], &rootRadius, &pitchRadius, &p.faceWidth,
                    &p.immersion, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8],
                    &c[9], &c[10], &c[11], &c[12], &paddlingWarnings, &level);
}

MeshContact meshContact(const MeshParameters& p, double velocity, double speed,
                        const MeshStates& states, const MeshContactPorts& ports, const double* rs,
                        int* is) {
    // Zero when the gear follows the mesh exactly: 1 m/s with a radius of 0.05 m and -20 rad/s
    // gives 1 - 1 = 0. It is also the derivative of the relative displacement, hence the store
    // into dx.
    const double relativeVelocity = velocity + p.radius * speed;
    *states.dx = relativeVelocity;
    MeshContact contact = compliantContact(p, *states.x, relativeVelocity, *states.angle, rs, is);
    contact.relativeVelocity = relativeVelocity;
    output(ports.stiffness, contact.stiffness);
    output(ports.dampingPower, contact.dampingPower);
    // Contact side and number of pairs exist only for some options; otherwise their ports keep the
    // value they had.
    if (contact.sideKnown) output(ports.contactSide, contact.side);
    if (contact.pairsKnown) output(ports.pairs, contact.pairs);
    return contact;
}

double meshLosses(const MeshParameters& p, double force, double speed, double efficiencyTorque,
                  double* rs, int* is, const MeshLossPorts& ports, int& level) {
    double power = 0.0;
    if (p.losses >= 2 && p.losses <= 4) {
        const double torqueThreshold = kEfficiencyTorqueThreshold;
        // Losses options 2, 3 and 4 become modes 1, 2 and 3 of the efficiency routine.
        const int mode = p.losses - 1;
        double efficiency, factor;
        gear_efficiency(&speed, &efficiencyTorque, &p.threshold, &torqueThreshold,
                        &p.constantEfficiency, &is[kEfficiencySpline], &p.disconHandling, &mode,
                        &efficiency, &factor, &level);
        // The absolute value makes this a loss whichever way power flows. A factor of 0.98 with
        // 100 Nm at 50 rad/s gives 100 W.
        const double slipping = std::fabs((factor - 1.0) * efficiencyTorque * speed);
        output(ports.slipping, slipping);
        power += slipping;
    } else if (p.losses == 5) {
        // The loss routines take the speed without its sign; lossTorque restores the direction
        // when it divides the power by the signed speed.
        const double magnitude = std::fabs(speed);
        double normalForce, load, slipping, rolling;
        mesh_losses(&force, &magnitude, &rs[kOilAbsoluteViscosity], &rs[kOilViscoPressure],
                    &rs[kApproachLength], &rs[kActionLength], &p.helixAngle, &p.pressureAngle,
                    &p.radius, &rs[kPartnerPitchRadius], &p.effectiveWidth, &rs[kEquivalentModulus],
                    &p.elements, &normalForce, &load, &slipping, &rolling);
        output(ports.normalForce, normalForce);
        output(ports.load, load);
        output(ports.slipping, slipping);
        output(ports.rolling, rolling);
        power += slipping + rolling;
    }
    // Independent of the losses option, so paddling power adds to whatever was found above,
    // including zero for option 1.
    if (p.paddling == 2) {
        const double magnitude = std::fabs(speed);
        // Filled by meshFirstCall. The four switches passed further down live in the integer store
        // and so carry over from one evaluation to the next.
        const double* c = &rs[kPaddlingData];
        double reG, frG, reT, frT, gear, teeth;
        paddling_validity_check(&magnitude, &p.immersion, &c[1], &rs[p.localTipStore], &c[2], &c[3],
                                &c[4], &c[5], &c[6], &c[7], &c[8], &c[9], &c[10], &c[11], &c[12],
                                &is[kPaddlingSwitches], &is[kPaddlingSwitches + 1],
                                &is[kPaddlingSwitches + 2], &is[kPaddlingSwitches + 3], &reG, &frG,
                                &reT, &frT, &gear, &teeth);
        output(ports.reynoldsGear, reG);
        output(ports.froudeGear, frG);
        output(ports.reynoldsTeeth, reT);
        output(ports.froudeTeeth, frT);
        output(ports.paddlingGear, gear);
        output(ports.paddlingTeeth, teeth);
        power += gear + teeth;
    }
    return power;
}

double lossTorque(double viscous, double threshold, double speed, double lossPower) {
    if (speed == 0.0) return 0.0;
    // The squared tanh lets the torque fade out near standstill, where P / Omega alone would grow
    // without limit. At half the threshold speed tanh(1)^2 is about 0.58, so 58 % of P / Omega is
    // applied; well above the threshold nearly all of it is.
    const double t = std::tanh(2.0 * speed / threshold);
    return viscous * speed + lossPower / speed * t * t;
}

double overallEfficiency(double lossPower, double inputPower) {
    // With no input power the ratio is undefined and 1 is returned. A loss of 50 W on 1000 W gives
    // 0.95.
    return inputPower == 0.0 ? 1.0 : 1.0 - std::fabs(lossPower) / inputPower;
}

void finishEvaluation(const char* type, int instance, int level) {
    SubmodelCheck closing(type, instance);
    if (level == 1) closing.warn("%s", "");
    if (level >= 2) closing.fail("%s", "");
    closing.finish();
}

void registerActivity(int* index, double* slot, double power, const char* type, const int* instance,
                      const char* kind) {
    // An activity whose slot is not connected is not registered.
    if (slot) setactivity(index, slot, &power, type, instance, "mechanical", kind);
}

} // namespace kvn
