// The data file of evbattery_ read back: which lines reach which instance's blocks, states
// and store slots, in the model's data-file order.
#include "datafiletest.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using recordedchecks::BlockAt;
using recordedchecks::Into;
using recordedchecks::ValueAt;

// The blocks of one shape, each beginning at its line of the data-file order: the two
// friction elements; the transducers of two reals; the two expressions.
const std::vector<BlockAt> kBlocks = {
    {"FR1R000 #1", 13, 4, 2, 0}, {"FR1R000 #2", 19, 4, 2, 0}, {"TT010 #1", 25, 2, 0, 0},
    {"VT000 #1", 39, 2, 0, 0},   {"VT000 #2", 45, 2, 0, 0},   {"WT010 #1", 65, 2, 0, 0},
    {"FX00 #1", 35, 0, 0, 1},    {"FXY0 #1", 36, 0, 0, 1},
};

// Every value that follows a block, in file order.
const std::vector<ValueAt> kValues = {
    {12, Into::State, 0},  {33, Into::State, 1},   {34, Into::State, 2},  {42, Into::Slot, 66},
    {43, Into::Slot, 69},  {44, Into::Slot, 79},   {47, Into::Slot, 54},  {48, Into::Slot, 72},
    {49, Into::Slot, 81},  {50, Into::Slot, 27},   {51, Into::Slot, 13},  {54, Into::State, 3},
    {55, Into::Slot, 90},  {77, Into::State, 5},   {78, Into::State, 6},  {79, Into::State, 7},
    {80, Into::State, 8},  {94, Into::State, 9},   {95, Into::State, 10}, {135, Into::State, 11},
    {144, Into::Slot, 75}, {145, Into::State, 12}, {146, Into::State, 4}, {147, Into::State, 13},
};

class EvbatteryDataFile : public recordedchecks::DataFileTest {
  protected:
    // The example's velocity transducers and shaft-speed transducer all read (0, 1): offsets
    // of their own tell them apart.
    void SetUp() override { start("evbattery_", {{45, "0.25"}, {65, "0.5"}}, kValues); }
};

TEST_F(EvbatteryDataFile, EveryBlockAndValueReachesItsInstance) {
    expectBlocks(kBlocks);
    expectValues(kValues);
}

// The statements whose slots only the results record, at a point where their operands are
// values of their own. Slot 73 is the torque unit's auxiliary output, always 0.
TEST_F(EvbatteryDataFile, RecordedOnlyOutputsFollowTheirFormulas) {
    const double* s = evaluate(0.0);
    expectRecorded(s, {{70, s[68], {68}},
                       {45, s[39], {39}},
                       {46, s[40], {40}},
                       {50, s[48], {48}},
                       {51, s[49], {49}},
                       {77, s[35], {35}},
                       {78, s[36], {36}},
                       {85, -s[116], {116}},
                       {67, s[64], {64}},
                       {76, s[8] + s[73], {8}},
                       {14, s[17], {17}},
                       {32, s[26], {26}},
                       {41, -s[37], {37}}});
}

// The aerodynamic drag acts on the air speed: the negated velocity plus the constant of
// CONS0 #2 (the wind, 0 in the example), squared with its sign by the expression block.
TEST_F(EvbatteryDataFile, TheAirSpeedConstantEntersTheDrag) {
    constexpr int kNegatedVelocity = 55, kAirSpeedConstant = 72, kAirSpeed = 60;
    constexpr int kAirDensity = 58, kDrag = 59;
    const double* s = evaluate(0.0);
    const double wind = file.real(48);
    EXPECT_NE(wind, 0.0);
    EXPECT_EQ(s[kAirSpeedConstant], wind);
    EXPECT_NE(s[kNegatedVelocity], 0.0);
    EXPECT_DOUBLE_EQ(s[kAirSpeed], s[kNegatedVelocity] + wind);
    const double x = s[kAirSpeed];
    EXPECT_DOUBLE_EQ(s[kDrag], -0.5 * s[kAirDensity] * 0.66 * x * std::fabs(x));
}

} // namespace
