/*
 * Checks a root finder that works on a bracket whose ends give function values of opposite sign.
 * Small functions supply smooth, steep, jumping and partly undefined examples, and a helper runs
 * the solver while capturing its messages. Status 1 means a root or jump was located, status 0 a
 * refused bracket or no convergence, with a message saying which. A second entry point takes the
 * function values at the ends from the caller.
 */
#include "kvntest.h"
#include "kvnutils.h"
#include "messagecapture.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

class Nlsolve : public kvntest::RuntimeTest {};

double squareMinusTwo(double* x) {
    return *x * *x - 2;
}
double cosineMinusX(double* x) {
    return std::cos(*x) - *x;
}
double cubic(double* x) {
    return (*x - 1) * (*x + 2) * (*x - 3);
}
double step(double* x) {
    return *x < 1 ? -1 : 1;
}
double steepExponential(double* x) {
    return std::exp(20 * *x) - 1e6;
}
// The ends have opposite signs, but between 0.4 and 0.6 there is no number to tell on which side
// the root lies, so the bracket cannot shrink to the tolerance.
double holeAroundTheRoot(double* x) {
    if (*x < 0.4) return -1;
    if (*x > 0.6) return 1;
    return std::numeric_limits<double>::quiet_NaN();
}
double notANumberAtZero(double* x) {
    return *x == 0 ? std::numeric_limits<double>::quiet_NaN() : *x - 0.5;
}

// Distance in representable doubles.
long ulps(double a, double b) {
    long n = 0;
    for (double v = std::min(a, b); v < std::max(a, b) && n < 1000; v = std::nextafter(v, 1e300))
        ++n;
    return n;
}

struct Solved {
    double x;
    int status;
    std::string err;
};

Solved solve(double xl, double start, double xr, NlsolvFunction f, int max = 100) {
    kvntest::MessageCapture capture;
    // The solver reads its start from x and writes the root back there. Status starts at -1, so a
    // call that left it unset would match neither 0 nor 1.
    Solved solved{start, -1, ""};
    nlsolv(&xl, &solved.x, &xr, f, &max, &solved.status);
    solved.err = capture.err();
    return solved;
}

TEST_F(Nlsolve, FindsTheSquareRootOfTwoToTheLastBits) {
    for (double start : {1.0, 0.0, 1.9}) {
        Solved solved = solve(0, start, 2, squareMinusTwo);
        EXPECT_EQ(solved.status, 1) << start;
        EXPECT_LE(ulps(solved.x, std::sqrt(2.0)), 2) << start << ": " << solved.x;
    }
}

TEST_F(Nlsolve, FindsKnownRootsWithinTheBracketTolerance) {
    // The bracket is accepted once its width is below 1000 machine epsilons relative.
    const double tolerance = 1000 * dmacheps();
    struct Case {
        const char* what;
        // The ends may come in descending order and the start may lie outside them, as in the
        // first case, which starts at 5 for the bracket from 2 down to 0.
        double xl, start, xr;
        NlsolvFunction f;
        double root;
    } cases[] = {
        {"x^2 - 2 on [2, 0]", 2, 5, 0, squareMinusTwo, std::sqrt(2.0)},
        {"cos x - x on [0, 1]", 0, 0.5, 1, cosineMinusX, 0.7390851332151607},
        {"cos x - x on [-2, 3]", -2, -2, 3, cosineMinusX, 0.7390851332151607},
        {"cubic on [0, 2]", 0, 0.2, 2, cubic, 1},
        {"cubic on [2.5, 10]", 2.5, 9, 10, cubic, 3},
        {"steep exponential", 0, 0.5, 1, steepExponential, std::log(1e6) / 20},
    };
    for (const auto& c : cases) {
        Solved solved = solve(c.xl, c.start, c.xr, c.f);
        EXPECT_EQ(solved.status, 1) << c.what;
        EXPECT_EQ(solved.err, "") << c.what;
        EXPECT_NEAR(solved.x, c.root, tolerance * std::fabs(c.root)) << c.what;
    }
}

TEST_F(Nlsolve, AJumpIsBracketedToWhereItIs) {
    // The function jumps from -1 to 1 without being zero anywhere, so success here rests on the
    // width of the bracket alone.
    Solved solved = solve(0, 0.3, 3, step);
    EXPECT_EQ(solved.status, 1);
    EXPECT_NEAR(solved.x, 1, 1e-12);
}

TEST_F(Nlsolve, AnEndWhereTheFunctionVanishesIsTheRoot) {
    Solved left = solve(-2, 0, 0, cubic);
    EXPECT_EQ(left.status, 1);
    EXPECT_EQ(left.x, -2);
    // The cubic also has a root at 1 inside this bracket, yet the end at 3, where the value is
    // exactly zero, is returned.
    Solved right = solve(0, 0, 3, cubic);
    EXPECT_EQ(right.status, 1);
    EXPECT_EQ(right.x, 3);
}

TEST_F(Nlsolve, RefusedBracketsReportAndGiveStatusZero) {
    struct Case {
        const char* what;
        double xl, xr;
        NlsolvFunction f;
        int max;
        // The last two brackets are valid and fail later, when the iterations run out. The others
        // are refused because of their ends, their end values or the iteration limit.
        std::string err;
    } cases[] = {
        {"same sign", 2, 3, squareMinusTwo, 100,
         "Error detected in nlsolv.\nfunc(xl) and func(xr) have the same sign.\n"},
        {"no iterations", 0, 2, squareMinusTwo, 0,
         "Error detected in nlsolv. max must be positive.\n"},
        {"equal ends", 1, 1, squareMinusTwo, 100,
         "Error detected in nlsolv. xl and xr must be distinct.\n"},
        {"infinite end", 0, HUGE_VAL, squareMinusTwo, 100,
         "Error detected in nlsolv. xl and xr must be finite.\n"},
        {"end value not a number", 0, 1, notANumberAtZero, 100,
         "Error detected in nlsolv.\nfunc(xl) or func(xr) is not a number.\n"},
        {"too few iterations", 0, 2, cosineMinusX, 1,
         "Convergence not obtained in nlsolv using 1 iterations\n"},
        {"no number near the root", 0, 1, holeAroundTheRoot, 100,
         "Convergence not obtained in nlsolv using 100 iterations\n"},
    };
    for (const auto& c : cases) {
        Solved solved = solve(c.xl, 0.5, c.xr, c.f, c.max);
        EXPECT_EQ(solved.status, 0) << c.what;
        EXPECT_EQ(solved.err, c.err) << c.what;
    }
}

TEST_F(Nlsolve, GivenEndValuesAreTrusted) {
    // These are the values of x^2 - 2 at the two ends: 4 - 2 = 2 and 0 - 2 = -2.
    double xl = 2, xr = 0, fl = 2, fr = -2, x = 1;
    int max = 100, status = -1;
    nlsolvb(&xl, &x, &xr, &fl, &fr, squareMinusTwo, &max, &status);
    EXPECT_EQ(status, 1);
    EXPECT_LE(ulps(x, std::sqrt(2.0)), 2);
    double zero = 0;
    // The function is really 2 at xl, so getting xl back shows that the given zero was used
    // instead of a fresh evaluation.
    nlsolvb(&xl, &x, &xr, &zero, &fr, squareMinusTwo, &max, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(x, xl);

    kvntest::MessageCapture capture;
    max = 1;
    nlsolvb(&xl, &x, &xr, &fl, &fr, cosineMinusX, &max, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(capture.err(), "Convergence not obtained in nlsolvb using 1 iterations\n");
}

} // namespace
