// The terminate routine and the end-of-run lists: every run ends here, whatever the reason.
#ifndef KVN_KVNATEXIT_H
#define KVN_KVNATEXIT_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*KvnAtEndFunction)(int exitCode, void* argument);
typedef void (*KvnAtEndIntFunction)(int exitCode, int argument);

[[noreturn]] void terminaterun(int code);
[[noreturn]] void terminaterun_(const int* code);

int KvncallAtEnd(KvnAtEndFunction function, void* argument);
int callAtEndInt(KvnAtEndIntFunction function, int argument);
int restoreintatend(int* address, int value);
int restoredoubleatend(double* address, double value);
int runatend(int code);

#ifdef __cplusplus
}

namespace kvn {

// Called by the terminate routine before anything else. Fuzz targets and in-process tests
// set one that throws, so that a fatal path of the unit under test returns to them; with
// no hook (always in the programs) the run simply ends.
using EndHook = void (*)(int exitCode);
void setEndHook(EndHook hook);

} // namespace kvn
#endif

#endif
