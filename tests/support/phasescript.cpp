/*
 * Stages an evaluation: enter sets time, phase and flag, and leave records what the evaluation
 * raised by comparing with what enter stored, so the two must be used in pairs.
 */
#include "phasescript.h"

#include "kvnutils.h"

namespace kvntest {

PhaseScript::PhaseScript(double stepStart, double time) : time_(time) {
    GetDisconWordPtrs(&phaseWord_, &flagWord_);
    startStep(stepStart);
}

void PhaseScript::startStep(double t) {
    SetStepStart(t);
}

void PhaseScript::setFirstCall(int value) {
    kvnSetFirstCall(value);
}

void PhaseScript::enter(int phase) {
    phase_ = phase;
    SetEvalTime(time_);
    *phaseWord_ = phase;
    *flagWord_ = phase;
    nextEventBefore_ = GetNextTimeEvent();
}

void PhaseScript::leave() {
    lastFlag_ = *flagWord_;
    if (lastFlag_ == KVN_DISCON_TIME)
        raised_.push_back({phase_, time_, lastFlag_, GetTimeDiscon()});
    else if (lastFlag_ == KVN_DISCON_SMOOTH_TIME)
        raised_.push_back({phase_, time_, lastFlag_, GetTimeSmoothDiscon()});
    else if (lastFlag_ != phase_)
        raised_.push_back({phase_, time_, lastFlag_});
    // An event moved from 5.0 to 3.0 is recorded with flag 0; an unchanged or later one is not.
    if (GetNextTimeEvent() < nextEventBefore_)
        raised_.push_back({phase_, time_, 0, GetNextTimeEvent()});
    kvnSetFirstCall(0);
}

} // namespace kvntest
