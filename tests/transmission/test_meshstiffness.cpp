// Mesh stiffness along the mesh cycle and the one-sided end stop with its Hertz contact.
#include "endst1hertz.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "meshstiffness.h"
#include "phasescript.h"

#include <cmath>

namespace {

const double k1 = 1e8, k2 = 2e8, eps = 1.6, phi = 1.0;

double profile(double x) {
    return mesh_stiffness_profile(&x, &k1, &k2, &eps);
}

double stiffness(double p, int& zone, double factor = phi) {
    return mesh_stiffness(&p, &k1, &k2, &eps, &factor, &zone);
}

class MeshStiffness : public kvntest::RuntimeTest {};

TEST_F(MeshStiffness, TheProfileIsK2AtTheEndsAndK1AtTheMiddle) {
    EXPECT_EQ(profile(0.0), k2);
    EXPECT_EQ(profile(eps), k2);
    EXPECT_EQ(profile(eps / 2.0), k1);
    EXPECT_DOUBLE_EQ(profile(0.4), (k2 - k1) * 0.25 + k1);
}

TEST_F(MeshStiffness, OneOrTwoPairsAlongTheCycle) {
    kvntest::PhaseScript script;
    int zone = -1;
    // Two pairs while the fraction of the cycle is below eps - 1 = 0.6.
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_INITIALISING, [&] { return stiffness(0.3, zone); }),
                     profile(0.3) + profile(1.3));
    EXPECT_EQ(zone, 1);
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_INITIALISING, [&] { return stiffness(12.7, zone); }),
                     profile(std::fmod(12.7, 1.0)));
    EXPECT_EQ(zone, 0);
    // On the boundary f = eps - 1 itself one pair carries the mesh.
    const double boundary = eps - 1.0;
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_INITIALISING, [&] { return stiffness(boundary, zone); }),
                     profile(boundary));
    EXPECT_EQ(zone, 0);
    // A negative position keeps its sign: f = -0.3, below 0.6.
    script.call(KVN_EVAL_INITIALISING, [&] { return stiffness(-0.3, zone); });
    EXPECT_EQ(zone, 1);
    // The two-pair factor scales the sum.
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_INITIALISING, [&] { return stiffness(0.3, zone, 0.8); }),
                     0.8 * (profile(0.3) + profile(1.3)));
}

TEST_F(MeshStiffness, TheChangeOfPairsIsHeldAndReported) {
    kvntest::PhaseScript script;
    int zone = -1;
    script.call(KVN_EVAL_INITIALISING, [&] { return stiffness(0.5, zone); });
    ASSERT_EQ(zone, 1);
    // Past 0.6 in a check: still two pairs, the crossing reported.
    const double held = script.call(KVN_EVAL_CHECK, [&] { return stiffness(0.65, zone); });
    EXPECT_DOUBLE_EQ(held, profile(0.65) + profile(1.65));
    EXPECT_EQ(zone, 1);
    ASSERT_EQ(script.raised().size(), 1u);
    EXPECT_EQ(script.raised()[0].flag, KVN_DISCON);
    // In a normal evaluation nothing is raised; at the restart the zone changes.
    script.clear();
    script.call(KVN_EVAL_NORMAL, [&] { return stiffness(0.65, zone); });
    EXPECT_TRUE(script.raised().empty());
    EXPECT_DOUBLE_EQ(script.call(KVN_EVAL_INITIALISING, [&] { return stiffness(0.65, zone); }),
                     profile(0.65));
    EXPECT_EQ(zone, 0);
    // On the boundary f = eps - 1 a held single pair stays, held two pairs are reported to end.
    const double boundary = eps - 1.0;
    script.clear();
    script.call(KVN_EVAL_CHECK, [&] { return stiffness(boundary, zone); });
    EXPECT_TRUE(script.raised().empty());
    script.call(KVN_EVAL_INITIALISING, [&] { return stiffness(0.5, zone); });
    script.call(KVN_EVAL_CHECK, [&] { return stiffness(boundary, zone); });
    ASSERT_EQ(script.raised().size(), 1u);
    EXPECT_EQ(zone, 1);
}

// The closed-form mean against the mean of the stiffness over one cycle by Simpson's rule on
// each of its two smooth pieces.
TEST_F(MeshStiffness, TheMeanIsTheAverageOverOneCycle) {
    kvntest::PhaseScript script;
    for (double ratio : {1.2, 1.6, 1.9}) {
        for (double factor : {1.0, 0.7}) {
            auto simpson = [&](double a, double b) {
                const int n = 200;
                const double h = (b - a) / n;
                double sum = 0.0;
                for (int i = 0; i <= n; ++i) {
                    const double p = a + i * h;
                    int zone = 0;
                    const double k = script.call(KVN_EVAL_INITIALISING, [&] {
                        return mesh_stiffness(&p, &k1, &k2, &ratio, &factor, &zone);
                    });
                    sum += k * (i == 0 || i == n ? 1.0 : (i % 2 ? 4.0 : 2.0));
                }
                return sum * h / 3.0;
            };
            const double split = ratio - 1.0;
            const double mean = simpson(0.0, split - 1e-12) + simpson(split, 1.0 - 1e-12);
            EXPECT_NEAR(mesh_stiffness_mean(&k1, &k2, &ratio, &factor), mean, 1e-6 * k1)
                << ratio << " " << factor;
        }
    }
}

struct Stop {
    double k = 1e7, c = 2000.0, x0 = 1e-5, E = 2.1e11, nu = 0.3, R = 0.01;
    int hertz = 0, state = 5;
    double F = -1.0, kH = -1.0;
    void at(double x, double v) {
        endst1hertz(&x, &v, &k, &c, &x0, &E, &nu, &R, &hertz, &F, &kH, &state);
    }
};

TEST_F(MeshStiffness, TheEndStopPushesOnlyInContact) {
    kvntest::PhaseScript script;
    Stop stop;
    script.call(KVN_EVAL_INITIALISING, [&] { stop.at(-0.001, 1.0); });
    EXPECT_EQ(stop.state, -1);
    EXPECT_EQ(stop.F, 0.0);
    EXPECT_EQ(stop.kH, 0.0);
    // Entering contact in a check: no force yet, the crossing reported.
    script.call(KVN_EVAL_CHECK, [&] { stop.at(0.0002, 1.0); });
    EXPECT_EQ(stop.F, 0.0);
    ASSERT_EQ(script.raised().size(), 1u);
    script.call(KVN_EVAL_INITIALISING, [&] { stop.at(0.0002, 1.0); });
    EXPECT_EQ(stop.state, 0);
    // A linear spring and damping built up to 1 - exp(-20) of c v.
    EXPECT_DOUBLE_EQ(stop.F, 1e7 * 0.0002 + (1.0 - std::exp(-20.0)) * 2000.0);
    // No damping force at the contact point, 63 % of c v at x0.
    script.call(KVN_EVAL_INITIALISING, [&] { stop.at(0.0, 1.0); });
    EXPECT_EQ(stop.F, 0.0);
    stop.k = 0.0;
    script.call(KVN_EVAL_INITIALISING, [&] { stop.at(stop.x0, 1.0); });
    EXPECT_NEAR(stop.F / 2000.0, 0.632120558828558, 1e-15);
}

// A penetration of exactly 0 is contact: a deciding evaluation takes the state 0, a contact
// held there is not reported to end, and a stop held apart is reported to close. Touching, the
// stop pushes with nothing, spring, Hertz or damping.
TEST_F(MeshStiffness, TheEndStopTouchingIsInContact) {
    for (int hertz : {0, 1}) {
        SCOPED_TRACE(hertz);
        kvntest::PhaseScript script;
        Stop stop;
        stop.hertz = hertz;
        script.call(KVN_EVAL_INITIALISING, [&] { stop.at(0.0, 1.0); });
        EXPECT_EQ(stop.state, 0);
        EXPECT_EQ(stop.F, 0.0);
        EXPECT_EQ(stop.kH, 0.0);
        script.call(KVN_EVAL_CHECK, [&] { stop.at(0.0, 1.0); });
        EXPECT_TRUE(script.raised().empty());
        script.call(KVN_EVAL_INITIALISING, [&] { stop.at(-1e-6, 1.0); });
        ASSERT_EQ(stop.state, -1);
        script.call(KVN_EVAL_CHECK, [&] { stop.at(0.0, 1.0); });
        EXPECT_EQ(stop.state, -1);
        ASSERT_EQ(script.raised().size(), 1u);
        EXPECT_EQ(script.raised()[0].flag, KVN_DISCON);
    }
}

TEST_F(MeshStiffness, TheHertzContactFollowsItsForceLaw) {
    kvntest::PhaseScript script;
    Stop stop;
    stop.hertz = 1;
    stop.c = 0.0;
    // Two spheres of radius R: k_H = 4/3 E' sqrt(R/2) sqrt(x), E' = E / (2 (1 - nu^2)); with a
    // stiff spring in series the force tends to k_H x = 4/3 E' sqrt(R/2) x^1.5.
    stop.k = 1e30;
    const double reduced = stop.E / (2.0 * (1.0 - stop.nu * stop.nu));
    for (double x : {1e-6, 4e-6, 1.6e-5}) {
        script.call(KVN_EVAL_INITIALISING, [&] { stop.at(x, 0.0); });
        const double hertz = 4.0 / 3.0 * reduced * std::sqrt(stop.R / 2.0) * std::pow(x, 1.5);
        EXPECT_NEAR(stop.F, hertz, 1e-12 * hertz) << x;
        EXPECT_NEAR(stop.kH * x, hertz, 1e-12 * hertz);
    }
    // In series with a spring of the same stiffness the force halves.
    script.call(KVN_EVAL_INITIALISING, [&] { stop.at(4e-6, 0.0); });
    stop.k = stop.kH;
    script.call(KVN_EVAL_INITIALISING, [&] { stop.at(4e-6, 0.0); });
    EXPECT_DOUBLE_EQ(stop.F, stop.kH * 4e-6 / 2.0);
    // Kept in contact past the boundary (phase not 0) the spring force stays positive and the
    // crossing is reported.
    script.call(KVN_EVAL_CHECK, [&] { stop.at(-0.001, 0.0); });
    EXPECT_EQ(stop.state, 0);
    EXPECT_GT(stop.F, 0.0);
    ASSERT_EQ(script.raised().size(), 1u);
    EXPECT_EQ(script.raised()[0].flag, KVN_DISCON);
    // Neither spring stiff: no force, not 0/0.
    stop.k = 0.0;
    script.call(KVN_EVAL_INITIALISING, [&] { stop.at(0.0, 0.0); });
    EXPECT_EQ(stop.F, 0.0);
}

} // namespace
