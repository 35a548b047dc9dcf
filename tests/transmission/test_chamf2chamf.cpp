// The dog-clutch engagement routines: the contact force law, and for each dog profile the
// contact state, the penetration as the normal distance behind the contact line, and the
// axial force and torque as the components of the contact force along the dog geometry.
#include "chamf2chamf.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"
#include "phasescript.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr double kStiffness = 1e7, kDamping = 1e3, kBuildUp = 1e-5, kRadius = 0.05;

double contactForce(kvntest::PhaseScript& script, int phase, double x, double v, int* contact) {
    double f = std::nan("");
    script.call(phase,
                [&] { dog_contact_force(&x, &v, &kStiffness, &kDamping, &kBuildUp, &f, contact); });
    return f;
}

class DogClutch : public kvntest::RuntimeTest {};

// A contact's loads on the sleeve (tangential force torque / R, axial force) for a contact of
// normal force F whose penetration grows along the unit vector (gt, ga) at relative speed
// (vt, va): the normal force pushes the sleeve back out, and the friction along the contact
// line takes power out of the sliding, mu F |v_s| tanh(2 |v_s| / v_f).
void expectLoadsAlongTheLine(double tangential, double axial, double F, double gt, double ga,
                             double vt, double va, double mu, double vf) {
    const double vn = gt * vt + ga * va;
    const double st = vt - vn * gt, sa = va - vn * ga, sliding = std::hypot(st, sa);
    EXPECT_GT(sliding, 0.0);
    EXPECT_NEAR(-(tangential * gt + axial * ga), F, 1e-9 * F);
    EXPECT_NEAR(tangential * st + axial * sa, -mu * F * sliding * std::tanh(2.0 * sliding / vf),
                1e-9 * F * sliding);
}

TEST_F(DogClutch, ContactForceIsASpringWhoseDampingBuildsUpWithPenetration) {
    struct Case {
        double x, v, force;
        int contact;
    } cases[] = {
        {0.0, 2.0, 0.0, 0},    // touching: the damping factor 1 - exp(0) is 0
        {-1e-4, 2.0, 0.0, -1}, // apart
        {1e-5, 0.0, 100.0, 0}, // spring alone
        {1e-5, 0.5, 100.0 + (1.0 - std::exp(-1.0)) * 500.0, 0},
        {1e-3, -0.2, 1e4 - 200.0 * (1.0 - std::exp(-100.0)), 0},
    };
    kvntest::PhaseScript script;
    for (const auto& c : cases) {
        int contact = 7;
        EXPECT_NEAR(contactForce(script, KVN_EVAL_INITIALISING, c.x, c.v, &contact), c.force,
                    1e-9 * (1.0 + std::fabs(c.force)))
            << c.x << " " << c.v;
        EXPECT_EQ(contact, c.contact) << c.x;
    }
}

TEST_F(DogClutch, ContactHeldBetweenDecidingEvaluationsReportsItsCrossing) {
    kvntest::PhaseScript script;
    int contact = 0;
    contactForce(script, KVN_EVAL_INITIALISING, -1e-5, 0.0, &contact);
    EXPECT_EQ(contact, -1);
    // Penetrating while held apart: no force, and the check reports the crossing.
    EXPECT_EQ(contactForce(script, KVN_EVAL_NORMAL, 2e-5, 0.0, &contact), 0.0);
    EXPECT_EQ(script.lastFlag(), KVN_EVAL_NORMAL);
    contactForce(script, KVN_EVAL_CHECK, 2e-5, 0.0, &contact);
    EXPECT_EQ(script.lastFlag(), KVN_DISCON);
    EXPECT_EQ(contact, -1);
    contactForce(script, KVN_EVAL_INITIALISING, 2e-5, 0.0, &contact);
    EXPECT_EQ(contact, 0);
    // Held in contact past the surface: the spring pulls until the crossing is located.
    EXPECT_NEAR(contactForce(script, KVN_EVAL_CHECK, -1e-6, 3.0, &contact), -10.0, 1e-9);
    EXPECT_EQ(script.lastFlag(), KVN_DISCON);
}

// One chamfer direction at sin 0.6, cos 0.8; a sleeve dog 6 mm wide, a gap of 4 mm, an axial
// clearance of 1 mm.
struct SingleChamfer {
    double evaluate(kvntest::PhaseScript& script, int phase, double xt, double xa,
                    double omega = 0.0, double axialSpeed = 0.0) {
        const double theta = xt / kRadius, p3 = xa - clearance, zero = 0.0;
        const double u1 = -axialSpeed; // va = -(u1 + u2)
        script.call(phase, [&] {
            chamf2chamf(&theta, &omega, &zero, &u1, &zero, &zero, &w1, &w2, &p3, &kStiffness,
                        &kDamping, &kBuildUp, &cs, &sn, &kRadius, &zero, &clearance, &outXt, &outXa,
                        &projections[0], &projections[1], &projections[2], &projections[3], &state,
                        &axial, &torque, &ints[0], &ints[1], &ints[2], &ints[3]);
        });
        return torque;
    }

    double w1 = 0.006, w2 = 0.004, cs = 0.8, sn = 0.6, clearance = 0.001;
    double outXt = 0.0, outXa = 0.0, projections[4] = {}, state = 0.0, axial = 0.0, torque = 0.0;
    int ints[4] = {0, 0, 0, 0};
};

TEST_F(DogClutch, SingleChamferForcesFollowTheChamferNormal) {
    struct Case {
        double xt, xa;
        double state, penetration; // the normal distance behind the active line
    } cases[] = {
        {0.002, 0.01, 2.0, 0.0},       // both penetrations negative: free
        {-0.002, 0.001, -1.0, 0.0004}, // behind the line 0.6 xt + 0.8 xa = 0
        {0.012, 0.001, 1.0, 0.0004},   // behind the line 0.6 xt - 0.8 xa = 0.6 (w1 + w2)
    };
    kvntest::PhaseScript script;
    for (const auto& c : cases) {
        SingleChamfer dogs;
        dogs.evaluate(script, KVN_EVAL_INITIALISING, c.xt, c.xa);
        EXPECT_EQ(dogs.state, c.state) << c.xt;
        EXPECT_NEAR(dogs.outXt, c.xt, 1e-15);
        EXPECT_NEAR(dogs.outXa, c.xa, 1e-15);
        const double F = kStiffness * c.penetration;
        EXPECT_NEAR(dogs.axial, 0.8 * F, 1e-6) << c.xt;
        // Side -1 turns the dogs one way, side +1 the other.
        const double side = c.state == 2.0 ? 0.0 : -c.state;
        EXPECT_NEAR(dogs.torque, side * kRadius * 0.6 * F, 1e-6) << c.xt;
    }
}

TEST_F(DogClutch, SingleChamferEngagedDogsSitBetweenTheirFlanks) {
    kvntest::PhaseScript script;
    // Axially well past the clearance: both flank contacts act, centring the dog in the gap.
    for (double xt : {0.003, 0.004, 0.005, 0.0065}) {
        SingleChamfer dogs;
        dogs.evaluate(script, KVN_EVAL_INITIALISING, xt, -0.01);
        EXPECT_EQ(dogs.state, 0.0);
        EXPECT_EQ(dogs.axial, 0.0);
        EXPECT_NEAR(dogs.torque, kRadius * kStiffness * (dogs.w1 + dogs.w2 - 2.0 * xt), 1e-6) << xt;
    }
    // Held free while the dogs move into the chamfer: the check reports it.
    SingleChamfer dogs;
    dogs.evaluate(script, KVN_EVAL_INITIALISING, 0.002, 0.01);
    EXPECT_EQ(dogs.evaluate(script, KVN_EVAL_CHECK, -0.002, 0.001), 0.0);
    EXPECT_EQ(script.lastFlag(), KVN_DISCON);
    EXPECT_EQ(dogs.state, 2.0);
}

// The contact damping takes the rate of the active penetration: on side -1, d1 = -(sn xt + cs
// xa) grows at -(sn vt + cs va); on side +1, d2 = sn xt - cs xa - sn (w1 + w2) at sn vt - cs va;
// engaged, the flank penetrations xt - w1 / 2 and w2 - (xt - w1 / 2) at vt and -vt.
TEST_F(DogClutch, SingleChamferDampingTakesTheRateOfThePenetration) {
    struct Case {
        double xt, xa, omega, axialSpeed;
        double state;
    } cases[] = {{-0.002, 0.001, 0.4, -0.02, -1.0}, {-0.002, 0.001, -0.4, 0.03, -1.0},
                 {0.012, 0.001, 0.4, 0.02, 1.0},    {0.012, 0.001, -0.2, -0.03, 1.0},
                 {0.004, -0.01, 0.3, 0.0, 0.0},     {0.006, -0.01, -0.3, 0.0, 0.0}};
    const double cs = 0.8, sn = 0.6, w1 = 0.006, w2 = 0.004;
    auto force = [](double x, double rate) {
        return x < 0.0 ? 0.0 : kStiffness * x + (1.0 - std::exp(-x / kBuildUp)) * kDamping * rate;
    };
    kvntest::PhaseScript script;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        SCOPED_TRACE(c.omega);
        SingleChamfer dogs;
        dogs.evaluate(script, KVN_EVAL_INITIALISING, c.xt, c.xa, c.omega, c.axialSpeed);
        ASSERT_EQ(dogs.state, c.state);
        const double vt = c.omega * kRadius, va = c.axialSpeed;
        if (c.state == 0.0) {
            const double offset = c.xt - w1 / 2.0;
            const double torque = kRadius * (force(w2 - offset, -vt) - force(offset, vt));
            EXPECT_NEAR(dogs.torque, torque, 1e-9 * std::fabs(torque));
            continue;
        }
        const double F = c.state < 0.0
                             ? force(-(sn * c.xt + cs * c.xa), -(sn * vt + cs * va))
                             : force(sn * c.xt - cs * c.xa - sn * (w1 + w2), sn * vt - cs * va);
        EXPECT_NEAR(dogs.axial, cs * F, 1e-9 * F);
        EXPECT_NEAR(dogs.torque, -c.state * kRadius * sn * F, 1e-9 * F);
    }
}

// Held free, a check reports the dogs' state once the sleeve point reaches either chamfer
// line, not before: 0.08 mm off a line on either side against 0.08 mm behind it.
TEST_F(DogClutch, SingleChamferHeldFreeReportsWhereEitherChamferIsReached) {
    struct Case {
        double xt, xa;
        bool reported;
    } cases[] = {{-0.002, 0.0016, false},
                 {-0.002, 0.0014, true},
                 {0.012, 0.0016, false},
                 {0.012, 0.0014, true},
                 {0.005, 0.0005, false}};
    for (const auto& c : cases) {
        kvntest::PhaseScript script;
        SingleChamfer dogs;
        dogs.evaluate(script, KVN_EVAL_INITIALISING, 0.005, 0.01);
        ASSERT_EQ(dogs.state, 2.0);
        dogs.evaluate(script, KVN_EVAL_CHECK, c.xt, c.xa);
        EXPECT_EQ(script.lastFlag(), c.reported ? KVN_DISCON : KVN_EVAL_CHECK)
            << c.xt << " " << c.xa;
        EXPECT_EQ(dogs.state, 2.0);
        EXPECT_EQ(dogs.torque, 0.0);
    }
}

// Two chamfer directions: (0.8, 0.6) on the first side, (0.6, 0.8) on the second.
struct DoubleChamfer {
    void evaluate(kvntest::PhaseScript& script, int phase, double xt, double xa, double omega,
                  double axialSpeed) {
        const double theta = xt / kRadius, p3 = xa - clearance, zero = 0.0;
        const double u1 = -axialSpeed; // va = -(u1 + u2)
        script.call(phase, [&] {
            chamf2chamf2(&theta, &omega, &zero, &u1, &zero, &zero, &w1, &w2, &p3, &kStiffness,
                         &kDamping, &kBuildUp, &cs1, &sn1, &cs2, &sn2, &kRadius, &zero, &clearance,
                         &mu, &vf, &outXt, &outXa, &projections[0], &projections[1],
                         &projections[2], &projections[3], &state, &axial, &friction, &torque,
                         &ints[0], &ints[1], &ints[2], &ints[3]);
        });
    }

    double w1 = 0.006, w2 = 0.004, cs1 = 0.8, sn1 = 0.6, cs2 = 0.6, sn2 = 0.8, clearance = 0.001;
    double mu = 0.0, vf = 0.01;
    double outXt = 0.0, outXa = 0.0, projections[4] = {}, state = 0.0, axial = 0.0;
    double friction = 0.0, torque = 0.0;
    int ints[4] = {0, 0, 0, 0};
};

TEST_F(DogClutch, DoubleChamferWithoutFrictionPushesAlongTheChamferNormal) {
    kvntest::PhaseScript script;
    DoubleChamfer dogs;
    dogs.evaluate(script, KVN_EVAL_INITIALISING, -0.002, 0.001, 0.0, 0.0);
    const double F = kStiffness * 0.0004;
    EXPECT_EQ(dogs.state, -1.0);
    EXPECT_NEAR(dogs.axial, F * 0.8, 1e-6);
    EXPECT_NEAR(dogs.torque, F * 0.6 * kRadius, 1e-6);
    EXPECT_EQ(dogs.friction, 0.0);
}

TEST_F(DogClutch, DoubleChamferFrictionIsTangentToTheChamfer) {
    kvntest::PhaseScript script;
    for (double omega : {-4.0, -0.05, 0.0, 0.05, 4.0}) {
        DoubleChamfer dogs;
        dogs.mu = 0.12;
        // Sliding at omega R across the chamfer.
        dogs.evaluate(script, KVN_EVAL_INITIALISING, -0.002, 0.001, omega, 0.0);
        const double F = kStiffness * 0.0004 + (1.0 - std::exp(-0.0004 / kBuildUp)) * kDamping *
                                                   (-(omega * kRadius * 0.6));
        const double sliding = -0.8 * omega * kRadius;
        EXPECT_NEAR(dogs.friction, std::tanh(2.0 * sliding / dogs.vf) * dogs.mu * F, 1e-6) << omega;
        // The normal and the friction force only rotate into the axial and tangential ones.
        EXPECT_NEAR(std::hypot(dogs.axial, dogs.torque / kRadius), std::hypot(F, dogs.friction),
                    1e-6)
            << omega;
    }
}

// On either chamfer, moving axially and turning at once, the friction of the double chamfer
// lies along the chamfer it slides on and opposes the sliding.
TEST_F(DogClutch, DoubleChamferFrictionOnEitherSideOpposesTheSliding) {
    struct Case {
        double xt, xa, state;
        double gt, ga; // the direction in which the penetration grows
        double penetration;
    } cases[] = {
        {-0.002, 0.001, -1.0, -0.6, -0.8, 0.0004}, // behind 0.6 xt + 0.8 xa = 0
        {0.0108, 0.0004, 1.0, 0.8, -0.6, 0.0004},  // behind 0.8 xt - 0.6 xa = 0.8 (w1 + w2)
    };
    const double omega = 0.1, axialSpeed = -0.003, vt = omega * kRadius;
    kvntest::PhaseScript script;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        DoubleChamfer dogs;
        dogs.mu = 0.15;
        dogs.evaluate(script, KVN_EVAL_INITIALISING, c.xt, c.xa, omega, axialSpeed);
        ASSERT_EQ(dogs.state, c.state);
        const double vn = c.gt * vt + c.ga * axialSpeed;
        const double F = kStiffness * c.penetration +
                         (1.0 - std::exp(-c.penetration / kBuildUp)) * kDamping * vn;
        expectLoadsAlongTheLine(dogs.torque / kRadius, dogs.axial, F, c.gt, c.ga, vt, axialSpeed,
                                dogs.mu, dogs.vf);
        EXPECT_NEAR(std::fabs(dogs.friction),
                    dogs.mu * F *
                        std::tanh(2.0 * std::fabs(c.ga * vt - c.gt * axialSpeed) / dogs.vf),
                    1e-9 * F);
    }
}

TEST_F(DogClutch, DoubleChamferEngagedDogsHaveTheGapAsBacklash) {
    // The flanks part the sleeve dog width in the ratio of the cotangents: 4/3 against 3/4.
    const double split = (4.0 / 3.0) / (4.0 / 3.0 + 0.75) * 0.006;
    struct Case {
        double xt, torque;
    } cases[] = {
        {split - 0.0008, kRadius * kStiffness * 0.0008},
        {split, 0.0},
        {split + 0.002, 0.0},
        {split + 0.004, 0.0},
        {split + 0.0045, -kRadius * kStiffness * 0.0005},
    };
    kvntest::PhaseScript script;
    for (const auto& c : cases) {
        DoubleChamfer dogs;
        dogs.evaluate(script, KVN_EVAL_INITIALISING, c.xt, -0.01, 0.0, 0.0);
        EXPECT_EQ(dogs.state, 0.0);
        EXPECT_NEAR(dogs.torque, c.torque, 1e-6) << c.xt;
        EXPECT_EQ(dogs.axial, 0.0);
    }
}

// The four projections are the feet of the perpendiculars from the sleeve point (xt, xa) on the
// two chamfer lines: (P1, P2) on side -1's line through the origin, (P3, P4) on side +1's line
// through (w1 + w2, 0). Each foot lies on its line, and the point is off it along the line's
// normal.
TEST_F(DogClutch, TheProjectionsAreTheFeetOfThePointOnTheChamferLines) {
    struct Point {
        double xt, xa;
    } points[] = {{0.002, 0.01}, {-0.002, 0.001}, {0.012, -0.003}, {0.0, 0.0}};
    kvntest::PhaseScript script;
    for (bool two : {false, true})
        for (const auto& p : points) {
            SCOPED_TRACE(two ? "chamf2chamf2" : "chamf2chamf");
            SCOPED_TRACE(p.xt);
            SCOPED_TRACE(p.xa);
            double projections[4], c1 = 0.8, s1 = 0.6, c2 = 0.8, s2 = 0.6;
            if (two) {
                DoubleChamfer dogs;
                dogs.evaluate(script, KVN_EVAL_INITIALISING, p.xt, p.xa, 0.0, 0.0);
                std::copy(dogs.projections, dogs.projections + 4, projections);
                c2 = dogs.cs2;
                s2 = dogs.sn2;
            } else {
                SingleChamfer dogs;
                dogs.evaluate(script, KVN_EVAL_INITIALISING, p.xt, p.xa);
                std::copy(dogs.projections, dogs.projections + 4, projections);
            }
            const double span = 0.01;
            // Side -1: the line s1 xt + c1 xa = 0, normal (s1, c1).
            EXPECT_NEAR(s1 * projections[0] + c1 * projections[1], 0.0, 1e-15);
            EXPECT_NEAR((p.xt - projections[0]) * c1 - (p.xa - projections[1]) * s1, 0.0, 1e-15);
            // Side +1: the line s2 (xt - span) - c2 xa = 0, normal (s2, -c2).
            EXPECT_NEAR(s2 * (projections[2] - span) - c2 * projections[3], 0.0, 1e-15);
            EXPECT_NEAR((p.xt - projections[2]) * c2 + (p.xa - projections[3]) * s2, 0.0, 1e-15);
        }
    // By hand for chamf2chamf at (2, 10) mm: (-3.52, 2.64) mm and (9.68, -0.24) mm.
    SingleChamfer dogs;
    dogs.evaluate(script, KVN_EVAL_INITIALISING, 0.002, 0.01);
    const double expected[4] = {-0.00352, 0.00264, 0.00968, -0.00024};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(dogs.projections[i], expected[i], 1e-15) << i;
}

// The dogs are engaged once the sleeve is in past the clearance between the dog tops: with the
// sleeve point behind side -1's chamfer, at xa = -clearance they bear on their flanks, 1 nm
// less far in on the chamfer. Held engaged, a check reports leaving only above -clearance; held
// on the chamfer, reaching -clearance is reported.
TEST_F(DogClutch, TheDogsEngageAtTheClearanceBetweenTheirTops) {
    const double in = -0.001, out = -0.001 + 1e-9, xt = -0.002;
    for (bool two : {false, true}) {
        SCOPED_TRACE(two ? "chamf2chamf2" : "chamf2chamf");
        SingleChamfer single;
        DoubleChamfer pair;
        // The state after an evaluation at (xt, xa); the contacts are held between calls.
        auto at = [&](kvntest::PhaseScript& script, int phase, double xa) {
            if (two) {
                pair.evaluate(script, phase, xt, xa, 0.0, 0.0);
                return pair.state;
            }
            single.evaluate(script, phase, xt, xa);
            return single.state;
        };
        kvntest::PhaseScript script;
        EXPECT_EQ(at(script, KVN_EVAL_INITIALISING, in), 0.0);
        at(script, KVN_EVAL_CHECK, in);
        EXPECT_EQ(script.lastFlag(), KVN_EVAL_CHECK);
        at(script, KVN_EVAL_CHECK, out);
        EXPECT_EQ(script.lastFlag(), KVN_DISCON);
        EXPECT_EQ(at(script, KVN_EVAL_INITIALISING, out), -1.0);
        at(script, KVN_EVAL_CHECK, out);
        EXPECT_EQ(script.lastFlag(), KVN_EVAL_CHECK);
        EXPECT_EQ(at(script, KVN_EVAL_CHECK, in), -1.0);
        EXPECT_EQ(script.lastFlag(), KVN_DISCON);
    }
}

// Chamfer pairs by slopes: 0.5 and 1 on side -1, 1 and 0.5 on side +1; a sleeve dog 6 mm wide,
// a gap of 4 mm, an axial clearance of 1 mm.
struct ChamferPairs {
    void evaluate(kvntest::PhaseScript& script, int phase, double xt, double xa,
                  double omega = 0.0) {
        const double theta = xt / kRadius, p3 = xa - clearance, zero = 0.0;
        script.call(phase, [&] {
            if (ownAngle)
                chamf2chamf4(&theta, &omega, &zero, &zero, &zero, &zero, &w1, &w2, &p3, &kStiffness,
                             &kDamping, &kBuildUp, &slopes[0], &slopes[1], &slopes[2], &slopes[3],
                             &contactSlope, &kRadius, &clearance, &mu, &vf, &coneAngle, &coneSpeed,
                             &outXt, &outXa, &state, &axial, &friction, &torque, &angle,
                             &penetration, &force, &coneShare, &ints[0], &ints[1], &ints[2],
                             &ints[3]);
            else
                chamf2chamf3(&theta, &omega, &zero, &zero, &zero, &zero, &w1, &w2, &p3, &kStiffness,
                             &kDamping, &kBuildUp, &slopes[0], &slopes[1], &slopes[2], &slopes[3],
                             &kRadius, &clearance, &mu, &vf, &coneAngle, &coneSpeed, &outXt, &outXa,
                             &state, &axial, &friction, &torque, &angle, &penetration, &force,
                             &coneShare, &ints[0], &ints[1], &ints[2], &ints[3]);
        });
    }

    bool ownAngle = false; // chamf2chamf4
    double w1 = 0.006, w2 = 0.004, clearance = 0.001, slopes[4] = {0.5, 1.0, 1.0, 0.5};
    double contactSlope = 2.0, mu = 0.0, vf = 0.01, coneAngle = 0.1, coneSpeed = 0.0;
    double outXt = 0.0, outXa = 0.0, state = 9.0, axial = 0.0, friction = 0.0, torque = 0.0;
    double angle = 0.0, penetration = 0.0, force = 0.0, coneShare = 0.0;
    int ints[4] = {0, 0, 0, 0};
};

TEST_F(DogClutch, ChamferPairsPushAlongTheSteeperChamfer) {
    // Behind the line xt + xa = 0 on side -1 and xt - xa = 10 mm on side +1, by 1 / sqrt 2 mm.
    const double depth = 0.001 / std::sqrt(2.0);
    struct Case {
        double xt, xa, state;
    } cases[] = {{-0.002, 0.001, -1.0}, {0.012, 0.001, 1.0}};
    kvntest::PhaseScript script;
    for (const auto& c : cases) {
        ChamferPairs dogs;
        dogs.evaluate(script, KVN_EVAL_INITIALISING, c.xt, c.xa);
        EXPECT_EQ(dogs.state, c.state);
        EXPECT_NEAR(dogs.penetration, depth, 1e-15);
        EXPECT_NEAR(dogs.force, kStiffness * depth, 1e-6);
        EXPECT_NEAR(dogs.angle, M_PI / 4.0, 1e-15);
        // Frictionless: the axial force over the tangential force is the chamfer slope.
        EXPECT_NEAR(dogs.axial, dogs.force * std::sin(M_PI / 4.0), 1e-6);
        EXPECT_NEAR(dogs.torque, -c.state * dogs.force * std::cos(M_PI / 4.0) * kRadius, 1e-6);
    }
}

TEST_F(DogClutch, ChamferPairsWithTheirOwnContactAngleLeaveFrictionOutOfTheTorque) {
    kvntest::PhaseScript script;
    ChamferPairs dogs;
    dogs.ownAngle = true;
    dogs.mu = 0.1;
    dogs.evaluate(script, KVN_EVAL_INITIALISING, -0.002, 0.001, 3.0);
    const double phi = std::atan(2.0);
    EXPECT_NEAR(dogs.angle, phi, 1e-15);
    EXPECT_NE(dogs.friction, 0.0);
    EXPECT_NEAR(dogs.axial, std::sin(phi) * dogs.force, 1e-6);
    EXPECT_NEAR(dogs.torque, std::cos(phi) * dogs.force * kRadius, 1e-6);
}

TEST_F(DogClutch, ChamferPairsGiveTheConeItsShareOfTheAxialForce) {
    kvntest::PhaseScript script;
    for (double speed : {-1.0, 0.0, 0.002, 1.0}) {
        ChamferPairs dogs;
        dogs.coneSpeed = speed;
        dogs.evaluate(script, KVN_EVAL_INITIALISING, -0.002, 0.001);
        const double phi = M_PI / 4.0;
        EXPECT_NEAR(dogs.coneShare,
                    std::tanh(2.0 * speed / dogs.vf) * dogs.axial * std::tan(0.1) /
                        std::tan(0.1 + phi),
                    1e-9)
            << speed;
    }
    // A contact angle below a milliradian takes nothing.
    ChamferPairs flat;
    flat.ownAngle = true;
    flat.contactSlope = 5e-4;
    flat.coneSpeed = 1.0;
    flat.evaluate(script, KVN_EVAL_INITIALISING, -0.002, 0.001);
    EXPECT_GT(flat.force, 0.0);
    EXPECT_EQ(flat.coneShare, 0.0);
}

TEST_F(DogClutch, ChamferPairsEngageByTheAxialPositionAndSitBetweenTheirFlanks) {
    kvntest::PhaseScript script;
    for (double xt : {0.003, 0.005, 0.0065}) {
        ChamferPairs dogs;
        dogs.evaluate(script, KVN_EVAL_INITIALISING, xt, -0.001);
        EXPECT_EQ(dogs.state, 0.0);
        EXPECT_EQ(dogs.axial, 0.0);
        EXPECT_NEAR(dogs.torque, kRadius * kStiffness * (dogs.w1 + dogs.w2 - 2.0 * xt), 1e-6) << xt;
    }
    ChamferPairs dogs;
    dogs.evaluate(script, KVN_EVAL_INITIALISING, 0.005, 0.002);
    EXPECT_EQ(dogs.state, 2.0);
    EXPECT_EQ(dogs.torque, 0.0);
    // Moving in past the clearance while held free: reported, not taken.
    dogs.evaluate(script, KVN_EVAL_CHECK, 0.005, -0.0015);
    EXPECT_EQ(script.lastFlag(), KVN_DISCON);
    EXPECT_EQ(dogs.state, 2.0);
}

// Slope profiles: a sleeve dog 10 mm wide, a gap of 2 mm, chamfers 2 mm high with slopes 1,
// 0.5, 1, 1 and straight flanks.
struct Profiled {
    void evaluate(kvntest::PhaseScript& script, int phase, double xt, double xa, double omega = 0.0,
                  double axialSpeed = 0.0) {
        const double a = (width - h2) / slopes[3];
        const double theta = xt / kRadius, p3 = xa - a, zero = 0.0;
        const double u1 = -axialSpeed; // va = -(u1 + u2)
        script.call(phase, [&] {
            if (margin)
                chamf2chamf5(&theta, &omega, &zero, &u1, &zero, &zero, &width, &gap, &p3,
                             &kStiffness, &kDamping, &kBuildUp, &slopes[0], &slopes[1], &slopes[2],
                             &slopes[3], &slopes[4], &kRadius, &mu, &vf, &outXt, &outXa, &h1, &h2,
                             &axial, &force, &friction, &torque, &angle, &penetration, &normalSpeed,
                             &state, &ints[0], &ints[1], &ints[2], &ints[3]);
            else
                chamf2chamf6(&theta, &omega, &zero, &u1, &zero, &zero, &width, &gap, &p3,
                             &kStiffness, &kDamping, &kBuildUp, &slopes[0], &slopes[1], &slopes[2],
                             &slopes[3], &slopes[4], &kRadius, &mu, &vf, &outXt, &outXa, &h1, &h2,
                             &axial, &force, &friction, &torque, &angle, &penetration, &normalSpeed,
                             &state, &ints[0], &ints[1], &ints[2], &ints[3], &penetrated);
        });
    }

    bool margin = false; // chamf2chamf5
    double width = 0.01, gap = 0.002, h1 = 0.002, h2 = 0.002;
    double slopes[5] = {1.0, 0.5, 1.0, 1.0, 0.0};
    double mu = 0.0, vf = 0.01;
    double outXt = 0.0, outXa = 0.0, axial = 0.0, force = 0.0, friction = 0.0, torque = 0.0;
    double angle = 0.0, penetration = 0.0, normalSpeed = 0.0;
    int state = 9, ints[4] = {0, 0, 0, 0}, penetrated = 5;
};

TEST_F(DogClutch, ProfiledDogsApartTransmitNothing) {
    kvntest::PhaseScript script;
    for (bool margin : {false, true}) {
        Profiled dogs;
        dogs.margin = margin;
        dogs.evaluate(script, KVN_EVAL_INITIALISING, 0.003, 0.05);
        EXPECT_EQ(dogs.state, 2) << margin;
        EXPECT_EQ(dogs.force, 0.0);
        EXPECT_EQ(dogs.axial, 0.0);
        EXPECT_EQ(dogs.torque, 0.0);
        EXPECT_NEAR(dogs.outXa, 0.05, 1e-15);
    }
}

TEST_F(DogClutch, ProfiledChamferContactPushesAlongTheChamferNormal) {
    // The sleeve dog's corner at (-5, 4) mm behind the chamfer line xt + xa = 0 of slope 1.
    const double xt = -0.005, xa = 0.004, depth = -(xt + xa) / std::sqrt(2.0);
    kvntest::PhaseScript script;
    for (bool margin : {false, true}) {
        Profiled dogs;
        dogs.margin = margin;
        dogs.evaluate(script, KVN_EVAL_INITIALISING, xt, xa);
        EXPECT_EQ(dogs.state, -1) << margin;
        EXPECT_NEAR(dogs.penetration, depth, 1e-15);
        EXPECT_NEAR(dogs.angle, M_PI / 4.0, 1e-15);
        EXPECT_NEAR(dogs.force, kStiffness * depth, 1e-6);
        // Frictionless: the axial force over the tangential force is the chamfer slope.
        EXPECT_NEAR(dogs.axial, dogs.force * std::sin(M_PI / 4.0), 1e-6);
        EXPECT_NEAR(dogs.torque, dogs.force * std::cos(M_PI / 4.0) * kRadius, 1e-6);
    }
}

TEST_F(DogClutch, ProfiledChamferFrictionOpposesTheSlidingAlongTheChamfer) {
    const double xt = -0.005, xa = 0.004;
    kvntest::PhaseScript script;
    for (bool margin : {false, true})
        for (double omega : {-2.0, -0.1, 0.1, 2.0}) {
            Profiled dogs;
            dogs.margin = margin;
            dogs.mu = 0.1;
            dogs.evaluate(script, KVN_EVAL_INITIALISING, xt, xa, omega);
            // The tangential speed along the chamfer's direction (1, -1) / sqrt 2.
            const double sliding = omega * kRadius / std::sqrt(2.0);
            EXPECT_NEAR(dogs.friction, -std::tanh(2.0 * sliding / dogs.vf) * 0.1 * dogs.force, 1e-6)
                << omega;
            EXPECT_NEAR(dogs.normalSpeed, -omega * kRadius / std::sqrt(2.0), 1e-15);
            EXPECT_NEAR(std::hypot(dogs.axial, dogs.torque / kRadius),
                        std::hypot(dogs.force, dogs.friction), 1e-6)
                << omega;
        }
}

// A chamfer or flank contact of the profiled dogs (W 10 mm, G 2.5 mm, h1 2 mm, h2 1.5 mm), at a
// point where it alone holds. The penetration is the normal distance behind that line, the
// normal speed its rate; the contact angle is the line's; the loads follow the line's normal
// and the sliding along it.
struct ProfiledContact {
    const char* candidate;
    bool margin;
    const double* slopes;
    double xt, xa; // mm
    int line;      // slope index of the contact line
    double depth;  // mm
};

void expectTheContactAlongItsLine(const ProfiledContact& c, int side) {
    SCOPED_TRACE(c.candidate);
    const double omega = 0.1, axialSpeed = -0.003, vt = omega * kRadius, step = 1e-7;
    auto dogsAt = [&](kvntest::PhaseScript& script, int phase, double xt, double xa,
                      Profiled& dogs) {
        dogs.margin = c.margin;
        dogs.gap = 0.0025;
        dogs.h2 = 0.0015;
        std::copy(c.slopes, c.slopes + 5, dogs.slopes);
        dogs.mu = 0.15;
        dogs.evaluate(script, phase, xt, xa, omega, axialSpeed);
    };
    kvntest::PhaseScript script;
    Profiled dogs;
    const double xt = c.xt * 1e-3, xa = c.xa * 1e-3;
    dogsAt(script, KVN_EVAL_INITIALISING, xt, xa, dogs);
    ASSERT_EQ(dogs.state, side);
    EXPECT_NEAR(dogs.penetration, c.depth * 1e-3, 1e-15);
    EXPECT_NEAR(dogs.angle, std::atan(c.slopes[c.line - 1]), 1e-15);
    // The penetration's gradient, with the contact held: a unit normal.
    Profiled along = dogs, across = dogs;
    dogsAt(script, KVN_EVAL_NORMAL, xt + step, xa, along);
    dogsAt(script, KVN_EVAL_NORMAL, xt, xa + step, across);
    const double gt = (along.penetration - dogs.penetration) / step;
    const double ga = (across.penetration - dogs.penetration) / step;
    EXPECT_NEAR(std::hypot(gt, ga), 1.0, 1e-7);
    EXPECT_NEAR(dogs.normalSpeed, gt * vt + ga * axialSpeed, 1e-9);
    const double p = dogs.penetration, vn = dogs.normalSpeed;
    const double F = kStiffness * p + (1.0 - std::exp(-p / kBuildUp)) * kDamping * vn;
    EXPECT_NEAR(dogs.force, F, 1e-9 * F);
    expectLoadsAlongTheLine(dogs.torque / kRadius, dogs.axial, F, gt, ga, vt, axialSpeed, dogs.mu,
                            dogs.vf);
}

const double steep[5] = {1.25, 0.6, 0.8, 1.5, 0.1};  // t1 > t3, t2 < t4
const double shallow[5] = {0.7, 0.6, 1.3, 1.5, 0.1}; // t1 < t3, t2 < t4

// Every side +1 contact: the sleeve's corner behind a chamfer of the gear dog (slopes t1, t3)
// or, with the margin, behind its flank (t5).
TEST_F(DogClutch, ProfiledSidePlusContactsLoadAlongTheirLine) {
    const ProfiledContact cases[] = {
        // chamf2chamf6
        {"e: tip corner behind the t3 chamfer", false, steep, 10.704, 2.687, 3,
         0.09974297592619066},
        {"f: corner behind the t3 chamfer", false, shallow, 13.644, 5.267, 3, 0.09972835678298106},
        {"g: corner behind the outer t1 chamfer", false, steep, 13.284, 4.967, 1,
         0.09906622295800674},
        {"h: corner behind the t1 chamfer", false, shallow, 12.204, 3.917, 1, 0.09918797962817642},
        // chamf2chamf5
        {"1: corner behind the outer t1 chamfer", true, steep, 13.284, 4.967, 1,
         0.09906622295800674},
        {"2: tip corner behind the t3 chamfer", true, steep, 10.704, 2.687, 3, 0.09974297592619066},
        {"3: tip corner deeper behind the t3 chamfer", true, steep, 10.614, 2.567, 3,
         0.10442818878284849},
        {"4: corner behind the t3 chamfer", true, shallow, 13.644, 5.267, 3, 0.09972835678298106},
        {"5: corner behind the t1 chamfer", true, shallow, 12.204, 3.917, 1, 0.09918797962817642},
        {"6: corner deeper behind the t1 chamfer", true, shallow, 10.734, 1.817, 1,
         0.09918797962817551},
        {"7: tip corner behind the flank", true, shallow, 10.704, 1.307, 5, 0.09721877830838913},
    };
    for (const auto& c : cases) expectTheContactAlongItsLine(c, 1);
}

// The side -1 contacts on the t2 chamfer, with the sleeve turned against the gear, so that
// xt = R theta enters the penetration. Its line through the origin, at xt = 1 mm: D7 =
// -(t2 xa + xt) q2 = -(0.6 (-1.8) + 1) / sqrt(1.36) mm. Its line through (B17, A) = (-(W - h2),
// (W - h2) / t4) = (-8.5, 85/6) mm for t4 = 0.6, at xt = -1 mm: D6 = -((xa - A) t2 + (xt - B17)) q2
// = -(1.5 (9.1 - 85/6) + 7.5) / sqrt(3.25) mm.
TEST_F(DogClutch, ProfiledSideMinusContactsOnTheT2ChamferTakeTheTurnedSleeve) {
    const double flatter[5] = {1.25, 1.5, 0.8, 0.6, 0.1}; // t4 <= t2
    const ProfiledContact cases[] = {
        // chamf2chamf6
        {"c: behind the t2 chamfer", false, steep, 1.0, -1.8, 2, 0.08 / std::sqrt(1.36)},
        {"d: behind the t2 chamfer at the gear dog's corner", false, flatter, -1.0, 9.1, 2,
         0.1 / std::sqrt(3.25)},
        // chamf2chamf5
        {"2: behind the t2 chamfer", true, steep, 1.0, -1.8, 2, 0.08 / std::sqrt(1.36)},
        {"4: behind the t2 chamfer at the gear dog's corner", true, flatter, -1.0, 9.1, 2,
         0.1 / std::sqrt(3.25)},
    };
    for (const auto& c : cases) expectTheContactAlongItsLine(c, -1);
}

TEST_F(DogClutch, ProfiledEngagedDogsBearOnTheirFlanksAcrossTheGap) {
    // Deep in: the flanks at xt = W - h1 = 8 mm and W + G - h1 = 10 mm; between them the gap.
    struct Case {
        bool margin;
        double xt, torque;
    } cases[] = {
        {false, 0.0075, kRadius * kStiffness * 0.0005},
        {false, 0.008, 0.0},
        {false, 0.009, 0.0},
        {false, 0.010, 0.0},
        {false, 0.0105, -kRadius * kStiffness * 0.0005},
        // with the margin of ten build-up lengths, within it
        {true, 0.008 - 5e-5, kRadius * kStiffness * 5e-5},
        {true, 0.009, 0.0},
        {true, 0.010 + 5e-5, -kRadius * kStiffness * 5e-5},
    };
    kvntest::PhaseScript script;
    for (const auto& c : cases) {
        Profiled dogs;
        dogs.margin = c.margin;
        dogs.evaluate(script, KVN_EVAL_INITIALISING, c.xt, -0.03);
        EXPECT_EQ(dogs.state, 0) << c.xt;
        EXPECT_NEAR(dogs.torque, c.torque, 1e-6) << c.margin << " " << c.xt;
        EXPECT_EQ(dogs.axial, 0.0);
    }
}

// Without the flank margin, dogs that touch on no chamfer are engaged unless both sleeve
// corners are still out: the side -1 corner at B14 = (W - h1) / t2 + xa not below 0 and the
// side +1 corner at B16 = h2 / t1 + xa not below B19 = A - h2 / t3. One corner in is enough,
// and the first flank, 0.5 mm into the sleeve at xt = 7.5 mm, then takes the torque.
TEST_F(DogClutch, ProfiledDogsWithOneCornerInAreEngaged) {
    const double defaults[5] = {1.0, 0.5, 1.0, 1.0, 0.0};       // A = 8 mm, B19 = 6 mm
    const double gentleChamfers[5] = {0.3, 1.0, 0.3, 2.0, 0.0}; // A = 4 mm, B19 = -2.667 mm
    struct Case {
        const double* slopes;
        double xa; // mm
        int state;
    } cases[] = {
        {defaults, 2.0, 0},        // B14 = 18 mm, B16 = 4 mm: the side +1 corner is in
        {defaults, 5.0, 2},        // B16 = 7 mm: both out
        {gentleChamfers, -8.5, 0}, // B14 = -0.5 mm: the side -1 corner is in, B16 = -1.833 mm out
        {gentleChamfers, -3.0, 2}, // B14 = 5 mm, B16 = 3.667 mm: both out
        {defaults, -30.0, 0},      // both in
    };
    kvntest::PhaseScript script;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xa);
        Profiled dogs;
        std::copy(c.slopes, c.slopes + 5, dogs.slopes);
        dogs.evaluate(script, KVN_EVAL_INITIALISING, 0.0075, c.xa * 1e-3);
        EXPECT_EQ(dogs.state, c.state);
        EXPECT_NEAR(dogs.torque, c.state == 0 ? kRadius * kStiffness * 0.0005 : 0.0, 1e-6);
        EXPECT_EQ(dogs.axial, 0.0);
    }
}

TEST_F(DogClutch, ProfiledStateChangeIsReportedNotTaken) {
    kvntest::PhaseScript script;
    for (bool margin : {false, true}) {
        Profiled dogs;
        dogs.margin = margin;
        dogs.evaluate(script, KVN_EVAL_INITIALISING, 0.003, 0.05);
        dogs.evaluate(script, KVN_EVAL_NORMAL, -0.005, 0.004);
        EXPECT_EQ(script.lastFlag(), KVN_EVAL_NORMAL);
        dogs.evaluate(script, KVN_EVAL_CHECK, -0.005, 0.004);
        EXPECT_EQ(script.lastFlag(), KVN_DISCON) << margin;
        EXPECT_EQ(dogs.state, 2);
        EXPECT_EQ(dogs.torque, 0.0);
        dogs.evaluate(script, KVN_EVAL_CHECK, 0.003, 0.04);
        EXPECT_EQ(script.lastFlag(), KVN_EVAL_CHECK);
    }
}

TEST_F(DogClutch, DogsThatStartInsideEachOtherAreReportedOnce) {
    const std::string messages =
        "\nThe sleeve dogs can not penetrate into the ring/idle gear dogs at the beginning of the "
        "simulation.\n"
        "\nCheck the initial conditions (relative angle and axial clearance between dog tops).\n";
    kvntest::PhaseScript script;
    kvntest::MessageCapture capture;
    Profiled dogs;
    script.setFirstCall(1);
    dogs.evaluate(script, KVN_EVAL_INITIALISING, 0.004, -0.013);
    EXPECT_EQ(dogs.penetrated, 1);
    EXPECT_EQ(capture.err(), messages);
    dogs.evaluate(script, KVN_EVAL_INITIALISING, 0.004, -0.013);
    EXPECT_EQ(dogs.penetrated, 0);
    // A start clear of the other dogs is not reported.
    Profiled clear;
    script.setFirstCall(1);
    clear.evaluate(script, KVN_EVAL_INITIALISING, 0.004, -0.011);
    EXPECT_EQ(clear.penetrated, 0);
    EXPECT_EQ(capture.err(), messages);
}

// Without a build-up length the damping acts in full from the first penetration on, and at
// zero penetration, as for every build-up length, there is none: the force is never a NaN.
TEST_F(DogClutch, WithoutABuildUpLengthTheDampingActsAtOnce) {
    const double none = 0.0;
    struct Case {
        double x, v, force;
    } cases[] = {
        {0.0, 2.0, 0.0}, {0.0, -2.0, 0.0}, {1e-5, 0.5, 100.0 + 500.0}, {1e-3, -0.2, 1e4 - 200.0}};
    kvntest::PhaseScript script;
    for (const auto& c : cases) {
        int contact = 7;
        double x = c.x, v = c.v, f = std::nan("");
        script.call(KVN_EVAL_INITIALISING, [&] {
            dog_contact_force(&x, &v, &kStiffness, &kDamping, &none, &f, &contact);
        });
        EXPECT_NEAR(f, c.force, 1e-9 * (1.0 + std::fabs(c.force))) << c.x << " " << c.v;
        EXPECT_EQ(contact, 0);
    }
}

} // namespace
