// The LSODA driver on known solutions and published test problems, its discontinuity
// location, its input checks and its limits.
#include "explicitproblem.h"
#include "kvntest.h"
#include "messagecapture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using kvntest::ExplicitProblem;
using kvntest::ExplicitRun;

namespace {

class Lsoda : public kvntest::RuntimeTest {
  protected:
    // Tests that need another time range call parameters again before they build their
    // ExplicitRun. Tests that run in a child process set the run parameters inside the child.
    void SetUp() override { parameters(0.0, 10.0); }
    // Only the start and final time vary between tests. It is also called after runatend(0) by
    // tests that go through several cases in one process, so that each case begins with the run
    // set up again.
    static void parameters(double start, double final) {
        setruntype(KVN_RUN_DYNAMIC);
        setrunparams(0, 1e-6, 0, 0, 0, 0, 8, 2, 0.1, start, final, 1e30);
    }
};

// From y = 1 at t = 0 the solution is exp(-t), which the tests compare with. Each call returns a
// new problem, so a test can add its own submodel.
ExplicitProblem decay() {
    ExplicitProblem p;
    p.derivatives = [](double, const double* y, double* dy) { dy[0] = -y[0]; };
    return p;
}

// Takes the largest absolute error over all records and components. The length of the vector that
// exact returns decides how many components are compared, so a record must hold at least that
// many. With no records the result is 0, which is why callers first assert that the integration
// succeeded.
double worstOutputError(const ExplicitRun& run,
                        const std::function<std::vector<double>(double)>& exact) {
    double worst = 0.0;
    for (const auto& record : run.outputs) {
        std::vector<double> e = exact(record.t);
        for (size_t i = 0; i < e.size(); ++i)
            worst = std::max(worst, std::fabs(record.y[i] - e[i]));
    }
    return worst;
}

TEST_F(Lsoda, DecayStaysNonStiffWithErrorNearTheTolerance) {
    ExplicitProblem p;
    p.derivatives = [](double, const double* y, double* dy) { dy[0] = -y[0]; };
    ExplicitRun run(p, {1.0}, 10.0, 0.1, 1e-6);
    ASSERT_TRUE(run.integrate());
    double error =
        worstOutputError(run, [](double t) { return std::vector<double>{std::exp(-t)}; });
    EXPECT_EQ(run.bdfSteps(), 0);
    EXPECT_LT(error, 1e-5);
    // Compared exactly on purpose: adding 0.1 a hundred times in doubles ends slightly below 10,
    // so the last record has to carry the final time itself and not an accumulated sum.
    EXPECT_EQ(run.outputs.back().t, 10.0);
}

TEST_F(Lsoda, HarmonicOscillatorStaysNonStiffWithErrorNearTheTolerance) {
    parameters(0.0, 20.0);
    ExplicitProblem p;
    p.derivatives = [](double, const double* y, double* dy) {
        dy[0] = y[1];
        dy[1] = -y[0];
    };
    ExplicitRun run(p, {1.0, 0.0}, 20.0, 0.1, 1e-6);
    ASSERT_TRUE(run.integrate());
    double error = worstOutputError(run, [](double t) {
        return std::vector<double>{std::cos(t), -std::sin(t)};
    });
    EXPECT_EQ(run.bdfSteps(), 0);
    // Global error over three periods: a few tens of times the error allowed per step.
    EXPECT_LT(error, 5e-5);
}

TEST_F(Lsoda, StiffLinearPairTakesBdfStepsWithErrorNearTheTolerance) {
    ExplicitProblem p;
    // The matrix has trace -1001 and determinant 1000, so its eigenvalues are -1 and -1000. The
    // fast part dies out within hundredths of a time unit, but it would go on limiting the step of
    // an Adams formula to the order of 1/1000.
    p.derivatives = [](double, const double* y, double* dy) {
        dy[0] = 998.0 * y[0] + 1998.0 * y[1];
        dy[1] = -999.0 * y[0] - 1999.0 * y[1];
    };
    ExplicitRun run(p, {1.0, 0.0}, 10.0, 0.1, 1e-6);
    ASSERT_TRUE(run.integrate());
    double error = worstOutputError(run, [](double t) {
        return std::vector<double>{2.0 * std::exp(-t) - std::exp(-1000.0 * t),
                                   -std::exp(-t) + std::exp(-1000.0 * t)};
    });
    // The Adams steps taken through the fast initial part must be outnumbered by the BDF steps
    // over the long smooth remainder.
    EXPECT_GT(run.bdfSteps(), run.adamsSteps());
    EXPECT_LT(error, 1e-5);
}

TEST_F(Lsoda, StiffPairsWithSparseIterationMatrixByColumns) {
    // 30 copies of the stiff pair, copy k scaled by 1 + k/10.
    const int pairs = 30;
    auto pair = [](double s, const double* y, double* dy) {
        dy[0] = s * (998.0 * y[0] + 1998.0 * y[1]);
        dy[1] = s * (-999.0 * y[0] - 1999.0 * y[1]);
    };
    ExplicitProblem p;
    p.derivatives = [=](double, const double* y, double* dy) {
        for (int k = 0; k < pairs; ++k) pair(1.0 + 0.1 * k, y + 2 * k, dy + 2 * k);
    };
    // Column c belongs to pair c / 2, whose states start at c / 2 * 2: for c = 5 that is pair 2,
    // scale 1.2, states 4 and 5. Only these two derivatives depend on state c, so only they are
    // written; the scale must match the one in derivatives.
    p.column = [=](double, const double* y, double* dy, int c) {
        pair(1.0 + 0.1 * (c / 2), y + c / 2 * 2, dy + c / 2 * 2);
    };
    std::vector<double> y0(2 * pairs, 0.0);
    for (int k = 0; k < pairs; ++k) y0[2 * k] = 1.0;
    ExplicitRun run(p, y0, 10.0, 0.5, 1e-6, 1);
    ASSERT_TRUE(run.integrate());
    double worst = 0.0;
    for (const auto& record : run.outputs) {
        for (int k = 0; k < pairs; ++k) {
            // Scaling the right-hand side by s is the same as scaling time by s, so each pair
            // follows the solution of the single pair at s * t.
            double s = 1.0 + 0.1 * k;
            double slow = std::exp(-s * record.t), fast = std::exp(-1000.0 * s * record.t);
            worst = std::max(worst, std::fabs(record.y[2 * k] - (2.0 * slow - fast)));
            worst = std::max(worst, std::fabs(record.y[2 * k + 1] - (fast - slow)));
        }
    }
    EXPECT_GT(run.bdfSteps(), run.adamsSteps());
    // Without this the test could pass on full derivative evaluations alone and leave the column
    // function untried.
    EXPECT_GT(run.columnEvaluations, 0);
    EXPECT_LT(worst, 1e-5);
}

TEST_F(Lsoda, SampleTimeInsideAStepIsTaken) {
    // A zero-order hold of y sampled every 0.25: the sample inside a step takes the value
    // interpolated at its own time.
    static double held, next;
    // The variables are static so that the submodel can use them without a capture. They are
    // assigned here and not in the declaration, because a static initialiser would run only once
    // if the test were repeated in one process.
    held = -1.0;
    next = 0.25;
    ExplicitProblem p = decay();
    p.submodel = [](double t, double* y, double*, int) {
        if (!isfirstcall() && CheckSampleTime(&next)) {
            held = y[0];
            next = t + 0.25;
        }
    };
    ExplicitRun run(p, {1.0}, 0.3, 0.3, 1e-8);
    ASSERT_EQ(run.call(), 2);
    EXPECT_NEAR(held, std::exp(-0.25), 1e-6);
    // The submodel sets next to its own t plus 0.25, so 0.5 shows that it was evaluated at 0.25
    // and not at the end of the step. The run stops at 0.3, before a second sample is due.
    EXPECT_NEAR(next, 0.5, 1e-12);
}

TEST_F(Lsoda, VanDerPolSwitchesBothWaysAndKeepsItsPeriod) {
    parameters(0.0, 3000.0);
    ExplicitProblem p;
    p.derivatives = [](double, const double* y, double* dy) {
        dy[0] = y[1];
        dy[1] = 1000.0 * (1.0 - y[0] * y[0]) * y[1] - y[0];
    };
    ExplicitRun run(p, {2.0, 0.0}, 3000.0, 0.1, 1e-6);
    ASSERT_TRUE(run.integrate());
    std::vector<double> downward;
    for (size_t k = 1; k < run.outputs.size(); ++k) {
        // A downward zero of y lies between a positive record and one that is zero or negative, so
        // a record of exactly zero is counted once and the divisor below is positive. The time is
        // interpolated linearly: 1.5 at t = 10.0 and -0.5 at 10.1 give 10.0 + 0.1 * 1.5 / 2.0 =
        // 10.075.
        const auto& a = run.outputs[k - 1];
        const auto& b = run.outputs[k];
        if (a.y[0] > 0.0 && b.y[0] <= 0.0)
            downward.push_back(a.t + (b.t - a.t) * a.y[0] / (a.y[0] - b.y[0]));
    }
    // Two crossings are needed to measure one period. No more than two fit, since 3000 is less
    // than two periods of about 1614.
    ASSERT_EQ(downward.size(), 2u);
    double period = downward[1] - downward[0];
    EXPECT_NEAR(period, 1614.4, 0.005 * 1614.4);
    // One switch takes the run to BDF for a slow stretch and another brings it back to Adams, so
    // two is the least that shows both directions.
    EXPECT_GE(kvn::lsoda::stepState().switches, 2);
    EXPECT_GT(run.adamsSteps(), 0);
    EXPECT_GT(run.bdfSteps(), 0);
}

// y' = -y from 1 with a submodel whose branch, y above one half, is held between
// initialising evaluations: its switch is a state event at ln 2.
struct HalfLevel {
    // The submodel reaches this through the object's address, so a HalfLevel must outlive the run
    // made from its problem.
    bool above = true;
    ExplicitProblem problem() {
        ExplicitProblem p;
        p.derivatives = [](double, const double* y, double* dy) { dy[0] = -y[0]; };
        p.submodel = [this](double, double* y, double*, int flag) {
            bool now = y[0] > 0.5;
            // The branch is stored before it is compared, so an initialising evaluation does not
            // raise a discontinuity. After the event, the next such evaluation adopts the new
            // branch; without that, the same switch would be raised again in each later
            // evaluation.
            if (flag == KVN_EVAL_INITIALISING) above = now;
            int changed = now != above;
            RaiseDiscon(&changed);
        };
        return p;
    }
};

// Calls lsoda towards the communication times until a call stops at a discontinuity.
void callUntilStop(ExplicitRun& run) {
    for (;;) {
        // A fatal assertion leaves only this function, not the test that called it. The loop has
        // no other limit: it ends at a discontinuity or when a call returns something other than
        // 2.
        ASSERT_EQ(run.call(), 2);
        if (run.event == 4) return;
        // The call reached a communication time without an event, so the caller's part of the work
        // is done here: output the state, then move tout on by one interval.
        int flag = KVN_EVAL_NORMAL;
        outputresults(run.t, run.y.data(), run.scratch.data(), &flag);
        run.tout += run.tinc;
    }
}

// Looks for a checking evaluation at exactly time t that did, or did not, raise a discontinuity; a
// flag that leaves the evaluation above KVN_EVAL_CHECK means raised. The times are compared for
// equality because the tests tell neighbouring doubles apart. The trace must have been switched on
// before the calls.
bool hasCheckAt(const ExplicitRun& run, double t, bool raised) {
    for (const auto& e : run.trace)
        if (e.flagIn == KVN_EVAL_CHECK && e.t == t && (e.flagOut > KVN_EVAL_CHECK) == raised)
            return true;
    return false;
}

TEST_F(Lsoda, StateEventIsLocatedBetweenAdjacentDoubles) {
    HalfLevel level;
    ExplicitRun run(level.problem(), {1.0}, 2.0, 0.1, 1e-8);
    run.tracing = true;
    callUntilStop(run);
    // The largest double before the stop. A quiet check here and a raised one at run.t leave no
    // representable time between them, so the event cannot be located more closely.
    const double below = std::nextafter(run.t, 0.0);
    EXPECT_NEAR(run.t, std::log(2.0), 1e-7);
    EXPECT_EQ(run.tstop, run.t);
    EXPECT_TRUE(hasCheckAt(run, below, false));
    EXPECT_TRUE(hasCheckAt(run, run.t, true));
    EXPECT_NEAR(run.y[0], 0.5, 1e-7);
    // Every communication time before the event was output from the step's history.
    for (const auto& record : run.outputs) {
        EXPECT_LT(record.t, run.t);
        EXPECT_NEAR(record.y[0], std::exp(-record.t), 1e-7);
    }
    // ln 2 is about 0.693, so the multiples of 0.1 that come before the event are 0.1 to 0.6.
    EXPECT_EQ(run.outputs.size(), 6u);
}

TEST_F(Lsoda, WholeRunThroughAStateEventRestartsOnce) {
    HalfLevel level;
    ExplicitRun run(level.problem(), {1.0}, 2.0, 0.1, 1e-8);
    ASSERT_TRUE(run.integrate());
    EXPECT_EQ(run.restarts, 1);
    // The held branch changes only in an initialising evaluation, so a false value shows that the
    // restart made one with y already below one half.
    EXPECT_FALSE(level.above);
    EXPECT_NEAR(run.outputs.back().y[0], std::exp(-2.0), 1e-7);
}

TEST_F(Lsoda, OutputAtDiscontinuitiesGivesTheRecordJustBefore) {
    HalfLevel level;
    ExplicitRun run(level.problem(), {1.0}, 2.0, 0.1, 1e-8);
    run.outdiscon = 1;
    callUntilStop(run);
    const auto& before = run.outputs.back();
    // The extra record lies one double before the stop, the last time at which the old branch
    // still holds.
    EXPECT_EQ(before.t, std::nextafter(run.t, 0.0));
    EXPECT_EQ(before.flag, KVN_EVAL_NORMAL);
    EXPECT_NEAR(before.y[0], 0.5, 1e-7);
    // The record must be strictly on the old side of the level, which the tolerance in the line
    // above would not show.
    EXPECT_GT(before.y[0], 0.5);
}

// u steps from 0 to 1 at t = 0.3: a time event while it has not passed.
struct StepInput {
    bool passed = false;
    // RegisterTimeDiscon is given the address of this member, and the lambdas hold the address of
    // the object, so a StepInput must outlive its run.
    double at = 0.3;
    ExplicitProblem problem() {
        ExplicitProblem p;
        p.derivatives = [this](double, const double*, double* dy) { dy[0] = passed ? 1.0 : 0.0; };
        p.submodel = [this](double t, double*, double*, int flag) {
            // The input changes only in an initialising evaluation, so the derivative has no jump
            // within a step. The restart just after 0.3 satisfies t >= at, and from then on the
            // event is no longer registered.
            if (flag == KVN_EVAL_INITIALISING) passed = t >= at;
            if (!passed) RegisterTimeDiscon(&at);
        };
        return p;
    }
};

TEST_F(Lsoda, TimeEventStopsJustAfterItsTimeWithoutBisection) {
    StepInput input;
    ExplicitRun run(input.problem(), {0.0}, 1.0, 0.25, 1e-6);
    run.tracing = true;
    callUntilStop(run);
    // The stop is the first double after 0.3, so the restart begins where the event has already
    // passed.
    EXPECT_EQ(run.t, std::nextafter(0.3, 1.0));
    double stepStart = GetStepStart();
    // Bisection would leave a series of checks between the start of the step and the event time.
    // Since the time is known beforehand, a single check just before it is enough.
    int checksInside = 0;
    for (const auto& e : run.trace)
        if (e.flagIn == KVN_EVAL_CHECK && e.t > stepStart && e.t < 0.3) ++checksInside;
    EXPECT_EQ(checksInside, 1); // only the one just below the event time
    EXPECT_TRUE(hasCheckAt(run, std::nextafter(0.3, 0.0), false));
    run.restart();
    ASSERT_TRUE(run.integrate());
    EXPECT_EQ(run.restarts, 1);
    // The derivative is 0 up to 0.3 and 1 from there to the final time 1, which gives 0.7.
    EXPECT_NEAR(run.outputs.back().y[0], 0.7, 1e-9);
}

TEST_F(Lsoda, StateEventBeforeATimeEventInTheSameStepIsBisected) {
    // The level 0.05 of y' = 1 is crossed at 0.05, inside the step that holds the time
    // event at 0.3.
    StepInput input;
    bool above = false;
    ExplicitProblem p = input.problem();
    p.derivatives = [](double, const double*, double* dy) { dy[0] = 1.0; };
    // The original submodel is copied before it is replaced, because the new one calls it. That
    // way both the time event and the level are active in the same evaluation.
    auto timeEvent = p.submodel;
    p.submodel = [&](double t, double* y, double* dy, int flag) {
        timeEvent(t, y, dy, flag);
        bool now = y[0] > 0.05;
        if (flag == KVN_EVAL_INITIALISING) above = now;
        int changed = now != above;
        RaiseDiscon(&changed);
    };
    ExplicitRun run(p, {0.0}, 1.0, 1.0, 1e-6);
    run.hmax = 0.5;
    callUntilStop(run);
    // With y' = 1 from 0, y equals t, so the level 0.05 is reached at t = 0.05. A stop at 0.3
    // would mean that the known time event had hidden the earlier state event.
    EXPECT_NEAR(run.t, 0.05, 1e-12);
}

TEST_F(Lsoda, DiscontinuityAfterTheFinalTimeIsLeftAlone) {
    parameters(0.0, 1.0);
    bool above = false;
    ExplicitProblem p;
    p.derivatives = [](double, const double*, double* dy) { dy[0] = 1.0; };
    p.submodel = [&](double, double* y, double*, int flag) {
        // As y equals t here, the level is crossed 1e-9 after the final time: inside the last
        // step, but beyond the part of it that the run uses.
        bool now = y[0] > 1.0 + 1e-9;
        if (flag == KVN_EVAL_INITIALISING) above = now;
        int changed = now != above;
        RaiseDiscon(&changed);
    };
    ExplicitRun run(p, {0.0}, 1.0, 1.0, 1e-6);
    ASSERT_EQ(run.call(), 2);
    // Makes sure that the step really went past the crossing; otherwise the absence of an event
    // would prove nothing.
    EXPECT_GT(kvn::lsoda::stepState().tn, 1.0 + 1e-9);
    EXPECT_EQ(run.event, 1);
    EXPECT_EQ(run.t, 1.0);
    EXPECT_NEAR(run.y[0], 1.0, 1e-12);
}

struct InputCase {
    const char* name;
    // Turns a valid run of two equations into one that lsoda must refuse. It may itself make a
    // call first, as the case for istate 3 does.
    std::function<void(ExplicitRun&)> spoil;
    // The whole expected error text, so a second message would fail the case too. Tolerance
    // indices in it count from 0: atol(1) belongs to the second state.
    const char* message;
};

TEST_F(Lsoda, IllegalInputsAreReportedAndRefused) {
    const double nan = std::nan("");
    const std::vector<InputCase> cases = {
        {"istate 0", [](ExplicitRun& r) { r.istate = 0; }, "\n\nIllegal value of istate 0\n\n"},
        {"istate 4", [](ExplicitRun& r) { r.istate = 4; }, "\n\nIllegal value of istate 4\n\n"},
        {"no equations", [](ExplicitRun& r) { r.n = 0; },
         "\n\nIllegal number of equations 0\n\n\n"},
        {"matrix of another size",
         [](ExplicitRun& r) {
             // The run's own matrix is released before the pointer is overwritten, since nothing
             // else here would still refer to it.
             FreeSparseMatrix(r.matrix);
             r.matrix = GetSparseMatrixPtr(3, 3, 0);
         },
         "\n\nIllegal iteration matrix for 2 equations\n\n"},
        {"no matrix",
         [](ExplicitRun& r) {
             FreeSparseMatrix(r.matrix);
             r.matrix = nullptr;
         },
         "\n\nIllegal iteration matrix for 2 equations\n\n"},
        {"itol 0", [](ExplicitRun& r) { r.itol = 0; }, "\n\nIllegal itol=0\n\n"},
        {"itol 5", [](ExplicitRun& r) { r.itol = 5; }, "\n\nIllegal itol=5\n\n"},
        {"negative rtol", [](ExplicitRun& r) { r.rtol[0] = -1.0; }, "\n\nIllegal rtol(0)=-1\n\n"},
        {"negative atol of state 2", [](ExplicitRun& r) { r.atol[1] = -1e-6; },
         "\n\nIllegal atol(1)=-1e-06\n\n"},
        {"rtol not a number", [nan](ExplicitRun& r) { r.rtol[0] = nan; },
         "\n\nIllegal rtol(0)=nan\n\n"},
        {"per-state rtol with itol 4", [](ExplicitRun& r) { r.itol = 4, r.rtol[1] = -2.0; },
         "\n\nIllegal rtol(1)=-2\n\n"},
        {"tout before t", [](ExplicitRun& r) { r.tout = -1.0; }, "\n\nIllegal tout=-1 for t=0\n\n"},
        {"t not a number", [nan](ExplicitRun& r) { r.t = nan; },
         "\n\nIllegal tout=0.1 for t=nan\n\n"},
        {"zero hmax", [](ExplicitRun& r) { r.hmax = 0.0; }, "\n\nIllegal hmax=0\n\n"},
        {"istate 3 checks too",
         [](ExplicitRun& r) {
             // A successful start comes first, so that istate 3 is a genuine continuation and the
             // bad itol is the only thing wrong.
             r.call();
             r.istate = 3, r.itol = 7;
         },
         "\n\nIllegal itol=7\n\n"},
        {"continuing before any start", [](ExplicitRun& r) { r.istate = 2; },
         "\n\nIllegal value of istate 2\n\n"},
        {"too much accuracy",
         [](ExplicitRun& r) {
             // Near y = 1 doubles are about 2e-16 apart, so an error of 1e-20 cannot be met in
             // this arithmetic.
             r.rtol.assign(2, 1e-20);
             r.atol.assign(2, 1e-20);
         },
         "\n\nAt start of problem too much accuracy is requested.\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExplicitProblem p;
        p.derivatives = [](double, const double* y, double* dy) {
            dy[0] = -y[0];
            dy[1] = -y[1];
        };
        ExplicitRun run(p, {1.0, 1.0}, 1.0, 0.1, 1e-6);
        // The run is spoiled before the capture begins, so text from a call made inside spoil does
        // not mix with the message under test.
        c.spoil(run);
        kvntest::MessageCapture capture;
        EXPECT_EQ(run.call(), -3);
        EXPECT_EQ(capture.err(), c.message);
        // Five illegal inputs in a row would add the message about an infinite loop. There are
        // more cases than that, so the run is ended and set up again after each one.
        runatend(0);
        parameters(0.0, 10.0);
    }
}

TEST_F(Lsoda, FifthRepeatedStartAtTheSameTimeAborts) {
    ExplicitRun run(decay(), {1.0}, 1.0, 0.1, 1e-6);
    // The output time equals the start, so there is nothing to integrate: the call returns with
    // istate still 1 and the next one is again a start at the same time.
    run.tout = run.t;
    kvntest::MessageCapture capture;
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(run.call(), 1);
        EXPECT_EQ(run.evaluations, 0);
    }
    EXPECT_EQ(capture.err(), "");
    EXPECT_EQ(run.call(), -3);
    EXPECT_EQ(capture.err(), "\n\nRepeated calls with istate=1 and t=0\n\n"
                             "\n\nApparent infinite loop. Aborting run.\n\n");
}

TEST_F(Lsoda, FifthIllegalInputInARowGivesTheLoopMessageInstead) {
    ExplicitRun run(decay(), {1.0}, 1.0, 0.1, 1e-6);
    kvntest::MessageCapture capture;
    for (int k = 1; k <= 6; ++k) {
        // Set on each pass because a refused call changes istate to -3, which would alter the
        // value named in the next message.
        run.istate = 9;
        std::string expected = "\n\nIllegal value of istate 9\n\n";
        // Calls 1 to 4 give the plain message and -3. From the fifth on, the loop message is added
        // and istate stays at 9; the sixth call shows that this state persists.
        if (k < 5) {
            EXPECT_EQ(run.call(), -3);
        } else {
            EXPECT_EQ(run.call(), 9) << "istate is left as it was";
            expected += "\n\nRepeated occurrences of illegal input\n\n"
                        "\n\nApparent infinite loop. Aborting run.\n\n";
        }
        // The captured text is taken on each pass, so that only the output of the current call is
        // compared.
        EXPECT_EQ(capture.takeErr(), expected) << k;
    }
}

TEST_F(Lsoda, ContinuationAtAnOutputTimeBehindTheHistoryInterpolates) {
    ExplicitRun run(decay(), {1.0}, 10.0, 1.0, 1e-8);
    run.tout = 1.0;
    ASSERT_EQ(run.call(), 2);
    const double reached = kvn::lsoda::stepState().tn;
    ASSERT_GT(reached, 1.0);
    // Halfway between the last output and the end of the step already taken, so the history covers
    // this time and no new step is needed.
    run.tout = 0.5 * (1.0 + reached);
    const long evaluations = run.evaluations;
    EXPECT_EQ(run.call(), 2);
    EXPECT_EQ(run.t, run.tout);
    EXPECT_NEAR(run.y[0], std::exp(-run.tout), 1e-7);
    EXPECT_EQ(run.evaluations, evaluations) << "no step";

    // An interpolation that cannot be made is illegal input.
    run.tout = 0.5 * (run.tout + reached);
    // The new tout still lies behind the history, so the call has to interpolate. With an order of
    // -1 even the plain value, derivative k = 0, is out of range, which makes intdy refuse.
    kvn::lsoda::stepState().nq = -1;
    kvntest::MessageCapture capture;
    EXPECT_EQ(run.call(), -3);
    EXPECT_EQ(capture.err(), kvn::format("\n\nIllegal value of k (0) in function intdy\n\n"
                                         "\n\nTrouble with intdy, for tout=%g\n\n",
                                         run.tout));
}

TEST_F(Lsoda, SuccessfulCallClearsTheIllegalInputCount) {
    ExplicitRun run(decay(), {1.0}, 1.0, 0.1, 1e-6);
    kvntest::MessageCapture capture;
    // Four illegal inputs are one short of the limit. If the successful call did not clear the
    // count, the illegal input after it would be the fifth and bring the loop message.
    for (int k = 1; k <= 4; ++k) {
        run.istate = 0;
        run.call();
    }
    run.istate = 1;
    EXPECT_EQ(run.call(), 2);
    run.istate = 0;
    // Discards the text of the first four refusals, so that the last comparison sees only the
    // final one.
    capture.takeErr();
    run.call();
    EXPECT_EQ(capture.err(), "\n\nIllegal value of istate 0\n\n");
}

TEST_F(Lsoda, StatisticsCountEveryAcceptedStepOnceWithinHmax) {
    ExplicitRun run(decay(), {1.0}, 10.0, 0.5, 1e-6);
    run.hmax = 0.05;
    ASSERT_TRUE(run.integrate());
    EXPECT_EQ(run.adamsSteps() + run.bdfSteps(), run.steps);
    // Covering 10 time units in steps of at most 0.05 takes at least 200 steps.
    EXPECT_GE(run.steps, 200);
    // Equality holds because the step grows until hmax cuts it off, and it is then exactly hmax.
    EXPECT_EQ(run.largest, 0.05);
    EXPECT_GT(run.smallest, 0.0);
    EXPECT_LT(run.smallest, 1e-3);
}

TEST_F(Lsoda, TolerancesAreCappedForTheFirstFiveStepsAfterAStart) {
    ExplicitRun run(decay(), {1.0}, 1.0, 1.0, 1e-6);
    // Keeps nine steps well inside the interval of length 1, so the final time does not interfere.
    run.hmax = 1e-3;
    // Nine steps reach both sides of the change. The weights grow as the tolerances shrink: above
    // 1e9 while the cap applies, below 1e6 once the run's own tolerances are in force.
    while (run.steps < 9) {
        // Each call's output time lies just after the history: one step per call from the
        // second on.
        run.tout = kvn::lsoda::stepState().tn + 1e-9;
        ASSERT_EQ(run.call(), 2);
        // The weights of a call's last step were formed before it: capped while fewer than
        // six steps had been taken.
        if (run.steps <= 6)
            EXPECT_GT(run.ewt[0], 1e9) << run.steps;
        else
            EXPECT_LT(run.ewt[0], 1e6) << run.steps;
    }
}

TEST_F(Lsoda, NotANumberInTheCorrectorRedoesTheStepTenTimesSmaller) {
    bool poison = false;
    ExplicitProblem p;
    p.derivatives = [&](double, const double* y, double* dy) {
        // The flag is cleared as it is used, so exactly one evaluation returns NaN and the
        // repeated step sees the true derivative.
        dy[0] = poison ? std::nan("") : -y[0];
        poison = false;
    };
    ExplicitRun run(p, {1.0}, 10.0, 0.5, 1e-6);
    ASSERT_EQ(run.call(), 2);
    // An output time just past the history makes the next call take a single step, the one that is
    // to be poisoned.
    run.tout = kvn::lsoda::stepState().tn + 1e-9;
    const double attempted = kvn::lsoda::stepState().h;
    const int before = run.steps;
    poison = true;
    ASSERT_EQ(run.call(), 2);
    // The failed attempt and its repetition together count as one step.
    EXPECT_EQ(run.steps, before + 1);
    EXPECT_NEAR(kvn::lsoda::stepState().hu, 0.1 * attempted, 1e-12 * attempted);
    EXPECT_TRUE(std::isfinite(run.y[0]));
}

TEST_F(Lsoda, PanicRequestsInTwentyNearbyStepsEndTheIntegration) {
    // Every other attempt asks for a panic reduction: each step is redone once.
    bool ask = false;
    ExplicitProblem p = decay();
    p.submodel = [&](double, double*, double*, int flag) {
        // Only checking evaluations count as attempts here; toggling in the others would upset the
        // alternation of panic and success.
        if (flag != KVN_EVAL_CHECK) return;
        ask = !ask;
        if (ask) requestpanic();
    };
    ExplicitRun run(p, {1.0}, 10.0, 10.0, 1e-6);
    kvntest::MessageCapture capture;
    EXPECT_EQ(run.call(), -8);
    // The first panic starts the count, the 21st reaches 20; the step that failed counts.
    EXPECT_EQ(run.steps, 21);
    // On this failure the caller gets back the time and state held in the history, not those of
    // the failed attempt.
    EXPECT_EQ(run.t, kvn::lsoda::stepState().tn);
    EXPECT_EQ(run.y[0], run.yh[0]);
    std::string expected =
        kvn::format("TSUB instance 1 request for panic step reduction at at t=%g.\n"
                    "The integrator indicates that there is a problem with panic step "
                    "reductions.\n\nWith Korvan submodels, this normally means that a value "
                    "(such as a pressure or temperature) has reached a physically impossible "
                    "value.\n\nTry the Cautious option and/or a severe reduction in the "
                    "maximum step size. Currently the step size used is %g.\n\n",
                    run.t, kvn::lsoda::stepState().h);
    EXPECT_EQ(capture.err(), expected);
}

TEST_F(Lsoda, PanicInEveryAttemptOfOneCallEndsAsCorrectorFailure) {
    ExplicitProblem p = decay();
    p.submodel = [](double, double*, double*, int flag) {
        // The repeated attempts fail as well, so no reduction of the step helps and the call gives
        // up on the first step.
        if (flag == KVN_EVAL_CHECK) requestpanic();
    };
    ExplicitRun run(p, {1.0}, 10.0, 10.0, 1e-6);
    kvntest::MessageCapture capture;
    EXPECT_EQ(run.call(), -5);
    EXPECT_NE(capture.err().find("the corrector repeated failed to converge or with h=hmin"),
              std::string::npos);
    // Before any accepted step the failed one counts as a step alone: no order, no size.
    EXPECT_EQ(run.steps, 1);
    EXPECT_EQ(run.adamsSteps() + run.bdfSteps(), 0);
    // With no accepted step the smallest and largest sizes keep the extreme values they started
    // with.
    EXPECT_EQ(run.smallest, 1e30);
    EXPECT_EQ(run.largest, -1e30);
}

TEST_F(Lsoda, AFailedStepIsCountedAtTheOrderAndSizeOfTheLastAcceptedOne) {
    bool panicking = false;
    ExplicitProblem p = decay();
    p.submodel = [&](double, double*, double*, int flag) {
        if (panicking && flag == KVN_EVAL_CHECK) requestpanic();
    };
    ExplicitRun run(p, {1.0}, 10.0, 1.0, 1e-6);
    run.tout = 1.0;
    ASSERT_EQ(run.call(), 2);
    const auto& s = kvn::lsoda::stepState();
    // s refers to the live step state, which the failing call may change, so the count and the
    // order are copied now.
    const int accepted = run.steps, order = s.nqu;
    ASSERT_EQ(s.mused, 1);
    ASSERT_EQ(run.adamsSteps(), accepted);
    // The counts are indexed from zero: steps of order 1 are in element 0.
    const int atOrder = run.adams[order - 1];
    panicking = true;
    run.tout = 2.0;
    kvntest::MessageCapture capture;
    EXPECT_EQ(run.call(), -5);
    EXPECT_EQ(run.steps, accepted + 1);
    EXPECT_EQ(run.adamsSteps(), accepted + 1);
    EXPECT_EQ(run.adams[order - 1], atOrder + 1);
}

TEST_F(Lsoda, TwentyRestartsAfterSingleStepsEndTheRun) {
    // The restart limit ends the process with exit code 1, so the run has to take place in a child
    // whose output and exit code can be examined.
    auto result = kvntest::runInChild([] {
        setruntype(KVN_RUN_DYNAMIC);
        setrunparams(0, 1e-6, 0, 0, 0, 0, 8, 2, 0.1, 0.0, 10.0, 1e30);
        double probe = 1.0;
        ExplicitProblem p = decay();
        p.submodel = [&](double, double*, double*, int flag) {
            // A discontinuity is raised in each evaluation, so no step can pass without a restart.
            int always = 1;
            RaiseDiscon(&always);
            if (flag != KVN_EVAL_INITIALISING) return;
            // Forced resets take even changes that make no difference to the value.
            clearresetflag();
            // 1.0 + 1e-300 rounds to 1.0, so the new value equals the old one. The reset flag can
            // then be set only if the reset was forced.
            resetstate(&probe, probe + 1e-300);
            if (getresetflag()) std::printf("forced\n");
        };
        ExplicitRun run(p, {1.0}, 10.0, 0.1, 1e-6);
        run.integrate();
    });
    EXPECT_EQ(result.exitCode, 1);
    // Searching backwards from position 0 tests whether the text starts with the message.
    EXPECT_EQ(result.err.rfind("\n\nThere have been 20 consecutive restarts.\n", 0), 0u);
    // From the sixth restart on: the restarts after discontinuities 6 to 19.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), 'f'), 14);
}

TEST_F(Lsoda, StallsEndTheRunWithAMessage) {
    struct Case {
        const char* name;
        std::function<void()> body;
        const char* message;
    };
    std::vector<Case> cases = {
        {"output time that the interval no longer moves",
         [] {
             // Near 1e10 doubles are about 2e-6 apart, so adding 1e-10 to the output time leaves
             // it unchanged and the loop over output times could not advance.
             ExplicitRun run(decay(), {1.0}, 2e10, 1e-10, 1e-6);
             run.t = 1e10;
             run.tout = std::nextafter(1e10, 2e10);
             run.call();
         },
         "\n\nThe communication interval 1e-10 no longer moves the output time 1e+10.\n\n"},
        {"time events at every step start",
         [] {
             ExplicitProblem p = decay();
             p.submodel = [](double, double*, double*, int) {
                 // The event is always two doubles after the start of the current step, so each
                 // restart gains only a few doubles and the final time stays practically out of
                 // reach.
                 double next = std::nextafter(std::nextafter(GetStepStart(), 1.0), 1.0);
                 RegisterTimeDiscon(&next);
             };
             ExplicitRun run(p, {1.0}, 1.0, 0.1, 1e-6);
             run.integrate();
         },
         "\n\nIntegration stalled at t="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = kvntest::runInChild([&] {
            setruntype(KVN_RUN_DYNAMIC);
            setrunparams(0, 1e-6, 0, 0, 0, 0, 8, 2, 0.1, 0.0, 2e10, 1e30);
            c.body();
        });
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
    }
}

TEST_F(Lsoda, OutputTimesWithinRoundingOfTheStartAreOutputWithoutStepping) {
    // 2^-52 is the distance between neighbouring doubles from 1 to 2, so each communication
    // interval moves the output time by exactly one double.
    ExplicitRun run(decay(), {1.0}, 3.0, std::ldexp(1.0, -52), 1e-6);
    run.t = 1.9;
    run.tout = std::nextafter(1.9, 3.0);
    ASSERT_EQ(run.call(), 2);
    ASSERT_EQ(run.outputs.size(), 3u);
    double expected = 1.9;
    for (const auto& record : run.outputs) {
        expected = std::nextafter(expected, 3.0);
        EXPECT_EQ(record.t, expected);
        EXPECT_EQ(record.y[0], 1.0);
    }
    // The loop leaves expected at the third record. The fourth time is returned in t and tout and
    // has not been output, since the caller outputs the time at which a call returns.
    EXPECT_EQ(run.tout, std::nextafter(expected, 3.0));
    EXPECT_EQ(run.t, run.tout);
}

TEST_F(Lsoda, FinalTimeWithinRoundingOfTheStartEndsTheCallThere) {
    const double end = std::nextafter(1.0, 2.0);
    parameters(0.0, end);
    ExplicitRun run(decay(), {1.0}, end, 1.0, 1e-6);
    run.t = 1.0;
    run.tout = end;
    ASSERT_EQ(run.call(), 2);
    // The one output time is the final time itself, so the call hands it back without recording it
    // and without a step.
    EXPECT_TRUE(run.outputs.empty());
    EXPECT_EQ(run.t, end);
    EXPECT_EQ(run.tout, end);
    EXPECT_EQ(run.steps, 0);
}

TEST_F(Lsoda, StepBelowTheResolutionOfTimeStillMovesOneDouble) {
    // Doubles near 1e20 are 16384 apart, so adding the largest allowed step of 1 does not change
    // t. Four steps for 4 * ulp show that each still moves time by one double.
    const double t0 = 1e20, ulp = std::nextafter(t0, 2e20) - t0;
    parameters(t0, 2e20);
    ExplicitProblem p;
    p.derivatives = [](double, const double*, double* dy) { dy[0] = 1.0; };
    ExplicitRun run(p, {0.0}, 2e20, 1.0, 1e-6);
    run.hmax = 1.0;
    run.t = t0;
    run.tout = t0 + 4 * ulp;
    ASSERT_EQ(run.call(), 2);
    EXPECT_EQ(run.steps, 4);
    EXPECT_EQ(run.t, run.tout);
}

TEST_F(Lsoda, ACallKeepsSteppingForThousandsOfStepsAndRewritesTheCounts) {
    kvntest::TempFolder folder;
    auto result = kvntest::runInChild([&] {
        // The count file is written relative to the working folder, so the child works in the
        // temporary one, where the parent can read the file afterwards.
        kvntest::InFolder in(folder.path());
        setrunfilenames("tdecay", nullptr);
        setruntype(KVN_RUN_DYNAMIC);
        setrunparams(0, 1e-6, 0, 0, 0, 0, 8, 2, 1.0, 0.0, 1.0, 1e30);
        ExplicitRun run(decay(), {1.0}, 1.0, 1.0, 1e-6);
        // The counts of the suite's earlier tests are still there.
        writeerrcounts(0);
        // Passes the starting count to the parent through standard output, because the child's
        // counters cannot be reached from there.
        std::printf("%s", folder.read("tdecay.err").c_str());
        run.hmax = 1.0 / 1500.0;
        // The child reports through its exit code: 3 stands for a failed call or a step count
        // outside the expected range, which starts at 1500 because of hmax.
        if (run.call() != 2 || run.steps < 1500 || run.steps > 1600) std::exit(3);
        std::exit(0);
    });
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // stoi reads the number at the start of each text. Subtracting the count from before the call
    // makes the result independent of which tests ran earlier in the process.
    EXPECT_EQ(std::stoi(folder.read("tdecay.err")), std::stoi(result.out) + 1001);
}

TEST_F(Lsoda, SmoothTimeEventStopsAfterItsTimeOrAtItInTheEarlierRevision) {
    for (int earlier : {0, 1}) {
        SCOPED_TRACE(earlier);
        int soft = 0;
        SetSmoothAsHard(&soft);
        kvnSetLsodaEarlierRevision(earlier);
        double at = 0.3;
        ExplicitProblem p;
        p.derivatives = [](double, const double*, double* dy) { dy[0] = 1.0; };
        // The event is registered in each evaluation, also after it has passed, so a single call
        // up to the stop is all that is tested here.
        p.submodel = [&](double, double*, double*, int) { RegisterTimeSmoothDiscon(&at); };
        ExplicitRun run(p, {0.0}, 1.0, 1.0, 1e-6);
        ASSERT_EQ(run.call(), 2);
        EXPECT_EQ(run.event, 4);
        EXPECT_EQ(run.stopflag, 1);
        double expected = earlier ? 0.3 : std::nextafter(0.3, 1.0);
        EXPECT_EQ(run.t, expected);
        EXPECT_EQ(run.tstop, expected);
        // y equals t, and the two expected stop times differ by one double, so one tolerance
        // serves both passes.
        EXPECT_NEAR(run.y[0], 0.3, 1e-12);
        runatend(0);
        parameters(0.0, 10.0);
    }
}

} // namespace
