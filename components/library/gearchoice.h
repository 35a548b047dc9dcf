// Automatic gear choice and gear-shift sequencing of the drive library. Decisions are taken in
// initialising evaluations only; the sampled routines take them at sample instants spaced by
// a period, which they register as time events.
#ifndef KVN_GEARCHOICE_H
#define KVN_GEARCHOICE_H

#ifdef __cplusplus
extern "C" {
#endif

// The gear (0 neutral, 1 .. gears) from a shift variable x against a downshift and an upshift
// threshold, one gear at most per sample and none within the dwell time of the last shift.
// The vehicle needs a gear above the minimum speed, and is in neutral at or below it and while
// stopping (speed at or below the stop speed and decelerating by more than 0.1).
void gear_choice_sampled(const double* x, const double* downshift, const double* upshift,
                         const double* speed, const double* minimumSpeed, const double* stopSpeed,
                         const double* acceleration, const int* gears, const double* t,
                         const double* dwell, const double* period, double* lastUpshift,
                         double* lastDownshift, double* nextSample, double* gear, int* sampled);

// As gear_choice_sampled at every initialising evaluation, without samples; a gear is needed
// above 0.0001.
void gear_choice(const double* x, const double* downshift, const double* upshift,
                 const double* speed, const double* stopSpeed, const double* acceleration,
                 const int* gears, const double* t, const double* dwell, double* lastUpshift,
                 double* lastDownshift, double* gear);

// The engaged gear follows the commanded one after the shift duration; state is 1 while a gear
// is engaged, 0 while shifting.
void gear_shift_delay(const double* commanded, const double* t, const double* duration,
                      double* engaged, double* shiftStart, int* state);

// A sampled switch with hysteresis: on at x >= on threshold, off at x <= off threshold, at most
// once per half time constant after the last switching, and off while the index is below its
// minimum.
void switch_hysteresis_sampled(const double* x, const double* onThreshold,
                               const double* offThreshold, const double* index,
                               const int* minimumIndex, const double* t, const double* timeConstant,
                               const double* period, double* lastSwitchOn, double* lastSwitchOff,
                               double* nextSample, double* output);

// The command sequence of one shift that starts at shiftStart: a release ramp of output 1
// over the release duration, a pause of a tenth of the shift duration, the ramp of output 3
// over the rest of it, then the re-engagement of output 1 and the level of output 2 once x
// reaches its threshold. hold is the caller's evaluation flag: 0 lets the sequence take its
// decision. Every phase boundary is a time event.
void shift_sequence(const double* t, const double* shiftStart, const double* gain1,
                    const double* gain2, const double* level, const double* duration,
                    const double* release, const int* hold, const double* x,
                    const double* threshold, const double* delay, const double* rampDuration,
                    double* output1, double* output2, double* output3, double* heldValue,
                    double* savedOutput1, double* savedTime, double* endTime, double* rampStart,
                    double* rampValue, int* armed, int* phase, double* output4);

#ifdef __cplusplus
}
#endif

#endif
