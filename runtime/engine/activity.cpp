/*
 * Keeps one entry per power variable and accumulates the integral of |power| over time in it. A
 * caller begins with an index of zero or less: the first setactivity call registers the entry and
 * writes back a 1-based handle, and later calls with that handle integrate from the previous
 * call's time to the current evaluation time. The total lives in the entry and is mirrored into
 * the caller's own variable.
 */
#include "engine/activity.h"

#include "engine/discon.h"
#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "engine/memoryerror.h"
#include "engine/monitorstatus.h"
#include "engine/runparams.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace {

struct Activity {
    std::string key;
    std::string type;
    int instance;
    std::string domain;
    std::string tag;
    double activity;
    double lastPower;
    double lastTime;
    // The caller's variable, not owned: integrate writes the total through it on each call, so it
    // must stay valid as long as the entry is used.
    double* variable;
};

std::vector<Activity> registry;
bool cleanupRegistered = false;

void freeAtEnd(int, void*) {
    freeactivities();
}

// Makes room for ten more entries when the list is full; the first growth also registers the
// release of the list.
void grow() {
    if (registry.size() < registry.capacity()) return;
    try {
        registry.reserve(registry.capacity() + 10);
    } catch (const std::bad_alloc&) {
        memoryerror("setactivity");
    }
    if (!cleanupRegistered) {
        cleanupRegistered = true;
        KvncallAtEnd(freeAtEnd, nullptr);
    }
}

void registerActivity(int* index, double* activity, const char* type, int instance,
                      const char* domain, const char* tag) {
    if (!type || !domain || !tag) {
        msgprint(stderr, "\nInvalid text string in setactivity.\n");
        terminaterun(1);
    }
    if (instance < 1) {
        msgprint(stderr, "\nInvalid instance in setactivity.\n");
        terminaterun(1);
    }
    grow();
    double start = 0.0;
    // A continuation run goes on from the total already in the caller's variable; any other run
    // starts both at zero.
    if (isconrun())
        start = *activity;
    else
        *activity = 0.0;
    // The last power starts at zero and the last time at the current one; the power passed to the
    // registering call is not read.
    registry.push_back({kvn::format("%s_%s_%d", type, tag, instance), type, instance, domain, tag,
                        start, 0.0, GetEvalTime(), activity});
    *index = static_cast<int>(registry.size());
}

void integrate(Activity& entry, double power) {
    double t = GetEvalTime();
    double halfStep = (t - entry.lastTime) / 2.0;
    double p0 = entry.lastPower;
    // Without a sign change the trapezoid of the magnitudes is exact. From 2 to -2 over 2 s,
    // halfStep is 1 and the other branch gives (4 + 4) * 1 / 4 = 2, two triangles of area 1, where
    // the trapezoid would give 4. Its divisor cannot be zero, since the signs differ.
    if (p0 * power >= 0.0)
        entry.activity += (std::fabs(p0) + std::fabs(power)) * halfStep;
    else
        // The power changed sign: the exact integral of |power| along the line between the
        // two points.
        entry.activity += (std::fabs(p0) * p0 - std::fabs(power) * power) * halfStep / (p0 - power);
    entry.lastPower = power;
    entry.lastTime = t;
    *entry.variable = entry.activity;
}

// The text comes with a length instead of a terminator; a negative length gives an empty string.
std::string fromCharacters(const char* text, int length) {
    if (!text) return std::string();
    return std::string(text, static_cast<size_t>(length > 0 ? length : 0));
}

} // namespace

extern "C" int activitywanted(void) {
    return kvnGetActivityOption() && getmonitorstatus();
}

extern "C" void setactivity(int* index, double* activity, const double* power, const char* type,
                            const int* instance, const char* domain, const char* tag) {
    if (*index <= 0) {
        registerActivity(index, activity, type, *instance, domain, tag);
        return;
    }
    if (*index > static_cast<int>(registry.size())) {
        msgprint(stderr, "\nInvalid index %d in setactivity.\n", *index);
        terminaterun(1);
    }
    integrate(registry[*index - 1], *power);
}

extern "C" void setactivity_(int* index, double* activity, const double* power, const int* instance,
                             const char* type, int typeLength, const char* domain, int domainLength,
                             const char* tag, int tagLength) {
    std::string typeText = fromCharacters(type, typeLength);
    std::string domainText = fromCharacters(domain, domainLength);
    std::string tagText = fromCharacters(tag, tagLength);
    // A null text is passed on as null, so that registerActivity still rejects it.
    setactivity(index, activity, power, type ? typeText.c_str() : nullptr, instance,
                domain ? domainText.c_str() : nullptr, tag ? tagText.c_str() : nullptr);
}

extern "C" void freeactivities(void) {
    registry.clear();
    registry.shrink_to_fit();
    cleanupRegistered = false;
}

extern "C" int getnactivities(void) {
    return static_cast<int>(registry.size());
}

extern "C" double getactivity(const int* index) {
    // Zero-based, unlike the handle of setactivity: the entry with handle 1 is read with index 0.
    if (*index < 0 || *index >= static_cast<int>(registry.size())) {
        msgprint(stderr, "\nInvalid index %d in getactivity.\n", *index);
        terminaterun(1);
    }
    return registry[*index].activity;
}

extern "C" void resetactivities(void) {
    for (auto& entry : registry) {
        entry.activity = 0.0;
        entry.lastPower = 0.0;
    }
}

extern "C" void printactivities(void) {
    msgprint(stdout, "\n INDEX LIST\n");
    for (size_t i = 0; i < registry.size(); ++i)
        msgprint(stdout, "%d: %s\n", static_cast<int>(i + 1), registry[i].key.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
}
