// EMDBLM01, the brushless machine in phase variables with a floating neutral.
#include "checkfailure.h"
#include "componentbench.h"
#include "emdblm01.h"
#include "endofrun.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

namespace {

using kvntest::runInChild;

const double pi = 3.141592653589793;
const double nan = std::numeric_limits<double>::quiet_NaN();

// One machine with its blocks and ports; speeds in rev/min as the store holds them.
struct Machine {
    int instance = 1;
    // 20 degC reference, 0.1 Ohm, 0.4 %/K, 2 mH.
    double rp[4] = {20.0, 0.1, 0.004, 2e-3};
    int ip[3] = {4, 1, 1};
    std::string text = "0.05";
    char* tp[1] = {text.data()};
    int is[5] = {};

    double va = 0, vb = 0, vc = 0, torque = 0, speed = 0, temperature = 20.0, second = 0;
    double van = 0, ia = 0, dia = 0, vbn = 0, ib = 0, dib = 0, vcn = 0, ic = 0, vn = 0;
    double relative = 0, thetae = 0, dthetae = 0, ea = 0, eb = 0, ec = 0, rs = 0;
    double resistive = 0, inductive = 0;

    void characteristic(const std::string& t) {
        text = t;
        tp[0] = text.data();
    }
    void check() { emdblm01_check(&instance, rp, ip, tp, is, &ia, &ib, &thetae); }
    void calc() {
        emdblm01_calc(&instance, &va, &vb, &vc, &torque, &speed, &temperature, &second, &van, &ia,
                      &dia, &vbn, &ib, &dib, &vcn, &ic, &vn, &relative, &thetae, &dthetae, &ea, &eb,
                      &ec, &rs, &resistive, &inductive, rp, ip, tp, is);
    }
};

class BrushlessMachine : public kvntest::RuntimeTest {};

// The machine on the bench with its states ia, ib and thetae, in steps of a 400th of the
// winding's time constant tau and with an output every tau / 2.
struct OnTheBench {
    OnTheBench(Machine& machine, double theta0, double tau)
        : bench(
              {0.0, 0.0, theta0},
              [&machine](double, double* y, double* dy, int*) {
                  machine.ia = y[0], machine.ib = y[1], machine.thetae = y[2];
                  machine.calc();
                  dy[0] = machine.dia, dy[1] = machine.dib, dy[2] = machine.dthetae;
              },
              settings(tau)) {}
    static kvntest::BenchSettings settings(double tau) {
        kvntest::BenchSettings settings;
        settings.step = tau / 400;
        settings.outputInterval = tau / 2;
        settings.type = "EMDBLM01";
        return settings;
    }
    kvntest::ComponentBench bench;
};

TEST_F(BrushlessMachine, LockedRotorCurrentStepFollowsTheRlClosedForm) {
    // A voltage step on phase a with b and c at 0: the neutral floats to V/3, so phase a
    // sees 2V/3 and phases b and c -V/3 through R and L.
    Machine machine;
    machine.check();
    const double V = 12.0, R = 0.1, L = 2e-3, tau = L / R;
    machine.va = V;
    OnTheBench onTheBench(machine, 0.0, tau);
    kvntest::ComponentBench& bench = onTheBench.bench;
    int outputs = 0;
    bench.onOutput([&](double t, const double* y) {
        const double rise = 1 - std::exp(-t / tau);
        EXPECT_NEAR(y[0], 2 * V / 3 / R * rise, 1e-9 * V / R) << t;
        EXPECT_NEAR(y[1], -V / 3 / R * rise, 1e-9 * V / R) << t;
        EXPECT_EQ(y[2], 0.0) << "the rotor is locked";
        ++outputs;
    });
    bench.start();
    ASSERT_TRUE(bench.run(5 * tau));
    EXPECT_EQ(outputs, 11);
    EXPECT_TRUE(bench.events().empty());
    EXPECT_DOUBLE_EQ(machine.vn, V / 3);
    EXPECT_DOUBLE_EQ(machine.ic, -machine.ia - machine.ib);
    EXPECT_EQ(machine.ea, 0.0);
    // A constant coefficient gives no torque: the three currents sum to zero.
    EXPECT_NEAR(machine.torque, 0.0, 1e-12);
}

// The rotor driven at constant speed with the terminals shorted: each phase is an R-L
// circuit driven by its back-EMF -K we cos(theta_k), theta_k = theta0 + we t - 2 pi k / 3,
// so from zero current i_k = p_k(t) - p_k(0) exp(-R t / L), with the steady current
// p_k = -(K we / |Z|) cos(theta_k - phi), |Z| = sqrt(R^2 + (we L)^2), tan(phi) = we L / R.
// Once the transient has died away the shaft power is the copper loss.
TEST_F(BrushlessMachine, ShortedAndSpunTheBackEmfDrivesTheRlClosedForm) {
    Machine machine;
    machine.characteristic("0.05*cos(thetae)");
    machine.check();
    machine.speed = 150.0;
    const double K = 0.05, R = 0.1, L = 2e-3, tau = L / R, theta0 = 0.3;
    const double w = 150.0 * 0.10471975511966, we = 4 * w;
    const double Z = std::hypot(R, we * L), phi = std::atan2(we * L, R);
    auto current = [&](int k, double t) {
        auto steady = [&](double s) {
            return -K * we / Z * std::cos(theta0 + we * s - 2 * pi * k / 3 - phi);
        };
        return steady(t) - steady(0.0) * std::exp(-t / tau);
    };
    OnTheBench onTheBench(machine, theta0, tau);
    kvntest::ComponentBench& bench = onTheBench.bench;
    int outputs = 0;
    bench.onOutput([&](double t, const double* y) {
        EXPECT_NEAR(y[0], current(0, t), 1e-9 * K * we / R) << t;
        EXPECT_NEAR(y[1], current(1, t), 1e-9 * K * we / R) << t;
        EXPECT_NEAR(y[2], theta0 + we * t, 1e-9) << t;
        ++outputs;
    });
    const double end = 15 * tau;
    bench.start();
    ASSERT_TRUE(bench.run(end));
    EXPECT_GE(outputs, 30);
    EXPECT_NEAR(machine.ic, current(2, end), 1e-9 * K * we / R);
    const double copper =
        R * (machine.ia * machine.ia + machine.ib * machine.ib + machine.ic * machine.ic);
    EXPECT_NEAR(copper, 1.5 * R * std::pow(K * we / Z, 2), 1e-5 * copper);
    EXPECT_NEAR(machine.torque * w, copper, 1e-5 * copper);
}

TEST_F(BrushlessMachine, TorqueTimesSpeedIsTheBackEmfPower) {
    Machine machine;
    machine.characteristic("0.08*cos(thetae) + 0.01*cos(3*thetae)");
    machine.check();
    std::mt19937 random(2);
    std::uniform_real_distribution<double> current(-50, 50), speed(-3000, 3000), angle(-10, 10),
        voltage(-300, 300);
    for (int n = 0; n < 100; ++n) {
        machine.ia = current(random), machine.ib = current(random);
        machine.speed = speed(random), machine.second = speed(random) / 10;
        machine.thetae = angle(random);
        machine.va = voltage(random), machine.vb = voltage(random), machine.vc = voltage(random);
        const double speedBefore = machine.speed, secondBefore = machine.second;
        machine.calc();
        EXPECT_DOUBLE_EQ(machine.speed, speedBefore);
        EXPECT_DOUBLE_EQ(machine.second, secondBefore);
        const double w = (speedBefore + secondBefore) * 2 * pi / 60;
        EXPECT_NEAR(machine.relative, speedBefore + secondBefore, 1e-9);
        EXPECT_NEAR(machine.dthetae, 4 * w, 1e-9);
        const double emf =
            machine.ea * machine.ia + machine.eb * machine.ib + machine.ec * machine.ic;
        EXPECT_NEAR(machine.torque * w, -emf, 1e-9 * (std::fabs(emf) + 1)) << n;
        // Winding voltages to the floating neutral: the three currents sum to zero and so
        // do the voltages across the windings less their back-EMFs.
        EXPECT_NEAR(machine.van + machine.vbn + machine.vcn - machine.ea - machine.eb - machine.ec,
                    0.0, 1e-9);
        EXPECT_NEAR(machine.ia + machine.ib + machine.ic, 0.0, 1e-12);
    }
}

TEST_F(BrushlessMachine, PhasesReadTheCharacteristicAThirdOfATurnApart) {
    Machine machine;
    machine.characteristic("thetae + Temp/1000");
    machine.check();
    machine.thetae = 0.7;
    machine.temperature = 50.0;
    machine.speed = 60.0; // one revolution per second
    machine.calc();
    const double third = 2.0943951023931953;
    const double w = 4 * 0.10471975511966 * 60.0;
    EXPECT_EQ(machine.thetae, 0.7) << "the angle state is not changed";
    EXPECT_DOUBLE_EQ(machine.ea, (0.7 + 0.05) * w);
    EXPECT_DOUBLE_EQ(machine.eb, (0.7 - third + 0.05) * w);
    EXPECT_DOUBLE_EQ(machine.ec, (0.7 - third - third + 0.05) * w);
    // The winding resistance at 50 degC.
    EXPECT_DOUBLE_EQ(machine.rs, ((50.0 - 20.0) * 0.004 + 1.0) * 0.1);
}

TEST_F(BrushlessMachine, CharacteristicFromACyclicTable) {
    kvntest::TempFolder folder;
    kvntest::InFolder here(folder.path());
    kvntest::MessageCapture capture;
    // k(thetae) of a full electrical turn, the same at every temperature; both axes are
    // cyclic, which takes three points at least.
    folder.write("bemf.tbl", "# Table format: 2D\n3 3\n0 3.141592653589793 6.283185307179586\n"
                             "0 50 100\n0.1 -0.1 0.1 0.1 -0.1 0.1 0.1 -0.1 0.1\n");
    Machine machine;
    machine.characteristic("bemf.tbl");
    machine.check();
    machine.speed = 60.0;
    const double w = 4 * 0.10471975511966 * 60.0;
    for (double turns : {0.0, 1.0, -2.0}) {
        machine.thetae = pi / 2 + 2 * pi * turns;
        machine.calc();
        EXPECT_NEAR(machine.ea, 0.0, 1e-9) << turns;
        // Phase b reads -pi/6, that is 11 pi/6 of the turn.
        EXPECT_NEAR(machine.eb / w, -0.1 + 0.2 * 5.0 / 6.0, 1e-9) << turns;
    }
}

TEST_F(BrushlessMachine, ResistiveAndInductivePowersAreIntegrated) {
    setruntype(8);
    setrunparams(0, 1e-6, 0, 0, 1, 0, 8, 0, 0.1, 0, 1, 1);
    setmonitorstatus();
    Machine machine;
    machine.check();
    machine.ia = 10.0, machine.ib = -4.0;
    machine.va = 3.0;
    for (double t : {0.0, 1.0, 2.0}) {
        SetEvalTime(t);
        machine.calc();
    }
    clearmonitorstatus();
    const double resistive = (100.0 + 16.0 + 36.0) * 0.1;
    const double inductive =
        ((2 * 10.0 - 4.0) * machine.dia + (2 * -4.0 + 10.0) * machine.dib) * 2e-3;
    EXPECT_NEAR(machine.resistive, resistive / 2 + resistive, 1e-12);
    EXPECT_NEAR(machine.inductive, std::fabs(inductive) * 1.5, 1e-12);
}

TEST(BrushlessMachineFatal, ResistanceBelowZeroAndFailedEvaluations) {
    struct Case {
        const char* what;
        double temperature;
        const char* text;
        std::string err; // empty when the calculation goes on
    } cases[] = {
        // 1 + (T - 20) 0.004 = 0 at -230 degC.
        {"zero resistance", -230.0, "0.05", ""},
        {"negative resistance", -231.0, "0.05",
         "\nFatal error in EMDBLM01 instance 1.\n\nStator winding resistance is negative: check "
         "the parameters setting.\nTerminating the program.\n"},
        {"temperature not a number", nan, "0.05",
         "\nFatal error in EMDBLM01 instance 1.\n\nStator winding resistance is negative: check "
         "the parameters setting.\nTerminating the program.\n"},
        // thetae - 2 pi / 3 = 0 for phase b.
        {"phase b", 20.0, "1/thetae",
         "\nError in EMDBLM01 instance 1 streval evaluation of bemfB.\n"
         "Terminating the program.\n"},
    };
    for (const auto& c : cases) {
        auto result = runInChild([&] {
            setmsghook(vfprintf);
            Machine machine;
            machine.characteristic(c.text);
            machine.check();
            machine.temperature = c.temperature;
            machine.thetae = 2.0943951023931953;
            machine.calc();
        });
        if (c.err.empty()) {
            EXPECT_EQ(result.exitCode, kvntest::kBodyReturned) << c.what << result.err;
            continue;
        }
        EXPECT_EQ(result.exitCode, 1) << c.what;
        const std::string expected = kvntest::endedAbnormally(c.err);
        EXPECT_EQ(
            result.err.substr(result.err.size() - std::min(result.err.size(), expected.size())),
            expected)
            << c.what << "\n"
            << result.err;
    }
}

TEST(BrushlessMachineCheck, EveryFaultIsReportedThenTheFatalLine) {
    struct Case {
        const char* what;
        double rp[4];
        int ip[3];
        std::string err; // empty when the check passes
    } cases[] = {
        {"bounds that pass", {-273.15, 0.0, -1.0, 1e-9}, {1000000, 2, 2}, ""},
        {"every fault",
         {-273.16, -1e-9, 0.0, 0.0},
         {0, 3, 0},
         "\nreference temperature T0 must be higher than -273.15 degC"
         "\nstator winding resistance at reference temperature Rs0 must be positive"
         "\nstator cyclic inductance Ls must be strictly positive"
         "\nnumber of poles pairs must be in range [1..1000000].\n"
         "\ninterpolation type must be in range [1..2].\n"
         "\ndiscontinuity handling must be in range [1..2].\n"},
        {"not numbers",
         {nan, nan, 0.0, nan},
         {1000001, 1, 1},
         "\nreference temperature T0 must be higher than -273.15 degC"
         "\nstator winding resistance at reference temperature Rs0 must be positive"
         "\nstator cyclic inductance Ls must be strictly positive"
         "\nnumber of poles pairs must be in range [1..1000000].\n"},
    };
    for (const auto& c : cases) {
        auto result = runInChild([&] {
            Machine machine;
            for (int k = 0; k < 4; ++k) machine.rp[k] = c.rp[k];
            for (int k = 0; k < 3; ++k) machine.ip[k] = c.ip[k];
            machine.check();
        });
        kvntest::expectCheckOutcome(result, c.err, "EMDBLM01", 1, c.what);
    }

    auto result = runInChild([] {
        setmsghook(vfprintf);
        Machine machine;
        machine.characteristic("(");
        machine.check();
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("\nError in EMDBLM01 instance 1 strinit initialisation of torque "
                              "coefficient datafile or expression.\nTerminating the program.\n"),
              std::string::npos)
        << result.err;
}

} // namespace
