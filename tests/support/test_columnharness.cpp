// The column harness finds each kind of faulty column: a fault is planted in the column
// function of a small explicit model, x0' = -x0, x1' = x0 - x1, whose one instance counts its
// calls in rs[0].
#include "columnharness.h"
#include "kvntest.h"

#include <algorithm>
#include <string>

namespace {

// Each value but None makes column() break one rule; the finding expected for it is listed in the
// case table below.
enum class Fault {
    None,
    LeavesEntry,
    WrongValue,
    StoreLeftChanged,
    InstanceStoreLeftChanged,
    PhaseLeftHolding,
    ExtraEntry
};

// Read by column(), whose fixed parameters leave no room to pass the fault in.
Fault fault = Fault::None;
// Slots 0 and 1 hold the states x0 and x1, slots 2 and 3 the derivatives last computed from them.
double vars[4];
double states[2], derivatives[2], scratch[2];
const int slots[2] = {0, 1};
int algebraic[2] = {0, 0};
const int perturbList[] = {0};
KvnRunVariables run;
double calls[1];

const KvnGeneratedModel model = {2,           2,           4,       0,     vars,    states,
                                 derivatives, nullptr,     scratch, slots, nullptr, nullptr,
                                 algebraic,   perturbList, &run,    0};
const KvnInstanceStores stores[] = {{"TPAIR", 1, calls, 1, nullptr, 0}};
const int instances[] = {0};
// x0 appears in both equations, so its column covers dy[0] and dy[1]; x1 appears only in the
// second.
const int column0Entries[] = {0, 1};
const int column1Entries[] = {1};
const KvnColumnContent columns[] = {{instances, 1, column0Entries, 2},
                                    {instances, 1, column1Entries, 1}};
const KvnModelLayout layout = {1, stores, 2, columns};

// An equation that is switched off leaves both its dy entry and its slot in vars as they were. The
// call is counted either way.
void pair(bool first, bool second, double* dy) {
    calls[0] += 1.0;
    if (first) dy[0] = vars[2] = -vars[0];
    if (second) dy[1] = vars[3] = vars[0] - vars[1];
}

// Computes both derivatives from y, the full evaluation that a column's entries are compared with.
void equations(double* dy, double* y, double, int*) {
    vars[0] = y[0];
    vars[1] = y[1];
    pair(true, true, dy);
}

// Recomputes only what state c affects, then puts vars and the call count back, so that a sound
// column leaves nothing behind but its dy entries. The planted faults depend on their place in
// this order.
void column(double* dy, double* y, double, int c) {
    double saved[4];
    std::copy(vars, vars + 4, saved);
    double savedCalls = calls[0];
    vars[slots[c]] = y[c];
    // Undoes the new state before the equations run, so dy[0] stays at the unperturbed -1.5 while
    // a full evaluation moves slightly away from it.
    if (fault == Fault::WrongValue && c == 0) vars[0] = saved[0];
    pair(c == 0, !(fault == Fault::LeavesEntry && c == 0), dy);
    // Column 1 does not list dy[0] among its entries, so writing it is the fault.
    if (fault == Fault::ExtraEntry && c == 1) dy[0] = 7.0;
    std::copy(saved, saved + 4, vars);
    // Planted after the restore, which would otherwise wipe it out.
    if (fault == Fault::StoreLeftChanged && c == 1) vars[3] = 9.0;
    // Skipping this leaves the increment made by pair() in the instance's store.
    if (fault != Fault::InstanceStoreLeftChanged) calls[0] = savedCalls;
    if (fault == Fault::PhaseLeftHolding) {
        const int holding = KVN_EVAL_NORMAL;
        SetDisconPhase(&holding);
    }
}

class ColumnHarness : public kvntest::RuntimeTest {
  protected:
    // The fault is a global and would outlive a test, even one that a failed assertion ended
    // early, so it is cleared here.
    void TearDown() override {
        fault = Fault::None;
        kvntest::RuntimeTest::TearDown();
    }
};

TEST_F(ColumnHarness, FindsEachKindOfFaultyColumn) {
    kvntest::GeneratedModel m;
    m.model = &model;
    m.layout = &layout;
    m.explicitEquations = equations;
    m.explicitColumn = column;
    // At this point dy[0] = -1.5 and dy[1] = 1.5 - (-0.5) = 2, the figures quoted in the expected
    // findings.
    const double y[2] = {1.5, -0.5};
    kvntest::ColumnCheck at;
    at.y = y;
    struct Case {
        Fault fault;
        std::string finding; // the start of the one finding; empty: none
    } cases[] = {
        {Fault::None, ""},
        {Fault::LeavesEntry, "column 0: gives dy[1] = "},
        {Fault::WrongValue, "column 0: gives dy[0] = -1.5, a full evaluation -1.50000"},
        {Fault::StoreLeftChanged, "column 1: slot 3 is 9 after it, 2 before"},
        {Fault::InstanceStoreLeftChanged, "column 0: TPAIR #1 rs[0] is "},
        {Fault::PhaseLeftHolding, "column 0: the phase and flag words are 1 and 1 after it"},
        {Fault::ExtraEntry, "column 1: dy[0] is not among its entries but it changed it from "
                            "-1.5 to 7"},
    };
    for (const Case& c : cases) {
        fault = c.fault;
        kvntest::Findings findings = kvntest::checkColumns(m, at);
        if (c.finding.empty()) {
            EXPECT_EQ(findings, kvntest::Findings{});
            continue;
        }
        // Stops before front() is called on an empty list.
        ASSERT_FALSE(findings.empty()) << c.finding;
        // Only the start of the first finding is compared: the digits that follow can depend on
        // the perturbation, and a fault planted in both columns may be reported again.
        EXPECT_EQ(findings.front().rfind(c.finding, 0), 0u) << findings.front();
    }
}

// A column that keeps an entry's old value where a full evaluation moves it is found even
// when the layout does not claim the entry.
TEST_F(ColumnHarness, AnEntryTheColumnLeavesButThatMovesIsFound) {
    const int firstOnly[] = {0};
    // Column 0 now claims dy[0] alone, although x0 also moves dy[1].
    const KvnColumnContent narrow[] = {{instances, 1, firstOnly, 1},
                                       {instances, 1, column1Entries, 1}};
    const KvnModelLayout narrowLayout = {1, stores, 2, narrow};
    kvntest::GeneratedModel m;
    m.model = &model;
    m.layout = &narrowLayout;
    m.explicitEquations = equations;
    m.explicitColumn = column;
    // The column skips dy[1], which agrees with the narrowed layout but not with the equations.
    fault = Fault::LeavesEntry;
    const double y[2] = {1.5, -0.5};
    kvntest::ColumnCheck at;
    at.y = y;
    kvntest::Findings findings = kvntest::checkColumns(m, at);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].rfind("column 0: dy[1] moves from 2 to ", 0), 0u) << findings[0];
    EXPECT_NE(findings[0].find("in a full evaluation, and the column leaves it"),
              std::string::npos);
}

} // namespace
