#include "engine/timer.h"

#include "engine/dmessage.h"
#include "platform/platform.h"

namespace {
double startReading = 0.0;
double lastValue = 0.0;

// Reading the processor clock is a system call, and outputs may follow each other within
// microseconds. Mode 1 reads it again only once the tick count has moved on from the last
// reading: the processor time of this single-threaded process cannot have moved on by more
// than the tick time, so the value stays within one tick of the clock. The start and the
// final figure are always read afresh.
double lastReading = 0.0;
unsigned int lastReadingTick = 0;

double readClock() {
    lastReadingTick = kvnTickCountMs();
    lastReading = kvnProcessorTimeMs();
    return lastReading;
}

double recentReading() {
    return kvnTickCountMs() == lastReadingTick ? lastReading : readClock();
}

} // namespace

extern "C" double timer(int mode) {
    double reading = mode == 1 ? recentReading() : readClock();
    if (mode == 0) {
        startReading = reading;
        lastValue = 0.0;
    } else {
        lastValue = (reading - startReading) / 1000.0;
        if (mode == 2) printcputime(lastValue);
    }
    return lastValue;
}

extern "C" double gettimervalue(void) {
    return lastValue;
}

extern "C" void printcputime(double seconds) {
    msgprint(stdout, "\nTotal CPU time: %g seconds", seconds);
    if (seconds > 3600.0) {
        int hours = static_cast<int>(seconds / 3600.0);
        double rest = seconds - 3600.0 * hours;
        int minutes = static_cast<int>(rest / 60.0);
        msgprint(stdout, " (%d hours %d min %g seconds)", hours, minutes, rest - 60.0 * minutes);
    } else if (seconds > 60.0 && seconds < 3600.0) { // exactly an hour prints no bracket
        int minutes = static_cast<int>(seconds / 60.0);
        msgprint(stdout, " (%d min %g seconds)", minutes, seconds - 60.0 * minutes);
    }
    msgprint(stdout, "\n");
}

extern "C" double ticktime(void) {
    return kvnTickCountMs() * 0.001;
}
