// ESCAVINV01, the average three-phase inverter, and the static-converter routines.
#include "checkfailure.h"
#include "componentbench.h"
#include "endofrun.h"
#include "escavinv01.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"
#include "phasescript.h"
#include "sconv.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using kvntest::runInChild;

const double pi = 3.141592653589793;
const double nan = std::numeric_limits<double>::quiet_NaN();

// Outputs of one arm.
enum { Uce, Ud, Esw, Duty, Usw, Dmin, Dmax, Ia, Ib, Loss };

// One instance with its blocks and every port; arms are numbered 0 to 2.
struct Inverter {
    int instance = 1;
    // 10 kHz; diode 0.8 V + 10 mOhm; transistor 1.1 V + 20 mOhm; 2 mJ at 300 V and 100 A.
    double rp[8] = {10e3, 0.8, 0.01, 1.1, 0.02, 2e-3, 300.0, 100.0};
    int ip[17] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2};
    std::string texts[3] = {"0", "0", "0"};
    char* tp[3] = {texts[0].data(), texts[1].data(), texts[2].data()};
    int is[15] = {};

    double set[3] = {0, 0, 0};
    double v[3] = {0, 0, 0};
    double i[3] = {0, 0, 0};
    double losses = 0, temperature = 60.0;
    double I1 = 0, U1 = 400.0, I2 = 0, U2 = 0.0;
    double arm[3][10] = {};
    double r[3] = {}, m[3] = {};
    double minusI1 = 0, U = 0, activity = 0;

    void modulation(int method, int held) {
        ip[15] = method;
        ip[16] = held;
    }
    void check() { escavinv01_check(&instance, rp, ip, tp, is); }
    void calc(int flag) {
        double(&a)[3][10] = arm;
        escavinv01_calc(&instance, &set[0], &set[1], &set[2], &v[2], &i[2], &v[1], &i[1], &v[0],
                        &i[0], &losses, &temperature, &I1, &U1, &I2, &U2, &a[0][0], &a[0][1],
                        &a[0][2], &a[0][3], &a[0][4], &a[0][5], &a[0][6], &a[0][7], &a[0][8],
                        &a[0][9], &a[1][0], &a[1][1], &a[1][2], &a[1][3], &a[1][4], &a[1][5],
                        &a[1][6], &a[1][7], &a[1][8], &a[1][9], &a[2][0], &a[2][1], &a[2][2],
                        &a[2][3], &a[2][4], &a[2][5], &a[2][6], &a[2][7], &a[2][8], &a[2][9], &r[0],
                        &r[1], &r[2], &m[0], &m[1], &m[2], &minusI1, &U, &activity, rp, ip, tp, is,
                        &flag);
    }
    // A balanced set of set points and currents at electrical angle th.
    void balanced(double amplitude, double current, double th, double lag = 0.5) {
        for (int k = 0; k < 3; ++k) {
            set[k] = amplitude * std::cos(th - 2 * pi * k / 3);
            i[k] = current * std::cos(th - lag - 2 * pi * k / 3);
        }
    }
};

class Inverters : public kvntest::RuntimeTest {
  protected:
    // Runs a calculation in an evaluation of that phase, the flag word holding it too.
    void calc(Inverter& inverter, int phase) {
        script.call(phase, [&] { inverter.calc(phase); });
    }
    kvntest::PhaseScript script;
};

TEST_F(Inverters, PhasePowerIsDcPowerPlusLossesInBothModulations) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> angle(0.0, 2 * pi), depth(0.0, 260.0),
        current(-150.0, 150.0), lag(-pi, pi);
    for (int method : {1, 2}) {
        for (int held : {1, 2}) {
            Inverter inverter;
            inverter.modulation(method, held);
            inverter.check();
            // A bus split about the ground, so that both DC terminals carry power.
            inverter.U1 = 250.0;
            inverter.U2 = -150.0;
            for (int n = 0; n < 300; ++n) {
                inverter.balanced(depth(random), current(random), angle(random), lag(random));
                // Decisions at flag 0 every few points, so that some points use the
                // conduction path of an earlier sign.
                calc(inverter, n % 3 == 0 ? 0 : 1);
                double phases = 0.0, scale = 0.0;
                for (int k = 0; k < 3; ++k) {
                    phases += inverter.v[k] * inverter.i[k];
                    scale += std::fabs(inverter.v[k] * inverter.i[k]);
                }
                const double dc = inverter.U1 * inverter.I1 + inverter.U2 * inverter.I2;
                scale += std::fabs(inverter.U1 * inverter.I1) +
                         std::fabs(inverter.U2 * inverter.I2) + std::fabs(inverter.losses);
                EXPECT_NEAR(phases, dc + inverter.losses, 1e-9 * scale)
                    << "modulation " << method << " handling " << held << " point " << n;
                double armLosses = 0.0;
                for (int k = 0; k < 3; ++k) armLosses += inverter.arm[k][Loss];
                EXPECT_DOUBLE_EQ(inverter.losses, armLosses);
                EXPECT_EQ(inverter.minusI1, -inverter.I1);
                EXPECT_EQ(inverter.U, inverter.U1 - inverter.U2);
            }
        }
    }
}

TEST_F(Inverters, LossesFollowTheConductionPathAndTheSwitchingEnergy) {
    // Per-arm modulation well inside the limits: every arm switches.
    Inverter inverter;
    inverter.modulation(2, 1);
    inverter.check();
    inverter.set[0] = 50.0, inverter.set[1] = -20.0, inverter.set[2] = -30.0;
    inverter.i[0] = 40.0, inverter.i[1] = -15.0, inverter.i[2] = -25.0;
    calc(inverter, 0);
    const double u = 400.0;
    for (int k = 0; k < 3; ++k) {
        const double i = inverter.i[k], a = std::fabs(i);
        const double* arm = inverter.arm[k];
        const double uce = 1.1 + 0.02 * a, ud = 0.8 + 0.01 * a;
        const double esw = a * (u * 2e-3 / 300.0) / 100.0;
        const double usw = 10e3 * esw / a;
        EXPECT_DOUBLE_EQ(arm[Uce], uce) << k;
        EXPECT_DOUBLE_EQ(arm[Ud], ud) << k;
        EXPECT_DOUBLE_EQ(arm[Esw], esw) << k;
        EXPECT_DOUBLE_EQ(arm[Usw], usw) << k;
        // Duty cycle from the set point; the output voltage is the set point about the
        // middle of the DC bus.
        const double d = inverter.set[k] / u + 0.5;
        EXPECT_DOUBLE_EQ(arm[Duty], d) << k;
        EXPECT_NEAR(inverter.v[k] - u / 2, inverter.set[k], 1e-12) << k;
        EXPECT_DOUBLE_EQ(arm[Dmin], (uce + usw) / u) << k;
        EXPECT_DOUBLE_EQ(arm[Dmax], (u - uce - usw) / u) << k;
        // Switching loss, then the conduction drops weighted by the share of each path.
        const double expected = i >= 0 ? usw * i + (1 - d) * uce * i + ud * i * d
                                       : -i * usw + (1 - d) * (-i) * ud + (-i) * uce * d;
        EXPECT_NEAR(arm[Loss], expected, 1e-12) << k;
        EXPECT_GT(arm[Loss], 0.0) << k;
    }

    // A zero current has no switching loss and takes the positive path.
    inverter.i[1] = 0.0;
    calc(inverter, 0);
    EXPECT_EQ(inverter.arm[1][Usw], 0.0);
    EXPECT_EQ(inverter.is[11], 1);
    EXPECT_EQ(inverter.arm[1][Loss], 0.0);
}

TEST_F(Inverters, DutyCyclesStayWithinTheirLimits) {
    std::mt19937 random(9);
    int atALimit[2] = {0, 0};
    std::uniform_real_distribution<double> angle(0.0, 2 * pi), depth(0.0, 320.0),
        current(-150.0, 150.0);
    for (int method : {1, 2}) {
        for (int held : {1, 2}) {
            Inverter inverter;
            inverter.modulation(method, held);
            inverter.check();
            for (int n = 0; n < 300; ++n) {
                inverter.balanced(depth(random), current(random), angle(random));
                calc(inverter, 0);
                for (int k = 0; k < 3; ++k) {
                    const double* arm = inverter.arm[k];
                    EXPECT_GE(arm[Duty], arm[Dmin]) << method << held << " point " << n;
                    EXPECT_LE(arm[Duty], arm[Dmax]) << method << held << " point " << n;
                    if (arm[Duty] == arm[Dmin] || arm[Duty] == arm[Dmax]) {
                        ++atALimit[method - 1];
                        const double i = inverter.i[k], u = inverter.U1 - inverter.U2;
                        if (method == 1) {
                            // A clamped arm held at a limit does not switch.
                            EXPECT_EQ(arm[Esw], 0.0);
                            EXPECT_EQ(arm[Usw], 0.0);
                        } else {
                            // Per-arm limits leave the switching voltage off: the arm at
                            // one switches, with the loss its limit was taken with.
                            const double usw = inverter.rp[0] * arm[Esw] / std::fabs(i);
                            EXPECT_GT(arm[Esw], 0.0);
                            EXPECT_DOUBLE_EQ(arm[Usw], usw);
                            const double drop = arm[Uce] + usw;
                            EXPECT_DOUBLE_EQ(arm[Duty],
                                             arm[Duty] == arm[Dmax] ? (u - drop) / u : drop / u);
                            const double conduction =
                                i >= 0 ? (1 - arm[Duty]) * arm[Uce] * i + arm[Ud] * i * arm[Duty]
                                       : (1 - arm[Duty]) * (-i) * arm[Ud] +
                                             (-i) * arm[Uce] * arm[Duty];
                            EXPECT_NEAR(arm[Loss], conduction + usw * std::fabs(i), 1e-9);
                        }
                    }
                }
            }
        }
    }
    // Both modulations reach their limits among these points.
    EXPECT_GT(atALimit[0], 0);
    EXPECT_GT(atALimit[1], 0);
}

TEST_F(Inverters, ClampedModulationHoldsOneArmAndKeepsTheLineVoltages) {
    // The arm of the set point of largest magnitude is held at the limit of its sign; the
    // offset it takes is given to the others, so the line voltages follow the set points.
    struct Case {
        double degrees;
        int sector, clamped;
        bool upper;
    } cases[] = {
        {0.0, 1, 0, true},     // V2, V3 < 0
        {80.0, -3, 2, false},  // V1, V2 > 0
        {140.0, 2, 1, true},   // V3, V1 < 0
        {180.0, -1, 0, false}, // V2, V3 > 0
        {230.0, 3, 2, true},   // V1, V2 < 0
        {290.0, -2, 1, false}, // V3, V1 > 0
    };
    for (int held : {1, 2}) {
        for (const auto& c : cases) {
            Inverter inverter;
            inverter.modulation(1, held);
            inverter.check();
            inverter.balanced(150.0, 80.0, c.degrees * pi / 180);
            calc(inverter, 0);
            EXPECT_EQ(inverter.is[13], c.sector) << c.degrees;
            const double* arm = inverter.arm[c.clamped];
            EXPECT_EQ(arm[Duty], c.upper ? arm[Dmax] : arm[Dmin]) << c.degrees;
            EXPECT_EQ(arm[Esw], 0.0) << c.degrees;
            // Limits without the switching-loss voltage under this modulation.
            EXPECT_DOUBLE_EQ(arm[Dmin], arm[Uce] / 400.0);
            for (int j = 0; j < 3; ++j) {
                const int k = (j + 1) % 3;
                EXPECT_NEAR(inverter.v[j] - inverter.v[k], inverter.set[j] - inverter.set[k], 1e-9)
                    << c.degrees << " arms " << j << " " << k;
                EXPECT_NEAR(inverter.m[j] - inverter.r[j],
                            inverter.arm[c.clamped][Duty] - inverter.r[c.clamped], 1e-15);
            }
        }
    }

    // Set points of squares summing to 0.001 or less give sector 0 and no clamping.
    Inverter inverter;
    inverter.modulation(1, 2);
    inverter.check();
    inverter.is[13] = -3;
    inverter.set[0] = 0.02, inverter.set[1] = -0.01, inverter.set[2] = -0.01;
    calc(inverter, 0);
    EXPECT_EQ(inverter.is[13], 0);
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(inverter.arm[k][Duty], inverter.r[k]);
}

// The clamped arm is chosen only for set points whose squares sum to more than 0.001 (an
// amplitude of 0.0258 for a balanced set); below, no arm is clamped. Above it, set points
// without a pair of one sign keep the sector that was held.
TEST_F(Inverters, TheSectorNeedsSetPointsWhoseSquaresSumBeyondTheThreshold) {
    struct Case {
        double set[3];
        int stored, sector;
    } cases[] = {
        {{0.025, -0.015, -0.01}, -3, 0},  // 0.00095, though the magnitudes add up to 0.05
        {{0.026, -0.015, -0.011}, -3, 1}, // 0.001022
        {{-0.011, 0.015, 0.026}, 2, -1},
        {{0.04, 0.0, 0.0}, 2, 2}, // 0.0016, and no pair of one sign
    };
    for (int held : {1, 2}) {
        for (const auto& c : cases) {
            Inverter inverter;
            inverter.modulation(1, held);
            inverter.check();
            inverter.is[13] = c.stored;
            std::copy(c.set, c.set + 3, inverter.set);
            calc(inverter, 0);
            EXPECT_EQ(inverter.is[13], c.sector) << c.set[0] << " " << c.set[1] << " " << c.set[2];
        }
    }
}

TEST_F(Inverters, HeldDecisionsChangeOnlyAtFlagZeroAndCrossingsAreRaised) {
    Inverter inverter;
    inverter.modulation(1, 2);
    inverter.check();
    inverter.balanced(150.0, 80.0, 80.0 * pi / 180, 0.0);
    calc(inverter, 0);
    ASSERT_EQ(inverter.is[13], -3);

    // Two rules at once (three positive set points): the stored one still holds.
    inverter.set[2] = 5.0;
    calc(inverter, KVN_EVAL_CHECK);
    EXPECT_EQ(script.lastFlag(), KVN_EVAL_CHECK);

    // Into the next sector: kept in every evaluation but flag 0, raised in a check.
    inverter.balanced(150.0, 80.0, 100.0 * pi / 180, 0.0);
    for (int phase : {KVN_EVAL_NORMAL, KVN_EVAL_PERTURBATION}) {
        calc(inverter, phase);
        EXPECT_EQ(script.lastFlag(), phase);
        EXPECT_EQ(inverter.is[13], -3);
    }
    calc(inverter, KVN_EVAL_CHECK);
    EXPECT_EQ(script.lastFlag(), KVN_DISCON);
    calc(inverter, 0);
    EXPECT_EQ(inverter.is[13], 2);
    calc(inverter, KVN_EVAL_CHECK);
    EXPECT_EQ(script.lastFlag(), KVN_EVAL_CHECK);

    // A current that changes sign keeps its conduction path until flag 0.
    const int stored = inverter.is[10];
    inverter.i[0] = -inverter.i[0];
    calc(inverter, KVN_EVAL_NORMAL);
    EXPECT_EQ(inverter.is[10], stored);
    calc(inverter, KVN_EVAL_CHECK);
    EXPECT_EQ(script.lastFlag(), KVN_DISCON);

    // Decisions at every evaluation: nothing held, nothing raised.
    Inverter free;
    free.modulation(1, 1);
    free.check();
    free.balanced(150.0, 80.0, 80.0 * pi / 180, 0.0);
    calc(free, 0);
    free.balanced(150.0, -80.0, 100.0 * pi / 180, 0.0);
    calc(free, KVN_EVAL_CHECK);
    EXPECT_EQ(script.lastFlag(), KVN_EVAL_CHECK);
    EXPECT_EQ(free.is[13], 2);
    EXPECT_EQ(free.is[10], free.i[0] >= 0 ? 1 : 0);
}

// With held decisions an arm's conduction path changes only for a current past zero by more
// than the run's absolute tolerance, in either direction: inside that band the held path
// stays, nothing is raised, and the losses take the held path. The relative test leaves an
// absolute tolerance of 1e-16; every type beyond it is the absolute test. Decisions at every
// evaluation follow the sign alone.
TEST_F(Inverters, HeldConductionPathsChangeOnlyPastTheAbsoluteTolerance) {
    const int mixed = 0, relative = 1, absolute = 2;
    struct Case {
        int errorType;
        double tolerance;
        int handling; // ip[16]
        int held;     // 1 the path of a positive current, 0 that of a negative one
        double current;
        int path; // the path after a flag-0 evaluation
    } cases[] = {
        // The mixed test at 1e-3: a band of 1e-3 A about zero, its edges inside it.
        {mixed, 1e-3, 2, 1, -0.5e-3, 1},
        {mixed, 1e-3, 2, 1, 0.5e-3, 1},
        {mixed, 1e-3, 2, 1, -1e-3, 1},
        {mixed, 1e-3, 2, 1, -2e-3, 0},
        {mixed, 1e-3, 2, 1, 0.0, 1},
        {mixed, 1e-3, 2, 0, 0.5e-3, 0},
        {mixed, 1e-3, 2, 0, -0.5e-3, 0},
        {mixed, 1e-3, 2, 0, 1e-3, 0},
        {mixed, 1e-3, 2, 0, 2e-3, 1},
        {mixed, 1e-3, 2, 0, 0.0, 0},
        // The absolute test: the same band; the relative test: a band of 1e-16 A.
        {absolute, 1e-3, 2, 1, -0.5e-3, 1},
        {absolute, 1e-3, 2, 0, 2e-3, 1},
        {relative, 1e-3, 2, 1, -0.5e-3, 0},
        {relative, 1e-3, 2, 0, 0.5e-3, 1},
        {relative, 1e-3, 2, 1, -0.5e-16, 1},
        {relative, 1e-3, 2, 0, 2e-16, 1},
        // Every other type is the absolute test, with the same band.
        {3, 1e-3, 2, 1, -0.5e-3, 1},
        {7, 1e-3, 2, 0, 0.5e-3, 0},
        {7, 1e-3, 2, 0, 2e-3, 1},
        {-1, 1e-3, 2, 1, -0.5e-3, 1},
        // Decisions at every evaluation: the sign, a current of zero the positive path.
        {mixed, 1e-3, 1, 1, -0.5e-3, 0},
        {mixed, 1e-3, 1, 0, 0.5e-3, 1},
        {mixed, 1e-3, 1, 0, 0.0, 1},
        // A fixed-step run leaves its tolerance unread: one that is not positive gives no
        // band, and a current of zero keeps the held path.
        {mixed, -1e-3, 2, 1, -0.5e-3, 0},
        {mixed, -1e-3, 2, 0, 0.5e-3, 1},
        {mixed, 0.0, 2, 1, -1e-300, 0},
        {mixed, 0.0, 2, 0, 0.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "error test " << c.errorType << " tolerance " << c.tolerance << " handling "
                     << c.handling << " held " << c.held << " current " << c.current);
        setrunparams(c.errorType, c.tolerance, 0, 0, 0, 0, KVN_RUN_DYNAMIC, 0, 1.0, 0.0, 1.0, 1e30);
        Inverter inverter;
        inverter.modulation(2, c.handling);
        inverter.check();
        // Set points of 0: every arm switches at a duty cycle of 0.5. Arms 2 and 3 carry
        // currents far from zero on their held paths.
        inverter.i[0] = c.current, inverter.i[1] = 50.0, inverter.i[2] = -50.0;
        inverter.is[10] = c.held, inverter.is[11] = 1, inverter.is[12] = 0;
        const int decided = c.handling == 2 ? c.held : c.path;
        for (int phase : {KVN_EVAL_NORMAL, KVN_EVAL_CHECK}) {
            calc(inverter, phase);
            EXPECT_EQ(inverter.is[10], decided) << phase;
        }
        const bool raised = c.handling == 2 && c.path != c.held;
        EXPECT_EQ(script.lastFlag(), raised ? KVN_DISCON : KVN_EVAL_CHECK);
        calc(inverter, 0);
        EXPECT_EQ(inverter.is[10], c.path);
        // The point of a decision raises nothing again: a restart there goes on.
        calc(inverter, KVN_EVAL_CHECK);
        EXPECT_EQ(script.lastFlag(), KVN_EVAL_CHECK);
        // Transistor and diode each conduct half the period: the loss is the current times
        // the drops on the path's sign, below zero for a current against the held path.
        const double* arm = inverter.arm[0];
        const double sign = c.path == 1 ? 1.0 : -1.0;
        EXPECT_DOUBLE_EQ(arm[Loss], sign * c.current * (arm[Usw] + 0.5 * (arm[Uce] + arm[Ud])));
    }
}

class InverterOverTime : public kvntest::RuntimeTest {
  protected:
    InverterOverTime() {
        inverter.modulation(1, 2);
        inverter.check();
    }
    // Runs the calculation on the bench from 0 to end, its inputs set by drive(t) before
    // each evaluation; gives the located points, and the sectors and arm 1's conduction
    // paths held after flag-0 evaluations, each change once. The run's absolute tolerance
    // is the bench's, 1e-6, unless a tolerance for an absolute test is given.
    std::vector<kvntest::BenchEvent>
    run(double step, double end, const std::function<void(double)>& drive, double tolerance = 0.0) {
        kvntest::BenchSettings settings;
        settings.step = step;
        settings.type = "ESCAVINV01";
        kvntest::ComponentBench bench(
            {0.0},
            [&](double t, double*, double* dy, int* flag) {
                drive(t);
                inverter.calc(*flag);
                if (*flag == 0 && (sectors.empty() || sectors.back() != inverter.is[13]))
                    sectors.push_back(inverter.is[13]);
                if (*flag == 0 && (paths.empty() || paths.back() != inverter.is[10]))
                    paths.push_back(inverter.is[10]);
                dy[0] = 0.0;
            },
            settings);
        const int absoluteTest = 2;
        if (tolerance > 0.0) setintol(&tolerance, &absoluteTest);
        bench.start();
        EXPECT_TRUE(bench.run(end));
        return bench.events();
    }
    Inverter inverter;
    std::vector<int> sectors, paths;
};

TEST_F(InverterOverTime, CrossingsOfSectorsAndCurrentSignsAreLocatedAtTheirZeros) {
    // Set points and currents rotate at 50 Hz; the held sector and current signs change
    // only at the located crossings, where every set point passes zero and every current
    // passes the run's absolute tolerance beyond it.
    const double w = 2 * pi * 50, lag = 0.5, period = 0.02, amplitude = 80.0;
    const double beyondZero = std::asin(1e-6 / amplitude) / w;
    const auto events =
        run(1e-4, period, [&](double t) { inverter.balanced(150.0, amplitude, w * t, lag); });
    // Each phase set point and each phase current crosses zero twice a period.
    std::vector<double> zeros;
    for (int k = 0; k < 3; ++k) {
        for (int n = -2; n < 4; ++n) {
            for (double shift : {0.0, lag}) {
                const double z = (pi / 2 + n * pi + 2 * pi * k / 3 + shift) / w;
                if (z > 0 && z < period) zeros.push_back(shift == lag ? z + beyondZero : z);
            }
        }
    }
    std::sort(zeros.begin(), zeros.end());
    ASSERT_EQ(events.size(), zeros.size());
    for (size_t n = 0; n < zeros.size(); ++n) {
        EXPECT_NEAR(events[n].time, zeros[n], 1e-11) << n;
        EXPECT_EQ(events[n].flag, KVN_DISCON);
    }
    // The clamped arm goes round: lower and upper limits in turn, each arm once for each.
    const std::vector<int> round = {1, -3, 2, -1, 3, -2, 1};
    EXPECT_EQ(sectors, round);
}

// Arm 1's current a sin(wt) against a band of 1e-3 A, the others far from zero and the set
// points fixed: a current that stays inside the band keeps the path it started on; one of
// twice the band changes its path where it passes the band, at wt = pi + pi/6 going down and
// 2 pi + pi/6 going up (asin(1/2) = pi/6), not at its zeros.
TEST_F(InverterOverTime, HeldCurrentSignsChangeWhereTheCurrentPassesTheBand) {
    const double w = 2 * pi * 50, band = 1e-3, end = 0.025;
    struct Case {
        double amplitude;
        std::vector<double> located; // in units of the period
        std::vector<int> paths;
    } cases[] = {
        {0.5 * band, {}, {1}},
        {2.0 * band, {7.0 / 12, 13.0 / 12}, {1, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amplitude);
        paths.clear();
        const auto events = run(
            1e-4, end,
            [&](double t) {
                inverter.balanced(150.0, 50.0, 0.3);
                inverter.i[0] = c.amplitude * std::sin(w * t);
            },
            band);
        ASSERT_EQ(events.size(), c.located.size());
        for (size_t n = 0; n < events.size(); ++n)
            EXPECT_NEAR(events[n].time, c.located[n] * 0.02, 1e-11) << n;
        EXPECT_EQ(paths, c.paths);
    }
}

// Set points of a fixed phase whose amplitude falls as 0.06 (1 - t): their squares sum to
// 1.5 x 0.0036 (1 - t)^2, which passes 0.001 at t = 1 - sqrt(0.001 / 0.0054); there the held
// sector falls to 0, at a located crossing.
TEST_F(InverterOverTime, TheSectorFallsToZeroWhereTheSetPointsPassTheThreshold) {
    const auto events =
        run(1e-3, 0.9, [&](double t) { inverter.balanced(0.06 * (1.0 - t), 80.0, 0.3, 0.0); });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NEAR(events[0].time, 1.0 - std::sqrt(0.001 / 0.0054), 1e-11);
    EXPECT_EQ(sectors, std::vector<int>({1, 0}));
}

class InverterMessages : public Inverters {
  protected:
    void TearDown() override {
        clearmonitorstatus();
        Inverters::TearDown();
    }
    // An output evaluation at t = 0.25.
    void output(Inverter& inverter) {
        script.setTime(0.25);
        setmonitorstatus();
        calc(inverter, KVN_EVAL_NORMAL);
        clearmonitorstatus();
    }
    kvntest::MessageCapture capture;
};

TEST_F(InverterMessages, DistortionIsReportedOnceWhenALimitedDutyDiffers) {
    const std::string warning =
        "\nWarning in ESCAVINV01 instance 1 for the first time at 0.250000 : Voltage set points "
        "are greater than the maximum output voltage.\n"
        "Output voltage will be distorted. Reduce the modulation depth to fix the problem.\n";
    struct Case {
        int method, held;
        double amplitude;
        bool distorted;
    } cases[] = {{2, 1, 150.0, false}, {2, 1, 230.0, true}, {2, 2, 230.0, true},
                 {1, 1, 150.0, false}, {1, 1, 240.0, true}, {1, 2, 240.0, true}};
    for (const auto& c : cases) {
        Inverter inverter;
        inverter.modulation(c.method, c.held);
        inverter.check();
        inverter.balanced(c.amplitude, 80.0, 0.3);
        calc(inverter, 0);
        EXPECT_EQ(capture.err(), "") << "only output evaluations warn";
        output(inverter);
        EXPECT_EQ(capture.takeErr(), c.distorted ? warning : "")
            << c.method << " " << c.held << " " << c.amplitude;
        output(inverter);
        EXPECT_EQ(capture.takeErr(), "") << "once per instance and run";
    }
}

// A calculation in a child process; its messages go to standard error as in a program.
kvntest::ProcessResult calculated(const std::function<void(Inverter&)>& prepare, int phase,
                                  bool output) {
    return runInChild([&] {
        setmsghook(vfprintf);
        Inverter inverter;
        prepare(inverter);
        inverter.check();
        kvntest::PhaseScript script(0.0, 0.25);
        if (output) setmonitorstatus();
        script.call(phase, [&] { inverter.calc(phase); });
    });
}

// A DC link at 0 V (an implicit voltage before the initialisation has moved it) passes no
// voltage to the phases and takes no power from them: the power balance holds with every
// output finite, so the iteration can go on from there.
TEST_F(Inverters, ZeroDcVoltageOutsideAnOutputPassesNoPower) {
    for (int method : {1, 2}) {
        for (int held : {1, 2}) {
            Inverter inverter;
            inverter.modulation(method, held);
            inverter.check();
            inverter.U1 = 0.0;
            inverter.U2 = 0.0;
            inverter.balanced(120.0, 80.0, 0.3);
            for (int phase : {0, 1}) {
                calc(inverter, phase);
                for (int k = 0; k < 3; ++k) {
                    EXPECT_EQ(inverter.v[k], 0.0) << method << held << k;
                    EXPECT_TRUE(std::isfinite(inverter.r[k])) << method << held << k;
                }
                EXPECT_TRUE(std::isfinite(inverter.losses)) << method << held;
                EXPECT_NEAR(inverter.I1, 0.0, 1e-12) << method << held;
                EXPECT_NEAR(inverter.I2, 0.0, 1e-12) << method << held;
            }
        }
    }
}

TEST(InverterFatalPaths, DcVoltageAndDropVoltages) {
    const std::string shortCircuit =
        "Error in ESCAVINV01 instance 1 = 0.250000 : Diodes short circuit are out of model "
        "assumptions: DC voltage must be positive.\nTerminating the program.\n";
    const std::string drops =
        "Error in ESCAVINV01 instance 1 = 0.250000 : (Vdc1 - Vdc2) <= (Uce + Ud + Usw). DC "
        "voltage must be greater than losses drop voltage :  \nTerminating the program.\n";
    struct Case {
        const char* what;
        double U1, U2;
        int phase;
        bool output;
        std::string err; // empty when the calculation goes on
    } cases[] = {
        {"zero in a normal evaluation", 200.0, 200.0, 1, false, ""},
        {"zero at flag 0", 0.0, 0.0, 0, false, ""},
        {"zero in an output", 200.0, 200.0, 1, true, shortCircuit},
        {"not a number", nan, 0.0, 1, false, shortCircuit},
        {"negative in a normal evaluation", -10.0, 0.0, 1, false, ""},
        {"negative in an output", -10.0, 0.0, 1, true, shortCircuit},
        {"below the drops in a normal evaluation", 2.0, 0.0, 1, false, ""},
        {"below the drops in an output", 2.0, 0.0, 1, true, drops},
        {"above the drops in an output", 400.0, 0.0, 1, true, ""},
    };
    for (const auto& c : cases) {
        auto result = calculated(
            [&](Inverter& inverter) {
                inverter.U1 = c.U1;
                inverter.U2 = c.U2;
                inverter.balanced(0.5, 30.0, 0.2);
            },
            c.phase, c.output);
        if (c.err.empty()) {
            EXPECT_EQ(result.exitCode, kvntest::kBodyReturned) << c.what << "\n" << result.err;
            EXPECT_EQ(result.err, "") << c.what;
        } else {
            EXPECT_EQ(result.exitCode, 1) << c.what;
            EXPECT_EQ(result.err, kvntest::endedAbnormally(c.err)) << c.what;
        }
    }
}

// An inverter of slow switches, 20 kHz with 0.45 J at 300 V and 100 A: each switching arm
// needs Usw = 20e3 x 0.45 U / (300 x 100) = 0.3 U of the DC voltage beside its drops, and
// the arm of 30 A (arm 3) drops Uce + Ud = 1.7 + 1.1 = 2.8 V. In an output the DC voltage
// must exceed the sum for every arm.
TEST(InverterFatalPaths, TheSwitchingVoltageCountsInTheDropTest) {
    const std::string drops =
        "Error in ESCAVINV01 instance 1 = 0.250000 : (Vdc1 - Vdc2) <= (Uce + Ud + Usw). DC "
        "voltage must be greater than losses drop voltage :  \nTerminating the program.\n";
    struct Case {
        double u;
        bool fatal;
    } cases[] = {
        {3.5, true},  // 2.8 + 1.05 > 3.5, while arms 1 and 2 stay below it
        {4.5, false}, // 2.8 + 1.35 < 4.5
    };
    for (const auto& c : cases) {
        auto result = calculated(
            [&](Inverter& inverter) {
                inverter.rp[0] = 20e3;
                inverter.rp[5] = 0.45;
                inverter.U1 = c.u;
                inverter.U2 = 0.0;
                inverter.i[0] = 2.0, inverter.i[1] = -3.0, inverter.i[2] = 30.0;
            },
            1, true);
        if (c.fatal) {
            EXPECT_EQ(result.exitCode, 1) << c.u;
            EXPECT_EQ(result.err, kvntest::endedAbnormally(drops)) << c.u;
        } else {
            EXPECT_EQ(result.exitCode, kvntest::kBodyReturned) << c.u << "\n" << result.err;
            EXPECT_EQ(result.err, "") << c.u;
        }
    }
}

TEST(InverterFatalPaths, CharacteristicsThatCannotBeEvaluated) {
    struct Case {
        int law;
        const char* message;
    } cases[] = {
        {0, "\nError in ESCAVINV01 instance 1 streval evaluation of arm 2 transistor drop "
            "voltage.\nTerminating the program.\n"},
        {1, "\nError in ESCAVINV01 instance 1 streval evaluation of arm 2 diode drop "
            "voltage.\nTerminating the program.\n"},
        {2, "\nError in ESCAVINV01 instance 1 streval evaluation of arm 2 switching loss "
            "energy.\nTerminating the program.\n"},
    };
    for (const auto& c : cases) {
        auto result = calculated(
            [&](Inverter& inverter) {
                inverter.ip[12 + c.law] = 2;
                // Arm 2 carries 40 A: the division by zero fails its evaluation.
                inverter.texts[c.law] = "1/(i-40)";
                inverter.tp[c.law] = inverter.texts[c.law].data();
                inverter.i[0] = 10.0, inverter.i[1] = -40.0, inverter.i[2] = 30.0;
            },
            1, false);
        EXPECT_EQ(result.exitCode, 1) << c.law;
        EXPECT_NE(result.err.find(kvntest::endedAbnormally(c.message)), std::string::npos)
            << result.err;
    }

    auto result = runInChild([] {
        setmsghook(vfprintf);
        Inverter inverter;
        inverter.ip[14] = 2;
        inverter.texts[2] = "no_such_table_or_expression(";
        inverter.tp[2] = inverter.texts[2].data();
        inverter.check();
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("\nError in ESCAVINV01 instance 1 strinit initialisation of "
                              "switching loss energy datafile or expression.\n"
                              "Terminating the program.\n"),
              std::string::npos)
        << result.err;
}

TEST_F(Inverters, CharacteristicsOfTemperatureAndCurrent) {
    kvntest::TempFolder folder;
    kvntest::InFolder here(folder.path());
    kvntest::MessageCapture capture;
    // The diode drop 0.8 V + 10 mOhm + 1 mV/K as a table over temperature and current.
    folder.write("diode.tbl", "# Table format: 2D\n2 2\n0 100\n0 200\n0.8 0.9 2.8 2.9\n");
    for (int interpolation : {1, 2}) {
        Inverter inverter;
        inverter.modulation(2, 1);
        inverter.ip[12] = inverter.ip[13] = inverter.ip[14] = 2;
        inverter.ip[4] = interpolation;
        inverter.texts[0] = "1.1 + 0.02*i + 0.002*(Temp - 25)";
        inverter.texts[1] = "diode.tbl";
        inverter.texts[2] = "2e-3*i/100";
        for (int k = 0; k < 3; ++k) inverter.tp[k] = inverter.texts[k].data();
        inverter.check();
        inverter.i[0] = 40.0, inverter.i[1] = -15.0, inverter.i[2] = -25.0;
        calc(inverter, 0);
        for (int k = 0; k < 3; ++k) {
            const double a = std::fabs(inverter.i[k]);
            EXPECT_NEAR(inverter.arm[k][Uce], 1.1 + 0.02 * a + 0.002 * 35, 1e-12) << k;
            EXPECT_NEAR(inverter.arm[k][Ud], 0.8 + 0.01 * a + 0.001 * 60, 1e-9) << k;
            // The energy of the characteristic is at the reference voltage.
            EXPECT_NEAR(inverter.arm[k][Esw], 2e-3 * a / 100 * 400.0 / 300.0, 1e-15) << k;
        }
    }
}

// A characteristic of the current alone, tabulated at 20, 100 and 180 A (the same at both
// temperatures), read beyond both ends and inside. Linear interpolation follows the linear
// out-of-range mode (1 extends the end segment, 2 holds the end value). Cubic interpolation is
// the natural spline through the three points, whatever the linear mode: with h = 80 A its
// middle moment is M = 3 (y0 - 2 y1 + y2) / (2 h^2), and beyond an end the cubic mode either
// extends it with its end slope (1) or continues the end cubic (2).
struct CurrentCharacteristic {
    double y[3];

    double linear(double i, int mode) const {
        if (i < 20.0) return mode == 2 ? y[0] : y[0] + (y[1] - y[0]) / 80.0 * (i - 20.0);
        if (i > 180.0) return mode == 2 ? y[2] : y[2] + (y[2] - y[1]) / 80.0 * (i - 180.0);
        return i <= 100.0 ? y[0] + (y[1] - y[0]) * (i - 20.0) / 80.0
                          : y[1] + (y[2] - y[1]) * (i - 100.0) / 80.0;
    }
    double cubic(double i, int mode) const {
        const double h = 80.0, M = 3.0 * (y[0] - 2.0 * y[1] + y[2]) / (2.0 * h * h);
        // The two segments' cubics, each valid on its own side of the middle point.
        auto left = [&](double x) {
            return M * std::pow(x - 20.0, 3) / (6 * h) + y[0] / h * (100.0 - x) +
                   (y[1] / h - M * h / 6) * (x - 20.0);
        };
        auto right = [&](double x) {
            return M * std::pow(180.0 - x, 3) / (6 * h) + (y[1] / h - M * h / 6) * (180.0 - x) +
                   y[2] / h * (x - 100.0);
        };
        if (i < 20.0 && mode == 1) return y[0] + ((y[1] - y[0]) / h - M * h / 6) * (i - 20.0);
        if (i > 180.0 && mode == 1) return y[2] + ((y[2] - y[1]) / h + M * h / 6) * (i - 180.0);
        return i <= 100.0 ? left(i) : right(i);
    }
    std::string table() const {
        std::string text = "# Table format: 2D\n2 3\n0 100\n20 100 180\n";
        for (double v : y) text += std::to_string(v) + " " + std::to_string(v) + " ";
        return text + "\n";
    }
};

TEST_F(Inverters, TableCharacteristicsEndAsTheirInterpolationTypeSays) {
    kvntest::TempFolder folder;
    kvntest::InFolder here(folder.path());
    const CurrentCharacteristic laws[3] = {
        {{1.0, 1.8, 2.2}}, {{0.8, 1.0, 1.6}}, {{1e-3, 2.5e-3, 3e-3}}};
    const char* const files[3] = {"transistor.tbl", "diode.tbl", "switching.tbl"};
    for (int law = 0; law < 3; ++law) folder.write(files[law], laws[law].table());
    // Interpolation type, linear and cubic out-of-range modes; each law takes another row,
    // so that every law meets every combination.
    const int options[8][3] = {{1, 1, 1}, {1, 1, 2}, {1, 2, 1}, {1, 2, 2},
                               {2, 1, 1}, {2, 1, 2}, {2, 2, 1}, {2, 2, 2}};
    for (int row = 0; row < 8; ++row) {
        Inverter inverter;
        inverter.modulation(2, 1);
        inverter.ip[12] = inverter.ip[13] = inverter.ip[14] = 2;
        const int* chosen[3];
        for (int law = 0; law < 3; ++law) {
            chosen[law] = options[(row + 3 * law) % 8];
            inverter.ip[4 * law] = chosen[law][0];
            inverter.ip[4 * law + 1] = chosen[law][1];
            inverter.ip[4 * law + 3] = chosen[law][2];
            inverter.texts[law] = files[law];
            inverter.tp[law] = inverter.texts[law].data();
        }
        inverter.check();
        inverter.i[0] = 250.0, inverter.i[1] = -5.0, inverter.i[2] = 60.0;
        calc(inverter, 0);
        for (int k = 0; k < 3; ++k) {
            const double a = std::fabs(inverter.i[k]);
            double expected[3];
            for (int law = 0; law < 3; ++law) {
                const int* o = chosen[law];
                expected[law] = o[0] == 1 ? laws[law].linear(a, o[1]) : laws[law].cubic(a, o[2]);
            }
            SCOPED_TRACE(::testing::Message() << "row " << row << ", " << a << " A");
            EXPECT_NEAR(inverter.arm[k][Uce], expected[0], 1e-9);
            EXPECT_NEAR(inverter.arm[k][Ud], expected[1], 1e-9);
            // The energy of the characteristic is at the reference voltage.
            EXPECT_NEAR(inverter.arm[k][Esw], expected[2] * 400.0 / 300.0, 1e-12);
        }
    }
}
TEST(InverterCheck, EveryFaultIsReportedThenTheFatalLine) {
    struct Case {
        const char* what;
        double rp[8];
        int ip[17];
        std::string err;
    } cases[] = {
        {"every real",
         {0.0, -1.0, -1.0, -1.0, -1.0, -1.0, 0.0, 0.0},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         "\nfrequency must be strictly positive\n"
         "\ndiode forward drop voltage must be positive\n"
         "\ndiode resistance must be positive\n"
         "\ntransistor forward drop voltage must be positive\n"
         "\ntransistor resistance must be positive\n"
         "\nenergy lost by switching must be positive\n"
         "\nreference DC voltage for switching losses must be strictly positive\n"
         "\nreference current for switching losses must be strictly positive\n"},
        {"not numbers",
         {nan, 0.0, 0.0, 0.0, 0.0, nan, nan, 1.0},
         {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2},
         "\nfrequency must be strictly positive\n"
         "\nenergy lost by switching must be positive\n"
         "\nreference DC voltage for switching losses must be strictly positive\n"},
        {"every option",
         {1e4, 0, 0, 0, 0, 0, 1, 1},
         {0, 3, 0, 3, 0, 3, 0, 3, 0, 3, 0, 3, 0, 3, 0, 3, 0},
         "\ninterpolation type must be in range [1..2].\n"
         "\nlinear data out of range mode must be in range [1..2].\n"
         "\ndiscontinuity handling must be in range [1..2].\n"
         "\ncubic data out of range mode must be in range [1..2].\n"
         "\ninterpolation type must be in range [1..2].\n"
         "\nlinear data out of range mode must be in range [1..2].\n"
         "\ndiscontinuity handling must be in range [1..2].\n"
         "\ncubic data out of range mode must be in range [1..2].\n"
         "\ninterpolation type must be in range [1..2].\n"
         "\nlinear data out of range mode must be in range [1..2].\n"
         "\ndiscontinuity handling must be in range [1..2].\n"
         "\ncubic data out of range mode must be in range [1..2].\n"
         "\ntransistor characteristic must be in range [1..2].\n"
         "\ndiode characteristic must be in range [1..2].\n"
         "\nswitching losses characteristic must be in range [1..2].\n"
         "\nmodulation must be in range [1..2].\n"
         "\ndiscontinuity handling must be in range [1..2].\n"},
        {"zero drops and energy pass",
         {1e4, 0, 0, 0, 0, 0, 1, 1},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         ""},
    };
    for (const auto& c : cases) {
        auto result = runInChild([&] {
            Inverter inverter;
            for (int k = 0; k < 8; ++k) inverter.rp[k] = c.rp[k];
            for (int k = 0; k < 17; ++k) inverter.ip[k] = c.ip[k];
            inverter.check();
        });
        kvntest::expectCheckOutcome(result, c.err, "ESCAVINV01", 1, c.what);
    }
}

class StaticConverter : public kvntest::RuntimeTest {};

TEST_F(StaticConverter, DropVoltageAndSwitchingEnergy) {
    const double v0 = 1.2, r = 0.05, temperature = 40.0, e = 3e-3, vref = 300, iref = 150;
    int handle = -1;
    double result = -7.0;
    for (double i : {-60.0, 0.0, 60.0}) {
        int option = 1;
        EXPECT_EQ(sconv_drop_voltage(&option, &v0, &r, &temperature, &i, &handle, &result), 1);
        EXPECT_DOUBLE_EQ(result, 1.2 + 0.05 * std::fabs(i));
        const double u1 = 450.0, u2 = -150.0;
        EXPECT_EQ(sconv_switching_energy(&option, &e, &vref, &iref, &u1, &u2, &temperature, &i,
                                         &handle, &result),
                  1);
        // The reference energy scales with the current and the DC voltage.
        EXPECT_NEAR(result, e * std::fabs(i) / iref * 600.0 / vref, 1e-18);
        // No DC voltage, no switching loss.
        EXPECT_EQ(sconv_switching_energy(&option, &e, &vref, &iref, &u1, &u1, &temperature, &i,
                                         &handle, &result),
                  1);
        EXPECT_EQ(result, 0.0);
    }
    // Another option leaves the result as it was.
    int other = 3;
    const double i = 10.0, u1 = 1.0, u2 = 0.0;
    result = -7.0;
    EXPECT_EQ(sconv_drop_voltage(&other, &v0, &r, &temperature, &i, &handle, &result), 1);
    EXPECT_EQ(sconv_switching_energy(&other, &e, &vref, &iref, &u1, &u2, &temperature, &i, &handle,
                                     &result),
              1);
    EXPECT_EQ(result, -7.0);

    // A characteristic of (Temp, |i|), and one that cannot be evaluated.
    const char* names[2] = {"Temp", "i"};
    const int two = 2, linear = 2, zero = 0;
    const int modes[4] = {2, 2, 2, 2};
    const double slopes[4] = {0, 0, 0, 0};
    handle = strinit("0.01*Temp + i", &two, names, &two, &linear, modes, modes, slopes, &zero);
    ASSERT_GE(handle, 0);
    int option = 2;
    const double negative = -5.0;
    EXPECT_EQ(sconv_drop_voltage(&option, &v0, &r, &temperature, &negative, &handle, &result), 1);
    EXPECT_DOUBLE_EQ(result, 0.4 + 5.0);
    EXPECT_EQ(sconv_switching_energy(&option, &e, &vref, &iref, &u1, &u2, &temperature, &negative,
                                     &handle, &result),
              1);
    EXPECT_DOUBLE_EQ(result, 5.4 / 300.0);
    kvntest::MessageCapture capture;
    int invalid = 99;
    EXPECT_EQ(sconv_drop_voltage(&option, &v0, &r, &temperature, &i, &invalid, &result), 0);
    EXPECT_EQ(sconv_switching_energy(&option, &e, &vref, &iref, &u1, &u2, &temperature, &i,
                                     &invalid, &result),
              0);
}

TEST(SpaceVectorSector, TwelveRegionsAndTheComponentsAlongTheirEdges) {
    // The edge of each 60 degree sector that the first and the second component go with.
    const double firstEdge[6] = {0, 120, 120, 240, 240, 0};
    const double secondEdge[6] = {60, 60, 180, 180, 300, 300};
    for (int region = 1; region <= 12; ++region) {
        for (double within : {0.1, 0.5, 0.9}) {
            const double th = (region - 1 + within) * pi / 6;
            const double amplitude = 100.0;
            const double a = amplitude * std::cos(th), b = amplitude * std::cos(th - 2 * pi / 3),
                         c = amplitude * std::cos(th + 2 * pi / 3);
            double alpha, beta, first, second;
            int sector = -1;
            sconv_svm_sector(&a, &b, &c, &alpha, &beta, &first, &second, &sector);
            EXPECT_EQ(sector, region) << th;
            EXPECT_NEAR(alpha, 1.5 * amplitude * std::cos(th), 1e-9);
            EXPECT_NEAR(beta, 1.5 * amplitude * std::sin(th), 1e-9);
            const int pair = (region - 1) / 2;
            const double e1 = firstEdge[pair] * pi / 180, e2 = secondEdge[pair] * pi / 180;
            EXPECT_NEAR(first * std::cos(e1) + second * std::cos(e2), alpha, 1e-9) << region;
            EXPECT_NEAR(first * std::sin(e1) + second * std::sin(e2), beta, 1e-9) << region;
            EXPECT_GE(first, 0.0);
            EXPECT_GE(second, 0.0);
        }
    }
    // The origin, and a set that is not a number.
    double alpha, beta, first = 3, second = 4;
    int sector = 5;
    const double zero = 0.0, one = 1.0;
    sconv_svm_sector(&zero, &zero, &zero, &alpha, &beta, &first, &second, &sector);
    EXPECT_EQ(sector, 0);
    EXPECT_EQ(first, 0.0);
    EXPECT_EQ(second, 0.0);
    first = 3, second = 4, sector = 5;
    sconv_svm_sector(&nan, &one, &zero, &alpha, &beta, &first, &second, &sector);
    EXPECT_EQ(sector, 5);
    EXPECT_EQ(first, 3.0);
    EXPECT_EQ(second, 4.0);
}

} // namespace
