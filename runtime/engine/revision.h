// Which revision of the run-time a program is built against: the current one, or the earlier
// one that two shipped programs keep. A program built for the earlier revision defines
// kvnRuntimeEarlierRevision as 1 (kvn_add_model_program does this).
#ifndef KVN_REVISION_H
#define KVN_REVISION_H

#ifdef __cplusplus
extern "C" {
#endif

int kvnEarlierRevision(void);

#ifdef __cplusplus
}
#endif

#endif
