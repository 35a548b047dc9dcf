#include "engine/userstop.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "platform/platform.h"

#include <atomic>

namespace {

// The signal handler only records the request; the main thread carries it out at its safe
// points, so nothing that is not async-signal-safe runs in signal context.
std::atomic<int> requestedEvent{-1};
int mayStopNow = 0;
int stopPending = 0;

void onStopEvent(int event) {
    requestedEvent.store(event, std::memory_order_relaxed);
}

// Takes a request that arrived since the last look: prints it, and either stops now or
// leaves the stop pending until the current results update is complete.
void takeRequest() {
    int event = requestedEvent.exchange(-1, std::memory_order_relaxed);
    if (event < 0) return;
    msgprint(stderr, "Simulation stopped by signal %d\n", event);
    if (mayStopNow) terminaterun(2);
    stopPending = 1;
}

} // namespace

extern "C" int setctrlhandler(void) {
    stopPending = 0;
    mayStopNow = 1;
    return kvnInstallStopHandler(onStopEvent);
}

extern "C" void kvnClearMayStopNow(void) {
    takeRequest();
    mayStopNow = 0;
}

extern "C" void kvnStopNoLongerPossible(void) {
    mayStopNow = 0;
    takeRequest();
}

extern "C" void kvnSetMayStopNow(void) {
    takeRequest();
    mayStopNow = 1;
    if (stopPending) terminaterun(2);
}

extern "C" int kvnStopPending(void) {
    takeRequest();
    return stopPending;
}

extern "C" void kvnHonourStop(void) {
    takeRequest();
}
