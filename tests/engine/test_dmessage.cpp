/*
 * Checks the message printers, the growing format function and the small comparisons that tell
 * whether a run still makes progress. All printers go through one replaceable hook, so a test can
 * collect their text in a string or silence them, and the hook stays in force until it is
 * replaced. Fatal messages end the process and are therefore run in a child.
 */
#include "kvntest.h"
#include "kvnutils.h"

#include <cstdarg>
#include <string>

using kvntest::runInChild;

namespace {

std::string captured;

int captureHook(FILE*, const char* format, va_list args) {
    captured += kvn::vformat(format, args);
    // An unusual result, so the test can tell that the printers pass the hook's own return value
    // on.
    return 42;
}

class MessagePrinter : public kvntest::RuntimeTest {
  protected:
    void TearDown() override {
        // The hook is global and would otherwise keep writing into captured during later tests.
        setmsghook(vfprintf);
        captured.clear();
        RuntimeTest::TearDown();
    }
};

TEST_F(MessagePrinter, HookReceivesEveryMessageAndItsResultIsReturned) {
    setmsghook(captureHook);
    EXPECT_EQ(msgprint(stderr, "a%d", 1), 42);
    EXPECT_EQ(msgout("b%s", "x"), 42);
    EXPECT_EQ(msgout2("c"), 42);
    EXPECT_EQ(msgerr("d%g", 0.5), 42);
    EXPECT_EQ(captured, "a1bxcd0.5");
}

TEST_F(MessagePrinter, NullHookSilencesAndReturnsZero) {
    auto result = runInChild([] {
        setmsghook(nullptr);
        // Exit code 3 separates a wrong return value from the code 1 that msgfatal gives even when
        // silenced.
        if (msgprint(stdout, "hidden") != 0) _exit(3);
        msgfatal("also hidden");
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.find("hidden"), std::string::npos);
    EXPECT_EQ(result.out.find("hidden"), std::string::npos);
}

TEST_F(MessagePrinter, FatalPrintsTextThenEndsWithCodeOne) {
    auto result = runInChild([] { msgfatal("Unable to open file x.data"); });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("Unable to open file x.data\n", 0), 0u) << result.err;
}

TEST_F(MessagePrinter, FatalWithNullTextPrintsNothingOfItsOwn) {
    auto result = runInChild([] { msgfatal(nullptr); });
    EXPECT_EQ(result.exitCode, 1);
    // The closing line comes from the shutdown, so it appears although the text was null.
    EXPECT_EQ(result.err, "Korvan model  did an abnormal exit!\n");
}

TEST(Format, GrowsToAnyLength) {
    std::string long_text(5000, 'x');
    EXPECT_EQ(kvn::format("<%s>", long_text.c_str()), "<" + long_text + ">");
    EXPECT_EQ(kvn::format("%d-%g", 7, 2.5), "7-2.5");
}

TEST(OutputMonitor, FlagIsSetAndCleared) {
    EXPECT_EQ(getmonitorstatus(), 0);
    setmonitorstatus();
    EXPECT_EQ(getmonitorstatus(), 1);
    clearmonitorstatus();
    EXPECT_EQ(getmonitorstatus(), 0);
}

// The times count as equal when they differ by less than n units in the last place; 1e-10 is far
// more than five of them at 1.0.
TEST(OutputMonitor, TimeNotAdvanced) {
    struct Case {
        double t, t0;
        int n;
        int expected;
    } cases[] = {
        {1.0, 1.0, 5, 1},
        {1.0, 0.0, 5, 0},
        {1.0 + 2.220446049250313e-16, 1.0, 5, 1}, // one ulp: below five ulps
        {1.0 + 1e-10, 1.0, 5, 0},
        {0.0, 0.0, 5, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timenotadvanced(c.t, c.t0, c.n), c.expected) << c.t << " vs " << c.t0;
}

// The tolerance is relative, near 1e-6 of the value, with an absolute 1e-12 taking over at zero.
// With no value flagged, the result is 1.
TEST(OutputMonitor, ValuesUnchanged) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value, previous;
        int flag;
        int expected;
    } cases[] = {
        {1.0, 1.0, 1, 1},     {1.0 + 0.9e-6, 1.0, 1, 1}, {1.0 + 2e-6, 1.0, 1, 0},
        {0.0, 0.0, 1, 1},     {2e-12, 0.0, 1, 0}, // a zero that moves by more than 1e-12 counts as
                                                  // changed
        {0.5e-12, 0.0, 1, 1}, {5.0, 1.0, 0, 1},   // unflagged values are ignored
        {nan, 1.0, 1, 0},                         // a NaN difference fails
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valuesunchanged(&c.value, &c.previous, &c.flag, 1), c.expected)
            << c.value << " vs " << c.previous;
    }
    double values[3] = {1, 2, 3}, previous[3] = {7, 8, 9};
    int none[3] = {0, 0, 0};
    EXPECT_EQ(valuesunchanged(values, previous, none, 3), 1);
}

// A difference of 1e-12 at 1.0 vanishes when rounded to float, whereas 2.001 stays distinct from
// 2.0.
TEST(OutputMonitor, ValuesEqualInSinglePrecision) {
    double a[2] = {1.0, 2.0}, b[2] = {1.0 + 1e-12, 2.0};
    int flags[2] = {1, 1};
    EXPECT_EQ(valuesequal(a, b, flags, 2), 1);
    b[1] = 2.001;
    EXPECT_EQ(valuesequal(a, b, flags, 2), 0);
    flags[1] = 0;
    EXPECT_EQ(valuesequal(a, b, flags, 2), 1);
}

} // namespace
