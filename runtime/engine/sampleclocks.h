// The sample clocks of a model: the slots where sampled blocks keep their next sample time,
// made known by the generated initialisation so that a previous results file can be checked
// before it is used and a clock that stalls can name its block.
#ifndef KVN_SAMPLECLOCKS_H
#define KVN_SAMPLECLOCKS_H

#ifdef __cplusplus
extern "C" {
#endif

// slot holds the next sample time of instance `instance` of `type`, sampled every *period.
void kvnRegisterSampleClock(int slot, const char* type, int instance, const double* period);

#ifdef __cplusplus
}

#include <string>
#include <vector>

namespace kvn {

struct SampleClock {
    int slot;
    std::string owner; // "SIGZPID00 instance 1"
    const double* period;
};

const std::vector<SampleClock>& sampleClocks();

// The block whose clock is kept at `next`, or `unregistered` when the model has not made it
// known.
std::string sampleClockOwner(const double* next, const char* unregistered);

} // namespace kvn
#endif

#endif
