// User stop: a console stop event ends the run with exit code 2, never in the middle of a
// results update.
#ifndef KVN_USERSTOP_H
#define KVN_USERSTOP_H

#ifdef __cplusplus
extern "C" {
#endif

int setctrlhandler(void);

// The two flags that make the stop safe. Clearing first carries out a stop that arrived
// while the run could still be ended at once.
void kvnClearMayStopNow(void);
// The terminate routine's form. A stop that arrived while the run could be ended at once
// ends it with exit code 2 whatever the end it was heading for, which the stop itself may
// have caused by interrupting a wait (returns 1); one that arrives from now on only prints
// its message, and the run ends with its own exit code.
int kvnStopNoLongerPossible(void);
void kvnSetMayStopNow(void);
int kvnStopPending(void);

// A safe point: when a stop has been requested, ends the run with exit code 2.
void kvnHonourStop(void);

#ifdef __cplusplus
}
#endif

#endif
