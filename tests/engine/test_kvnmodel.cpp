// The evaluation protocol of generated models (held phase in columns, perturbation hook, copy
// order) and their parameter reader: the data file, instance by instance, then the
// simulation-parameter file; in process and in whole runs of the test models.
#include "chainmodel.h"
#include "engine/dlimit.h"
#include "engine/kvnmodel.h"
#include "kvntest.h"
#include "kvnutils.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using kvntest::SimParams;
using kvntest::TempFolder;

class ModelParameters : public kvntest::RuntimeTest {
  protected:
    void SetUp() override { setrunfilenames("tread", nullptr); }

    void read(const kvn::InstanceValues* instances, int count) {
        kvn::readModelParameters(instances, count, y, run, &absoluteTolerance, &relativeTolerance,
                                 &startTime, &finalTime, &interval, &outputAtDiscontinuities,
                                 &statistics, &unused, &maximumStep);
    }

    TempFolder folder;
    kvntest::InFolder here{folder.path()};
    KvnRunVariables run{};
    double y[4] = {};
    double absoluteTolerance = 0, relativeTolerance = 0, startTime = 0, finalTime = 0;
    double interval = 0, maximumStep = 0;
    int outputAtDiscontinuities = 0, statistics = 0, unused = -1;
};

TEST_F(ModelParameters, EveryInstanceInTheGeneratedOrderThenTheSimulationFile) {
    folder.write("tread.gp", "real parameters\nlength x 0.5 0 0 m t\n"
                             "text parameters\nmap x efficiency.txt t\n");
    folder.write("tread.data", "2*length\n3.7\n"
                               "map\n"
                               "\n"
                               "10\n20\n"
                               "-1\n"
                               "5\n");
    SimParams sim;
    sim.finalTime = 4.0;
    sim.statistics = 1;
    folder.write("tread.sim", sim.text());
    double reals[1] = {};
    int integers[1] = {};
    char* texts[2] = {nullptr, nullptr};
    double discrete = 0.0, slot = 0.0;
    double* const slots[] = {&discrete};
    double* const constant[] = {&slot};
    const int states[] = {3, 1};
    const kvn::InstanceValues instances[] = {
        {"FIRST", 1, reals, 1, integers, 1, texts, 2, states, 2, slots, 1},
        {"FIRST", 2, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0},
        {"SECOND", 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, constant, 1},
    };
    read(instances, 3);
    EXPECT_EQ(reals[0], 1.0);
    EXPECT_EQ(integers[0], 3);
    EXPECT_EQ(y[3], 10.0);
    EXPECT_EQ(y[1], 20.0);
    EXPECT_STREQ(texts[0], "efficiency.txt");
    EXPECT_STREQ(texts[1], "");
    EXPECT_EQ(discrete, -1.0);
    EXPECT_EQ(slot, 5.0);
    EXPECT_EQ(finalTime, 4.0);
    EXPECT_EQ(statistics, 1);
    EXPECT_EQ(unused, 0);
    for (char* text : texts) std::free(text);
}

TEST_F(ModelParameters, AShortDataFileNamesTheInstance) {
    folder.write("tread.data", "1\n2\n");
    folder.write("tread.sim", SimParams().text());
    auto result = kvntest::runInChild([&] {
        double reals[2];
        const kvn::InstanceValues instances[] = {
            {"FIRST", 1, reals, 2, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0},
            {"SECOND", 7, reals, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0},
        };
        read(instances, 2);
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("Unable to read file tread.data.\nCheck parameters of SECOND "
                               "instance 7\n",
                               0),
              0u)
        << result.err;
}

SimParams decayRun() {
    SimParams sim;
    sim.finalTime = 1.0;
    sim.interval = 0.25;
    return sim;
}

TEST(ModelPrograms, TheDecayRateIsAGlobalParameter) {
    struct Case {
        std::vector<std::string> arguments;
        std::string suffix;
    } cases[] = {{{}, ""}, {{"-batch", "3"}, ".3"}};
    for (const auto& c : cases) {
        TempFolder folder;
        folder.write("tdecay_.sim", decayRun().text());
        folder.write("tdecay_.gp" + c.suffix, "real parameters\nhalf x 1 0 0 u t\n");
        folder.write("tdecay_.gp2" + c.suffix, "real parameters\nrate x 4*half 0 0 u t\n"
                                               "half x 7 0 0 u t\n");
        folder.write("tdecay_.data" + c.suffix, "rate/2\n  half \n");
        auto run = kvntest::runModel(folder.path(), "tdecay_", c.arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        auto file = kvntest::readResults(folder.path(), "tdecay_.results" + c.suffix, 4);
        ASSERT_EQ(file.recordCount, 5);
        for (const auto& record : file.records) {
            EXPECT_EQ(record[3], 2.0);
            EXPECT_NEAR(record[1], std::exp(-2.0 * record[0]), 1e-5) << record[0];
        }
    }
}

TEST(ModelPrograms, DataFilesThatCannotBeRead) {
    struct Case {
        const char* program;
        const char* data; // null: no data file
        std::string err;  // the start of standard error
    } cases[] = {
        {"tdecay_", nullptr, "Unable to open file tdecay_.data\n"},
        {"tdecay_", "2\n",
         "Unable to read file tdecay_.data.\nCheck parameters of TDECAY instance 1\n"},
        {"tdecay_", "2\n\n",
         "\n\nThere is no string.\n\n\nUnable to interpret the value for expression ''.\n"
         "Unable to read file tdecay_.data.\nCheck parameters of TDECAY instance 1\n"},
        {"tdecay_", "sqrt(-4)\n1\n",
         "\n\nExpression evaluation error : unable to compute sqrt(-4.000000)\n"
         "\nUnable to interpret the value for expression 'sqrt(-4)'.\n"
         "Unable to read file tdecay_.data.\nCheck parameters of TDECAY instance 1\n"},
        {"tchain_", "1\nstep\n0\n0\n",
         "Unable to read file tchain_.data.\nCheck parameters of TLAG instance 3\n"},
        {"tchain2_", "1\nstep\n0\n0\n0\n",
         "Unable to read file tchain2_.data.\nCheck parameters of TLAG instance 4\n"},
        {"tchain_", "1\n",
         "Unable to read file tchain_.data.\nCheck parameters of TLAG instance 1\n"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        folder.write(std::string(c.program) + ".sim", decayRun().text());
        if (c.data) folder.write(std::string(c.program) + ".data", c.data);
        auto run = kvntest::runModel(folder.path(), c.program);
        EXPECT_EQ(run.exitCode, 1) << c.program << " " << (c.data ? c.data : "(none)");
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
        EXPECT_NE(
            run.err.find(std::string("Korvan model ") + c.program + " did an abnormal exit!\n"),
            std::string::npos);
    }
}

TEST(ModelPrograms, TheChainReadsItsInputLevelAndStartValues) {
    TempFolder folder;
    SimParams sim;
    sim.finalTime = 1.0;
    sim.interval = 0.5;
    sim.tolerance = 1e-9;
    folder.write("tchain_.sim", sim.text());
    folder.write("tchain_.data", "2\n  step\n1\n1\n1\n1\n");
    auto run = kvntest::runModel(folder.path(), "tchain_");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto file = kvntest::readResults(folder.path(), "tchain_.results", kvntest::kChainVars);
    ASSERT_EQ(file.recordCount, 3);
    // From 1 towards the input level 2: each lag is 1 + exactChain(k, t).
    for (const auto& record : file.records)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(record[1 + k], 1.0 + kvntest::exactChain(k, record[0]), 1e-7);
}

TEST(ModelPrograms, TheEarlierRevisionSkipsEmptyTextLines) {
    // An empty line is an empty text now, so that step is the first lag's start value; the
    // earlier revision skips it.
    SimParams sim;
    sim.finalTime = 0.5;
    for (const char* program : {"tchain_", "tchain2_"}) {
        TempFolder folder;
        folder.write(std::string(program) + ".sim", sim.text());
        folder.write(std::string(program) + ".data", "1\n\nstep\n0\n0\n0\n0\n");
        auto run = kvntest::runModel(folder.path(), program);
        if (std::string(program) == "tchain2_") {
            EXPECT_EQ(run.exitCode, 0) << run.err;
        } else {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.err.find("Unable to interpret the value for expression 'step'.\n"
                                   "Unable to read file tchain_.data.\nCheck parameters of "
                                   "TLAG instance 1\n"),
                      std::string::npos)
                << run.err;
        }
    }
}

// A one-state model in process: x' = limited x, the limiter's state held in a store.
class EvaluationProtocol : public kvntest::RuntimeTest {
  protected:
    double vars[3] = {};
    double y[1] = {0.0}, dy[1] = {}, scratch[1] = {};
    const int stateSlots[1] = {0};
    int algebraic[1] = {0};
    const int perturbList[1] = {0};
    KvnRunVariables run{};
    KvnGeneratedModel model{1,         1,           3,       0,          vars,    y,
                            dy,        nullptr,     scratch, stateSlots, nullptr, nullptr,
                            algebraic, perturbList, &run,    0};
    int limiterState = 0;

    // The limiter as a row: x limited to [-1, 0.5] into slot 1.
    void limiterRow() {
        const double lower = -1.0, upper = 0.5;
        vars[1] = dlimit(&vars[0], &lower, &upper, &limiterState);
    }

    void SetUp() override {
        setruntype(KVN_RUN_DYNAMIC);
        setrunparams(0, 1e-6, 0, 0, 0, 0, 8, 0, 0.1, 0.0, 1.0, 1.0);
        kvnBindGeneratedModel(&model, nullptr);
    }
};

TEST_F(EvaluationProtocol, AColumnHoldsTheChoicesOfRoutinesThatReadThePhase) {
    // An initialising evaluation at x = 0 chooses the middle branch and leaves phase 0.
    int flag = KVN_EVAL_INITIALISING;
    {
        kvn::ModelEvaluation ev(model, dy, y, 0.0, &flag);
        ev.before();
        limiterRow();
        ev.after("TLIMIT", 1);
        ev.finish();
    }
    ASSERT_EQ(limiterState, 0);
    ASSERT_EQ(GetDisconPhase(), KVN_EVAL_INITIALISING);
    // A column whose state crosses the upper limit keeps that branch.
    const double shifted[1] = {0.75};
    {
        kvn::ColumnEvaluation ev(model, 0.0, shifted, 0, true);
        EXPECT_EQ(GetDisconPhase(), KVN_EVAL_NORMAL);
        EXPECT_EQ(GetDisconFlag(), KVN_EVAL_NORMAL);
        limiterRow();
        EXPECT_EQ(vars[1], 0.75);
        EXPECT_EQ(*ev.holdFlag(), KVN_EVAL_NORMAL);
        ev.finish();
    }
    EXPECT_EQ(limiterState, 0);
    EXPECT_EQ(GetDisconPhase(), KVN_EVAL_INITIALISING);
    EXPECT_EQ(GetDisconFlag(), KVN_EVAL_INITIALISING);
    EXPECT_EQ(vars[0], 0.0);
}

int hookCalls = 0;
double slotSeenByHook = 0.0;
bool hookPerturbs = true;
double* hookSlot = nullptr;

void countingHook(int* flag) {
    ++hookCalls;
    slotSeenByHook = *hookSlot;
    if (hookPerturbs) *flag = KVN_EVAL_NORMAL;
}

TEST_F(EvaluationProtocol, TheExplicitPerturbationHookRunsRightAfterTheStateCopies) {
    hookSlot = &vars[0];
    kvnSetExplicitPerturbationHook(countingHook);
    struct Case {
        bool perturbs;
        int calls; // after the copies, one statement and one row
        int flag;  // the evaluation flag on return
    } cases[] = {{true, 1, KVN_EVAL_NORMAL}, {false, 3, KVN_EVAL_PERTURBATION}};
    for (const Case& c : cases) {
        hookCalls = 0;
        hookPerturbs = c.perturbs;
        y[0] = 0.25;
        int flag = KVN_EVAL_PERTURBATION;
        kvn::ModelEvaluation ev(model, dy, y, 0.0, &flag);
        EXPECT_EQ(hookCalls, 1);
        EXPECT_EQ(slotSeenByHook, 0.25);
        vars[2] = vars[0];
        ev.afterStatement();
        ev.before();
        EXPECT_EQ(*ev.workingFlag(), KVN_EVAL_PERTURBATION);
        limiterRow();
        ev.after("TLIMIT", 1);
        EXPECT_EQ(hookCalls, c.calls);
        ev.finish();
        EXPECT_EQ(flag, c.flag);
    }
    kvnSetExplicitPerturbationHook(nullptr);
}

TEST_F(EvaluationProtocol, TheCopyOrderPlacesStatesAndDiscreteVariables) {
    double discrete[2] = {7.0, 8.0};
    const int discreteSlots[2] = {2, 1};
    model.ndiscrete = 2;
    model.discrete = discrete;
    model.discreteSlots = discreteSlots;
    const int order[] = {-2, 0, -1};
    y[0] = 3.0;
    int flag = KVN_EVAL_INITIALISING;
    kvn::ModelEvaluation ev(model, dy, y, 0.0, &flag, order);
    EXPECT_EQ(vars[0], 3.0);
    EXPECT_EQ(vars[1], 8.0);
    EXPECT_EQ(vars[2], 7.0);
    // What the rows leave in the slots goes back at the end of an initialising evaluation.
    vars[0] = 4.0;
    vars[1] = 9.0;
    ev.finish();
    EXPECT_EQ(y[0], 4.0);
    EXPECT_EQ(discrete[1], 9.0);
    EXPECT_EQ(discrete[0], 7.0);
}

} // namespace
