// The gear-pair geometry against textbook values (involute spur and helical gears), and the
// consistency tests that refuse a pair that does not mesh.
#include "geargeometry.h"
#include "kvntest.h"
#include "messagecapture.h"

#include <cmath>
#include <string>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegree = kPi / 180.0;

struct Pair {
    // inputs (m, rad)
    double module = 0.0, centreDistance = 0.0, tip = 0.0, root = 0.0, partnerTip = 0.0;
    double pitch = 0.0, partnerPitch = 0.0, helix = 0.0, width = 0.01, pressure = 20 * kDegree;
    double immersion = 0.0;
    int teeth = 20, geometry = 1, messages = 0, level = 0;
    // outputs
    double moduleOut, centreOut, tipOut, rootOut, partnerTipOut, partnerTeeth, transverseModule;
    double pitchOut, partnerPitchOut, base, partnerBase, approach, recession, action;
    double working, normalWorking, normal, baseHelix;

    void run() {
        gear_pair_geometry_check(&module, &centreDistance, &tip, &root, &partnerTip, &pitch,
                                 &partnerPitch, &helix, &width, &pressure, &immersion, &teeth,
                                 &geometry, &messages, &moduleOut, &centreOut, &tipOut, &rootOut,
                                 &partnerTipOut, &partnerTeeth, &transverseModule, &pitchOut,
                                 &partnerPitchOut, &base, &partnerBase, &approach, &recession,
                                 &action, &working, &normalWorking, &normal, &baseHelix, &level);
    }
    // Transverse contact ratio: the action length over the transverse base pitch.
    double contactRatio() const { return action / (kPi * transverseModule * std::cos(pressure)); }
};

// Contact ratio of an involute pair: eps = (sqrt(ra1^2 - rb1^2) + sqrt(ra2^2 - rb2^2) -
// a sin alpha_t) / (pi m_t cos alpha_t), rb = r cos alpha_t, ra = r + m_n, a = r1 + r2.
TEST(GearGeometry, ASpurPairFromItsPitchRadii) {
    Pair pair;
    pair.pitch = 0.020; // z = 20, m = 2 mm
    pair.partnerPitch = 0.040;
    pair.run();
    EXPECT_NEAR(pair.moduleOut, 0.002, 1e-15);
    EXPECT_NEAR(pair.partnerTeeth, 40.0, 1e-12);
    EXPECT_NEAR(pair.centreOut, 0.060, 1e-15);
    EXPECT_NEAR(pair.base, 0.020 * std::cos(20 * kDegree), 1e-15);
    EXPECT_NEAR(pair.partnerBase, 0.040 * std::cos(20 * kDegree), 1e-15);
    EXPECT_NEAR(pair.tipOut, 0.022, 1e-15);
    EXPECT_NEAR(pair.rootOut, 0.0175, 1e-15);
    EXPECT_NEAR(pair.partnerTipOut, 0.042, 1e-15);
    EXPECT_NEAR(pair.action, 9.654567767295703e-3, 1e-15);
    // The textbook contact ratio of a standard 20/40 pair at 20 degrees.
    EXPECT_NEAR(pair.contactRatio(), 1.6351859635714583, 1e-12);
    EXPECT_NEAR(pair.approach + pair.recession, pair.action, 1e-18);
    EXPECT_EQ(pair.working, pair.pressure);
    EXPECT_EQ(pair.level, 0);
}

// A helical pair, m_n = 2 mm, beta = 15 degree, alpha_n = 20 degree, z = 20 and 40: transverse
// module m_n / cos beta, tan alpha_t = tan alpha_n / cos beta, tan beta_b = tan beta cos alpha_t.
TEST(GearGeometry, AHelicalPairFromItsPitchRadii) {
    const double beta = 15 * kDegree, alphaN = 20 * kDegree;
    const double alphaT = std::atan(std::tan(alphaN) / std::cos(beta));
    const double mt = 0.002 / std::cos(beta);
    Pair pair;
    pair.helix = beta;
    pair.pressure = alphaT;
    pair.pitch = 20 * mt / 2;
    pair.partnerPitch = 40 * mt / 2;
    pair.run();
    EXPECT_NEAR(alphaT / kDegree, 20.64689648704647, 1e-12);
    EXPECT_NEAR(pair.transverseModule, mt, 1e-17);
    EXPECT_NEAR(pair.moduleOut, 0.002, 1e-17);
    EXPECT_NEAR(pair.centreOut, 0.0621165708246050, 1e-15);
    EXPECT_NEAR(pair.base, 0.019375633511979448, 1e-15);
    EXPECT_NEAR(pair.partnerBase, 0.038751267023958896, 1e-15);
    EXPECT_NEAR(pair.contactRatio(), 1.5609327896092127, 1e-12);
    // The normal pressure angle and the base helix angle (sin beta_b = sin beta cos alpha_n).
    EXPECT_NEAR(pair.normal, alphaN, 1e-15);
    EXPECT_NEAR(pair.normalWorking, alphaN, 1e-15);
    EXPECT_NEAR(pair.baseHelix, std::asin(std::sin(beta) * std::cos(alphaN)), 1e-15);
    EXPECT_NEAR(pair.baseHelix / kDegree, 14.076095421662487, 1e-12);
}

TEST(GearGeometry, PitchRadiiOf30And45Millimetres) {
    Pair pair;
    pair.pitch = 0.030;
    pair.partnerPitch = 0.045;
    // The module, centre distance and radii given are replaced.
    pair.module = 1.0;
    pair.centreDistance = 1.0;
    pair.tip = pair.root = pair.partnerTip = 1.0;
    pair.run();
    EXPECT_NEAR(pair.transverseModule, 0.003, 1e-17);
    EXPECT_NEAR(pair.moduleOut, 0.003, 1e-17);
    EXPECT_NEAR(pair.partnerTeeth, 30.0, 1e-12);
    EXPECT_NEAR(pair.centreOut, 0.075, 1e-16);
    EXPECT_NEAR(pair.tipOut, 0.033, 1e-16);
    EXPECT_NEAR(pair.rootOut, 0.02625, 1e-16);
    EXPECT_NEAR(pair.partnerTipOut, 0.048, 1e-16);
}

// From the module and the centre distance: a pair cut at 20 degrees and run at a centre
// distance a larger than r1 + r2 works at the angle with a cos alpha_w = (r1 + r2) cos 20.
// The routine takes that working angle and gives back the cutting angle and the base radii.
TEST(GearGeometry, APairFromItsModuleAndCentreDistance) {
    Pair pair;
    pair.geometry = 2;
    pair.module = 0.002;
    pair.partnerPitch = 0.040;
    pair.tip = 0.0225;
    pair.root = 0.0175;
    pair.partnerTip = 0.0425;
    for (double a : {0.060, 0.0606}) {
        pair.centreDistance = a;
        pair.pitch = 0.020 * a / 0.060;
        pair.pressure = std::acos(0.060 * std::cos(20 * kDegree) / a);
        pair.run();
        EXPECT_NEAR(pair.pitchOut, 0.020, 1e-16) << a;
        EXPECT_NEAR(pair.partnerPitchOut, a - pair.pitch, 1e-16);
        EXPECT_NEAR(pair.working, 20 * kDegree, 1e-12);
        EXPECT_NEAR(pair.base, 0.020 * std::cos(20 * kDegree), 1e-15);
        EXPECT_NEAR(pair.partnerBase, 0.040 * std::cos(20 * kDegree), 1e-15);
        // Tips and root stay as given.
        EXPECT_EQ(pair.tipOut, 0.0225);
        EXPECT_EQ(pair.rootOut, 0.0175);
        EXPECT_EQ(pair.partnerTipOut, 0.0425);
    }
    // At the standard distance the working and the given angle agree.
    pair.centreDistance = 0.060;
    pair.pitch = 0.020;
    pair.pressure = 20 * kDegree;
    pair.run();
    EXPECT_NEAR(pair.working, pair.pressure, 1e-15);
}

TEST(GearGeometry, TheFaceWidthAndImmersionAreNotRead) {
    Pair a, b;
    a.pitch = b.pitch = 0.02;
    a.partnerPitch = b.partnerPitch = 0.05;
    b.width = std::nan("");
    b.immersion = 123.0;
    a.run();
    b.run();
    EXPECT_EQ(a.action, b.action);
    EXPECT_EQ(a.baseHelix, b.baseHelix);
}

const std::string kVerify = "\nYou have to verify:";

TEST(GearGeometry, APairThatDoesNotMeshIsRefused) {
    struct Case {
        const char* name;
        void (*setup)(Pair&);
        std::string messages;
    } cases[] = {
        {"tips too short (A), then C1",
         [](Pair& p) {
             p.centreDistance = 0.050;
             p.pitch = 0.060;
             p.partnerPitch = 0.040;
             p.tip = 0.005;
             p.partnerTip = 0.01;
         },
         kVerify +
             "\n  working centre distance  < sum of the gears tip radius: 0.050000 < 0.015000"
             "\n  INCREASE gears tip radius\n  OR DECREASE working centre distance " +
             kVerify +
             "\n  working centre distance < local gear working pitch radius: 0.060000 < 0.050000"
             "\n  DECREASE local gear working pitch radius "
             "\n  OR INCREASE working centre distance "},
        {"partner pitch beyond its tip (C2 only, C4 also fails)",
         [](Pair& p) {
             p.centreDistance = 0.060;
             p.pitch = 0.020;
             p.partnerPitch = 0.045;
             p.partnerTip = 0.042;
             p.tip = 0.019;
             p.root = 0.0175;
         },
         kVerify + "\n  port 1 gear tip radius > port 1 gear pitch radius: 0.042000 > 0.045000"
                   "\n  DECREASE  port 1 gear pitch radius \n  OR INCREASE port 1 gear tip radius"},
        {"root above pitch (C5)",
         [](Pair& p) {
             p.centreDistance = 0.060;
             p.pitch = 0.020;
             p.partnerPitch = 0.040;
             p.partnerTip = 0.042;
             p.tip = 0.022;
             p.root = 0.0205;
         },
         kVerify + "\n  local gear pitch radius < local gear root radius: 0.020500 < 0.020000"
                   "\n  INCREASE gears pitch radius or number of theeth or normal module  "
                   "\n  OR DECREASE local gear root radius"},
    };
    for (const auto& c : cases) {
        Pair pair;
        pair.geometry = 2;
        pair.module = 0.002;
        pair.teeth = 20;
        c.setup(pair);
        pair.messages = 1;
        kvntest::MessageCapture capture;
        pair.run();
        EXPECT_EQ(pair.level, 2) << c.name;
        EXPECT_EQ(capture.err(), c.messages) << c.name;
        // The same pair without the message switch says nothing.
        kvntest::MessageCapture quiet;
        pair.messages = 0;
        pair.level = 0;
        pair.run();
        EXPECT_EQ(pair.level, 0);
        EXPECT_EQ(quiet.err(), "");
    }
}

// The sum of the base radii is a cos alpha_t in either geometry, never beyond the centre
// distance, so test B cannot fail for an angle below 90 degrees.
TEST(GearGeometry, ANegativeApproachOrOneThatIsNoNumberIsRefused) {
    Pair pair;
    pair.geometry = 2;
    pair.module = 0.002;
    pair.centreDistance = 0.060;
    pair.pitch = 0.010; // the partner's pitch radius is a - 10 mm
    pair.partnerPitch = 0.040;
    pair.partnerTip = 0.040;
    pair.tip = 0.022;
    pair.root = 0.0175;
    pair.messages = 1;
    {
        kvntest::MessageCapture capture;
        pair.run();
        EXPECT_EQ(pair.level, 2);
        ASSERT_LT(pair.approach, 0.0);
        char expected[512];
        std::snprintf(expected, sizeof expected,
                      "\nNegative approach length: %f > %f"
                      "\nIncrease port 1 gear tip radius OR reduce working transverse pressure "
                      "angle\nOR decrease port 1 gear tip radius OR decrease working centre "
                      "distance.",
                      pair.approach, 0.0);
        EXPECT_EQ(capture.err(), expected);
    }
    // A centre distance so large that the partner's base circle lies outside its tip: the
    // approach is no number, and the first test that fails reports.
    pair.centreDistance = 0.070;
    pair.pitch = 0.020;
    pair.partnerTip = 0.042;
    pair.tip = 0.030;
    pair.pressure = 10 * kDegree;
    pair.level = 0;
    kvntest::MessageCapture capture;
    pair.run();
    EXPECT_TRUE(std::isnan(pair.approach));
    EXPECT_EQ(pair.level, 2);
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "\nYou have to verify:"
                  "\n  port 1 gear base radius < port 1 gear pitch radius: %f < %f"
                  "\n  DECREASE  working centre distance\n  OR INCREASE local gear pitch radius",
                  pair.partnerBase, 0.040);
    EXPECT_EQ(capture.err(), expected);
}

TEST(GearGeometry, TooLongAnApproachOrRecessionIsRefused) {
    // A large partner with a tall tip: its approach beyond sin(alpha_t) r1 (C9).
    Pair pair;
    pair.pitch = 0.010;
    pair.partnerPitch = 0.100;
    pair.teeth = 10;
    pair.messages = 1;
    kvntest::MessageCapture capture;
    pair.run();
    EXPECT_EQ(pair.level, 2);
    const double limit = std::sin(20 * kDegree) * 0.010;
    ASSERT_GT(pair.approach, limit);
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "\n The approach length is too big: %f > %f"
                  "\n  INCREASE gear pitch radius at port 1"
                  "\n  OR DECREASE gear tip radius at port 1",
                  pair.approach, limit);
    EXPECT_EQ(capture.err(), expected);
}

} // namespace
