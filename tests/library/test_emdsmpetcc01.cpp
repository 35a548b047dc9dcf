// EMDSMPETCC01, current control of a permanent-magnet synchronous machine, and the base
// speed routine pmsm_limit_speeds.
#include "checkfailure.h"
#include "componentbench.h"
#include "emdsmpetcc01.h"
#include "endofrun.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"
#include "phasescript.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using kvntest::runInChild;

const double pi = 3.141592653589793;
const double nan = std::numeric_limits<double>::quiet_NaN();
const double psi = std::sqrt(1.5) * 0.05; // power-invariant magnet flux linkage

// One controller with its blocks and ports. The machine has 4 pole pairs, 50 mOhm, a
// magnet flux linkage of 0.05 Wb, 0.5 mH (smooth rotor) or 0.3 and 0.8 mH (salient rotor),
// 100 A RMS at the most, and the PI time constants are 1 ms.
struct Controller {
    int instance = 1;
    double rp[8] = {100.0, 0.05, 0.5e-3, 0.3e-3, 0.8e-3, 0.05, 1e-3, 1e-3};
    int ip[2] = {1, 4};
    double rs[1] = {0.0};
    int is[3] = {0, 7, 7};

    double id = 0, iq = 0, speed = 0, vq = 0, vd = 0, urms = 100.0, command = 0;
    double idRef = 0, iqRef = 0, angle = 0, state = 0;
    double xd = 0, dxd = 0, pd = 0, xq = 0, dxq = 0, pq = 0;

    explicit Controller(int rotor = 1) { ip[0] = rotor; }
    double Ld() const { return ip[0] == 1 ? rp[2] : rp[3]; }
    double Lq() const { return ip[0] == 1 ? rp[2] : rp[4]; }
    double Imax() const { return std::sqrt(3.0) * rp[0]; }
    double Umax() const { return std::sqrt(3.0) * urms; }
    double we() const { return 4 * speed * 2 * pi / 60; }

    void check() { emdsmpetcc01_check(&instance, rp, ip, rs, is, &xd, &xq); }
    void calc(int flag) {
        emdsmpetcc01_calc(&instance, &id, &iq, &speed, &vq, &vd, &urms, &command, &idRef, &iqRef,
                          &angle, &state, &xd, &dxd, &pd, &xq, &dxq, &pq, rp, ip, rs, is, &flag);
    }
    // The steady voltage of the reference currents, and the torque they give.
    double voltage() const {
        const double ud = rp[1] * idRef - we() * Lq() * iqRef;
        const double uq = rp[1] * iqRef + we() * (Ld() * idRef + psi);
        return std::hypot(ud, uq);
    }
    double torque() const { return (psi + (Ld() - Lq()) * idRef) * 4 * iqRef; }
};

// The machines of the tables: 1 smooth rotor, 2 salient with Ld < Lq, 3 salient with the
// inductances the other way round, Ld = 0.8 mH > Lq = 0.3 mH, whose reluctance torque adds
// to the magnet's with a positive d current, 4 the same with a winding of 0.3 Ohm, 5 the
// smooth rotor with a winding of 0.3 Ohm.
Controller machine(int kind) {
    Controller controller(kind == 1 || kind == 5 ? 1 : 2);
    if (kind == 3 || kind == 4) {
        controller.rp[3] = 0.8e-3;
        controller.rp[4] = 0.3e-3;
    }
    if (kind >= 4) controller.rp[1] = 0.3;
    return controller;
}

// A machine at a speed (rev/min) and a torque command (N m), and the state it is run in; the
// current limit and the supply (A RMS, V RMS) when they are not the machine's own.
struct OperatingPoint {
    int kind;
    double speed, command;
    int state;
    double ilim = 100.0, urms = 100.0;
};

std::string describe(const OperatingPoint& c) {
    return "machine " + std::to_string(c.kind) + " at " + std::to_string(c.speed) + " rev/min, " +
           std::to_string(c.command) + " N m, " + std::to_string(c.ilim) + " A, " +
           std::to_string(c.urms) + " V";
}

// The limits of a controller's machine at its speed: the current circle of radius Imax and
// the voltage ellipse, where the steady d-q voltage of a current pair reaches Umax.
class Limits {
  public:
    explicit Limits(const Controller& c)
        : Rs(c.rp[1]), Ld(c.Ld()), Lq(c.Lq()), we(c.we()), Umax(c.Umax()), Imax(c.Imax()) {}

    double voltage(double id, double iq) const {
        return std::hypot(Rs * id - we * Lq * iq, Rs * iq + we * (Ld * id + psi));
    }
    double torque(double id, double iq) const { return (psi + (Ld - Lq) * id) * 4 * iq; }

    // The largest torque of the given sign that both limits allow. The torque is bilinear in
    // the currents, so it peaks on the boundary of the allowed region: on the circle inside
    // the ellipse, on the ellipse inside the circle, or where the two cross.
    double largestTorque(double sign) const {
        double best = -1e300;
        auto consider = [&](double id, double iq) { best = std::max(best, sign * torque(id, iq)); };
        auto beyond = [&](double beta) {
            return voltage(Imax * std::cos(beta), Imax * std::sin(beta)) > Umax;
        };
        const int n = 200000;
        for (int k = 0; k <= n; ++k) {
            const double beta = 2 * pi * k / n;
            if (!beyond(beta)) consider(Imax * std::cos(beta), Imax * std::sin(beta));
            const double before = 2 * pi * (k - 1) / n;
            if (k > 0 && beyond(beta) != beyond(before)) {
                const double at = crossing(before, beta, beyond);
                consider(Imax * std::cos(at), Imax * std::sin(at));
            }
        }
        // The ellipse through its voltages: u = Umax (cos phi, sin phi) gives the currents.
        const double det = Rs * Rs + we * we * Ld * Lq;
        for (int k = 0; k <= n; ++k) {
            const double phi = 2 * pi * k / n;
            const double ud = Umax * std::cos(phi), uq = Umax * std::sin(phi) - we * psi;
            const double id = (Rs * ud + we * Lq * uq) / det, iq = (Rs * uq - we * Ld * ud) / det;
            if (std::hypot(id, iq) <= Imax) consider(id, iq);
        }
        return sign * best;
    }

    // The least current that gives the torque within the voltage limit, and its d current.
    double leastCurrentFor(double t, double& idLeast) const {
        double least = 1e300;
        auto iqOf = [&](double id) { return t / (4 * (psi + (Ld - Lq) * id)); };
        auto consider = [&](double id) {
            const double current = std::hypot(id, iqOf(id));
            if (current < least) {
                least = current;
                idLeast = id;
            }
        };
        auto beyond = [&](double id) { return voltage(id, iqOf(id)) > Umax; };
        const int n = 600000;
        const double step = 6.0 * Imax / n;
        for (int k = 0; k <= n; ++k) {
            const double id = Imax * (-3.0 + 6.0 * k / n);
            if (!beyond(id)) consider(id);
            const double before = Imax * (-3.0 + 6.0 * (k - 1) / n);
            if (k > 0 && beyond(id) != beyond(before)) consider(crossing(before, id, beyond));
        }
        // A least current inside the voltage limit lies between the samples next to it.
        const double a = idLeast - step, b = idLeast + step;
        if (!beyond(a) && !beyond(b))
            consider(leastOn(a, b, [&](double id) { return std::hypot(id, iqOf(id)); }));
        return least;
    }

    // The d current of the extreme torque along one half of the voltage ellipse, the half of
    // the larger q currents (branch 1) or of the smaller ones (branch -1): the largest torque
    // on the first, the most negative on the second. Sampled, then refined by golden section.
    double extremeTorqueOnHalf(double branch) const {
        auto torqueOnHalf = [&](double id) {
            double iq = 0.0;
            return onEllipse(id, branch, iq) ? branch * torque(id, iq) : -1e300;
        };
        double best = -1e300, at = 0.0;
        const int n = 200000;
        const double step = 6.0 * Imax / n;
        for (int k = 0; k <= n; ++k) {
            const double id = -3.0 * Imax + step * k;
            if (torqueOnHalf(id) > best) {
                best = torqueOnHalf(id);
                at = id;
            }
        }
        return leastOn(at - step, at + step, [&](double id) { return -torqueOnHalf(id); });
    }

    // The q current of that half of the ellipse at d current id: the steady voltage is Umax
    // where (Rs^2 + we^2 Lq^2) iq^2 + 2 Rs we (psi + (Ld - Lq) id) iq
    // + Rs^2 id^2 + we^2 (Ld id + psi)^2 - Umax^2 = 0. False off the ellipse.
    bool onEllipse(double id, double branch, double& iq) const {
        const double A = Rs * Rs + we * we * Lq * Lq;
        const double B = 2 * Rs * we * (psi + (Ld - Lq) * id);
        const double C = Rs * Rs * id * id + std::pow(we * (Ld * id + psi), 2) - Umax * Umax;
        const double D = B * B - 4 * A * C;
        if (D < 0) return false;
        iq = (-B + branch * std::sqrt(D)) / (2 * A);
        return true;
    }

    // The lowest steady voltage along the curve of torque t, on its branch of the q currents of
    // the torque's sign (psi + (Ld - Lq) id > 0), which ends at the curve's pole: sampled over the
    // d currents from -(Imax + 2 psi / Ld) to Imax, then refined by trisection.
    double lowestVoltageAlong(double t) const {
        const double dL = Ld - Lq;
        auto curveVoltage = [&](double id) { return voltage(id, t / (4 * (psi + dL * id))); };
        double a = -Imax - 2 * psi / Ld, b = Imax;
        if (dL > 0) a = std::max(a, -psi / dL * (1 - 1e-9));
        if (dL < 0) b = std::min(b, -psi / dL * (1 - 1e-9));
        const int n = 2000;
        const double step = (b - a) / n;
        int lowest = 0;
        for (int k = 1; k <= n; ++k)
            if (curveVoltage(a + step * k) < curveVoltage(a + step * lowest)) lowest = k;
        return curveVoltage(leastOn(a + step * std::max(lowest - 1, 0),
                                    a + step * std::min(lowest + 1, n), curveVoltage));
    }

  private:
    // Where f, with a single minimum between a and b, is least: by trisection.
    template <typename F> static double leastOn(double a, double b, F f) {
        for (int k = 0; k < 200; ++k) {
            const double m1 = a + (b - a) / 3, m2 = b - (b - a) / 3;
            if (f(m1) < f(m2))
                b = m2;
            else
                a = m1;
        }
        return 0.5 * (a + b);
    }

    // Where the predicate changes between a and b, by bisection; the end on the allowed side.
    template <typename Beyond> static double crossing(double a, double b, Beyond beyond) {
        const bool atA = beyond(a);
        for (int k = 0; k < 200; ++k) {
            const double mid = 0.5 * (a + b);
            (beyond(mid) == atA ? a : b) = mid;
        }
        return atA ? b : a;
    }

    double Rs, Ld, Lq, we, Umax, Imax;
};

// A line of the scan across the corner band: a machine at a current limit (A RMS), a speed
// (rev/min) and a command (N m), and the lowest voltage of the command's constant-torque curve
// there, as the supply that reaches it (V RMS).
struct BandLine {
    int kind;
    double ilim, speed, command, lowest;
};

std::string describe(const BandLine& line) {
    return describe(OperatingPoint{line.kind, line.speed, line.command, 0, line.ilim, line.lowest});
}

// Every machine, smooth and salient, with and without resistance, at small and large current
// limits, forward and backward from well below the base speeds to far above them, motoring and
// braking.
std::vector<BandLine> cornerBandLines() {
    std::vector<BandLine> lines;
    for (int kind : {1, 2, 3, 4, 5})
        for (double ilim : {30.0, 70.0, 150.0, 300.0})
            for (double speed :
                 {-8000.0, -3000.0, -500.0, 500.0, 1000.0, 3000.0, 5000.0, 8000.0, 12000.0})
                for (double command : {-60.0, -20.0, -5.0, 5.0, 20.0, 60.0}) {
                    Controller controller = machine(kind);
                    controller.rp[0] = ilim;
                    controller.speed = speed;
                    const double lowest = Limits(controller).lowestVoltageAlong(-command);
                    lines.push_back({kind, ilim, speed, command, lowest / std::sqrt(3.0)});
                }
    return lines;
}

constexpr double kBand = 0.03; // the corner band's width, of the voltage limit

// The supplies of a line, in steps of 0.1 %: from 0.5 % below the lowest voltage, where the
// torque is out of reach, across the band to 0.5 % beyond its edge.
std::vector<double> bandSupplies(const BandLine& line) {
    std::vector<double> supplies;
    for (double urms = 0.995 * line.lowest; urms < line.lowest / (1 - kBand) * 1.005; urms *= 1.001)
        supplies.push_back(urms);
    return supplies;
}

double gapBetween(const Controller& a, const Controller& b) {
    return std::hypot(a.idRef - b.idRef, a.iqRef - b.iqRef);
}

// The two sides of a border between states, and the gap between their references when the
// bracket was 1e-6 of the supply wide.
struct Border {
    Controller below, above;
    double widerGap;
};

class CurrentControl : public kvntest::RuntimeTest {
  protected:
    // The first evaluation of the run, at flag 0.
    void decide(Controller& controller) {
        script.setFirstCall(1);
        calc(controller, 0);
    }
    void calc(Controller& controller, int phase) {
        script.call(phase, [&] { controller.calc(phase); });
    }
    // The controller decided at the first evaluation at that speed and command.
    Controller decidedAt(Controller controller, double speed, double command) {
        controller.check();
        controller.speed = speed;
        controller.command = command;
        decide(controller);
        return controller;
    }
    // A controller of that machine decided at the first evaluation at that speed and command.
    Controller decidedAt(int kind, double speed, double command, double ilim = 100.0,
                         double urms = 100.0) {
        Controller controller = machine(kind);
        controller.rp[0] = ilim;
        controller.urms = urms;
        return decidedAt(controller, speed, command);
    }
    Controller decidedAt(const BandLine& line, double urms) {
        return decidedAt(line.kind, line.speed, line.command, line.ilim, urms);
    }
    // The border between the states of two supplies of a line, bisected on the supply down to
    // neighbouring doubles.
    Border borderBetween(const BandLine& line, Controller below, Controller above) {
        double widerGap = -1.0;
        for (;;) {
            if (widerGap < 0.0 && above.urms - below.urms < 1e-6 * above.urms)
                widerGap = gapBetween(below, above);
            const double mid = 0.5 * (below.urms + above.urms);
            if (!(below.urms < mid && mid < above.urms)) break;
            const Controller controller = decidedAt(line, mid);
            (controller.state == below.state ? below : above) = controller;
        }
        return {below, above, widerGap};
    }
    kvntest::PhaseScript script;
    kvntest::MessageCapture capture;
};

TEST_F(CurrentControl, BelowBaseSpeedTheReferencesGiveMaximumTorquePerAmpere) {
    // Smooth rotor: no d current, and the q current of the torque, Tc = -command.
    for (double command : {-30.0, -5.0, 12.0, 40.0}) {
        Controller controller;
        controller.check();
        controller.speed = 1000.0;
        controller.command = command;
        decide(controller);
        EXPECT_EQ(controller.state, 1.0) << command;
        EXPECT_EQ(controller.idRef, 0.0);
        EXPECT_NEAR(controller.iqRef, -command / (4 * psi), 1e-12 * 200);
        // With no d current the angle wraps to 0 for either sign of the q current.
        EXPECT_NEAR(controller.angle, 0.0, 1e-12);
        EXPECT_DOUBLE_EQ(controller.speed, 1000.0);
    }

    // Salient rotor: among the current pairs that give the torque, the smallest.
    Controller controller(2);
    controller.check();
    controller.speed = 1000.0;
    controller.command = -20.0;
    decide(controller);
    ASSERT_EQ(controller.state, 1.0);
    EXPECT_NEAR(controller.torque(), 20.0, 1e-9);
    const double magnitude = std::hypot(controller.idRef, controller.iqRef);
    const double dL = 0.3e-3 - 0.8e-3;
    for (double id = -120.0; id <= 20.0; id += 0.5) {
        const double iq = 20.0 / (4 * (psi + dL * id));
        EXPECT_GE(std::hypot(id, iq), magnitude - 1e-9) << id;
    }
    EXPECT_LT(controller.idRef, 0.0);
    EXPECT_NEAR(controller.angle, std::atan2(controller.idRef, controller.iqRef) * 180 / pi, 1e-9);
}

TEST_F(CurrentControl, AtTheCurrentLimitTheTorqueIsTheLargestOnTheCircle) {
    for (int kind : {1, 2, 3}) {
        for (double command : {-80.0, 80.0}) {
            SCOPED_TRACE(::testing::Message() << "machine " << kind << ", command " << command);
            const Controller controller = decidedAt(kind, 1000.0, command);
            EXPECT_EQ(controller.state, 4.0);
            EXPECT_NEAR(std::hypot(controller.idRef, controller.iqRef), controller.Imax(), 1e-9);
            // The largest torque of the commanded sign, Tc = -command, on the whole circle.
            const double sign = command < 0 ? 1.0 : -1.0;
            double best = 0.0;
            for (double beta = -pi; beta <= pi; beta += 1e-4) {
                const double id = -controller.Imax() * std::sin(beta);
                const double iq = controller.Imax() * std::cos(beta);
                best = std::max(best,
                                sign * (psi + (controller.Ld() - controller.Lq()) * id) * 4 * iq);
            }
            EXPECT_NEAR(sign * controller.torque(), best, 1e-3 * best);
            if (kind == 1) {
                EXPECT_EQ(controller.idRef, 0.0);
            } else {
                // The reluctance torque helps with a d current of the sign of Ld - Lq.
                EXPECT_GT(controller.idRef * (controller.Ld() - controller.Lq()), 0.0);
            }
        }
    }
}

TEST_F(CurrentControl, AboveBaseSpeedTheVoltageLimitHolds) {
    // Each state above base speed: field weakening at constant torque (2), the current
    // circle on the voltage limit (3), maximum torque on the voltage limit (5).
    struct Case {
        int rotor;
        double speed, command;
        int state;
    } cases[] = {{1, 6000.0, -20.0, 2}, {2, 8000.0, -20.0, 2}, {1, 6000.0, -60.0, 3},
                 {1, 6000.0, 60.0, 3},  {2, 8000.0, -60.0, 3}, {1, 12000.0, -60.0, 5}};
    for (const auto& c : cases) {
        Controller controller(c.rotor);
        controller.check();
        controller.speed = c.speed;
        controller.command = c.command;
        decide(controller);
        EXPECT_EQ(controller.state, c.state) << c.rotor << " " << c.speed << " " << c.command;
        EXPECT_NEAR(controller.voltage(), controller.Umax(), 1e-6 * controller.Umax());
        const double magnitude = std::hypot(controller.idRef, controller.iqRef);
        EXPECT_LE(magnitude, controller.Imax() * (1 + 1e-12));
        // Field weakening: a d current against the magnet.
        EXPECT_LT(controller.idRef, 0.0);
        if (c.state == 2) {
            EXPECT_NEAR(controller.torque(), -c.command, 1e-6);
        } else {
            EXPECT_LT(std::fabs(controller.torque()), std::fabs(c.command));
        }
        if (c.state == 3) {
            EXPECT_NEAR(magnitude, controller.Imax(), 1e-9);
        }
        if (c.state == 5) {
            // No larger torque anywhere on the voltage ellipse.
            const double we = controller.we(), R = controller.rp[1], L = controller.Ld();
            for (double id = -200.0; id <= 0.0; id += 0.05) {
                // The q currents where the voltage is Umax at this d current.
                const double A = R * R + we * we * L * L;
                const double B = 2 * R * we * psi;
                const double C = std::pow(we * (L * id + psi), 2) + R * R * id * id -
                                 controller.Umax() * controller.Umax();
                const double D = B * B - 4 * A * C;
                if (D < 0) continue;
                const double iq = (-B + std::sqrt(D)) / 2 / A;
                EXPECT_LE(psi * 4 * iq, controller.torque() * (1 + 1e-6)) << id;
            }
        }
    }
}

// Within both limits: below the base speed the maximum-torque-per-ampere point, above it the
// constant-torque point that field weakening finds on the voltage limit; each is the least
// current that gives the commanded torque within the voltage limit, on every machine, at
// either speed and for either sign of the command. The second table puts the searches' roots
// near their ends: small torques, whose least current has a d current near 0, and field
// weakening near the magnet's short-circuit current psi / Ld, beyond the current circle when
// Ld < Lq and inside it when Ld > Lq.
TEST_F(CurrentControl, AReachableTorqueTakesTheLeastCurrentWithinTheVoltageLimit) {
    const OperatingPoint cases[] = {
        {1, 6000.0, -20.0, 2}, {1, 8000.0, 5.0, 2},    {2, 1000.0, -60.0, 1},
        {2, 4500.0, 40.0, 2},  {2, 12000.0, -20.0, 2}, {3, 1000.0, -60.0, 1},
        {3, 1000.0, 20.0, 1},  {3, 3000.0, -60.0, 2},  {3, 4500.0, 40.0, 2},
        {3, 6000.0, -20.0, 2}, {3, 8000.0, -20.0, 2},  {3, 8000.0, 5.0, 2},
        {3, 20000.0, -5.0, 2}, {3, -8000.0, 20.0, 2},  {3, -1000.0, -40.0, 1},
    };
    const OperatingPoint nearTheEnds[] = {
        {2, 1000.0, -0.5, 1},
        {3, 1000.0, 2.0, 1},
        {2, 5000.0, 40.0, 2},
        {2, -5500.0, -40.0, 2},
        {3, 40000.0, 2.0, 2},
        {2, 4000.0, -80.0, 2, 150.0},
        {3, 8000.0, 10.0, 2, 50.0, 60.0},
    };
    auto expectLeastCurrent = [&](const OperatingPoint& c) {
        SCOPED_TRACE(describe(c));
        const Controller controller = decidedAt(c.kind, c.speed, c.command, c.ilim, c.urms);
        EXPECT_EQ(controller.state, c.state);
        EXPECT_NEAR(controller.torque(), -c.command, 1e-9 * std::fabs(c.command));
        const Limits limits(controller);
        double id = 0.0;
        const double least = limits.leastCurrentFor(-c.command, id);
        EXPECT_NEAR(std::hypot(controller.idRef, controller.iqRef), least, 1e-8 * least);
        EXPECT_NEAR(controller.idRef, id, 1e-5);
        if (c.state == 2) {
            EXPECT_NEAR(controller.voltage(), controller.Umax(), 1e-6 * controller.Umax());
        } else {
            EXPECT_LT(controller.voltage(), controller.Umax());
        }
    };
    for (const auto& c : cases) expectLeastCurrent(c);
    for (const auto& c : nearTheEnds) expectLeastCurrent(c);
}

// A torque out of reach of both limits takes the largest torque of its sign that they allow:
// where the voltage ellipse crosses the current circle (state 3) or at the ellipse's own
// maximum inside the circle (state 5). Cases for each way the current-circle search finds
// its bracket: on a machine with Ld > Lq the d current may be positive (5000 rev/min and
// below) or negative, searched on the other half circle or from the state-5 point. The
// ellipse's own maxima are searched over the d currents from -psi/Ld - Idv to Idv - psi/Ld
// (Idv = Umax / (Ld we), the ellipse's half width) where that span passes the current limit:
// the second table, forward and backward.
TEST_F(CurrentControl, AnUnreachableTorqueTakesTheLargestOfItsSignWithinBothLimits) {
    const OperatingPoint cases[] = {
        {1, 4500.0, 80.0, 3},    {1, 6000.0, 60.0, 3},    {1, -6000.0, -60.0, 3},
        {1, 8000.0, -60.0, 5},   {1, -12000.0, -80.0, 5}, {2, 4500.0, -80.0, 3},
        {2, 6000.0, 80.0, 3},    {2, 20000.0, -20.0, 3},  {2, -8000.0, -80.0, 3},
        {3, 3000.0, 80.0, 3},    {3, 3000.0, -80.0, 3},   {3, 4500.0, 60.0, 3},
        {3, 5000.0, -80.0, 3},   {3, -6000.0, 60.0, 3},   {3, 8000.0, -60.0, 5},
        {3, -12000.0, -60.0, 5}, {3, 20000.0, -80.0, 5},  {4, 5500.0, 80.0, 3},
        {4, -6000.0, -80.0, 3},
    };
    const OperatingPoint ellipseMaxima[] = {
        {1, 16000.0, 20.0, 5},
        {1, 20000.0, 20.0, 5},
        {4, 5000.0, -80.0, 5},
        {3, 5000.0, -60.0, 5, 100.0, 60.0},
        {3, -5000.0, -30.0, 5, 100.0, 60.0},
    };
    auto expectLargestTorque = [&](const OperatingPoint& c) {
        SCOPED_TRACE(describe(c));
        const Controller controller = decidedAt(c.kind, c.speed, c.command, c.ilim, c.urms);
        EXPECT_EQ(controller.state, c.state);
        EXPECT_LE(std::hypot(controller.idRef, controller.iqRef), controller.Imax() * (1 + 1e-12));
        EXPECT_NEAR(controller.voltage(), controller.Umax(), 1e-6 * controller.Umax());
        const double best = Limits(controller).largestTorque(c.command < 0 ? 1.0 : -1.0);
        EXPECT_LT(std::fabs(best), std::fabs(c.command));
        EXPECT_NEAR(controller.torque(), best, 1e-6 * std::fabs(best));
    };
    for (const auto& c : cases) expectLargestTorque(c);
    for (const auto& c : ellipseMaxima) expectLargestTorque(c);
}

// The maximum-torque search on the voltage limit follows the ellipse's branch of positive q
// current whatever the command: a positive command (Tc < 0) keeps the d current found for
// the negative one and takes the negative q current on the voltage limit there.
TEST_F(CurrentControl, StateFiveOfAPositiveCommandKeepsTheDCurrentOfTheNegativeOne) {
    const OperatingPoint cases[] = {
        {1, 12000.0, 60.0, 5}, {3, 8000.0, 60.0, 5}, {3, -12000.0, 20.0, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c));
        const Controller negative = decidedAt(c.kind, c.speed, -c.command);
        const Controller positive = decidedAt(c.kind, c.speed, c.command);
        for (const Controller* controller : {&negative, &positive}) {
            EXPECT_EQ(controller->state, c.state);
            EXPECT_NEAR(controller->voltage(), controller->Umax(), 1e-6 * controller->Umax());
        }
        EXPECT_NEAR(positive.idRef, negative.idRef, 1e-12 * positive.Imax());
        EXPECT_LT(positive.iqRef, 0.0);
        EXPECT_GT(negative.iqRef, 0.0);
        EXPECT_LT(positive.torque(), 0.0);
        EXPECT_LE(std::hypot(positive.idRef, positive.iqRef), positive.Imax());
    }
}

// Turning backward with the opposite command is the same operating point mirrored: the
// steady voltages keep their magnitude when both the speed and the q current change sign,
// so the state and the d current stay and the q current and the angle change sign.
TEST_F(CurrentControl, TurningBackwardMirrorsTheReferencesOfTheOppositeCommand) {
    const OperatingPoint cases[] = {
        {1, 1000.0, 80.0, 4},  {1, 6000.0, -20.0, 2}, {1, 4500.0, 60.0, 3},  {2, 1000.0, -20.0, 1},
        {2, 1000.0, 80.0, 4},  {2, 6000.0, -20.0, 2}, {2, 8000.0, 60.0, 3},  {3, 1000.0, -20.0, 1},
        {3, 1000.0, -80.0, 4}, {3, 3000.0, -60.0, 2}, {3, 8000.0, -20.0, 2}, {3, 12000.0, 5.0, 2},
        {3, 5000.0, -80.0, 3}, {3, 4500.0, 60.0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c));
        const Controller forward = decidedAt(c.kind, c.speed, c.command);
        const Controller backward = decidedAt(c.kind, -c.speed, -c.command);
        EXPECT_EQ(forward.state, c.state);
        EXPECT_EQ(backward.state, c.state);
        EXPECT_NEAR(backward.idRef, forward.idRef, 1e-7 * forward.Imax());
        EXPECT_NEAR(backward.iqRef, -forward.iqRef, 1e-7 * forward.Imax());
        EXPECT_NEAR(backward.angle, -forward.angle, 1e-6);
    }
}

// Turning backward at the same torque, the machine that motored generates and the other way
// round. The curve of that torque, iq = Tc / (p (psi + (Ld - Lq) id)), does not depend on the
// speed, and along it the squares of the steady voltages at -we and we differ by the resistive
// term alone: |u(-we)|^2 = |u(we)|^2 - 4 Rs we Tc / p. Field weakening backward on the supply
// Umax is therefore field weakening forward on the supply whose square is Umax^2 +
// 4 Rs we Tc / p: the same references. On the same supply forward they differ.
TEST_F(CurrentControl, AtTheSameTorqueFieldWeakeningBackwardIsForwardOnAnotherSupply) {
    const OperatingPoint cases[] = {
        {4, -4000.0, -60.0, 2}, {4, -2500.0, 60.0, 2},  {4, -6000.0, -20.0, 2},
        {4, -6000.0, 20.0, 2},  {3, -8000.0, 20.0, 2},  {3, -5000.0, -40.0, 2},
        {2, -6000.0, -40.0, 2}, {2, -13000.0, 20.0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c));
        const Controller backward = decidedAt(c.kind, c.speed, c.command);
        EXPECT_EQ(backward.state, c.state);
        EXPECT_NEAR(backward.voltage(), backward.Umax(), 1e-9 * backward.Umax());
        EXPECT_NEAR(backward.torque(), -c.command, 1e-9 * std::fabs(c.command));
        EXPECT_LE(std::hypot(backward.idRef, backward.iqRef), backward.Imax());

        const double we = -backward.we(), Rs = backward.rp[1], Tc = -c.command;
        const int p = backward.ip[1];
        const double umax = std::sqrt(backward.Umax() * backward.Umax() + 4 * Rs * we * Tc / p);
        const Controller forward =
            decidedAt(c.kind, -c.speed, c.command, c.ilim, umax / std::sqrt(3.0));
        EXPECT_EQ(forward.state, c.state);
        EXPECT_NEAR(forward.idRef, backward.idRef, 1e-9 * backward.Imax());
        EXPECT_NEAR(forward.iqRef, backward.iqRef, 1e-9 * backward.Imax());
        const Controller sameSupply = decidedAt(c.kind, -c.speed, c.command);
        EXPECT_GT(std::fabs(sameSupply.idRef - backward.idRef), 0.1);
    }
}

// The maximum-torque search on the voltage limit follows the ellipse's half of the larger q
// currents at either speed. Changing the signs of the speed and of the q current together
// keeps the magnitude of the steady voltages, so the backward ellipse is the forward one
// mirrored and its upper half the mirror of the forward lower half: backward, the d current
// is that of the most negative torque on the forward lower half, for either command; forward,
// that of the largest torque on the upper half. The resistive term 2 Rs we (psi + (Ld - Lq)
// id) iq of the voltage makes the two halves differ; without resistance they mirror each
// other, and backward and forward take the same references. The smooth rotor's halves have
// their extremes at one d current whatever the resistance, so the salient rotors show it.
TEST_F(CurrentControl, StateFiveBackwardTakesTheMirrorOfTheForwardLowerHalf) {
    struct Case {
        int kind;
        double speed, Rs;
    } cases[] = {{3, -12000.0, 0.05},
                 {3, -8000.0, 0.05},
                 {4, -12000.0, 0.3},
                 {4, -16000.0, 0.3},
                 {3, -12000.0, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "machine " << c.kind << " at " << c.speed
                                          << " rev/min, " << c.Rs << " Ohm");
        Controller withResistance = machine(c.kind);
        withResistance.rp[1] = c.Rs;
        for (double command : {-60.0, 60.0}) {
            SCOPED_TRACE(command);
            const Controller backward = decidedAt(withResistance, c.speed, command);
            const Controller forward = decidedAt(withResistance, -c.speed, command);
            const Limits forwardLimits(forward);
            const double idLower = forwardLimits.extremeTorqueOnHalf(-1.0);
            const double idUpper = forwardLimits.extremeTorqueOnHalf(1.0);
            EXPECT_EQ(backward.state, 5.0);
            EXPECT_EQ(forward.state, 5.0);
            EXPECT_NEAR(backward.idRef, idLower, 1e-6);
            EXPECT_NEAR(forward.idRef, idUpper, 1e-6);
            for (const Controller* controller : {&backward, &forward}) {
                EXPECT_NEAR(controller->voltage(), controller->Umax(), 1e-9 * controller->Umax());
                EXPECT_LE(std::hypot(controller->idRef, controller->iqRef), controller->Imax());
                // Tc >= 0 takes the half of positive q current, Tc < 0 the other.
                EXPECT_GT(controller->iqRef * -command, 0.0);
            }
            if (c.Rs == 0.0) {
                EXPECT_NEAR(backward.idRef, forward.idRef, 1e-9 * forward.Imax());
                EXPECT_NEAR(backward.iqRef, forward.iqRef, 1e-9 * forward.Imax());
            } else {
                EXPECT_GT(std::fabs(backward.idRef - forward.idRef), 1.0);
            }
        }
    }
}

TEST_F(CurrentControl, LastResortWhenTheVoltageLimitCannotBeRespected) {
    // 50 A RMS: the short-circuit current of the magnet lies outside the current circle, and
    // at high speed the voltage ellipse shrinks around it.
    Controller controller;
    controller.rp[0] = 50.0;
    controller.check();
    controller.speed = 40000.0;
    controller.command = -20.0;
    calc(controller, KVN_EVAL_CHECK);
    EXPECT_EQ(controller.state, 6.0);
    EXPECT_EQ(script.lastFlag(), KVN_DISCON) << "raised until the warning is given";
    EXPECT_EQ(capture.err(), "");
    script.setTime(0.125);
    calc(controller, 0);
    EXPECT_EQ(controller.idRef, -controller.Imax());
    EXPECT_EQ(controller.iqRef, 0.0);
    EXPECT_DOUBLE_EQ(controller.angle, -90.0);
    EXPECT_GT(controller.voltage(), controller.Umax());
    EXPECT_EQ(capture.takeErr(),
              "\nWarning in EMDSMPETCC01 instance 1 for the first time at 0.125000:\n"
              "Entering 6th control state\nUmax can no longer be respected.\n"
              "So as not to slow down the simulation, this warning will be issued only once.\n");
    calc(controller, KVN_EVAL_CHECK);
    EXPECT_EQ(script.lastFlag(), KVN_EVAL_CHECK);
    calc(controller, 0);
    EXPECT_EQ(capture.err(), "");
}

// Where the available voltage falls to the lowest voltage of the constant-torque curve, the
// controller passes from field weakening at that torque (state 2) to the largest torque on
// the voltage limit (state 5). The point of the curve on the limit moves there with the
// square root of the voltage to spare, a slope without bound; within 3 % of the limit the
// reference takes a point of the curve inside the limit instead, whose d current moves at a
// bounded rate and meets state 5's at the border. The smooth rotor both ways, and the salient
// one with Ld < Lq with a current limit that takes in its border.
TEST_F(CurrentControl, NextToTheCornerOfTheVoltageLimitTheReferenceMovesAtABoundedRate) {
    const OperatingPoint cases[] = {{1, 6000.0, -20.0, 2},
                                    {1, -6000.0, 20.0, 2},
                                    {2, 8000.0, -10.0, 2, 150.0},
                                    {2, 12000.0, -20.0, 2, 150.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c));
        auto at = [&](double urms) { return decidedAt(c.kind, c.speed, c.command, c.ilim, urms); };
        // The lowest voltage along the constant-torque curve, by golden section.
        const Controller probe = at(100.0);
        const Limits limits(probe);
        const double dL = probe.Ld() - probe.Lq();
        auto curveVoltage = [&](double id) {
            return limits.voltage(id, -c.command / (4 * (psi + dL * id)));
        };
        double a = -3 * probe.Imax(), b = 0.0;
        for (int k = 0; k < 300; ++k) {
            const double m1 = a + (b - a) / 3, m2 = b - (b - a) / 3;
            (curveVoltage(m1) < curveVoltage(m2) ? b : a) =
                (curveVoltage(m1) < curveVoltage(m2)) ? m2 : m1;
        }
        const double lowest = curveVoltage(0.5 * (a + b)) / std::sqrt(3.0); // RMS, as urms
        const Controller below = at(lowest * (1 - 1e-9)), above = at(lowest * (1 + 1e-9));
        EXPECT_EQ(below.state, 5);
        if (above.state != 2) {
            ADD_FAILURE() << above.state;
            continue;
        }
        EXPECT_NEAR(above.idRef, below.idRef, 1e-3) << "the reference is continuous at the border";

        const double band = 0.03;
        double widest = 0.0;
        std::vector<double> rates;
        for (double spare : {1e-6, 1e-4, 1e-3, 0.01, 0.3, 0.6, 0.9, 0.99}) {
            // A voltage limit that leaves that share of the band over the lowest voltage.
            const double urms = lowest / (1 - band * spare);
            const Controller controller = at(urms);
            SCOPED_TRACE(spare);
            EXPECT_EQ(controller.state, 2);
            EXPECT_NEAR(controller.torque(), -c.command, 1e-9 * std::fabs(c.command));
            EXPECT_LT(controller.voltage(), controller.Umax());
            EXPECT_LE(std::hypot(controller.idRef, controller.iqRef), controller.Imax());
            rates.push_back(std::fabs(controller.idRef - above.idRef) / (urms - lowest));
            if (spare == 0.3) widest = rates.back();
        }
        for (double rate : rates) EXPECT_LT(rate, 1.5 * widest);
        // Beyond the band, the point of the curve on the limit.
        for (double spare : {1.001, 1.5}) {
            const Controller controller = at(lowest / (1 - band * spare));
            EXPECT_EQ(controller.state, 2);
            EXPECT_NEAR(controller.voltage(), controller.Umax(), 1e-9 * controller.Umax());
        }
    }
}

// Across the corner band, at every supply of the scan, a state-2 reference gives the commanded
// torque inside the voltage limit and inside the current limit: where the curve's point at the
// band's voltage lies beyond the current limit, the reference is where the curve crosses the
// current circle on its way to the point on the voltage limit. The last point is one where the
// reference once stayed beyond the current limit, by 2.4 A.
TEST_F(CurrentControl, AcrossTheCornerBandTheReferenceGivesTheTorqueWithinBothLimits) {
    int insideTheVoltageLimit = 0, onTheCurrentLimit = 0;
    auto expectWithinBothLimits = [&](const BandLine& line, const Controller& controller) {
        const double current = std::hypot(controller.idRef, controller.iqRef);
        const double Imax = controller.Imax(), Umax = controller.Umax();
        EXPECT_LE(current, Imax * (1 + 1e-12)) << describe(line) << " at " << controller.urms;
        EXPECT_LE(controller.voltage(), Umax * (1 + 1e-9))
            << describe(line) << " at " << controller.urms;
        EXPECT_NEAR(controller.torque(), -line.command, 1e-9 * std::fabs(line.command))
            << describe(line) << " at " << controller.urms;
        if (controller.voltage() < Umax * (1 - 1e-9)) {
            ++insideTheVoltageLimit;
            if (current > Imax * (1 - 1e-12)) ++onTheCurrentLimit;
        }
    };
    for (const BandLine& line : cornerBandLines()) {
        for (double urms : bandSupplies(line)) {
            const Controller controller = decidedAt(line, urms);
            if (controller.state == 2) expectWithinBothLimits(line, controller);
        }
    }
    const Controller once = decidedAt(4, 5000.0, -20.0, 70.0, 76.4816942);
    ASSERT_EQ(once.state, 2);
    expectWithinBothLimits({4, 70.0, 5000.0, -20.0, 0.0}, once);
    EXPECT_NEAR(std::hypot(once.idRef, once.iqRef), once.Imax(), 1e-9 * once.Imax());
    // The scan crosses the band, and the band reaches the current limit.
    EXPECT_GT(insideTheVoltageLimit, 5000);
    EXPECT_GT(onTheCurrentLimit, 100);
}

// Along the same scan, wherever two neighbouring supplies take different states, the border
// between them is bisected down to neighbouring doubles. Wherever the torque is continuous
// across it, so is the reference: the two states meet at one point. Where the torque jumps, the
// state across the border misses the constant-torque curve (the last resort's fixed point; for
// a positive command on a salient rotor or with much resistance, state 5's or 3's point taken
// on the voltage limit's other q-current branch) and the jump is that state's own: on the
// state-2 side of every border the reference is the curve's point on the voltage limit, which
// the band meets at its edge, at the base speed, at the current limit and at the corner. One
// border the design itself keeps apart: generating at low speed with a resistive drop at the
// least current beyond the supply, the machine runs below both speeds at which that point's
// voltage reaches the limit, and state 1 takes it beyond the voltage limit.
TEST_F(CurrentControl, AcrossTheCornerBandTheReferenceIsContinuousWhereverTheTorqueIs) {
    std::set<std::pair<int, int>> continuousInTheBand;
    int leastCurrentBeyondTheVoltageLimit = 0;
    auto expectContinuity = [&](const BandLine& line, const Border& border) {
        const Controller &below = border.below, &above = border.above;
        const int low = int(std::min(below.state, above.state));
        const int high = int(std::max(below.state, above.state));
        const std::string where = describe(line) + ", from state " + std::to_string(low) + " to " +
                                  std::to_string(high) + " at " + std::to_string(below.urms) + " V";
        const Controller& one = below.state == 1 ? below : above;
        if (one.state == 1 && one.voltage() > one.Umax() * (1 + 1e-9)) {
            ++leastCurrentBeyondTheVoltageLimit;
            return;
        }
        bool inTheBand = false;
        for (const Controller* side : {&below, &above}) {
            if (side->state != 2) continue;
            EXPECT_NEAR(side->voltage(), side->Umax(), 1e-9 * side->Umax()) << where;
            inTheBand =
                side->urms > line.lowest * (1 - 1e-9) && side->urms < line.lowest / (1 - kBand);
        }
        const double torqueJump = std::fabs(below.torque() - above.torque());
        if (torqueJump > 1e-6 * std::fabs(line.command)) return;
        // A point near the corner's tangency, or found from its q current on the current
        // circle, is good to some 1e-7 of the current limit.
        const double gap = gapBetween(below, above);
        EXPECT_LE(gap, 1e-5 * below.Imax()) << where << ": a jump of " << gap << " A, "
                                            << border.widerGap << " A across 1e-6 of the supply";
        if (inTheBand) continuousInTheBand.insert({low, high});
    };
    for (const BandLine& line : cornerBandLines()) {
        const std::vector<double> supplies = bandSupplies(line);
        Controller previous = decidedAt(line, supplies.front());
        for (size_t k = 1; k < supplies.size(); ++k) {
            const Controller next = decidedAt(line, supplies[k]);
            if (next.state != previous.state)
                expectContinuity(line, borderBetween(line, previous, next));
            previous = next;
        }
    }
    // The band's reference meets its neighbours': below base speed, on the current limit and
    // at the corner.
    const std::set<std::pair<int, int>> expected = {{1, 2}, {2, 3}, {2, 5}};
    EXPECT_EQ(continuousInTheBand, expected);
    EXPECT_GT(leastCurrentBeyondTheVoltageLimit, 0);
}

// At every border where the two states' references meet, the state changes only at a restart,
// and at a tie it stays. A restart on the other side, moved from the border by rounding, keeps
// the state the controller had. Within a step, normal and check evaluations keep it further
// on, with its own reference continued past the border, while the check raises the change;
// the restart there takes the new state. The borders: those of the corner band's scan across
// the supply, down to a third of the lowest voltage of the torque's curve, and those of a scan
// across the current limit.
TEST_F(CurrentControl, AtABorderTheStateChangesOnlyAtARestartAndAtATieItStays) {
    using Setting = std::function<void(Controller&, double)>;
    const Setting supply = [](Controller& c, double urms) { c.urms = urms; };
    const Setting currentLimit = [](Controller& c, double ilim) { c.rp[0] = ilim; };
    auto beyond = [](double x, double direction, int ulps) {
        for (int k = 0; k < ulps; ++k) x = std::nextafter(x, direction * 1e300);
        return x;
    };
    std::set<std::pair<int, int>> kept, heldWithinAStep;
    // The border between the states at settings x0 and x1 of a line, bisected down to
    // neighbouring doubles, then tried from either side.
    auto expectKept = [&](const BandLine& line, const Setting& set, double x0, double x1) {
        auto at = [&](double x) {
            Controller controller = machine(line.kind);
            controller.rp[0] = line.ilim;
            controller.urms = line.lowest;
            set(controller, x);
            return decidedAt(controller, line.speed, line.command);
        };
        Controller c0 = at(x0), c1 = at(x1);
        for (;;) {
            const double mid = 0.5 * (x0 + x1);
            if (!(std::min(x0, x1) < mid && mid < std::max(x0, x1))) break;
            const Controller c = at(mid);
            if (c.state == c0.state) {
                x0 = mid;
                c0 = c;
            } else {
                x1 = mid;
                c1 = c;
            }
        }
        if (c1.state == c0.state) return;
        if (std::fabs(c0.torque() - c1.torque()) > 1e-6 * std::fabs(line.command)) return;
        if (gapBetween(c0, c1) > 1e-5 * c0.Imax()) return;
        const int low = int(std::min(c0.state, c1.state));
        const int high = int(std::max(c0.state, c1.state));
        const std::pair<const Controller*, double> sides[2][2] = {{{&c0, x0}, {&c1, x1}},
                                                                  {{&c1, x1}, {&c0, x0}}};
        for (const auto& [fromSide, toSide] : sides) {
            const Controller& from = *fromSide.first;
            const Controller& to = *toSide.first;
            const double direction = toSide.second > fromSide.second ? 1.0 : -1.0;
            const std::string where = describe(line) + ", from state " +
                                      std::to_string(int(from.state)) + " at " +
                                      std::to_string(fromSide.second);
            for (int ulps : {0, 1, 3}) {
                Controller restart = from;
                set(restart, beyond(toSide.second, direction, ulps));
                calc(restart, 0);
                EXPECT_EQ(restart.state, from.state) << where << ", " << ulps;
                EXPECT_EQ(restart.is[0], int(from.state)) << where << ", " << ulps;
                EXPECT_LE(gapBetween(restart, from), 1e-5 * restart.Imax()) << where;
                calc(restart, KVN_EVAL_CHECK);
                EXPECT_EQ(script.lastFlag(), KVN_EVAL_CHECK) << where << ", " << ulps;
            }
            // Within a step, at the first of these settings past the tie where a restart takes
            // the other state; at none where a third state follows at once.
            Controller step = from;
            bool past = false;
            for (double beyondTheTie : {1e-7, 1e-6, 1e-5, 1e-4}) {
                Controller restart = from;
                set(restart, toSide.second * (1 + direction * beyondTheTie));
                calc(restart, 0);
                set(step, toSide.second * (1 + direction * beyondTheTie));
                past = restart.state == to.state;
                if (past || restart.state != from.state) break;
            }
            if (!past) continue;
            for (int phase : {KVN_EVAL_NORMAL, KVN_EVAL_PERTURBATION}) {
                calc(step, phase);
                EXPECT_EQ(step.state, from.state) << where;
                EXPECT_LE(gapBetween(step, from), 1e-2 * step.Imax()) << where;
                // What the kept state holds to past its border: states 1 and 2 the commanded
                // torque, 3 and 4 the current circle, 5 the voltage limit; state 2 past the
                // circle its torque's point on the circle.
                const int kept = int(from.state);
                if (kept <= 2)
                    EXPECT_NEAR(step.torque(), -line.command, 1e-9 * std::fabs(line.command))
                        << where;
                if (kept == 3 || kept == 4 || (kept == 2 && to.state == 3))
                    EXPECT_NEAR(std::hypot(step.idRef, step.iqRef), step.Imax(), 1e-9 * step.Imax())
                        << where;
                if (kept == 5)
                    EXPECT_NEAR(step.voltage(), step.Umax(), 1e-9 * step.Umax()) << where;
            }
            calc(step, KVN_EVAL_CHECK);
            EXPECT_EQ(script.lastFlag(), KVN_DISCON) << where;
            EXPECT_EQ(step.state, from.state) << where;
            calc(step, 0);
            EXPECT_EQ(step.state, to.state) << where;
            heldWithinAStep.insert({low, high});
        }
        kept.insert({low, high});
    };
    auto scan = [&](const BandLine& line, const Setting& set, const std::vector<double>& xs) {
        int previous = -1;
        for (size_t k = 0; k < xs.size(); ++k) {
            Controller controller = machine(line.kind);
            controller.rp[0] = line.ilim;
            controller.urms = line.lowest;
            set(controller, xs[k]);
            const int state = int(decidedAt(controller, line.speed, line.command).state);
            if (k > 0 && state != previous) expectKept(line, set, xs[k - 1], xs[k]);
            previous = state;
        }
    };
    for (const BandLine& line : cornerBandLines()) {
        std::vector<double> supplies;
        for (double urms = line.lowest / 3; urms < 0.995 * line.lowest; urms *= 1.01)
            supplies.push_back(urms);
        for (double urms : bandSupplies(line)) supplies.push_back(urms);
        scan(line, supply, supplies);
    }
    for (int kind : {1, 2, 3, 4, 5})
        for (double speed : {-3000.0, -500.0, 500.0, 3000.0})
            for (double command : {-60.0, -20.0, -5.0, 5.0, 20.0, 60.0}) {
                std::vector<double> limits;
                for (double ilim = 5.0; ilim < 300.0; ilim *= 1.02) limits.push_back(ilim);
                scan({kind, 0.0, speed, command, 100.0}, currentLimit, limits);
            }
    const std::set<std::pair<int, int>> meeting = {{1, 2}, {1, 4}, {2, 3}, {2, 5},
                                                   {3, 4}, {3, 5}, {3, 6}};
    EXPECT_EQ(kept, meeting);
    EXPECT_EQ(heldWithinAStep, meeting);
}

TEST_F(CurrentControl, TheBaseSpeedSeparatesStatesOneAndTwo) {
    Controller controller;
    controller.check();
    controller.command = -20.0;
    // The speed at which the maximum-torque-per-ampere point reaches the voltage limit.
    const double Ld = 0.5e-3, Lq = 0.5e-3, Rs = 0.05, Phi = 0.05, Umax = controller.Umax();
    const double Id = 0.0, Iq = 20.0 / (4 * psi);
    const int p = 4;
    double w1 = 0, w2 = 0;
    int status = -1;
    pmsm_limit_speeds(&Ld, &Id, &Umax, &Rs, &Lq, &Iq, &Phi, &p, &w1, &w2, &status);
    ASSERT_EQ(status, 1);
    const double base = std::max(w1, w2) * 60 / (2 * pi);
    for (double factor : {0.999999, 1.000001}) {
        controller.speed = base * factor;
        decide(controller);
        EXPECT_EQ(controller.state, factor < 1 ? 1.0 : 2.0) << factor;
    }
    // Turning backwards, the base speed is the negative root.
    controller.command = 20.0;
    const double Iq2 = -Iq;
    pmsm_limit_speeds(&Ld, &Id, &Umax, &Rs, &Lq, &Iq2, &Phi, &p, &w1, &w2, &status);
    const double reverse = std::min(w1, w2) * 60 / (2 * pi);
    ASSERT_LT(reverse, 0.0);
    for (double factor : {0.999999, 1.000001}) {
        controller.speed = reverse * factor;
        decide(controller);
        EXPECT_EQ(controller.state, factor < 1 ? 1.0 : 2.0) << factor;
    }
}

// Over the current limit, the smooth rotor's reference (0, +-Imax) keeps the sign of the
// commanded torque, and the speed at which its steady voltage reaches Umax separates the
// current-limited state 4 from state 3: we^2 (Lq^2 Iq^2 + psi^2) + 2 Rs psi Iq we
// + Rs^2 Iq^2 = Umax^2, the root of the speed's sign. The resistive drop makes the four
// combinations of speed and command sign two different base speeds.
TEST_F(CurrentControl, OverTheCurrentLimitTheBaseSpeedIsThatOfTheLimitedCurrent) {
    for (double command : {-80.0, 80.0}) {
        for (double direction : {1.0, -1.0}) {
            SCOPED_TRACE(::testing::Message() << command << " turning " << direction);
            Controller controller;
            controller.check();
            controller.command = command;
            const double Rs = 0.05, L = 0.5e-3, Umax = controller.Umax();
            const double iq = command < 0 ? controller.Imax() : -controller.Imax();
            const double a = L * L * iq * iq + psi * psi, b = 2 * Rs * psi * iq;
            const double c = Rs * Rs * iq * iq - Umax * Umax;
            const double we = (-b + direction * std::sqrt(b * b - 4 * a * c)) / (2 * a);
            const double base = we / 4 * 60 / (2 * pi);
            for (double factor : {0.999999, 1.000001}) {
                controller.speed = base * factor;
                decide(controller);
                EXPECT_EQ(controller.state, factor < 1 ? 4.0 : 3.0) << factor;
                if (factor < 1) {
                    EXPECT_EQ(controller.idRef, 0.0);
                    EXPECT_EQ(controller.iqRef, iq);
                }
            }
        }
    }
}

// On the machine with Ld > Lq at 6000 rev/min, the maximum-torque point of the voltage limit
// lies beyond the current circle: the current-circle search does not start from it (where
// its residual is not defined), finds no crossing on either half circle, and the controller
// takes the last resort.
TEST(CurrentControlSearch, ASearchDoesNotStartFromAPointBeyondTheCurrentCircle) {
    for (double command : {-60.0, 60.0}) {
        auto result = runInChild([&] {
            setmsghook(vfprintf);
            kvntest::PhaseScript script;
            Controller controller = machine(3);
            controller.check();
            controller.speed = 6000.0;
            controller.command = command;
            script.call(1, [&] { controller.calc(1); });
            const bool lastResort =
                controller.state == 6.0 && controller.idRef == -controller.Imax();
            std::exit(lastResort ? kvntest::kBodyReturned : 3);
        });
        EXPECT_EQ(result.exitCode, kvntest::kBodyReturned) << command << "\n" << result.err;
    }
}

TEST_F(CurrentControl, StateChangesAreRaisedAndStoredOnlyAtFlagZero) {
    Controller controller;
    controller.check();
    EXPECT_EQ(controller.is[1], 0);
    EXPECT_EQ(controller.is[2], 0);
    controller.speed = 1000.0;
    controller.command = -20.0;
    decide(controller);
    EXPECT_EQ(controller.is[0], 1);
    const double leastCurrentIq = controller.iqRef;
    // Above base speed: until a restart the state and its reference stay (the smooth rotor's
    // least current), and the check raises the change.
    controller.speed = 6000.0;
    for (int phase : {KVN_EVAL_NORMAL, KVN_EVAL_PERTURBATION, KVN_EVAL_CHECK}) {
        calc(controller, phase);
        EXPECT_EQ(script.lastFlag(), phase == KVN_EVAL_CHECK ? KVN_DISCON : phase);
        EXPECT_EQ(controller.state, 1.0);
        EXPECT_EQ(controller.idRef, 0.0);
        EXPECT_EQ(controller.iqRef, leastCurrentIq);
        EXPECT_EQ(controller.is[0], 1);
    }
    calc(controller, 0);
    EXPECT_EQ(script.lastFlag(), 0);
    EXPECT_EQ(controller.state, 2.0);
    EXPECT_EQ(controller.is[0], 2);
    calc(controller, KVN_EVAL_CHECK);
    EXPECT_EQ(script.lastFlag(), KVN_EVAL_CHECK);
    EXPECT_EQ(capture.err(), "");
}

TEST_F(CurrentControl, WithoutARealBaseSpeedTheSpeedIsTakenAsAboveIt) {
    // 1 V RMS: the resistive drop of the current alone exceeds the voltage limit.
    Controller controller;
    controller.check();
    controller.urms = 1.0;
    controller.command = -20.0;
    controller.speed = 0.0;
    calc(controller, KVN_EVAL_CHECK);
    EXPECT_EQ(script.lastFlag(), KVN_DISCON);
    // At rest, wb = 0.99 omega = 0: still below base speed.
    script.setTime(2.5);
    decide(controller);
    EXPECT_EQ(controller.state, 1.0);
    EXPECT_EQ(capture.takeErr(),
              "\nWarning in EMDSMPETCC01 instance 1 for the first time at 2.500000:\n"
              "No real solution for Base Speed.\nMaking wb = omega - epsilon.\n"
              "So as not to slow down the simulation, this warning will be issued only once.\n");
    controller.speed = 100.0;
    decide(controller);
    EXPECT_EQ(controller.state, 5.0);
    EXPECT_NEAR(controller.voltage(), controller.Umax(), 1e-6);
    EXPECT_EQ(capture.err(), "");
}

// Each axis's proportional term is the voltage that its own inductance needs to remove the
// current error in the axis's time constant, L (I* - I) / tau; against the integral term's
// rate Rs (I* - I) / tau it stands in the winding's time constant L / Rs, the zero that cancels
// the winding's pole. The voltage command adds the integral term and the machine's coupling
// voltage of that axis: -we Lq iq on d, we (Ld id + psi) on q.
TEST_F(CurrentControl, ProportionalTermsAreTheirAxisInductanceOverItsTimeConstant) {
    const OperatingPoint cases[] = {
        {2, 1000.0, -20.0, 1}, {3, 1000.0, -20.0, 1}, {2, 8000.0, -20.0, 2}, {3, -3000.0, 60.0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c));
        Controller controller = machine(c.kind);
        controller.rp[6] = 1e-3;
        controller.rp[7] = 4e-3;
        controller.check();
        controller.speed = c.speed;
        controller.command = c.command;
        controller.id = -7.0, controller.iq = 11.0;
        controller.xd = 0.3, controller.xq = -0.2;
        decide(controller);
        ASSERT_EQ(controller.state, c.state);
        const double Ld = controller.Ld(), Lq = controller.Lq(), Rs = controller.rp[1];
        const double errorD = controller.idRef - controller.id;
        const double errorQ = controller.iqRef - controller.iq;
        EXPECT_NEAR(controller.pd, Ld * errorD / 1e-3, 1e-9 * std::fabs(controller.pd));
        EXPECT_NEAR(controller.pq, Lq * errorQ / 4e-3, 1e-9 * std::fabs(controller.pq));
        EXPECT_NEAR(controller.pd / controller.dxd, Ld / Rs, 1e-12);
        EXPECT_NEAR(controller.pq / controller.dxq, Lq / Rs, 1e-12);
        const double we = controller.we();
        EXPECT_NEAR(controller.vd, controller.pd + controller.xd - we * Lq * controller.iq, 1e-9);
        EXPECT_NEAR(controller.vq, controller.pq + controller.xq + we * (Ld * controller.id + psi),
                    1e-9);
    }
}

TEST_F(CurrentControl, CurrentLoopsFollowTheirReferenceWithTheirTimeConstant) {
    // A salient machine in d-q components at constant speed:
    //   Ld did/dt = vd - Rs id + we Lq iq,  Lq diq/dt = vq - Rs iq - we (Ld id + psi).
    // The controllers cancel the winding's time constant and the coupling terms, so each
    // current rises as 1 - exp(-t / tau).
    Controller controller(2);
    controller.rp[6] = 1e-3;
    controller.rp[7] = 2e-3;
    controller.check();
    controller.speed = 1000.0;
    controller.command = -20.0;
    decide(controller);
    ASSERT_EQ(controller.state, 1.0);
    const double idRef = controller.idRef, iqRef = controller.iqRef;
    const double Ld = 0.3e-3, Lq = 0.8e-3, Rs = 0.05, we = controller.we();
    kvntest::BenchSettings settings;
    settings.step = 1e-6;
    settings.outputInterval = 1e-3;
    settings.type = "EMDSMPETCC01";
    // States: id, iq, xd, xq.
    kvntest::ComponentBench bench(
        {0.0, 0.0, 0.0, 0.0},
        [&](double, double* x, double* dx, int* flag) {
            controller.id = x[0], controller.iq = x[1], controller.xd = x[2], controller.xq = x[3];
            controller.calc(*flag);
            dx[0] = (controller.vd - Rs * x[0] + we * Lq * x[1]) / Ld;
            dx[1] = (controller.vq - Rs * x[1] - we * (Ld * x[0] + psi)) / Lq;
            dx[2] = controller.dxd;
            dx[3] = controller.dxq;
        },
        settings);
    // The integral terms build up the resistive drop of the reference currents.
    bench.onOutput([&](double t, const double* x) {
        const double riseD = 1 - std::exp(-t / 1e-3), riseQ = 1 - std::exp(-t / 2e-3);
        EXPECT_NEAR(x[0], idRef * riseD, 1e-8 * std::fabs(idRef)) << t;
        EXPECT_NEAR(x[1], iqRef * riseQ, 1e-8 * std::fabs(iqRef)) << t;
        EXPECT_NEAR(x[2], Rs * idRef * riseD, 1e-8 * std::fabs(Rs * idRef)) << t;
        EXPECT_NEAR(x[3], Rs * iqRef * riseQ, 1e-8 * std::fabs(Rs * iqRef)) << t;
    });
    bench.start();
    ASSERT_TRUE(bench.run(8e-3));
    EXPECT_EQ(controller.state, 1.0);
    EXPECT_TRUE(bench.events().empty());
}

TEST(CurrentControlFatal, SearchesThatFailEndTheRun) {
    struct Case {
        const char* what;
        int rotor;
        double speed, urms, command;
        const char* message;
    } cases[] = {
        {"voltage not a number", 1, 6000.0, nan, -20.0,
         "\nError in nlsolv at calculation 2.\nEMDSMPETCC01 instance 1\n"
         "Terminating the program.\n"},
        {"torque not a number", 2, 1000.0, 100.0, nan,
         "\nError in nlsolv at limits calculation.\nEMDSMPETCC01 instance 1\n"
         "Terminating the program.\n"},
    };
    for (const auto& c : cases) {
        auto result = runInChild([&] {
            setmsghook(vfprintf);
            kvntest::PhaseScript script;
            Controller controller(c.rotor);
            controller.check();
            controller.speed = c.speed;
            controller.urms = c.urms;
            controller.command = c.command;
            script.call(1, [&] { controller.calc(1); });
        });
        EXPECT_EQ(result.exitCode, 1) << c.what;
        const std::string ending = kvntest::endedAbnormally(c.message);
        ASSERT_GE(result.err.size(), ending.size()) << result.err;
        EXPECT_EQ(result.err.substr(result.err.size() - ending.size()), ending) << c.what << "\n"
                                                                                << result.err;
        EXPECT_NE(result.err.find("Error detected in nlsolv.\n"), std::string::npos);
    }

    // The current-circle residual refuses a q current beyond the circle.
    auto result = runInChild([] {
        setmsghook(vfprintf);
        kvntest::PhaseScript script;
        Controller controller;
        controller.check();
        controller.speed = 1000.0;
        script.call(1, [&] { controller.calc(1); });
        double beyond = 2 * controller.Imax();
        emdsmpetcc01_residual_3(&beyond);
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, kvntest::endedAbnormally("\nError in function 3 call"
                                                   "\nEMDSMPETCC01 instance 1\n"
                                                   "\nTerminating theprogram.\n"));
}

TEST(PmsmLimitSpeeds, RootsOfTheVoltageLimitAndTheirEdgeCases) {
    // Both roots put the current pair exactly on the voltage limit.
    const double Ld = 0.3e-3, Lq = 0.8e-3, Rs = 0.05, Phi = 0.05, Umax = 173.0;
    const int p = 4;
    for (double Id : {-80.0, 0.0, 30.0}) {
        for (double Iq : {-120.0, 10.0, 150.0}) {
            double w1 = 0, w2 = 0;
            int status = -1;
            pmsm_limit_speeds(&Ld, &Id, &Umax, &Rs, &Lq, &Iq, &Phi, &p, &w1, &w2, &status);
            ASSERT_EQ(status, 1) << Id << " " << Iq;
            for (double w : {w1, w2}) {
                const double we = p * w;
                const double ud = Rs * Id - we * Lq * Iq;
                const double uq = Rs * Iq + we * (Ld * Id + psi);
                EXPECT_NEAR(std::hypot(ud, uq), Umax, 1e-9 * Umax) << Id << " " << Iq;
            }
            EXPECT_LT(w1 * w2, 0.0) << "one speed forwards, one backwards";
        }
    }
    struct Case {
        const char* what;
        double Id, Iq, Rs, Umax;
        int status;
        double first, second;
    } cases[] = {
        // No resistance and no voltage: the double root at rest.
        {"double root at rest", 0.0, 50.0, 0.0, 0.0, 0, 0.0, 0.0},
        // The resistive drop alone exceeds the limit.
        {"no real root", 0.0, 100.0, 0.05, 1.0, 2, 0.0, 0.0},
        // At the magnet's short-circuit current the voltage does not grow with speed.
        {"no leading coefficient", -psi / 0.3e-3, 0.0, 0.05, 173.0, 2, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        double w1 = -1, w2 = -1;
        int status = -1;
        pmsm_limit_speeds(&Ld, &c.Id, &c.Umax, &c.Rs, &Lq, &c.Iq, &Phi, &p, &w1, &w2, &status);
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(w1, c.first) << c.what;
        EXPECT_EQ(w2, c.second) << c.what;
    }
}

TEST(CurrentControlCheck, EveryFaultIsReportedThenTheFatalLine) {
    struct Case {
        const char* what;
        double rp[8];
        int ip[2];
        std::string err; // empty when the check passes
    } cases[] = {
        {"smooth rotor, salient inductances unused",
         {1, 0, 1e-3, 0, 0, 0.1, 1e-3, 1e-3},
         {1, 1},
         ""},
        {"salient rotor, smooth inductance unused",
         {1, 0, 0, 1e-3, 2e-3, 0.1, 1e-3, 1e-3},
         {2, 1000000},
         ""},
        {"every fault, smooth rotor",
         {0, -1, 0, 0, 0, 0, 0, 0},
         {1, 0},
         "\ncurrent limit ilim must be strictly positive"
         "\nstator winding resistance Rs0 must be positive"
         "\nstator cyclic inductance Ls must be strictlypositive"
         "\nPermanent Magnet Flux linkage Phi0 must be strictly positive"
         "\nd axis PI time constant Taud must be strictlypositive"
         "\nq axis PI time constant Tauq must be strictly positive"
         "\nnumber of poles pairs must be in range [1..1000000].\n"},
        {"salient inductances",
         {nan, nan, 1e-3, 0, nan, 0.1, 1e-3, 1e-3},
         {2, 4},
         "\ncurrent limit ilim must be strictly positive"
         "\nstator winding resistance Rs0 must be positive"
         "\nstator cyclic inductance on Park's d axis Lsd must be strictly positive"
         "\nstator cyclic inductance on Park's q axis Lsq must be strictly positive"},
        {"rotor type",
         {1, 0, 0, 0, 0, 0.1, 1e-3, 1e-3},
         {3, 1000001},
         "\nrotor type must be in range [1..2].\n"
         "\nnumber of poles pairs must be in range [1..1000000].\n"},
    };
    for (const auto& c : cases) {
        auto result = runInChild([&] {
            Controller controller;
            for (int k = 0; k < 8; ++k) controller.rp[k] = c.rp[k];
            for (int k = 0; k < 2; ++k) controller.ip[k] = c.ip[k];
            controller.check();
        });
        kvntest::expectCheckOutcome(result, c.err, "EMDSMPETCC01", 1, c.what);
    }
}

} // namespace
