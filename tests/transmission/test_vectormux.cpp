// The vector multiplexer DYNMUX2 and demultiplexer DYNDMUX2 on the model's size constants.
#include "checkfailure.h"
#include "dyndmux2.h"
#include "dynmux2.h"
#include "kvntest.h"

#include <string>
#include <vector>

namespace {

using kvntest::runInChild;

// The port side carries ports * variables * dimension items and the vector side carries vectors of
// vectorDimension items; the two sides have to hold the same number of items.
struct Sizes {
    int ports, variables, dimension, vectorDimension;
    // For {3, 2, 2, 4} this gives 3 * 2 * 2 = 12 items, which are three vectors of dimension 4.
    int portItems() const { return ports * variables * dimension; }
};

// Distinct values let an expected list show where each item came from: 13 is input item 3.
// Starting at 10 keeps them apart from the -1 that fills the outputs.
std::vector<double> numbered(int count) {
    std::vector<double> items;
    for (int k = 0; k < count; ++k) items.push_back(10.0 + k);
    return items;
}

// The check has to run before the calculation, because it puts the length of the output into
// is[0], which sizes the buffer here.
std::vector<double> mux(const Sizes& s, int method, const std::vector<double>& input) {
    const int instance = 1;
    int ip[1] = {method}, is[1] = {-1};
    dynmux2_check(&instance, &s.ports, &s.variables, &s.dimension, &s.vectorDimension, ip, is);
    // One element beyond the vector shows that nothing more is written.
    std::vector<double> output(static_cast<size_t>(is[0] + 1), -1.0);
    // The ip and is that the check has seen go on to the calculation unchanged.
    dynmux2_calc(&instance, &s.ports, &s.variables, &s.dimension, &s.vectorDimension, output.data(),
                 input.data(), ip, is);
    return output;
}

// Works like mux, but the output is sized from the port items and not from is[0], so a wrong is[0]
// fails the expectation and leaves the buffer size as it was.
std::vector<double> demux(const Sizes& s, int method, const std::vector<double>& input) {
    const int instance = 1;
    int ip[1] = {method}, is[1] = {-1};
    dyndmux2_check(&instance, &s.ports, &s.variables, &s.dimension, &s.vectorDimension, ip, is);
    EXPECT_EQ(is[0], s.portItems());
    std::vector<double> output(static_cast<size_t>(s.portItems() + 1), -1.0);
    dyndmux2_calc(&instance, &s.ports, &s.variables, &s.dimension, &s.vectorDimension,
                  output.data(), input.data(), ip, is);
    return output;
}

// The port items in reverse port order, as a model wires the demultiplexer's ports back.
std::vector<double> portsReversed(const Sizes& s, const std::vector<double>& items) {
    std::vector<double> reversed;
    // A block is one port's items. For {2, 1, 3, 6} it is 3, so 13, 14, 15, 10, 11, 12 turns into
    // 10, 11, 12, 13, 14, 15; the order inside a block stays.
    const int block = s.variables * s.dimension;
    for (int p = s.ports - 1; p >= 0; --p)
        reversed.insert(reversed.end(), items.begin() + p * block, items.begin() + (p + 1) * block);
    return reversed;
}

TEST(VectorMux, MultiplexerGathersPortAfterPortOrInterleaved) {
    struct Case {
        Sizes sizes;
        int method;
        std::vector<double> expected; // of the input items 10, 11, 12 ...
    } cases[] = {
        {{2, 1, 3, 6}, 1, {10, 11, 12, 13, 14, 15}},
        // two ports of one 3-vector each, interleaved component by component
        {{2, 1, 3, 6}, 2, {10, 13, 11, 14, 12, 15}},
        {{4, 1, 1, 1}, 1, {10, 11, 12, 13}},
        {{4, 1, 1, 1}, 2, {10, 11, 12, 13}},
        // two ports of two variables: variable, then component, then port
        {{2, 2, 1, 2}, 2, {10, 12, 11, 13}},
        {{3, 2, 2, 4}, 2, {10, 14, 18, 11, 15, 19, 12, 16, 20, 13, 17, 21}},
    };
    for (const auto& c : cases) {
        // The trailing -1 is the guard element of mux; a write past the vector would replace it
        // and fail the comparison.
        auto expected = c.expected;
        expected.push_back(-1.0);
        EXPECT_EQ(mux(c.sizes, c.method, numbered(c.sizes.portItems())), expected)
            << c.sizes.ports << " ports, method " << c.method;
    }
}

// Method 1 hands out whole blocks, the first one to the last port. Method 2 deals item by item:
// with two ports of a 3-vector, 10, 12, 14 go to the second port and 11, 13, 15 to the first.
TEST(VectorMux, DemultiplexerSpreadsOverThePortsInReverseOrder) {
    struct Case {
        Sizes sizes;
        int method;
        std::vector<double> expected; // of the input items 10, 11, 12 ...
    } cases[] = {
        // input item 0 to the second port, item 1 to the first
        {{2, 1, 1, 1}, 1, {11, 10}},
        {{4, 1, 1, 1}, 1, {13, 12, 11, 10}},
        {{2, 1, 3, 6}, 1, {13, 14, 15, 10, 11, 12}},
        {{2, 1, 3, 6}, 2, {11, 13, 15, 10, 12, 14}},
    };
    for (const auto& c : cases) {
        auto expected = c.expected;
        expected.push_back(-1.0);
        EXPECT_EQ(demux(c.sizes, c.method, numbered(c.sizes.portItems())), expected)
            << c.sizes.ports << " ports, method " << c.method;
    }
}

TEST(VectorMux, SpreadingAndGatheringThroughReversedPortsGivesTheVectorBack) {
    // The sizes cover scalars, one 3-vector per port, two 2-vectors per port and three scalars per
    // port, each with both methods.
    const Sizes sizes[] = {{4, 1, 1, 1}, {2, 1, 3, 6}, {3, 2, 2, 4}, {2, 3, 1, 3}};
    for (const auto& s : sizes)
        for (int method : {1, 2}) {
            const auto vector = numbered(s.portItems());
            auto ports = demux(s, method, vector);
            // The guard element is no port item, so it goes before the items are wired back; the
            // same holds for the result below, which is compared with a vector that has no guard.
            ports.pop_back();
            auto back = mux(s, method, portsReversed(s, ports));
            back.pop_back();
            EXPECT_EQ(back, vector)
                << s.ports << " x " << s.variables << " x " << s.dimension << ", method " << method;
        }
}

// The item counts in the messages come from rounding up to whole vectors: 5 port items against
// dimension 2 need 3 vectors, hence 6 items. The last case breaks both rules and expects both
// messages, the sizes first.
TEST(VectorMux, ChecksRefuseInconsistentSizesAndUnknownMethods) {
    struct Case {
        bool demultiplexer;
        Sizes sizes;
        int method;
        std::string messages;
    } cases[] = {
        {false,
         {5, 1, 1, 2},
         1,
         "\n\nInconsistent number of input and output items (5 against 6):\n"
         "\n  5 input ports\n  1 input variables per port\n  3 output variables"
         " of dimension 2\n"},
        {false,
         {1, 2, 3, 4},
         2,
         "\n\nInconsistent number of input and output items (6 against 8):\n"
         "\n  1 input ports\n  2 input variables per port of dimension 3\n  2 output variables"
         " of dimension 4\n"},
        // fewer port items than one vector still counts as one vector
        {false,
         {1, 1, 1, 3},
         1,
         "\n\nInconsistent number of input and output items (1 against 3):\n"
         "\n  1 input ports\n  1 input variables per port\n  1 output variables"
         " of dimension 3\n"},
        {true,
         {5, 1, 1, 2},
         1,
         "\n\nInconsistent number of input and output items (6 against 5):\n"
         "\n  3 input variables of dimension 2\n  5 output ports\n"
         "  1 output variables per port\n"},
        {true,
         {2, 1, 2, 3},
         2,
         "\n\nInconsistent number of input and output items (3 against 4):\n"
         "\n  1 input variables of dimension 3\n  2 output ports\n"
         "  1 output variables per port of dimension 2\n"},
        {false, {4, 1, 1, 1}, 0, "\nmerge vector method must be in range [1..2].\n"},
        {true, {4, 1, 1, 1}, 3, "\nmerge vector method must be in range [1..2].\n"},
        {false,
         {5, 1, 1, 2},
         3,
         "\n\nInconsistent number of input and output items (5 against 6):\n"
         "\n  5 input ports\n  1 input variables per port\n  3 output variables"
         " of dimension 2\n\nmerge vector method must be in range [1..2].\n"},
    };
    // The refusals are run through runInChild, and the test judges the outcome it hands back.
    for (const auto& c : cases) {
        auto result = runInChild([&] {
            // The instance number 3 is the one that expectCheckOutcome is given below; the two
            // have to agree.
            const int instance = 3;
            int ip[1] = {c.method}, is[1] = {0};
            const Sizes& s = c.sizes;
            if (c.demultiplexer)
                dyndmux2_check(&instance, &s.ports, &s.variables, &s.dimension, &s.vectorDimension,
                               ip, is);
            else
                dynmux2_check(&instance, &s.ports, &s.variables, &s.dimension, &s.vectorDimension,
                              ip, is);
        });
        kvntest::expectCheckOutcome(result, c.messages, c.demultiplexer ? "DYNDMUX2" : "DYNMUX2", 3,
                                    c.messages);
    }
}

} // namespace
