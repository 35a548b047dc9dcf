/*
 * Checks the run statistics block, the step counts behind it and the CPU time figures. Tests that
 * set or print statistics do so in a child process: the body fills the counters through the
 * pointers from getrunstatsptrs or through counting calls, and the parent then judges the exit
 * code, the captured output and the files. A failure inside a child therefore has to show as an
 * exit code or as text. The timer tests run in the test process itself and hold the timer against
 * the processor clock.
 */
#include "kvntest.h"
#include "kvnutils.h"
#include "platform/platform.h"

#include <climits>
#include <cstdio>
#include <string>

using kvntest::runInChild;

namespace {

double vars[4];
double y[3], yp[3], delta[3];

// Three states of which two are explicit, so the third appears as an implicit variable in the
// expected blocks. The arrays have static storage, so the bound pointers stay valid after this
// function returns.
void bindThreeStates() {
    KvnModelArrays arrays{};
    arrays.nstates = 3;
    arrays.nexplicit = 2;
    arrays.nvars = 4;
    arrays.vars = vars;
    arrays.states = y;
    arrays.derivatives = yp;
    arrays.residuals = delta;
    kvnBindModelArrays(&arrays);
}

// The name is more than a label: one that contains "Adams" also makes the test fill in Adams
// counts, so renaming a case can change what it runs.
struct StatsCase {
    const char* name;
    bool stepped;
    bool titles;
    const char* expected;
};

const StatsCase kCases[] = {
    {"no steps", false, false,
     "\n\n----------------------- Run statistics -----------------------\n"
     "\nNumber of function evaluations  0\n"
     "Number of Jacobian evaluations  0\n\n"
     "Total number of BDF steps is  0\n\n"
     "Total number of successful steps   0\n"
     "Discontinuities processed          0\n"
     "\n\n--------------------------------------------------------------\n"},
    {"BDF steps with titles", true, true,
     "\n\n----------------------- Run statistics -----------------------\n"
     "\nNumber of function evaluations  3\n"
     "Number of Jacobian evaluations  1\n\n"
     "Number of BDF steps order 1   4\n"
     "Number of BDF steps order 3   2\n"
     "Total number of BDF steps is  6\n\n"
     "Total number of successful steps   6\n"
     "Maximum integration step used      0.5\n"
     "Minimum integration step used      0.001\n"
     "Discontinuities processed          2\n"
     "\n"
     "State  1 controlled step     2 times\n"
     "   first state\n"
     "State  2 controlled step     0 times\n"
     "   second state\n"
     "Implicit variable  3 controlled step size     1 times\n"
     "\n"
     "\n\n--------------------------------------------------------------\n"},
    {"Adams and BDF steps without titles", true, false,
     "\n\n----------------------- Run statistics -----------------------\n"
     "\nNumber of function evaluations  3\n"
     "Number of Jacobian evaluations  1\n\n"
     "Number of Adams steps order 2  5\n"
     "Total number of Adams steps is 5\n\n"
     "Number of BDF steps order 1   4\n"
     "Number of BDF steps order 3   2\n"
     "Total number of BDF steps is  6\n\n"
     "Total number of successful steps   11\n"
     "Maximum integration step used      0.5\n"
     "Minimum integration step used      0.001\n"
     "Discontinuities processed          2\n"
     "\n"
     "State  1 controlled step     2 times\n"
     "State  2 controlled step     0 times\n"
     "Implicit variable  3 controlled step size     1 times\n"
     "\n\n--------------------------------------------------------------\n"},
};

TEST(RunStatistics, BlockLayout) {
    for (const auto& c : kCases) {
        kvntest::TempFolder folder;
        // Two titles for three states: the third has none, and the expected block shows an empty
        // line in its place.
        if (c.titles) folder.write("m.state", "first state\nsecond state\n");
        auto result = runInChild([&] {
            kvntest::InFolder in(folder.path());
            setrunfilenames("m", nullptr);
            bindThreeStates();
            int *discontinuities, *adams, *bdf;
            double *maximum, *minimum;
            getrunstatsptrs(&discontinuities, &adams, &bdf, &maximum, &minimum);
            // With -1 here the block has no Adams lines at all, as the first two cases expect; the
            // third case sets it to 0 and gets them. The two extremes keep their starting values
            // in the case without steps, whose block lists neither.
            adams[0] = -1;
            *maximum = -1e30;
            *minimum = 1e30;
            if (c.stepped) {
                for (int k = 0; k < 3; ++k) countfunction();
                countjacobian();
                *discontinuities = 2;
                // The index is the order less one: 4 steps of order 1 and 2 of order 3 total 6,
                // and order 2, with none, gets no line.
                bdf[0] = 4;
                bdf[2] = 2;
                *maximum = 0.5;
                *minimum = 0.001;
                // State numbers count from 1 here; the calls for 1, 1 and 3 give the counts 2, 0
                // and 1.
                addcontrolledstep(1);
                addcontrolledstep(1);
                addcontrolledstep(3);
                if (std::string(c.name).find("Adams") != std::string::npos) {
                    // Clearing the -1 brings the Adams lines back. Order 2 takes 5 steps, so the
                    // total of the run becomes 5 + 6 = 11.
                    adams[0] = 0;
                    adams[1] = 5;
                }
            }
            writerunstats();
        });
        EXPECT_EQ(result.exitCode, kvntest::kBodyReturned) << c.name;
        EXPECT_EQ(result.out, c.expected) << c.name;
        // m.err receives one count per state even without steps, where the printed block leaves
        // the controlled-step lines out.
        std::string counts = folder.read("m.err");
        EXPECT_EQ(counts, c.stepped ? "2\n0\n1\n" : "0\n0\n0\n") << c.name;
    }
}

// Each stage in the child leaves with its own exit code, so the code the parent reports tells
// which one went wrong.
TEST(RunStatistics, QueriesAndReset) {
    auto result = runInChild([] {
        int *discontinuities, *adams, *bdf;
        double *maximum, *minimum;
        getrunstatsptrs(&discontinuities, &adams, &bdf, &maximum, &minimum);
        // The -1 must count as no steps: the total is 3, not 2, and the first Adams order reads 0.
        adams[0] = -1;
        bdf[1] = 3;
        double orders[12];
        getadamsorders(orders);
        if (getstepcount() != 3 || orders[0] != 0.0) _exit(2);
        adams[0] = 4;
        if (getstepcount() != 7) _exit(3);
        // The smallest step comes in the middle, so the minimum cannot be mistaken for the first
        // or the last step. The base-10 logarithms of last, minimum and maximum are then 0, -2 and
        // 0.
        setlaststep(0.1);
        setlaststep(0.01);
        setlaststep(1.0);
        if (getlogsteplast() != 0.0 || getlogstepmin() != -2.0 || getlogstepmax() != 0.0) _exit(4);
        resetrunstats();
        if (getstepcount() != 0 || *maximum != -1e30 || *minimum != 1e30) _exit(5);
        // After a reset the minimum is 1e30, yet its logarithm is given as 0 rather than 30.
        if (getlogstepmin() != 0.0) _exit(6);
        _exit(0);
    });
    EXPECT_EQ(result.exitCode, 0);
}

// The step count of the whole run (the Adams and BDF orders' counts and the fixed steps) is
// given as the largest int once it passes it, never wrapped round: a fixed-step run at a small
// step takes more than 2^31 steps. The counters are set through their pointers here, so that
// no test takes 2^31 steps.
TEST(RunStatistics, AStepCountPastTheLargestIntIsGivenAsTheLargestInt) {
    struct Case {
        int adams, bdf, fixedSteps;
        int expected;
    } cases[] = {
        {INT_MAX - 1, 0, 1, INT_MAX},     // the largest int itself
        {INT_MAX, 0, 1, INT_MAX},         // 2^31, which an int would wrap to its most negative
        {INT_MAX, INT_MAX, 2, INT_MAX},   // 2^32, which an int would wrap to 0
        {INT_MAX - 5, 3, 3, INT_MAX},     // three counters below it whose sum passes it
        {INT_MAX - 6, 3, 2, INT_MAX - 1}, // one below it
    };
    for (const Case& c : cases) {
        // A new child for each case keeps the counts from adding up across cases.
        auto result = runInChild([&] {
            int *discontinuities, *adams, *bdf;
            double *maximum, *minimum;
            getrunstatsptrs(&discontinuities, &adams, &bdf, &maximum, &minimum);
            adams[0] = c.adams;
            bdf[0] = c.bdf;
            // Fixed steps are counted by real calls, so the cases keep this number small and put
            // the large values in the other two counters.
            for (int i = 0; i < c.fixedSteps; ++i) kvnCountFixedStep(0.001);
            std::printf("%d", getstepcount());
            // _exit does not flush stdio buffers, so without this the printed count could be lost.
            std::fflush(stdout);
            _exit(0);
        });
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, std::to_string(c.expected))
            << c.adams << " + " << c.bdf << " + " << c.fixedSteps;
    }
}

TEST(CpuTime, BracketsAboveAMinuteAndAnHour) {
    // 3725 splits into 1 * 3600 + 2 * 60 + 5, and 61.5 into 60 + 1.5. Exactly 60 and exactly 3600
    // are expected without a bracket.
    struct Case {
        double seconds;
        const char* expected;
    } cases[] = {
        {3725.0, "\nTotal CPU time: 3725 seconds (1 hours 2 min 5 seconds)\n"},
        {3600.0, "\nTotal CPU time: 3600 seconds\n"},
        {60.0, "\nTotal CPU time: 60 seconds\n"},
        {61.5, "\nTotal CPU time: 61.5 seconds (1 min 1.5 seconds)\n"},
        {0.25, "\nTotal CPU time: 0.25 seconds\n"},
    };
    for (const auto& c : cases) {
        auto result = runInChild([&] { printcputime(c.seconds); });
        EXPECT_EQ(result.out, c.expected) << c.seconds;
    }
}

TEST(CpuTime, TimerMeasuresFromModeZero) {
    EXPECT_EQ(timer(0), 0.0);
    // volatile keeps the compiler from dropping the loop, which is there to use processor time.
    volatile double sink = 0;
    for (int i = 0; i < 1000000; ++i) sink = sink + i;
    double elapsed = timer(1);
    EXPECT_GE(elapsed, 0.0);
    // gettimervalue is expected to repeat the last reading, so the equality is exact.
    EXPECT_EQ(gettimervalue(), elapsed);
    EXPECT_GT(ticktime(), 0.0);
}

// Mode 1 may take the reading of the current tick again instead of asking the clock, but it
// must never lag the processor clock by more than a few ticks of the tick clock, and never go
// back.
TEST(CpuTime, FrequentReadingsFollowTheProcessorClock) {
    constexpr double kLagMs = 50.0;
    // The timer's zero lies somewhere between these two readings. The bounds below take the one
    // that favours the timer: after for the lower bound, before for the upper one.
    double before = kvnProcessorTimeMs();
    timer(0);
    double after = kvnProcessorTimeMs();
    double previous = 0.0;
    int lagging = 0, backwards = 0, ahead = 0;
    // The loop spins on purpose: it uses up the processor time it waits for and ends after about
    // 300 ms of it.
    for (;;) {
        double clockBefore = kvnProcessorTimeMs();
        double value = timer(1) * 1000.0;
        double clockAfter = kvnProcessorTimeMs();
        if (value < clockBefore - after - kLagMs) ++lagging;
        if (value > clockAfter - before) ++ahead;
        if (value < previous) ++backwards;
        previous = value;
        if (clockAfter - before > 300.0) break;
    }
    EXPECT_EQ(lagging, 0);
    EXPECT_EQ(ahead, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_GT(previous, 300.0 - kLagMs);
    EXPECT_EQ(gettimervalue() * 1000.0, previous);
    // The final figure is always read afresh.
    double last = kvnProcessorTimeMs();
    // Unlike in the loop there is no lag allowance: last was read before this call, so a fresh
    // reading cannot be below last - after.
    EXPECT_GE(timer(2) * 1000.0, last - after);
}

} // namespace
