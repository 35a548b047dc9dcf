// The data file of evdrive_ read back: which lines reach which instance's blocks, states,
// store slots and discrete variables, in the model's data-file order; and the outputs that
// only the results record.
#include "datafiletest.h"

#include <gtest/gtest.h>

namespace {

using recordedchecks::BlockAt;
using recordedchecks::Into;
using recordedchecks::ValueAt;

// The blocks of one shape, each beginning at its line of the data-file order.
const std::vector<BlockAt> kBlocks = {
    {"FR1R000 #1", 1, 4, 2, 0},    {"FR1R000 #2", 7, 4, 2, 0},      {"TT010 #1", 13, 2, 0, 0},
    {"VT000 #1", 27, 2, 0, 0},     {"VT000 #2", 33, 2, 0, 0},       {"AT001 #1", 58, 2, 0, 0},
    {"SAT0 #1", 143, 2, 0, 0},     {"WT000 #1", 230, 2, 0, 0},      {"TT000 #1", 301, 2, 0, 0},
    {"WT010 #1", 342, 2, 0, 0},    {"FX00 #1", 23, 0, 0, 1},        {"FXY0 #1", 24, 0, 0, 1},
    {"FX00 #2", 147, 0, 0, 1},     {"DRVGVS0A #1", 25, 1, 1, 0},    {"EMDSDU01 #1", 280, 1, 1, 0},
    {"EMDSDI01 #1", 282, 1, 1, 0}, {"EMDSDRMS01 #1", 284, 1, 1, 0}, {"GA00 #1", 29, 1, 0, 0},
    {"SWITCH01 #1", 161, 1, 0, 0}, {"SWITCH01 #2", 162, 1, 0, 0},   {"GA00 #2", 163, 1, 0, 0},
    {"GA00 #3", 286, 1, 0, 0},     {"GA00 #4", 287, 1, 0, 0},       {"FXA01 #1", 70, 2, 7, 4},
    {"FXA01 #2", 164, 2, 7, 4},    {"FXA01 #3", 177, 2, 7, 4},      {"FXA01 #4", 190, 2, 7, 4},
    {"FXA01 #5", 203, 2, 7, 4},    {"INT0 #1", 141, 1, 0, 0},       {"INT0 #2", 288, 1, 0, 0},
    {"TRIG0 #1", 217, 4, 1, 0},    {"TRIG0 #2", 223, 4, 1, 0},      {"EBCT00 #1", 235, 2, 0, 0},
    {"EBCT00 #2", 238, 2, 0, 0},   {"EBCT00 #3", 241, 2, 0, 0},     {"EBR01 #1", 330, 5, 1, 0},
    {"EBR02 #1", 336, 5, 1, 0},
};

// Every value that follows a block, in file order; discrete variables 0 to 5 are the held
// outputs of the two triggers and the PID controller's output and three terms.
const std::vector<ValueAt> kValues = {
    {21, Into::State, 0},     {22, Into::State, 1},     {30, Into::Slot, 53},
    {31, Into::Slot, 56},     {32, Into::Slot, 68},     {35, Into::Slot, 41},
    {36, Into::Slot, 59},     {37, Into::Slot, 74},     {38, Into::Slot, 14},
    {39, Into::Slot, 0},      {42, Into::State, 2},     {56, Into::State, 3},
    {57, Into::State, 4},     {89, Into::State, 5},     {90, Into::State, 6},
    {91, Into::State, 7},     {131, Into::State, 8},    {142, Into::State, 9},
    {145, Into::Slot, 126},   {146, Into::Slot, 123},   {148, Into::Slot, 130},
    {149, Into::Slot, 142},   {150, Into::Slot, 147},   {157, Into::State, 10},
    {160, Into::Slot, 156},   {222, Into::Discrete, 0}, {228, Into::Discrete, 1},
    {229, Into::Slot, 175},   {232, Into::Slot, 188},   {233, Into::Slot, 189},
    {234, Into::Slot, 191},   {237, Into::Slot, 197},   {240, Into::Slot, 204},
    {243, Into::Slot, 211},   {246, Into::Slot, 214},   {247, Into::Slot, 176},
    {248, Into::Slot, 217},   {277, Into::Slot, 221},   {289, Into::State, 11},
    {298, Into::State, 12},   {299, Into::State, 13},   {300, Into::State, 14},
    {314, Into::Discrete, 2}, {315, Into::Discrete, 3}, {316, Into::Discrete, 4},
    {317, Into::Discrete, 5}, {328, Into::State, 15},   {329, Into::State, 16},
};

constexpr int kMachineBlock = 290, kAccelerationSensorBlock = 58;

class EvdriveDataFile : public recordedchecks::DataFileTest {
  protected:
    // The example's transducers read offset 0 and gain 1 or -1, its two open-circuit
    // tables, its two triggers and its three current sensors are alike, its three converters
    // all star: values of their own tell them apart. Expressions become their numbers.
    void SetUp() override {
        start("evdrive_",
              {{14, "3.3333333333333335"},
               {27, "0.125"},
               {33, "0.25"},
               {58, "0.375"},
               {230, "0.5"},
               {301, "0.625"},
               {342, "0.75"},
               {282, "1"},
               {284, "1"},
               {285, "2"},
               {29, "31.830988618379067"},
               {162, "0.625"},
               {286, "0.4082482904638631"},
               {177, "0.5"},
               {288, "0.41887902047863906"},
               {223, "-3"},
               {235, "0.875"},
               {238, "1.125"},
               {241, "1.375"}},
              kValues);
    }
};

TEST_F(EvdriveDataFile, EveryBlockAndValueReachesItsInstance) {
    expectBlocks(kBlocks);
    expectValues(kValues);
}

// The statements whose slots only the results record, at a point where their operands are
// values of their own: the winding's heat flow from the phase currents and the resistance at
// the winding temperature, copies and negations of port variables, a transducer's output and
// the node's current sum.
TEST_F(EvdriveDataFile, RecordedOnlyOutputsFollowTheirFormulas) {
    const double* s = evaluate(0.0);
    const double t0 = file.real(kMachineBlock), r0 = file.real(kMachineBlock + 1);
    const double alpha = file.real(kMachineBlock + 2);
    const double offset = file.real(kAccelerationSensorBlock);
    const double gain = file.real(kAccelerationSensorBlock + 1);
    const double resistance = ((s[191] - t0) * alpha + 1) * r0;
    expectRecorded(s, {{190,
                        2 * resistance * (s[288] * s[288] + s[290] * s[290] + s[288] * s[290]),
                        {191, 288, 290}},
                       {57, s[55], {55}},
                       {32, s[26], {26}},
                       {33, s[27], {27}},
                       {37, s[35], {35}},
                       {38, s[36], {36}},
                       {78, -s[91], {91}},
                       {66, s[70], {70}},
                       {67, s[71], {71}},
                       {170, s[171], {171}},
                       {54, s[51], {51}},
                       {157, s[140], {140}},
                       {155, s[65], {65}},
                       {19, s[13], {13}},
                       {28, -s[24], {24}},
                       {72, s[24], {24}},
                       {101, (s[24] - offset) * gain, {24}},
                       {174, s[224] + s[214] + s[285], {224, 214, 285}},
                       {187, s[182], {182}}});
}

} // namespace
