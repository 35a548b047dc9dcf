#include "engine/kvnatexit.h"

#include "engine/memoryerror.h"
#include "engine/platformhooks.h"
#include "engine/results.h"
#include "engine/revision.h"
#include "engine/runfilenames.h"
#include "engine/runparams.h"
#include "engine/timer.h"
#include "engine/userstop.h"
#include "engine/writerunstats.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

namespace {

struct Callback {
    KvnAtEndFunction withPointer;
    KvnAtEndIntFunction withInt;
    void* pointerArgument;
    int intArgument;
};

template <typename T> struct Restore {
    T* address;
    T value;
};

// Each list exists from its first registration until runatend empties and forgets it.
std::optional<std::vector<Callback>> callbacks;
std::optional<std::vector<Restore<int>>> intRestores;
std::optional<std::vector<Restore<double>>> doubleRestores;

constexpr size_t kGrowth = 50;

// The earlier revision keeps each list in a fixed stack of this many entries.
constexpr size_t kEarlierStack = 500;

// The list with room for one more entry, or null when the earlier revision's stack is full.
template <typename T> std::vector<T>* listOf(std::optional<std::vector<T>>& list, const char* who) {
    try {
        if (!list) list.emplace();
        if (kvnEarlierRevision() && list->size() >= kEarlierStack) return nullptr;
        if (list->size() == list->capacity()) list->reserve(list->capacity() + kGrowth);
    } catch (const std::bad_alloc&) {
        memoryerror(who);
    }
    return &*list;
}

template <typename T> void restoreAll(std::optional<std::vector<Restore<T>>>& list) {
    if (!list) return;
    std::vector<Restore<T>> entries = std::move(*list);
    list.reset();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) *it->address = it->value;
}

enum Stage {
    kClearMayStop,
    kStatistics,
    kPlatform,
    kCallbacks,
    kResults,
    kCpuTime,
    kStatusLine,
    kFreeBuffer,
    kExit,
    kStageCount
};

kvn::EndHook endHook = nullptr;
int stage = -1;
int finalCode = 0;

void runStage(int which) {
    switch (which) {
    case kClearMayStop:
        if (kvnStopNoLongerPossible()) finalCode = 2;
        break;
    case kStatistics:
        if (kvnStatisticsWanted()) writerunstats();
        break;
    case kPlatform:
        if (!kvnEarlierRevision()) platformterminate(0);
        break;
    case kCallbacks:
        runatend(finalCode);
        break;
    case kResults:
        kvnCloseResults();
        break;
    case kCpuTime:
        timer(2);
        break;
    case kStatusLine: {
        const char* name = getmodelname();
        if (!name) name = "";
        if (finalCode != 0) {
            std::fflush(stdout);
            std::fprintf(stderr, "Korvan model %s did an abnormal exit!\n", name);
            std::fprintf(stdout, "Korvan model %s did an abnormal exit!\n", name);
        } else {
            std::fprintf(stdout, "Korvan model %s terminated normally\n", name);
        }
        break;
    }
    case kFreeBuffer:
        kvnFreeResultsBuffer();
        break;
    case kExit:
        std::exit(finalCode);
    }
}

} // namespace

extern "C" void terminaterun(int code) {
    if (endHook) endHook(code);
    if (stage >= 0) {
        // A fatal error while the run is already ending: the stage that raised it is not
        // repeated, the ones after it still run, and the run ends as an error.
        finalCode = 1;
        ++stage;
    } else {
        stage = 0;
        finalCode = code;
    }
    for (; stage < kStageCount; ++stage) runStage(stage);
    std::fflush(nullptr);
    std::_Exit(finalCode);
}

void kvn::setEndHook(EndHook hook) {
    endHook = hook;
}

extern "C" void terminaterun_(const int* code) {
    terminaterun(*code);
}

extern "C" int KvncallAtEnd(KvnAtEndFunction function, void* argument) {
    auto* list = listOf(callbacks, "KvncallAtEnd");
    if (!list) return -1;
    if (function) list->push_back({function, nullptr, argument, 0});
    return 0;
}

extern "C" int callAtEndInt(KvnAtEndIntFunction function, int argument) {
    auto* list = listOf(callbacks, "callAtEndInt");
    if (!list) return -1;
    if (function) list->push_back({nullptr, function, nullptr, argument});
    return 0;
}

extern "C" int restoreintatend(int* address, int value) {
    auto* list = listOf(intRestores, "restoreintatend");
    if (!list) return -1;
    list->push_back({address, value});
    return 0;
}

extern "C" int restoredoubleatend(double* address, double value) {
    auto* list = listOf(doubleRestores, "restoredoubleatend");
    if (!list) return -1;
    list->push_back({address, value});
    return 0;
}

extern "C" int runatend(int code) {
    if (callbacks) {
        // Detached first: entries registered by a callback go to a fresh list and are not
        // called by this run of the list.
        std::vector<Callback> entries = std::move(*callbacks);
        callbacks.reset();
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (it->withPointer)
                it->withPointer(code, it->pointerArgument);
            else
                it->withInt(code, it->intArgument);
        }
    }
    restoreAll(intRestores);
    restoreAll(doubleRestores);
    return 0;
}
