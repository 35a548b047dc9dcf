/*
 * Reads one integer flag for each explicit state from the model's lock file and answers queries
 * about single states. Setup has to come before any query, because until then the state count is 0
 * and a query ends the run. A refused or short file only brings a message and leaves the remaining
 * flags at 0. Both entry points share the flag vector and the count, which a handler registered at
 * the first allocation clears.
 */
#include "engine/lockedstates.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "engine/memoryerror.h"
#include "engine/userstop.h"
#include "params/getvalues.h"
#include "platform/platform.h"

#include <cstdio>
#include <istream>
#include <new>
#include <string>
#include <vector>

namespace {

std::vector<int> lockedFlags;
int explicitStates = 0;
// Set when the exit handler is registered, so a later setup only resizes the vector and does not
// register it again.
bool allocated = false;

void freeFlags(int, void*) {
    lockedFlags.clear();
    lockedFlags.shrink_to_fit();
    explicitStates = 0;
    allocated = false;
}

} // namespace

extern "C" void SetUpLockesStates(const char* modelName, int nexplicit) {
    explicitStates = nexplicit;
    // The count is already stored, so with no explicit states every later query fails its range
    // check.
    if (nexplicit < 1) return;
    if (!allocated) {
        try {
            lockedFlags.assign(static_cast<size_t>(nexplicit), 0);
        } catch (const std::bad_alloc&) {
            msgprint(stderr, "Cannot allocate storage for locked states array.\n");
            memoryerror("SetUpLockesStates");
        }
        allocated = true;
        KvncallAtEnd(freeFlags, nullptr);
    }
    lockedFlags.resize(static_cast<size_t>(nexplicit), 0);
    std::string name = std::string(modelName ? modelName : "") + ".lock";
    // A folder opens as a stream that reads as empty.
    bool folder = kvnIsFolder(name.c_str()) != 0;
    kvn::OpenFile file(folder ? nullptr : std::fopen(name.c_str(), "r"));
    if (!file) {
        // An open that a stop interrupted (of a FIFO, say) is no fault of the file's.
        kvnHonourStop();
        msgprint(stderr, "Unable to open file %s\n", name.c_str());
        if (folder) msgprint(stderr, "File %s is a folder.\n", name.c_str());
        return;
    }
    // The states from first on (counted from 0) stay unlocked, after why the file is not read
    // any further.
    auto unlockFrom = [&](int first, const std::string& why) {
        msgprint(stderr, "%s\n", why.c_str());
        msgprint(stderr, "Will assume explicit states %d to %d are unlocked.\n", first + 1,
                 nexplicit);
        for (int k = first; k < nexplicit; ++k) lockedFlags[k] = 0;
    };
    // A nonempty string is the reason for not reading the file at all.
    std::string refusal = kvn::refusedTextStart(file.get(), name);
    if (!refusal.empty()) return unlockFrom(0, refusal);
    kvn::StopAwareReader reader(file.get());
    std::istream in(&reader);
    for (int i = 0; i < nexplicit; ++i) {
        int value = 0;
        // Flags read before the failure are kept: with five states and two readable numbers,
        // states 3 to 5 are reported as unlocked.
        if (!(in >> value)) return unlockFrom(i, kvn::format("Cannot read file %s.", name.c_str()));
        lockedFlags[i] = value;
    }
}

extern "C" int IsStateLocked(int i) {
    if (i < 0 || i >= explicitStates || i >= static_cast<int>(lockedFlags.size())) {
        msgprint(stderr, "Fatal error in IsStateLocked.\n");
        // Callers count from 0 but the message counts from 1.
        msgprint(stderr, "Request for status of explicit state number %d", i + 1);
        if (i >= explicitStates)
            msgprint(stderr, " but there are %d explicit states", explicitStates);
        msgprint(stderr, ".\nTerminating the simulation.\n\n");
        terminaterun(1);
    }
    return lockedFlags[i];
}
