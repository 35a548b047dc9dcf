// Gears for the transmission tests: the partner teeth TRGT00A, a gear pair TRGT00C or
// TRGT00G meshing with it, and an oil for the options that need one.
#ifndef KVN_TESTS_GEARFIXTURES_H
#define KVN_TESTS_GEARFIXTURES_H

#include "checkfailure.h"
#include "oilregistry.h"
#include "paddling.h"
#include "trgt00a.h"
#include "trgt00c.h"
#include "trgt00g.h"
#include "trig00a.h"
#include "trig00b.h"
#include "trig00d.h"

#include <array>
#include <cmath>
#include <string>

namespace geartest {

constexpr double kRpm = 0.10471975511966;
constexpr double kDegree = 0.0174532925199433;

// A gear oil: 1 litre of density 870, 4e-5 m^2/s (0.0348 Pa s), 2e-8 1/Pa.
inline void fillOil(int fluid) {
    const double volume = 0.001, density = 870.0, viscosity = 4e-5, absolute = 0.0348;
    const double pressure = 2e-8;
    set_oil_volume(&fluid, &volume);
    set_oil_density(&fluid, &density);
    set_oil_viscosity(&fluid, &viscosity);
    set_oil_abs_viscosity(&fluid, &absolute);
    set_oil_visco_pressure_coef(&fluid, &pressure);
}

// TRGT00A: pitch 30 mm, tip 33, root 26.25, face 20; steel; no viscous friction.
struct Teeth {
    explicit Teeth(int contact = 4, int paddling = 1)
        : rp{30.0, 33.0, 26.25, 20.0, 0.0, 0.3, 2.1e11, 10.0, 0.0}, ip{contact, paddling, 1} {}
    // connected: whether the model wires the paddling outputs the check is told of.
    void check(bool connected = true) {
        double paddling = 0.0;
        trgt00a_check(&instance, rp, ip, rs, is, gearData, connected ? &paddling : nullptr);
    }
    // The shaft torque for mesh force f at shaft speed w (rev/min).
    double torque(double w, double f) {
        double speed = w, force = f, torqueIn = 0.0, result = 0.0;
        trgt00a_calc(&instance, &force, &result, &speed, &torqueIn, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr, nullptr, rp, ip, rs, is);
        return result;
    }
    // The mesh velocity (m/s) the model hands the mesh side: minus the pitch radius times the
    // shaft speed.
    double velocity(double w) const { return -rp[0] * w * kRpm; }
    int instance = 1;
    double rp[9];
    int ip[3];
    double rs[17] = {};
    int is[5] = {};
    double gearData[7] = {};
};

// TRGT00C (or TRGT00G): pitch radius 45 mm with 30 teeth (module 3), tip 48, root 41.25,
// spur at 20 degrees, face 20 mm, steel; compliant data: k 1e6 N/m, gap 0.1 mm, inertia
// 0.02 kg m^2. Rigid, lossless, dry unless a test says otherwise.
struct GearPair {
    explicit GearPair(bool second = false)
        : second(second), rp{3.0, 75.0,   45.0, 48.0, 41.25, 0.0,  20.0, 20.0, 20.0,
                             0.3, 2.1e11, 0.0,  0.98, 1e8,   2e8,  1.6,  1.0,  0.1,
                             1e6, 0.0,    0.01, 10.0, 0.02,  10.0, 0.0},
          ip{1, 1, 1, 1, 1, 30, 100, 1, 1, 2} {}

    // state: the compliant states x (mm), speed (rev/min), angle (degree), or null.
    void check(double* state = nullptr) {
        double* x = state ? &state[0] : nullptr;
        double* w = state ? &state[1] : nullptr;
        double* a = state ? &state[2] : nullptr;
        // The loss outputs the model wires: the rolling-loss and gear paddling slots.
        double* r = outputsConnected ? &rolling : nullptr;
        double* p = outputsConnected ? &paddlingGear : nullptr;
        if (second)
            trgt00g_check(&instance, rp, ip, tp, rs, is, ownGearData, angles, x, w, a, r, p);
        else
            trgt00c_check(&instance, rp, ip, tp, rs, is, angles, x, w, a, r, p);
    }
    double outputs(double* state = nullptr) {
        double* w = state ? &state[1] : nullptr;
        return second ? trgt00g_outputs(&instance, &v, w, rp, ip, tp, rs, is, &zero)
                      : trgt00c_outputs(&instance, &v, w, rp, ip, tp, rs, is, &zero);
    }
    // One evaluation with the partner's data; state and derivative as in check.
    void calc(const double* partner, double* state = nullptr, double* derivative = nullptr) {
        double* y = state;
        double* d = derivative;
        auto at = [](double* a, int i) { return a ? &a[i] : nullptr; };
        if (second)
            trgt00g_calc(&instance, &secondForce, &portSpeed, &torqueA, &force, &v, partner,
                         &torqueB, &efficiency, &normalForce, &load, &reG, &frG, &reT, &frT,
                         &slipping, &rolling, &paddlingGear, &paddlingTeeth, &loss, at(y, 0),
                         at(d, 0), at(y, 1), at(d, 1), at(y, 2), at(d, 2), &stiffness,
                         &dampingPower, &dissipation, &kinetic, &potential, &side, &pairs, rp, ip,
                         tp, rs, is);
        else
            trgt00c_calc(&instance, &force, &v, partner, &portSpeed, &torqueA, &torqueB,
                         &efficiency, &normalForce, &load, &reG, &frG, &reT, &frT, &slipping,
                         &rolling, &paddlingGear, &paddlingTeeth, &loss, at(y, 0), at(d, 0),
                         at(y, 1), at(d, 1), at(y, 2), at(d, 2), &stiffness, &dampingPower,
                         &dissipation, &kinetic, &potential, &side, &pairs, rp, ip, tp, rs, is);
    }

    bool second;
    int instance = 1;
    double rp[25];
    int ip[10];
    char* tp[1] = {nullptr};
    double rs[26] = {};
    int is[14] = {};
    double angles[2] = {};
    double ownGearData[7] = {};
    int zero = 0;
    double v = 0, portSpeed = 0, torqueA = 0, torqueB = 0, secondForce = 0;
    double force = 0, efficiency = 0, normalForce = 0, load = 0, reG = 0, frG = 0, reT = 0;
    double frT = 0, slipping = 0, rolling = 0, paddlingGear = 0, paddlingTeeth = 0, loss = 0;
    double stiffness = 0, dampingPower = 0, dissipation = 0, kinetic = 0, potential = 0;
    double side = 0, pairs = 0;
    bool outputsConnected = true;
};

// The paddling of a gear in the oil of fillOil, from the laws themselves: the immersion
// circle R, tip, root and teeth-term radii, face width and immersed height (m).
struct Paddling {
    Paddling(double R, double tip, double root, double teeth, double face, double immersion)
        : tip(tip), immersion(immersion) {
        const double volume = 0.001, gravity = 9.81, density = 870.0, viscosity = 4e-5;
        const int warn = 0;
        int level = 0;
        double* c = coefficients.data();
        paddling_losses(&volume, &gravity, &density, &viscosity, &R, &tip, &root, &teeth, &face,
                        &immersion, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8],
                        &c[9], &c[10], &c[11], &c[12], &warn, &level);
    }
    // The gear-side and teeth powers at speed w (rad/s).
    std::array<double, 2> powers(double w) const {
        const double speed = std::fabs(w);
        const double* c = coefficients.data();
        int reported[4] = {1, 1, 1, 1};
        double re, fr, reT, frT;
        std::array<double, 2> p;
        paddling_validity_check(&speed, &immersion, &c[1], &tip, &c[2], &c[3], &c[4], &c[5], &c[6],
                                &c[7], &c[8], &c[9], &c[10], &c[11], &c[12], &reported[0],
                                &reported[1], &reported[2], &reported[3], &re, &fr, &reT, &frT,
                                &p[0], &p[1]);
        return p;
    }
    // That a gear holds these coefficients from the first on (its store of them starting at
    // stored) and gives these powers at w.
    void expectIn(const double* stored, int first, double gearPower, double teethPower,
                  double w) const {
        for (int i = first; i < 13; ++i)
            EXPECT_NEAR(stored[i - first], coefficients[i], 1e-12 * std::fabs(coefficients[i]))
                << i;
        const auto p = powers(w);
        ASSERT_GT(p[1], 0.0);
        EXPECT_NEAR(gearPower, p[0], 1e-12 * p[0]);
        EXPECT_NEAR(teethPower, p[1], 1e-12 * p[1]);
    }
    double tip, immersion;
    std::array<double, 13> coefficients{}; // V_p, l, A to F, C1 to C5
};

enum class Idle { A, B, D };

// TRIG00A, TRIG00B or TRIG00D: the mesh of GearPair (pitch radius 45 mm, 30 teeth) on a bore
// of 30 mm, with a plain bearing 20 mm wide, side faces from 16 to 25 mm at 0.1 mm, and a
// synchroniser cone of 40 mm radius, 6.5 degrees, 8 mm wide at 0.05 mm. Rigid, lossless and
// without drag unless a test says otherwise.
struct IdleGear {
    explicit IdleGear(Idle kind = Idle::B)
        : kind(kind), rp{48.0, 41.25, 20.0, 0.0,  30.0,   2.0,  1.0, 20.0, 0.0, 0.0,  2.0,
                         0.02, 16.0,  25.0, 16.0, 25.0,   0.1,  0.1, 1.0,  1.0, 1.0,  6.5,
                         40.0, 8.0,   0.05, 0.0,  0.0,    1.0,  2.0, 0.5,  3.0, 75.0, 45.0,
                         0.0,  20.0,  20.0, 0.3,  2.1e11, 0.98, 1e8, 2e8,  1.6, 1.0,  0.1,
                         1e6,  0.0,   0.01, 10.0, 0.02,   10.0, 0.0},
          ip{3, 2, 1, 1, 1, 1, 1, 30, 100, 1, 1, 2, 2, 2, 2} {}

    void check(double* state = nullptr) {
        double* x = state ? &state[0] : nullptr;
        double* w = state ? &state[1] : nullptr;
        double* a = state ? &state[2] : nullptr;
        // The loss outputs the model wires: the rolling-loss and gear paddling slots.
        double* r = outputsConnected ? &rolling : nullptr;
        double* p = outputsConnected ? &paddlingGear : nullptr;
        switch (kind) {
        case Idle::A:
            trig00a_check(&instance, rp, ip, tp, rs, is, angles, x, w, a, r, p);
            break;
        case Idle::B:
            trig00b_check(&instance, rp, ip, tp, rs, is, angles, x, w, a, r, p);
            break;
        case Idle::D:
            trig00d_check(&instance, rp, ip, tp, rs, is, ownGearData, angles, x, w, a, r, p);
            break;
        }
    }
    double outputs(double* state = nullptr) {
        double* w = state ? &state[1] : nullptr;
        switch (kind) {
        case Idle::A:
            return trig00a_outputs(&instance, &v, w, rp, ip, tp, rs, is, &flag);
        case Idle::B:
            return trig00b_outputs(&instance, &v, w, rp, ip, tp, rs, is, &flag);
        default:
            return trig00d_outputs(&instance, &v, w, rp, ip, tp, rs, is, &flag);
        }
    }
    void calc(const double* partner, double* y = nullptr, double* d = nullptr) {
        auto at = [](double* a, int i) { return a ? &a[i] : nullptr; };
        double* x = at(y, 0);
        double* dx = at(d, 0);
        double* w = at(y, 1);
        double* dw = at(d, 1);
        double* a = at(y, 2);
        double* da = at(d, 2);
        switch (kind) {
        case Idle::A:
            trig00a_calc(&instance, &shaftTorqueOut, &shaftSpeed, &force, &v, partner, &portSpeed,
                         &gearTorque, &shaftTorqueIn, &bearingTorque, &ringTorque, &side1Torque,
                         &side2Torque, nullptr, nullptr, &reG, &frG, &reT, &frT, &bearingPower,
                         &ringPower, &side1Power, &side2Power, &paddlingGear, &paddlingTeeth, &loss,
                         &efficiency, &normalForce, &load, &slipping, &rolling, x, dx, w, dw, a, da,
                         &stiffness, &dampingPower, &dissipation, &potential, &kinetic, &side,
                         &pairs, rp, ip, tp, rs, is, &flag);
            break;
        case Idle::B:
            trig00b_calc(&instance, &shaftTorqueIn, &force, &v, partner, &portSpeed, &gearTorque,
                         &shaftTorqueOut, &shaftSpeed, &bearingTorque, &ringTorque, &side1Torque,
                         &side2Torque, nullptr, nullptr, &reG, &frG, &reT, &frT, &bearingPower,
                         &ringPower, &side1Power, &side2Power, &paddlingGear, &paddlingTeeth, &loss,
                         &efficiency, &normalForce, &load, &slipping, &rolling, x, dx, w, dw, a, da,
                         &stiffness, &dampingPower, &dissipation, &potential, &kinetic, &side,
                         &pairs, rp, ip, tp, rs, is, &flag);
            break;
        case Idle::D:
            trig00d_calc(&instance, &secondForce, &shaftTorqueIn, &force, &v, partner, &portSpeed,
                         &gearTorque, &shaftTorqueOut, &shaftSpeed, &bearingTorque, &ringTorque,
                         &side1Torque, &side2Torque, nullptr, nullptr, &reG, &frG, &reT, &frT,
                         &bearingPower, &ringPower, &side1Power, &side2Power, &paddlingGear,
                         &paddlingTeeth, &loss, &efficiency, &normalForce, &load, &slipping,
                         &rolling, x, dx, w, dw, a, da, &stiffness, &dampingPower, &dissipation,
                         &potential, &kinetic, &side, &pairs, rp, ip, tp, rs, is, &flag);
            break;
        }
    }

    Idle kind;
    int instance = 1, flag = 1;
    double rp[51];
    int ip[15];
    char* tp[1] = {nullptr};
    double rs[31] = {};
    int is[43] = {};
    double angles[2] = {};
    double ownGearData[7] = {};
    double v = 0, portSpeed = 0, shaftSpeed = 0, shaftTorqueIn = 0, gearTorque = 0;
    double secondForce = 0, force = 0, shaftTorqueOut = 0;
    double bearingTorque = -1, ringTorque = -1, side1Torque = -1, side2Torque = -1;
    double bearingPower = -1, ringPower = -1, side1Power = -1, side2Power = -1;
    double reG = 0, frG = 0, reT = 0, frT = 0, paddlingGear = 0, paddlingTeeth = 0, loss = 0;
    double efficiency = 0, normalForce = 0, load = 0, slipping = 0, rolling = 0;
    double stiffness = 0, dampingPower = 0, dissipation = 0, potential = 0, kinetic = 0;
    double side = 0, pairs = 0;
    bool outputsConnected = true;
};

// The loss options that report through the calculation's outputs alone (slipping and rolling
// losses, paddling), each with its outputs wired and unwired: wired, the check passes;
// unwired, it ends the run with a message naming the option. losses and paddling are the
// indices of the two options in ip; kind is the gear's constructor argument.
template <class Gear, class Kind>
void expectLossOptionsNeedTheirOutputs(Kind kind, const char* type, int losses, int paddling) {
    const struct {
        int index, value;
        const char* message;
    } options[] = {
        {losses, 5,
         "\nslipping and rolling losses need their outputs (normal force, load, slipping and "
         "rolling losses), which the model does not connect.\n"},
        {paddling, 2,
         "\npaddling losses need their outputs (Reynolds and Froude numbers, paddling losses of "
         "the gear and the teeth), which the model does not connect.\n"},
    };
    for (const auto& option : options) {
        for (bool connected : {true, false}) {
            SCOPED_TRACE(std::string(option.message) + (connected ? " connected" : " unwired"));
            auto run = [&] {
                fillOil(1);
                Gear gear(kind);
                gear.ip[option.index] = option.value;
                gear.outputsConnected = connected;
                gear.check();
            };
            if (connected) {
                auto result = kvntest::runInChild(run);
                EXPECT_EQ(result.exitCode, kvntest::kBodyReturned) << result.err;
                EXPECT_EQ(result.err.find("does not connect"), std::string::npos);
            } else {
                kvntest::expectCheckFails(run, option.message, type);
            }
        }
    }
}

} // namespace geartest

#endif
