// Gear, bearing and film losses: the slipping and rolling losses of a tooth contact averaged
// along the line of action against a fine reference quadrature of the same laws, the
// power-flow factor of an efficiency, the bearing laws and the oil-film drags against their
// formulas.
#include "gearlosses.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"
#include "phasescript.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

constexpr double kPi = 3.141592653589793;

double simpson(const std::function<double(double)>& f, double a, double b, int n) {
    const double h = (b - a) / n;
    double sum = f(a) + f(b);
    for (int i = 1; i < n; ++i) sum += f(a + i * h) * (i % 2 ? 4.0 : 2.0);
    return sum * h / 3.0;
}

double square(const double* x) {
    return *x * *x;
}

double line(const double* x) {
    return 3.0 * *x - 1.0;
}

TEST(IntegrateTrapezoid, ExactForLinesWithTheKnownErrorForAParabola) {
    const double a = 0.0, b = 1.0;
    for (int n : {1, 2, 7}) {
        EXPECT_NEAR(integrate_trapezoid(&a, &b, &n, line), 0.5, 1e-15) << n;
        // The trapezoidal rule overestimates x^2 on [0, 1] by 1 / (6 n^2).
        EXPECT_NEAR(integrate_trapezoid(&a, &b, &n, square), 1.0 / 3.0 + 1.0 / (6.0 * n * n),
                    1e-15);
    }
    const int none = 0;
    EXPECT_EQ(integrate_trapezoid(&a, &b, &none, square), 0.0);
}

// A helical contact: mesh force 2 kN at 150 rad/s, oil of 0.05 Pa s and 2e-8 1/Pa, steel
// gears (E* = 2.3e11 Pa) of pitch radii 30 and 50 mm, face 20 mm.
struct Mesh {
    double F = 2000.0, w = 150.0, eta = 0.05, alpha = 2e-8, ga = 0.004, L = 0.009;
    double beta = 0.2, alphat = 0.36, r1 = 0.03, r2 = 0.05, b = 0.02, E = 2.3e11;
    double Fn = 0.0, load = 0.0, slipping = -1.0, rolling = -1.0;

    void losses(int n) {
        mesh_losses(&F, &w, &eta, &alpha, &ga, &L, &beta, &alphat, &r1, &r2, &b, &E, &n, &Fn, &load,
                    &slipping, &rolling);
    }

    // The laws along the line of action, written out from their published forms: a friction
    // coefficient from the sliding speed, the rolling speed and the load, and the central film
    // thickness of elastohydrodynamic line contact.
    double u() const { return r1 / r2; }
    double sliding(double x) const {
        const double s = std::fabs((1.0 + u()) * x - u() * L);
        const double e = (1.0 - u()) * x + u() * L;
        const double d = eta * s * e * e * w * w * w;
        const double limit = 0.02966 * load;
        double mu = d == 0.0 ? 0.1 : (d <= limit ? 0.0127 * std::log10(limit / d) : 0.0);
        if (mu > 0.1) mu = 0.1;
        return mu * s * Fn * w;
    }
    double rolling_(double x) const {
        const double c = std::cos(beta);
        const double rho1 = std::sin(alphat) * r1 / (c * c), rho2 = std::sin(alphat) * r2 / (c * c);
        const double d = std::fabs(x - ga);
        const double radius = (d + rho1) * (d + rho2) / (2.0 * d + rho1 + rho2);
        const double e = (1.0 - u()) * x + u() * L;
        const double speed = eta * w * e / (2.0 * E * radius);
        const double weight = std::fmax(load / (E * radius), 1.0);
        const double h = 2.65 * std::pow(speed, 0.7) * std::pow(alpha * E, 0.54) *
                         std::pow(weight, -0.13) * radius;
        return h * 9e7 * b / c * e * w;
    }
    // Simpson on the smooth pieces between the pitch point and the approach point.
    double reference(const std::function<double(double)>& f) const {
        const double pitch = u() * L / (1.0 + u());
        const double a = std::fmin(pitch, ga), c = std::fmax(pitch, ga);
        return (simpson(f, 0.0, a, 20000) + simpson(f, a, c, 20000) + simpson(f, c, L, 20000)) / L;
    }
};

TEST(MeshLosses, TrapezoidalAveragesAgreeWithAFineQuadrature) {
    Mesh mesh;
    mesh.losses(1000);
    EXPECT_DOUBLE_EQ(mesh.Fn, 2000.0 / (std::cos(0.2) * std::cos(0.36)));
    EXPECT_DOUBLE_EQ(mesh.load, mesh.Fn * std::cos(0.2) / 0.02);
    const double slipping = mesh.reference([&](double x) { return mesh.sliding(x); });
    const double rolling = mesh.reference([&](double x) { return mesh.rolling_(x); });
    EXPECT_GT(slipping, 0.0);
    EXPECT_GT(rolling, 0.0);
    EXPECT_NEAR(mesh.slipping, slipping, 1e-5 * slipping);
    EXPECT_NEAR(mesh.rolling, rolling, 1e-5 * rolling);
    // One element is the mean of the two ends.
    mesh.losses(1);
    EXPECT_NEAR(mesh.slipping, 0.5 * (mesh.sliding(0.0) + mesh.sliding(mesh.L)),
                1e-12 * mesh.slipping);
    EXPECT_NEAR(mesh.rolling, 0.5 * (mesh.rolling_(0.0) + mesh.rolling_(mesh.L)),
                1e-12 * mesh.rolling);
    mesh.losses(0);
    EXPECT_EQ(mesh.slipping, 0.0);
    EXPECT_EQ(mesh.rolling, 0.0);
    // A line of action of no length loses nothing, also with elements.
    mesh.L = 0.0;
    mesh.losses(10);
    EXPECT_EQ(mesh.slipping, 0.0);
    EXPECT_EQ(mesh.rolling, 0.0);
}

TEST(MeshLosses, EqualGearsDoNotSlideAtMidLine) {
    Mesh mesh;
    mesh.r2 = mesh.r1;
    mesh.losses(4);
    // u = 1: the sliding term |2x - L| vanishes at L/2, where the friction coefficient is 0.1
    // but the loss is 0.
    const double middle = mesh.L / 2.0;
    EXPECT_EQ(sliding_loss_integrand(&middle), 0.0);
    const double quarter = mesh.L / 4.0;
    EXPECT_NEAR(sliding_loss_integrand(&quarter), mesh.sliding(quarter),
                1e-12 * mesh.sliding(quarter));
    EXPECT_NEAR(rolling_loss_integrand(&quarter), mesh.rolling_(quarter),
                1e-12 * mesh.rolling_(quarter));
}

// Under a load per unit width above E* R the load term W = w / (E* R) of the film thickness
// exceeds 1 and its exponent -0.13 thins the film: a soft contact (E* = 2 MPa) against the
// same quadrature of the published form.
TEST(MeshLosses, AHeavilyLoadedFilmThinsWithTheLoadTerm) {
    Mesh mesh;
    mesh.E = 2e6;
    mesh.losses(1000);
    const double c = std::cos(mesh.beta);
    const double rho1 = std::sin(mesh.alphat) * mesh.r1 / (c * c);
    const double rho2 = std::sin(mesh.alphat) * mesh.r2 / (c * c);
    // The equivalent radius is largest where the line of action is farthest from g_a.
    const double d = std::fmax(mesh.ga, mesh.L - mesh.ga);
    const double largest = (d + rho1) * (d + rho2) / (2.0 * d + rho1 + rho2);
    ASSERT_GT(mesh.load / (mesh.E * largest), 2.0);
    const double rolling = mesh.reference([&](double x) { return mesh.rolling_(x); });
    EXPECT_NEAR(mesh.rolling, rolling, 1e-5 * rolling);
}

class GearEfficiency : public kvntest::RuntimeTest {};

struct Efficiency {
    double wth = 1.0, tth = 0.1, constant = 0.98, eta = -1.0, f = -1.0;
    int spline = -1, check = 2, mode = 1, level = 0;
    void at(double w, double t) {
        gear_efficiency(&w, &t, &wth, &tth, &constant, &spline, &check, &mode, &eta, &f, &level);
    }
};

TEST_F(GearEfficiency, TheFactorFollowsThePowerFlow) {
    Efficiency e;
    // Speed and torque well above their thresholds: f is eta or 1/eta to rounding.
    e.at(100.0, 50.0);
    EXPECT_NEAR(e.f, 0.98, 1e-15);
    e.at(-100.0, -50.0);
    EXPECT_NEAR(e.f, 0.98, 1e-15);
    e.at(100.0, -50.0);
    EXPECT_NEAR(e.f, 1.0 / 0.98, 1e-15);
    e.at(-100.0, 50.0);
    EXPECT_NEAR(e.f, 1.0 / 0.98, 1e-15);
    // At standstill half way between.
    e.at(0.0, 50.0);
    EXPECT_NEAR(e.f, 0.5 * (0.98 + 1.0 / 0.98), 1e-15);
    EXPECT_EQ(e.eta, 0.98);
    EXPECT_EQ(e.level, 0);
    e.constant = 1.0;
    e.at(3.0, -2.0);
    EXPECT_EQ(e.f, 1.0);
}

TEST_F(GearEfficiency, AnEfficiencyOutsideItsToleranceIsAWarningAndUsedAsIs) {
    kvntest::MessageCapture capture;
    Efficiency e;
    e.constant = 1.000005;
    e.at(100.0, 50.0);
    EXPECT_EQ(e.level, 0);
    EXPECT_EQ(capture.err(), "");
    e.constant = 1.0001;
    e.at(100.0, 50.0);
    e.at(100.0, 50.0);
    EXPECT_EQ(e.level, 1);
    EXPECT_EQ(e.eta, 1.0001);
    EXPECT_NEAR(e.f, 1.0001, 1e-15);
    EXPECT_EQ(capture.err(),
              "\nGear efficiency must be 0 < nu < 1\nGear efficiency must be 0 < nu < 1");
}

// The tolerance of an efficiency is closed: exactly 1e-5 below 0 or above 1 passes without a
// message, the next double beyond prints it.
TEST_F(GearEfficiency, TheToleranceIncludesItsBounds) {
    struct Case {
        double eta;
        bool warns;
    } cases[] = {{1.0 + 1e-5, false},
                 {std::nextafter(1.0 + 1e-5, 2.0), true},
                 {-1e-5, false},
                 {std::nextafter(-1e-5, -1.0), true}};
    for (const auto& c : cases) {
        kvntest::MessageCapture capture;
        Efficiency e;
        e.constant = c.eta;
        e.at(100.0, 50.0);
        EXPECT_EQ(e.level, c.warns ? 1 : 0) << c.eta;
        EXPECT_EQ(capture.err(), c.warns ? "\nGear efficiency must be 0 < nu < 1" : "") << c.eta;
    }
}

TEST_F(GearEfficiency, AnEfficiencyOfZeroGivesAFiniteFactor) {
    Efficiency e;
    e.constant = 0.0;
    e.at(100.0, -50.0);
    EXPECT_EQ(e.eta, 0.0);
    EXPECT_NEAR(e.f, 1e6, 1e-6);
    e.at(100.0, 50.0);
    EXPECT_NEAR(e.f, 1e-6, 1e-18);
}

TEST_F(GearEfficiency, TablesOfSpeedAndAbsoluteOrSignedTorque) {
    // Efficiency over speed (rad/s) 0..100 and torque -10..10: 0.9 + 0.0005 w + 0.002 T.
    const int nx = 2, ny = 2, hold = 2;
    const double x[] = {0.0, 100.0}, y[] = {-10.0, 10.0};
    const double z[] = {0.88, 0.93, 0.92, 0.97};
    Efficiency e;
    e.spline = lsplinit2_(&nx, &ny, x, y, z, &hold, &hold, &hold, &hold);
    ASSERT_GE(e.spline, 0);
    kvntest::PhaseScript script;
    e.mode = 3;
    script.call(KVN_EVAL_INITIALISING, [&] { e.at(40.0, -5.0); });
    EXPECT_NEAR(e.eta, 0.9 + 0.02 - 0.01, 1e-14);
    e.mode = 2;
    script.call(KVN_EVAL_INITIALISING, [&] { e.at(40.0, -5.0); });
    EXPECT_NEAR(e.eta, 0.9 + 0.02 + 0.01, 1e-14);
    // Opposite signs of speed and torque: towards 1 / eta.
    EXPECT_NEAR(e.f, 1.0 / e.eta, 1e-12);
}

class BearingLosses : public kvntest::RuntimeTest {};

struct Bearing {
    double T = -1, T0 = -1, T1 = -1, T2 = -1, T3 = -1, P = -1, P0 = -1, P1 = -1, P2 = -1, P3 = -1;
    double wth = 1.0, dm = 0.04, f0 = 2.0, eta = 0.02, nu = 2e-5;
    double c[10] = {1.5, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0}; // c15 to c24
    int law = 1, zone = -1;
    void at(double w) {
        bearing_ring_losses(&T, &T0, &T1, &T2, &T3, &P, &P0, &P1, &P2, &P3, &w, &wth, &dm, &f0,
                            &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8], &c[9],
                            &eta, &nu, &law, &zone);
    }
};

TEST_F(BearingLosses, TheRollingBearingLawIsContinuousAcrossItsZones) {
    kvntest::PhaseScript script;
    Bearing b;
    const double toRadPerSecond = 2.0 * kPi / 60.0;
    // nu n = 2000 (nu in mm^2/s) at n = 100 rev/min.
    const double below = 99.999 * toRadPerSecond, above = 100.001 * toRadPerSecond;
    const double s = std::tanh(2.0 * below);
    script.call(KVN_EVAL_INITIALISING, [&] { b.at(below); });
    EXPECT_EQ(b.zone, 1);
    const double capped = 0.0979 * 2.0 * std::pow(2000.0, 2.0 / 3.0) * 0.04 * 0.04 * 0.04;
    EXPECT_NEAR(b.T0, capped * s, 1e-15);
    const double belowT0 = b.T0;
    script.call(KVN_EVAL_INITIALISING, [&] { b.at(above); });
    EXPECT_EQ(b.zone, 0);
    EXPECT_NEAR(b.T0,
                0.0979 * 2.0 * std::pow(2000.02, 2.0 / 3.0) * 0.04 * 0.04 * 0.04 *
                    std::tanh(2.0 * above),
                1e-15);
    EXPECT_NEAR(b.T0, belowT0, 1e-5 * belowT0);
    // The load terms, and the sums.
    const double sa = std::tanh(2.0 * above);
    EXPECT_DOUBLE_EQ(b.T1, 5.0 * 0.04 * 1.5 * 4.0 * sa);
    EXPECT_DOUBLE_EQ(b.T2, 2.0 * 6.0 * 0.04 * sa);
    EXPECT_DOUBLE_EQ(b.T3, 5.0 * 0.04 * 1.5 * sa * 3.0);
    EXPECT_DOUBLE_EQ(b.T, b.T0 + b.T1 + b.T2 + b.T3);
    EXPECT_DOUBLE_EQ(b.P, std::fabs(b.T0 * above) + std::fabs(b.T1 * above) +
                              std::fabs(b.T2 * above) + std::fabs(b.T3 * above));
    // Crossing back below in a check keeps the zone and reports it.
    script.clear();
    script.call(KVN_EVAL_CHECK, [&] { b.at(below); });
    EXPECT_EQ(b.zone, 0);
    ASSERT_EQ(script.raised().size(), 1u);
    EXPECT_EQ(script.raised()[0].flag, KVN_DISCON);
}

// The rolling bearing's zones meet at nu n = 2000 (mm^2/s times rev/min): there the
// speed-dependent zone 0 holds, a step below the capped zone 1. Held in zone 0 exactly on the
// boundary, a check reports nothing; held in zone 1 there, it reports the crossing.
TEST_F(BearingLosses, TheZonesMeetAtTwoThousandWhichIsTheUpperZone) {
    Bearing b;
    auto x = [&](double w) { return std::fabs(w / 2.0 / kPi * 60.0) * b.nu * 1e6; };
    // The speed at which nu n is 2000 exactly, found by bisection.
    double lo = 1.0, hi = 20.0;
    while (std::nextafter(lo, hi) < hi) {
        const double middle = lo + (hi - lo) / 2.0;
        (x(middle) < 2000.0 ? lo : hi) = middle;
    }
    ASSERT_EQ(x(hi), 2000.0);
    kvntest::PhaseScript script;
    script.call(KVN_EVAL_INITIALISING, [&] { b.at(hi); });
    EXPECT_EQ(b.zone, 0);
    script.call(KVN_EVAL_CHECK, [&] { b.at(hi); });
    EXPECT_EQ(script.lastFlag(), KVN_EVAL_CHECK);
    script.call(KVN_EVAL_INITIALISING, [&] { b.at(lo); });
    EXPECT_EQ(b.zone, 1);
    script.call(KVN_EVAL_CHECK, [&] { b.at(hi); });
    EXPECT_EQ(script.lastFlag(), KVN_DISCON);
    EXPECT_EQ(b.zone, 1);
}

TEST_F(BearingLosses, TheOtherLaws) {
    kvntest::PhaseScript script;
    const double w = -30.0, n = w * 60.0 / (2.0 * kPi), s = std::tanh(2.0 * w);
    Bearing b;
    b.law = 2;
    script.call(KVN_EVAL_INITIALISING, [&] { b.at(w); });
    const double expected2 = 1.02e-9 * 8.0 * std::pow(std::fabs(n) * 0.02 * 1000.0, 0.65) *
                                 std::pow(9.0, 1.0 / 3.0) * -1.0 +
                             0.01 * 9.0 * 9.0 * s;
    EXPECT_NEAR(b.T, expected2, 1e-15);
    EXPECT_DOUBLE_EQ(b.P, std::fabs(w * b.T));
    EXPECT_EQ(b.T0, 0.0);
    EXPECT_EQ(b.P3, 0.0);
    for (int law : {3, 4}) {
        b.law = law;
        script.call(KVN_EVAL_INITIALISING, [&] { b.at(w); });
        const double t0 =
            0.0020016999 * std::pow(std::fabs(n), 0.6) * std::pow(20.0, 0.3) * 0.04 * s;
        const double t1 = law == 3 ? 0.12 * std::pow(7.0, 0.4) * 0.04 * s : 0.016 * 6.0 * 10.0 * s;
        EXPECT_NEAR(b.T0, t0, 1e-15) << law;
        EXPECT_NEAR(b.T1, t1, 1e-14) << law;
        EXPECT_EQ(b.T2, 0.0);
        EXPECT_DOUBLE_EQ(b.T, b.T0 + b.T1);
        EXPECT_DOUBLE_EQ(b.P, std::fabs(w * b.T));
    }
    Bearing untouched;
    untouched.law = 5;
    untouched.at(w);
    EXPECT_EQ(untouched.T, -1.0);
    EXPECT_EQ(untouched.P0, -1.0);
}

// Couette flow in a thin film: the shear stress eta omega r / s integrated over the face or
// the cylinder.
TEST(FilmDrag, AnnularAndCylindricalFilms) {
    const double w = 200.0, eta = 0.03, s = 1e-4, k = 0.8;
    double r1 = 0.02, r2 = 0.035, T = 0.0;
    annular_film_drag(&w, &T, &eta, &r1, &r2, &s, &k);
    EXPECT_NEAR(T, kPi * eta * w * k * (std::pow(r2, 4) - std::pow(r1, 4)) / s, 1e-15);
    annular_film_drag(&w, &T, &eta, &r1, &r1, &s, &k);
    EXPECT_EQ(T, 0.0);
    // Petroff's law for a journal: T = 2 pi eta omega R^3 L / s, times the wetted share.
    const double phi = 0.75, R = 0.02, L = 0.03;
    cylindrical_film_drag(&T, &eta, &w, &phi, &s, &R, &L);
    EXPECT_NEAR(T, 2.0 * kPi * eta * w * R * R * R * L * phi / s, 1e-15);
}

} // namespace
