#include "engine/revision.h"

// The default for every program and test: the current revision. A program of the earlier
// revision links a strong definition that replaces this one.
extern "C" __attribute__((weak)) const int kvnRuntimeEarlierRevision = 0;

extern "C" int kvnEarlierRevision(void) {
    // Read at run time: the compiler would otherwise fold in the weak default.
    return *static_cast<const volatile int*>(&kvnRuntimeEarlierRevision);
}
