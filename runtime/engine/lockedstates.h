// Locked explicit states, read from the lock file and held by the initialisation run.
#ifndef KVN_LOCKEDSTATES_H
#define KVN_LOCKEDSTATES_H

#ifdef __cplusplus
extern "C" {
#endif

void SetUpLockesStates(const char* modelName, int nexplicit);
int IsStateLocked(int i);

#ifdef __cplusplus
}
#endif

#endif
