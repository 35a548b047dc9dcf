// The resistors EBR01 and EBR02 with their three references, and the four-port node EB4N04.
#include "eb4n04.h"
#include "ebr01.h"
#include "ebr02.h"
#include "kvntest.h"
#include "kvnutils.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

using kvntest::runInChild;

const double nan = std::numeric_limits<double>::quiet_NaN();

using Check = void (*)(const int*, double*, int*, double*, int*);

// One row of a check table. Rows that expect the run to end leave out resistance, because the
// child exits before it is compared.
struct CheckCase {
    const char* what;
    double rp[5]; // resistance, resistivity, conductivity, length (mm), section (mm²)
    int type;
    int exitCode; // kBodyReturned when the check returns
    // When the check returns, this is the whole error output. When exitCode is 1, it is only the
    // part before the lines that fatal() adds.
    std::string err;
    double resistance = 0.0; // rs[0] when the check returns
};

// The instance number is fixed at 2 to match the one runChecks passes to the check.
std::string fatal(const char* type) {
    return std::string("\nFatal error in ") + type + " instance 2.\nTerminating the program.\n";
}

// Two rows of the EBR01 table expect this once-only warning, as do two of the EBR02 table. That
// works because each row runs in a child of its own.
const std::string kNegative =
    "\nResistance value is negative: it corresponds to energy supply from outside world.\n"
    "So as not to slow down the simulation, this warning will be issued only once.\n";

// Runs each row in a child process, since a check that finds a fault ends the process. The child
// turns the comparison of rs[0] into its exit code, and the parent compares that code and the
// error text with the row.
void runChecks(const char* type, Check check, const CheckCase* begin, const CheckCase* end) {
    for (const CheckCase* c = begin; c != end; ++c) {
        auto result = runInChild([&] {
            const int instance = 2;
            double rp[5];
            // The check takes a pointer to non-const values, so it gets a copy and the table row
            // stays as written.
            for (int k = 0; k < 5; ++k) rp[k] = c->rp[k];
            int ip[1] = {c->type};
            // No row expects -99, so a check that returns without setting rs[0] exits with 3.
            double rs[1] = {-99.0};
            int is[1] = {0};
            check(&instance, rp, ip, rs, is);
            // The tolerance is relative, so an expected resistance of 0 must be met exactly. A NaN
            // result fails the comparison and also gives 3.
            std::exit(std::fabs(rs[0] - c->resistance) <= 1e-12 * std::fabs(c->resistance)
                          ? kvntest::kBodyReturned
                          : 3);
        });
        EXPECT_EQ(result.exitCode, c->exitCode) << type << ": " << c->what << "\n" << result.err;
        // On a fatal end only the start of the error output is compared, so text printed after the
        // fatal lines does not matter. A check that returns must match in full, which also catches
        // an unexpected message.
        if (c->exitCode == 1)
            EXPECT_EQ(result.err.rfind(c->err + fatal(type), 0), 0u)
                << type << ": " << c->what << "\n"
                << result.err;
        else
            EXPECT_EQ(result.err, c->err) << type << ": " << c->what;
    }
}

TEST(Resistors, Ebr01ChecksEveryReferenceWhateverTheType) {
    const int ok = kvntest::kBodyReturned;
    // With 1000 mm and 1 mm², the resistivity row gives 1.7e-8 * 1 m / 1e-6 m² = 0.017 ohm. A
    // fault in a reference that the type does not select still ends the run, and all faults are
    // printed before it does. A negative resistance alone only warns; together with real faults,
    // its text comes first and the fatal lines replace the "Warning in" line.
    const CheckCase cases[] = {
        {"resistance", {2.0, 1.7e-8, 5.8e7, 1000, 1}, 1, ok, "", 2.0},
        {"resistivity", {2.0, 1.7e-8, 5.8e7, 1000, 1}, 2, ok, "", 0.017},
        {"conductivity", {2.0, 1.7e-8, 5.8e7, 1000, 1}, 3, ok, "", 1.0 / 5.8e7 / 1e-6},
        {"negative resistance",
         {-4.0, 1e-8, 1e7, 1, 1},
         1,
         ok,
         kNegative + "\nWarning in EBR01 instance 2.\n",
         -4.0},
        {"zero resistance unused",
         {0.0, 1.7e-8, 5.8e7, 1000, 1},
         2,
         1,
         "\nResistance must be different from zero in EBRT01.\n"},
        {"resistance not a number",
         {nan, 1.7e-8, 5.8e7, 1000, 1},
         3,
         1,
         "\nResistance must be different from zero in EBRT01.\n"},
        {"every fault",
         {0.0, 0.0, 0.0, 0.0, 0.0},
         4,
         1,
         "\nResistance must be different from zero in EBRT01.\n"
         "\nResistivity must be positive (strictly in EBR01 submodel).\n"
         "\nConductivity must be strictly positive.\n"
         "\nResistor length must be positive (strictly in EBR01 submodel).\n"
         "\nResistor section must be strictly positive.\n"
         "\ntype of reference resistor value must be in range [1..3].\n"},
        {"negative values and a warning",
         {-1.0, -1.0, nan, -1.0, nan},
         0,
         1,
         kNegative + "\nResistivity must be positive (strictly in EBR01 submodel).\n"
                     "\nConductivity must be strictly positive.\n"
                     "\nResistor length must be positive (strictly in EBR01 submodel).\n"
                     "\nResistor section must be strictly positive.\n"
                     "\ntype of reference resistor value must be in range [1..3].\n"},
    };
    runChecks("EBR01", ebr01_check, std::begin(cases), std::end(cases));
}

TEST(Resistors, Ebr02AllowsZeroResistanceResistivityAndLength) {
    const int ok = kvntest::kBodyReturned;
    // Zero passes here for resistance, resistivity and length, while conductivity and section must
    // stay above zero. NaN fails all four of the tests on resistivity, conductivity, length and
    // section, even with type 1, which uses none of them.
    const CheckCase cases[] = {
        {"zero resistance unused", {0.0, 1.7e-8, 5.8e7, 1000, 1}, 2, ok, "", 0.017},
        {"zero resistance", {0.0, 1.7e-8, 5.8e7, 1000, 1}, 1, ok, "", 0.0},
        {"zero resistivity and length", {1.0, 0.0, 5.8e7, 0.0, 1}, 2, ok, "", 0.0},
        {"negative resistance",
         {-4.0, 1e-8, 1e7, 1, 1},
         1,
         ok,
         kNegative + "\nWarning in EBR02 instance 2.\n",
         -4.0},
        {"every fault",
         {-1.0, -1.0, 0.0, -1.0, 0.0},
         4,
         1,
         kNegative + "\nResistivity must be positive.\n"
                     "\nConductivity must be strictly positive.\n"
                     "\nResistor length must be positive.\n"
                     "\nResistor section must be strictly positive.\n"
                     "\ntype of reference resistor value must be in range [1..3].\n"},
        {"not numbers",
         {1.0, nan, nan, nan, nan},
         1,
         1,
         "\nResistivity must be positive.\n"
         "\nConductivity must be strictly positive.\n"
         "\nResistor length must be positive.\n"
         "\nResistor section must be strictly positive.\n"},
    };
    runChecks("EBR02", ebr02_check, std::begin(cases), std::end(cases));
}

class ResistorCalculation : public kvntest::RuntimeTest {
  protected:
    // The run asks for activity and every call is an output evaluation.
    void SetUp() override {
        setruntype(8);
        setrunparams(0, 1e-6, 0, 0, 1, 0, 8, 0, 0.1, 0, 1, 1);
        setmonitorstatus();
    }
    void TearDown() override {
        // Undoes the setmonitorstatus of SetUp before the base class tears down the rest.
        clearmonitorstatus();
        kvntest::RuntimeTest::TearDown();
    }
};

// Feeds the output current of EBR01 into EBR02 with the same resistance, so the second block must
// recover the voltage given to the first.
TEST_F(ResistorCalculation, OhmsLawAndTheDissipatedEnergy) {
    const int instance = 1;
    double rp[5] = {1.0, 1.7e-8, 5.8e7, 2000, 1};
    int ip[1] = {2};
    double rs[1] = {0.0};
    int is[1] = {0};
    // Type 2 computes rs[0] from the resistivity: 1.7e-8 * 2 m / 1e-6 m² = 0.034 ohm. The
    // resistance of 1.0 in rp only has to pass the check.
    ebr01_check(&instance, rp, ip, rs, is);
    ASSERT_NEAR(rs[0], 0.034, 1e-15);

    const double ua = 10.0, ub = 3.2;
    double i = 0, du = 0, other = 0, activity = 0;
    // 6.8 V across 0.034 ohm is 1360 W, and the current has a size of 200 A.
    const double power = (ua - ub) * (ua - ub) / rs[0];
    // The time must be set before each call, since the activity is accumulated over the steps
    // between calls. The steps of 1 s and 2 s add 680 J and 2720 J, 3400 J in all.
    for (double t : {0.0, 1.0, 3.0}) {
        SetEvalTime(t);
        ebr01_calc(&instance, &i, &ua, &ub, &activity, &du, &other, rp, ip, rs, is);
    }
    EXPECT_DOUBLE_EQ(du, ub - ua);
    EXPECT_DOUBLE_EQ(i, (ub - ua) / 0.034);
    EXPECT_DOUBLE_EQ(other, -i);
    // From 0 at registration, then the constant power over two seconds.
    EXPECT_NEAR(activity, power / 2 + 2 * power, 1e-9 * power);

    // Driven by the current EBR01 gives at its other port, the current-driven resistor gives
    // back the voltage that drives it.
    double rs2[1] = {0.0};
    int is2[1] = {0};
    // Type 1 takes the 0.034 ohm directly; the four values of 1.0 are there to pass the range
    // tests.
    double rp2[5] = {0.034, 1.0, 1.0, 1.0, 1.0};
    int ip2[1] = {1};
    ebr02_check(&instance, rp2, ip2, rs2, is2);
    double ua2 = 0, drop = 0, other2 = 0, activity2 = 0;
    for (double t : {0.0, 2.0}) {
        SetEvalTime(t);
        ebr02_calc(&instance, &ua2, &other, &ub, &activity2, &drop, &other2, rp2, ip2, rs2, is2);
    }
    // 3.2 V + 0.034 ohm * 200 A gives back the 10 V of ua, up to rounding.
    EXPECT_NEAR(ua2, ua, 1e-12);
    EXPECT_DOUBLE_EQ(drop, -other * 0.034);
    EXPECT_EQ(other2, other);
    // There is a single step of 2 s here, rising from 0 to 1360 W, so the energy is 1360 * 2 / 2 =
    // 1360 J, the same number as the power.
    EXPECT_NEAR(activity2, power, 1e-9 * power);
}

TEST(FourPortNode, NothingToCheckOrCompute) {
    // The child makes an early exit or any error output visible to the test.
    auto result = runInChild([] {
        const int instance = 1;
        // The four values differ, so copying another port onto the first or the last would change
        // a number compared below.
        double ports[4] = {1, 2, 3, 4};
        eb4n04_check(&instance);
        eb4n04_calc(&instance, &ports[0], &ports[1], &ports[2], &ports[3]);
        std::exit(ports[0] == 1 && ports[3] == 4 ? kvntest::kBodyReturned : 3);
    });
    EXPECT_EQ(result.exitCode, kvntest::kBodyReturned);
    EXPECT_EQ(result.err, "");
}

} // namespace
