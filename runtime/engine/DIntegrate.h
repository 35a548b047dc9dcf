// The integration driver of implicit models.
#ifndef KVN_DINTEGRATE_H
#define KVN_DINTEGRATE_H

#ifdef __cplusplus
extern "C" {
#endif

// Integrates an implicit model from startTime to finalTime, writing results on the way; returns 1
// on success and 0 on failure, with the last state in y and yp.
int DIntegrate(int nexplicit, double startTime, double finalTime, double interval, double* y,
               double* yp, double maximumStep, int nstates, int* iwork, double epsilon,
               double relativeTolerance, double absoluteTolerance, int outputAtDiscontinuities,
               int liw, int lrw, int statistics, int optionWord, int monitorMode, int furtherOption,
               int* algebraic);

#ifdef __cplusplus
}
#endif

#endif
