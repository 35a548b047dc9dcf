// The battery electric car on a cycle of examples/cycles/ other than its own: the UDDS, with
// the driveline closed through every stop, and as docs/inputs.md puts it under the car, at
// 2100 kg with its one-speed gear file from tools/make-onespeed-gear. Braking never drives
// the car backwards, and the car covers the cycle's distance.
#include "braking.h"
#include "evbatterytest.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <utility>

namespace {

using namespace evbatterytest;

constexpr int kPosition = 36, kRatioCommand = 98;
constexpr double kUddsDuration = 1369.0;

fs::path cycleFile(const std::string& name) {
    return fs::path(KVN_SOURCE_DIR) / "examples" / "cycles" / ("cyc_" + name + ".data");
}

// The (time, speed) points of a 1-D table file.
std::vector<std::pair<double, double>> tablePoints(const fs::path& file) {
    std::vector<std::pair<double, double>> points;
    std::istringstream in(readFile(file));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        double t = 0.0, v = 0.0;
        if (fields >> t >> v) points.emplace_back(t, v);
    }
    return points;
}

// The distance of a speed trace that is linear between its points.
double cycleDistance(const std::vector<std::pair<double, double>>& points) {
    double distance = 0.0;
    for (size_t k = 1; k < points.size(); ++k)
        distance += 0.5 * (points[k - 1].second + points[k].second) *
                    (points[k].first - points[k - 1].first);
    return distance;
}

// The example's car on the UDDS with the given gear file and further data-file lines.
kvnresults::ResultsFile runOnUdds(const kvntest::TempFolder& folder, const std::string& gearFile,
                                  std::map<int, std::string> lines) {
    copyExample("evbattery_", folder.path());
    fs::copy_file(cycleFile("UDDS"), folder.path() / "cyc_UDDS.data");
    lines[62] = "cyc_UDDS.data";
    lines[63] = gearFile;
    folder.write("evbattery_.data",
                 kvntest::withLines(readFile(folder.path() / "evbattery_.data"), lines));
    folder.write("evbattery_.sim",
                 kvntest::withFinalTimeAndInterval(readFile(folder.path() / "evbattery_.sim"),
                                                   kUddsDuration, 0.5));
    kvntest::ProcessResult run = kvntest::runModel(folder.path(), "evbattery_");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Korvan model evbattery_ terminated normally"), std::string::npos);
    return kvntest::readResults(folder.path(), "evbattery_.results", kVars);
}

// The run covers the whole cycle, never rolls backwards and drives the cycle's distance.
void expectTheCycleDriven(const kvnresults::ResultsFile& results) {
    ASSERT_FALSE(results.records.empty());
    EXPECT_NEAR(results.records.back()[0], kUddsDuration, 1e-9);
    for (const auto& record : results.records)
        ASSERT_GE(slot(record, kVelocity), -0.01) << "at t = " << record[0];
    const double distance = cycleDistance(tablePoints(cycleFile("UDDS")));
    ASSERT_NEAR(distance, 11990.0, 1.0);
    EXPECT_NEAR(slot(results.records.back(), kPosition), distance, 0.01 * distance);
}

// A gear file with ratio 1 from every point of the cycle on closes the driveline again each
// second, also while the car stands: the car at rest stays at rest, and braking as it comes
// to rest never reverses it, whichever sign the torque command unit's speed has (the speed
// sensor's gain -1 of the example, and 1, which feeds it the motor's port speed).
TEST(OtherCycles, TheDrivelineClosedThroughEveryStopNeverDrivesTheCarBackwards) {
    for (const char* gain : {"-1", "1"}) {
        SCOPED_TRACE(std::string("speed sensor gain ") + gain);
        kvntest::TempFolder folder;
        std::string gear = "# Table format: 1D\n";
        for (const auto& point : tablePoints(cycleFile("UDDS")))
            gear += std::to_string(point.first) + " 1\n";
        folder.write("gear_every_point.data", gear);
        const auto results = runOnUdds(folder, "gear_every_point.data", {{66, gain}});
        expectTheCycleDriven(results);
        int closedAtRest = 0;
        for (const auto& record : results.records)
            if (slot(record, kTarget) == 0.0 && slot(record, kVelocity) < 0.01 &&
                slot(record, kRatioCommand) == 1.0)
                ++closedAtRest;
        EXPECT_GT(closedAtRest, 100);
    }
}

// The worked example of docs/inputs.md, made as it says: the mass a global parameter, the
// lines that depend on it expressions of it, the UDDS and its gear file from the tool.
TEST(OtherCycles, TheDocumentedCarOfTwoThousandOneHundredKilogramsDrivesTheUdds) {
    kvntest::TempFolder folder;
    kvntest::ProgramRun tool;
    tool.program = (fs::path(KVN_SOURCE_DIR) / "tools" / "make-onespeed-gear").string();
    tool.arguments = {"UDDS", "gear_onespeed_UDDS.data"};
    tool.folder = folder.path();
    tool.timeoutSeconds = 60;
    const kvntest::ProcessResult made = kvntest::runProgram(tool);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    folder.write("evbattery_.gp", "real parameters\n"
                                  "vehicle_mass x 2100 0 0 kg vehicle_mass\n");
    const auto results = runOnUdds(folder, "gear_onespeed_UDDS.data",
                                   {{19, "2*vehicle_mass"},
                                    {27, "vehicle_mass"},
                                    {30, "0.009*vehicle_mass*9.81"},
                                    {31, "1.13*0.009*vehicle_mass*9.81"},
                                    {67, "0.2*vehicle_mass/1500"},
                                    {82, "2*vehicle_mass"}});
    expectTheCycleDriven(results);
    // The driveline opens at the stops and closes at each start: the car still starts.
    int openAtRest = 0;
    for (const auto& record : results.records)
        if (slot(record, kTarget) == 0.0 && slot(record, kRatioCommand) == 0.0) ++openAtRest;
    EXPECT_GT(openAtRest, 100);
}

} // namespace
