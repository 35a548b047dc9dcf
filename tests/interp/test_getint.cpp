// Interval search, cyclic wrap, monotonicity test and the text-line store.
#include "kvntest.h"
#include "kvnutils.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Several calls below take the point by address, so these special values are named objects and can
// be passed as &kInf and &kNaN.
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

class Intervals : public kvntest::RuntimeTest {};

// SetDisconPhase reads the phase through a pointer, and this wrapper lets a test pass a constant.
// Setting the phase also clears an earlier report: until something new is raised, GetDisconFlag
// reads back the phase itself, which the tests use to show that nothing was reported.
void setPhase(int phase) {
    SetDisconPhase(&phase);
}

// The result is the index of the last knot not above x, so a knot belongs to the interval on its
// right: 2 gives 2, while 2.999 still gives 2. Below the first knot it is -1, at or beyond the
// last it is n - 1, here 3, and NaN counts as below.
TEST_F(Intervals, BisectionOnFourKnots) {
    const double knots[] = {0, 1, 2, 3};
    int n = 4;
    struct Case {
        double x;
        int interval;
    } cases[] = {{-0.1, -1}, {0, 0},     {1.5, 1},    {3, 3},    {10, 3},   {1, 1},
                 {2, 2},     {2.999, 2}, {-kInf, -1}, {kInf, 3}, {kNaN, -1}};
    for (const auto& c : cases) EXPECT_EQ(GetInterval(&c.x, knots, &n), c.interval) << c.x;
    // With a single knot there are still two answers: -1 below it and 0 from the knot on.
    int one = 1;
    double below = -1, at = 0;
    EXPECT_EQ(GetInterval(&below, knots, &one), -1);
    EXPECT_EQ(GetInterval(&at, knots, &one), 0);
}

// The interval argument is the hint on entry and the answer on return, and the result says whether
// the two differ. Hint 7 with x = 3.5 ends in 3 and returns 1, because the comparison is with the
// hint as passed and not with its clamped value. NaN ends in -1, so hint -1 reports no move and
// hint 2 does.
TEST_F(Intervals, HintWalksAndClamps) {
    const double knots[] = {0, 1, 2, 3};
    int n = 4;
    struct Case {
        int hint;
        double x;
        int interval, result;
    } cases[] = {{1, 2.5, 2, 1},   {1, 1.2, 1, 0},  {7, 3.5, 3, 1},   {-5, -1, -1, 1},
                 {3, 0.5, 0, 1},   {-1, 2.2, 2, 1}, {2, -3, -1, 1},   {-1, kNaN, -1, 0},
                 {2, kNaN, -1, 1}, {0, kInf, 3, 1}, {3, -kInf, -1, 1}};
    for (const auto& c : cases) {
        int interval = c.hint;
        EXPECT_EQ(GetIntervalFromHint(&c.x, knots, &n, &interval), c.result)
            << c.hint << " " << c.x;
        EXPECT_EQ(interval, c.interval) << c.hint << " " << c.x;
    }
}

// From every starting hint the walk ends in the interval that bisection finds, and says
// that it moved exactly when it had to.
TEST_F(Intervals, HintWalkAgreesWithBisection) {
    // A fixed seed repeats the same engine sequence in each run, so a failing trial can be
    // reproduced.
    std::mt19937 random(12);
    std::uniform_real_distribution<double> spread(-10.0, 10.0);
    for (int trial = 0; trial < 200; ++trial) {
        // One to nine knots, so tables with a single knot are drawn too.
        int n = 1 + static_cast<int>(random() % 9);
        std::vector<double> knots(static_cast<size_t>(n));
        double k = spread(random);
        for (auto& knot : knots) {
            knot = k;
            // The 0.01 keeps the knots strictly increasing even when the draw is zero, which the
            // search needs to have one right answer.
            k += 0.01 + std::abs(spread(random));
        }
        // Besides random points, the list holds both infinities, a point outside each end and
        // every knot itself, where an off-by-one in the comparison would show.
        std::vector<double> points = {-kInf, kInf, knots.front() - 1, knots.back() + 1};
        points.insert(points.end(), knots.begin(), knots.end());
        for (int i = 0; i < 20; ++i) points.push_back(spread(random) * 2);
        for (double x : points) {
            int expected = GetInterval(&x, knots.data(), &n);
            // Valid intervals run from -1 to n - 1, so this range starts two below and ends two
            // above them. Such a hint can't equal the expected interval and has to be reported as
            // moved.
            for (int hint = -3; hint <= n + 1; ++hint) {
                int interval = hint;
                int moved = GetIntervalFromHint(&x, knots.data(), &n, &interval);
                ASSERT_EQ(interval, expected) << "n " << n << " x " << x << " hint " << hint;
                ASSERT_EQ(moved, hint == expected ? 0 : 1) << "n " << n << " hint " << hint;
            }
        }
    }
}

TEST_F(Intervals, WrapByWholePeriods) {
    const double knots[] = {0, 2};
    int n = 2;
    // The wrapped range includes the first knot and leaves out the last: with a period of 2, the
    // points 2, 4 and -2 all become 0, and -1.5 becomes 0.5.
    struct Case {
        double x, wrapped;
    } cases[] = {{2.5, 0.5}, {-1.5, 0.5}, {2, 0}, {4, 0}, {0, 0}, {1.25, 1.25}, {-2, 0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(WrapCyclic(&c.x, knots, &n), c.wrapped) << c.x;
    // No number of periods brings these into the range: they come back as they are.
    EXPECT_TRUE(std::isnan(WrapCyclic(&kNaN, knots, &n)));
    EXPECT_EQ(WrapCyclic(&kInf, knots, &n), kInf);
}

// However far away the point, one remainder brings it into the range.
TEST_F(Intervals, WrapOfFarPointsStaysInRange) {
    // Only the end knots set the period, 3.5 - 1.0 = 2.5; the middle one has no part in it.
    const double knots[] = {1.0, 2.5, 3.5};
    int n = 3;
    // 3.5 is the excluded upper end and must come back as the lower one. 1.0 - 1e-18 rounds to
    // exactly 1.0 in a double, and near 1e17 neighbouring doubles are 16 apart, so for the far
    // points just the range is checked and no exact value.
    for (double x : {1e300, -1e300, 1e17 + 0.3, -7.25e12, 3.5, 1.0 - 1e-18}) {
        double w = WrapCyclic(&x, knots, &n);
        EXPECT_GE(w, 1.0) << x;
        EXPECT_LT(w, 3.5) << x;
    }
    // This is 2501.75; taking off 1000 periods of 2.5 leaves 1.75. The tolerance allows for digits
    // lost at the larger magnitude.
    double x = 1.0 + 2.5 * 1000 + 0.75;
    EXPECT_NEAR(WrapCyclic(&x, knots, &n), 1.75, 1e-9);
}

// The counter holds how many periods were taken off. The initialising phase chooses it from x; the
// normal and check phases apply the held count, even if the result then lies outside the range.
TEST_F(Intervals, CountedWrapHoldsThePeriodWhileLocked) {
    const double knots[] = {0, 2};
    int n = 2;
    double x = 2.5;
    int counter = 0;
    setPhase(KVN_EVAL_INITIALISING);
    EXPECT_DOUBLE_EQ(WrapCyclicCounted(&x, knots, &n, &counter), 0.5);
    EXPECT_EQ(counter, 1);

    counter = 0;
    setPhase(KVN_EVAL_NORMAL);
    // With the held count 0 nothing is taken off, so 2.5 comes back although it lies beyond the
    // last knot.
    EXPECT_DOUBLE_EQ(WrapCyclicCounted(&x, knots, &n, &counter), 2.5);
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(GetDisconFlag(), KVN_EVAL_NORMAL) << "nothing is reported outside the check";

    setPhase(KVN_EVAL_CHECK);
    // A free choice would now count 1 against the held 0. The check keeps value and counter as
    // they are and raises the flag instead.
    EXPECT_DOUBLE_EQ(WrapCyclicCounted(&x, knots, &n, &counter), 2.5);
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(GetDisconFlag(), KVN_DISCON);

    setPhase(KVN_EVAL_CHECK);
    double same = 1.5;
    EXPECT_DOUBLE_EQ(WrapCyclicCounted(&same, knots, &n, &counter), 1.5);
    EXPECT_EQ(GetDisconFlag(), KVN_EVAL_CHECK);

    setPhase(KVN_EVAL_INITIALISING);
    // Two periods are added: -3 + 2 * 2 = 1, hence the counter of -2.
    double negative = -3.0;
    EXPECT_DOUBLE_EQ(WrapCyclicCounted(&negative, knots, &n, &counter), 1.0);
    EXPECT_EQ(counter, -2);
    double far = 1e300;
    WrapCyclicCounted(&far, knots, &n, &counter);
    EXPECT_EQ(counter, std::numeric_limits<int>::max()) << "the counter saturates";
}

// On failure, bad is the zero-based index of the first value of the offending pair: in {1, 3, 2}
// the pair 3, 2 gives 1. Empty and single-value lists pass with ascending 0, but a lone NaN fails,
// and so does a list with an infinity. After a failure ascending need not follow the first step:
// {3, 1, 2} gives 1.
TEST_F(Intervals, StrictMonotonicity) {
    struct Case {
        std::vector<double> values;
        int result, ascending, bad;
    } cases[] = {
        {{3, 2, 1}, 1, 0, 0},    {{1, 2, 3}, 1, 1, 0},    {{1, 2, 2, 3}, 0, 1, 1},
        {{1, 3, 2}, 0, 1, 1},    {{5}, 1, 0, 0},          {{}, 1, 0, 0},
        {{1, kNaN, 3}, 0, 0, 0}, {{1, 2, kInf}, 0, 1, 1}, {{-kInf, 0}, 0, 0, 0},
        {{kNaN}, 0, 0, 0},       {{4, 4}, 0, 1, 0},       {{3, 1, 2}, 0, 1, 1},
    };
    for (const auto& c : cases) {
        // No row expects -1, so both outputs must have been written, even for the empty list.
        int ascending = -1, bad = -1;
        EXPECT_EQ(IsStrictlyMonotonic(c.values.data(), static_cast<int>(c.values.size()),
                                      &ascending, &bad),
                  c.result);
        EXPECT_EQ(ascending, c.ascending);
        EXPECT_EQ(bad, c.bad);
    }
}

class TextLines : public kvntest::RuntimeTest {};

// Each line and the array itself are separate malloc blocks owned by the caller. The count has to
// be the one returned with that array.
void freeLines(char** lines, int count) {
    for (int i = 0; i < count; ++i) std::free(lines[i]);
    std::free(lines);
}

TEST_F(TextLines, CopiesInAndOut) {
    char first[] = "# a comment", second[] = "line two", third[] = "";
    char* lines[] = {first, second, third};
    rtable_multi_line_add("notes", lines, 3);
    char other[] = "other";
    char* others[] = {other};
    rtable_multi_line_add("notes", others, 1);
    second[0] = 'X'; // the store holds its own copies
    EXPECT_EQ(rtable_multi_line_exists("notes"), 1);
    EXPECT_EQ(rtable_multi_line_exists("Notes"), 0);

    int count = 0, skip = 0;
    char** all = rtable_multi_line_from_memory("notes", &count, &skip);
    ASSERT_EQ(count, 3) << "the first table of a name wins";
    EXPECT_STREQ(all[1], "line two");
    EXPECT_STREQ(all[2], "");
    // Changing the first copy before the second fetch shows that they share no memory; otherwise
    // kept[0] would start with Y.
    all[1][0] = 'Y';
    // Skipping drops the line that starts with '#', so "line two" moves from index 1 to index 0.
    skip = 1;
    char** kept = rtable_multi_line_from_memory("notes", &count, &skip);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(kept[0], "line two") << "copies handed out are the caller's";
    freeLines(all, 3);
    freeLines(kept, 2);

    EXPECT_EQ(rtable_multi_line_from_memory("missing", &count, &skip), nullptr);
    // A count of -1 tells an unknown name from a table whose lines were all skipped, which also
    // gives a null array but a count of 0.
    EXPECT_EQ(count, -1);
}

TEST_F(TextLines, EveryLineSkippedGivesNoArray) {
    char a[] = "#one", b[] = "#two";
    char* lines[] = {a, b};
    rtable_multi_line_add("comments", lines, 2);
    int count = -5, skip = 1;
    EXPECT_EQ(rtable_multi_line_from_memory("comments", &count, &skip), nullptr);
    EXPECT_EQ(count, 0);
    int kept = -1;
    EXPECT_EQ(CopyStringList(lines, 2, &kept, 1), nullptr);
    EXPECT_EQ(kept, 0);
}

// Running the exit handlers empties the store and uses up its registration. The second round fails
// if an add registers the cleanup just once per process.
TEST_F(TextLines, StoreStartsEmptyAfterTheRunEnds) {
    char a[] = "x";
    char* lines[] = {a};
    rtable_multi_line_add("once", lines, 1);
    runatend(0);
    EXPECT_EQ(rtable_multi_line_exists("once"), 0);
    rtable_multi_line_add("again", lines, 1);
    runatend(0);
    EXPECT_EQ(rtable_multi_line_exists("again"), 0) << "the cleanup is registered afresh";
}

TEST_F(TextLines, NegativeCountIsRefused) {
    // The refusal ends the process with exit code 1, so the call runs in a child whose error
    // output can be compared.
    auto result = kvntest::runInChild([] { rtable_multi_line_add("bad", nullptr, -1); });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "\nrtable_multi_line_add: invalid size of table 'bad'.\nKorvan model  "
                          "did an abnormal exit!\n");
}

} // namespace
