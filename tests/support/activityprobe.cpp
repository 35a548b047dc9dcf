/*
 * Prepares the runtime on construction, runs a calculation twice through a PhaseScript, and clears
 * the monitor status on destruction.
 */
#include "activityprobe.h"

#include "kvnutils.h"
#include "phasescript.h"

namespace kvntest {

ActivityProbe::ActivityProbe() {
    setruntype(KVN_RUN_DYNAMIC);
    setrunparams(0, 1e-6, 0, 0, 1, 0, KVN_RUN_DYNAMIC, 0, 1.0, 0.0, 10.0, 10.0);
    setmonitorstatus();
}

ActivityProbe::~ActivityProbe() {
    clearmonitorstatus();
}

void ActivityProbe::measure(const std::function<void()>& calculation) {
    PhaseScript script;
    script.setFirstCall(1);
    script.call(KVN_EVAL_INITIALISING, calculation);
    // The trapezoid from 0 to P over 2 s has area P.
    script.setTime(2.0);
    script.call(KVN_EVAL_NORMAL, calculation);
}

} // namespace kvntest
