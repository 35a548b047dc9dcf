// Real parameters: 0 working pitch radius R, 1 tip and 2 root radius, 3 face width,
// 4 immersed height (mm), 5 Poisson's ratio, 6 Young's modulus, 7 loss speed threshold
// (rev/min), 8 viscous coefficient (per rev/min); options: 0 contact assumption published to
// the mesh side, 1 paddling, 2 fluid. rs 0 to 4 the oil, 5 to 16 the paddling coefficients
// (tooth height, A to F, C1 to C5); is 0 to 3 the paddling report switches, 4 the activity
// index.
#include "trgt00a.h"

#include "gearmesh.h"
#include "paddling.h"

#include <cmath>

namespace {

constexpr double kGravity = 9.81;
// Start of the twelve consecutive paddling slots, rs[5] to rs[16]; the calculation addresses them
// as c[0] to c[11].
constexpr int kToothHeight = 5;

} // namespace

// Tests the raw data first, publishes the gear data, and only then converts the parameters in
// place. A second run on the same array would scale the converted values again.
extern "C" void trgt00a_check(const int* instance, double* rp, int* ip, double* rs, int* is,
                              double* gearData, double* paddlingGear) {
    const int n = *instance;
    checkvalue(rp[0], 1e-30, 1e30, "TRGT00A", n, "local gear working pitch radius unsuitable", 1);
    checkvalue(rp[1], 1e-30, 1e30, "TRGT00A", n, "local gear tip radius unsuitable", 1);
    checkvalue(rp[2], 1e-30, 1e30, "TRGT00A", n, "local gear root radius unsuitable", 1);
    checkvalue(rp[3], 0.0, 1e30, "TRGT00A", n, "width of face of tooth unsuitable", 1);
    // The limit is the tip diameter, both values still in mm: a tip radius of 50 allows an
    // immersed height from 0 to 100.
    checkvalue(rp[4], 0.0, 2.0 * rp[1], "TRGT00A", n, "immersed gear height unsuitable", 1);
    checkvalue(rp[8], 0.0, 1e30, "TRGT00A", n, "coefficient of viscous friction unsuitable", 1);
    checkvalue(rp[7], 1e-30, 1e30, "TRGT00A", n, " velocity threshold to apply torque losses", 1);
    // This stays ahead of the conversion below, so the radii are handed over in mm. A null pointer
    // skips the publication.
    if (gearData) kvn::writeGearData(gearData, rp[0], rp[1], rp[6], rp[5], ip[0]);
    kvn::SubmodelCheck check("TRGT00A", n);
    check.range(ip[0], 1, 4, "contact assumption");
    check.range(ip[1], 1, 2, "paddling losses");
    check.range(ip[2], 1, 10, "index of fluid (gear box oil)");
    kvn::checkOptionOutputs(check, 1, ip[1], nullptr, paddlingGear);
    check.finish();
    // Covers the four radii and widths and the immersed height; Poisson's ratio and Young's
    // modulus at 5 and 6 are left as they are.
    for (int i = 0; i <= 4; ++i) rp[i] *= kvn::kMillimetreToMetre;
    rp[7] *= kvn::kRpmToRadPerSecond;
    rp[8] *= kvn::kPerRpmToPerRadPerSecond;
    // Clears the four report switches, so each number outside its range can be reported again
    // after a new check. The activity index in is[4] is not touched.
    for (int i = 0; i < 4; ++i) is[i] = 0;
    kvn::readGearOil(ip[2], ip[1] == 2, rs);
}

extern "C" void trgt00a_calc(const int* instance, const double* force, double* torque,
                             const double* speed, const double* torqueIn, double* reynoldsGear,
                             double* froudeGear, double* reynoldsTeeth, double* froudeTeeth,
                             double* paddlingGear, double* paddlingTeeth, double* totalLoss,
                             double* dissipation, double* rp, int* ip, double* rs, int* is) {
    const double w = kvn::input(speed) * kvn::kRpmToRadPerSecond;
    double loss = 0.0;
    int level = 0;
    double* c = &rs[kToothHeight];
    if (ip[1] == 2) {
        // In this branch loss stays 0 and the paddling outputs are not written; the later
        // evaluations depend on the coefficients stored here.
        if (isfirstcall()) {
            // Only the coefficients: the gear paddles from the next evaluation on.
            const double gravity = kGravity;
            const int warn = 1;
            double volume;
            // The pitch radius rp[0] is passed twice, as immersion radius and as teeth-term
            // radius.
            paddling_losses(&rs[kvn::kOilVolume], &gravity, &rs[kvn::kOilDensity],
                            &rs[kvn::kOilKinematicViscosity], &rp[0], &rp[1], &rp[2], &rp[0],
                            &rp[3], &rp[4], &volume, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5],
                            &c[6], &c[7], &c[8], &c[9], &c[10], &c[11], &warn, &level);
        } else {
            // The laws need a speed >= 0, so both directions of rotation give the same paddling
            // power; the signed w is kept for the loss torque.
            const double magnitude = std::fabs(w);
            double reG, frG, reT, frT, gear, teeth;
            paddling_validity_check(&magnitude, &rp[4], &c[0], &rp[1], &c[1], &c[2], &c[3], &c[4],
                                    &c[5], &c[6], &c[7], &c[8], &c[9], &c[10], &c[11], &is[0],
                                    &is[1], &is[2], &is[3], &reG, &frG, &reT, &frT, &gear, &teeth);
            kvn::output(reynoldsGear, reG);
            kvn::output(froudeGear, frG);
            kvn::output(reynoldsTeeth, reT);
            kvn::output(froudeTeeth, frT);
            kvn::output(paddlingGear, gear);
            kvn::output(paddlingTeeth, teeth);
            loss = gear + teeth;
        }
    }
    // At this point loss holds the paddling power alone, and the viscous coefficient goes in as
    // its own argument. Adding the viscous power on the next line any earlier would pass that
    // friction in twice.
    const double lossTorque = kvn::lossTorque(rp[8], rp[7], w, loss);
    // At 0.1 N m s/rad and 20 rad/s this adds 40 W.
    loss += rp[8] * w * w;
    kvn::output(torque, rp[0] * kvn::input(force) + kvn::input(torqueIn) + lossTorque);
    kvn::output(totalLoss, loss);
    // level can be 1 only on the first call with paddling on, since the validity check does not
    // receive it.
    kvn::finishEvaluation("TRGT00A", *instance, level);
    if (activitywanted())
        kvn::registerActivity(&is[4], dissipation, loss, "TRGT00A", instance, "R");
}
