// RDAM0: a rotary damper, constant or from a coefficient table against the relative speed;
// on a spinning inertia it takes the kinetic energy as its dissipation.
#include "checkfailure.h"
#include "componentbench.h"
#include "endofrun.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"
#include "rdam0.h"

#include <cmath>
#include <string>

namespace {

constexpr double kRpm = 0.10471975511966;

// Coefficients in N m per rev/min against the relative speed in rev/min.
const char* const kFalling = "# Table format: 1D\n0 0.01\n1000 0.005\n3000 0.002\n";

struct Damper {
    Damper(int rating, double coefficient, const std::string& file = "", int watch = 1)
        : file(file), rp{coefficient}, ip{rating, watch} {
        tp[0] = this->file.data();
        rdam0_check(&instance, rp, ip, tp, is);
    }

    double torque(double w1, double w2) {
        double out = std::nan("");
        rdam0_calc(&instance, &w1, &out, &w2, &dissipation, rp, ip, tp, is);
        return out;
    }

    std::string file;
    int instance = 1;
    double rp[1];
    int ip[2];
    char* tp[1];
    int is[2] = {0, 0};
    double dissipation = 0.0;
};

class Rdam0 : public kvntest::RuntimeTest {
  protected:
    kvntest::TempFolder folder;
    std::string table = folder.write("damper.tab", kFalling).string();
};

TEST_F(Rdam0, TorqueIsTheCoefficientTimesTheRelativeSpeed) {
    struct Case {
        int rating;
        double coefficient, w1, w2, torque;
    } cases[] = {
        {1, 0.02, 100.0, 50.0, 3.0},
        {1, 0.02, -100.0, 20.0, -1.6},
        {1, 0.0, 3000.0, 0.0, 0.0}, // no damping, no torque
        // from the table: at its points, between them, and extended beyond them
        {2, 0.0, 1000.0, 0.0, 5.0},
        {2, 0.0, 400.0, 100.0, 0.0075 * 500.0},
        {2, 0.0, 2000.0, 1000.0, 6.0},
        {2, 0.0, 0.0, 0.0, 0.0},
        {2, 0.0, -500.0, -500.0, -0.015 * 1000.0},
        {2, 0.0, 4000.0, 0.0, 0.0005 * 4000.0},
    };
    kvntest::PhaseScript script;
    for (const auto& c : cases) {
        Damper damper(c.rating, c.coefficient, table);
        EXPECT_NEAR(script.call(KVN_EVAL_NORMAL, [&] { return damper.torque(c.w1, c.w2); }),
                    c.torque, 1e-12)
            << c.rating << " " << c.w1 << " " << c.w2;
    }
}

// J dw/dt = -c w (c in N m per rev/min, w in rev/min): w = w0 exp(-c t / (J kRpm)), and the
// dissipation (in J) is the kinetic energy lost.
TEST_F(Rdam0, ASpinningInertiaDecaysAsTheClosedFormAndItsEnergyIsDissipated) {
    const double inertia = 0.2, c = 0.004, w0 = 2000.0;
    Damper damper(1, c);
    kvntest::BenchSettings settings;
    settings.step = 1e-3;
    settings.activity = true;
    double worst = 0.0;
    kvntest::ComponentBench bench(
        {w0},
        [&](double, double* y, double* dy, int*) {
            dy[0] = -damper.torque(y[0], 0.0) / inertia / kRpm;
        },
        settings);
    const double rate = c / (inertia * kRpm);
    bench.onOutput([&](double t, const double* y) {
        worst = std::max(worst, std::fabs(y[0] - w0 * std::exp(-rate * t)));
    });
    bench.start();
    ASSERT_TRUE(bench.run(3.0));
    EXPECT_LT(worst, 1e-8 * w0);
    // The activity registry starts from zero power at the first output: the first step counts
    // half of the initial power less.
    const double initialPower = c * w0 * w0 * kRpm;
    const double lost =
        0.5 * inertia * (std::pow(w0 * kRpm, 2) - std::pow(bench.y()[0] * kRpm, 2)) -
        0.5 * initialPower * settings.step;
    EXPECT_NEAR(damper.dissipation, lost, 1e-6 * lost);
}

// With the table, the inertia's speed falls as dw/dt = -c(w) w / (J kRpm); between the table
// points c is linear in w, and the energy lost is the dissipation.
TEST_F(Rdam0, ATableDamperDissipatesTheKineticEnergyLost) {
    const double inertia = 0.2, w0 = 2800.0;
    Damper damper(2, 0.0, table, 2);
    kvntest::BenchSettings settings;
    settings.step = 1e-3;
    settings.activity = true;
    kvntest::ComponentBench bench(
        {w0},
        [&](double, double* y, double* dy, int*) {
            dy[0] = -damper.torque(0.0, y[0]) / inertia / kRpm;
        },
        settings);
    bench.start();
    ASSERT_TRUE(bench.run(9.0));
    // The speed passed the table point at 1000 rev/min, which the watched table located.
    EXPECT_LT(bench.y()[0], 1000.0);
    EXPECT_EQ(bench.events().size(), 1u);
    const double c0 = 0.005 - 0.003 * (w0 - 1000.0) / 2000.0, initialPower = c0 * w0 * w0 * kRpm;
    const double lost =
        0.5 * inertia * (std::pow(w0 * kRpm, 2) - std::pow(bench.y()[0] * kRpm, 2)) -
        0.5 * initialPower * settings.step;
    EXPECT_NEAR(damper.dissipation, lost, 1e-6 * lost);
}

TEST_F(Rdam0, ChecksRefuseNegativeCoefficientsBadTablesAndOptions) {
    struct Case {
        int rating, watch;
        double coefficient;
        const char* table; // null: the falling table
        std::string messages;
    } cases[] = {
        {1, 1, 0.0, nullptr, ""},
        {2, 2, -5.0, nullptr, ""}, // the constant is not used
        {2, 1, 0.0, "# Table format: 1D\n0 0.01\n1000 -0.005\n3000 -0.002\n",
         "\n value number 2 of the damping coefficient is negative in @\n"
         "\n value number 3 of the damping coefficient is negative in @\n"},
        {2, 1, 0.0, "# Table format: 1D\n0 -0.01\n1000 0.005\n",
         "\n value number 1 of the damping coefficient is negative in @\n"},
        {2, 1, 0.0, "# Table format: 1D\n0 0.01\n0 0.005\n",
         "\n\nFor linear splines the x-values must be strictly monotonic (see values 1 and "
         "2).\n\n\nPlease check damper data.\n"},
        {0, 1, 0.0, nullptr, "\ndamper rating type must be in range [1..2].\n"},
        {3, 0, 0.0, nullptr,
         "\ndamper rating type must be in range [1..2].\n"
         "\ndiscontinuity handling must be in range [1..2].\n"},
        {1, 3, 0.0, nullptr, "\ndiscontinuity handling must be in range [1..2].\n"},
    };
    for (const auto& c : cases) {
        const auto file = c.table ? folder.write("check.tab", c.table).string() : table;
        auto result =
            kvntest::runInChild([&] { Damper damper(c.rating, c.coefficient, file, c.watch); });
        std::string messages = c.messages;
        for (auto at = messages.find('@'); at != std::string::npos; at = messages.find('@'))
            messages.replace(at, 1, file);
        kvntest::expectCheckOutcome(result, messages, "RDAM0", 1, c.messages);
    }
}

TEST(Rdam0Check, ANegativeConstantEndsTheRunAtOnce) {
    auto result = kvntest::runInChild([] {
        const int instance = 2;
        double rp[1] = {-1.0};
        int ip[2] = {1, 5}; // the bad option is not reached
        char* tp[1] = {nullptr};
        int is[2] = {0, 0};
        rdam0_check(&instance, rp, ip, tp, is);
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, kvntest::endedAbnormally("\nSubmodel RDAM0 instance 2\nDamping "
                                                   "coefficient cannot be negative\nValue is "
                                                   "-1\n\nTerminating program\n\n"));
}

} // namespace
