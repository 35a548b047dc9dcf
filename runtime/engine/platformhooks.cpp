#include "engine/platformhooks.h"

#include "engine/dmessage.h"
#include "engine/kvnatexit.h"
#include "engine/runfilenames.h"
#include "engine/userstop.h"
#include "platform/platform.h"

#include <cstring>

extern "C" int getplatformid(void) {
    return 1;
}
extern "C" void platforminit(int, int) {}
extern "C" void platformparamsread(int, double*) {}
extern "C" void platformterminate(int) {}
extern "C" int platformstatus(int) {
    return 1;
}
extern "C" int platformexit(int) {
    return 1;
}

extern "C" void getssflist(int* count) {
    *count = 0;
    msgprint(stderr, "\nCall to getssflist possible only on real time platform.\n");
    // There is no list to give here: a caller that asks for one cannot go on, so the run ends
    // as a failure, not as a normal end.
    terminaterun(1);
}

extern "C" void exithook(void) {
    kvnIgnoreTerminationSignal();
    platformexit(-platformstatus(15));
}

extern "C" void exithook2(void) {
    platformexit(-platformstatus(9));
}

extern "C" void registerexithook(int kind) {
    kvnRegisterProcessExit(kind == 0 ? exithook : exithook2);
}

extern "C" void kvnStartUp(int argc, char** argv) {
    // The program's name before anything can end the run, so that the closing line of a run
    // refused during start-up names it; the suffix is added once it has been checked.
    if (argc > 0) setrunfilenames(argv[0], nullptr);
    int platform = getplatformid();
    platforminit(platform, platform);
    setctrlhandler();
    kvnIgnoreFileSizeSignal();
    const char* suffix = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-batch") == 0) suffix = argv[i + 1];
    }
    kvnSetUpStreams();
    registerexithook(0);
    if (!CheckLibraryVersion(KVN_LIBRARY_VERSION)) terminaterun(1);
    setrunfilenames(argv[0], suffix);
    kvnSetUpFloatingPoint();
}
