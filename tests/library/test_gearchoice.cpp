// The gear-choice and shift routines: sampled gear choice over a run (one gear per sample,
// the dwell time, neutral when standing or stopping), the unsampled choice, the shift delay,
// the sampled hysteresis switch and the phases of a shift sequence.
#include "componentbench.h"
#include "endofrun.h"
#include "gearchoice.h"
#include "kvntest.h"
#include "kvnutils.h"
#include "phasescript.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

class GearChoice : public kvntest::RuntimeTest {};

struct Shift {
    double time, from, to;
};

// A vehicle that speeds up at 1 m/s^2 for 12 s, then slows down at 2 m/s^2 to a stop; the shift
// variable is the speed.
TEST_F(GearChoice, TheSampledChoiceShiftsOneGearPerSampleAndWaitsForTheDwell) {
    const double down = 3.0, up = 5.0, minimum = 0.5, stop = 1.0, dwell = 1.0, period = 0.25;
    const int gears = 4;
    double lastUp = -1.0, lastDown = -1.0, nextSample = -1.0, gear = -1.0;
    int sampled = -1;
    auto speedAt = [](double t) { return t <= 12.0 ? t : std::max(0.0, 12.0 - 2.0 * (t - 12.0)); };
    auto accelerationAt = [](double t) { return t <= 12.0 ? 1.0 : -2.0; };
    kvntest::BenchSettings settings;
    settings.step = 0.1;
    kvntest::ComponentBench bench(
        {0.0},
        [&](double t, double*, double* dy, int*) {
            const double v = speedAt(t), a = accelerationAt(t);
            gear_choice_sampled(&v, &down, &up, &v, &minimum, &stop, &a, &gears, &t, &dwell,
                                &period, &lastUp, &lastDown, &nextSample, &gear, &sampled);
            dy[0] = 0.0;
        },
        settings);
    std::vector<Shift> shifts;
    double previous = 0.0;
    bench.onOutput([&](double t, const double*) {
        if (gear != previous) shifts.push_back({t, previous, gear});
        previous = gear;
    });
    bench.start();
    ASSERT_TRUE(bench.run(20.0));
    EXPECT_EQ(sampled, 1);
    // Every sample instant is a time event.
    ASSERT_EQ(bench.events().size(), 80u);
    for (size_t k = 0; k < bench.events().size(); ++k)
        EXPECT_EQ(bench.events()[k].time, period * (k + 1)) << k;
    // First gear at the first sample where the vehicle may move, then up once x passes the
    // threshold, one gear a dwell time apart; down while slowing; neutral when it stops.
    const std::vector<Shift> expected = {{0.75, 0, 1}, {5.25, 1, 2},  {6.25, 2, 3},
                                         {7.25, 3, 4}, {16.75, 4, 3}, {17.5, 3, 0}};
    ASSERT_EQ(shifts.size(), expected.size());
    for (size_t k = 0; k < shifts.size(); ++k) {
        EXPECT_EQ(shifts[k].time, expected[k].time) << k;
        EXPECT_EQ(shifts[k].from, expected[k].from) << k;
        EXPECT_EQ(shifts[k].to, expected[k].to) << k;
    }
}

TEST_F(GearChoice, TheUnsampledChoiceDecidesAtInitialisingEvaluations) {
    const double down = 3.0, up = 5.0, stop = 1.0, dwell = 1.0;
    const int gears = 3;
    double lastUp = 0.0, lastDown = 0.0, gear = 0.0;
    kvntest::PhaseScript script;
    auto choose = [&](double t, double x, double speed, int phase, double a = 0.5) {
        script.setTime(t);
        script.call(phase, [&] {
            gear_choice(&x, &down, &up, &speed, &stop, &a, &gears, &t, &dwell, &lastUp, &lastDown,
                        &gear);
        });
        return gear;
    };
    EXPECT_EQ(choose(0.0, 0.0, 0.0, KVN_EVAL_INITIALISING), 0.0);
    EXPECT_EQ(choose(0.1, 0.0, 0.001, KVN_EVAL_INITIALISING), 1.0);
    EXPECT_EQ(choose(0.5, 6.0, 6.0, KVN_EVAL_INITIALISING), 1.0); // within the dwell
    EXPECT_EQ(choose(1.2, 6.0, 6.0, KVN_EVAL_NORMAL), 1.0);       // no decision
    EXPECT_EQ(choose(1.2, 6.0, 6.0, KVN_EVAL_INITIALISING), 2.0);
    EXPECT_EQ(choose(2.3, 6.0, 6.0, KVN_EVAL_INITIALISING), 3.0);
    EXPECT_EQ(choose(3.4, 6.0, 6.0, KVN_EVAL_INITIALISING), 3.0); // no gear above the last
    EXPECT_EQ(choose(4.5, 2.0, 2.0, KVN_EVAL_INITIALISING), 2.0);
    EXPECT_EQ(choose(5.0, 0.5, 0.5, KVN_EVAL_INITIALISING, -0.2), 0.0); // stopping
}

TEST_F(GearChoice, TheShiftDelayKeepsTheOldGearForTheShiftDuration) {
    const double duration = 0.5;
    double engaged = 1.0, start = -1.0;
    int state = 1;
    kvntest::PhaseScript script;
    auto delay = [&](double t, double commanded, int phase = KVN_EVAL_INITIALISING) {
        script.setTime(t);
        script.call(phase,
                    [&] { gear_shift_delay(&commanded, &t, &duration, &engaged, &start, &state); });
    };
    delay(0.0, 1.4);
    EXPECT_EQ(state, 1);
    delay(1.0, 2.0, KVN_EVAL_NORMAL);
    EXPECT_EQ(state, 1);
    delay(1.0, 2.0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(start, 1.0);
    EXPECT_EQ(engaged, 1.0);
    delay(1.4999, 2.0);
    EXPECT_EQ(engaged, 1.0);
    delay(1.5, 2.0);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(engaged, 2.0);
}

TEST_F(GearChoice, TheSampledSwitchHasHysteresisAndASettlingTime) {
    const double on = 10.0, off = 4.0, timeConstant = 1.0, period = 0.125;
    const int minimumIndex = 2;
    double lastOn = -1.0, lastOff = -1.0, next = -1.0, output = -1.0;
    kvntest::PhaseScript script;
    script.setFirstCall(1);
    int k = 0;
    // The samples up to the kth, with x and the index held; the output at the last.
    auto sampleUpTo = [&](int last, double x, double index) {
        for (; k <= last; ++k) {
            const double t = k * period;
            script.setTime(t);
            script.call(KVN_EVAL_INITIALISING, [&] {
                switch_hysteresis_sampled(&x, &on, &off, &index, &minimumIndex, &t, &timeConstant,
                                          &period, &lastOn, &lastOff, &next, &output);
            });
        }
        return output;
    };
    EXPECT_EQ(sampleUpTo(0, 12.0, 3.0), 0.0); // the first evaluation starts the samples
    EXPECT_EQ(next, 0.125);
    EXPECT_EQ(sampleUpTo(3, 12.0, 3.0), 0.0); // within half a time constant of the start
    EXPECT_EQ(sampleUpTo(4, 12.0, 3.0), 1.0);
    EXPECT_EQ(lastOn, 0.5);
    EXPECT_EQ(sampleUpTo(7, 3.0, 3.0), 1.0); // within half a time constant of switching on
    EXPECT_EQ(sampleUpTo(8, 3.0, 3.0), 0.0);
    EXPECT_EQ(sampleUpTo(16, 7.0, 3.0), 0.0); // between the thresholds
    EXPECT_EQ(sampleUpTo(17, 12.0, 3.0), 1.0);
    EXPECT_EQ(sampleUpTo(24, 7.0, 3.0), 1.0);  // between the thresholds
    EXPECT_EQ(sampleUpTo(25, 12.0, 1.0), 0.0); // the index below its minimum
    // Every sample schedules the next as a time event.
    EXPECT_EQ(next, 26 * period);
}

// A period the time cannot resolve ends the run, naming the routine, the period and the time,
// where the clock stood still and every restart sampled again; at the first evaluation or a
// later sample.
TEST_F(GearChoice, ASampledRoutineWhosePeriodCannotMoveItsClockEndsTheRun) {
    struct Case {
        bool gears;
        bool first;
        double period, t;
        const char* err;
    } cases[] = {
        {true, true, 1e-12, 1e6,
         "\n\nThe sample period 1e-12 of the sampled gear choice no longer moves the sample time "
         "1e+06.\n\n"},
        {true, false, 5e-324, 1.0,
         "\n\nThe sample period 4.94066e-324 of the sampled gear choice no longer moves the "
         "sample time 1.\n\n"},
        {false, true, 0.0, 2.0,
         "\n\nThe sample period 0 of the sampled hysteresis switch no longer moves the sample "
         "time 2.\n\n"},
        {false, false, 1e-12, 1e6,
         "\n\nThe sample period 1e-12 of the sampled hysteresis switch no longer moves the "
         "sample time 1e+06.\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gears << c.first << " " << c.period);
        auto result = kvntest::runInChild([&] {
            kvntest::PhaseScript script;
            script.setFirstCall(c.first ? 1 : 0);
            script.setTime(c.t);
            double x = 1.0, low = 0.0, high = 2.0, speed = 1.0, minimum = 0.5, stop = 0.1;
            double acceleration = 0.0, dwell = 0.0, index = 3.0, timeConstant = 0.0;
            double last1 = 0.0, last2 = 0.0, next = c.t, gear = 1.0, output = 0.0;
            int gears = 4, minimumIndex = 1, sampled = 0;
            script.call(KVN_EVAL_INITIALISING, [&] {
                if (c.gears)
                    gear_choice_sampled(&x, &low, &high, &speed, &minimum, &stop, &acceleration,
                                        &gears, &c.t, &dwell, &c.period, &last1, &last2, &next,
                                        &gear, &sampled);
                else
                    switch_hysteresis_sampled(&x, &high, &low, &index, &minimumIndex, &c.t,
                                              &timeConstant, &c.period, &last1, &last2, &next,
                                              &output);
            });
            std::exit(kvntest::kBodyReturned);
        });
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, kvntest::endedAbnormally(c.err));
    }
}

// A shift from t = 1: release over 0.2 s, a pause of a tenth of the 1 s shift, the ramp of
// output 3, then re-engagement once x reaches its threshold.
struct Sequence {
    double start = 1.0, gain1 = 2.0, gain2 = 4.0, level = 0.6, duration = 1.0, release = 0.2;
    double threshold = 1.0, delay = 0.5, ramp = 0.2;
    double out1 = -1.0, out2 = -1.0, out3 = -1.0, out4 = 1.0;
    double held = 0.0, saved = 0.0, savedTime = 0.0, end = 1e9, rampStart = 1e9, rampValue = 0.0;
    int armed = 1, phase = 0;

    void at(kvntest::PhaseScript& script, double t, double x, int flag) {
        script.setTime(t);
        script.call(flag, [&] {
            shift_sequence(&t, &start, &gain1, &gain2, &level, &duration, &release, &flag, &x,
                           &threshold, &delay, &ramp, &out1, &out2, &out3, &held, &saved,
                           &savedTime, &end, &rampStart, &rampValue, &armed, &phase, &out4);
        });
    }
};

TEST_F(GearChoice, TheShiftSequenceRunsItsPhases) {
    Sequence s;
    kvntest::PhaseScript script;
    s.at(script, 1.1, 0.0, KVN_EVAL_NORMAL);
    EXPECT_NEAR(s.out1, 0.5, 1e-12);
    EXPECT_EQ(s.out2, 0.0);
    EXPECT_EQ(s.out3, 0.0);
    s.at(script, 1.25, 0.0, KVN_EVAL_NORMAL);
    EXPECT_EQ(s.out1, 0.0);
    EXPECT_EQ(s.out3, 0.0);
    s.at(script, 1.75, 0.0, KVN_EVAL_NORMAL);
    EXPECT_NEAR(s.out3, 0.5, 1e-12);
    // The shift is done at 2.2; x below its threshold: output 2 rises to its level in 50 ms and
    // output 1 creeps with gain 1.
    s.at(script, 2.225, 0.0, KVN_EVAL_NORMAL);
    EXPECT_NEAR(s.out2, 0.3, 1e-12);
    EXPECT_NEAR(s.out1, 0.025 * 2.0 * 0.1, 1e-12);
    EXPECT_EQ(s.out3, 1.0);
    // x reaching its threshold inside a step is reported, and taken at the next decision.
    script.clear();
    script.startStep(2.25);
    s.at(script, 2.3, 1.5, KVN_EVAL_CHECK);
    EXPECT_EQ(script.lastFlag(), KVN_DISCON);
    EXPECT_EQ(s.armed, 1);
    s.at(script, 2.3, 1.5, KVN_EVAL_INITIALISING);
    EXPECT_EQ(s.phase, 1);
    EXPECT_EQ(s.armed, 0);
    EXPECT_NEAR(s.held, 0.1 * 2.0 * 0.1, 1e-12);
    EXPECT_NEAR(s.end, 2.8, 1e-12);
    EXPECT_NEAR(s.rampStart, 2.6, 1e-12);
    // Engaging: output 1 ramps with gain 2 from the held value, output 2 holds its level until
    // the ramp start, then blends; from the end output 1 closes at 5 per second up to 1.
    s.at(script, 2.5, 1.5, KVN_EVAL_NORMAL);
    EXPECT_NEAR(s.out1, 0.2 * 0.1 * 4.0 + 0.02, 1e-12);
    EXPECT_EQ(s.out2, 0.6);
    s.at(script, 2.7, 1.5, KVN_EVAL_NORMAL);
    EXPECT_NEAR(s.out1, 0.4 * 0.1 * 4.0 + 0.02, 1e-12);
    EXPECT_NEAR(s.out2, 0.1 * 0.6 / 0.2 + 0.1 * 0.6 / 0.2, 1e-12);
    s.at(script, 2.75, 1.5, KVN_EVAL_NORMAL);
    const double atEnd = s.rampValue;
    s.at(script, 2.9, 1.5, KVN_EVAL_NORMAL);
    EXPECT_NEAR(s.out1, 0.1 * 5.0 + atEnd, 1e-12);
    EXPECT_EQ(s.out4, 1.0);
    s.at(script, 3.2, 1.5, KVN_EVAL_NORMAL);
    EXPECT_EQ(s.out1, 1.0);
    EXPECT_EQ(s.out4, 0.0);
}

TEST_F(GearChoice, TheShiftSequenceRegistersItsPhaseBoundariesAsTimeEvents) {
    Sequence s;
    kvntest::PhaseScript script(1.0);
    s.end = 5.0;
    s.rampStart = 4.0;
    // A check at the step end 3: the earliest boundary inside the step is the release end.
    s.at(script, 3.0, 0.0, KVN_EVAL_CHECK);
    ASSERT_FALSE(script.raised().empty());
    EXPECT_EQ(script.raised()[0].flag, KVN_DISCON_TIME);
    EXPECT_NEAR(script.raised()[0].eventTime, 1.2, 1e-12);
}

} // namespace
