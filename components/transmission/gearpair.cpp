// Real parameters: 0 normal module, 1 working centre distance, 2 working pitch radius R,
// 3 tip and 4 root radius (mm), 5 helix angle (degree), 6 face width, 7 effective face width
// (mm), 8 working transverse pressure angle (degree), 9 Poisson's ratio, 10 Young's modulus,
// 11 immersed height (mm), 12 constant efficiency, 13 and 14 mesh stiffness at mid-contact
// and at the contact ends, 15 contact ratio, 16 two-pair factor, 17 backlash gap (mm),
// 18 contact stiffness, 19 contact damping, 20 damping build-up length and 21 Hertz radius
// (mm), 22 inertia, 23 loss speed threshold (rev/min), 24 viscous coefficient (per rev/min).
// Options: 0 contact stiffness, 1 backlash, 2 slipping and rolling losses, 3 paddling,
// 4 fluid, 5 teeth, 6 elements of the action line, 7 teeth geometry, 8 out-of-range rule and
// 9 discontinuity handling of the efficiency table. rs 25 holds the local tip radius of the
// geometry, is 11 to 13 the activity indices of kinds R, I and C.
#include "gearpair.h"

#include "gearmesh.h"

#include <cmath>

namespace kvn {

namespace {

constexpr int kLocalTipStore = 25;

MeshParameters parameters(const double* rp, const int* ip) {
    MeshParameters p{};
    p.module = rp[0];
    p.centreDistance = rp[1];
    p.radius = rp[2];
    p.tipRadius = rp[3];
    p.rootRadius = rp[4];
    p.helixAngle = rp[5];
    p.faceWidth = rp[6];
    p.effectiveWidth = rp[7];
    p.pressureAngle = rp[8];
    p.poisson = rp[9];
    p.young = rp[10];
    p.immersion = rp[11];
    p.constantEfficiency = rp[12];
    p.k1 = rp[13];
    p.k2 = rp[14];
    p.contactRatio = rp[15];
    p.twoPairFactor = rp[16];
    p.gap = rp[17];
    p.stiffness = rp[18];
    p.damping = rp[19];
    p.dampingLength = rp[20];
    p.hertzRadius = rp[21];
    p.inertia = rp[22];
    p.threshold = rp[23];
    p.viscous = rp[24];
    p.contactStiffness = ip[0];
    p.backlash = ip[1];
    p.losses = ip[2];
    p.paddling = ip[3];
    p.fluid = ip[4];
    p.teeth = ip[5];
    p.elements = ip[6];
    p.geometry = ip[7];
    p.outOfRange = ip[8];
    p.disconHandling = ip[9];
    p.localTipStore = kLocalTipStore;
    return p;
}

const char* typeCode(GearPairKind kind) {
    return kind == GearPairKind::Single ? "TRGT00C" : "TRGT00G";
}

} // namespace

void gearPairCheck(GearPairKind kind, const int* instance, double* rp, int* ip, char** tp,
                   double* rs, int* is, double* gearData, double* angles, double* x, double* speed,
                   double* angle, double* rolling, double* paddlingGear) {
    const char* type = typeCode(kind);
    const MeshParameters entered = parameters(rp, ip);
    checkMeshValues(type, *instance, entered);
    if (kind == GearPairKind::Double && gearData)
        writeGearData(gearData, rp[2], rp[3], rp[10], rp[9], contactAssumptionCode(ip[0], ip[2]));

    SubmodelCheck check(type, *instance);
    checkConstantEfficiency(check, entered);
    loadEfficiencyTable(check, entered, tp, is);
    if (angles) {
        angles[0] = rp[8];
        angles[1] = rp[5];
    }
    if (ip[1] == 2 && ip[0] != 1 && x && !(*x >= 0.0 && *x <= rp[17]))
        check.warn("\nInitial relative displacement should be in the interval [0, gap]");
    checkMeshOptions(check, entered);
    checkCompliantContact(check, entered, x, speed, angle);
    checkOptionOutputs(check, entered.losses, entered.paddling, rolling, paddlingGear);
    check.finish();

    for (int i : {0, 1, 2, 3, 4, 6, 7, 11, 17, 20, 21}) rp[i] *= kMillimetreToMetre;
    rp[5] *= kDegreeToRadian;
    rp[8] *= kDegreeToRadian;
    rp[23] *= kRpmToRadPerSecond;
    rp[24] *= kPerRpmToPerRadPerSecond;

    for (int i = 0; i < 4; ++i) is[kPaddlingSwitches + i] = 0;
    readGearOil(ip[4], ip[2] == 5 || ip[3] == 2, rs);
    rs[kEquivalentModulus] = 0.0;
    is[kContactStiffnessCopy] = ip[0];
}

void gearPairCalc(GearPairKind kind, const int* instance, const GearPairPorts& ports, double* rp,
                  int* ip, double* rs, int* is) {
    const char* type = typeCode(kind);
    const bool second = kind == GearPairKind::Double;
    const MeshParameters p = parameters(rp, ip);
    requireMeshStates(type, *instance, p, ports.states);
    const MeshStatesInSI inSI(p, ports.states);
    const MeshStates& states = inSI.states();
    const double R = p.radius;
    const double v = input(ports.velocity);
    const double ta = input(ports.torqueA), tb = input(ports.torqueB);
    const double fe = second ? input(ports.secondForce) : 0.0;
    int level = 0;

    // The rigid gear turns with the mesh; the single pair counts its speed the other way.
    const double speed = p.rigid() ? (second ? -v / R : v / R) : *states.speed;
    if (isfirstcall() && (p.paddling == 2 || p.losses == 3 || p.losses == 5 || !p.rigid()))
        meshFirstCall(type, *instance, p, ports.gearData, rs, level);

    MeshContact contact;
    if (p.rigid())
        contact.force = (ta - tb) / R - fe;
    else
        contact = meshContact(p, v, speed, states, ports.contact, rs, is);
    double force = contact.force;
    const double efficiencyTorque = second && p.rigid() ? -R * force : R * force;
    double loss = meshLosses(p, force, speed, efficiencyTorque, rs, is, ports.losses, level);

    const double inputPower =
        p.rigid() ? (second ? -R : R) * force * speed : (R * fe - ta + tb) * speed;
    output(ports.efficiency, overallEfficiency(loss, inputPower));

    const double tv = lossTorque(p.viscous, p.threshold, speed, loss);
    double dspeed = 0.0;
    if (p.rigid()) {
        force = second ? ((ta - tb) + tv) / R - fe : ((ta - tb) - tv) / R;
    } else {
        dspeed = ((force + fe) * R - ta + tb - tv) / p.inertia;
        *states.dspeed = dspeed;
        *states.dangle = speed;
        loss += contact.dampingPower;
    }
    output(ports.force, force);
    loss += p.viscous * speed * speed;
    output(ports.totalLoss, loss);
    finishEvaluation(type, *instance, level);

    if (activitywanted()) {
        registerActivity(&is[11], ports.dissipation, loss, type, instance, "R");
        const double kinetic = p.rigid() ? 0.0 : p.inertia * dspeed * speed;
        registerActivity(&is[12], ports.kinetic, kinetic, type, instance, "I");
        registerActivity(&is[13], ports.potential, contact.relativeVelocity * force, type, instance,
                         "C");
    }
    inSI.storeDerivatives();
}

double gearPairOutputs(const double* velocity, const double* speed, const double* rp,
                       const int* ip) {
    if (ip[0] == 1) return -input(velocity) / rp[2] / kRpmToRadPerSecond;
    return input(speed);
}

} // namespace kvn
