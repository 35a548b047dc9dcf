// How a driver brakes on a driving cycle, from the records of a whole run: the cycle's
// decelerations, read from its speed table, and the brake applications within each of them,
// the rising edges of the friction-brake command and of the regenerative torque demand.
#ifndef KVN_TESTS_BRAKING_H
#define KVN_TESTS_BRAKING_H

#include "resultsreader.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kvntest {

// A run of falling segments of the cycle's speed table, from the time it starts falling to
// the time it stops.
struct Deceleration {
    double start = 0.0, end = 0.0;
    double fromSpeed = 0.0, toSpeed = 0.0;
};

// The decelerations of a 1-D table file of the speed against time.
std::vector<Deceleration> cycleDecelerations(const std::filesystem::path& table);

// The decelerations that start before the given time.
std::vector<Deceleration> startingBefore(const std::vector<Deceleration>& all, double time);

struct BrakeApplications {
    int friction = 0;     // rising edges of the friction-brake command above 0
    int regeneration = 0; // rising edges of the regenerative torque demand below 0
    int total() const { return friction + regeneration; }
};

// The applications of each deceleration: those from lead seconds before its start to lead
// seconds before the start of the next one (the driver anticipates), from the records of a
// run that saves every variable (the time, then slot s at 1 + s).
std::vector<BrakeApplications> brakeApplications(const kvnresults::ResultsFile& results,
                                                 const std::vector<Deceleration>& decelerations,
                                                 int torqueDemandSlot, int frictionBrakeSlot,
                                                 double lead);

// Each deceleration takes one application of regeneration and, when it ends at rest, one of
// the friction brakes (which take over near rest), and no other; a deceleration to a cruise
// needs no friction brake.
void expectOneRegenerationAndAFrictionBrakeAtRest(const kvnresults::ResultsFile& results,
                                                  const std::vector<Deceleration>& decelerations,
                                                  int torqueDemandSlot, int frictionBrakeSlot,
                                                  double lead);

// The most by which the speed leaves the target beyond the driver's braking band of 2 % of
// the target, over the records (speeds in the slots, the forward speed the measured one times
// sign).
double worstFollowingError(const kvnresults::ResultsFile& results, int speedSlot, double sign,
                           int targetSlot);

// How far a car rolls back over the records (speeds in the slots, the forward speed the
// measured one times sign): the records where it moves backwards faster than 0.01 m/s, and
// those of them under a torque demand below torqueBelow (by default any negative demand,
// which drives a car that rolls back further back).
struct RollingBack {
    int records = 0;
    int underNegativeTorque = 0;
};
RollingBack rollingBack(const kvnresults::ResultsFile& results, int speedSlot, double sign,
                        int torqueDemandSlot, double torqueBelow = 0.0);

// A simulation-parameter text with another final time and communication interval.
std::string withFinalTimeAndInterval(const std::string& sim, double finalTime, double interval);

} // namespace kvntest

#endif
