// The power-invariant Park transforms and the star/delta converters of the electric-drive
// family.
#include "checkfailure.h"
#include "edrive.h"
#include "emddpt01.h"
#include "emdrpt01.h"
#include "emdsdi01.h"
#include "emdsdrms01.h"
#include "emdsdu01.h"
#include "kvntest.h"
#include "park.h"

#include <cmath>
#include <functional>
#include <random>
#include <string>

namespace {

using kvntest::runInChild;

const double pi = 3.141592653589793;

struct ThreePhase {
    double a, b, c;
};

TEST(ParkTransforms, ReverseAfterDirectGivesThePhaseValuesBack) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-400.0, 400.0), angle(-20.0, 20.0);
    for (int n = 0; n < 200; ++n) {
        const ThreePhase x{value(random), value(random), value(random)};
        const double th = angle(random);
        double d, q, zero;
        park_direct(&th, &x.a, &x.b, &x.c, &d, &q, &zero);
        ThreePhase back{};
        park_reverse(&th, &back.a, &back.b, &back.c, &d, &q, &zero);
        EXPECT_NEAR(back.a, x.a, 1e-12 * 400) << n;
        EXPECT_NEAR(back.b, x.b, 1e-12 * 400) << n;
        EXPECT_NEAR(back.c, x.c, 1e-12 * 400) << n;
    }
}

// The transforms keep the phase angles' cosines and sines of the last angles they met: a run
// of angles that come back, cross -0 and +0 and meet a NaN must give, each time, the values of
// the formulas at that angle.
TEST(ParkTransforms, AnglesThatComeBackGiveTheirOwnValues) {
    const double third = kvn::kThirdOfTurn;
    const double k = std::sqrt(2.0 / 3.0);
    const ThreePhase x{230.0, -115.0, -96.0};
    const double angles[] = {0.3, 1.9, 0.3, 1.9, 1.9, -0.0, 0.0, std::nan(""), 0.3, -2.2, 0.3};
    for (double th : angles) {
        double d, q, zero;
        park_direct(&th, &x.a, &x.b, &x.c, &d, &q, &zero);
        const double expectedD =
            k * (x.a * std::cos(th) + x.b * std::cos(th - third) + x.c * std::cos(th + third));
        const double expectedQ =
            k * (-x.a * std::sin(th) - x.b * std::sin(th - third) - x.c * std::sin(th + third));
        ThreePhase back{};
        park_reverse(&th, &back.a, &back.b, &back.c, &d, &q, &zero);
        if (std::isnan(th)) {
            EXPECT_TRUE(std::isnan(d) && std::isnan(q) && std::isnan(back.a));
            continue;
        }
        EXPECT_EQ(d, expectedD) << th;
        EXPECT_EQ(q, expectedQ) << th;
        EXPECT_EQ(std::signbit(q), std::signbit(expectedQ)) << th;
        EXPECT_EQ(back.a, k * (d * std::cos(th) - q * std::sin(th) + std::sqrt(0.5) * zero)) << th;
    }
}

TEST(ParkTransforms, KeepThePower) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> value(-100.0, 100.0), angle(0.0, 2 * pi);
    for (int n = 0; n < 200; ++n) {
        const ThreePhase v{value(random), value(random), value(random)};
        const ThreePhase i{value(random), value(random), value(random)};
        const double th = angle(random);
        double vd, vq, v0, id, iq, i0;
        park_direct(&th, &v.a, &v.b, &v.c, &vd, &vq, &v0);
        park_direct(&th, &i.a, &i.b, &i.c, &id, &iq, &i0);
        const double phases = v.a * i.a + v.b * i.b + v.c * i.c;
        EXPECT_NEAR(vd * id + vq * iq + v0 * i0, phases, 1e-9 * 3e4) << n;
    }
}

TEST(ParkTransforms, ABalancedSetIsConstantWithSqrt3TimesItsRms) {
    // a = A cos(wt + phi), b and c a third and two thirds of a turn behind: at the rotor
    // angle wt the components are constant, of magnitude A sqrt(3/2) = sqrt(3) A / sqrt(2).
    const double amplitude = 230.0 * std::sqrt(2.0), phi = 0.4;
    for (double th : {0.0, 0.3, 1.7, -2.5, 12.0}) {
        const double a = amplitude * std::cos(th + phi);
        const double b = amplitude * std::cos(th + phi - 2 * pi / 3);
        const double c = amplitude * std::cos(th + phi + 2 * pi / 3);
        double d, q, zero;
        park_direct(&th, &a, &b, &c, &d, &q, &zero);
        EXPECT_NEAR(d, std::sqrt(3.0) * 230.0 * std::cos(phi), 1e-9) << th;
        EXPECT_NEAR(q, std::sqrt(3.0) * 230.0 * std::sin(phi), 1e-9) << th;
        EXPECT_NEAR(zero, 0.0, 1e-9) << th;
    }
    // A common value of the three phases is the zero component alone.
    const double th = 0.8, common = 5.0;
    double d, q, zero;
    park_direct(&th, &common, &common, &common, &d, &q, &zero);
    EXPECT_NEAR(d, 0.0, 1e-12);
    EXPECT_NEAR(q, 0.0, 1e-12);
    EXPECT_NEAR(zero, std::sqrt(3.0) * common, 1e-12);
}

TEST(ParkTransforms, TheTypesWorkInDegreesAndGiveTheirAngleBack) {
    const int instance = 1;
    emddpt01_check(&instance);
    emdrpt01_check(&instance);
    const double a = 10.0, b = -3.0, c = -4.0;
    double angle = 60.0; // degrees
    double zero, q, d;
    emddpt01_calc(&instance, &angle, &zero, &q, &d, &a, &b, &c);
    EXPECT_DOUBLE_EQ(angle, 60.0);
    double radians = pi / 3, dr, qr, zr;
    park_direct(&radians, &a, &b, &c, &dr, &qr, &zr);
    EXPECT_NEAR(d, dr, 1e-12);
    EXPECT_NEAR(q, qr, 1e-12);
    EXPECT_NEAR(zero, zr, 1e-12);

    double ar, br, cr;
    emdrpt01_calc(&instance, &angle, &cr, &br, &ar, &d, &q, &zero);
    EXPECT_DOUBLE_EQ(angle, 60.0);
    EXPECT_NEAR(ar, a, 1e-12);
    EXPECT_NEAR(br, b, 1e-12);
    EXPECT_NEAR(cr, c, 1e-12);
}

TEST(ParkTransforms, PercentDifference) {
    const double a = 200.0, b = 150.0;
    double result = 0.0;
    EXPECT_EQ(percent_difference(&a, &b, &result), &result);
    EXPECT_DOUBLE_EQ(result, 25.0);
}

// The connection each converter uses: rp[0] when it is not 0, else the integer option.
struct Connection {
    double number;
    int option;
    bool delta;
};
const Connection kConnections[] = {{1.0, 2, false}, {1.0, 1, false}, {2.0, 1, true},
                                   {-1.0, 1, true}, {0.5, 1, true},  {0.0, 1, false},
                                   {0.0, 2, true}};

TEST(StarDelta, VoltagesOfAStarPassAndThoseOfADeltaBecomeTerminalPotentials) {
    const int instance = 1;
    // Winding voltages whose sum is zero, as those of a closed delta are.
    const double u1 = 120.0, u2 = -50.0, u3 = -70.0;
    for (const auto& c : kConnections) {
        double rp[1] = {c.number};
        int ip[1] = {c.option};
        double o1, o2, o3;
        emdsdu01_calc(&instance, &o3, &o2, &o1, &u1, &u2, &u3, rp, ip);
        if (!c.delta) {
            EXPECT_EQ(o3, u1);
            EXPECT_EQ(o2, u2);
            EXPECT_EQ(o1, u3);
            continue;
        }
        // Zero-mean potentials across whose pairs the three winding voltages stand.
        EXPECT_NEAR(o3 - o2, u1, 1e-12) << c.number << " " << c.option;
        EXPECT_NEAR(o2 - o1, u2, 1e-12);
        EXPECT_NEAR(o1 - o3, u3, 1e-12);
        EXPECT_NEAR(o1 + o2 + o3, 0.0, 1e-12);
    }
}

TEST(StarDelta, DeltaConversionsAreInverseToTheWindingRelations) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> value(-50.0, 50.0);
    const int instance = 1;
    double rp[1] = {0.0};
    int ip[1] = {2};
    for (int n = 0; n < 50; ++n) {
        // Terminal potentials of zero mean: the winding voltages between them converted
        // back give the same potentials.
        double t1 = value(random), t2 = value(random);
        double t3 = -t1 - t2;
        const double w1 = t3 - t2, w2 = t2 - t1, w3 = t1 - t3;
        double o1, o2, o3;
        emdsdu01_calc(&instance, &o3, &o2, &o1, &w1, &w2, &w3, rp, ip);
        EXPECT_NEAR(o1, t1, 1e-12);
        EXPECT_NEAR(o2, t2, 1e-12);
        EXPECT_NEAR(o3, t3, 1e-12);

        // Winding currents without a current circulating in the delta: the line currents
        // they give, converted back, give the same winding currents.
        double j1 = value(random), j2 = value(random);
        double j3 = -j1 - j2;
        const double line1 = j3 - j1, line2 = j2 - j3, line3 = j1 - j2;
        emdsdi01_calc(&instance, &o3, &o2, &o1, &line1, &line2, &line3, rp, ip);
        EXPECT_NEAR(o1, j1, 1e-12);
        EXPECT_NEAR(o2, j2, 1e-12);
        EXPECT_NEAR(o3, j3, 1e-12);
    }
}

TEST(StarDelta, CurrentsAndRmsFollowTheConnection) {
    const int instance = 1;
    const double i1 = 7.0, i2 = 99.0, i3 = -2.0, rms = 230.0;
    for (const auto& c : kConnections) {
        double rp[1] = {c.number};
        int ip[1] = {c.option};
        double o1, o2, o3, o;
        emdsdi01_calc(&instance, &o3, &o2, &o1, &i1, &i2, &i3, rp, ip);
        emdsdrms01_calc(&instance, &rms, &o, rp, ip);
        if (c.delta) {
            // The second line current is not read.
            EXPECT_NEAR(o3, (2 * i1 + i3) / 3, 1e-12);
            EXPECT_NEAR(o2, (-i1 - 2 * i3) / 3, 1e-12);
            EXPECT_NEAR(o1, (-i1 + i3) / 3, 1e-12);
            EXPECT_NEAR(o, std::sqrt(3.0) * rms, 1e-12);
        } else {
            EXPECT_EQ(o3, i1);
            EXPECT_EQ(o2, i2);
            EXPECT_EQ(o1, i3);
            EXPECT_EQ(o, rms);
        }
    }
}

TEST(StarDelta, ChecksTestTheWindingConnection) {
    using Check = void (*)(const int*, double*, int*);
    struct Type {
        const char* code;
        Check check;
    } types[] = {{"EMDSDU01", emdsdu01_check},
                 {"EMDSDI01", emdsdi01_check},
                 {"EMDSDRMS01", emdsdrms01_check}};
    for (const auto& type : types) {
        for (int option : {0, 1, 2, 3}) {
            auto result = runInChild([&] {
                const int instance = 4;
                double rp[1] = {0.0};
                int ip[1] = {option};
                type.check(&instance, rp, ip);
            });
            kvntest::expectCheckOutcome(
                result,
                option == 1 || option == 2 ? "" : "\nwinding connection must be in range [1..2].\n",
                type.code, 4, std::string(type.code) + " " + std::to_string(option));
        }
    }
}

} // namespace
