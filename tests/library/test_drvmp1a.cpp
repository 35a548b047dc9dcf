// DRVMP1A: the target speed of a driving cycle (a standard cycle of examples/cycles/ or the
// user's file) as a linear spline of time whose corners the run locates, the out-of-range
// modes, what it publishes in the mission-profile store, and its check messages.
#include "checkfailure.h"
#include "componentbench.h"
#include "drvmp1a.h"
#include "endofrun.h"
#include "globalvariables.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"
#include "storedname.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Drives the component through its two entry points: the check reads the parameter blocks, stores
// the file names and loads the speed table, and the calculation then gives the speed at a chosen
// time. The check therefore comes before any speed is asked for. Tests of accepted input run in
// the test process and close each run before the next profile is checked. Tests of refused input
// run in a child process, whose exit code and messages are compared, because a failed check ends
// the process.
const std::string kCycles = KVN_SOURCE_DIR "/examples/cycles";

// The argument blocks of one component instance. The pointers in tp lead into this object's own
// texts, so a copied profile would still point at the strings of its source; use it in place or by
// reference.
struct MissionProfile {
    MissionProfile(int cycle, int mode, std::string folder = kCycles) : ip{cycle, mode} {
        texts[3] = std::move(folder);
        point();
    }
    // Sets the two names that cycle 1 uses. Assigning a string may move its characters, so the
    // pointers are taken again before the profile is returned for chaining.
    MissionProfile& userFiles(std::string speed, std::string gear) {
        texts[1] = std::move(speed);
        texts[2] = std::move(gear);
        point();
        return *this;
    }
    // Must run after every change to texts, otherwise tp may hold pointers to released buffers.
    void point() {
        for (int k = 0; k < 4; ++k) tp[k] = texts[k].data();
    }
    void check() { drvmp1a_check(&instance, rp, ip, tp, is); }
    // The time goes in twice, once as the script's evaluation time and once as the component's
    // input, and the two must agree. The check must have been called on this profile first.
    double speedAt(kvntest::PhaseScript& script, double t, int phase = KVN_EVAL_INITIALISING) {
        double speed = -1.0;
        script.setTime(t);
        script.call(phase, [&] { drvmp1a_calc(&instance, &speed, rp, ip, tp, is, &t); });
        return speed;
    }

    int instance = 1;
    // In order: wind speed, air density and ambient temperature, all within the accepted ranges,
    // so that a test need only spoil the value it is about.
    double rp[3] = {2.0, 1.204, 20.0};
    // The driving cycle, 1 for the user's files and 2 to 9 for the standard ones, then the
    // out-of-range mode from 1 to 3.
    int ip[2];
    // In order: slope file, user's speed file, user's gearbox-ratio file and cycle folder.
    std::string texts[4] = {"slope.data", "", "", ""};
    char* tp[4] = {};
    int is[1] = {-7};
};

struct Table {
    std::vector<double> x, y;
};

// Reads the file with the run-time's own table reader, so expected values come from the same
// parsing as the component's. The arrays handed back are copied and then freed here; if no points
// are read, n stays 0 and the table is empty.
Table readTable(const std::string& file) {
    int n = 0;
    double *x = nullptr, *y = nullptr;
    rtable1d(file.c_str(), &n, &x, &y);
    Table table;
    if (n > 0) {
        table.x.assign(x, x + n);
        table.y.assign(y, y + n);
    }
    std::free(x);
    std::free(y);
    return table;
}

// A trapezoid cycle: standing, ramp up, cruise, ramp down, standing; equal end values.
const char* const kTrapezoid = "# Table format: 1D\n0 0\n5 0\n10 5\n20 5\n25 0\n30 0\n";

class Drvmp1a : public kvntest::RuntimeTest {};

TEST_F(Drvmp1a, EveryStandardCycleGivesItsSpeedAtItsCornerPoints) {
    // Ordered by cycle number starting at 2: cycle 6, for example, takes index 4, which is FTP.
    const char* const stems[] = {"ECE_EUDC", "NEDC",  "1015", "UDDS",
                                 "FTP",      "HWFET", "SC03", "US06"};
    for (int cycle = 2; cycle <= 9; ++cycle) {
        const std::string stem = stems[cycle - 2];
        SCOPED_TRACE(stem);
        MissionProfile profile(cycle, 2);
        profile.check();
        EXPECT_EQ(kvntest::storedName(getVelocityFilename), kCycles + "/cyc_" + stem + ".data");
        EXPECT_EQ(kvntest::storedName(getGearRatioFilename), kCycles + "/gear_" + stem + ".data");
        EXPECT_EQ(kvntest::storedName(getSlopeFilename), "slope.data");
        const Table table = readTable(kCycles + "/cyc_" + stem + ".data");
        // Stops an empty or short table from passing unnoticed, and guarantees that points 7 and 8
        // used below exist.
        ASSERT_GT(table.x.size(), 20u);
        kvntest::PhaseScript script;
        int wrong = 0;
        for (size_t k = 0; k < table.x.size(); ++k) {
            const double speed = profile.speedAt(script, table.x[k]);
            // Compared exactly: at a corner the spline must return the table's value itself, with
            // no rounding from interpolation. Counting the misses gives one failure per cycle
            // instead of one per point.
            if (speed != table.y[k]) ++wrong;
            EXPECT_EQ(getSpeed(), speed);
        }
        EXPECT_EQ(wrong, 0);
        // Linear between the corners.
        const double t = 0.5 * (table.x[7] + table.x[8]);
        EXPECT_DOUBLE_EQ(profile.speedAt(script, t), 0.5 * (table.y[7] + table.y[8]));
        // Each pass of the loop is a run of its own for instance 1, so this one is closed before
        // the next check.
        runatend(0);
    }
}

TEST_F(Drvmp1a, TheUserFilesAreNamedAsTheyStand) {
    kvntest::TempFolder folder;
    // Declared after the folder and so destroyed before it. The relative file names are looked up
    // from here.
    kvntest::InFolder here(folder.path());
    folder.write("my speed", kTrapezoid);
    MissionProfile profile(1, 2, "ignored folder");
    profile.userFiles("my speed", "gears anywhere");
    profile.check();
    EXPECT_EQ(kvntest::storedName(getVelocityFilename), "my speed");
    // The gearbox-ratio file is named only; its readers open it.
    EXPECT_EQ(kvntest::storedName(getGearRatioFilename), "gears anywhere");
    kvntest::PhaseScript script;
    EXPECT_EQ(profile.speedAt(script, 15.0), 5.0);
    EXPECT_EQ(profile.speedAt(script, 7.5), 2.5);
}

TEST_F(Drvmp1a, AnEmptyCycleFolderIsTheCurrentFolder) {
    kvntest::TempFolder folder;
    kvntest::InFolder here(folder.path());
    // The trapezoid under a standard name shows that the speeds come from the file found. No
    // gearbox-ratio file is written, and the check still passes because it only stores that name.
    // At 22.5 the ramp from 5 at 20 to 0 at 25 gives 2.5.
    folder.write("cyc_FTP.data", kTrapezoid);
    MissionProfile profile(6, 2, "");
    profile.check();
    EXPECT_EQ(kvntest::storedName(getVelocityFilename), "cyc_FTP.data");
    EXPECT_EQ(kvntest::storedName(getGearRatioFilename), "gear_FTP.data");
    kvntest::PhaseScript script;
    EXPECT_EQ(profile.speedAt(script, 22.5), 2.5);
}

TEST_F(Drvmp1a, TheOutOfRangeModesExtendHoldOrRepeatTheCycle) {
    kvntest::TempFolder folder;
    kvntest::InFolder here(folder.path());
    // Equal end values, so that the cyclic mode accepts it; its end segments slope.
    folder.write("speed", "# Table format: 1D\n0 0\n10 5\n20 5\n30 0\n");
    // Mode 1 continues the end slopes of 0.5 and -0.5, so 2 beyond either end gives -1. Mode 2
    // holds the end value 0. Mode 3 repeats with period 30: 35 and 65 read as 5, 45 as 15, and -5
    // as 25.
    struct Case {
        int mode;
        double t, speed;
    } cases[] = {
        {1, 32.0, -1.0}, {1, -2.0, -1.0}, {2, 32.0, 0.0}, {2, -2.0, 0.0},
        {3, 35.0, 2.5},  {3, 45.0, 5.0},  {3, 65.0, 2.5}, {3, -5.0, 2.5},
    };
    for (const auto& c : cases) {
        MissionProfile profile(1, c.mode);
        profile.userFiles("speed", "gear");
        profile.check();
        EXPECT_EQ(getDataOutOfRangeMode(), c.mode);
        kvntest::PhaseScript script;
        EXPECT_DOUBLE_EQ(profile.speedAt(script, c.t), c.speed) << c.mode << " at " << c.t;
        runatend(0);
    }
}

TEST_F(Drvmp1a, ASpeedFileOfOnePointIsAConstantSpeed) {
    kvntest::TempFolder folder;
    kvntest::InFolder here(folder.path());
    // One point has no slope to extend, so 8.5 holds before, at and after its time of 3.
    folder.write("speed", "# Table format: 1D\n3 8.5\n");
    for (int mode : {1, 2}) {
        MissionProfile profile(1, mode);
        profile.userFiles("speed", "gear");
        profile.check();
        kvntest::PhaseScript script;
        for (double t : {0.0, 3.0, 100.0}) EXPECT_EQ(profile.speedAt(script, t), 8.5);
        runatend(0);
    }
}

// Over a run the corners of the cycle are located as discontinuities of the speed spline, in
// every repetition of a repeated cycle; an extended end segment has no corner at the end. A
// run that starts inside the cycle starts at the speed there and meets only the later corners.
TEST_F(Drvmp1a, TheCornersOfTheCycleAreLocatedAsDiscontinuities) {
    kvntest::TempFolder folder;
    kvntest::InFolder here(folder.path());
    folder.write("speed", kTrapezoid);
    // Mode 2 has a corner at 30, where holding begins, although the speed is 0 on both sides. Mode
    // 3 adds 30 to each corner: a start at 42 is 12 into the cycle, at speed 5, and the next
    // corner is 20 + 30 = 50.
    struct Case {
        int mode;
        double start, end;
        std::vector<double> corners;
        double startSpeed;
    } cases[] = {
        {1, 0.0, 33.0, {5, 10, 20, 25}, 0.0},
        {2, 0.0, 33.0, {5, 10, 20, 25, 30}, 0.0},
        {3, 0.0, 62.0, {5, 10, 20, 25, 30, 35, 40, 50, 55, 60}, 0.0},
        {1, 7.5, 33.0, {10, 20, 25}, 2.5},
        {3, 42.0, 62.0, {50, 55, 60}, 5.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " from " << c.start);
        MissionProfile profile(1, c.mode);
        profile.userFiles("speed", "gear");
        profile.check();
        double speed = -1.0;
        kvntest::BenchSettings settings;
        // Corners such as 5 and 10 are not multiples of 0.3, so meeting them within 1e-9 requires
        // that they be located inside a step.
        settings.step = 0.3;
        // The single state is a dummy with zero derivative; the speed depends on time alone, so
        // every event comes from the spline.
        kvntest::ComponentBench bench(
            {0.0},
            [&](double t, double*, double* dy, int*) {
                drvmp1a_calc(&profile.instance, &speed, profile.rp, profile.ip, profile.tp,
                             profile.is, &t);
                dy[0] = 0.0;
            },
            settings);
        double startSpeed = -1.0;
        // Set before the start so that the output at the start time is caught; later evaluations
        // overwrite speed.
        bench.onOutput([&](double t, const double*) {
            if (t == c.start) startSpeed = speed;
        });
        bench.start(c.start);
        ASSERT_TRUE(bench.run(c.end));
        // Fatal on a mismatch, since the loop below indexes the events by corner.
        ASSERT_EQ(bench.events().size(), c.corners.size());
        for (size_t k = 0; k < c.corners.size(); ++k) {
            EXPECT_NEAR(bench.events()[k].time, c.corners[k], 1e-9);
            EXPECT_EQ(bench.events()[k].flag, KVN_DISCON);
        }
        EXPECT_NEAR(startSpeed, c.startSpeed, 1e-12);
        // Every case ends on a standing stretch: 33 lies past the cycle with a flat end, and 62 is
        // 2 into a repetition.
        EXPECT_NEAR(speed, 0.0, 1e-12);
        runatend(0);
    }
}

TEST(Drvmp1aCheck, ParametersOutOfRangeEndTheRunAtOnce) {
    // Each case spoils one value and expects only that message. A NaN compares false with both
    // bounds, so it is refused only where the value is required to lie inside them.
    struct Case {
        int instance;
        double wind, density, temperature;
        int mode;
        std::string message;
    } cases[] = {
        {2, 0.0, 1.2, 20.0, 2,
         "\nThere are several mission profile icons on the sketch. You must use only one "
         "mission profile icon.\n\nValue is 2"},
        {1, 150.5, 1.2, 20.0, 2, "\nwind speed unsuitable.\n\nValue is 150.5"},
        {1, 0.0, -0.1, 20.0, 2, "\nair density unsuitable.\n\nValue is -0.1"},
        {1, 0.0, 1.2, 101.0, 2, "\nambient temperature unsuitable.\n\nValue is 101"},
        {1, 0.0, 1.2, std::nan(""), 2, "\nambient temperature unsuitable.\n\nValue is nan"},
        {1, 0.0, 1.2, 20.0, 0,
         "\ndata out of range mode for speed data file unsuitable.\n\nValue is 0"},
        {1, 0.0, 1.2, 20.0, 4,
         "\ndata out of range mode for speed data file unsuitable.\n\nValue is 4"},
    };
    for (const auto& c : cases) {
        auto result = kvntest::runInChild([&] {
            MissionProfile profile(3, c.mode);
            profile.instance = c.instance;
            profile.rp[0] = c.wind;
            profile.rp[1] = c.density;
            profile.rp[2] = c.temperature;
            profile.check();
        });
        EXPECT_EQ(result.exitCode, 1) << c.message;
        EXPECT_EQ(result.err, kvntest::endedAbnormally("\nSubmodel DRVMP1A instance " +
                                                       std::to_string(c.instance) + "\n" +
                                                       c.message + "\n\nTerminating program\n\n"));
    }
}

// Installed as the end hook, it turns the end of the run into an exception, so that a test can
// catch it and look at what the check had stored by then.
[[noreturn]] void throwOnEnd(int) {
    throw std::runtime_error("end of run");
}

TEST(Drvmp1aCheck, ACycleOutOfRangeEndsTheRunBeforeAnythingIsStoredOrRead) {
    // The nearest values on either side of the accepted 1 to 9.
    for (int cycle : {0, 10}) {
        auto result = kvntest::runInChild([&] {
            MissionProfile profile(cycle, 2);
            kvn::setEndHook(throwOnEnd);
            try {
                profile.check();
            } catch (const std::runtime_error&) {
            }
            // Removed before the getter is called, so that its own fatal error really ends the
            // child. The exit code 1 comes from there, as the first end was caught.
            kvn::setEndHook(nullptr);
            // Fails because the refused check stored no wind speed, which proves that the cycle is
            // tested before the store is filled.
            getWindSpeed();
        });
        EXPECT_EQ(result.exitCode, 1);
        // Nothing was read: the table reader reports every file it reads.
        EXPECT_EQ(result.out.find("x-y pairs"), std::string::npos) << result.out;
        EXPECT_EQ(result.err,
                  kvntest::endedAbnormally(
                      "\ndriving cycle must be in range [1..9].\n"
                      "\nFatal error in DRVMP1A instance 1.\nTerminating the program.\n"
                      "\nAdd a mission profile icon on your sketch : the wind speed isn't "
                      "defined. Fatal error.\nTerminating the program.\n"));
    }
}

TEST(Drvmp1aCheck, ASpeedFileThatCannotBeReadEndsTheRunOnceTheNamesAreStored) {
    kvntest::TempFolder folder;
    kvntest::InFolder here(folder.path());
    auto result = kvntest::runInChild([&] {
        MissionProfile profile(7, 2, "nowhere");
        kvn::setEndHook(throwOnEnd);
        try {
            profile.check();
        } catch (const std::runtime_error&) {
        }
        kvn::setEndHook(nullptr);
        // The names are printed to the same stream as the error, so one comparison covers both.
        // They can be read back only because the check stores them before it opens the speed file.
        char* name = nullptr;
        getGearRatioFilename(&name);
        msgprint(stderr, "[%s]", name);
        getVelocityFilename(&name);
        msgprint(stderr, "[%s]", name);
    });
    EXPECT_EQ(result.exitCode, kvntest::kBodyReturned);
    EXPECT_EQ(result.err, "\nImpossible to open file nowhere/cyc_HWFET.data!\n"
                          "\nFatal error in DRVMP1A instance 1.\nTerminating the program.\n"
                          "[nowhere/gear_HWFET.data][nowhere/cyc_HWFET.data]");
}

TEST(Drvmp1aCheck, SplinesTheSpeedFileCannotMakeAreRefused) {
    kvntest::TempFolder folder;
    kvntest::InFolder here(folder.path());
    folder.write("unequal", "# Table format: 1D\n0 0\n10 5\n");
    folder.write("backwards", "# Table format: 1D\n0 0\n10 5\n10 6\n");
    // The first file ends at 5 after starting at 0, which a repeated cycle cannot join up. The
    // second repeats x = 10 at points 2 and 3, counted from one, and equal values already break
    // strict monotonicity.
    struct Case {
        const char* file;
        int mode;
        std::string spline;
    } cases[] = {
        {"unequal", 3,
         "\n\nFor cyclic linear splines the first and last y-values must be the same.\n\n"
         "Terminating program\n"},
        {"backwards", 2,
         "\n\nFor linear splines the x-values must be strictly monotonic (see values 2 and "
         "3).\n\n"},
    };
    for (const auto& c : cases) {
        auto result = kvntest::runInChild([&] {
            MissionProfile profile(1, c.mode);
            profile.userFiles(c.file, "gear");
            profile.check();
        });
        EXPECT_EQ(result.exitCode, 1) << c.file;
        // The spline's own message comes first, then the component's line saying which file was
        // being read, both inside the usual check failure text.
        EXPECT_EQ(result.err,
                  kvntest::checkFailure(c.spline + "\nError during speed control data file "
                                                   "reading.\n",
                                        "DRVMP1A", 1))
            << c.file;
    }
}

} // namespace
