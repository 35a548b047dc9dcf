#include "emdsmpetcc01.h"

#include "submodel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kHalfPi = 1.5707963267948966;

// The quantities of the calculation in progress, which the residuals read. One set serves
// one instance at a time: each calculation sets it afresh.
struct Working {
    int instance;
    int p;
    double omega, we;
    double Ld, Lq, dL;
    double Tc;
    double Umax, Imax;
    double Rs, Phi;
    double Iqv, Idv;
    double sign;
    double kT, d0, Isc;
};

Working w;

double psi() {
    return std::sqrt(1.5) * w.Phi;
}

// The q current that gives the commanded torque at d current x.
double iqForTorque(double x) {
    return (w.Tc / w.p) / (psi() + w.dL * x);
}

double torqueOf(double id, double iq) {
    return (psi() + w.dL * id) * (w.p * iq);
}

bool sameSign(double fa, double fb) {
    return (fa < 0 && fb < 0) || (fa > 0 && fb > 0);
}

bool sameSignOn(NlsolvFunction f, double a, double b) {
    return sameSign(f(&a), f(&b));
}

double magnitude(double id, double iq) {
    return std::sqrt(id * id + iq * iq);
}

// A root of f on [a, b] from the start x; false when the search fails.
bool searched(double a, double b, double& x, NlsolvFunction f) {
    const int iterations = 1500;
    int status = 0;
    nlsolv(&a, &x, &b, f, &iterations, &status);
    return status != 0;
}

// The same, where a search that fails ends the run.
double solve(double a, double b, double x, NlsolvFunction f, const char* search) {
    if (!searched(a, b, x, f))
        kvn::submodelFatal("\nError in nlsolv at %s.\nEMDSMPETCC01 instance %d\n", search,
                           w.instance);
    return x;
}

// The brackets of the search for the lowest voltage along the constant-torque curve.
void lowestVoltageBrackets(double& a, double& b) {
    if (w.Lq < w.Ld) {
        a = w.Imax;
        b = -w.Isc;
    } else {
        a = -w.Imax - w.Isc;
        b = 0.0;
    }
}

// The angle of the current vector of maximum torque on the current circle.
double maximumTorqueAngle() {
    const double x = w.dL * w.Imax / w.Phi;
    return std::asin((x / (-2.0 * x)) /
                     ((-std::sqrt(1.5) - std::sqrt(8.0 * x * x + 1.0)) / (-4.0 * x)));
}

void setWorking(int instance, double omega, const double* rp, const int* ip, double urms,
                double torqueCommand) {
    w.instance = instance;
    w.omega = omega;
    w.p = ip[1];
    if (ip[0] == 2) {
        w.Ld = rp[3];
        w.Lq = rp[4];
    } else {
        w.Ld = rp[2];
        w.Lq = rp[2];
    }
    w.dL = w.Ld - w.Lq;
    w.Tc = -torqueCommand;
    w.we = w.p * omega;
    w.Umax = std::sqrt(3.0) * urms;
    w.Imax = std::sqrt(3.0) * rp[0];
    w.Rs = rp[1];
    w.Phi = rp[5];
    if (w.we == 0.0) {
        w.Iqv = w.Imax;
        w.Idv = w.Imax;
    } else {
        w.Iqv = w.Umax / (w.Lq * w.we);
        w.Idv = w.Umax / (w.Ld * w.we);
        if (w.we < 0.0) {
            w.Iqv = -w.Iqv;
            w.Idv = -w.Idv;
        }
    }
    w.sign = w.Lq < w.Ld ? 1.0 : -1.0;
    w.kT = w.Tc / (w.dL * w.p);
    w.d0 = psi() / w.dL;
    w.Isc = psi() / w.Ld;
}

// The d and q voltages at d current x on the constant-torque curve.
void voltagesAt(double x, double& ud, double& uq) {
    const double iq = iqForTorque(x);
    ud = w.Rs * x - w.Lq * w.we * iq;
    uq = (w.Rs * iq + w.Ld * w.we * x) + std::sqrt(1.5) * w.we * w.Phi;
}

void warnOnce(int* warned, const int* flag, const char* what) {
    if (*warned != 0) return;
    const int raise = 1;
    RaiseDiscon(&raise);
    if (*flag != 0) return;
    msgprint(stderr, "\nWarning in EMDSMPETCC01 instance %d for the first time at %f:\n",
             w.instance, GetEvalTime());
    msgprint(stderr, "%s", what);
    msgprint(stderr,
             "So as not to slow down the simulation, this warning will be issued only once.\n");
    *warned = 1;
}

} // namespace

extern "C" double emdsmpetcc01_residual_limits(double* x) {
    const double t = psi() / w.dL + *x;
    return t * t * t * *x - w.kT * w.kT;
}

extern "C" double emdsmpetcc01_residual_2(double* x) {
    double ud, uq;
    voltagesAt(*x, ud, uq);
    return ud * ud + uq * uq - w.Umax * w.Umax;
}

extern "C" double emdsmpetcc01_residual_2_5d(double* x) {
    double ud, uq;
    voltagesAt(*x, ud, uq);
    const double g = -iqForTorque(*x) * w.dL / (psi() + w.dL * *x);
    return ud * (w.Rs - w.Lq * w.we * g) + uq * (w.Rs * g + w.Ld * w.we);
}

extern "C" double emdsmpetcc01_residual_3(double* x) {
    const double left = w.Imax * w.Imax - *x * *x;
    if (left < 0.0) {
        msgprint(stderr, "\nError in function 3 call");
        msgprint(stderr, "\nEMDSMPETCC01 instance %d\n", w.instance);
        msgprint(stderr, "\nTerminating theprogram.\n");
        terminaterun(1);
    }
    const double r = std::sqrt(left);
    const double ud = w.sign * w.Rs * r - w.Lq * w.we * *x;
    const double uq = psi() * w.we + w.sign * w.Ld * w.we * r + w.Rs * *x;
    return ud * ud + uq * uq - w.Umax * w.Umax;
}

extern "C" double emdsmpetcc01_residual_5(double* x) {
    const double A = w.Rs * w.Rs + w.Lq * w.Lq * w.we * w.we;
    const double B = 2.0 * w.Rs * w.we * (psi() + w.dL * *x);
    const double C = (psi() + w.Ld * *x) * (psi() + w.Ld * *x) * w.we * w.we +
                     w.Rs * w.Rs * *x * *x - w.Umax * w.Umax;
    const double h = (psi() + w.Ld * *x) * w.we * w.we * w.Ld + w.Rs * w.Rs * *x;
    const double D = B * B - 4.0 * A * C;
    // Off the voltage ellipse the residual points back towards it.
    if (!(D >= 0.0)) return 2.0 * h >= 0.0 ? -99999000.0 : 99999000.0;
    const double q = (std::sqrt(D) - B) / 2.0 / A;
    const double dB = 2.0 * w.Rs * w.we * w.dL;
    const double dq = ((B * dB - 2.0 * A * 2.0 * h) / std::sqrt(D) - dB) / 2.0 / A;
    return q * w.p * w.dL + (psi() + w.dL * *x) * w.p * dq;
}

namespace {

// Next to the point where the constant-torque curve touches the voltage limit, the d current
// that reaches the limit moves with the square root of the voltage left at that point, a
// slope against the available voltage without bound, which no Newton iteration on that
// voltage survives. Within a band below the limit the voltage left is replaced by a smooth
// function of it with a finite slope at the border: the reference stays on the constant-
// torque curve and inside both limits, and is the limit point itself at the band's edge and
// at the border. Where the point of least current reaches the limit first, at the base speed,
// the band ends there, at state 1's reference.
constexpr double kCornerBand = 0.03; // of the voltage limit

// The lowest voltage along the constant-torque curve: in closed form for a smooth rotor,
// whose curve is a line of constant q current along which the voltage's square is quadratic;
// otherwise searched as the calculation of the reference searches it.
bool lowestVoltagePoint(double& xm) {
    if (w.dL == 0.0) {
        const double c = w.Rs * w.Rs + w.Ld * w.Ld * w.we * w.we;
        if (!(c > 0.0)) return false;
        xm = -w.Ld * psi() * w.we * w.we / c;
        return true;
    }
    double a, b;
    lowestVoltageBrackets(a, b);
    if (sameSignOn(emdsmpetcc01_residual_2_5d, a, b)) return false;
    xm = (a + b) / 2.0;
    return searched(a, b, xm, emdsmpetcc01_residual_2_5d);
}

double currentBeyondTheLimit(double* x) {
    const double iq = iqForTorque(*x);
    return *x * *x + iq * iq - w.Imax * w.Imax;
}

// The d current between a, where residual is negative, and b, where it is positive, at which
// it changes sign; within roundoff of either end, that end; fallback when the search fails.
double rootBetween(double a, double b, NlsolvFunction residual, double fallback) {
    if (!(residual(&a) < 0.0)) return a;
    if (!(residual(&b) > 0.0)) return b;
    double x = (a + b) / 2.0;
    return searched(a, b, x, residual) ? x : fallback;
}

// The state-2 reference for the limit point id, the lowest-voltage point xm when known and
// the point of least current x0 (maximum torque per ampere).
double clearOfTheCorner(double id, const double* knownLowest, double x0) {
    double xm = 0.0;
    if (knownLowest)
        xm = *knownLowest;
    else if (!lowestVoltagePoint(xm))
        return id;
    const double lowest = emdsmpetcc01_residual_2(&xm) + w.Umax * w.Umax;
    if (!(lowest >= 0.0)) return id;
    const double left = w.Umax - std::sqrt(lowest);
    if (!(left >= 0.0 && left < kCornerBand * w.Umax)) return id;
    const double leastCurrentVoltage = std::sqrt(emdsmpetcc01_residual_2(&x0) + w.Umax * w.Umax);
    const double band = std::min(kCornerBand * w.Umax, leastCurrentVoltage - std::sqrt(lowest));
    if (!(left < band)) return id;
    const double u = left / band;
    const double limit = w.Umax;
    w.Umax = limit - left + band * u * u * (2.0 - u);
    double x = rootBetween(xm, id, emdsmpetcc01_residual_2, id);
    w.Umax = limit;
    // Beyond the current limit, back along the curve towards the limit point, which is inside.
    if (currentBeyondTheLimit(&x) > 0.0) x = rootBetween(id, x, currentBeyondTheLimit, id);
    return x;
}

// State 2 kept past the current limit, where the point of the torque's curve on the voltage
// limit id lies beyond it: the curve's crossing of the current circle on the way from the
// point of least current x0, where the reference stood at the border, in the corner band or
// not. Without a crossing there, id.
double onTheCircle(double x0, double id) {
    double x = x0;
    if (!(currentBeyondTheLimit(&x) < 0.0)) return id;
    return rootBetween(x0, id, currentBeyondTheLimit, id);
}

// Below base speed the torque's curve reaches the voltage limit beyond the point of least
// current x0, on the side where the voltage rises: the limit point continued across the base
// speed, where it is x0 itself. The search widens from x0, short of the pole of a salient
// rotor's curve.
bool limitPointBelowBaseSpeed(double x0, double& x) {
    double from = x0;
    x = x0;
    const double atLeastCurrent = emdsmpetcc01_residual_2(&from);
    if (!(atLeastCurrent < 0.0)) return atLeastCurrent >= 0.0; // at base speed within rounding
    const double direction = emdsmpetcc01_residual_2_5d(&from) >= 0.0 ? 1.0 : -1.0;
    for (double step = 0.01 * w.Imax; step <= 4.0 * w.Imax; step *= 2.0) {
        double to = x0 + direction * step;
        if (w.dL != 0.0 && (to + w.d0 > 0.0) != (x0 + w.d0 > 0.0)) return false;
        if (emdsmpetcc01_residual_2(&to) >= 0.0) {
            x = (from + to) / 2.0;
            return searched(from, to, x, emdsmpetcc01_residual_2);
        }
        from = to;
    }
    return false;
}

} // namespace

extern "C" void pmsm_limit_speeds(const double* Ld, const double* Id, const double* Umax,
                                  const double* Rs, const double* Lq, const double* Iq,
                                  const double* Phi, const int* p, double* first, double* second,
                                  int* status) {
    const double K = *Ld * *Id + std::sqrt(1.5) * *Phi;
    const double a = *Lq * *Iq * *Lq * *Iq + K * K;
    const double b = 2.0 * *Rs * (K * *Iq - *Id * *Lq * *Iq);
    const double c = *Rs * *Rs * (*Id * *Id + *Iq * *Iq) - *Umax * *Umax;
    const double D = b * b - 4.0 * a * c;
    // Without a leading coefficient the voltage does not grow with the speed.
    if (!(D >= 0.0) || a == 0.0) {
        *first = 0.0;
        *second = 0.0;
        *status = 2;
        return;
    }
    // The root without cancellation first, the other from the product of the roots.
    const double w1 = b >= 0.0 ? (-b - std::sqrt(D)) / 2.0 / a : (-b + std::sqrt(D)) / 2.0 / a;
    const double w2 = w1 == 0.0 ? 0.0 : c / w1 / a;
    *first = w1 / *p;
    *second = w2 / *p;
    *status = D == 0.0 ? 0 : 1;
}

extern "C" void emdsmpetcc01_check(const int* instance, double* rp, int* ip, double*, int* is,
                                   double*, double*) {
    kvn::SubmodelCheck check("EMDSMPETCC01", *instance);
    check.positive(rp[0], "\ncurrent limit ilim must be strictly positive");
    check.nonNegative(rp[1], "\nstator winding resistance Rs0 must be positive");
    if (ip[0] == 1) check.positive(rp[2], "\nstator cyclic inductance Ls must be strictlypositive");
    if (ip[0] == 2) {
        check.positive(rp[3], "\nstator cyclic inductance on Park's d axis Lsd must be strictly "
                              "positive");
        check.positive(rp[4], "\nstator cyclic inductance on Park's q axis Lsq must be strictly "
                              "positive");
    }
    check.positive(rp[5], "\nPermanent Magnet Flux linkage Phi0 must be strictly positive");
    check.positive(rp[6], "\nd axis PI time constant Taud must be strictlypositive");
    check.positive(rp[7], "\nq axis PI time constant Tauq must be strictly positive");
    check.range(ip[0], 1, 2, "rotor type");
    check.range(ip[1], 1, 1000000, "number of poles pairs");
    check.finish();
    is[1] = 0;
    is[2] = 0;
}

namespace {

// Two states' references meet where the comparison that parts them lies within this fraction
// of its size. The searches settle to a thousand roundoffs of their brackets, some 2e-13; a
// margin thousands of times wider keeps the side of the border a point falls on from
// following their rounding, or a restart's own iteration.
constexpr double kTie = 1e-9;
// Two torques tie closer: where states 3 and 5 meet, at the largest torque of the voltage
// limit, the torque is flat and the two differ only by the roundoff of the searches, while
// their references part as the square root of the difference.
constexpr double kTorqueTie = 1e-11;

double circleResidual(double x) {
    return emdsmpetcc01_residual_3(&x);
}

// The q current of the current circle's point on the voltage limit between a and b; where
// the circle does not cross the limit there (at or past a tie), the end nearer to the limit.
template <typename Search>
double circlePoint(double a, double b, Search& search, const char* name) {
    const double ra = circleResidual(a), rb = circleResidual(b);
    if (sameSign(ra, rb)) return std::fabs(ra) <= std::fabs(rb) ? a : b;
    return search(a, b, (a + b) / 2.0, emdsmpetcc01_residual_3, name);
}

bool tied(double x, double y, double size) {
    return std::fabs(x - y) <= kTie * size;
}

// A residual of the voltage limit, in squared volts, at a tie with the limit.
bool voltageTied(double residual) {
    return std::fabs(residual) <= 2.0 * kTie * w.Umax * w.Umax;
}

// The state a choice leans to: at a tie only, as at a restart and in the check of a step, or
// wherever that state's reference can be computed, as within a step.
struct Leaning {
    int state;
    bool always;
};

// Which side of a comparison a state lies on: 1 the true side, 0 the false one, -1 neither.
int sideOf(bool onTrueSide, bool onFalseSide) {
    return onTrueSide ? 1 : onFalseSide ? 0 : -1;
}

bool decide(bool natural, int side, bool tie, const Leaning& leaning) {
    if (side < 0 || !(leaning.always || tie)) return natural;
    return side == 1;
}

struct Choice {
    int state = 0;
    double Id = 0.0, Iq = 0.0;
    bool failed = false; // a search of a state's continued reference found nothing
};

// The control state and its references. A choice that always leans to a state continues that
// state's reference past its border; its searches that fail mark the choice failed rather
// than end the run. Only the choice that decides warns.
Choice choose(const Leaning& leaning, int* is, const int* flag, bool decides) {
    Choice c;
    const double Imax = w.Imax;
    const bool smooth = w.Ld == w.Lq;
    const int s = leaning.state;
    w.sign = w.Lq < w.Ld ? 1.0 : -1.0;
    if (leaning.always && s == 6) {
        c.state = 6;
        c.Id = -Imax;
        return c;
    }
    auto search = [&](double a, double b, double x, NlsolvFunction f, const char* name) {
        if (!leaning.always) return solve(a, b, x, f, name);
        if (!searched(a, b, x, f)) c.failed = true;
        return x;
    };

    // Maximum torque per ampere.
    double Id0 = 0.0;
    if (!smooth) {
        const double a = w.d0 <= 0.0 ? -Imax : Imax;
        if (sameSignOn(emdsmpetcc01_residual_limits, a, 0.0))
            Id0 = a;
        else
            Id0 = search(a, 0.0, a / 2.0, emdsmpetcc01_residual_limits, "limits calculation");
    }
    double Id = Id0;
    double Iq = iqForTorque(Id0);
    const double leastCurrent = magnitude(Id, Iq);
    double I = leastCurrent;

    // The current limit keeps the angle of maximum torque.
    if (I > Imax) {
        const double iqSign = Iq < 0.0 ? -1.0 : 1.0;
        if (smooth) {
            Id = 0.0;
            Iq = iqSign * Imax;
        } else {
            const double theta = maximumTorqueAngle();
            Id = -Imax * std::sin(theta);
            Iq = iqSign * Imax * std::cos(theta);
        }
        I = Imax;
    }

    // Base speed: where that current pair reaches the voltage limit.
    double w1 = 0.0, w2 = 0.0, wb = 0.0;
    int found = 0;
    pmsm_limit_speeds(&w.Ld, &Id, &w.Umax, &w.Rs, &w.Lq, &Iq, &w.Phi, &w.p, &w1, &w2, &found);
    if (found == 2) {
        wb = 0.99 * w.omega;
        if (decides)
            warnOnce(&is[2], flag,
                     "No real solution for Base Speed.\nMaking wb = omega - epsilon.\n");
    } else {
        wb = w.omega >= 0.0 ? std::max(w1, w2) : std::min(w1, w2);
    }

    int chosen = 0;
    const bool below = (0.0 <= w.omega && w.omega <= wb) || (wb <= w.omega && w.omega <= 0.0);
    const bool atBaseSpeed = found != 2 && tied(w.omega, wb, std::fabs(wb));
    bool belowBaseSpeed = decide(below, sideOf(s == 1 || s == 4, s >= 2), atBaseSpeed, leaning);
    // State 2 kept below base speed: its limit point continued, where there is one.
    if (below && !belowBaseSpeed && s == 2) {
        double x = Id0;
        if (limitPointBelowBaseSpeed(Id0, x)) {
            c.state = 2;
            c.Id = x;
            c.Iq = iqForTorque(x);
            return c;
        }
        c.failed = leaning.always;
        belowBaseSpeed = true;
    }
    if (belowBaseSpeed) {
        const bool inside =
            decide(I < Imax, sideOf(s == 1, s == 4), tied(leastCurrent, Imax, Imax), leaning);
        chosen = inside ? 1 : 4;
        // Kept past the current limit, state 1 keeps the point of least current beyond it.
        if (chosen == 1) {
            Id = Id0;
            Iq = iqForTorque(Id0);
        }
    }

    // Above base speed: the commanded torque on the voltage limit, inside the current circle
    // (a border with state 3) and reached at all (a border with state 5).
    const int circleSide = sideOf(s == 2, leaning.always ? s != 2 : s == 3);
    const int reachSide = sideOf(s == 2, leaning.always ? s != 2 : s == 5);
    auto withinCircle = [&](double id, double iq) {
        const double m = magnitude(id, iq);
        return decide(m <= Imax, circleSide, tied(m, Imax, Imax), leaning);
    };
    if (chosen == 0) {
        double a, b = 0.0;
        if (w.Lq < w.Ld) {
            a = Imax;
            if (sameSignOn(emdsmpetcc01_residual_2, a, b)) a = Imax <= w.Isc ? -Imax : -w.Isc;
        } else {
            a = -std::min(Imax, w.Isc);
        }
        if (!sameSignOn(emdsmpetcc01_residual_2, a, b)) {
            Id = search(a, b, (a + b) / 2.0, emdsmpetcc01_residual_2, "calculation 2");
            Iq = iqForTorque(Id);
            if (withinCircle(Id, Iq)) {
                chosen = 2;
                Id = magnitude(Id, Iq) > Imax ? onTheCircle(Id0, Id)
                                              : clearOfTheCorner(Id, nullptr, Id0);
                Iq = iqForTorque(Id);
            }
        } else {
            // Through the lowest voltage along the constant-torque curve.
            lowestVoltageBrackets(a, b);
            if (!sameSignOn(emdsmpetcc01_residual_2_5d, a, b)) {
                double x =
                    search(a, b, (a + b) / 2.0, emdsmpetcc01_residual_2_5d, "calculation 2.5d_");
                const double beyond = emdsmpetcc01_residual_2(&x);
                const bool reached = beyond <= 0.0;
                const bool tie = voltageTied(beyond);
                if (decide(reached, reachSide, tie, leaning)) {
                    // Past the border the torque's curve no longer reaches the limit, and its
                    // lowest-voltage point, where the limit point was at the border, stands.
                    Id = x;
                    if (reached) {
                        double end = Imax;
                        if (sameSignOn(emdsmpetcc01_residual_2, x, end)) end = -Imax;
                        Id = search(x, end, (x + end) / 2.0, emdsmpetcc01_residual_2,
                                    "calculation 2.5");
                    }
                    Iq = iqForTorque(Id);
                    if (withinCircle(Id, Iq)) {
                        chosen = 2;
                        Id = magnitude(Id, Iq) > Imax ? onTheCircle(Id0, Id)
                                                      : clearOfTheCorner(Id, &x, Id0);
                        Iq = iqForTorque(Id);
                    }
                }
            }
        }
    }

    // The torque cannot be reached within both limits.
    double a3 = 0.0, b3 = 0.0;
    double Id5 = 0.0, Iq5 = 0.0;
    if (chosen == 0) {
        // Maximum torque on the voltage limit, inside the current circle or not (a border
        // with state 3).
        bool valid5 = false;
        double T5 = 0.0;
        const double b = w.Idv - w.Isc <= Imax ? Imax : w.Idv - w.Isc;
        const double a = w.Isc + w.Idv <= Imax ? -Imax : -w.Isc - w.Idv;
        if (!sameSignOn(emdsmpetcc01_residual_5, a, b)) {
            Id = search(a, b, (a + b) / 2.0, emdsmpetcc01_residual_5, "calculation 5");
            const double A = w.Lq * w.Lq * w.we * w.we + w.Rs * w.Rs;
            const double B = 2.0 * w.Rs * w.we * (psi() + w.dL * Id);
            const double C = (psi() + w.Ld * Id) * (psi() + w.Ld * Id) * w.we * w.we +
                             w.Rs * w.Rs * Id * Id - w.Umax * w.Umax;
            const double root = std::sqrt(B * B - 4.0 * A * C);
            Iq = w.Tc >= 0.0 ? (-B + root) / 2.0 / A : (-B - root) / 2.0 / A;
            Id5 = Id;
            Iq5 = Iq;
            const double m5 = magnitude(Id5, Iq5);
            if (decide(m5 <= Imax, sideOf(s == 5, s == 3), tied(m5, Imax, Imax), leaning)) {
                valid5 = true;
                T5 = torqueOf(Id5, Iq5);
            }
        }

        // The current circle on the voltage limit, searched on the first of its brackets
        // where it crosses the limit. Where the crossing leaves a bracket at its end (at a tie,
        // as the leaning state has it), state 3 meets state 6; past that border, state 3 kept
        // takes the end nearest to the limit of the brackets tried.
        double nearest = std::numeric_limits<double>::infinity(), nearestEnd = 0.0;
        double nearestSign = w.sign;
        auto crosses = [&](double a, double b) {
            const double ends[2] = {a, b};
            double r[2];
            for (int k = 0; k < 2; ++k) {
                r[k] = circleResidual(ends[k]);
                if (std::fabs(r[k]) < nearest) {
                    nearest = std::fabs(r[k]);
                    nearestEnd = ends[k];
                    nearestSign = w.sign;
                }
            }
            const bool tie = voltageTied(std::min(std::fabs(r[0]), std::fabs(r[1])));
            return !decide(sameSign(r[0], r[1]), sideOf(s == 6, s == 3), tie, {s, false});
        };
        a3 = (w.kT < 0.0 || smooth) ? Imax : -Imax;
        if ((w.d0 > 0.0 && !smooth) || (w.Tc < 0.0 && smooth)) a3 = -a3;
        if (!crosses(a3, b3) && w.Lq < w.Ld) w.sign = -w.sign;
        if (!crosses(a3, b3) && w.Lq < w.Ld && Iq * Iq < Imax * Imax) {
            w.sign = Id >= 0.0 ? 1.0 : -1.0;
            a3 = Iq;
            b3 = Iq >= 0.0 ? Imax : -Imax;
        }
        bool crossing = crosses(a3, b3);
        if (!crossing && leaning.always && s == 3) {
            w.sign = nearestSign;
            a3 = b3 = nearestEnd;
            crossing = true;
        }

        // Of the two points, the larger torque (a border between states 3 and 5).
        if (!crossing) {
            chosen = valid5 ? 5 : 6;
        } else if (!valid5) {
            chosen = 3;
        } else {
            const double Iq3 = circlePoint(a3, b3, search, "calculation 3");
            const double T3 = torqueOf(w.sign * std::sqrt(Imax * Imax - Iq3 * Iq3), Iq3);
            const bool five = w.Tc >= 0.0 ? !(T5 < T3) : T5 <= T3;
            const bool tie =
                std::fabs(T5 - T3) <= kTorqueTie * std::max(std::fabs(T5), std::fabs(T3));
            chosen = decide(five, sideOf(s == 5, s == 3), tie, leaning) ? 5 : 3;
        }
    }

    switch (chosen) {
    case 3:
        Iq = circlePoint(a3, b3, search, "case 3");
        Id = w.sign * std::sqrt(Imax * Imax - Iq * Iq);
        break;
    case 4:
        if (smooth) {
            Iq = w.Tc < 0.0 ? -Imax : Imax;
            Id = 0.0;
        } else {
            const double theta = maximumTorqueAngle();
            Id = -Imax * std::sin(theta);
            Iq = w.kT >= 0.0 ? -Imax * std::cos(theta) : Imax * std::cos(theta);
            if (w.d0 > 0.0) Iq = -Iq;
        }
        break;
    case 5:
        Id = Id5;
        Iq = Iq5;
        break;
    case 6:
        Id = -Imax;
        Iq = 0.0;
        if (decides)
            warnOnce(&is[1], flag,
                     "Entering 6th control state\nUmax can no longer be respected.\n");
        break;
    default:
        break;
    }
    c.state = chosen;
    c.Id = Id;
    c.Iq = Iq;
    return c;
}

} // namespace

extern "C" void emdsmpetcc01_calc(const int* instance, const double* id, const double* iq,
                                  const double* speed, double* vq, double* vd, const double* urms,
                                  const double* torqueCommand, double* idRef, double* iqRef,
                                  double* angle, double* state, const double* xd, double* dxd,
                                  double* proportionalD, const double* xq, double* dxq,
                                  double* proportionalQ, const double* rp, const int* ip,
                                  double* rs, int* is, const int* flag) {
    setWorking(*instance, *speed * kvn::kRpmToRadPerSecond, rp, ip, *urms, *torqueCommand);
    // The state changes only where the run restarts: a tie keeps the state of the last
    // restart, and within a step that state holds with its reference continued past its
    // border, so that the equations stay smooth there. The check raises the change.
    const int kept = is[0];
    const Choice choice = choose({kept, false}, is, flag, true);
    Choice used = choice;
    if (*flag != 0 && choice.state != kept && kept >= 1 && kept <= 6) {
        const Choice continued = choose({kept, true}, is, flag, false);
        if (continued.state == kept && !continued.failed) used = continued;
    }
    if (*flag == 0) is[0] = choice.state;

    const double Id = used.Id, Iq = used.Iq;
    *idRef = Id;
    *iqRef = Iq;
    const double currentAngle = std::atan2(Id, Iq);
    const double offset = 0.0, lower = -kHalfPi, upper = kHalfPi;
    *angle = modulo(&currentAngle, &offset, &lower, &upper, &rs[0]) / kvn::kDegreeToRadian;

    *state = used.state;
    if (is[0] != choice.state) {
        const int changed = 1;
        RaiseDiscon(&changed);
    }

    // PI controllers whose zero cancels the winding's time constant, with decoupling.
    const double taud = rp[6], tauq = rp[7];
    *proportionalD = (Id - *id) * w.Ld / taud;
    *vd = (Id - *id) * (w.Ld / taud) + *xd - *iq * w.omega * w.p * w.Lq;
    *dxd = (Id - *id) * w.Rs / taud;
    *proportionalQ = (Iq - *iq) * w.Lq / tauq;
    *vq = (Iq - *iq) * (w.Lq / tauq) + *xq + (psi() + w.Ld * *id) * (w.p * w.omega);
    *dxq = (Iq - *iq) * w.Rs / tauq;
}
