// Windows of the US06 in which the drive's equations once left the integrator without a
// solution, each a continuation run from the state of the whole run at the window's start
// (us06-states.txt, written by make-us06-states): the current controller passing between
// field weakening at constant torque and the largest torque on its voltage limit, or the
// current circle on the voltage limit in a regenerative braking, or between the current
// circle and the largest torque on the voltage limit where their torques are equal, and the
// inverter's arms at their duty limits. Each window runs to its end, through what stopped the
// run.
#include "evdrivetest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace evdrivetest;

// Slots of the current controller's state and of the inverter's arms: duty, switching-loss
// voltage, minimum and maximum duty of arm k (0, 1, 2) ten apart.
constexpr int kControlState = 316;
constexpr int kDuty = 228, kSwitchingVoltage = 229, kMinDuty = 230, kMaxDuty = 231;

enum class Through { VoltageLimitCorner, CurrentCircle, CurrentCircleTie, DutyLimits };

// A window: the mass, its start and end, the tolerance of the whole run and of the window
// (the example's, 1e-5, unless given), and whether it writes a record at every
// discontinuity, as it does unless told not to (where which record a step ends on would
// change the steps that follow).
struct Window {
    const char* name;
    int mass;
    double start, end;
    Through through;
    const char* tolerance = nullptr;
    bool recordsAtDiscontinuities = true;
};

const Window kWindows[] = {
    {"VoltageLimitCornerAt1800kg", 1800, 89.0, 90.5, Through::VoltageLimitCorner},
    {"DutyLimitsAt1500kg", 1500, 296.0, 297.5, Through::DutyLimits},
    {"DutyLimitsAt1800kg", 1800, 184.0, 186.0, Through::DutyLimits},
    {"CurrentCircleAt2100kg", 2100, 479.1, 480.5, Through::CurrentCircle},
    {"CurrentCircleTieAt2100kgAndOneMillionth", 2100, 149.0, 150.0, Through::CurrentCircleTie,
     "1e-6"},
    {"VoltageLimitCornerAt2400kgAndOneMillionth", 2400, 80.0, 87.0, Through::VoltageLimitCorner,
     "1e-6", false},
};

void PrintTo(const Window& window, std::ostream* out) {
    *out << window.name;
}

// The record of the whole run at the window's start.
std::vector<double> startRecord(const Window& window) {
    std::ifstream in(fs::path(KVN_TESTS_SOURCE_DIR) / "models" / "evdrive_" / "us06-states.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int mass = 0;
        double start = 0.0;
        fields >> mass >> start;
        if (mass != window.mass || start != window.start) continue;
        std::vector<double> record;
        for (double value; fields >> value;) record.push_back(value);
        return record;
    }
    return {};
}

// A results file of that one record, saving every slot, for a continuation to start from.
void writeResults(const fs::path& file, const std::vector<double>& record) {
    std::ofstream out(file, std::ios::binary);
    const int32_t header[2] = {1, kVars};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out.write(reinterpret_cast<const char*>(record.data()),
              static_cast<std::streamsize>(record.size() * sizeof(double)));
}

// The example on the US06 at the window's mass, by the example's own variant of that mass
// (or the 2100 kg one with the mass changed), continued from the window's start to its end.
kvntest::ProcessResult runWindow(const Window& window, const fs::path& folder) {
    copyExample("evdrive_", folder);
    const std::string own = "us06-" + std::to_string(window.mass) + ".variant";
    const bool hasOwn = fs::exists(folder / own);
    kvntest::ProgramRun variant;
    variant.program = "/bin/bash";
    variant.arguments = {hasOwn ? own : "us06-2100.variant"};
    variant.folder = folder;
    variant.environment = {{"cycles", (fs::path(KVN_SOURCE_DIR) / "examples" / "cycles").string()}};
    const kvntest::ProcessResult edited = kvntest::runProgram(variant);
    EXPECT_EQ(edited.exitCode, 0) << edited.err;
    if (!hasOwn)
        std::ofstream(folder / "evdrive_.gp")
            << "real parameters\nvehicle_mass x " << window.mass << " 0 0 kg vehicle_mass\n";
    const std::string sim = readFile(folder / "evdrive_.sim");
    std::ostringstream end;
    end.precision(17);
    end << window.end;
    std::map<int, std::string> lines = {
        {2, end.str()}, {10, window.recordsAtDiscontinuities ? "1" : "0"}, {12, "9"}};
    if (window.tolerance) lines[5] = window.tolerance;
    std::ofstream(folder / "evdrive_.sim") << kvntest::withLines(sim, lines);
    writeResults(folder / "evdrive_.results", startRecord(window));
    return kvntest::runModel(folder, "evdrive_");
}

class US06Window : public ::testing::TestWithParam<Window> {};

TEST_P(US06Window, RunsToItsEndThroughWhatStoppedTheRun) {
    const Window& window = GetParam();
    ASSERT_EQ(startRecord(window).size(), static_cast<size_t>(kVars) + 1);
    kvntest::TempFolder folder;
    const kvntest::ProcessResult run = runWindow(window, folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto results = kvntest::readResults(folder.path(), "evdrive_.results", kVars);
    ASSERT_FALSE(results.records.empty());
    EXPECT_NEAR(results.records.back()[0], window.end, 1e-9);
    std::set<int> states;
    int switchingAtALimit = 0;
    for (const auto& record : results.records) {
        SCOPED_TRACE(record[0]);
        // The car drives the cycle: it keeps within a few m/s of the target (the US06 asks
        // more than these cars' acceleration gives on its steepest slopes).
        EXPECT_NEAR(-slot(record, kVehicleVelocity), slot(record, kTargetSpeed), 4.0);
        states.insert(static_cast<int>(slot(record, kControlState)));
        for (int k = 0; k < 3; ++k) {
            const double duty = slot(record, kDuty + 10 * k);
            const bool atALimit =
                duty == slot(record, kMinDuty + 10 * k) || duty == slot(record, kMaxDuty + 10 * k);
            if (atALimit && slot(record, kSwitchingVoltage + 10 * k) > 0.0) ++switchingAtALimit;
        }
    }
    if (window.through == Through::VoltageLimitCorner) {
        EXPECT_TRUE(states.count(2) && states.count(5)) << "the controller's states 2 and 5";
    } else if (window.through == Through::CurrentCircle) {
        EXPECT_TRUE(states.count(2) && states.count(3)) << "the controller's states 2 and 3";
    } else if (window.through == Through::CurrentCircleTie) {
        EXPECT_TRUE(states.count(3) && states.count(5)) << "the controller's states 3 and 5";
    } else {
        EXPECT_GT(switchingAtALimit, 0) << "an arm at a limit, still switching";
    }
}

INSTANTIATE_TEST_SUITE_P(US06, US06Window, ::testing::ValuesIn(kWindows),
                         [](const ::testing::TestParamInfo<Window>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
