// The vector blocks GENSUM1 (sum with a sign text) and DYNDUP2 (duplicator) on the model's size
// constants.
#include "dyndup2.h"
#include "endofrun.h"
#include "gensum1.h"
#include "kvntest.h"

#include <string>
#include <vector>

namespace {

using kvntest::runInChild;

class VectorBlocks : public kvntest::RuntimeTest {};

TEST_F(VectorBlocks, SumAddsOrSubtractsEachInputByItsSign) {
    struct Case {
        const char* signs;
        int count, width;
        // Both i and j count from 0. For "x+y+z-" with width 2, the inputs are 0 1, 10 11 and 20
        // 21, which gives 0 + 10 - 20 = -10 and 1 + 11 - 21 = -9; the letters are skipped as the
        // blanks are.
        std::vector<double> expected; // of the inputs 1, 2, 3 ... (input i element j = 10i + j)
    } cases[] = {
        {"+-", 2, 1, {0.0 - 10.0}},
        {"+ -", 2, 1, {0.0 - 10.0}}, // blanks change nothing
        {"-+", 2, 3, {10.0 - 0.0, 11.0 - 1.0, 12.0 - 2.0}},
        {"x+y+z-", 3, 2, {0.0 + 10.0 - 20.0, 1.0 + 11.0 - 21.0}},
        {"-", 1, 2, {-0.0, -1.0}},
    };
    for (const auto& c : cases) {
        const int instance = 1;
        int ip[1] = {1};
        std::string text = c.signs;
        char* tp[1] = {text.data()};
        // One entry per input, handed to the check and then to the calc, so the two calls must get
        // the same array.
        std::vector<int> is(static_cast<size_t>(c.count), -1);
        gensum1_check(&instance, &c.count, &c.width, ip, tp, is.data());
        std::vector<double> inputs;
        // The inputs lie one after another, each with all its elements, so element j of input i is
        // at i * width + j.
        for (int i = 0; i < c.count; ++i)
            for (int j = 0; j < c.width; ++j) inputs.push_back(10.0 * i + j);
        // Filled with 99, which no case expects, so an element left unwritten shows up.
        std::vector<double> output(static_cast<size_t>(c.width), 99.0);
        gensum1_calc(&instance, &c.count, &c.width, output.data(), inputs.data(), ip, tp,
                     is.data());
        // The comparison is exact, but -0.0 equals 0.0, so the sign of a zero is not tested.
        EXPECT_EQ(output, c.expected) << c.signs;
    }
}

// The cases separate the two faults, a wrong number of signs and an option out of range. The last
// case combines them with a negative count and expects all its messages before a single fatal
// line.
TEST_F(VectorBlocks, SumRefusesASignTextThatDoesNotMatchItsInputs) {
    struct Case {
        const char* signs;
        int count, option;
        std::string err;
    } cases[] = {
        {"+-+", 2, 1, "\nFound 3 sign characters in '+-+' whereas 2 were expected.\n"},
        {"+", 2, 1, "\nFound 1 sign characters in '+' whereas 2 were expected.\n"},
        {"a b", 1, 1, "\nFound 0 sign characters in 'a b' whereas 1 were expected.\n"},
        {"+-", 2, 2, "\nsign for input  must be in range [1..1].\n"},
        {"", -1, 0,
         "\nFound 0 sign characters in '' whereas -1 were expected.\n"
         "\nsign for input  must be in range [1..1].\n"
         "Size of integer stores array must be positive.\n"},
    };
    for (const auto& c : cases) {
        auto result = runInChild([&] {
            const int instance = 2, width = 1;
            int ip[1] = {c.option};
            std::string text = c.signs;
            char* tp[1] = {text.data()};
            // Two entries are enough for the largest count among the cases.
            int is[2] = {-1, -1};
            gensum1_check(&instance, &c.count, &width, ip, tp, is);
        });
        EXPECT_EQ(result.exitCode, 1) << c.signs;
        EXPECT_EQ(result.err,
                  kvntest::endedAbnormally(
                      c.err + "\nFatal error in GENSUM1 instance 2.\nTerminating the program.\n"));
    }
}

TEST_F(VectorBlocks, DuplicatorRepeatsItsInput) {
    struct Case {
        // Zero copies is a valid case: nothing may be written, and the output keeps only its extra
        // element.
        int copies, rows, columns;
    } cases[] = {{4, 1, 1}, {2, 2, 3}, {1, 3, 1}, {0, 2, 2}};
    for (const auto& c : cases) {
        const int instance = 1;
        int ip[1] = {1};
        dyndup2_check(&instance, &c.copies, &c.rows, &c.columns, ip);
        const int m = c.rows * c.columns;
        std::vector<double> input;
        // The values -2, -0.5, 1 and so on all differ, so a wrong order or a wrong offset would
        // show.
        for (int i = 0; i < m; ++i) input.push_back(1.5 * i - 2.0);
        // One element beyond the copies shows that nothing more is written.
        std::vector<double> output(static_cast<size_t>(c.copies * m + 1), 99.0);
        dyndup2_calc(&instance, &c.copies, &c.rows, &c.columns, output.data(), input.data(), ip);
        std::vector<double> expected;
        // The copies follow each other as whole blocks: 2 copies of a 2 by 3 input make 12
        // numbers, the same six twice.
        for (int k = 0; k < c.copies; ++k)
            expected.insert(expected.end(), input.begin(), input.end());
        expected.push_back(99.0);
        EXPECT_EQ(output, expected) << c.copies << " x " << c.rows << " x " << c.columns;
    }
}

TEST_F(VectorBlocks, DuplicatorRefusesAnIconControlOtherThanOne) {
    // The nearest values on either side of the single permitted one.
    for (int control : {0, 2}) {
        auto result = runInChild([&] {
            // The sizes are all 1 and valid, so the icon control alone can cause the error.
            const int instance = 3, one = 1;
            int ip[1] = {control};
            dyndup2_check(&instance, &one, &one, &one, ip);
        });
        EXPECT_EQ(result.exitCode, 1) << control;
        EXPECT_EQ(result.err, kvntest::endedAbnormally("\nicon control must be in range [1..1].\n"
                                                       "\nFatal error in DYNDUP2 instance 3.\n"
                                                       "Terminating the program.\n"));
    }
}

} // namespace
