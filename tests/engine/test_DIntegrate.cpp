// Whole implicit runs on the real integrator: consistent starts, stabilising runs,
// discontinuities, a published stiff problem and a failing model.
#include "decaymodel.h"
#include "finalsamplemodel.h"
#include "kvntest.h"
#include "resultsreader.h"

#include <cmath>

namespace {

using kvntest::ProcessResult;
using kvntest::SimParams;
using kvntest::TempFolder;

// Every test writes its input files into the folder under the program's own name first, then runs
// it here, and looks at the exit code before trusting any record.
ProcessResult runIn(const TempFolder& folder, const std::string& program) {
    return kvntest::runModel(folder.path(), program);
}

// nvars counts the values that follow the time in a record, so column 0 is the time and variable v
// sits in column v + 1. The Robertson runs pass 6, for three states and their three derivatives.
kvnresults::ResultsFile results(const TempFolder& folder, const std::string& program, int nvars) {
    return kvntest::readResults(folder.path(), program + ".results", nvars);
}

// The start must be solved, not copied: with x held at 1, z becomes 2 and x' = -1 + 2 = 1. Since
// x' then equals x, the exact solution checked over the whole run is exp(t).
TEST(ImplicitRuns, ConsistentStartFromInconsistentAlgebraicValue) {
    TempFolder folder;
    SimParams sim;
    sim.finalTime = 1.0;
    sim.interval = 0.5;
    sim.tolerance = 1e-9;
    folder.write("tconsistent_.sim", sim.text());
    auto run = runIn(folder, "tconsistent_");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto file = results(folder, "tconsistent_", 4);
    // Outputs at 0, 0.5 and 1.0 make three records; the check is a lower bound, so further records
    // do not fail it.
    ASSERT_GE(file.recordCount, 3);
    const auto& start = file.records[0];
    EXPECT_EQ(start[0], 0.0);
    EXPECT_NEAR(start[1], 1.0, 1e-10) << "x is kept";
    EXPECT_NEAR(start[3], 2.0, 1e-10) << "z = 2x";
    EXPECT_NEAR(start[2], 1.0, 1e-10) << "x' = -x + z";
    for (const auto& record : file.records) {
        // The bound grows with the solution, so it is a relative error of 1e-6 at each time.
        EXPECT_NEAR(record[1], std::exp(record[0]), 1e-6 * std::exp(record[0])) << record[0];
        EXPECT_NEAR(record[3], 2.0 * record[1], 1e-8) << record[0];
    }
    // Compared exactly: the last record must carry the final time itself, not a sum of intervals
    // that rounds close to it.
    EXPECT_EQ(file.records.back()[0], 1.0);
}

TEST(ImplicitRuns, StabilisingRunReachesTheSteadyState) {
    // A lock file of "0 0" must act like no lock file, both variables settling at 2. With "1 0"
    // the first state stays at its start value 0.5 and w settles at 0.5 as well.
    struct Case {
        const char* lock; // null: no lock file
        double x, w;
    } cases[] = {{nullptr, 2.0, 2.0}, {"0 0\n", 2.0, 2.0}, {"1 0\n", 0.5, 0.5}};
    for (const auto& c : cases) {
        TempFolder folder;
        SimParams sim;
        sim.runType = 4;
        sim.tolerance = 1e-8;
        folder.write("tstabilise_.sim", sim.text());
        if (c.lock) folder.write("tstabilise_.lock", c.lock);
        auto run = runIn(folder, "tstabilise_");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        auto file = results(folder, "tstabilise_", 4);
        ASSERT_EQ(file.recordCount, 1) << "a stabilising run alone writes the start record";
        const auto& record = file.records.back();
        EXPECT_NEAR(record[1], c.x, 1e-6) << (c.lock ? c.lock : "no lock");
        EXPECT_NEAR(record[3], c.w, 1e-6) << (c.lock ? c.lock : "no lock");
        // A free x settles at 2, where x' is 0. The locked x stays at 0.5, so its derivative
        // remains 2 - 0.5 = 1.5, which shows that the lock stops the state without forcing x' to
        // zero.
        EXPECT_NEAR(record[2], 2.0 - c.x, 1e-6) << "a locked state keeps its derivative";
        EXPECT_NEAR(record[4], 0.0, 1e-6);
    }
}

TEST(ImplicitRuns, StabilisingThenDynamicStaysAtTheSteadyState) {
    TempFolder folder;
    SimParams sim;
    // The run types are bits: 4 alone is the stabilising run of the previous test, and adding 8
    // makes the dynamic run follow from the state it found.
    sim.runType = 4 | 8;
    sim.finalTime = 2.0;
    sim.interval = 0.5;
    sim.tolerance = 1e-8;
    folder.write("tstabilise_.sim", sim.text());
    auto run = runIn(folder, "tstabilise_");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto file = results(folder, "tstabilise_", 4);
    // At least two records separate this from the stabilising run alone, which leaves one.
    ASSERT_GE(file.recordCount, 2);
    for (const auto& record : file.records) {
        EXPECT_NEAR(record[1], 2.0, 1e-6) << record[0];
        EXPECT_NEAR(record[3], 2.0, 1e-6) << record[0];
    }
    EXPECT_EQ(file.records.back()[0], 2.0);
}

// The time event at 1 turns u from 0 to 1, after which x = t - 1. The state event comes when x
// reaches the limit of 0.5, at t = 1.5. Those are the two discontinuities the statistics must
// count.
TEST(ImplicitRuns, TimeEventAndStateEvent) {
    // Both settings must give the same records around the events; the flag changes only whether
    // the messages appear in the output.
    for (int outputAtDiscontinuities : {0, 1}) {
        TempFolder folder;
        SimParams sim;
        sim.finalTime = 2.0;
        sim.interval = 0.5;
        sim.tolerance = 1e-8;
        sim.statistics = 1;
        sim.outputAtDiscontinuities = outputAtDiscontinuities;
        folder.write("tevents_.sim", sim.text());
        auto run = runIn(folder, "tevents_");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("Discontinuities processed          2\n"), std::string::npos)
            << run.out;
        auto file = results(folder, "tevents_", 7);
        bool atStep = false, afterStep = false;
        for (const auto& r : file.records) {
            double t = r[0], x = r[1], u = r[3];
            // Exact equality works because the time event is hit at exactly 1, and the record
            // taken there is written before u changes.
            if (t == 1.0) {
                atStep = true;
                EXPECT_EQ(x, 0.0) << "the record at the event holds the state before it";
                EXPECT_EQ(u, 0.0);
            }
            // The record after the event lies a hair past 1.0, which is how it is told apart from
            // the one before it. The window of 1e-12 accepts only a record written right after the
            // restart, not an ordinary later output.
            if (t > 1.0 && t < 1.0 + 1e-12) {
                afterStep = true;
                EXPECT_EQ(u, 1.0);
            }
            if (t > 1.0) {
                EXPECT_NEAR(x, t - 1.0, 1e-8) << t;
            }
            // The margin of 1e-9 leaves out the records at the switch itself, whose time is
            // located numerically and may differ slightly from 1.5.
            if (t > 1.5 + 1e-9) {
                EXPECT_EQ(r[4], 0.5) << "the limiter holds its upper limit";
            }
        }
        EXPECT_TRUE(atStep);
        EXPECT_TRUE(afterStep);
        EXPECT_EQ(file.records.back()[0], 2.0);
        EXPECT_NEAR(file.records.back()[1], 1.0, 1e-8);
        if (outputAtDiscontinuities)
            EXPECT_NE(run.out.find("TLIMIT instance 1 discontinuity at "), std::string::npos);
        else
            EXPECT_EQ(run.out.find("discontinuity at"), std::string::npos);
    }
}

// The final time is no multiple of the interval. Outputs fall at 0, 0.25, 0.5, 0.75 and 1.0, and a
// shortened last interval of 0.05 adds the sixth record at 1.05.
TEST(ImplicitRuns, FinalRecordLiesAtTheFinalTime) {
    TempFolder folder;
    SimParams sim;
    sim.finalTime = 1.05;
    sim.interval = 0.25;
    folder.write("tdecay_.data", kvntest::kDecayData);
    folder.write("tdecay_.sim", sim.text());
    auto run = runIn(folder, "tdecay_");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto file = results(folder, "tdecay_", 4);
    ASSERT_EQ(file.recordCount, 6);
    EXPECT_EQ(file.records.back()[0], 1.05);
    EXPECT_NEAR(file.records[4][0], 1.0, 1e-12);
}

TEST(ImplicitRuns, RobertsonToTheEndOfThePublishedInterval) {
    TempFolder folder;
    SimParams sim;
    sim.finalTime = 1e11;
    sim.interval = 1e10;
    // Far above the length of the run, so the cap never restricts the step; the solver has to
    // stretch its steps over many decades to reach 1e11.
    sim.maximumStep = 1e30;
    // One scalar tolerance for all three components: y1 ends near 2e-8, so 1e-10 gives it
    // about half a percent.
    sim.tolerance = 1e-10;
    folder.write("trobertson_.sim", sim.text());
    auto run = runIn(folder, "trobertson_");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto file = results(folder, "trobertson_", 6);
    const auto& last = file.records.back();
    EXPECT_EQ(last[0], 1e11);
    // The components differ by many orders of magnitude, so each is divided by its reference value
    // and the bounds are relative. An absolute bound loose enough for y3 would say nothing about
    // y2 near 8e-14.
    EXPECT_NEAR(last[1] / 2.083340149701255e-08, 1.0, 1e-2);
    EXPECT_NEAR(last[2] / 8.333360770334713e-14, 1.0, 1e-2);
    EXPECT_NEAR(last[3] / 0.9999999791665050, 1.0, 1e-9);
}

// A final time equal to the start time: the consistent start is the one record, and the
// run ends normally, on both solvers.
TEST(ImplicitRuns, RobertsonWithTheFinalTimeAtTheStart) {
    for (const char* program : {"trobertson_", "trobertsonk_"}) {
        // The start time moves only the clock: at 40 the run must begin from the same values as at
        // 0.
        for (double start : {0.0, 40.0}) {
            SCOPED_TRACE(std::string(program) + " " + std::to_string(start));
            TempFolder folder;
            SimParams sim;
            sim.startTime = start;
            sim.finalTime = start;
            sim.tolerance = 1e-10;
            folder.write(std::string(program) + ".sim", sim.text());
            auto run = runIn(folder, program);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_NE(run.out.find("terminated normally"), std::string::npos);
            auto file = results(folder, program, 6);
            ASSERT_EQ(file.recordCount, 1);
            const auto& record = file.records[0];
            EXPECT_EQ(record[0], start);
            // The states are compared exactly because they are given and must pass through the
            // consistent start unchanged; only the derivatives are computed. With y = (1, 0, 0)
            // just the term 0.04 y1 is left, which gives -0.04 and 0.04.
            EXPECT_EQ(record[1], 1.0);
            EXPECT_EQ(record[2], 0.0);
            EXPECT_EQ(record[3], 0.0);
            EXPECT_NEAR(record[4], -0.04, 1e-12) << "y1' at the start";
            EXPECT_NEAR(record[5], 0.04, 1e-12) << "y2' at the start";
        }
    }
}

// A communication interval longer than the run: the first output time is held to the final
// time, so the run ends there with the published values, on both solvers; no record lies
// after the final time, and a maximum step that makes the solver's step limit on the way
// does not end the run early.
TEST(ImplicitRuns, IntervalLongerThanTheRunEndsAtTheFinalTime) {
    struct Case {
        // The intervals are five times the run, vastly longer, the same with a small step cap, and
        // longer by only 4e-6. The last one catches a comparison with the final time that is too
        // coarse to notice a slight overshoot.
        double interval, maximumStep;
    } cases[] = {{2.0, 1e30}, {4e9, 1e30}, {4e9, 0.1}, {0.4 * (1 + 1e-5), 1e30}};
    for (const char* program : {"trobertson_", "trobertsonk_"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(program) + " " + std::to_string(c.interval));
            TempFolder folder;
            SimParams sim;
            sim.finalTime = 0.4;
            sim.interval = c.interval;
            sim.maximumStep = c.maximumStep;
            sim.tolerance = 1e-10;
            folder.write(std::string(program) + ".sim", sim.text());
            auto run = runIn(folder, program);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            // With steps capped at 0.1, reaching 0.4 takes a handful of steps, while aiming at 4e9
            // would take 4e10. This message would therefore show that the output time had not been
            // held to the final time.
            EXPECT_EQ(run.err.find("steps taken without reaching"), std::string::npos) << run.err;
            auto file = results(folder, program, 6);
            // Just the start and the final time: no output time of the interval lies inside the
            // run.
            ASSERT_EQ(file.recordCount, 2);
            EXPECT_EQ(file.records[0][0], 0.0);
            const auto& last = file.records[1];
            EXPECT_EQ(last[0], 0.4);
            EXPECT_NEAR(last[1] / 0.9851721138, 1.0, 1e-6);
            EXPECT_NEAR(last[2] / 3.386395e-5, 1.0, 1e-5);
            EXPECT_NEAR(last[3] / 0.01479402, 1.0, 1e-5);
        }
    }
}

TEST(ImplicitRuns, TimeEventAtTheFinalTimeEndsTheRunNormally) {
    // Each case is run on the direct model and on its iterative twin, so both drivers must handle
    // an event that coincides with the end.
    for (const auto& c : kvntest::kFinalSampleCases) {
        kvntest::expectSampledRunReachesItsFinalTime("tfinalsample_", c);
        kvntest::expectSampledRunReachesItsFinalTime("tfinalsamplek_", c);
    }
}

// The run starts well and loses its solution on the way. The failure must show at three levels:
// the solver's own message, the driver's report, and the exit line with code 1.
TEST(ImplicitRuns, FailedIntegrationEndsWithCodeOne) {
    TempFolder folder;
    SimParams sim;
    sim.finalTime = 1.0;
    sim.interval = 0.1;
    folder.write("tfailing_.sim", sim.text());
    auto run = runIn(folder, "tfailing_");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Error detected in DASSL"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Did not complete the solution\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Korvan model tfailing_ did an abnormal exit!\n"), std::string::npos);
}

} // namespace

namespace {

TEST(ImplicitRuns, SampleTimesInsideSteps) {
    TempFolder folder;
    SimParams sim;
    sim.finalTime = 1.2;
    sim.interval = 0.1;
    // A hundred times the output interval, so the solver may step past both output and sample
    // times. The values at those times must still be right.
    sim.maximumStep = 10.0;
    folder.write("tsample_.sim", sim.text());
    auto run = runIn(folder, "tsample_");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto file = results(folder, "tsample_", 4);
    // Outputs at 0, 0.1 up to 1.2 make 13 records; the samples at 0.33, 0.66 and 0.99 must not add
    // any.
    ASSERT_EQ(file.recordCount, 13);
    for (int k = 0; k <= 12; ++k) {
        const auto& r = file.records[k];
        double t = r[0];
        EXPECT_NEAR(t, 0.1 * k, 1e-12);
        EXPECT_NEAR(r[1], t, 1e-9) << t;
        // The expected hold is the last multiple of 0.33 not after t. At t = 0.7 the quotient is
        // 2.12, floored to 2, so the hold is 0.66 and the next sample 0.99. The added 1e-9 keeps a
        // quotient just below a whole number from dropping by one.
        double lastSample = 0.33 * std::floor(t / 0.33 + 1e-9);
        EXPECT_NEAR(r[3], lastSample, 1e-9) << "the hold at " << t;
        EXPECT_NEAR(r[4], lastSample + 0.33, 1e-9) << "the next sample at " << t;
    }
}

// A restart at a sample instant takes the sample before it seeks consistent values, so the
// record after the restart already has the algebraic variable of the new command (z = s to
// within the run's tolerance), on either solver.
TEST(ImplicitRuns, RestartAtASampleIsConsistentWithTheNewSample) {
    for (const char* name : {"tsampledalg_", "tsampledalgk_"}) {
        SCOPED_TRACE(name);
        TempFolder folder;
        SimParams sim;
        sim.finalTime = 1.1;
        sim.interval = 0.1;
        sim.outputAtDiscontinuities = 1;
        folder.write(std::string(name) + ".sim", sim.text());
        auto run = runIn(folder, name);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        auto file = results(folder, name, 5);
        int newSamples = 0;
        for (size_t k = 0; k < file.records.size(); ++k) {
            const auto& r = file.records[k];
            EXPECT_NEAR(r[3], r[4], sim.tolerance) << "z against the hold at " << r[0];
            // A new sample shows as a change of the held value between neighbouring records. The
            // first record has no predecessor, so the value held at the start is not counted.
            if (k > 0 && r[4] != file.records[k - 1][4]) ++newSamples;
        }
        EXPECT_EQ(newSamples, 4) << "a record with each new sample";
    }
}

} // namespace

namespace {

TEST(ImplicitRuns, FailedInitialisationRunEndsTheRun) {
    TempFolder folder;
    SimParams sim;
    // Unlike the failing run that starts at 0, this one cannot even find its consistent start, so
    // the error comes from the initialisation and not from a step.
    sim.startTime = 0.6; // the algebraic equation has no solution from here on
    sim.finalTime = 1.0;
    sim.interval = 0.1;
    folder.write("tfailing_.sim", sim.text());
    auto run = kvntest::runModel(folder.path(), "tfailing_");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("No good solution obtained for stabilizing/consistent starting values "
                           "run.\n"),
              std::string::npos)
        << run.err;
    // The results file must still be readable after the failure, with no records in it.
    auto file = kvntest::readResults(folder.path(), "tfailing_.results", 4);
    EXPECT_EQ(file.recordCount, 0) << "nothing is integrated from the failed state";
}

// The same model on the direct solver (name) and on the iterative one (name with k_): both
// runs from one simulation-parameter file, and one data file for the models that read one.
struct SolverPair {
    // Each solver gets a folder of its own, so the files of one run cannot be mistaken for those
    // of the other.
    TempFolder directFolder, iterativeFolder;
    ProcessResult direct, iterative;
    // Filled only for a run that ended with code 0, so a test must check the exit code before it
    // uses the records.
    kvnresults::ResultsFile directResults, iterativeResults;

    SolverPair(const std::string& name, const SimParams& sim, int nvars,
               const char* data = nullptr) {
        // The last character is dropped and "k_" appended, so "tstiff_" becomes "tstiffk_". The
        // name must therefore end in its underscore.
        const std::string iterativeName = name.substr(0, name.size() - 1) + "k_";
        directFolder.write(name + ".sim", sim.text());
        iterativeFolder.write(iterativeName + ".sim", sim.text());
        if (data) {
            directFolder.write(name + ".data", data);
            iterativeFolder.write(iterativeName + ".data", data);
        }
        direct = kvntest::runModel(directFolder.path(), name);
        iterative = kvntest::runModel(iterativeFolder.path(), iterativeName);
        // Reading is skipped after a failed run, which lets the failure tests build a pair and
        // look only at exit codes and messages.
        if (direct.exitCode == 0) directResults = results(directFolder, name, nvars);
        if (iterative.exitCode == 0)
            iterativeResults = results(iterativeFolder, iterativeName, nvars);
    }

    // Records at the same times, each of the first compared variables (all when -1) within
    // tolerance of the other solver's.
    void expectAgreement(double tolerance, int compared = -1) const {
        // A fatal assertion leaves only this function, not the test that called it, so the
        // caller's later checks still run after a disagreement here.
        ASSERT_EQ(direct.exitCode, 0) << direct.err;
        ASSERT_EQ(iterative.exitCode, 0) << iterative.err;
        ASSERT_EQ(directResults.recordCount, iterativeResults.recordCount);
        for (size_t k = 0; k < directResults.records.size(); ++k) {
            const auto& a = directResults.records[k];
            const auto& b = iterativeResults.records[k];
            ASSERT_EQ(a.size(), b.size());
            // The times must be identical, not merely close, and that includes the times of
            // located state events.
            EXPECT_EQ(a[0], b[0]) << "record " << k;
            // Column 0 is the time, so comparing 3 variables means columns 1 to 3 and an end of 4.
            // The number must not exceed the variables in a record, because the columns are
            // indexed without a check.
            const size_t end = compared < 0 ? a.size() : static_cast<size_t>(compared) + 1;
            // The bound is absolute for small values and relative for large ones. A tolerance of 0
            // demands equal values.
            for (size_t v = 1; v < end; ++v)
                EXPECT_NEAR(a[v], b[v], tolerance * (1.0 + std::fabs(a[v])))
                    << "record " << k << " variable " << v - 1;
        }
    }
};

TEST(IterativeSolverRuns, StiffLinearSystemAgainstItsClosedForm) {
    SimParams sim;
    sim.finalTime = 2.0;
    sim.interval = 0.1;
    sim.tolerance = 1e-8;
    SolverPair pair("tstiff_", sim, 6);
    pair.expectAgreement(1e-6, 3);
    // The system is diagonal after a reflection Q = I - (2/3)E, with E the matrix of ones; qy0 is
    // the start in those coordinates. At t = 0 the sum is -1, which gives 1/3 + 2/3 = 1 and twice
    // -2/3 + 2/3 = 0, so y starts at (1, 0, 0).
    const double lambda[3] = {-1.0, -1e2, -1e4}, qy0[3] = {1.0 / 3, -2.0 / 3, -2.0 / 3};
    for (const auto* file : {&pair.directResults, &pair.iterativeResults}) {
        ASSERT_EQ(file->recordCount, 21);
        for (const auto& r : file->records) {
            double d[3], sum = 0.0;
            // The modes and their sum are completed first, because each component below needs the
            // whole sum. At t = 0.1 the fastest mode is already exp(-1000), zero in double
            // precision, and the middle one about 4.5e-5.
            for (int i = 0; i < 3; ++i) sum += d[i] = std::exp(lambda[i] * r[0]) * qy0[i];
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[1 + i], d[i] - 2.0 * sum / 3.0, 1e-6);
        }
    }
}

TEST(IterativeSolverRuns, HeatEquationByLinesAgainstItsSemiDiscreteSolution) {
    SimParams sim;
    sim.finalTime = 0.2;
    sim.interval = 0.02;
    sim.tolerance = 1e-8;
    sim.statistics = 1;
    // 120 values are 60 nodes and their 60 derivatives; the comparison below covers the nodes
    // only.
    SolverPair pair("theat_", sim, 120);
    pair.expectAgreement(1e-6, 60);
    const int nodes = 60;
    // Only interior nodes are stored, so node i lies at (i + 1) dx, from 1/61 to 60/61, and the
    // sine vanishes at both ends.
    const double dx = 1.0 / (nodes + 1), pi = std::acos(-1.0);
    // The decay rate of the discretised equation, about 9.8674, not pi squared, 9.8696. At t = 0.1
    // the two would differ by about 8e-5 at the middle of the rod, far beyond the bound of 1e-6,
    // so the exact solution of the continuous equation would not do.
    const double lambda = 4.0 / (dx * dx) * std::pow(std::sin(pi * dx / 2.0), 2);
    for (const auto* file : {&pair.directResults, &pair.iterativeResults}) {
        ASSERT_EQ(file->recordCount, 11);
        for (const auto& r : file->records)
            for (int i = 0; i < nodes; ++i)
                EXPECT_NEAR(r[1 + i], std::sin(pi * (i + 1) * dx) * std::exp(-lambda * r[0]), 1e-6);
    }
}

TEST(IterativeSolverRuns, RobertsonAgainstThePublishedValues) {
    SimParams sim;
    sim.finalTime = 40.0;
    sim.interval = 0.4;
    sim.maximumStep = 1e30;
    sim.tolerance = 1e-10;
    SolverPair pair("trobertson_", sim, 6);
    pair.expectAgreement(1e-6, 3);
    for (const auto* file : {&pair.directResults, &pair.iterativeResults}) {
        // 40 / 0.4 gives 100 intervals plus the start, which puts the first published time, 0.4,
        // in record 1.
        ASSERT_EQ(file->recordCount, 101);
        const auto& early = file->records[1];
        EXPECT_NEAR(early[0], 0.4, 1e-12);
        EXPECT_NEAR(early[1] / 0.9851721138, 1.0, 1e-6);
        EXPECT_NEAR(early[2] / 3.386395e-5, 1.0, 1e-5);
        EXPECT_NEAR(early[3] / 0.01479402, 1.0, 1e-5);
        const auto& last = file->records.back();
        EXPECT_EQ(last[0], 40.0);
        EXPECT_NEAR(last[1] / 0.7158270687, 1.0, 1e-6);
        EXPECT_NEAR(last[2] / 9.185535e-6, 1.0, 1e-5);
        EXPECT_NEAR(last[3] / 0.2841637457, 1.0, 1e-6);
    }
}

TEST(IterativeSolverRuns, StepLimitOfACallIsReportedAndTheRunGoesOnToTheFinalTime) {
    // At a tight tolerance the iterative solver needs more than its 500 steps per call for
    // one communication interval; each such call reports it and the driver calls again.
    SimParams sim;
    sim.finalTime = 4e5;
    sim.interval = 4e4;
    sim.maximumStep = 1e30;
    sim.tolerance = 1e-12;
    SolverPair pair("trobertson_", sim, 6);
    // The direct solver gets through the same intervals without the message, so it belongs to the
    // iterative run alone.
    EXPECT_EQ(pair.direct.err.find("steps taken without reaching"), std::string::npos);
    const std::string& err = pair.iterative.err;
    const size_t at = err.find("\n\nError detected in DASKR\n\nAt t=");
    ASSERT_NE(at, std::string::npos) << err;
    // Searching from the header found above ties the message to that error. The target it names,
    // 40000, is the first output time after the start.
    EXPECT_NE(err.find(" 500000 steps taken without reaching 40000.\n\n", at), std::string::npos)
        << err;
    EXPECT_EQ(err.find("Did not complete the solution"), std::string::npos);
    EXPECT_NE(pair.iterative.out.find("Korvan model trobertsonk_ terminated normally\n"),
              std::string::npos)
        << pair.iterative.out;
    pair.expectAgreement(1e-6, 3);
    // Ten intervals and the start: the repeated calls within an interval must not leave extra
    // records.
    ASSERT_EQ(pair.iterativeResults.recordCount, 11);
    EXPECT_EQ(pair.iterativeResults.records.back()[0], 4e5);
}

// The discontinuity messages of a run's standard output, in order.
std::vector<std::string> discontinuityLines(const std::string& out) {
    std::vector<std::string> lines;
    // Each entry runs from the start of its line to the first letter of "discontinuity", so it
    // names the source of the event while the text after the phrase, which may differ between
    // solvers, is left out. A match on the first line works too: with no newline before it, npos +
    // 1 wraps to 0.
    for (size_t at = out.find("discontinuity at"); at != std::string::npos;
         at = out.find("discontinuity at", at + 1))
        lines.push_back(out.substr(out.rfind('\n', at) + 1, at - out.rfind('\n', at)));
    return lines;
}

TEST(IterativeSolverRuns, SwitchTimeEventAndSampleTimeAtTheSameTimesAndCounts) {
    SimParams sim;
    sim.finalTime = 2.0;
    sim.interval = 0.5;
    sim.tolerance = 1e-8;
    sim.statistics = 1;
    sim.outputAtDiscontinuities = 1;
    SolverPair pair("tmixed_", sim, 9);
    // Every column is compared here, including the derivatives, the hold and the next sample time.
    pair.expectAgreement(1e-7);
    for (const auto* run : {&pair.direct, &pair.iterative})
        EXPECT_NE(run->out.find("Discontinuities processed          2\n"), std::string::npos)
            << run->out;
    EXPECT_EQ(discontinuityLines(pair.direct.out), discontinuityLines(pair.iterative.out));
    // The time event and the switch each give one message; the sample times restart nothing and
    // are not counted.
    EXPECT_EQ(discontinuityLines(pair.iterative.out).size(), 2u);
    const auto& records = pair.iterativeResults.records;
    // Start, 0.5, the step time before and after the event, the switch before and after, 2.
    ASSERT_EQ(records.size(), 7u);
    const double times[7] = {0.0, 0.5, 1.0, 1.0, 1.5, 1.5, 2.0};
    for (int k = 0; k < 7; ++k) EXPECT_NEAR(records[k][0], times[k], 1e-9) << k;
    EXPECT_EQ(records[2][3], 0.0) << "u before the time event";
    EXPECT_EQ(records[3][3], 1.0) << "u after it";
    EXPECT_NEAR(records[6][1], 1.0, 1e-8) << "x = t - 1";
    EXPECT_NEAR(records[6][5], 0.5, 1e-12) << "z holds the limiter's upper limit";
    // The last sample before the end is at 1.75, so the hold is 1.75 - 1 = 0.75 and not the final
    // x of 1. The next one follows 0.35 later, at 2.1, beyond the end of the run.
    EXPECT_NEAR(records[6][6], 0.75, 1e-8) << "the hold took x at the sample time 1.75";
    EXPECT_NEAR(records[6][7], 2.1, 1e-9) << "the next sample time";
}

TEST(IterativeSolverRuns, StabilisingRunThenDynamicRunStaysAtTheSteadyState) {
    SimParams sim;
    sim.runType = 4 | 8;
    sim.finalTime = 2.0;
    sim.interval = 0.5;
    sim.tolerance = 1e-8;
    SolverPair pair("tstabilise_", sim, 4);
    pair.expectAgreement(1e-7);
    for (const auto& record : pair.iterativeResults.records) {
        EXPECT_NEAR(record[1], 2.0, 1e-6) << record[0];
        EXPECT_NEAR(record[3], 2.0, 1e-6) << record[0];
    }
    EXPECT_EQ(pair.iterativeResults.records.back()[0], 2.0);
}

TEST(IterativeSolverRuns, FailedIntegrationEndsWithCodeOne) {
    SimParams sim;
    sim.finalTime = 1.0;
    sim.interval = 0.1;
    // No agreement is asked for, since neither run is expected to finish; the checks read the exit
    // code and messages of the iterative run.
    SolverPair pair("tfailing_", sim, 4);
    EXPECT_EQ(pair.iterative.exitCode, 1);
    EXPECT_NE(pair.iterative.err.find("\n\nError detected in DASKR\n\n"), std::string::npos)
        << pair.iterative.err;
    EXPECT_NE(pair.iterative.err.find("At t=0.5 and step size h="), std::string::npos)
        << "the algebraic equation lost its solution at 0.5";
    EXPECT_NE(pair.iterative.err.find("Did not complete the solution\n"), std::string::npos);
    EXPECT_NE(pair.iterative.err.find("Korvan model tfailingk_ did an abnormal exit!\n"),
              std::string::npos);
}

TEST(IterativeSolverRuns, OneStateSwitchesToTheDirectSolver) {
    SimParams sim;
    sim.finalTime = 1.0;
    sim.interval = 0.5;
    SolverPair pair("tdecay_", sim, 4, kvntest::kDecayData);
    // After the switch both runs use the same direct algorithm, so the results must match with no
    // tolerance at all.
    pair.expectAgreement(0.0);
    EXPECT_NE(pair.iterative.err.find(
                  "Iterative methods can only be used with more than 2 state variables\n"
                  "An automatic switch to direct algorithm has been processed.\n"),
              std::string::npos)
        << pair.iterative.err;
    // The notice belongs to the iterative model; a run that asked for the direct solver must not
    // print it.
    EXPECT_EQ(pair.direct.err.find("Iterative"), std::string::npos);
}

} // namespace
