/*
 * Computes friction losses of gears, bearings and oil films. For a tooth contact, mesh_losses
 * stores the operating point in a shared record and passes two integrands to the trapezoidal rule;
 * these take only a position, so they read everything else from that record. The other laws work
 * on their arguments alone, except that one bearing law also reports a zone change to the solver.
 */
#include "gearlosses.h"

#include "kvnutils.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;

// The contact that the integrands read, prepared by mesh_losses before it integrates.
struct Contact {
    double normalForce, load, ratio, ratioLength, viscosity, speed, approach, modulus;
    double curvature1, curvature2, pressureTerm, rollingFactor;
};

Contact contact;

} // namespace

extern "C" {

double sliding_loss_integrand(const double* x) {
    const Contact& c = contact;
    // Sliding vanishes at x = ratio L / (1 + ratio), for example at 4 mm with ratio 0.5 and L = 12
    // mm, and changes direction there.
    const double sliding = std::fabs((1.0 + c.ratio) * *x - c.ratioLength);
    const double rolling = (1.0 - c.ratio) * *x + c.ratioLength;
    const double d = c.viscosity * sliding * rolling * rolling * c.speed * c.speed * c.speed;
    const double limit = 0.02966 * c.load;
    // Where sliding or speed is zero the quotient below would divide by zero; the coefficient
    // keeps this value, and the loss is zero anyway.
    double mu = 0.1;
    if (d != 0.0 && !std::isnan(d)) {
        // A quotient of 1000 gives 0.0127 x 3 = 0.0381. Past the limit the logarithm would turn
        // negative, so the friction is set to zero instead.
        mu = d <= limit ? 0.0127 * std::log10(limit / d) : 0.0;
        mu = std::min(mu, 0.1);
    }
    return mu * sliding * c.normalForce * c.speed;
}

double rolling_loss_integrand(const double* x) {
    const Contact& c = contact;
    // The effective radius is smallest at the approach length, where only the two curvatures
    // count: 0.0171 and 0.0342 m give 0.0114 m.
    const double d = std::fabs(*x - c.approach);
    const double a = d + c.curvature1, b = d + c.curvature2;
    const double radius = a * b / (a + b);
    // Along the line this runs from ratio L to L, so it stays positive, as the power 0.7 below
    // needs.
    const double rolling = (1.0 - c.ratio) * *x + c.ratioLength;
    const double speedTerm = c.viscosity * c.speed * rolling / (2.0 * c.modulus * radius);
    const double loadTerm = std::max(c.load / (c.modulus * radius), 1.0);
    // The classical elastohydrodynamic central film thickness of a line contact.
    const double film =
        2.65 * std::pow(speedTerm, 0.7) * c.pressureTerm * std::pow(loadTerm, -0.13) * radius;
    return film * c.rollingFactor * rolling * c.speed;
}

double integrate_trapezoid(const double* a, const double* b, const int* n,
                           double (*f)(const double*)) {
    double sum = 0.0;
    if (*n <= 0) return sum;
    const double step = (*b - *a) / *n;
    // Each right value becomes the next left one, so n elements cost n + 1 evaluations. For x
    // squared from 0 to 2 with n = 2 the sum is 0.5 + 2.5 = 3.
    double left = *a, fLeft = f(&left);
    for (int i = 1; i <= *n; ++i) {
        const double right = left + step;
        const double fRight = f(&right);
        sum += (fLeft + fRight) * step / 2.0;
        left = right;
        fLeft = fRight;
    }
    return sum;
}

void mesh_losses(const double* F, const double* w, const double* eta, const double* alpha,
                 const double* ga, const double* L, const double* beta, const double* alphat,
                 const double* r1, const double* r2, const double* b, const double* E, const int* n,
                 double* normalForce, double* load, double* slipping, double* rolling) {
    // Without helix and at 20 degrees, 1000 N of mesh force give a normal force of 1064 N, and a
    // width of 0.02 m a load of 53.2 kN/m. Both are set before the early return, so they hold even
    // when no losses are computed.
    const double cosBeta = std::cos(*beta);
    *normalForce = std::fabs(*F) / (cosBeta * std::cos(*alphat));
    *load = *normalForce * cosBeta / *b;
    Contact& c = contact;
    c.normalForce = *normalForce;
    c.load = *load;
    c.ratio = *r1 / *r2;
    c.ratioLength = c.ratio * *L;
    c.viscosity = *eta;
    c.speed = *w;
    c.approach = *ga;
    c.modulus = *E;
    c.curvature1 = std::sin(*alphat) * *r1 / (cosBeta * cosBeta);
    c.curvature2 = std::sin(*alphat) * *r2 / (cosBeta * cosBeta);
    c.pressureTerm = std::pow(*alpha * *E, 0.54);
    c.rollingFactor = 9e7 * *b / cosBeta;
    *slipping = 0.0;
    *rolling = 0.0;
    // An average over a line of action of no length is no loss.
    if (!(*L > 0.0) || *n <= 0) return;
    const double start = 0.0;
    *slipping = std::fabs(integrate_trapezoid(&start, L, n, sliding_loss_integrand) / *L);
    *rolling = std::fabs(integrate_trapezoid(&start, L, n, rolling_loss_integrand) / *L);
}

void gear_efficiency(const double* w, const double* T, const double* wth, const double* Tth,
                     const double* constant, const int* spline, const int* check, const int* mode,
                     double* eta, double* f, int* level) {
    if (*mode == 3) {
        *eta = getlspl2_(spline, w, T, check);
    } else if (*mode == 2) {
        const double magnitude = std::fabs(*T);
        *eta = getlspl2_(spline, w, &magnitude, check);
    } else {
        *eta = *constant;
    }
    // Outside the tolerance the efficiency is reported but still used, and a level already above 1
    // is kept.
    if (*eta < -1e-5 || *eta > 1.0 + 1e-5) {
        msgprint(stderr, "\nGear efficiency must be 0 < nu < 1");
        if (*level < 1) *level = 1;
    }
    // An efficiency of 0 would make the loss infinite.
    const double e = std::max(*eta, 1e-6);
    // The tanh factors act as smooth signs, so f has no jump at zero speed or torque. With both
    // far positive only 4 e / 4 = e is left; at rest with e = 0.9 it is (1.111 + 0.9) / 2 = 1.006.
    const double tw = std::tanh(2.0 * *w / *wth);
    const double tt = std::tanh(2.0 * *T / *Tth);
    *f = 0.25 * ((1.0 + tw) * (1.0 - tt) / e + (1.0 - tw) * (1.0 + tt) / e +
                 (1.0 - tw) * (1.0 - tt) * e + (1.0 + tw) * (1.0 + tt) * e);
}

void bearing_ring_losses(double* T, double* T0, double* T1, double* T2, double* T3, double* P,
                         double* P0, double* P1, double* P2, double* P3, const double* w,
                         const double* wth, const double* dm, const double* f0, const double* c15,
                         const double* c16, const double* c17, const double* c18, const double* c19,
                         const double* c20, const double* c21, const double* c22, const double* c23,
                         const double* c24, const double* eta, const double* nu, const int* law,
                         int* zone) {
    const double s = std::tanh(2.0 * *w / *wth);
    const double n = *w / 2.0 / kPi * 60.0;
    const double d = *dm;
    switch (*law) {
    case 1: {
        const double x = std::fabs(n) * *nu * 1e6;
        if (GetDisconPhase() == KVN_EVAL_INITIALISING) *zone = x < 2000.0 ? 1 : 0;
        int crossed;
        // Both forms agree at x = 2000, so a zone change alters the slope of the torque but causes
        // no jump.
        if (*zone == 0) {
            *T0 = 0.0979 * *f0 * std::pow(x, 2.0 / 3.0) * s * d * d * d;
            crossed = x < 2000.0;
        } else {
            *T0 = 0.0979 * *f0 * std::pow(2000.0, 2.0 / 3.0) * s * d * d * d;
            crossed = x >= 2000.0;
        }
        RaiseDiscon(&crossed);
        *T1 = *c19 * d * *c15 * *c18 * s;
        *T2 = *c16 * *c20 * d * s;
        *T3 = *c19 * d * *c15 * s * *c17;
        *P0 = std::fabs(*T0 * *w);
        *P1 = std::fabs(*T1 * *w);
        *P2 = std::fabs(*T2 * *w);
        *P3 = std::fabs(*T3 * *w);
        *P = *P0 + *P1 + *P2 + *P3;
        *T = *T0 + *T1 + *T2 + *T3;
        break;
    }
    case 2: {
        // The hard sign causes no jump because its term vanishes at n = 0; the load term does not
        // vanish there and uses the smooth s.
        const double sign = n < 0.0 ? -1.0 : 1.0;
        // A negative sum would make the cube root by pow not a number.
        const double load = *c20 + *c17;
        *T = 1.02e-9 * *c22 * std::pow(std::fabs(n) * *eta * 1000.0, 0.65) *
                 std::pow(load, 1.0 / 3.0) * sign +
             0.01 * *c23 * load * s;
        *P = std::fabs(*w * *T);
        *T0 = *T1 = *T2 = *T3 = 0.0;
        *P0 = *P1 = *P2 = *P3 = 0.0;
        break;
    }
    case 3:
    // Laws 3 and 4 share T0 and differ only in T1.
    case 4: {
        *T0 = 0.0020016999 * std::pow(std::fabs(n), 0.6) * std::pow(*nu * 1e6, 0.3) * d * s;
        *T1 = *law == 3 ? 0.12 * std::pow(*c21, 0.4) * d * s : 0.016 * *c20 * *c24 * s;
        *T2 = *T3 = 0.0;
        *P0 = std::fabs(*T0 * *w);
        *P1 = std::fabs(*T1 * *w);
        *P2 = *P3 = 0.0;
        *T = *T0 + *T1 + *T2 + *T3;
        *P = std::fabs(*w * *T);
        break;
    }
    // Any other law leaves the outputs as the caller had them.
    default:
        break;
    }
}

void annular_film_drag(const double* w, double* T, const double* eta, const double* R1,
                       const double* R2, const double* s, const double* k) {
    // Shear stress, lever arm and ring area each grow with the radius, hence the fourth powers: an
    // inner radius half the outer one takes away only 1/16.
    const double outer = *R2 * *R2 * *R2 * *R2, inner = *R1 * *R1 * *R1 * *R1;
    *T = kPi * *eta * *w * *k * (outer - inner) / *s;
}

// Shear stress, lever arm and wetted area 2 pi R L phi each bring one factor R, hence the cube.
void cylindrical_film_drag(double* T, const double* eta, const double* w, const double* phi,
                           const double* s, const double* R, const double* L) {
    *T = 2.0 * kPi * *eta * *w * *R * *R * *R * *L * *phi / *s;
}

} // extern "C"
