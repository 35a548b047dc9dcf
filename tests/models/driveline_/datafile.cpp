// The data file of driveline_ read back: which lines reach which instance's blocks, states
// and store slots, in the model's data-file order; and the outputs that only the results
// record.
#include "datafiletest.h"

#include <gtest/gtest.h>

using recordedchecks::record;

// The transmission types' checks, wrapped as the component library's are (recordedchecks.h).
extern "C" {

void __real_trty01c_check(const int*, double*, int*, double*, int*, double*, double*, double*);
void __real_ud00_check(const int*, double*, int*, double*, int*);
void __real_trsy0a_check(const int*, double*, int*);
void __real_trsy0b_check(const int*, double*, int*);
void __real_trig00a_check(const int*, double*, int*, char**, double*, int*, double*, double*,
                          double*, double*, double*, double*);
void __real_trig00b_check(const int*, double*, int*, char**, double*, int*, double*, double*,
                          double*, double*, double*, double*);
void __real_trgt00a_check(const int*, double*, int*, double*, int*, double*, double*);
void __real_emddcpe01_check(const int*, double*, int*, int*, double*);
void __real_dynmux2_check(const int*, const int*, const int*, const int*, const int*, int*, int*);
void __real_dyndmux2_check(const int*, const int*, const int*, const int*, const int*, int*, int*);

void __wrap_trty01c_check(const int* n, double* rp, int* ip, double* rs, int* is, double* speed,
                          double* slip, double* deflection) {
    record("TRTY01C", *n, rp, 32, ip, 4, nullptr, 0);
    __real_trty01c_check(n, rp, ip, rs, is, speed, slip, deflection);
}
void __wrap_ud00_check(const int* n, double* rp, int* ip, double* rs, int* is) {
    record("UD00", *n, rp, 25, ip, 2, nullptr, 0);
    __real_ud00_check(n, rp, ip, rs, is);
}
void __wrap_trsy0a_check(const int* n, double* rp, int* is) {
    record("TRSY0A", *n, rp, 4, nullptr, 0, nullptr, 0);
    __real_trsy0a_check(n, rp, is);
}
void __wrap_trsy0b_check(const int* n, double* rp, int* is) {
    record("TRSY0B", *n, rp, 4, nullptr, 0, nullptr, 0);
    __real_trsy0b_check(n, rp, is);
}
void __wrap_trig00a_check(const int* n, double* rp, int* ip, char** tp, double* rs, int* is,
                          double* angles, double* x, double* speed, double* angle, double* rolling,
                          double* paddling) {
    record("TRIG00A", *n, rp, 51, ip, 15, tp, 1);
    __real_trig00a_check(n, rp, ip, tp, rs, is, angles, x, speed, angle, rolling, paddling);
}
void __wrap_trig00b_check(const int* n, double* rp, int* ip, char** tp, double* rs, int* is,
                          double* angles, double* x, double* speed, double* angle, double* rolling,
                          double* paddling) {
    record("TRIG00B", *n, rp, 51, ip, 15, tp, 1);
    __real_trig00b_check(n, rp, ip, tp, rs, is, angles, x, speed, angle, rolling, paddling);
}
void __wrap_trgt00a_check(const int* n, double* rp, int* ip, double* rs, int* is, double* gearData,
                          double* paddling) {
    record("TRGT00A", *n, rp, 9, ip, 3, nullptr, 0);
    __real_trgt00a_check(n, rp, ip, rs, is, gearData, paddling);
}
void __wrap_emddcpe01_check(const int* n, double* rp, int* ip, int* is, double* current) {
    record("EMDDCPE01", *n, rp, 8, ip, 1, nullptr, 0);
    __real_emddcpe01_check(n, rp, ip, is, current);
}
void __wrap_dynmux2_check(const int* n, const int* ports, const int* variables,
                          const int* dimension, const int* outputDimension, int* ip, int* is) {
    record("DYNMUX2", *n, nullptr, 0, ip, 1, nullptr, 0);
    __real_dynmux2_check(n, ports, variables, dimension, outputDimension, ip, is);
}
void __wrap_dyndmux2_check(const int* n, const int* ports, const int* variables,
                           const int* dimension, const int* inputDimension, int* ip, int* is) {
    record("DYNDMUX2", *n, nullptr, 0, ip, 1, nullptr, 0);
    __real_dyndmux2_check(n, ports, variables, dimension, inputDimension, ip, is);
}

} // extern "C"

namespace {

using recordedchecks::BlockAt;
using recordedchecks::Into;
using recordedchecks::ValueAt;

// The blocks of one shape, each beginning at its line of the data-file order: the four
// tyres, the four staged sources, the synchronisers, the two idle gears, the three gear
// teeth, the two DC motors, the transducers, the vector ports and the five inertias.
const std::vector<BlockAt> kBlocks = {
    {"TRTY01C #1", 15, 32, 4, 0},   {"TRTY01C #2", 54, 32, 4, 0},   {"TRTY01C #3", 94, 32, 4, 0},
    {"TRTY01C #4", 824, 32, 4, 0},  {"UD00 #1", 133, 25, 2, 0},     {"UD00 #2", 517, 25, 2, 0},
    {"UD00 #3", 736, 25, 2, 0},     {"UD00 #4", 797, 25, 2, 0},     {"TRSY0A #1", 160, 4, 0, 0},
    {"TRSY0A #2", 367, 4, 0, 0},    {"TRSY0B #1", 732, 4, 0, 0},    {"TRIG00B #1", 241, 51, 15, 1},
    {"TRIG00A #1", 393, 51, 15, 1}, {"TRGT00A #1", 310, 9, 3, 0},   {"TRGT00A #2", 371, 9, 3, 0},
    {"TRGT00A #3", 675, 9, 3, 0},   {"EMDDCPE01 #1", 507, 8, 1, 0}, {"EMDDCPE01 #2", 722, 8, 1, 0},
    {"WT010 #1", 553, 2, 0, 0},     {"TT010 #1", 555, 2, 0, 0},     {"WT010 #2", 557, 2, 0, 0},
    {"TT010 #2", 559, 2, 0, 0},     {"WT000 #1", 566, 2, 0, 0},     {"WT010 #3", 663, 2, 0, 0},
    {"TT010 #3", 665, 2, 0, 0},     {"TT000 #1", 711, 2, 0, 0},     {"WT000 #2", 763, 2, 0, 0},
    {"WT000 #3", 765, 2, 0, 0},     {"DYNMUX2 #1", 660, 0, 1, 0},   {"DYNDMUX2 #1", 661, 0, 1, 0},
    {"RL04 #1", 667, 5, 1, 0},      {"RL04 #2", 695, 5, 1, 0},      {"RL04 #3", 767, 5, 1, 0},
    {"RL04 #4", 780, 5, 1, 0},      {"RL04 #5", 788, 5, 1, 0},
};

// Every value that follows a block, in file order (a range of slots is one value a line).
const std::vector<ValueAt> kValues = {
    {7, Into::State, 0},    {8, Into::State, 1},    {9, Into::Slot, 26},    {10, Into::Slot, 28},
    {11, Into::Slot, 30},   {12, Into::Slot, 32},   {13, Into::Slot, 34},   {14, Into::Slot, 0},
    {51, Into::State, 3},   {52, Into::State, 4},   {53, Into::State, 5},   {90, Into::State, 6},
    {91, Into::State, 7},   {92, Into::State, 8},   {93, Into::Slot, 51},   {130, Into::State, 2},
    {131, Into::State, 9},  {132, Into::State, 10}, {231, Into::Slot, 85},  {232, Into::Slot, 86},
    {233, Into::Slot, 87},  {234, Into::Slot, 88},  {235, Into::Slot, 89},  {236, Into::Slot, 90},
    {237, Into::Slot, 91},  {238, Into::Slot, 103}, {239, Into::Slot, 104}, {240, Into::Slot, 111},
    {308, Into::Slot, 82},  {309, Into::Slot, 83},  {322, Into::Slot, 127}, {323, Into::Slot, 128},
    {324, Into::Slot, 129}, {325, Into::Slot, 130}, {326, Into::Slot, 131}, {327, Into::Slot, 132},
    {328, Into::Slot, 133}, {365, Into::Slot, 149}, {366, Into::Slot, 150}, {383, Into::Slot, 141},
    {384, Into::Slot, 142}, {385, Into::Slot, 143}, {386, Into::Slot, 144}, {387, Into::Slot, 145},
    {388, Into::Slot, 146}, {389, Into::Slot, 147}, {390, Into::Slot, 112}, {391, Into::Slot, 136},
    {392, Into::Slot, 163}, {460, Into::Slot, 124}, {461, Into::Slot, 125}, {498, Into::Slot, 95},
    {499, Into::Slot, 96},  {500, Into::Slot, 97},  {501, Into::Slot, 98},  {502, Into::Slot, 99},
    {503, Into::Slot, 100}, {504, Into::Slot, 101}, {505, Into::Slot, 188}, {506, Into::Slot, 189},
    {516, Into::State, 14}, {544, Into::Slot, 219}, {545, Into::Slot, 224}, {546, Into::Slot, 225},
    {547, Into::Slot, 226}, {548, Into::State, 15}, {549, Into::State, 16}, {550, Into::State, 17},
    {551, Into::State, 18}, {552, Into::Slot, 247}, {561, Into::Slot, 264}, {562, Into::Slot, 197},
    {563, Into::Slot, 198}, {564, Into::Slot, 268}, {565, Into::Slot, 269}, {645, Into::State, 19},
    {646, Into::State, 20}, {647, Into::State, 21}, {648, Into::Slot, 218}, {662, Into::Slot, 306},
    {673, Into::State, 22}, {674, Into::State, 23}, {687, Into::Slot, 180}, {688, Into::Slot, 181},
    {689, Into::Slot, 182}, {690, Into::Slot, 183}, {691, Into::Slot, 184}, {692, Into::Slot, 185},
    {693, Into::Slot, 186}, {694, Into::Slot, 330}, {701, Into::State, 24}, {702, Into::State, 25},
    {706, Into::State, 26}, {731, Into::State, 27}, {773, Into::State, 28}, {774, Into::State, 29},
    {775, Into::Slot, 190}, {776, Into::Slot, 381}, {779, Into::State, 32}, {786, Into::State, 12},
    {787, Into::State, 13}, {794, Into::State, 30}, {795, Into::State, 31}, {796, Into::Slot, 172},
    {860, Into::State, 11}, {861, Into::State, 33}, {862, Into::State, 34},
};

// Where the blocks read by the recorded outputs begin.
constexpr int kFirstMotor = 507, kSecondMotor = 722;
constexpr int kWt010First = 553, kTt010First = 555, kWt010Second = 557, kTt010Second = 559;
constexpr int kWt000First = 566, kTt010Third = 665, kTt000 = 711, kWt000Second = 763;
constexpr int kWt000Third = 765;

class DrivelineDataFile : public recordedchecks::DataFileTest {
  protected:
    // The example's four tyres, two motors and two inertias are alike, its transducers read
    // offset 0 and gain 1 or -1 and its vector ports the same method: values of their own
    // tell them apart.
    void SetUp() override {
        start("driveline_",
              {{54, "1.25"},   {94, "1.3"},    {824, "1.35"}, {722, "25"},    {553, "1.375"},
               {554, "1.5"},   {555, "0.125"}, {556, "2.5"},  {557, "0.25"},  {558, "-1.5"},
               {559, "0.375"}, {560, "0.5"},   {566, "0.5"},  {567, "3"},     {665, "0.625"},
               {666, "-2"},    {711, "0.75"},  {712, "1.25"}, {763, "0.875"}, {764, "-0.25"},
               {765, "1.125"}, {766, "4"},     {661, "2"},    {781, "0.006"}, {789, "0.011"}},
              kValues);
    }

    // (x - offset) x gain of the transducer whose block begins at line.
    double transduced(double x, int line) const {
        return (x - file.real(line)) * file.real(line + 1);
    }
    // The winding's heat flow of the DC motor whose block begins at line: the resistance at
    // the temperature, times the current squared.
    double heatFlow(double temperature, double current, int line) const {
        const double t0 = file.real(line), r0 = file.real(line + 1), alpha = file.real(line + 2);
        return ((temperature - t0) * alpha + 1) * r0 * current * current;
    }
};

TEST_F(DrivelineDataFile, EveryBlockAndValueReachesItsInstance) {
    expectBlocks(kBlocks);
    expectValues(kValues);
}

// The statements whose slots only the results record, at a point where their operands are
// values of their own: the motors' heat flows, the transducers, sums and copies of port
// variables, and the engine's flows copied for the results (the soot flow is 0: the
// example's engine has no particulate data).
TEST_F(DrivelineDataFile, RecordedOnlyOutputsFollowTheirFormulas) {
    const double* s = evaluate(0.0);
    expectRecorded(s, {{265, heatFlow(s[266], s[353], kSecondMotor), {266, 353}},
                       {205, heatFlow(s[204], s[209], kFirstMotor), {204, 209}},
                       {220, s[203] + s[221], {203, 221}},
                       {223, s[201] + s[227], {201, 227}},
                       {20, s[33], {33}},
                       {23, s[52], {52}},
                       {25, -s[52], {52}},
                       {61, s[29], {29}},
                       {27, -s[29], {29}},
                       {173, s[167], {167}},
                       {316, -s[321], {321}},
                       {331, s[327], {327}},
                       {258, -s[328], {328}},
                       {365, transduced(s[368], kWt000Second), {368}},
                       {373, transduced(s[78], kWt000Third), {78}},
                       {161, -s[369], {369}},
                       {249, -s[168], {168}},
                       {362, -s[380], {380}},
                       {49, s[79], {79}},
                       {31, -s[79], {79}},
                       {164, s[160], {160}},
                       {191, -s[110], {110}},
                       {251, transduced(s[248], kWt010First), {248}},
                       {260, transduced(s[257], kWt010Second), {257}},
                       {254, transduced(s[255], kTt010First), {255}},
                       {263, transduced(s[207], kTt010Second), {207}},
                       {272, transduced(s[93], kWt000First), {93}},
                       {113, s[116], {116}},
                       {137, s[134], {134}},
                       {273, transduced(s[350], kTt000), {350}},
                       {318, transduced(s[314], kTt010Third), {314}},
                       {229, s[240], {240}},
                       {230, s[241], {241}},
                       {231, s[242], {242}},
                       {232, s[243], {243}},
                       {233, s[244], {244}},
                       {234, s[245], {}},
                       {235, s[246], {246}}});
}

} // namespace
