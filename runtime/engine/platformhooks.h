// Hooks for a real-time target (empty in these programs) and the process-exit hook.
#ifndef KVN_PLATFORMHOOKS_H
#define KVN_PLATFORMHOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

int getplatformid(void);
void platforminit(int id, int id2);
void platformparamsread(int unused, double* states);
void platformterminate(int code);
int platformstatus(int signal);
int platformexit(int code);
[[noreturn]] void getssflist(int* count);

void registerexithook(int kind);

// The start-up that both main programs share: the platform hooks, the user-stop handler,
// the -batch suffix from the command line (the last one wins), the standard streams, the
// process-exit hook, the library version, the run file names and the floating-point unit.
void kvnStartUp(int argc, char** argv);
void exithook(void);
void exithook2(void);

#ifdef __cplusplus
}
#endif

#endif
