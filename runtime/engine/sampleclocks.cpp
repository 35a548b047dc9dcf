/*
 * Keeps the clocks that blocks register and turns the address of a next sample time back into its
 * block's name; an at-end callback empties the list.
 */
#include "engine/sampleclocks.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "engine/memoryerror.h"
#include "engine/modelstore.h"

#include <new>

namespace {

std::vector<kvn::SampleClock> clocks;

void forget(int, void*) {
    clocks.clear();
    clocks.shrink_to_fit();
}

} // namespace

extern "C" void kvnRegisterSampleClock(int slot, const char* type, int instance,
                                       const double* period) {
    // An empty list stands for a callback not yet requested; later clocks find the list filled and
    // do not request it again.
    if (clocks.empty()) KvncallAtEnd(forget, nullptr);
    try {
        clocks.push_back({slot, kvn::format("%s instance %d", type, instance), period});
    } catch (const std::bad_alloc&) {
        memoryerror("kvnRegisterSampleClock");
    }
}

namespace kvn {

const std::vector<SampleClock>& sampleClocks() {
    return clocks;
}

std::string sampleClockOwner(const double* next, const char* unregistered) {
    const KvnModelArrays* m = kvnModelArrays();
    if (m && m->vars && next >= m->vars && next < m->vars + m->nvars) {
        // The slot is the offset in vars: an address 7 doubles past its start is slot 7.
        const int slot = static_cast<int>(next - m->vars);
        for (const SampleClock& clock : clocks)
            if (clock.slot == slot) return clock.owner;
    }
    return unregistered;
}

} // namespace kvn
