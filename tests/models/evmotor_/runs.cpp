// Whole runs of the electric-vehicle program on its example input set: the car follows the
// cycle, the registered energy activities account for the work done as it pulls away, the
// implicit variables satisfy their residuals at every output and the shift schedule holds.
#include "evmotortest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using namespace evmotortest;

// One run of the example in a folder of its own.
struct ExampleFiles {
    explicit ExampleFiles(const std::string& sim) : results(runExample(folder.path(), sim)) {}
    kvntest::TempFolder folder;
    kvnresults::ResultsFile results;
};

// The example's whole cycle and its activity run, each made once in a process, when a test
// first asks for it.
class ExampleRun : public ::testing::Test {
  protected:
    static const kvnresults::ResultsFile& cycle() {
        static const ExampleFiles run("");
        return run.results;
    }
    static const kvnresults::ResultsFile& activity() {
        static const ExampleFiles run("activity.sim");
        return run.results;
    }
};

TEST_F(ExampleRun, RunsToTheEndOfTheCycle) {
    ASSERT_FALSE(cycle().records.empty());
    EXPECT_NEAR(cycle().records.back()[0], 1180.0, 1e-6);
    ASSERT_FALSE(activity().records.empty());
    EXPECT_NEAR(activity().records.back()[0], 200.0, 1e-6);
    // The cycle is 11.013 km long; the car travels it, to the accuracy of its speed.
    EXPECT_NEAR(slot(cycle().records.back(), kDistance), 11013.0, 0.005 * 11013.0);
    EXPECT_NEAR(slot(cycle().records.back(), kVelocity), 0.0, 1e-6);
}

// The driver keeps the car within 0.5 m/s of the cycle's speed. The one exception is its
// braking band: it brakes only once the car runs faster than the target by 2 % of the target
// (and 1e-6), so at high speed a deceleration the car cannot reach by rolling alone lets the
// error grow to that band before the brakes act.
TEST_F(ExampleRun, CarFollowsTheCycle) {
    double worst = 0.0;
    for (const auto& record : cycle().records) {
        const double target = slot(record, kTargetVelocity), v = slot(record, kVelocity);
        const double allowed = std::max(0.5, 0.02 * target + 0.1);
        EXPECT_LE(std::fabs(v - target), allowed) << record[0];
        EXPECT_EQ(slot(record, kMeasuredVelocity), v);
        if (0.02 * target + 0.1 <= 0.5) worst = std::max(worst, std::fabs(v - target));
    }
    EXPECT_GT(worst, 0.0);
}

// Energy activities integrate the magnitude of each power, so they add up to the work done
// while every power flows one way: over the first pull-away from rest, up to 15 s, the work
// the gearbox does on the final drive goes into the kinetic energy of the final drive and of
// the car, the drive shafts' spring and damping, the rolling resistance, the two brakes' drag
// and the aerodynamic drag. All but the first and the last are activities the submodels
// register; those two are integrated from the outputs, one at every sample instant of the
// torque command (trapezoids).
TEST_F(ExampleRun, RegisteredActivitiesAccountForTheWorkOfThePullAway) {
    const double end = 15.0;
    double work = 0.0, drag = 0.0;
    const auto& records = activity().records;
    auto axlePower = [](const std::vector<double>& r) {
        return -slot(r, kAxleTorque) * slot(r, kFinalDriveSpeed) * kRpmToRadPerSecond;
    };
    auto dragPower = [](const std::vector<double>& r) {
        return -slot(r, kRoadForce) * slot(r, kVelocity);
    };
    size_t k = 1;
    for (; k < records.size() && records[k][0] <= end + 1e-9; ++k) {
        const double dt = records[k][0] - records[k - 1][0];
        work += 0.5 * dt * (axlePower(records[k]) + axlePower(records[k - 1]));
        drag += 0.5 * dt * (dragPower(records[k]) + dragPower(records[k - 1]));
    }
    const auto& last = records[k - 1];
    ASSERT_NEAR(last[0], end, 1e-9);
    const double registered = slot(last, kVehicleR) + slot(last, kVehicleI) + slot(last, kShaftC) +
                              slot(last, kShaftR) + slot(last, kFinalDriveR) +
                              slot(last, kFinalDriveI) + slot(last, kDragR) + slot(last, kBrakeR);
    EXPECT_GT(work, 1e4);
    EXPECT_NEAR(registered + drag, work, 0.01 * work);
    // The car's kinetic activity is its kinetic energy, half m v^2, as it has only gained speed.
    const double v = slot(last, kVelocity);
    EXPECT_NEAR(slot(last, kVehicleI), 0.5 * 1500.0 * v * v, 1e-3 * slot(last, kVehicleI));
    // Without the activity option nothing is registered.
    EXPECT_EQ(slot(cycle().records.back(), kVehicleR), 0.0);
    EXPECT_EQ(slot(cycle().records.back(), kBrakeR), 0.0);
}

// At every output the two implicit variables are what their rows compute, to the accuracy of
// the integrator, which interpolates the outputs between its steps: the engaged ratio is the
// held switch's choice between its inputs, and the battery current is the motor's supply
// current.
TEST_F(ExampleRun, ImplicitVariablesSatisfyTheirResidualsAtEveryOutput) {
    for (const auto* results : {&cycle(), &activity()})
        for (const auto& record : results->records) {
            SCOPED_TRACE(record[0]);
            const double gear = slot(record, kGear);
            EXPECT_NEAR(
                gear, gear >= 1.5 ? slot(record, kGearIfSecond) : slot(record, kGearIfFirst), 1e-6);
            const double current = slot(record, kBatteryCurrent);
            EXPECT_NEAR(current, slot(record, kMotorCurrentAtBattery),
                        1e-3 * (1.0 + std::fabs(current)));
            EXPECT_EQ(slot(record, kMotorCurrent), slot(record, kMotorCurrentAtBattery));
        }
}

// The first ratio is engaged only below the upshift curve, the second only above the
// downshift curve, and the run uses both.
TEST_F(ExampleRun, ShiftScheduleHoldsTheRatioBetweenItsCurves) {
    int seconds = 0, firsts = 0;
    for (const auto& record : cycle().records) {
        SCOPED_TRACE(record[0]);
        const double gear = slot(record, kGear), v = slot(record, kVelocity);
        ASSERT_TRUE(std::fabs(gear - 1.0) < 1e-6 || std::fabs(gear - 2.0) < 1e-6) << gear;
        if (gear < 1.5) {
            ++firsts;
            EXPECT_LE(v, slot(record, kUpshiftSpeed) + 1e-6);
        } else {
            ++seconds;
            EXPECT_GE(v, slot(record, kDownshiftSpeed) - 1e-6);
        }
        // The curves of the schedule: up from 11 to 17 m/s, down from 8 to 14 m/s.
        const double accelerator = slot(record, kAccelerator);
        EXPECT_NEAR(slot(record, kUpshiftSpeed), 11.0 + 6.0 * accelerator, 1e-12);
        EXPECT_NEAR(slot(record, kDownshiftSpeed), 8.0 + 6.0 * accelerator, 1e-12);
    }
    EXPECT_GT(firsts, 0);
    EXPECT_GT(seconds, 0);
}

// The pack of 96 cells starts at rest at 90 % charge: its voltage is 96 times the cell's
// open-circuit voltage there (3.825 V, halfway between 3.752 V at 80 % and 3.898 V at 100 %),
// and the charge the cycle takes lowers the state of charge.
TEST_F(ExampleRun, BatteryStartsAtItsOpenCircuitVoltageAndDischarges) {
    const auto& first = cycle().records.front();
    EXPECT_NEAR(slot(first, kPackVoltage), 96.0 * 3.825, 0.05);
    EXPECT_NEAR(slot(first, kLinkVoltage), 96.0 * 3.825, 0.05);
    EXPECT_EQ(slot(first, kStateOfCharge), 0.9);
    const double soc = slot(cycle().records.back(), kStateOfCharge);
    EXPECT_LT(soc, 0.9);
    EXPECT_GT(soc, 0.8);
}

} // namespace
