// The binary results file, the saved-variable list, the state titles and the
// controlled-step counts.
#ifndef KVN_RESULTS_H
#define KVN_RESULTS_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

void openresults(double* startTime, double* states);
void outputresults(double t, double* states, double* derivatives, int* flag);
void storeresults(double t);
void flushresults(void);
int readssf(void);
void readoldresults(double* startTime, double* states, int* result);
void addcontrolledstep(int i);
void writeerrcounts(int final);
void printerrcounts(void);
void PrintStateTitle(FILE* stream, int n);
int getvarrank(const char* submodel, int instance, const char* variable);

// Ends the run, naming the time and the state, when a state or a derivative is not finite:
// a record of such values would end the run as though it had succeeded.
void kvnRequireFiniteStates(double t, const double* states, const double* derivatives);

// While set, no results file is made and nothing is stored (0 in the delivered programs).
void kvnSetNoOutput(int value);

// The explicit template's variant of the services: its controlled-step table layout.
void kvnSetExplicitResults(int value);

// Used by the terminate routine: flush and close the results file, then free its buffer.
void kvnCloseResults(void);
void kvnFreeResultsBuffer(void);

#ifdef __cplusplus
}
#endif

#endif
