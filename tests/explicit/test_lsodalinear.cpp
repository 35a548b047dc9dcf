// Linearisations of an explicit model at the times of its linear-analysis file.
#include "kvntest.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

using kvntest::SimParams;
using kvntest::TempFolder;

// Holds one .jac file: three sizes and the time as header, then a flat run of numbers whose split
// into matrices is left to the caller.
struct Linearisation {
    int nfree = 0, ncontrols = 0, nobservers = 0;
    double time = 0.0;
    std::vector<double> values; // every number after the header, in file order
};

// A file that cannot be opened gives no error here: the extractions fail, the sizes and the time
// stay 0 and values stays empty. Callers therefore assert that the file exists before they trust
// the result.
Linearisation readJac(const std::filesystem::path& file) {
    Linearisation l;
    std::ifstream in(file);
    in >> l.nfree >> l.ncontrols >> l.nobservers >> l.time;
    // Stops at the end of the file or at the first token that is not a number, so stray text
    // shortens the list and shows up as a wrong size.
    for (double v; in >> v;) l.values.push_back(v);
    return l;
}

TEST(ExplicitLinearAnalysis, MatricesOfAKnownLinearModel) {
    const double A[4][4] = {{-1, 0.5, 0, 0}, {0, -2, 1, 0}, {0, 0, -3, 0.2}, {0.1, 0, 0, -4}};
    const double B[4][2] = {{1, 0}, {0, 0}, {0, 0.7}, {2, 0}};
    const double C[2][4] = {{1, 0, 0, 3}, {0, 2, 0, 0}};
    const double D[2][2] = {{0.5, 0}, {0, -1}};
    for (bool fixedStep : {false, true}) {
        TempFolder folder;
        SimParams sim;
        sim.finalTime = 1.0;
        sim.interval = 0.1;
        sim.tolerance = 1e-9;
        if (fixedStep) {
            sim.runType |= 0x20;
            sim.fixedStep = 0.01;
            sim.fixedOrder = 2;
        }
        folder.write("tlinexp_.sim", sim.text());
        // The times are given in descending order on purpose: the checks below expect .jac0 at
        // 0.25 and .jac1 at 0.5, so files are numbered by time and not by their place in this
        // list. Each list, of times, controls and observers, follows its own count.
        folder.write("tlinexp_.la", "2\n0.5\n0.25\n0\n2\n8 11\n2\n9 10\n");
        auto run = kvntest::runModel(folder.path(), "tlinexp_");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        if (fixedStep) continue; // the fixed-step driver makes no linearisations
        for (int k = 0; k < 2; ++k) {
            auto file = folder.path() / ("tlinexp_.jac" + std::to_string(k));
            ASSERT_TRUE(std::filesystem::exists(file)) << file;
            Linearisation l = readJac(file);
            EXPECT_EQ(l.nfree, 4);
            EXPECT_EQ(l.ncontrols, 2);
            EXPECT_EQ(l.nobservers, 2);
            EXPECT_NEAR(l.time, k == 0 ? 0.25 : 0.5, 1e-12);
            // With 4 states, 2 controls and 2 observers, A takes 16 values, B 8, C 8 and D 4; the
            // last 4 are counted but not compared. This must be an ASSERT, as the loops below
            // index without a bounds check.
            ASSERT_EQ(l.values.size(), 16u + 8u + 8u + 4u + 4u);
            // Runs on through all four matrices, so the loops must keep the file's order, row by
            // row. B starts at index 16, for example, which puts its 0.7 (row 2, column 1) at 16 +
            // 2 * 2 + 1 = 21.
            size_t at = 0;
            for (auto& row : A)
                for (double v : row) EXPECT_NEAR(l.values[at++], v, 1e-8) << "A";
            for (auto& row : B)
                for (double v : row) EXPECT_NEAR(l.values[at++], v, 1e-8) << "B";
            for (auto& row : C)
                for (double v : row) EXPECT_NEAR(l.values[at++], v, 1e-8) << "C";
            for (auto& row : D)
                for (double v : row) EXPECT_NEAR(l.values[at++], v, 1e-8) << "D";
        }
        // Two times were asked for, so numbering must end at 1.
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "tlinexp_.jac2"));
    }
}

// A fixed-step run makes no linearisation: it warns once at its start, and runs on, exactly
// when the variable-step run of the same files writes one - a time asked for from the start
// to the final time, both included, in a file that reads without error.
TEST(ExplicitLinearAnalysis, AFixedStepRunWarnsThatItMakesNone) {
    const std::string warning = "\nWarning: the fixed-step integrators make no linear analysis.\n";
    const std::string lists = "0\n2\n8 11\n2\n9 10\n";
    struct Case {
        const char* what;
        double start;
        std::string la; // empty: no file
        // Expected of the variable-step run; for the fixed-step run the same flag predicts the
        // warning instead.
        bool linearised;
    } cases[] = {
        {"a time inside the run", 0.0, "1\n0.5\n" + lists, true},
        {"the start time", 0.0, "1\n0\n" + lists, true},
        {"the final time", 0.0, "1\n1\n" + lists, true},
        {"one time inside among others outside", 0.5, "3\n2\n0.25\n0.75\n" + lists, true},
        {"a time after the final time", 0.0, "1\n1.25\n" + lists, false},
        {"a time before the start", 0.5, "1\n0.25\n" + lists, false},
        {"no times", 0.0, "0\n", false},
        {"no file", 0.0, "", false},
        {"a control out of range", 0.0, "1\n0.5\n0\n1\n12\n0\n", false},
    };
    for (const auto& c : cases) {
        for (bool fixedStep : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (fixedStep ? ", fixed step" : ", variable step"));
            TempFolder folder;
            SimParams sim;
            sim.startTime = c.start;
            sim.finalTime = 1.0;
            sim.interval = 0.25;
            if (fixedStep) {
                sim.runType |= 0x20;
                sim.fixedStep = 0.01;
                sim.fixedOrder = 2;
            }
            folder.write("tlinexp_.sim", sim.text());
            if (!c.la.empty()) folder.write("tlinexp_.la", c.la);
            auto run = kvntest::runModel(folder.path(), "tlinexp_");
            // Holds for the out-of-range control too: a bad .la file costs the linearisation, not
            // the run.
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const bool written = std::filesystem::exists(folder.path() / "tlinexp_.jac0");
            EXPECT_EQ(written, c.linearised && !fixedStep);
            const size_t at = run.err.find(warning);
            EXPECT_EQ(at != std::string::npos, c.linearised && fixedStep) << run.err;
            if (at != std::string::npos) {
                // Searching from one past the first match finds a second copy if there is one.
                EXPECT_EQ(run.err.find(warning, at + 1), std::string::npos) << "once";
            }
            // Shows that the run reached its final time: outputs every 0.25 up to 1 give 5 records
            // from 0 and 3 from 0.5.
            EXPECT_EQ(kvntest::readResults(folder.path(), "tlinexp_.results", 12).recordCount,
                      c.start == 0.0 ? 5 : 3);
        }
    }
}

// A stabilising run before the fixed steps writes the linearisation asked for at the start;
// the warning is for the times that remain.
TEST(ExplicitLinearAnalysis, AStabilisingRunBeforeFixedStepsLinearisesAtTheStart) {
    const std::string warning = "\nWarning: the fixed-step integrators make no linear analysis.\n";
    struct Case {
        const char* times;
        // False when the start is the only time asked for, since nothing then remains for the
        // fixed steps; the extra 0.5 makes it true.
        bool warned;
    } cases[] = {{"1\n0\n", false}, {"2\n0\n0.5\n", true}};
    for (const auto& c : cases) {
        TempFolder folder;
        SimParams sim;
        sim.finalTime = 1.0;
        sim.interval = 0.25;
        sim.tolerance = 1e-9;
        // The added 4 asks for the stabilising run. Without it, the fixed-step case above with the
        // same start time writes no file and warns.
        sim.runType |= 0x20 | 4;
        sim.fixedStep = 0.01;
        sim.fixedOrder = 2;
        folder.write("tlinexp_.sim", sim.text());
        folder.write("tlinexp_.la", std::string(c.times) + "0\n2\n8 11\n2\n9 10\n");
        auto run = kvntest::runModel(folder.path(), "tlinexp_");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Has to stop the test, because readJac gives time 0 for a missing file and the next check
        // would pass.
        ASSERT_TRUE(std::filesystem::exists(folder.path() / "tlinexp_.jac0")) << c.times;
        EXPECT_NEAR(readJac(folder.path() / "tlinexp_.jac0").time, 0.0, 1e-12);
        // Also holds when 0.5 is asked for: that time falls in the fixed steps and yields only the
        // warning.
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "tlinexp_.jac1"));
        EXPECT_EQ(run.err.find(warning) != std::string::npos, c.warned) << run.err;
    }
}

} // namespace
