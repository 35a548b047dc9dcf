/*
 * Keeps one process-wide table of integers that putsip fills and getsip reads back by text and
 * instance. Both build their key with keyOf, which ends the run on a bad argument, and then search
 * the table in the order of insertion. The first stored entry also registers freeSharedInts, which
 * empties the table at the end of the run.
 */
#include "params/sharedint.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

struct SharedIntEntry {
    std::string text;
    int instance;
    int value;
};

std::vector<SharedIntEntry> entries;
bool cleanupRegistered = false;

void freeSharedInts(int, void*) {
    // Swapping with an empty temporary gives the storage back, which clear() need not do. The flag
    // is reset with it, so a later putsip registers the cleanup again.
    std::vector<SharedIntEntry>().swap(entries);
    cleanupRegistered = false;
}

[[noreturn]] void fail(const std::string& message) {
    msgerr("%s", message.c_str());
    terminaterun(1);
}

// The key as the caller gave it: at most length characters, and none past a terminator.
std::string keyOf(const char* text, const int* length, const int* instance, const char* caller,
                  int lowestInstance) {
    if (!length || *length < 1)
        fail(kvn::format("Invalid text length %d in %s\n", length ? *length : 0, caller));
    if (!instance || *instance < lowestInstance)
        fail(kvn::format("Invalid instance index %d in %s\n", instance ? *instance : 0, caller));
    if (!text) fail(kvn::format("Invalid text string %s\n", caller));
    // A length of 3 on "gear" gives "gea"; a length of 10 stops at the terminator.
    return std::string(text, strnlen(text, static_cast<size_t>(*length)));
}

} // namespace

extern "C" void putsip(const char* text, const int* length, const int* instance, const int* value) {
    // Instances start at 0 here, which keeps -1 free as the wildcard of getsip.
    std::string key = keyOf(text, length, instance, "putsip", 0);
    for (const auto& entry : entries) {
        if (entry.text == key && entry.instance == *instance)
            fail(kvn::format("Text string %s index %d has already been added to putsip\n",
                             key.c_str(), *instance));
    }
    try {
        entries.push_back({key, *instance, *value});
    } catch (const std::bad_alloc&) {
        fail("Cannot allocate memory to store common integer parameter\n");
    }
    if (!cleanupRegistered) {
        cleanupRegistered = true;
        KvncallAtEnd(freeSharedInts, nullptr);
    }
}

extern "C" int getsip(const char* text, const int* length, const int* instance) {
    std::string key = keyOf(text, length, instance, "getsip", -1);
    for (const auto& entry : entries) {
        if (entry.text == key && (*instance == -1 || entry.instance == *instance))
            return entry.value;
    }
    fail(kvn::format("Cannot find text string %s index %d in getsip\n", key.c_str(), *instance));
}
