// DRVGVS0A: the mission-profile store's values as a signal, and the cycle's gearbox ratio as
// a step function of time whose steps are time events a lead time early.
#include "checkfailure.h"
#include "componentbench.h"
#include "drvgvs0a.h"
#include "drvmp1a.h"
#include "endofrun.h"
#include "globalvariables.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const kGears = "# Table format: 1D\n0 0\n10 1\n20 2\n30 3\n";

struct Sensor {
    explicit Sensor(int observed, double lead = 0.0) : rp{lead}, ip{observed} {}
    void check() { drvgvs0a_check(&instance, rp, ip, rs, is); }
    double output(double t, int flag) {
        double out = -1.0;
        drvgvs0a_calc(&instance, &out, rp, ip, rs, is, &flag, &t);
        return out;
    }

    int instance = 1;
    double rp[1];
    int ip[1];
    double rs[5] = {-1.0, -1.0, -1.0, -1.0, -1.0};
    int is[1] = {-7};
};

// The ratio output of a run from t0 to t1: every located point with the ratio before and after
// it.
struct RatioRun {
    std::vector<double> times;
    std::vector<std::pair<double, double>> steps; // ratio before and after each point
    double first = -1.0, last = -1.0;
};

RatioRun runRatio(Sensor& sensor, double t0, double t1) {
    RatioRun run;
    double ratio = 0.0;
    kvntest::BenchSettings settings;
    settings.step = 0.7;
    kvntest::ComponentBench bench(
        {0.0},
        [&](double t, double*, double* dy, int* flag) {
            ratio = sensor.output(t, *flag);
            dy[0] = 0.0;
        },
        settings);
    double before = -1.0;
    double previousTime = -1.0;
    bench.onOutput([&](double t, const double*) {
        if (previousTime < t0) run.first = ratio;
        if (t == previousTime && ratio != before) run.steps.push_back({before, ratio});
        before = ratio;
        previousTime = t;
    });
    bench.start(t0);
    EXPECT_TRUE(bench.run(t1));
    for (const auto& event : bench.events()) {
        EXPECT_EQ(event.flag, KVN_DISCON_TIME);
        run.times.push_back(event.time);
    }
    run.last = ratio;
    return run;
}

class Drvgvs0a : public kvntest::RuntimeTest {
  protected:
    void SetUp() override {
        here_ = std::make_unique<kvntest::InFolder>(folder_.path());
        folder_.write("gears", kGears);
        setGearRatioFilename("gears");
    }
    void TearDown() override {
        here_.reset();
        kvntest::RuntimeTest::TearDown();
    }
    kvntest::TempFolder folder_;
    std::unique_ptr<kvntest::InFolder> here_;
};

TEST_F(Drvgvs0a, OutputsWhatTheMissionProfilePublished) {
    folder_.write("speed", "# Table format: 1D\n0 0\n10 5\n");
    int instance = 1;
    double rp[3] = {-4.5, 1.15, 31.0};
    int ip[2] = {1, 2};
    std::string texts[4] = {"slope", "speed", "gears", ""};
    char* tp[4] = {texts[0].data(), texts[1].data(), texts[2].data(), texts[3].data()};
    int is[1];
    drvmp1a_check(&instance, rp, ip, tp, is);
    const struct {
        int observed;
        double value;
    } cases[] = {{3, 1.15}, {4, -4.5}, {5, 31.0}};
    for (const auto& c : cases) {
        Sensor sensor(c.observed);
        sensor.check();
        EXPECT_EQ(sensor.output(3.0, KVN_EVAL_NORMAL), c.value) << c.observed;
    }
    Sensor speed(1);
    speed.check();
    double t = 4.0, profileSpeed = 0.0;
    drvmp1a_calc(&instance, &profileSpeed, rp, ip, tp, is, &t);
    EXPECT_EQ(speed.output(t, KVN_EVAL_NORMAL), 2.0);
    Sensor ratio(2);
    ratio.check();
    kvntest::PhaseScript script;
    script.setFirstCall(1);
    script.setTime(12.0);
    EXPECT_EQ(script.call(KVN_EVAL_INITIALISING, [&] { return ratio.output(12.0, 0); }), 1.0);
}

TEST_F(Drvgvs0a, RatioStepsAreTimeEventsOnTheTablesTimesLessTheLead) {
    struct Case {
        double lead;
        std::vector<double> times;
    } cases[] = {{0.0, {10.0, 20.0, 30.0}}, {2.0, {8.0, 18.0, 28.0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lead);
        Sensor sensor(2, c.lead);
        sensor.check();
        RatioRun run = runRatio(sensor, 0.0, 35.0);
        EXPECT_EQ(run.times, c.times);
        const std::vector<std::pair<double, double>> steps = {{0, 1}, {1, 2}, {2, 3}};
        EXPECT_EQ(run.steps, steps);
        // After the last point the ratio stays.
        EXPECT_EQ(run.last, 3.0);
        runatend(0);
        setGearRatioFilename("gears");
    }
}

// Over each standard cycle named by the mission profile, the run stops on every gear change
// of the cycle's gear file and ends in its last gear.
TEST_F(Drvgvs0a, TheStandardCyclesGearChangesAreTimeEvents) {
    const std::string folder = KVN_SOURCE_DIR "/examples/cycles";
    const char* const stems[] = {"ECE_EUDC", "NEDC",  "1015", "UDDS",
                                 "FTP",      "HWFET", "SC03", "US06"};
    for (int cycle = 2; cycle <= 9; ++cycle) {
        SCOPED_TRACE(stems[cycle - 2]);
        int instance = 1;
        double rp[3] = {0.0, 1.2, 20.0};
        int ip[2] = {cycle, 2};
        std::string texts[4] = {"", "", "", folder};
        char* tp[4] = {texts[0].data(), texts[1].data(), texts[2].data(), texts[3].data()};
        int is[1];
        drvmp1a_check(&instance, rp, ip, tp, is);
        Sensor sensor(2);
        sensor.check();
        int n = 0;
        double *x = nullptr, *y = nullptr;
        rtable1d((folder + "/gear_" + stems[cycle - 2] + ".data").c_str(), &n, &x, &y);
        ASSERT_GT(n, 1);
        const std::vector<double> changes(x + 1, x + n);
        const double lastGear = y[n - 1], end = x[n - 1] + 5.0;
        std::free(x);
        std::free(y);
        RatioRun run = runRatio(sensor, 0.0, end);
        EXPECT_EQ(run.times, changes);
        EXPECT_EQ(run.steps.size(), changes.size());
        EXPECT_EQ(run.last, lastGear);
        runatend(0);
    }
}

// A run takes the ratio in force at its start and steps on the times of the file: its first
// step at the time of the file, the later ones a lead early. A run that starts inside the
// cycle counts the steps before its start a lead early too. The file "gears" has ratio points
// at 0, 10, 20 and 30 s (ratios 0 to 3); "late" first gives a ratio at 5 s, after the start
// of a run from 0, which outputs 0 until then.
TEST_F(Drvgvs0a, ARunStartsWithTheRatioInForceAndStepsOnTheTimesOfTheFile) {
    folder_.write("late", "# Table format: 1D\n5 1\n12 2\n20 3\n");
    struct Case {
        const char* file;
        double lead, start, first;
        std::vector<double> times;
        std::vector<std::pair<double, double>> steps;
    } cases[] = {
        {"gears", 2.0, 15.0, 1.0, {20.0, 28.0}, {{1, 2}, {2, 3}}},
        // Within the lead of the step at 20 s, or at its very start: that step is taken.
        {"gears", 2.0, 19.0, 2.0, {30.0}, {{2, 3}}},
        {"gears", 2.0, 18.0, 2.0, {30.0}, {{2, 3}}},
        {"gears", 0.0, 19.0, 1.0, {20.0, 30.0}, {{1, 2}, {2, 3}}},
        {"late", 2.0, 0.0, 0.0, {5.0, 10.0, 18.0}, {{0, 1}, {1, 2}, {2, 3}}},
        {"late", 0.0, 0.0, 0.0, {5.0, 12.0, 20.0}, {{0, 1}, {1, 2}, {2, 3}}},
        // Inside the cycle but before its first point: the first ratio at once.
        {"late", 2.0, 2.0, 1.0, {12.0, 18.0}, {{1, 2}, {2, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.file << ", lead " << c.lead << ", start " << c.start);
        setGearRatioFilename(c.file);
        Sensor sensor(2, c.lead);
        sensor.check();
        RatioRun run = runRatio(sensor, c.start, 35.0);
        EXPECT_EQ(run.first, c.first);
        EXPECT_EQ(run.times, c.times);
        EXPECT_EQ(run.steps, c.steps);
        EXPECT_EQ(run.last, 3.0);
        runatend(0);
    }
}

TEST_F(Drvgvs0a, ARunThatStartsPastTheLastPointHoldsTheLastRatio) {
    for (double lead : {0.0, 2.0}) {
        Sensor sensor(2, lead);
        sensor.check();
        RatioRun run = runRatio(sensor, 40.0, 45.0);
        EXPECT_TRUE(run.times.empty());
        EXPECT_TRUE(run.steps.empty());
        EXPECT_EQ(run.last, 3.0);
        runatend(0);
        setGearRatioFilename("gears");
    }
}

TEST_F(Drvgvs0a, StepsAreTakenOnlyInInitialisingEvaluations) {
    Sensor sensor(2, 0.0);
    sensor.check();
    kvntest::PhaseScript script;
    script.setFirstCall(1);
    EXPECT_EQ(script.call(KVN_EVAL_INITIALISING, [&] { return sensor.output(0.0, 0); }), 0.0);
    script.startStep(9.0);
    script.setTime(10.5);
    EXPECT_EQ(script.call(KVN_EVAL_CHECK, [&] { return sensor.output(10.5, 2); }), 0.0);
    ASSERT_EQ(script.raised().size(), 1u);
    EXPECT_EQ(script.raised()[0].flag, KVN_DISCON_TIME);
    EXPECT_EQ(script.raised()[0].eventTime, 10.0);
    script.setTime(10.0);
    EXPECT_EQ(script.call(KVN_EVAL_INITIALISING, [&] { return sensor.output(10.0, 0); }), 1.0);
}

TEST(Drvgvs0aCheck, AValueTheMissionProfileDidNotPublishEndsTheRun) {
    const std::string sketch = "\nAdd a mission profile icon on your sketch : ";
    struct Case {
        int observed;
        std::string message;
    } cases[] = {
        {2, sketch + "the gearbox ratio isn't defined. Fatal error.\n"},
        {3, sketch + "the air density isn't defined. Fatal error.\n"},
        {4, sketch + "the wind speed isn't defined. Fatal error.\n"},
        {5, sketch + "the ambient temperature isn't defined. Fatal error.\n"},
    };
    for (const auto& c : cases) {
        auto result = kvntest::runInChild([&] {
            Sensor sensor(c.observed);
            sensor.check();
        });
        EXPECT_EQ(result.exitCode, 1) << c.observed;
        EXPECT_EQ(result.err, kvntest::endedAbnormally(c.message + "Terminating the program.\n"));
    }
    // The vehicle speed is read at the first evaluation.
    auto result = kvntest::runInChild([] {
        Sensor sensor(1);
        sensor.check();
        msgprint(stderr, "checked");
        sensor.output(0.0, 0);
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, kvntest::endedAbnormally("checked" + sketch +
                                                   "the speed isn't defined. Fatal error.  \n"
                                                   "Terminating the program.\n"));
}

TEST(Drvgvs0aCheck, TheObservedVariableIsOneToFive) {
    for (int observed : {0, 6})
        kvntest::expectCheckFails(
            [&] {
                Sensor sensor(observed);
                sensor.check();
            },
            "\nindex for observed variable in range 1..5 (see Help) must be in range [1..5].\n",
            "DRVGVS0A");
}

TEST(Drvgvs0aCheck, AGearboxRatioFileThatCannotScheduleStepsEndsTheRun) {
    kvntest::TempFolder folder;
    kvntest::InFolder here(folder.path());
    const std::string increasing = "\n\nThe x-values must be strictly increasing in the gearbox "
                                   "ratio data file.Check gears datafile.\n\n";
    const std::string monotonic = "\n\nThe x-values must be strictly monotonic in the gearbox "
                                  "ratio data file.Check gears datafile.\n\n";
    // A file the reader refuses ends the check; times out of order end the run with their
    // message alone.
    const std::string fatalLine =
        "\nFatal error in DRVGVS0A instance 1.\nTerminating the program.\n";
    struct Case {
        const char* table;
        std::string message;
    } cases[] = {
        {nullptr, "\nImpossible to open file gears!\n" + fatalLine},
        {"# Table format: 1D\n", "\nFile gears contains no data\n" + fatalLine},
        {"# Table format: 1D\n20 1\n10 2\n0 3\n", increasing},
        {"# Table format: 1D\n0 1\n10 2\n10 3\n", monotonic},
        {"# Table format: 1D\n0 1\n10 2\n5 3\n", monotonic},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(folder.path() / "gears");
        if (c.table) folder.write("gears", c.table);
        auto result = kvntest::runInChild([&] {
            setGearRatioFilename("gears");
            Sensor sensor(2);
            sensor.check();
        });
        EXPECT_EQ(result.exitCode, 1) << c.message;
        EXPECT_EQ(result.err, kvntest::endedAbnormally(c.message));
    }
}

} // namespace
