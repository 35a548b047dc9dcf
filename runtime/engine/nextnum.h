#ifndef KVN_NEXTNUM_H
#define KVN_NEXTNUM_H

#ifdef __cplusplus
extern "C" {
#endif

// The double next to x in the direction of target (a target equal to x counts as upward).
double nextnum(double x, double target);
void nextnuminit(void);

#ifdef __cplusplus
}
#endif

#endif
