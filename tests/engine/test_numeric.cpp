/*
 * Checks small numeric helpers and the flags that tell what kind of evaluation is under way. Plain
 * value helpers are called in the test process; the fatal memory error and the flag changes run in
 * a child, whose exit code and standard error bring the outcome back.
 */
#include "kvntest.h"
#include "kvnutils.h"

#include <climits>
#include <cmath>
#include <limits>

using kvntest::runInChild;

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(BadNumbers, NonFiniteValuesAreBad) {
    EXPECT_EQ(badnum(0.0), 0);
    EXPECT_EQ(badnum(-1e308), 0);
    EXPECT_EQ(badnum(std::numeric_limits<double>::denorm_min()), 0);
    EXPECT_EQ(badnum(inf), 1);
    EXPECT_EQ(badnum(-inf), 1);
    EXPECT_EQ(badnum(nan), 1);
    double good[3] = {1, 2, 3}, bad[3] = {1, nan, 3};
    EXPECT_EQ(anybadnum(3, good), 0);
    EXPECT_EQ(anybadnum(3, bad), 1);
    // The NaN sits at index 1, so a count of 1 stops before it.
    EXPECT_EQ(anybadnum(1, bad), 0);
    EXPECT_EQ(anybadnum(0, bad), 0);
}

TEST(SignTransfer, SignOfTheSecondArgument) {
    // The expected signs follow the comparison b >= 0, not b's sign bit: -0.0 passes it, so -3
    // becomes 3, while NaN fails it and gives -3.
    struct Case {
        double a, b, expected;
    } cases[] = {{3, 1, 3}, {3, -1, -3}, {-3, -0.0, 3}, {-3, 0.0, 3}, {-3, nan, -3}, {0, -1, -0.0}};
    for (const auto& c : cases) {
        double r = d_sign(&c.a, &c.b);
        EXPECT_EQ(r, c.expected) << c.a << " " << c.b;
        // 0.0 and -0.0 compare equal, so the sign bit needs its own check.
        EXPECT_EQ(std::signbit(r), std::signbit(c.expected)) << c.a << " " << c.b;
    }
}

TEST(Powers, RealPower) {
    struct Case {
        double a, b, expected;
    } cases[] = {{0, 2, 0}, {0, 0.5, 0}, {2, 3, 8}, {0, 0, 1}, {4, 0.5, 2}};
    for (const auto& c : cases) EXPECT_EQ(pow_dd(&c.a, &c.b), c.expected) << c.a << "^" << c.b;
    double zero = 0, minusOne = -1;
    EXPECT_EQ(pow_dd(&zero, &minusOne), inf);
}

TEST(Powers, IntegerPower) {
    // INT_MIN has no positive counterpart in int, hence its cases: 2 underflows to 0, 0.5
    // overflows to infinity, and -1 gives 1 as the exponent is even.
    struct Case {
        double x;
        int n;
        double expected;
    } cases[] = {{2, 10, 1024},     {2, -2, 0.25},        {0, -1, inf},          {3, 0, 1},
                 {-2, 3, -8},       {1.5, 7, 17.0859375}, {2, 31, 2147483648.0}, {1, INT_MIN, 1},
                 {2, INT_MIN, 0.0}, {-1, INT_MIN, 1},     {0.5, INT_MIN, inf},   {1, INT_MAX, 1}};
    for (const auto& c : cases) EXPECT_EQ(pow_di(&c.x, &c.n), c.expected) << c.x << "^" << c.n;
}

TEST(MachineEpsilon, IsTwoToTheMinus52) {
    EXPECT_EQ(getmacheps(), std::ldexp(1.0, -52));
}

TEST(Gravity, DefaultAndSet) {
    EXPECT_EQ(getgravity(), 9.80665);
    double g = 9.81;
    setgravity(&g);
    EXPECT_EQ(getgravity(), 9.81);
    // The value outlives the test, so the default is put back for whatever runs next in this
    // process.
    double standard = 9.80665;
    setgravity(&standard);
}

TEST(MemoryError, NamesTheFunctionAndEndsWithCodeOne) {
    auto result = runInChild([] { memoryerror("readssf"); });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(
        result.err.rfind("\n\nCould not allocate storage in readssf\nTerminating program\n", 0), 0u)
        << result.err;
}

TEST(EvaluationKind, FlagsAndOutputOrLinearAnalysis) {
    // Each step leaves with its own exit code, so a failure tells which step broke; 0 means that
    // all passed.
    auto result = runInChild([] {
        setjacobianeval();
        if (!isjacobianeval()) _exit(2);
        clearjacobianeval();
        if (isjacobianeval()) _exit(3);
        setruntype(8);
        if (isoutputorla() != 0) _exit(4);
        setmonitorstatus();
        if (isoutputorla() != 1) _exit(5);
        clearmonitorstatus();
        setlaperturb();
        if (!islaperturb() || isoutputorla() != 1) _exit(6);
        setstabrun(); // never in a stabilising run
        if (isoutputorla() != 0) _exit(7);
        clearlaperturb();
        _exit(islaperturb() == 0 ? 0 : 8);
    });
    EXPECT_EQ(result.exitCode, 0);
}

} // namespace
