/*
 * Tests the engine's access to a model's arrays: lookups from address to index, variables by
 * number, the save area with its change test, and the pre-run flags. The fixture binds its own
 * small arrays before each of its tests, so writes through the engine can be read back directly in
 * vars.
 */
#include "kvntest.h"
#include "kvnutils.h"

#include <cmath>

using kvntest::runInChild;

namespace {

class ModelStore : public kvntest::RuntimeTest {
  protected:
    void SetUp() override {
        KvnModelArrays arrays{};
        arrays.nstates = 2;
        arrays.nexplicit = 2;
        arrays.nvars = 4;
        arrays.vars = vars;
        arrays.states = y;
        arrays.perturbList = perturb;
        kvnBindModelArrays(&arrays);
    }
    double vars[4] = {1, 2, 3, 4};
    double y[2] = {0, 0};
    // The first entry is the count and the indices follow: variables 1 and 3 are listed, and the
    // leading 2 is not an index.
    const int perturb[3] = {2, 1, 3};
};

TEST_F(ModelStore, IndexLookups) {
    EXPECT_EQ(getnumstates(), 2);
    EXPECT_EQ(varindex(&vars[3]), 3);
    EXPECT_EQ(stateindex(&y[1]), 1);
    // Index 0 is therefore ambiguous: it is also the answer for the first element.
    double elsewhere = 0;
    EXPECT_EQ(varindex(&elsewhere), 0); // not found reads as element 0
    EXPECT_EQ(ptrindex(vars, 4, &vars[0]), 0);
}

TEST_F(ModelStore, VariablesByIndexAndPerturbList) {
    setvar(2, 7.5);
    EXPECT_EQ(getvar(2), 7.5);
    EXPECT_EQ(vars[2], 7.5);
    EXPECT_EQ(isperturbvar(1), 1);
    EXPECT_EQ(isperturbvar(3), 1);
    EXPECT_EQ(isperturbvar(2), 0);
}

TEST_F(ModelStore, SaveAreaAndChangeTest) {
    savevars();
    EXPECT_EQ(varschanged(), 0);
    vars[1] = std::nextafter(vars[1], 10.0); // one ulp: below the threshold
    EXPECT_EQ(varschanged(), 0);
    vars[2] = 3.0 + 1e-9;
    EXPECT_EQ(varschanged(), 1);
    // Brings back the values held by savevars, so the change test finds no difference again.
    restorevars();
    EXPECT_EQ(vars[2], 3.0);
    EXPECT_EQ(varschanged(), 0);
}

TEST_F(ModelStore, PreRunFlags) {
    EXPECT_EQ(getprerun(), 0);
    EXPECT_EQ(getprerunphase(), 0);
    int on = 1;
    setprerun(&on);
    kvnSetPrerunPhase(2);
    EXPECT_EQ(getprerun(), 1);
    EXPECT_EQ(getprerunphase(), 2);
    // The flags are not part of the fixture, so they are put back to 0 for later tests in the same
    // process.
    int off = 0;
    setprerun(&off);
    kvnSetPrerunPhase(0);
}

TEST(ModelStoreUnbound, UseBeforeBindingIsFatal) {
    // Runs in a child because the fatal error ends the process.
    auto result = runInChild([] { getvar(0); });
    EXPECT_EQ(result.exitCode, 1);
}

} // namespace
