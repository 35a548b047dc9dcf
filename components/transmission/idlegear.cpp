// Real parameters (lengths in mm, angles in degree as entered): 0 tip and 1 root radius,
// 2 face width, 3 immersed height, 4 bore diameter; bearing type 1: 5 friction coefficient
// f0, 6 cages; types 2 and 3: 7 bearing width, 8 number and 9 width of splines or grooves,
// 10 oil groove or lubrication holes width, 11 radial clearance; 12 to 15 inner and outer
// radii of the first and second side-limit contacts, 16 and 17 their axial clearances, 18
// and 19 their surface factors; the synchroniser ring: 20 rings, 21 cone half angle, 22 mean
// cone radius, 23 contact width, 24 axial clearance, 25 number and 26 width of the axial
// grooves, 27 circular groove width, 28 thread lead and 29 threading top width; the mesh:
// 30 normal module, 31 working centre distance, 32 working pitch radius R, 33 helix angle,
// 34 effective face width, 35 working transverse pressure angle, 36 Poisson's ratio, 37
// Young's modulus, 38 constant efficiency, 39 to 42 mesh stiffness profile (k1, k2, contact
// ratio, two-pair factor), 43 backlash gap, 44 contact stiffness, 45 damping, 46 damping
// build-up length, 47 Hertz radius, 48 inertia, 49 loss speed threshold (rev/min), 50
// viscous coefficient (per rev/min).
// Options: 0 bearing type, 1 threaded ring, 2 contact stiffness, 3 backlash, 4 slipping and
// rolling losses, 5 paddling, 6 fluid, 7 teeth, 8 action-line elements, 9 teeth geometry,
// 10 out-of-range rule and 11 discontinuity handling of the efficiency table, 12 and 13 the
// side-limit films, 14 the ring film (1 modelled, 2 ideal ring).
// rs 25 free share of the bore, 26 bearing width less the oil groove, 27 free share of the
// ring circumference, 28 ring film thickness, 29 ring contact width, 30 the local tip radius
// of the geometry; is 11 the rolling-bearing zone, 40 to 42 the activity indices.
#include "idlegear.h"

#include "gearlosses.h"
#include "gearmesh.h"

#include <cmath>

namespace kvn {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kLocalTipStore = 30;
constexpr int kBoreFreeShare = 25, kBearingLength = 26, kRingFreeShare = 27;
constexpr int kRingFilm = 28, kRingWidth = 29;
constexpr int kBearingZone = 11;

MeshParameters parameters(const double* rp, const int* ip) {
    MeshParameters p{};
    p.tipRadius = rp[0];
    p.rootRadius = rp[1];
    p.faceWidth = rp[2];
    p.immersion = rp[3];
    p.module = rp[30];
    p.centreDistance = rp[31];
    p.radius = rp[32];
    p.helixAngle = rp[33];
    p.effectiveWidth = rp[34];
    p.pressureAngle = rp[35];
    p.poisson = rp[36];
    p.young = rp[37];
    p.constantEfficiency = rp[38];
    p.k1 = rp[39];
    p.k2 = rp[40];
    p.contactRatio = rp[41];
    p.twoPairFactor = rp[42];
    p.gap = rp[43];
    p.stiffness = rp[44];
    p.damping = rp[45];
    p.dampingLength = rp[46];
    p.hertzRadius = rp[47];
    p.inertia = rp[48];
    p.threshold = rp[49];
    p.viscous = rp[50];
    p.contactStiffness = ip[2];
    p.backlash = ip[3];
    p.losses = ip[4];
    p.paddling = ip[5];
    p.fluid = ip[6];
    p.teeth = ip[7];
    p.elements = ip[8];
    p.geometry = ip[9];
    p.outOfRange = ip[10];
    p.disconHandling = ip[11];
    p.localTipStore = kLocalTipStore;
    return p;
}

const char* typeCode(IdleGearKind kind) {
    switch (kind) {
    case IdleGearKind::A:
        return "TRIG00A";
    case IdleGearKind::B:
        return "TRIG00B";
    default:
        return "TRIG00D";
    }
}

// The drag torques of the gear on its shaft at their relative speed, each written with its
// power; gives their sum.
double dragTorques(const int* ip, const double* rp, const double* rs, int* is, double relativeSpeed,
                   double threshold, const IdleGearPorts& ports) {
    double drag = 0.0;
    const double viscosity = rs[kOilAbsoluteViscosity];
    if (ip[0] == 1) {
        const double zero = 0.0, meanDiameter = rp[4];
        const int law = 1;
        double torque, t0, t1, t2, t3, power, p0, p1, p2, p3;
        bearing_ring_losses(&torque, &t0, &t1, &t2, &t3, &power, &p0, &p1, &p2, &p3, &relativeSpeed,
                            &threshold, &meanDiameter, &rp[5], &zero, &zero, &zero, &zero, &zero,
                            &zero, &zero, &zero, &zero, &zero, &viscosity,
                            &rs[kOilKinematicViscosity], &law, &is[kBearingZone]);
        output(ports.bearingTorque, torque * rp[6]);
        output(ports.bearingPower, power * rp[6]);
        drag += torque * rp[6];
    } else if (ip[0] == 2) {
        const double radius = rp[4] / 2.0;
        double torque;
        cylindrical_film_drag(&torque, &viscosity, &relativeSpeed, &rs[kBoreFreeShare], &rp[11],
                              &radius, &rs[kBearingLength]);
        output(ports.bearingTorque, torque);
        output(ports.bearingPower, std::fabs(relativeSpeed * torque));
        drag += torque;
    }
    struct Face {
        int option, inner, outer, gap, factor;
        double* torque;
        double* power;
    } const faces[] = {{ip[12], 12, 13, 16, 18, ports.side1Torque, ports.side1Power},
                       {ip[13], 14, 15, 17, 19, ports.side2Torque, ports.side2Power}};
    for (const Face& face : faces) {
        if (face.option != 1) continue;
        double torque;
        annular_film_drag(&relativeSpeed, &torque, &viscosity, &rp[face.inner], &rp[face.outer],
                          &rp[face.gap], &rp[face.factor]);
        output(face.torque, torque);
        output(face.power, std::fabs(relativeSpeed * torque));
        drag += torque;
    }
    if (ip[14] == 1) {
        double torque;
        cylindrical_film_drag(&torque, &viscosity, &relativeSpeed, &rs[kRingFreeShare],
                              &rs[kRingFilm], &rp[22], &rs[kRingWidth]);
        output(ports.ringTorque, torque);
        output(ports.ringPower, std::fabs(relativeSpeed * torque));
        drag += torque;
    }
    return drag;
}

} // namespace

void idleGearCheck(IdleGearKind kind, const int* instance, double* rp, int* ip, char** tp,
                   double* rs, int* is, double* gearData, double* angles, double* x, double* speed,
                   double* angle, double* rolling, double* paddlingGear) {
    const char* type = typeCode(kind);
    // Two of the ring's tests have always named the type so.
    const char* threadType = kind == IdleGearKind::A ? "TRIG2A" : type;
    const int n = *instance;
    const MeshParameters entered = parameters(rp, ip);
    if (ip[0] == 1) {
        checkvalue(rp[5], 0.0, 1e30, type, n, "The friction coefficient f0 must be >= 0", 1);
        checkvalue(rp[6], 1.0, 1e30, type, n, "number of cages unsuitable", 1);
    } else {
        checkvalue(rp[7], 0.0, 1e6, type, n, "width of bearing unsuitable", 1);
        checkvalue(rp[8], 0.0, 1000.0, type, n, "number of multiple splines unsuitable", 1);
        checkvalue(rp[9], 0.0, 1000.0, type, n, "width of one spline unsuitable", 1);
        checkvalue(rp[10], 0.0, 1e30, type, n, "width of oil groove of the shaft unsuitable", 1);
        checkvalue(rp[9], 0.0, 1000.0, type, n, "width of grooves on the shaft unsuitable", 1);
        checkvalue(rp[8], 0.0, 1000.0, type, n, "number of grooves on the shaft unsuitable", 1);
        checkvalue(rp[10], 0.0, 1e30, type, n, "width of holes to lubricate unsuitable", 1);
        checkvalue(rp[11], 1e-6, 100.0, type, n, "mean radial clearance of bearing unsuitable", 1);
    }
    checkvalue(rp[12], 0.0, 1e6, type, n,
               "minimum radius of the idle gear / first side limit contact area unsuitable", 1);
    checkvalue(rp[13], 0.0, 1e6, type, n,
               "maximum radius of the idle gear / first side limit contact area unsuitable", 1);
    checkvalue(rp[14], 0.0, 1e6, type, n,
               "minimum radius of the idle gear / second side limit contact area unsuitable", 1);
    checkvalue(rp[15], 0.0, 1e6, type, n,
               "maximum radius of the idle gear / second side limit contact area unsuitable", 1);
    checkvalue(rp[16], 1e-6, 1e6, type, n,
               "axial clearance between the idle gear and the first side limit unsuitable", 1);
    checkvalue(rp[17], 1e-6, 1e6, type, n,
               "axial clearance between the idle gear and the second side limit unsuitable", 1);
    checkvalue(rp[18], 0.0, 1.0, type, n, "surface corrective factor unsuitable", 1);
    checkvalue(rp[19], 0.0, 1.0, type, n, "surface corrective factor unsuitable", 1);
    const char* circularGroove =
        "width of the circular greasing groove in the synchronizer ring unsuitable";
    checkvalue(rp[27], 0.0, 1e6, type, n, circularGroove, 1);
    checkvalue(rp[20], 1.0, 1000.0, type, n, "number of synchronizer rings unsuitable", 1);
    checkvalue(rp[21], 0.0, 90.0, type, n, "synchronizer ring cone half angle unsuitable", 1);
    checkvalue(rp[22], 0.0, 1e6, type, n,
               "mean radius of idle gear / synchronizer ring conical contact unsuitable", 1);
    checkvalue(rp[23], 0.0, 1e6, type, n,
               "width of idle gear / synchronizer ring contact area unsuitable", 1);
    checkvalue(rp[24], 1e-6, 1000.0, type, n,
               "axial clearance between idle gear and synchronizer ring unsuitable", 1);
    checkvalue(rp[25], 0.0, 1e6, type, n,
               "number of axial greasing grooves in the synchronizer ring unsuitable", 1);
    checkvalue(rp[26], 0.0, 1e6, type, n,
               "width of an axial greasing groove in the synchronizer ring unsuitable", 1);
    if (ip[1] == 1) {
        checkvalue(rp[28], 1e-6, 1e6, threadType, n, "thread lead unsuitable", 1);
        checkvalue(rp[29], 0.0, 1e6, threadType, n, "width of the threading top unsuitable", 1);
    } else {
        checkvalue(rp[27], 0.0, 1e6, type, n, circularGroove, 1);
    }
    checkMeshValues(type, n, entered);
    if (kind == IdleGearKind::D && gearData)
        writeGearData(gearData, rp[32], rp[0], rp[37], rp[36], contactAssumptionCode(ip[2], ip[4]));

    SubmodelCheck check(type, n);
    checkConstantEfficiency(check, entered);
    loadEfficiencyTable(check, entered, tp, is);
    if (angles) {
        angles[0] = rp[35];
        angles[1] = rp[33];
    }
    check.range(ip[0], 1, 3, "type of bearing");
    check.range(ip[1], 1, 2, "threaded synchronizer ring");
    checkMeshOptions(check, entered);
    check.range(ip[12], 1, 2, "first side limit");
    check.range(ip[13], 1, 2, "second side limit");
    check.range(ip[14], 1, 2, kind == IdleGearKind::A ? "ring" : "ideal ring (no losses)");
    // The ring's film is as thick as the cone's sine times the clearance allows.
    if (ip[14] == 1 && !(rp[21] > 0.0))
        check.fail("\nsynchronizer ring cone half angle must be positive when the ring has "
                   "losses\n");
    checkCompliantContact(check, entered, x, speed, angle);
    checkOptionOutputs(check, entered.losses, entered.paddling, rolling, paddlingGear);
    check.finish();

    for (int i : {0,  1,  2,  3,  4,  7,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                  22, 23, 24, 26, 27, 28, 29, 30, 31, 32, 34, 43, 46, 47})
        rp[i] *= kMillimetreToMetre;
    for (int i : {21, 33, 35}) rp[i] *= kDegreeToRadian;
    rp[49] *= kRpmToRadPerSecond;
    rp[50] *= kPerRpmToPerRadPerSecond;

    // A shaft without a bore, and a ring without a radius, have no free share.
    const double bore = kPi * rp[4];
    rs[kBoreFreeShare] = rp[4] == 0.0 ? 0.0 : (bore - rp[8] * rp[9]) / bore;
    rs[kBearingLength] = rp[7] - rp[10];
    const double ring = 2.0 * kPi * rp[22];
    rs[kRingFreeShare] = rp[22] == 0.0 ? 0.0 : (ring - rp[25] * rp[26]) / ring;
    rs[kRingFilm] = std::sin(rp[21]) * rp[24] / rp[20];
    rs[kRingWidth] = ip[1] == 1 ? rp[23] / rp[28] * rp[29] : rp[23] - rp[27];

    for (int i = 0; i < 4; ++i) is[kPaddlingSwitches + i] = 0;
    readGearOil(ip[6],
                ip[4] == 5 || ip[5] == 2 || ip[0] != 3 || ip[12] == 1 || ip[13] == 1 || ip[14] == 1,
                rs);
    rs[kEquivalentModulus] = 0.0;
    is[kContactStiffnessCopy] = ip[2];
}

void idleGearCalc(IdleGearKind kind, const int* instance, const IdleGearPorts& ports, double* rp,
                  int* ip, double* rs, int* is) {
    const char* type = typeCode(kind);
    const MeshParameters p = parameters(rp, ip);
    requireMeshStates(type, *instance, p, ports.states);
    const MeshStatesInSI inSI(p, ports.states);
    const MeshStates& states = inSI.states();
    const double R = p.radius;
    const double v = input(ports.velocity);
    const double tg = input(ports.gearTorque);
    const double fe = kind == IdleGearKind::D ? input(ports.secondForce) : 0.0;
    const double shaftSpeed = input(ports.shaftSpeed) * kRpmToRadPerSecond;
    int level = 0;

    const double speed = p.rigid() ? -v / R : *states.speed;
    double relativeSpeed;
    switch (kind) {
    case IdleGearKind::A:
        relativeSpeed = shaftSpeed - speed;
        break;
    case IdleGearKind::B:
        relativeSpeed = speed + shaftSpeed;
        break;
    default:
        relativeSpeed = -speed - shaftSpeed;
        break;
    }
    if (isfirstcall() && (p.paddling == 2 || p.losses == 5 || !p.rigid()))
        meshFirstCall(type, *instance, p, ports.gearData, rs, level);

    MeshContact contact;
    if (p.rigid())
        contact.force = -tg / R - fe;
    else
        contact = meshContact(p, v, speed, states, ports.contact, rs, is);
    double force = contact.force;
    const double efficiencyTorque = p.rigid() ? -R * force : R * force;
    double loss = meshLosses(p, force, speed, efficiencyTorque, rs, is, ports.losses, level);
    const double drag = dragTorques(ip, rp, rs, is, relativeSpeed, p.threshold, ports);

    const double inputPower = p.rigid() ? -R * force * speed : (R * fe + tg) * speed;
    output(ports.efficiency, overallEfficiency(loss, inputPower));

    // On the gear the drag opposes its motion relative to the shaft, in each type's signs.
    const double dragOnGear = kind == IdleGearKind::B ? drag : -drag;
    const double tv = lossTorque(p.viscous, p.threshold, speed, loss) + dragOnGear;
    const double ts = input(ports.shaftTorqueIn);
    output(ports.shaftTorqueOut, kind == IdleGearKind::D ? ts - drag : drag + ts);
    double dspeed = 0.0;
    if (p.rigid()) {
        force = (-tg + tv) / R - fe;
    } else {
        dspeed = ((force + fe) * R + tg - tv) / p.inertia;
        *states.dspeed = dspeed;
        *states.dangle = speed;
        loss += contact.dampingPower;
    }
    output(ports.force, force);
    loss = std::fabs(drag * relativeSpeed) + p.viscous * speed * speed + loss;
    output(ports.totalLoss, loss);
    finishEvaluation(type, *instance, level);

    if (activitywanted()) {
        const double kinetic = p.rigid() ? 0.0 : p.inertia * dspeed * speed;
        registerActivity(&is[40], ports.dissipation, loss, type, instance, "R");
        registerActivity(&is[41], ports.potential, contact.relativeVelocity * force, type, instance,
                         "C");
        registerActivity(&is[42], ports.kinetic, kinetic, type, instance, "I");
    }
    inSI.storeDerivatives();
}

double idleGearOutputs(const double* velocity, const double* speed, const double* rp,
                       const int* ip) {
    if (ip[2] == 1) return input(velocity) / rp[32] / kRpmToRadPerSecond;
    return speed ? -*speed : 0.0;
}

} // namespace kvn
