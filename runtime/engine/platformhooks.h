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
void exithook(void);
void exithook2(void);

#ifdef __cplusplus
}
#endif

#endif
