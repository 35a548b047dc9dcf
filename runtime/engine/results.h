// The binary results file, the saved-variable list, the state titles and the
// controlled-step counts.
#ifndef KVN_RESULTS_H
#define KVN_RESULTS_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

void addcontrolledstep(int i);
void writeerrcounts(int final);
void printerrcounts(void);
void PrintStateTitle(FILE* stream, int n);

// Used by the terminate routine: flush and close the results file, then free its buffer.
void kvnCloseResults(void);
void kvnFreeResultsBuffer(void);

#ifdef __cplusplus
}
#endif

#endif
