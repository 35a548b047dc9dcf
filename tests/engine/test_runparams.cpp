/*
 * Checks how run settings are stored, combined and read back: run type bits, tolerances, step
 * limits, output times, solver flags and the parameters handed to a cosimulation. Most cases set
 * values in a child process, compare the getters there and report through the exit status, with 0
 * for success. Mismatches use 2 and above because 1 is the status of the library's own fatal
 * errors. Messages on the error stream are compared in the parent, often by prefix only. Order
 * matters inside a case, since several getters are fatal until the matching setter has run.
 */
#include "kvntest.h"
#include "kvnutils.h"

#include <cmath>
#include <string>

using kvntest::runInChild;

namespace {

// Run parameters are process-wide and some paths are fatal: each case runs in a child.
template <typename Body> kvntest::ProcessResult child(Body body) {
    return runInChild(body);
}

// The bits are 1 continuation, 2 old final values, 4 stabilising, 8 dynamic and 16 hold inputs.
// Continuation overrides old final values unless the run also stabilises: 1 + 2 + 8 clears the old
// final flag and warns, while 1 + 2 + 4 keeps both flags and stays silent.
TEST(RunType, BitsSetTheFlags) {
    struct Case {
        int bits;
        int continuation, oldFinal, stabilising, dynamic, hold;
        bool warning;
    } cases[] = {
        {8, 0, 0, 0, 1, 0, false},        {4, 0, 0, 1, 0, 0, false},
        {1 + 2 + 8, 1, 0, 0, 1, 0, true}, {1 + 2 + 4, 1, 1, 1, 0, 0, false},
        {8 + 16, 0, 0, 0, 1, 1, false},
    };
    for (const auto& c : cases) {
        auto result = child([&] {
            setruntype(c.bits);
            // The flags are compared with exact ints, so a getter returning some other non-zero
            // value would fail. Initialisation is needed only when neither continuation nor old
            // final values supply a starting state.
            int ok = isconrun() == c.continuation && isusefinval() == c.oldFinal &&
                     isstabrun() == c.stabilising && isdynrun() == c.dynamic &&
                     holdinputs() == c.hold && isconstartrun() == 0 &&
                     staborcs() == c.stabilising && initnec() == (!c.continuation && !c.oldFinal);
            _exit(ok ? 0 : 2);
        });
        EXPECT_EQ(result.exitCode, 0) << c.bits;
        std::string warning = "\nWarning: continuation run selected with 'use old final values' "
                              "option. The second one is not needed.\n";
        EXPECT_EQ(result.err, c.warning ? warning : std::string()) << c.bits;
    }
}

TEST(RunType, NeitherDynamicNorStabilisingIsFatal) {
    // 16 holds the inputs but sets neither 4 nor 8, so no kind of run is selected.
    auto result = child([] { setruntype(16); });
    EXPECT_EQ(result.exitCode, 1);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test
    // and any text after it is left open.
    EXPECT_EQ(result.err.rfind("\nThe runtype option is not valid\n"
                               "Dynamic or Stabilizing, or both, needs to be selected\n",
                               0),
              0u)
        << result.err;
}

TEST(RunType, FullJacobianColumnsBit) {
    auto result = child([] {
        setruntype(8 | 0x100);
        _exit(getfullresjac() == 1 ? 0 : 2);
    });
    EXPECT_EQ(result.exitCode, 0);
}

TEST(RunType, QueriesBeforeTheRunTypeAreFatal) {
    using Query = int (*)();
    struct Case {
        const char* name;
        Query query;
    } cases[] = {{"isconrun", isconrun},
                 {"isusefinval", isusefinval},
                 {"isstabrun", isstabrun},
                 {"isdynrun", isdynrun},
                 {"isconstartrun", isconstartrun},
                 {"holdinputs", holdinputs},
                 {"isbatchrun", isbatchrun},
                 {"initnec", initnec},
                 {"staborcs", staborcs}};
    for (const auto& c : cases) {
        // The query's result is dropped: what counts is that the call ends the process with status
        // 1 instead of returning a default.
        auto result = child([&] { c.query(); });
        EXPECT_EQ(result.exitCode, 1) << c.name;
        // The message carries the name of the query that was called, so each one must report
        // itself and not a shared helper.
        std::string expected = std::string("A call has been made to the function ") + c.name +
                               " before critical variables have been initialized. \n"
                               "Do not call this function from the initialization "
                               " function of a submodel.\n";
        EXPECT_EQ(result.err.rfind(expected, 0), 0u) << result.err;
    }
}

// getintol gives the pair of types 0 to 2 only; the run's absolute tolerance is that of the
// pair the reader writes, every type beyond 1 being the absolute test.
TEST(RunParams, ToleranceTypes) {
    // An expected -1.0 means getintol left the caller's value untouched, as it does for types 3
    // and 7. Type 1 is relative, with 1e-16 as its absolute part, and type 2 is absolute, with a
    // relative part of zero.
    struct Case {
        int type;
        double absolute, relative;
        double runAbsolute;
    } cases[] = {{0, 1e-5, 1e-5, 1e-5},
                 {1, 1e-16, 1e-5, 1e-16},
                 {2, 1e-5, 0.0, 1e-5},
                 {3, -1.0, -1.0, 1e-5},
                 {7, -1.0, -1.0, 1e-5}};
    for (const auto& c : cases) {
        auto result = child([&] {
            setrunparams(c.type, 1e-5, 0, 0, 0, 0, 8, 0, 0.1, 0.0, 1.0, 0.25);
            double absolute = -1.0, relative = -1.0, maximum = 1.0;
            // The maximum step is written for every type tried, even where the tolerance pair is
            // not.
            getintol(&absolute, &relative, &maximum);
            _exit(absolute == c.absolute && relative == c.relative && maximum == 0.25 &&
                          kvnGetAbsoluteTolerance() == c.runAbsolute
                      ? 0
                      : 2);
        });
        EXPECT_EQ(result.exitCode, 0) << c.type;
    }
    auto unset = child([] { _exit(kvnGetAbsoluteTolerance() == 0.0 ? 0 : 2); });
    EXPECT_EQ(unset.exitCode, 0);
}

TEST(RunParams, CommunicationIntervalCarriesTenEpsilons) {
    setcomminterval(0.1);
    // 2^-52 is the double epsilon, so the stored interval is longer than 0.1 by a factor of about
    // 1 + 2.2e-15. The comparison is exact, so the order of the arithmetic matters.
    EXPECT_EQ(getcomminterval(), 0.1 * (1.0 + 10.0 * std::ldexp(1.0, -52)));
}

TEST(RunParams, MaximumStepCanOnlyBeLowered) {
    auto result = child([] {
        // 1e30 is the default limit, so passing it changes nothing. The result is 1 when the limit
        // was lowered, 0 when it was kept and -1 when the value was invalid.
        double h = 1e30;
        if (setmaxstep(&h) != 0) _exit(2); // equal to the stored value
        h = 0.5;
        if (setmaxstep(&h) != 1) _exit(3);
        h = 0.7;
        if (setmaxstep(&h) != 0) _exit(4);
        h = std::nan("");
        if (setmaxstep(&h) != -1) _exit(5);
        h = 0.0;
        if (setmaxstep(&h) != -1) _exit(6);
        // 3.0 is cut to 0.5, which shows that neither the larger 0.7 nor the rejected NaN and zero
        // replaced the stored limit.
        double limited = 3.0;
        limitmaxstep(&limited);
        _exit(limited == 0.5 ? 0 : 7);
    });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "Invalid value for maximum time step in setmaxstep\n"
                          "Invalid value for maximum time step in setmaxstep\n");
}

TEST(RunParams, SetIntolRefusesBadValues) {
    // The first call fails on the tolerance and the second on the type. The third is accepted
    // without a message, so the pair read back is that of type 1 with 1e-7.
    auto result = child([] {
        double tolerance = std::nan("");
        int type = 0;
        setintol(&tolerance, &type);
        tolerance = 1e-7;
        type = 3;
        setintol(&tolerance, &type);
        type = 1;
        setintol(&tolerance, &type);
        double absolute = 0, relative = 0, maximum = 1;
        getintol(&absolute, &relative, &maximum);
        _exit(absolute == 1e-16 && relative == 1e-7 ? 0 : 2);
    });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "Invalid value for error tolerance in setintol\n"
                          "Invalid value error test in setintol\n");
}

TEST(RunParams, AdjustNextOutputStepsBackWholeIntervals) {
    // The next output is moved back by whole intervals until it lies at most one interval after t.
    // From 100.0 with t = -5.0 and interval 0.5, 209 steps remove 104.5 and leave -4.5.
    struct Case {
        double t, interval, next, expected;
    } cases[] = {
        {1.05, 0.1, 1.1, 1.1},    // within one interval: unchanged
        {1.05, 0.1, 1.5, 1.1},    // four intervals back
        {0.0, 1.0, 1e6, 1.0},     // many intervals, computed at once
        {-5.0, 0.5, 100.0, -4.5}, // negative time
        {0.0, 1e-9, 1.0, 1e-9},   // a very large count
    };
    for (const auto& c : cases) {
        auto result = child([&] {
            setcomminterval(c.interval);
            double interval = 0.0, next = c.next;
            double eps = std::ldexp(1.0, -52);
            adjustnextoutput(c.t, &interval, &next, eps);
            double stored = getcomminterval();
            // The slightly lengthened stored interval adds up over many steps: about 1e9 steps of
            // 1e-9 drift by some 2e-15, well inside the allowed 1e-4 of an interval.
            bool ok = interval == stored && next - c.t <= stored + eps && next - c.t > 0.0 &&
                      std::fabs(next - c.expected) < 1e-4 * stored;
            _exit(ok ? 0 : 2);
        });
        EXPECT_EQ(result.exitCode, 0) << c.t << " " << c.interval << " " << c.next;
    }
}

TEST(RunParams, AdjustNextOutputRefusesANonPositiveInterval) {
    auto result = child([] {
        // Scaling by the epsilon factor keeps zero at zero, so the setter lets it through and
        // adjustnextoutput is where it is refused.
        setcomminterval(0.0);
        double interval, next = 1.0;
        adjustnextoutput(0.0, &interval, &next, 1e-16);
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("\nIllegal communication interval detected (0).\n"
                               "Value should be positive.\n",
                               0),
              0u);
}

TEST(RunParams, StoredValuesAndDefaults) {
    auto result = child([] {
        // These are the values in force before setrunparams has been called.
        if (getstarttime() != 0.0 || getfinaltime() != 100.0 || kvnGetMaximumStep() != 1e30)
            _exit(2);
        setrunparams(0, 1e-6, 1, 1, 1, 0, 9, 2, 0.5, 2.0, 10.0, 0.1);
        if (getstarttime() != 2.0 || getfinaltime() != 10.0 || !kvnStatisticsWanted() ||
            kvnGetMonitorMode() != 2 || kvnGetOutputAtDiscontinuities() != 1 ||
            kvnGetActivityOption() != 1 || kvnGetRunTypeBits() != 9)
            _exit(3);
        // The single setters override the times given to setrunparams, and the first-call query
        // answers 1 once and 0 afterwards.
        setstarttime(3.0);
        setfinaltime(4.0);
        if (runparamsfirstcall() != 1 || runparamsfirstcall() != 0) _exit(4);
        _exit(getstarttime() == 3.0 && getfinaltime() == 4.0 ? 0 : 5);
    });
    EXPECT_EQ(result.exitCode, 0);
}

TEST(SolverFlags, FixedStepAndLinearising) {
    auto result = child([] {
        // The fixed step solver has to be selected first, because reading the fixed time step
        // under a variable step solver is fatal.
        if (setfixedstepsolver(1) != 1 || !isfixedstepsolver()) _exit(2);
        setfixedtimestep(0.01);
        if (getfixedtimestep() != 0.01) _exit(3);
        setlinearising(1);
        setlinearising(5); // ignored
        if (islinearising() != 1) _exit(4);
        setiterativesolver(1);
        if (isiterativesolver() != 1 || getsolverflag() != 0) _exit(5);
        _exit(0);
    });
    EXPECT_EQ(result.exitCode, 0);
}

TEST(SolverFlags, FixedStepUnderAVariableStepSolverIsFatal) {
    auto result = child([] { getfixedtimestep(); });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("getfixedtimestep> using variable step solver\n", 0), 0u);
}

TEST(CosimulationParams, OwnAndPartnerSettings) {
    auto result = child([] {
        setrunparams(1, 1e-4, 1, 1, 0, 1, 8 | 4 | 1, 2, 0.2, 0.0, 5.0, 0.05);
        // A first option of 1 selects this process's own run parameters, so the zeros in values
        // are not used. The last option is passed through to ints[7]. The run type goes in as 8 +
        // 4 + 1 = 13 and comes out as 9, without the stabilising bit.
        int options[11] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
        int ints[8];
        double values[3] = {0, 0, 0}, doubles[3];
        getcosimrunparams(options, ints, values, doubles);
        bool own = ints[0] == 1 && ints[1] == 2 && ints[2] == 1 && ints[3] == 1 && ints[4] == 1 &&
                   ints[5] == 0 && ints[6] == 9 && ints[7] == 9 && doubles[0] == 0.05 &&
                   doubles[1] == getcomminterval() && doubles[2] == 1e-4;
        // A first option of 0 takes the partner's settings instead. The run type is assembled as 8
        // + 1 + 256 + 16: dynamic, continuation, full Jacobian columns and held inputs. The
        // partner values come back reordered as maximum step, interval and tolerance, and the
        // interval 0.3 is returned without the added epsilons.
        int partner[11] = {0, 3, 1, 5, 1, 1, 1, 0, 1, 1, 4};
        double partnerValues[3] = {0.3, 1e-6, 0.01};
        getcosimrunparams(partner, ints, partnerValues, doubles);
        bool other = ints[0] == 2 && ints[1] == 0 && ints[2] == 1 && ints[3] == 1 && ints[4] == 0 &&
                     ints[5] == 0 && ints[6] == 8 + 1 + 256 + 16 && ints[7] == 4 &&
                     doubles[0] == 0.01 && doubles[1] == 0.3 && doubles[2] == 1e-6;
        _exit(own && other ? 0 : 2);
    });
    EXPECT_EQ(result.exitCode, 0);
}

TEST(CosimulationParams, OwnSettingsBeforeTheyAreSetAreFatal) {
    auto result = child([] {
        // The remaining options are zero-initialised. Asking for the own parameters before
        // setrunparams has stored them ends the process.
        int options[11] = {1};
        int ints[8];
        double values[3] = {}, doubles[3];
        getcosimrunparams(options, ints, values, doubles);
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("Impossible to load master run parameters when using this "
                               "cosimulation\ninterface. Change slave settings to use local run "
                               "parameters.\n",
                               0),
              0u);
}

} // namespace
