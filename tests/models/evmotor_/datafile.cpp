// The data file of evmotor_ read back: which lines reach which instance's blocks, states,
// store slots and discrete variables, in the model's data-file order; and the outputs that
// only the results record.
#include "datafiletest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using recordedchecks::BlockAt;
using recordedchecks::Into;
using recordedchecks::ValueAt;

// The blocks of one shape, each beginning at its line of the data-file order: among them the
// two shift curves, the open-circuit, charge and discharge resistance tables of the pack.
const std::vector<BlockAt> kBlocks = {
    {"FR1R000 #1", 13, 4, 2, 0},   {"FR1R000 #2", 19, 4, 2, 0},   {"TT010 #1", 25, 2, 0, 0},
    {"VT000 #1", 39, 2, 0, 0},     {"VT000 #2", 45, 2, 0, 0},     {"WT010 #1", 56, 2, 0, 0},
    {"AT001 #1", 113, 2, 0, 0},    {"SAT0 #1", 174, 2, 0, 0},     {"FX00 #1", 35, 0, 0, 1},
    {"FXY0 #1", 36, 0, 0, 1},      {"FX00 #2", 178, 0, 0, 1},     {"GA00 #1", 41, 1, 0, 0},
    {"SWITCH01 #1", 134, 1, 0, 0}, {"SWITCH01 #2", 192, 1, 0, 0}, {"SWITCH01 #3", 193, 1, 0, 0},
    {"GA00 #2", 194, 1, 0, 0},     {"FXA01 #1", 135, 2, 7, 4},    {"FXA01 #2", 150, 2, 7, 4},
    {"FXA01 #3", 195, 2, 7, 4},    {"FXA01 #4", 208, 2, 7, 4},    {"FXA01 #5", 221, 2, 7, 4},
    {"FXA01 #6", 234, 2, 7, 4},    {"TRIG0 #1", 248, 4, 1, 0},    {"TRIG0 #2", 254, 4, 1, 0},
};

// Every value that follows a block, in file order; the discrete variables are the two
// triggers' held outputs.
const std::vector<ValueAt> kValues = {
    {12, Into::State, 0},     {33, Into::State, 1},   {34, Into::State, 2},
    {42, Into::Slot, 66},     {43, Into::Slot, 69},   {44, Into::Slot, 79},
    {47, Into::Slot, 54},     {48, Into::Slot, 72},   {49, Into::Slot, 85},
    {50, Into::Slot, 27},     {51, Into::Slot, 13},   {54, Into::State, 3},
    {55, Into::Slot, 94},     {71, Into::State, 4},   {72, Into::State, 5},
    {112, Into::State, 6},    {121, Into::State, 7},  {122, Into::State, 8},
    {123, Into::State, 9},    {148, Into::Slot, 142}, {149, Into::Slot, 143},
    {173, Into::State, 10},   {176, Into::Slot, 156}, {177, Into::Slot, 153},
    {179, Into::Slot, 160},   {180, Into::Slot, 172}, {181, Into::Slot, 177},
    {188, Into::State, 11},   {191, Into::Slot, 186}, {253, Into::Discrete, 0},
    {259, Into::Discrete, 1},
};

constexpr int kAccelerationSensorBlock = 113;

class EvmotorDataFile : public recordedchecks::DataFileTest {
  protected:
    // The example's transducers read offset 0 and gain 1, two switches the same threshold,
    // two tables are the same open-circuit curve and the two triggers are alike: values of
    // their own tell them apart. The torque transducer's gain becomes its number.
    void SetUp() override {
        // The driving cycle is read from the examples' cycle folder, as the example's run does.
        setenv("KVN", (std::filesystem::path(KVN_SOURCE_DIR) / "examples").c_str(), 1);
        start("evmotor_",
              {{26, "3.3333333333333335"},
               {39, "0.125"},
               {45, "0.25"},
               {113, "0.375"},
               {192, "0.625"},
               {208, "0.5"},
               {254, "-0.75"}},
              kValues);
    }
    void TearDown() override {
        unsetenv("KVN");
        recordedchecks::DataFileTest::TearDown();
    }
};

TEST_F(EvmotorDataFile, EveryBlockAndValueReachesItsInstance) {
    expectBlocks(kBlocks);
    expectValues(kValues);
}

// The statements whose slots only the results record, at a point where their operands are
// values of their own.
TEST_F(EvmotorDataFile, RecordedOnlyOutputsFollowTheirFormulas) {
    const double* s = evaluate(0.0);
    const double offset = file.real(kAccelerationSensorBlock);
    const double gain = file.real(kAccelerationSensorBlock + 1);
    expectRecorded(s, {{70, s[68], {68}},
                       {45, s[39], {39}},
                       {46, s[40], {40}},
                       {50, s[48], {48}},
                       {51, s[49], {49}},
                       {89, -s[104], {104}},
                       {77, s[81], {81}},
                       {78, s[82], {82}},
                       {200, s[201], {201}},
                       {67, s[64], {64}},
                       {14, s[17], {17}},
                       {187, s[170], {170}},
                       {185, s[116], {116}},
                       {32, s[26], {26}},
                       {41, -s[37], {37}},
                       {83, s[37], {37}},
                       {117, (s[37] - offset) * gain, {37}}});
}

} // namespace
