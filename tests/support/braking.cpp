/*
 * Turns a speed table and the records of a run into figures about braking. cycleDecelerations
 * finds the falling stretches of the table, brakeApplications assigns rising edges in the records
 * to them, and the expectation compares those counts with what each stretch should need. The other
 * functions scan the records on their own or rewrite a parameter text. They keep no state between
 * calls.
 */
#include "braking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <utility>

namespace kvntest {

namespace {

// Below these the commands are rounding, not braking.
constexpr double kFrictionApplied = 1e-9, kRegenerating = -1e-9;

// Element 0 of a record is the time, so slot 0 is element 1.
double at(const std::vector<double>& record, int slot) {
    return record[1 + slot];
}

} // namespace

std::vector<Deceleration> cycleDecelerations(const std::filesystem::path& table) {
    std::ifstream in(table);
    EXPECT_TRUE(in) << table;
    std::vector<std::pair<double, double>> points;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        double t = 0.0, v = 0.0;
        // Lines that do not begin with two numbers are skipped as well.
        if (fields >> t >> v) points.emplace_back(t, v);
    }
    std::vector<Deceleration> found;
    // Written as k + 1 < size because size - 1 would wrap round for an empty table.
    for (size_t k = 0; k + 1 < points.size(); ++k) {
        if (!(points[k + 1].second < points[k].second)) continue;
        size_t last = k + 1;
        while (last + 1 < points.size() && points[last + 1].second < points[last].second) ++last;
        found.push_back(
            {points[k].first, points[last].first, points[k].second, points[last].second});
        // The loop's increment then resumes at last. For speeds 10, 8, 5, 5, 7, 3 the first run
        // goes from 10 to 5, the level and rising segments are passed over, and the second goes
        // from 7 to 3.
        k = last - 1;
    }
    return found;
}

std::vector<Deceleration> startingBefore(const std::vector<Deceleration>& all, double time) {
    std::vector<Deceleration> kept;
    for (const auto& d : all)
        if (d.start < time) kept.push_back(d);
    return kept;
}

std::vector<BrakeApplications> brakeApplications(const kvnresults::ResultsFile& results,
                                                 const std::vector<Deceleration>& decelerations,
                                                 int torqueDemandSlot, int frictionBrakeSlot,
                                                 double lead) {
    std::vector<BrakeApplications> found(decelerations.size());
    const auto& records = results.records;
    // Starts at 1 because an edge needs the record before it; a command already applied in the
    // first record is not counted.
    for (size_t r = 1; r < records.size(); ++r) {
        const double t = records[r][0];
        // The size stands for no deceleration. The last one whose start less lead has been reached
        // wins, which relies on ascending starts: with starts 10 and 50 and a lead of 2, time 7
        // has none, 47 the first and 48 the second.
        size_t k = decelerations.size();
        for (size_t d = 0; d < decelerations.size(); ++d)
            if (t >= decelerations[d].start - lead) k = d;
        if (k == decelerations.size()) continue;
        const auto& before = records[r - 1];
        const auto& now = records[r];
        // Only the step across the threshold counts: 0, 0.2, 0.3, 0, 0.1 makes two applications.
        if (at(now, frictionBrakeSlot) > kFrictionApplied &&
            !(at(before, frictionBrakeSlot) > kFrictionApplied))
            ++found[k].friction;
        if (at(now, torqueDemandSlot) < kRegenerating &&
            !(at(before, torqueDemandSlot) < kRegenerating))
            ++found[k].regeneration;
    }
    return found;
}

void expectOneRegenerationAndAFrictionBrakeAtRest(const kvnresults::ResultsFile& results,
                                                  const std::vector<Deceleration>& decelerations,
                                                  int torqueDemandSlot, int frictionBrakeSlot,
                                                  double lead) {
    const auto found =
        brakeApplications(results, decelerations, torqueDemandSlot, frictionBrakeSlot, lead);
    for (size_t k = 0; k < found.size(); ++k) {
        SCOPED_TRACE("deceleration from " + std::to_string(decelerations[k].start) + " s");
        EXPECT_EQ(found[k].regeneration, 1);
        // The exact comparison works because toSpeed is taken from the table as read, not
        // calculated.
        EXPECT_EQ(found[k].friction, decelerations[k].toSpeed == 0.0 ? 1 : 0);
    }
}

double worstFollowingError(const kvnresults::ResultsFile& results, int speedSlot, double sign,
                           int targetSlot) {
    double worst = 0.0;
    for (const auto& record : results.records) {
        const double target = at(record, targetSlot);
        // For a target of 20 and a speed of 19.5 this is 0.5 - 0.4 = 0.1. Starting from 0, worst
        // stays 0 while the speed keeps within the band.
        worst = std::max(worst, std::fabs(sign * at(record, speedSlot) - target) - 0.02 * target);
    }
    return worst;
}

RollingBack rollingBack(const kvnresults::ResultsFile& results, int speedSlot, double sign,
                        int torqueDemandSlot, double torqueBelow) {
    RollingBack back;
    for (const auto& record : results.records) {
        if (sign * at(record, speedSlot) >= -0.01) continue;
        ++back.records;
        if (at(record, torqueDemandSlot) < torqueBelow) ++back.underNegativeTorque;
    }
    return back;
}

std::string withFinalTimeAndInterval(const std::string& sim, double finalTime, double interval) {
    // Gives the shortest text that reads back as the same double. to_chars adds no terminating
    // null, so the string is built from the returned end.
    const auto shortest = [](double x) {
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, x).ptr;
        return std::string(text, end);
    };
    std::istringstream in(sim);
    std::string out, value;
    // Replaces the second and third values and copies the rest as text, one per line: "0 10 0.1 5"
    // with 20 and 0.5 becomes 0, 20, 0.5, 5.
    for (int k = 0; in >> value; ++k)
        out += (k == 1 ? shortest(finalTime) : k == 2 ? shortest(interval) : value) + "\n";
    return out;
}

} // namespace kvntest
