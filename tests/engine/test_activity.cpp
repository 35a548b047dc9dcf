/*
 * Checks the functions that integrate the absolute value of a power over time. The first
 * setactivity call, with index 0, registers an entry and writes its number into the index; later
 * calls with that index advance the integral. Calls that print or exit run in a child process,
 * whose output and exit code are compared.
 */
#include "kvntest.h"
#include "kvnutils.h"

using kvntest::runInChild;

namespace {

class Activity : public kvntest::RuntimeTest {
  protected:
    void SetUp() override { setruntype(8); }
};

TEST_F(Activity, IntegratesTheAbsolutePower) {
    int index = 0;
    double activity = 5.0, power = 2.0;
    int instance = 3;
    SetEvalTime(0.0);
    setactivity(&index, &activity, &power, "RL04", &instance, "mechanical", "friction");
    EXPECT_EQ(index, 1);
    EXPECT_EQ(activity, 0.0) << "outside a continuation run it starts from 0";
    EXPECT_EQ(getnactivities(), 1);

    SetEvalTime(1.0); // from power 0 at registration to 2: area 1
    setactivity(&index, &activity, &power, "RL04", &instance, "mechanical", "friction");
    EXPECT_DOUBLE_EQ(activity, 1.0);
    power = -2.0; // sign change: two triangles of area 0.5
    SetEvalTime(2.0);
    setactivity(&index, &activity, &power, "RL04", &instance, "mechanical", "friction");
    EXPECT_DOUBLE_EQ(activity, 2.0);
    // Without a sign change the area is one trapezoid: (2 + 4) / 2 * 1 = 3, on top of the 2 so
    // far.
    power = -4.0;
    SetEvalTime(3.0);
    setactivity(&index, &activity, &power, "RL04", &instance, "mechanical", "friction");
    EXPECT_DOUBLE_EQ(activity, 5.0);
    // getactivity counts from 0, so the entry that setactivity numbered 1 is read with 0.
    int zero = 0;
    EXPECT_DOUBLE_EQ(getactivity(&zero), 5.0);

    auto result = runInChild([] { printactivities(); });
    EXPECT_EQ(result.out, "\n INDEX LIST\n1: RL04_friction_3\n");
    resetactivities();
    EXPECT_EQ(getactivity(&zero), 0.0);
}

TEST_F(Activity, CharacterArgumentsAndContinuation) {
    setconrun();
    int index = 0, instance = 1;
    double activity = 7.0, power = 0.0;
    // The lengths after the texts decide where they end: 5 cuts "EBR01xx" to "EBR01", and 10 drops
    // the "zz".
    setactivity_(&index, &activity, &power, &instance, "EBR01xx", 5, "electricalzz", 10, "heat", 4);
    EXPECT_EQ(activity, 7.0) << "a continuation run starts from the restored value";
    auto result = runInChild([] { printactivities(); });
    EXPECT_EQ(result.out, "\n INDEX LIST\n1: EBR01_heat_1\n");
}

TEST_F(Activity, WantedOnlyInOutputEvaluationsWithTheOption) {
    EXPECT_EQ(activitywanted(), 0);
    setrunparams(0, 1e-6, 0, 0, 1, 0, 8, 0, 0.1, 0, 1, 1);
    EXPECT_EQ(activitywanted(), 0);
    // The option alone is not enough; the monitor status must be set too.
    setmonitorstatus();
    EXPECT_EQ(activitywanted(), 1);
    clearmonitorstatus();
}

TEST_F(Activity, InvalidArgumentsAreFatal) {
    struct Case {
        const char* type;
        int instance;
        const char* message;
    } cases[] = {{nullptr, 1, "\nInvalid text string in setactivity.\n"},
                 {"RL04", 0, "\nInvalid instance in setactivity.\n"}};
    for (const auto& c : cases) {
        auto result = runInChild([&] {
            int index = 0;
            double activity = 0, power = 0;
            setactivity(&index, &activity, &power, c.type, &c.instance, "mechanical", "f");
        });
        EXPECT_EQ(result.exitCode, 1);
        // rfind from position 0 matches only at the start, so further text may follow the message.
        EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
    }
}

} // namespace
