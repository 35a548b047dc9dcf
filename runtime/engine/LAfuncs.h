// Linear analysis: the specification, its schedule and the linearisations written at the
// requested times.
#ifndef KVN_LAFUNCS_H
#define KVN_LAFUNCS_H

#ifdef __cplusplus
extern "C" {
#endif

void ReadLinearAnalysisSpec(const char* fileName, int nexplicit, int nvars, double startTime,
                            double relativeTolerance, double absoluteTolerance, double timeSpan);
int LinearAnalysisActive(void);
double NextLinearAnalysisTime(double t);
void WriteLinearAnalysis(int neq, double t, double* y, double* yp);
void PerturbControlVariable(void);

#ifdef __cplusplus
}
#endif

#endif
