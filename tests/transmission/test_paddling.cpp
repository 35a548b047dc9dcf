// Paddling losses: the immersed volume, the scale factors and coefficients of the power laws,
// and the gear-side and teeth powers in each regime, against values worked out by hand (with
// a calculator) from the laws for one gear.
#include "kvntest.h"
#include "messagecapture.h"
#include "paddling.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

constexpr double kPi = 3.141592653589793;

// A gear of 50 mm pitch radius (also the teeth-term radius), tip 53 mm, root 43.5 mm, face
// 12 mm, 20 mm deep in one litre of oil of density 870 and kinematic viscosity 4e-5 m^2/s.
// Its ratios are inside the laws' ranges: V_p/V0 = 0.0134, b/R_t = 0.226, h/R_t = 0.377,
// l/l0 = 1.1875, b/l0 = 1.5.
struct Gear {
    double V0 = 0.001, g = 9.81, rho = 870.0, nu = 4e-5;
    double R = 0.05, Rt = 0.053, Rf = 0.0435, Rv = 0.05, b = 0.012, h = 0.02;
    double Vp = 0, l = 0, A = 0, B = 0, C = 0, D = 0, E = 0, F = 0;
    double C1 = 0, C2 = 0, C3 = 0, C4 = 0, C5 = 0;
    int warn = 1, level = 0;
    int reported[4] = {0, 0, 0, 0};
    double reG = 0, frG = 0, reT = 0, frT = 0, gear = -1, teeth = -1;

    void prepare() {
        paddling_losses(&V0, &g, &rho, &nu, &R, &Rt, &Rf, &Rv, &b, &h, &Vp, &l, &A, &B, &C, &D, &E,
                        &F, &C1, &C2, &C3, &C4, &C5, &warn, &level);
    }
    void powers(double w) {
        paddling_validity_check(&w, &h, &l, &Rt, &A, &B, &C, &D, &E, &F, &C1, &C2, &C3, &C4, &C5,
                                &reported[0], &reported[1], &reported[2], &reported[3], &reG, &frG,
                                &reT, &frT, &gear, &teeth);
    }
};

void expectRelative(double actual, double expected, double tolerance = 1e-12) {
    EXPECT_NEAR(actual, expected, tolerance * std::fabs(expected));
}

class Paddling : public kvntest::RuntimeTest {};

TEST_F(Paddling, CoefficientsOfTheLaws) {
    kvntest::MessageCapture capture;
    Gear gear;
    gear.prepare();
    // V_p = b (R^2 acos(1 - h/R) + (h - R) sqrt(R^2 - (h - R)^2)) = 0.012 (0.0025 acos 0.6 -
    // 0.03 x 0.04).
    expectRelative(gear.Vp, 0.012 * (0.0025 * std::acos(0.6) - 0.0012));
    expectRelative(gear.l, 0.0095);
    expectRelative(gear.A, 70.225);                         // R_t^2 / nu
    expectRelative(gear.B, 0.053 / 9.81);                   // R_t / g
    expectRelative(gear.C, 870 * 1.25e-4 * 0.012 * 0.0095); // rho R_v^3 b l
    expectRelative(gear.D, 870 * 7.890481e-6 * 0.012);      // rho R_t^4 b
    expectRelative(gear.E, 0.0025 / (9.81 * 0.0095));       // R_v^2 / (g l)
    expectRelative(gear.F, 11.875);                         // R_v l / nu
    expectRelative(gear.C1, 6.791995463556353);
    expectRelative(gear.C2, 25.6975940839855);
    expectRelative(gear.C3, 16.5663748365408);
    expectRelative(gear.C4, 384.6889706035996);
    expectRelative(gear.C5, 3755.1284974913847);
    EXPECT_EQ(gear.level, 0);
    EXPECT_EQ(capture.err(), "");
}

TEST_F(Paddling, PowersInEachRegime) {
    kvntest::MessageCapture capture;
    Gear gear;
    gear.prepare();
    struct Case {
        double w, gearPower, teethPower;
        const char* regimes;
    } cases[] = {
        // Re_g = 1404.5, Re_g^-0.6 Fr_g^-0.25 = 0.0106 (C3); Re_t^0.23 Fr_t^0.32 = 7.5 (C4)
        {20.0, 0.11639697351226236, 0.38639342499456436, "C3 C4"},
        // Re_g = 2106.75, Re_g^-0.6 Fr_g^-0.25 = 0.0068 (C2); Q = 10.7 (C4)
        {30.0, 0.3901036928716444, 0.6927892509875977, "C2 C4"},
        // Re_g = 7022.5 (C1); Q = 30.7 (C5)
        {100.0, 3.8157264761115908, 1.1695380795664363, "C1 C5"},
    };
    for (const auto& c : cases) {
        gear.powers(c.w);
        expectRelative(gear.gear, c.gearPower, 1e-11);
        expectRelative(gear.teeth, c.teethPower, 1e-11);
        expectRelative(gear.reG, c.w * 70.225);
        expectRelative(gear.frT, c.w * c.w * gear.E);
    }
    // Only the teeth Froude number of the first case (10.7) lay outside [22;3112], once.
    EXPECT_EQ(capture.err(),
              "\nThe Froude number is out of the validity range of paddling equations for the "
              "calculation of paddling losses on teeth [22;3112].\n\nValue is 10.730189\n");
}

TEST_F(Paddling, AtStandstillNothingIsLostAndEveryRangeIsReportedOnce) {
    kvntest::MessageCapture capture;
    Gear gear;
    gear.prepare();
    for (int i = 0; i < 3; ++i) {
        gear.powers(0.0);
        EXPECT_EQ(gear.gear, 0.0);
        EXPECT_EQ(gear.teeth, 0.0);
        EXPECT_EQ(gear.reG, 1e-15);
        EXPECT_EQ(gear.reT, 1e-15);
    }
    const std::string side = "paddling equations for the calculation of paddling losses on ";
    EXPECT_EQ(capture.err(), "\nThe Reynolds number is out of the validity range of " + side +
                                 "gear side [10;36000].\n\nValue is 0.000000\n"
                                 "\nThe Froude number is out of the validity range of " +
                                 side +
                                 "gear side [1.6;1400].\n\nValue is 0.000000\n"
                                 "\nThe Reynolds number is out of the validity range of " +
                                 side +
                                 "teeth [7;2110].\n\nValue is 0.000000\n"
                                 "\nThe Froude number is out of the validity range of " +
                                 side + "teeth [22;3112].\n\nValue is 0.000000\n");
    for (int s : gear.reported) EXPECT_EQ(s, 1);
}

TEST_F(Paddling, ImmersionDepths) {
    kvntest::MessageCapture capture;
    // Not immersed: no coefficient, no power.
    Gear dry;
    dry.h = 0.0;
    dry.warn = 0;
    dry.prepare();
    EXPECT_EQ(dry.Vp, 0.0);
    dry.powers(50.0);
    EXPECT_EQ(dry.gear, 0.0);
    EXPECT_EQ(dry.teeth, 0.0);
    // Down to the axis: half the disc.
    Gear half;
    half.h = half.R;
    half.warn = 0;
    half.prepare();
    expectRelative(half.Vp, half.b * half.R * half.R * kPi / 2.0);
    // Deeper than the diameter: the whole disc, and finite powers.
    Gear drowned;
    drowned.h = 2.5 * drowned.R;
    drowned.warn = 0;
    drowned.prepare();
    expectRelative(drowned.Vp, drowned.b * drowned.R * drowned.R * kPi);
    drowned.powers(50.0);
    EXPECT_TRUE(std::isfinite(drowned.gear));
    EXPECT_TRUE(std::isfinite(drowned.teeth));
    EXPECT_GT(drowned.teeth, 0.0);
}

TEST_F(Paddling, ARatioOutsideItsRangeIsAWarning) {
    kvntest::MessageCapture capture;
    Gear gear;
    gear.h = 1.2 * gear.Rt; // V_p/V0 = 0.063, still inside its range
    gear.prepare();
    EXPECT_EQ(gear.level, 1);
    EXPECT_EQ(capture.err(),
              "\nThe ratio h/Rt1 is out of the validity range of paddling equations [0.025;1].");
    // With the switch off the same gear is silent.
    kvntest::MessageCapture quiet;
    Gear silent;
    silent.h = 1.2 * silent.Rt;
    silent.warn = 0;
    silent.prepare();
    EXPECT_EQ(silent.level, 0);
    EXPECT_EQ(quiet.err(), "");

    kvntest::MessageCapture every;
    Gear odd;
    odd.V0 = 1.0;  // V_p/V0 tiny
    odd.b = 0.02;  // b/l0 = 2.5
    odd.Rf = 0.05; // l/l0 = 0.375
    odd.prepare();
    EXPECT_EQ(every.err(),
              "\nThe ratio Vp/V0 is out of the validity range of paddling equations [0.01;0.25]."
              "\nThe ratio l/l0 is out of the validity range of paddling equations [1;1.6]."
              "\nThe ratio b/l0 is out of the validity range of paddling equations [0.45;1.8].");
}

TEST_F(Paddling, AReynoldsNumberOfExactly2250IsTurbulent) {
    kvntest::MessageCapture capture;
    Gear gear;
    gear.prepare();
    gear.A = 2250.0; // Re_g = 1 x 2250 + 1e-15, which rounds to 2250
    gear.powers(1.0);
    EXPECT_EQ(gear.reG, 2250.0);
    const double frG = gear.B + 1e-15;
    const double cg =
        gear.C1 * std::pow(2250.0, -0.31) * std::pow(frG, -(0.037 * 0.053 / 0.02 + 0.464));
    expectRelative(gear.gear, cg * gear.D);
}

// The teeth terms take the radius they are given, not the immersion circle's: C = rho R_v^3
// b l, E = R_v^2 / (g l), F = R_v l / nu with R_v = 48 mm, while the immersed volume stays
// that of the 50 mm circle.
TEST_F(Paddling, TheTeethTermsTakeTheirOwnRadius) {
    kvntest::MessageCapture capture;
    Gear gear;
    gear.Rv = 0.048;
    gear.prepare();
    expectRelative(gear.Vp, 0.012 * (0.0025 * std::acos(0.6) - 0.0012));
    expectRelative(gear.C, 870 * 0.048 * 0.048 * 0.048 * 0.012 * 0.0095);
    expectRelative(gear.E, 0.048 * 0.048 / (9.81 * 0.0095));
    expectRelative(gear.F, 0.048 * 0.0095 / 4e-5);
    expectRelative(gear.A, 70.225);
    expectRelative(gear.D, 870 * 7.890481e-6 * 0.012);
}

// The teeth paddle once the gear is immersed by a tooth height: at h = l the teeth law holds,
// a step less deep they stir nothing.
TEST_F(Paddling, TheTeethPaddleFromAnImmersionOfOneToothHeight) {
    kvntest::MessageCapture capture;
    Gear gear;
    gear.prepare();
    gear.h = gear.l;
    gear.powers(20.0);
    // Q = 7.5 at 20 rad/s: the law of C4.
    const double q = std::pow(gear.reT, 0.23) * std::pow(gear.frT, 0.32);
    ASSERT_LT(q, 12.0);
    const double ct = gear.C4 * std::pow(gear.reT, -0.64) * std::pow(gear.frT, -0.46);
    expectRelative(gear.teeth, ct * 20.0 * 20.0 * gear.C * 20.0);
    gear.h = std::nextafter(gear.l, 0.0);
    gear.powers(20.0);
    EXPECT_EQ(gear.teeth, 0.0);
    EXPECT_GT(gear.gear, 0.0);
}

// The argument at which the increasing function f first reaches target, searched between lo
// (below it) and hi; NaN when f passes target without taking it exactly.
double whereExactly(const std::function<double(double)>& f, double target, double lo, double hi) {
    while (std::nextafter(lo, hi) < hi) {
        const double middle = lo + (hi - lo) / 2.0;
        (f(middle) < target ? lo : hi) = middle;
    }
    return f(hi) == target ? hi : std::nan("");
}

// The laminar gear-side law changes at P = Re_g^-0.6 Fr_g^-0.25 = 0.0087 and the teeth law at
// Q = Re_t^0.23 Fr_t^0.32 = 12: on the threshold itself the second law holds (C3, C5), just
// off it the first (C2, C4). At 1 rad/s, Froude scales that put each exactly on its threshold.
TEST_F(Paddling, TheRegimesChangeOnTheirThresholds) {
    kvntest::MessageCapture capture;
    Gear gear;
    gear.prepare();
    auto p = [&](double b) { return std::pow(gear.A + 1e-15, -0.6) * std::pow(b + 1e-15, -0.25); };
    double on = std::nan("");
    for (double a : {1000.0, 1100.0, 1200.0, 1300.0}) {
        gear.A = a; // Re_g = A, below 2250
        on = whereExactly([&](double b) { return -p(b); }, -0.0087, 1.0, 100.0);
        if (!std::isnan(on)) break;
    }
    ASSERT_FALSE(std::isnan(on));
    double off = on;
    while (p(off) >= 0.0087) off = std::nextafter(off, 200.0);
    gear.B = on;
    gear.powers(1.0);
    expectRelative(gear.gear, 0.0087 * gear.C3 * gear.D);
    gear.B = off;
    gear.powers(1.0);
    expectRelative(gear.gear, p(off) * gear.C2 * gear.D);

    auto q = [&](double e) { return std::pow(gear.F + 1e-15, 0.23) * std::pow(e + 1e-15, 0.32); };
    on = std::nan("");
    for (double f : {40.0, 50.0, 60.0, 80.0}) {
        gear.F = f; // Re_t = F
        on = whereExactly(q, 12.0, 1.0, 1e4);
        if (!std::isnan(on)) break;
    }
    ASSERT_FALSE(std::isnan(on));
    off = on;
    while (q(off) >= 12.0) off = std::nextafter(off, 0.0);
    gear.E = on;
    gear.powers(1.0);
    expectRelative(gear.teeth,
                   gear.C5 * std::pow(gear.reT, -0.88) * std::pow(gear.frT, -0.78) * gear.C);
    gear.E = off;
    gear.powers(1.0);
    expectRelative(gear.teeth,
                   gear.C4 * std::pow(gear.reT, -0.64) * std::pow(gear.frT, -0.46) * gear.C);
}

TEST_F(Paddling, AGearWithoutFaceWidthStirsNoOil) {
    kvntest::MessageCapture capture;
    Gear gear;
    gear.b = 0.0;
    gear.warn = 0;
    gear.prepare();
    gear.powers(50.0);
    EXPECT_EQ(gear.gear, 0.0);
    EXPECT_EQ(gear.teeth, 0.0);
}

} // namespace
