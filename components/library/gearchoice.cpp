/*
 * Chooses gears, times shifts and runs a hysteresis switch, with all memory between calls held in
 * the caller's variables. The choice, delay and switch routines alter that memory only in
 * initialising evaluations, apart from the start values that the sampled ones set on the first
 * call. The sampled ones also wait for their next instant, which they register as a time event.
 * The shift sequence works differently: it derives its outputs from the time since the shift began
 * in every evaluation, and only its engagement decision waits for the caller's hold flag.
 */
#include "gearchoice.h"

#include "kvnutils.h"
#include "zohold.h"

#include <algorithm>

namespace {

constexpr const char* kGearChoice = "the sampled gear choice";
constexpr const char* kSwitch = "the sampled hysteresis switch";

// A vehicle below this speed needs no gear in the unsampled choice.
constexpr double kMovingSpeed = 0.0001;

bool deciding() {
    return GetDisconPhase() == KVN_EVAL_INITIALISING;
}

// One gear decision at time t: first gear as soon as the vehicle moves, then one gear up or
// down once the dwell time of both last shifts has passed; neutral when the vehicle stands or
// stops.
void chooseGear(double x, double downshift, double upshift, bool moving, int gears, double t,
                double dwell, double* lastUpshift, double* lastDownshift, double* gear) {
    if (!moving) {
        *gear = 0.0;
        return;
    }
    // Neutral and the step from it into first gear skip the dwell test. That step still counts as
    // an upshift, so second gear has to wait for the dwell time.
    if (*gear == 0.0) {
        *gear = 1.0;
        *lastUpshift = t;
        return;
    }
    // With a dwell of 2 and an upshift at t = 10, no shift in either direction happens before 12.
    // Downshifts end at gear 1; neutral comes only from a vehicle that is not moving.
    if (!(*lastUpshift + dwell <= t && *lastDownshift + dwell <= t)) return;
    if (x > upshift && *gear < gears) {
        *gear += 1.0;
        *lastUpshift = t;
    } else if (x<downshift&& * gear> 1.0) {
        *gear -= 1.0;
        *lastDownshift = t;
    }
}

// The acceleration test lets a vehicle pull away at the same low speed without being put back into
// neutral.
bool stopping(double speed, double stopSpeed, double acceleration) {
    return speed <= stopSpeed && acceleration < -0.1;
}

} // namespace

extern "C" void gear_choice_sampled(const double* x, const double* downshift, const double* upshift,
                                    const double* speed, const double* minimumSpeed,
                                    const double* stopSpeed, const double* acceleration,
                                    const int* gears, const double* t, const double* dwell,
                                    const double* period, double* lastUpshift,
                                    double* lastDownshift, double* nextSample, double* gear,
                                    int* sampled) {
    // The first call only sets start values, so no gear is chosen until one period later. Later
    // instants are counted from the previous one rather than from t, so that a late evaluation
    // does not shift them. The flag sampled is cleared only here.
    if (isfirstcall()) {
        *gear = 0.0;
        *lastUpshift = 0.0;
        *lastDownshift = 0.0;
        *nextSample = kvn::sampleInstantAfter(*t, *period, *t + *period, nextSample, kGearChoice);
        *sampled = 0;
    } else if (deciding() && *t >= *nextSample) {
        *nextSample =
            kvn::sampleInstantAfter(*t, *period, *nextSample + *period, nextSample, kGearChoice);
        *sampled = 1;
        const bool moving = *speed > *minimumSpeed && !stopping(*speed, *stopSpeed, *acceleration);
        chooseGear(*x, *downshift, *upshift, moving, *gears, *t, *dwell, lastUpshift, lastDownshift,
                   gear);
    }
    RegisterTimeDiscon(nextSample);
}

extern "C" void gear_choice(const double* x, const double* downshift, const double* upshift,
                            const double* speed, const double* stopSpeed,
                            const double* acceleration, const int* gears, const double* t,
                            const double* dwell, double* lastUpshift, double* lastDownshift,
                            double* gear) {
    // There is no first-call branch here, so the caller must supply start values for the gear and
    // both shift times.
    if (!deciding()) return;
    const bool moving = *speed > kMovingSpeed && !stopping(*speed, *stopSpeed, *acceleration);
    chooseGear(*x, *downshift, *upshift, moving, *gears, *t, *dwell, lastUpshift, lastDownshift,
               gear);
}

extern "C" void gear_shift_delay(const double* commanded, const double* t, const double* duration,
                                 double* engaged, double* shiftStart, int* state) {
    if (!deciding()) return;
    if (*state == 1) {
        // Gears are whole numbers held as doubles, so a difference above 0.5 means another gear.
        if (std::abs(*commanded - *engaged) > 0.5) {
            *state = 0;
            *shiftStart = *t;
        }
        return;
    }
    // The old gear stays engaged during the shift, and a new command does not restart the time. A
    // shift from 2 to 3 begun at t = 5 with duration 0.4 ends at the first initialising evaluation
    // from 5.4 on, in whatever gear is commanded then.
    if (*shiftStart + *duration <= *t) {
        *state = 1;
        *engaged = *commanded;
    }
}

extern "C" void switch_hysteresis_sampled(const double* x, const double* onThreshold,
                                          const double* offThreshold, const double* index,
                                          const int* minimumIndex, const double* t,
                                          const double* timeConstant, const double* period,
                                          double* lastSwitchOn, double* lastSwitchOff,
                                          double* nextSample, double* output) {
    if (isfirstcall()) {
        *output = 0.0;
        *lastSwitchOn = 0.0;
        *lastSwitchOff = 0.0;
        *nextSample = kvn::sampleInstantAfter(*t, *period, *t + *period, nextSample, kSwitch);
    } else if (deciding() && *t >= *nextSample) {
        *nextSample =
            kvn::sampleInstantAfter(*t, *period, *nextSample + *period, nextSample, kSwitch);
        const double settle = 0.5 * *timeConstant;
        // Switching off for a low index records no time, so it does not start a new wait.
        if (*index < *minimumIndex) {
            *output = 0.0;
        } else if (*lastSwitchOn + settle <= *t && *lastSwitchOff + settle <= *t) {
            // Between the thresholds the output keeps its value. The time is renewed even if the
            // output does not change: with a wait of 1 and confirmations at t = 1 and 2, switching
            // off is possible from 3 on.
            if (*x >= *onThreshold) {
                *output = 1.0;
                *lastSwitchOn = *t;
            } else if (*x <= *offThreshold) {
                *output = 0.0;
                *lastSwitchOff = *t;
            }
        }
    }
    RegisterTimeDiscon(nextSample);
}

extern "C" void shift_sequence(const double* t, const double* shiftStart, const double* gain1,
                               const double* gain2, const double* level, const double* duration,
                               const double* release, const int* hold, const double* x,
                               const double* threshold, const double* delay,
                               const double* rampDuration, double* output1, double* output2,
                               double* output3, double* heldValue, double* savedOutput1,
                               double* savedTime, double* endTime, double* rampStart,
                               double* rampValue, int* armed, int* phase, double* output4) {
    // A shift starting at 10 with release 0.2 and duration 1 has its boundaries at 10.2, 10.3 and
    // 11.2. The ramp of output 3 lasts 0.9 of the duration, hence the division by 0.9 that brings
    // it to 1 at 11.2.
    const double now = *t;
    const double released = *shiftStart + *release;
    const double paused = released + *duration / 10.0;
    const double shifted = *shiftStart + *release + *duration;
    RegisterTimeDiscon(&released);
    RegisterTimeDiscon(&paused);
    RegisterTimeDiscon(&shifted);
    if (*shiftStart <= now && now < released) {
        *output1 = 1.0 - (now - *shiftStart) / *release;
        *output2 = 0.0;
        *output3 = 0.0;
    } else if (released <= now && now < paused) {
        *output1 = 0.0;
        *output2 = 0.0;
        *output3 = 0.0;
    } else if (paused <= now && now < shifted) {
        *output1 = 0.0;
        *output2 = 0.0;
        *output3 = (now - paused) / *duration / 0.9;
    }
    // armed is only ever cleared in this routine, so the caller must set it to 1 before each shift
    // that is to engage.
    const bool engaging = now >= shifted && *x >= *threshold && *armed == 1;
    if (*hold == 0) {
        if (engaging) {
            *phase = 1;
            *armed = 0;
            *heldValue = *savedOutput1;
            *savedTime = now;
            *endTime = now + *delay;
            *rampStart = now + *delay - *rampDuration;
        } else {
            *phase = 0;
        }
    }
    // engaging was worked out before armed was cleared, so the deciding evaluation reports
    // nothing. The next one that holds finds phase 1 without engaging and raises a discontinuity,
    // and a later one with hold 0 sets phase back to 0.
    int crossed = *phase == 1 ? !engaging : engaging;
    // Registered after the decision, so that times just set take effect in this same call.
    RegisterTimeDiscon(endTime);
    RegisterTimeDiscon(rampStart);
    if (now >= shifted) {
        if (*x < *threshold || *armed != 0) {
            // Output 2 takes 0.05 to reach its level: 0.02 after the shift, a level of 0.8 gives
            // 0.32.
            const double rise = std::min((now - shifted) / 0.05, 1.0);
            *output2 = rise * *level;
            *output1 = (now - shifted) * *gain1 * 0.1;
            *savedOutput1 = *output1;
        } else if (now < *endTime) {
            *output1 = (now - *savedTime) * 0.1 * *gain2 + *heldValue;
            *rampValue = *output1;
            if (now < *rampStart) {
                *output2 = *level;
            } else {
                *output2 = (*endTime - now) * *level / *rampDuration +
                           (now - *rampStart) * *output2 / *rampDuration;
            }
        } else {
            *output1 = (now - *endTime) * 5.0 + *rampValue;
            // Output 1 climbs at 5 per unit of time from its last value before endTime, so from
            // 0.6 it reaches 1 after 0.08. Only then is output 4 cleared; nothing else here writes
            // it.
            if (*output1 > 1.0) {
                *output1 = 1.0;
                *output4 = 0.0;
            }
        }
        *output3 = 1.0;
    }
    RaiseDiscon(&crossed);
}
