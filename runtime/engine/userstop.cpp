#include "engine/userstop.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "platform/platform.h"

#include <atomic>

namespace {

// The signal handler only records the request; the main thread carries it out at its safe
// points, so nothing that is not async-signal-safe runs in signal context. A second request
// shows that the first could not be carried out soon enough: it ends the run at once.
std::atomic<int> requestedEvent{-1};
std::atomic<bool> requestSeen{false};
int mayStopNow = 0;
int stopPending = 0;

void onStopEvent(int event) {
    if (requestSeen.exchange(true)) {
        char message[] = "Simulation stopped by signal N\n";
        message[sizeof message - 3] = static_cast<char>('0' + event % 10);
        kvnEndAtOnce(message, sizeof message - 1, 2);
    }
    requestedEvent.store(event);
}

// Takes a request that arrived since the last look and prints it; returns its event, or -1.
int takeEvent() {
    int event = requestedEvent.exchange(-1);
    if (event >= 0) msgprint(stderr, "Simulation stopped by signal %d\n", event);
    return event;
}

// Takes a request: either stops now or leaves the stop pending until the current results
// update is complete.
void takeRequest() {
    if (takeEvent() < 0) return;
    if (mayStopNow) terminaterun(2);
    stopPending = 1;
}

} // namespace

extern "C" int setctrlhandler(void) {
    stopPending = 0;
    mayStopNow = 1;
    kvnSetInterruptHook(kvnHonourStop);
    return kvnInstallStopHandler(onStopEvent);
}

extern "C" void kvnClearMayStopNow(void) {
    takeRequest();
    mayStopNow = 0;
}

extern "C" int kvnStopNoLongerPossible(void) {
    bool stopsNow = takeEvent() >= 0 && mayStopNow;
    mayStopNow = 0;
    return stopsNow ? 1 : 0;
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
